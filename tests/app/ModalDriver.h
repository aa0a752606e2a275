#pragma once
// Driving modal windows from a test: exec() blocks, so what the user does inside a modal window is
// scheduled before the window opens and runs from inside its event loop.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Once a visible modal window other than `outer` is active, runs `action` on it; gives up after
// five seconds (the test then fails on what did not happen).
inline void OnModal(std::function<void(QWidget*)> action, QWidget* outer = nullptr)
{
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action, outer] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool found = modal && modal != outer && modal->isVisible();
        if (found || clock->elapsed() > 5000) {
            timer->stop();
            timer->deleteLater();
        }
        if (found)
            action(modal);
    });
    timer->start();
}

// Closes every modal window still open when it fires, so that a failed step ends its test instead
// of hanging it; lives as long as the test function.
class TWatchdog {
public:
    explicit TWatchdog(int ms = 15000)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            for (int i = 0; i < 10; ++i) {  // a window that will not close ends the loop too
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal)
                    break;
                qWarning("closing a modal window left open: %s", qPrintable(modal->windowTitle()));
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
                QApplication::processEvents();
            }
        });
        timer_.start(ms);
    }

private:
    QTimer timer_;
};
