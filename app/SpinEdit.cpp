#include "SpinEdit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace vardolin {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// the length of a hexadecimal prefix at the start of text, 0 when there is none
size_t HexPrefix(std::string_view text)
{
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X'))
        return 1;
    if (text.starts_with("0x") || text.starts_with("0X"))
        return 2;
    return 0;
}

}  // namespace

std::int32_t ReadFieldValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    text.remove_prefix(i);

    if (const size_t prefix = HexPrefix(text)) {
        text.remove_prefix(prefix);
        if (text.empty())
            return 0;
        // accumulated in 64 bits, which a ninth significant digit cannot overflow
        std::uint64_t bits = 0;
        for (char c : text) {
            const int digit = HexDigit(c);
            if (digit < 0)
                return 0;
            bits = bits << 4 | static_cast<std::uint64_t>(digit);
            if (bits > 0xFFFFFFFFu)
                return 0;
        }
        // negation modulo 2^32: "-$80000000" is -2147483648 again
        const std::uint32_t word = static_cast<std::uint32_t>(bits);
        return static_cast<std::int32_t>(negative ? 0u - word : word);
    }

    if (text.empty())
        return 0;
    // the magnitude may reach 2^31 only with "-"
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > limit)
            return 0;
    }
    const std::uint32_t word = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0u - word : word);
}

std::string FieldText(std::int32_t value)
{
    return std::to_string(value);
}

}  // namespace vardolin

namespace {

// A character typed into a field passes when it is a digit, "+", "-", the decimal separator of the
// user's locale, or a control character other than Enter (Backspace, Delete, the clipboard and undo
// shortcuts); anything else is refused with a beep.
bool AcceptsTypedText(const QString& text)
{
    // a separator may take more than one UTF-16 unit; typed, it comes as one text
    const QString separator = QLocale::system().decimalPoint();
    if (text == separator)
        return true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = (u < 0x20 && u != '\r') || u == 0x7F;
        if (!control && !(u >= '0' && u <= '9') && u != '+' && u != '-' && QString(c) != separator)
            return false;
    }
    return true;
}

bool BlockedByModal(const QWidget* w)
{
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != w->window();
}

}  // namespace

// One arrow of a field. Pressed with the left button it steps its field once when released over
// it, and while held it steps again after the field's initial pause and then after every later
// pause (400 and 100 ms), but only while the pointer is over it: off it the ticks pass without a
// step, back on it they step again. Releasing elsewhere ends without a step. Its timer is its
// child "repeat", which the tests watch.
class TSpinArrow : public QWidget {
public:
    TSpinArrow(TSpinEdit* field, int delta) : QWidget(field), field_(field), delta_(delta), repeat_(this)
    {
        setCursor(Qt::ArrowCursor);
        repeat_.setObjectName("repeat");
        // QTimer has no failure to report: the shortage of system timers that a Windows field
        // reports as "Not enough timers available" has no counterpart here
        repeat_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&repeat_, &QTimer::timeout, this, [this] { tick(); });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || held_)
            return;
        field_->EnterByArrow();
        held_ = true;
        over_ = true;
        repeat_.start(field_->initialPause_);
        update();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!held_)
            return;
        const bool over = rect().contains(event->position().toPoint());
        if (over != over_) {
            over_ = over;
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !held_)
            return;
        const bool step = rect().contains(event->position().toPoint());
        end();
        if (step)
            field_->Step(delta_);
    }

    void hideEvent(QHideEvent*) override { end(); }

    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && !isEnabled())
            end();
        QWidget::changeEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOptionButton button;
        button.initFrom(this);
        button.state &= ~QStyle::State_HasFocus;
        button.state |= held_ && over_ ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = rect().adjusted(2, 1, -2, -1);
        style()->drawPrimitive(delta_ > 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &painter, this);
    }

private:
    void tick()
    {
        if (repeat_.interval() != field_->repeatPause_)
            repeat_.setInterval(field_->repeatPause_);
        // a modal window opened while the button was held takes the release that would end the
        // hold: end it here instead of stepping on behind the window
        if (BlockedByModal(this)) {
            end();
            return;
        }
        if (over_)
            field_->Step(delta_);
    }

    void end()
    {
        repeat_.stop();
        if (held_) {
            held_ = false;
            update();
        }
    }

    TSpinEdit* const field_;
    const int delta_;
    QTimer repeat_;
    bool held_ = false;
    // the pointer is over this arrow while it is held
    bool over_ = false;
};

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(QString::fromStdString(vardolin::FieldText(0)), this))
{
    // the field takes the focus through its text; the arrows never take it
    setFocusProxy(edit_);
    up_ = new TSpinArrow(this, +1);
    down_ = new TSpinArrow(this, -1);
    edit_->setTextMargins(0, 0, ArrowWidth, 0);
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textEdited, this, &TSpinEdit::OnChange);
    resize(sizeHint());
    placeArrows();
}

QString TSpinEdit::Text() const
{
    return edit_->text();
}

void TSpinEdit::SetText(const QString& text)
{
    if (edit_->text() == text)
        return;
    edit_->setText(text);
    emit OnChange();
}

int TSpinEdit::Value() const
{
    return vardolin::ReadFieldValue(edit_->text().toStdString());
}

void TSpinEdit::SetValue(int value)
{
    SetText(QString::fromStdString(vardolin::FieldText(value)));
}

QSize TSpinEdit::sizeHint() const
{
    return {49, 22};
}

void TSpinEdit::SetRepeatPauses(int initial, int later)
{
    initialPause_ = initial;
    repeatPause_ = later;
}

void TSpinEdit::Step(int delta)
{
    // unsigned arithmetic: 2147483647 + 1 wraps to -2147483648 and back
    const auto stepped = static_cast<std::uint32_t>(Value()) + static_cast<std::uint32_t>(delta);
    SetValue(static_cast<std::int32_t>(stepped));
    // the next digit typed replaces the stepped number, as after entering the field
    edit_->selectAll();
}

void TSpinEdit::EnterByArrow()
{
    if (edit_->hasFocus())
        return;
    edit_->setFocus(Qt::OtherFocusReason);
    edit_->selectAll();
}

bool TSpinEdit::FilterKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        Step(+1);
        return true;
    case Qt::Key_Down:
        Step(-1);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        QApplication::beep();
        return true;
    default:
        break;
    }
    // with Ctrl (and not Alt, which with Ctrl types the third level of a keyboard) a key is a
    // shortcut or a control character, never text
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (modifiers != Qt::ControlModifier && !AcceptsTypedText(event->text())) {
        QApplication::beep();
        return true;
    }
    return false;
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != edit_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        return FilterKey(static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod: {
        // text committed by an input method is typed text as well
        auto* input = static_cast<QInputMethodEvent*>(event);
        if (!AcceptsTypedText(input->commitString())) {
            QApplication::beep();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void TSpinEdit::resizeEvent(QResizeEvent*)
{
    placeArrows();
}

void TSpinEdit::wheelEvent(QWheelEvent* event)
{
    // the wheel does not step a field, and is not passed on to the controls around it
    event->accept();
}

void TSpinEdit::placeArrows()
{
    edit_->setGeometry(rect());
    // inside the text's frame, the up arrow over the upper half and the down arrow under it
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit_);
    const int inner = std::max(0, height() - 2 * frame);
    const int x = width() - frame - ArrowWidth;
    up_->setGeometry(x, frame, ArrowWidth, inner / 2);
    down_->setGeometry(x, frame + inner / 2, ArrowWidth, inner - inner / 2);
    up_->raise();
    down_->raise();
}
