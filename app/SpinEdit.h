#pragma once
// TSpinEdit: a one-line text with an up arrow above a down arrow at its right end. Its only state
// is its text: the value is worked out from the text each time it is asked for, and writing a
// value replaces the text.

#include <QWidget>

#include <cstdint>
#include <string>
#include <string_view>

class QLineEdit;

namespace vardolin {

// The reading rule, over the whole text (UTF-8 bytes): leading spaces (code 32 only), one optional
// "-" or "+", then exactly one of
//   - a hexadecimal form: "$", "x", "X", "0x" or "0X" and one or more hexadecimal digits whose
//     value fits in 32 bits (leading zeros do not count), taken as a signed 32-bit value and
//     negated (modulo 2^32) for "-", so "$FFFFFFFF" is -1;
//   - a decimal form: one or more digits, within -2147483648..2147483647.
// Any other text (empty, a sign or a prefix alone, a second sign, a space after the sign or at the
// end, a decimal separator, a line break, letters) reads as 0. Never fails.
std::int32_t ReadFieldValue(std::string_view text);

// The writing rule: the canonical decimal form, "-" for a negative value, then the digits without
// leading zeros; zero is "0".
std::string FieldText(std::int32_t value);

}  // namespace vardolin

class TSpinEdit : public QWidget {
    Q_OBJECT
public:
    // the pause before an arrow held down steps again, and the pause between later steps, in ms
    static constexpr int InitialRepeatPause = 400;
    static constexpr int RepeatPause = 100;
    // the width of the arrows at the right end, in pixels
    static constexpr int ArrowWidth = 15;

    explicit TSpinEdit(QWidget* parent = nullptr);

    QString Text() const;
    // replaces the text when it differs, and only then raises OnChange
    void SetText(const QString& text);
    // the reading rule applied to the current text
    int Value() const;
    // the writing rule: the canonical decimal text, replacing the text only when it differs
    void SetValue(int value);

    QLineEdit* Editor() const { return edit_; }
    // the two arrows, children of this field: the up arrow above the down arrow
    QWidget* UpButton() const { return up_; }
    QWidget* DownButton() const { return down_; }

    QSize sizeHint() const override;

    // The pauses of a held arrow for this field, in ms (InitialRepeatPause and RepeatPause unless
    // set; the window keeps those): tests shorten them to wait for the steps themselves. Taken
    // at the next press of an arrow.
    void SetRepeatPauses(int initial, int later);

signals:
    // once per user edit, step or changing write, synchronously, after the text has changed
    void OnChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class TSpinArrow;

    // one step: the value plus delta, wrapping around within 32 bits, written by the writing rule
    void Step(int delta);
    // pressing an arrow first moves the focus into the field, selecting all, if it is elsewhere
    void EnterByArrow();
    bool FilterKey(QKeyEvent* event);
    void placeArrows();

    QLineEdit* edit_ = nullptr;
    QWidget* up_ = nullptr;
    QWidget* down_ = nullptr;
    int initialPause_ = InitialRepeatPause;
    int repeatPause_ = RepeatPause;
};
