#include "ErrorReport.h"

#include "Errors.h"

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
    QString text = QString::fromLocal8Bit(message.data(), qsizetype(message.size()));
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    return text;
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
    std::string message;
    try {
        body();
        return;
    } catch (const vardolin::Exception& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = e.what();
    }
    ShowErrorReport(message);
}

void PostErrorReport(const std::string& message)
{
    QTimer::singleShot(0, qApp, [message] { ShowErrorReport(message); });
}
