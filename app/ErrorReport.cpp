#include "ErrorReport.h"

#include "system/Errors.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

QString ErrorReportText(const std::string& message)
{
    const std::string text = vardolin::ReportText(message);
#ifdef _WIN32
    // the core's messages are UTF-8; Windows' 8-bit code page is another one
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
#else
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
#endif
}

int CaptionBarWidth(const QString& title)
{
    // a window manager draws the title larger and bolder than the controls' text, beside the
    // window's icon and up to three buttons
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(std::max(15, QFontMetrics(QApplication::font()).height()));
    constexpr int iconAndButtons = 4 * 32;
    return QFontMetrics(font).horizontalAdvance(title) + iconAndButtons;
}

void ShowErrorReport(const std::string& message)
{
    // the box has no parent widget: it belongs to the application and blocks all of its windows
    QPointer<QWidget> focus = QApplication::focusWidget();
    QPointer<QWidget> active = QApplication::activeWindow();

    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    ErrorReportText(message), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // The box takes the width of its text, which for a short message leaves the caption bar too
    // narrow for the title ("Ва…н"): a spacer under the text keeps the title whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(CaptionBarWidth(box.windowTitle()), 0, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();

    if (active)
        active->activateWindow();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void RunReported(const std::function<void()>& body)
{
    // the message is copied out before the box opens: the exception object must not outlive
    // the catch block that the modal loop would otherwise run inside
    std::string text;
    try {
        body();
        return;
    } catch (...) {
        text = vardolin::ReportText(std::current_exception());
    }
    ShowErrorReport(text);
}

void PostErrorReport(const std::string& message)
{
    QTimer::singleShot(0, qApp, [message] { ShowErrorReport(message); });
}
