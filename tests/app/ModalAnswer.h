#pragma once
// Answers a modal window from the event loop while the code under test waits inside its exec():
// the first modal widget for which `match` holds gets `act`. Whatever is still modal when the
// time is up is recorded and closed, so that a test fails instead of hanging.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

class TModalAnswer : public QObject {
public:
    TModalAnswer(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act, int timeoutMs = 10000)
        : match_(std::move(match)), act_(std::move(act)), timeoutMs_(timeoutMs)
    {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, &TModalAnswer::Poll);
        timer_.start(20);
    }

    bool Answered() const { return answered_; }
    // the title of a modal window that stood in the way when the time ran out
    QString Stray() const { return stray_; }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && match_(modal)) {
            timer_.stop();
            answered_ = true;
            act_(modal);
            return;
        }
        if (clock_.elapsed() < timeoutMs_)
            return;
        timer_.stop();
        if (modal) {
            stray_ = modal->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                stray_ += ": " + box->text();
            modal->close();
        }
    }

    std::function<bool(QWidget*)> match_;
    std::function<void(QWidget*)> act_;
    int timeoutMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool answered_ = false;
    QString stray_;
};

// What an error box showed.
struct TShownBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Answers the next message box with OK, noting what it showed.
inline TModalAnswer* AnswerMessageBox(TShownBox& shown, QObject* parent)
{
    auto* answer = new TModalAnswer(
        [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
        [&shown](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            shown.title = box->windowTitle();
            shown.text = box->text();
            shown.icon = box->icon();
            shown.buttons = int(box->buttons().size());
            box->button(QMessageBox::Ok)->click();
        });
    answer->setParent(parent);
    return answer;
}

// The line edit where a dialog takes a typed name: a file dialog's name field, else the first
// visible line edit.
inline QLineEdit* NameEdit(QWidget* dialog)
{
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"); edit && edit->isVisible())
        return edit;
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (edit->isVisible() && edit->isEnabled())
            return edit;
    return nullptr;
}
