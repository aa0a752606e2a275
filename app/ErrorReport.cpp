#include "ErrorReport.h"

#include "Errors.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

QString ErrorReportText(const std::string& message)
{
    QString text = QString::fromLocal8Bit(message.data(), qsizetype(message.size()));
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    return text;
}

void ShowErrorReport(const std::string& message)
{
    // the box has no parent widget: it belongs to the application and blocks all of its windows
    QPointer<QWidget> focus = QApplication::focusWidget();
    QPointer<QWidget> active = QApplication::activeWindow();

    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    ErrorReportText(message), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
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
