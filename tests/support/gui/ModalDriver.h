#pragma once
// Driving modal windows from a test: exec() blocks, so what the user does inside a modal window is
// scheduled before the window opens and runs from inside its event loop. A TModalAnswer waits for
// the first modal widget for which `match` holds and gives it `act`. Whatever is still modal when
// the time is up (the window waited for, unanswered, or another) is recorded and closed, so that a
// test fails instead of hanging. An answer acts once, for as long as it lives: keep it alive
// until the modal window has come and gone.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

class TModalAnswer : public QObject {
public:
    TModalAnswer(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act, int timeoutMs = 10000)
        : match_(std::move(match)), act_(std::move(act)), timeoutMs_(timeoutMs)
    {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, &TModalAnswer::Poll);
        timer_.start(20);
    }

    // the matching window came, was answered, and has gone
    bool Answered() const { return acted_ && stray_.isEmpty() && (!target_ || !target_->isVisible()); }
    // the title (and a box's text) of a modal window that stood in the way when the time ran out
    QString Stray() const { return stray_; }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!acted_ && modal && match_(modal)) {
            acted_ = true;
            target_ = modal;
            act_(modal);
            return;
        }
        if (Answered()) {
            timer_.stop();
            return;
        }
        if (clock_.elapsed() < timeoutMs_)
            return;
        // nothing came, or the answer did not close it, or something else stands in the way
        timer_.stop();
        QWidget* stuck = target_ ? target_.data() : modal;
        if (stuck) {
            stray_ = stuck->windowTitle().isEmpty() ? QString("(untitled)") : stuck->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(stuck))
                stray_ += ": " + box->text();
            stuck->close();
        }
    }

    std::function<bool(QWidget*)> match_;
    std::function<void(QWidget*)> act_;
    int timeoutMs_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool acted_ = false;
    QPointer<QWidget> target_;
    QString stray_;
};

// Waits until `window` is the application's active window, as a window that a user types into
// is; false when it has not become so in time. (qWaitForWindowActive holds as soon as the window
// that it was opened over is active.) Wine activates a window some time after it shows, and
// without a window manager it now and then leaves a window that shows as another hides inactive:
// a window still inactive after a second is activated again, as a click on it would.
[[nodiscard]] inline bool WaitUntilActive(QWidget* window, int timeoutMs = 5000)
{
    QWidget* top = window->window();
    const auto active = [top] { return QApplication::activeWindow() == top; };
    for (int waited = 0; waited < timeoutMs; waited += 1000) {
        if (waited > 0)
            top->activateWindow();
        if (QTest::qWaitFor(active, std::min(1000, timeoutMs - waited)))
            return true;
    }
    return false;
}

// Runs the events already posted, and those that they post in turn, until none is left (within
// `timeoutMs`): what a queued call or a posted report was to do has been done, a modal window
// that it opened answered inside. A test that something does not happen waits for this instead
// of for a span of time.
inline void ProcessPostedEvents(int timeoutMs = 5000)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, timeoutMs);
}

// Answers the first visible modal window other than `outer` (the dialog that opens it, for a
// window opened from inside another) with `act`.
[[nodiscard]] inline std::unique_ptr<TModalAnswer> OnModal(std::function<void(QWidget*)> act, QWidget* outer = nullptr)
{
    return std::make_unique<TModalAnswer>([outer](QWidget* w) { return w != outer && w->isVisible(); }, std::move(act));
}

// What an error box showed.
struct TShownBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Answers the next message box with OK, noting what it showed, for as long as the answer lives.
[[nodiscard]] inline std::unique_ptr<TModalAnswer> AnswerMessageBox(TShownBox& shown)
{
    return std::make_unique<TModalAnswer>(
        [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
        [&shown](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            shown.title = box->windowTitle();
            shown.text = box->text();
            shown.icon = box->icon();
            shown.buttons = int(box->buttons().size());
            box->button(QMessageBox::Ok)->click();
        });
}

// The button that confirms a dialog: the accepting button of its button box, else its default one.
inline QAbstractButton* AcceptButton(QWidget* dialog)
{
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isVisible())
                return button;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isDefault() && button->isVisible())
            return button;
    return nullptr;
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
