#include "ErrorReport.h"

#include "system/Errors.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPointer>
#include <QScreen>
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

namespace {

// A word wider than `widest` pixels (a long path) could not wrap and would run past the box's
// right edge, off the screen: it gets places to break, zero-width spaces, after its separators
// and wherever a stretch between them would still be wider. Other words stay as they are.
QString Wrappable(const QString& text, const QFontMetrics& metrics, int widest)
{
    constexpr QChar kBreak(0x200B);
    QString out;
    out.reserve(text.size());
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QString word = text.mid(start, end - start);
        if (metrics.horizontalAdvance(word) <= widest) {
            out += word;
        } else {
            int stretch = 0;
            for (qsizetype i = 0; i < word.size(); ++i) {
                // a surrogate pair stays whole
                const qsizetype n = word[i].isHighSurrogate() && i + 1 < word.size() ? 2 : 1;
                const QString c = word.mid(i, n);
                const int advance = metrics.horizontalAdvance(c);
                if (stretch + advance > widest && stretch > 0) {
                    out += kBreak;
                    stretch = 0;
                }
                out += c;
                stretch += advance;
                if (c == "/" || c == "\\") {
                    out += kBreak;
                    stretch = 0;
                }
                i += n - 1;
            }
        }
        for (start = end; start < text.size() && text[start].isSpace(); ++start)
            out += text[start];
    }
    return out;
}

}  // namespace

void ShowErrorReport(const std::string& message)
{
    // the box has no parent widget: it belongs to the application and blocks all of its windows
    QPointer<QWidget> focus = QApplication::focusWidget();
    QPointer<QWidget> active = QApplication::activeWindow();

    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), QString(), QMessageBox::Ok);
    // The box grows with its text's widest stretch that cannot break, up to the screen's width
    // and past it: no stretch may be wider than half the screen, which leaves the icon and the
    // margins room (a long text then wraps in half the screen's width).
    const QScreen* screen = box.screen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 640;
    box.setText(Wrappable(ErrorReportText(message), QFontMetrics(box.font()), std::max(100, screenWidth / 2)));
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
