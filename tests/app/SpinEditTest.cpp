// TSpinEdit driven with real key and mouse events: what the user types, steps and sees, and the
// length fields of the main window following each other.

#include "Main.h"
#include "ModalDriver.h"
#include "SpinEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <memory>

namespace {

// the decimal separator of the locale the tests run in, which a field accepts as typed
QString Separator()
{
    // The system locale is asked directly, because a default-constructed QLocale would follow
    // whatever QLocale::setDefault had set.
    return QLocale::system().decimalPoint();
}

// The separator is typed through QTest, which types Latin-1 characters only.
bool SeparatorTypable()
{
    // One printable ASCII character passes, such as "." or ",". A separator outside that range, or
    // one of several characters, makes the _data functions leave out the rows that type it.
    const QString separator = Separator();
    return separator.size() == 1 && separator[0].unicode() > ' ' && separator[0].unicode() < 0x7F;
}

// A window with two fields: the field under test and one before it in the focus order.
struct Host {
    // Declared first, so it exists when the two fields are made as its children. It also deletes
    // them, after the spy below has gone, since members are destroyed in reverse order.
    QWidget window;
    // Made before `field`, which puts it earlier in Qt's focus chain: a Tab from here goes to
    // `field`.
    TSpinEdit* before = new TSpinEdit(&window);
    TSpinEdit* field = new TSpinEdit(&window);
    // Held by pointer because it is made late in the constructor, once the starting texts are in
    // place.
    std::unique_ptr<QSignalSpy> changes;

    // The given text is the start for `field`; most tests count from the default 20.
    explicit Host(const QString& text = "20")
    {
        before->setGeometry(8, 8, 49, 22);
        field->setGeometry(8, 40, 49, 22);
        before->SetText("1");
        field->SetText(text);
        window.resize(120, 80);
        window.show();
        // Connected after both SetText calls, so the count starts at 0 and covers what the test
        // itself does.
        changes = std::make_unique<QSignalSpy>(field, &TSpinEdit::OnChange);
    }

    // To be called before any key or focus step: focus is given to a widget in an active window.
    // The result goes into QVERIFY, so a window that does not become active ends the test there.
    bool Ready()
    {
        if (!WaitUntilActive(&window))
            return false;
        // The focus starts in the other field, so that moving into `field` is a real focus change
        // and a test can choose the way in.
        before->Editor()->setFocus();
        return true;
    }
};

QPoint Centre(QWidget* w)
{
    // In the widget's own coordinates, which is what the QTest mouse functions expect.
    return w->rect().center();
}

// a point off the arrow: over the text of the field, to the arrow's left
QPoint OffArrow(QWidget* arrow)
{
    // The negative x lies outside the arrow's own rectangle, in the arrow's coordinates, while y
    // stays at its middle.
    return {-20, arrow->height() / 2};
}

// the pause of a held arrow in the tests that step by it: each tick an event of its own, soon
constexpr int QuickPause = 1;

// the timer of a held arrow
QTimer* RepeatTimer(QWidget* arrow)
{
    // Found by its object name among the arrow's direct children. The result is null if there is
    // no such timer.
    return arrow->findChild<QTimer*>("repeat", Qt::FindDirectChildrenOnly);
}

// waits for the spy to have seen `count` signals in all, each within five seconds of the last
bool WaitForSignals(QSignalSpy& spy, int count)
{
    // The count is the spy's total since it was made, not the number still to come; a caller that
    // wants more passes count() plus that number. One wait may let several signals through, so the
    // spy can end above `count`, and callers must not expect an exact number.
    while (spy.count() < count)
        if (!spy.wait(5000))
            return false;
    return true;
}

void SendWheel(QWidget* w)
{
    // The position is needed twice, local and global. The angle delta of 120 is one notch of an
    // ordinary wheel, turned away from the user.
    const QPointF at = Centre(w);
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Delivered synchronously, so the event may live on the stack and its effect can be checked
    // right after the call.
    QApplication::sendEvent(w, &wheel);
}

}  // namespace

// QTest runs each slot once for every row of the slot with the same name and "_data", or once if
// there is none. Each test builds its own window or form, so no field state passes from row to
// row; the clipboard is shared, and the rows that paste set it first.
class SpinEditTest : public QObject {
    Q_OBJECT
private slots:
    void writing_data();
    void writing();
    void typing_data();
    void typing();
    void inputMethod_data();
    void inputMethod();
    void stepping_data();
    void stepping();
    void heldKeyRepeats();
    void arrowRelease_data();
    void arrowRelease();
    void fastClicksEachStep();
    void entering_data();
    void entering();
    void leaving_data();
    void leaving();
    void autoRepeatPauses();
    void autoRepeat();
    void autoRepeatPausesOffTheArrow();
    void autoRepeatEndsUnderModalWindow();
    void pageKeysAndWheel();
    void linking_data();
    void linking();
    void arrowStepsAreLinked();
    void digitsCentredLikeALineEdit();
};

void SpinEditTest::writing_data()
{
    // "events" is the number of OnChange signals that one SetValue call must raise.
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("events");
    QTest::newRow("same text: nothing at all") << "20" << 20 << "20" << 0;
    QTest::newRow("another value") << "20" << 21 << "21" << 1;
    // Both texts read as 20, yet the text is rewritten and reported: it is the text that decides
    // whether there is a change, not the number.
    QTest::newRow("same value, other text") << "020" << 20 << "20" << 1;
    // "abc" already reads as 0, so this too changes the text without changing the value.
    QTest::newRow("unreadable text, value 0") << "abc" << 0 << "0" << 1;
    QTest::newRow("negative") << "20" << -5 << "-5" << 1;
    // The lowest 32-bit value has no positive counterpart, so it shows that the sign and digits
    // are written correctly at the edge.
    QTest::newRow("smallest") << "0" << INT32_MIN << "-2147483648" << 1;
    QTest::newRow("no bounds: zero passes") << "" << 0 << "0" << 1;
}

void SpinEditTest::writing()
{
    QFETCH(QString, start);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(int, events);
    // No parent and no window: writing a value must work on a field that is not shown.
    TSpinEdit field;
    field.SetText(start);
    // Made after SetText, so that the starting text is not counted.
    QSignalSpy changes(&field, &TSpinEdit::OnChange);
    // the event comes after the text has changed
    QString seen;
    // Reads the text from inside the signal. Had the signal come before the change, `seen` would
    // hold the starting text.
    connect(&field, &TSpinEdit::OnChange, &field, [&] { seen = field.Text(); });
    field.SetValue(value);
    QCOMPARE(field.Text(), text);
    QCOMPARE(changes.count(), events);
    // With no event expected the lambda has not run and `seen` is empty, so there is nothing to
    // compare.
    if (events)
        QCOMPARE(seen, text);
}

// Each row starts from "20", the default of Host. "events" counts the changes on the way, which
// can differ from what the final text suggests.
void SpinEditTest::typing_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("events");

    // The listed keys come first, in order, and the typed characters after them: End and then "5"
    // turns "20" into "205".
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list,
                         const QString& typed = QString()) {
        QTestEventList events;
        for (const auto& [key, modifiers] : list)
            events.addKeyClick(key, modifiers);
        if (!typed.isEmpty())
            events.addKeyClicks(typed);
        return events;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;

    QTest::newRow("a digit") << "" << keys({{Qt::Key_End, none}}, "5") << "205" << 1;
    // Ctrl+A selects "20", the plus replaces it and the minus is appended, which makes two
    // changes. Signs are accepted one character at a time, without a check that the whole is a
    // number.
    QTest::newRow("signs") << "" << keys({{Qt::Key_A, Qt::ControlModifier}}, "+-") << "+-" << 2;
    // Without this condition the row would hand QTest a character that it cannot type.
    if (SeparatorTypable())
        QTest::newRow("the decimal separator") << "" << keys({{Qt::Key_End, none}}, Separator())
                                               << "20" + Separator() << 1;
    QTest::newRow("a letter is refused") << "" << keys({{Qt::Key_End, none}}, "a") << "20" << 0;
    QTest::newRow("a capital is refused") << "" << keys({{Qt::Key_End, none}, {Qt::Key_F, Qt::ShiftModifier}})
                                          << "20" << 0;
    QTest::newRow("a space is refused") << "" << keys({{Qt::Key_End, none}}, " ") << "20" << 0;
    QTest::newRow("a semicolon is refused") << "" << keys({{Qt::Key_End, none}}, ";") << "20" << 0;
    // The modifier does not let the letter through: a refused key leaves both the text and the
    // event count alone.
    QTest::newRow("Alt and a letter is refused") << "" << keys({{Qt::Key_End, none}, {Qt::Key_A, Qt::AltModifier}})
                                                 << "20" << 0;
    QTest::newRow("Enter is refused") << "" << keys({{Qt::Key_Return, none}}) << "20" << 0;
    QTest::newRow("keypad Enter is refused") << "" << keys({{Qt::Key_Enter, Qt::KeypadModifier}}) << "20" << 0;
    QTest::newRow("Backspace") << "" << keys({{Qt::Key_End, none}, {Qt::Key_Backspace, none}}) << "2" << 1;
    QTest::newRow("Delete") << "" << keys({{Qt::Key_Home, none}, {Qt::Key_Delete, none}}) << "0" << 1;
    // Removing a selection is one change, however many characters it held.
    QTest::newRow("selecting all and deleting") << "" << keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Backspace, none}})
                                                << "" << 1;
    QTest::newRow("cutting all") << "" << keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier}})
                                 << "" << 1;
    // The text passes through "205" and returns to "20". It ends where it began, but both changes
    // are reported.
    QTest::newRow("undoing a digit") << "" << keys({{Qt::Key_End, none}, {Qt::Key_5, none}, {Qt::Key_Z, Qt::ControlModifier}})
                                     << "20" << 2;
    // Letters that are refused as keys arrive through the clipboard. The replaced selection and
    // the pasted text together count as one change.
    QTest::newRow("pasting letters is unfiltered")
        << "abc" << keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier}}) << "abc" << 1;
    QTest::newRow("pasting with Shift+Insert")
        << " $1F" << keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Insert, Qt::ShiftModifier}}) << " $1F" << 1;
    QTest::newRow("Page Up and Page Down do nothing")
        << "" << keys({{Qt::Key_PageUp, none}, {Qt::Key_PageDown, none}}) << "20" << 0;
}

void SpinEditTest::typing()
{
    QFETCH(QString, clipboard);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, text);
    QFETCH(int, events);
    Host host;
    QVERIFY(host.Ready());
    // The focus is moved by code here, so the rows place the caret or the selection themselves
    // with End, Home or Ctrl+A.
    host.field->Editor()->setFocus();
    // Filled before the keys run. Rows with an empty clipboard column do not paste, so text left
    // from an earlier row does not affect them.
    if (!clipboard.isEmpty())
        QApplication::clipboard()->setText(clipboard);
    keys.simulate(host.field->Editor());
    QCOMPARE(host.field->Text(), text);
    QCOMPARE(host.changes->count(), events);
}

void SpinEditTest::inputMethod_data()
{
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("text");
    QTest::newRow("digits pass") << "57" << "2057";
    QTest::newRow("letters are refused") << "ab" << "20";
    // A commit is taken or refused as a whole: the 5 does not get in without the letter.
    QTest::newRow("a digit with a letter is refused") << "5a" << "20";
}

void SpinEditTest::inputMethod()
{
    QFETCH(QString, commit);
    QFETCH(QString, text);
    Host host;
    QVERIFY(host.Ready());
    QLineEdit* editor = host.field->Editor();
    editor->setFocus();
    // Moves the caret behind "20" and, with false, selects nothing, so "57" is appended and gives
    // "2057".
    editor->end(false);
    // Text from an input method comes as one event without key presses, so this covers a different
    // way in from typing().
    QInputMethodEvent input;
    input.setCommitString(commit);
    QApplication::sendEvent(editor, &input);
    QCOMPARE(host.field->Text(), text);
}

// Text that cannot be read steps from 0, and the result is written in plain decimal whatever the
// starting text looked like.
void SpinEditTest::stepping_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QString>("text");
    QTest::newRow("up") << "20" << +1 << "21";
    QTest::newRow("down") << "20" << -1 << "19";
    QTest::newRow("down through zero") << "0" << -1 << "-1";
    // The step wraps around the 32-bit range instead of stopping at its end: 2147483647 + 1 gives
    // -2147483648, and the next row goes back the same way.
    QTest::newRow("up wraps to the smallest") << "2147483647" << +1 << "-2147483648";
    QTest::newRow("down wraps to the largest") << "-2147483648" << -1 << "2147483647";
    QTest::newRow("up from empty") << "" << +1 << "1";
    QTest::newRow("down from empty") << "" << -1 << "-1";
    QTest::newRow("up from letters") << "abc" << +1 << "1";
    QTest::newRow("down from a sign alone") << "-" << -1 << "-1";
    QTest::newRow("non-canonical text") << "007" << +1 << "8";
    // "$1F" reads as 1 * 16 + 15 = 31, so one step up is 32, written without the hexadecimal form.
    QTest::newRow("hexadecimal text") << "$1F" << +1 << "32";
}

// each row steps once by the key and once by the arrow, from the same text
void SpinEditTest::stepping()
{
    QFETCH(QString, start);
    QFETCH(int, delta);
    QFETCH(QString, text);
    // A new Host for each way: the second pass starts again from `start` with no events counted.
    for (const bool byArrow : {false, true}) {
        Host host(start);
        QVERIFY(host.Ready());
        host.field->Editor()->setFocus();
        if (byArrow) {
            QWidget* arrow = delta > 0 ? host.field->UpButton() : host.field->DownButton();
            QTest::mouseClick(arrow, Qt::LeftButton, {}, Centre(arrow));
        } else {
            QTest::keyClick(host.field->Editor(), delta > 0 ? Qt::Key_Up : Qt::Key_Down);
        }
        QVERIFY2(host.field->Text() == text, byArrow ? "by the arrow" : "by the key");
        // One press of the key, or one click, must give one change, also where the text was empty
        // or unreadable.
        QCOMPARE(host.changes->count(), 1);
        // the stepped number is selected: a digit typed next replaces it
        QTest::keyClick(host.field->Editor(), Qt::Key_7);
        // If the number were not selected, the 7 would be added to it: "21" would become "217" or
        // similar. Replacing the selection is again a single change, hence 2 below.
        QVERIFY2(host.field->Text() == "7", byArrow ? "typed after the arrow" : "typed after the key");
        QCOMPARE(host.changes->count(), 2);
    }
}

void SpinEditTest::heldKeyRepeats()
{
    // Four presses step down from 20 through 19, 18 and 17 to 16.
    Host host;
    QVERIFY(host.Ready());
    QLineEdit* editor = host.field->Editor();
    editor->setFocus();
    // a held key arrives as repeated presses, the later ones marked as auto-repeated
    for (const bool repeated : {false, true, true, true}) {
        // Built by hand because a QTest key click pairs each press with a release, while a held
        // key sends several presses and one release.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), repeated);
        QApplication::sendEvent(editor, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(editor, &release);
    QCOMPARE(host.field->Text(), QString("16"));
    QCOMPARE(host.changes->count(), 4);
}

void SpinEditTest::arrowRelease_data()
{
    QTest::addColumn<QString>("path");
    // The steps expected after the release. The row "off" gives 0: where the button is let go
    // decides, not where it was pressed.
    QTest::addColumn<int>("steps");
    // "path": where the pointer goes while the button is held, then is released
    QTest::newRow("a click") << "" << 1;
    QTest::newRow("released off the arrow") << "off" << 0;
    QTest::newRow("released over the other arrow") << "other" << 0;
    QTest::newRow("off and back, released over it") << "off back" << 1;
}

void SpinEditTest::arrowRelease()
{
    QFETCH(QString, path);
    QFETCH(int, steps);
    Host host;
    QVERIFY(host.Ready());
    QWidget* up = host.field->UpButton();
    // the arrow keeps the pointer while its button is held: every move and the release reach it
    const QPoint points[] = {Centre(up), OffArrow(up), up->mapFrom(host.field, host.field->DownButton()->geometry().center())};
    QPoint at = points[0];
    QTest::mousePress(up, Qt::LeftButton, {}, at);
    for (const QString& step : path.split(' ', Qt::SkipEmptyParts)) {
        // Any word other than "off" and "other", here "back", returns to the middle of the pressed
        // arrow. `at` keeps the last place for the release below.
        at = step == "off" ? points[1] : step == "other" ? points[2] : points[0];
        QTest::mouseMove(up, at);
    }
    QTest::mouseRelease(up, Qt::LeftButton, {}, at);
    // All rows use the up arrow, so the steps add to 20.
    QCOMPARE(host.field->Value(), 20 + steps);
    QCOMPARE(host.changes->count(), steps);
}

// the second press of a quick pair of clicks comes as a double click, and steps like any press
void SpinEditTest::fastClicksEachStep()
{
    Host host;
    QVERIFY(host.Ready());
    QWidget* down = host.field->DownButton();
    // A complete click, which takes 20 to 19.
    QTest::mouseClick(down, Qt::LeftButton, {}, Centre(down));
    QTest::mouseDClick(down, Qt::LeftButton, {}, Centre(down));
    // The release is sent separately, because the step of a short press comes when the button is
    // let go over the arrow. It takes 19 to 18.
    QTest::mouseRelease(down, Qt::LeftButton, {}, Centre(down));
    QCOMPARE(host.field->Text(), QString("18"));
    QCOMPARE(host.changes->count(), 2);
}

void SpinEditTest::entering_data()
{
    QTest::addColumn<QString>("way");
    // Whether the whole text must be selected once the focus is in the field.
    QTest::addColumn<bool>("selected");
    QTest::newRow("by Tab: all selected") << "tab" << true;
    QTest::newRow("through an arrow: all selected") << "arrow" << true;
    QTest::newRow("by a click into the text: the caret only") << "click" << false;
}

void SpinEditTest::entering()
{
    QFETCH(QString, way);
    QFETCH(bool, selected);
    Host host;
    QVERIFY(host.Ready());
    QLineEdit* editor = host.field->Editor();
    if (way == "tab") {
        // Ready() left the focus in `before`, whose next field in the focus order is the one under
        // test.
        QTest::keyClick(host.before->Editor(), Qt::Key_Tab);
    } else if (way == "arrow") {
        // pressed, then released off it: the focus moves in without a step
        QWidget* up = host.field->UpButton();
        QTest::mousePress(up, Qt::LeftButton, {}, Centre(up));
        // Checked while the button is still down: the press itself moves the focus and selects the
        // text.
        QVERIFY(editor->hasFocus());
        QCOMPARE(editor->selectedText(), QString("20"));
        // Leaving the arrow before the release avoids a step, which would change the text and the
        // event count checked at the end.
        QTest::mouseMove(up, OffArrow(up));
        QTest::mouseRelease(up, Qt::LeftButton, {}, OffArrow(up));
    } else {
        // Near the left edge of the editor, at half its height, so the click lands in the text
        // area.
        QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(6, editor->height() / 2));
    }
    QVERIFY(editor->hasFocus());
    QCOMPARE(editor->hasSelectedText(), selected);
    if (selected)
        QCOMPARE(editor->selectedText(), QString("20"));
    QCOMPARE(host.field->Text(), QString("20"));
    // Getting the focus and selecting the text are not changes.
    QCOMPARE(host.changes->count(), 0);
}

// `value` is what the field reads from the text, not what it shows.
void SpinEditTest::leaving_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("a sign alone") << "-" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("letters") << "abc" << 0;
}

void SpinEditTest::leaving()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    Host host(text);
    QVERIFY(host.Ready());
    host.field->Editor()->setFocus();
    // Tab moves the focus on and so ends the editing of the field.
    QTest::keyClick(host.field->Editor(), Qt::Key_Tab);
    QVERIFY(!host.field->Editor()->hasFocus());
    // Leaving does not tidy the text: "007" stays as typed while Value() gives 7, and "-" stays
    // while Value() gives 0.
    QCOMPARE(host.field->Text(), text);
    QCOMPARE(host.field->Value(), value);
    QCOMPARE(host.changes->count(), 0);
}

// the window's pauses of a held arrow: the first tick after 400 ms, the later ones 100 ms apart
void SpinEditTest::autoRepeatPauses()
{
    Host host;
    QVERIFY(host.Ready());
    QWidget* up = host.field->UpButton();
    QTimer* repeat = RepeatTimer(up);
    QVERIFY(repeat);
    // Watches the timer itself, so the test can wait for the first tick without depending on its
    // length.
    QSignalSpy ticks(repeat, &QTimer::timeout);
    QTest::mousePress(up, Qt::LeftButton, {}, Centre(up));
    QVERIFY(repeat->isActive());
    // Checked right after the press, before the event loop has run a tick: the timer starts with
    // the long pause.
    QCOMPARE(repeat->interval(), 400);
    QVERIFY(ticks.wait(5000));
    // The first tick has shortened the interval for the ticks that follow.
    QCOMPARE(repeat->interval(), 100);
    // The one tick stepped 20 to 21, so a long hold steps before the button is released.
    QCOMPARE(host.field->Value(), 21);
    QTest::mouseRelease(up, Qt::LeftButton, {}, Centre(up));
    QVERIFY(!repeat->isActive());
    // the next hold starts with the first pause again
    QTest::mousePress(up, Qt::LeftButton, {}, Centre(up));
    QCOMPARE(repeat->interval(), 400);
    // Ends the second hold off the arrow, without a step.
    QTest::mouseMove(up, OffArrow(up));
    QTest::mouseRelease(up, Qt::LeftButton, {}, OffArrow(up));
}

void SpinEditTest::autoRepeat()
{
    Host host;
    QVERIFY(host.Ready());
    // Set before the press, which starts the timer. Both pauses are shortened so that five steps
    // do not take the better part of a second.
    host.field->SetRepeatPauses(QuickPause, QuickPause);
    QWidget* up = host.field->UpButton();
    QTest::mousePress(up, Qt::LeftButton, {}, Centre(up));
    // a step at each tick while held, and one more at the release
    QVERIFY(WaitForSignals(*host.changes, 5));
    // Measured, not assumed to be 5, since more ticks may have run before the wait returned. If 7
    // steps have been made, the value is 27 now and 28 after the release.
    const int held = host.field->Value() - 20;
    QTest::mouseRelease(up, Qt::LeftButton, {}, Centre(up));
    QCOMPARE(host.field->Value() - 20, held + 1);
    // Each step, the one at the release included, reports one change.
    QCOMPARE(host.changes->count(), held + 1);
    // once released, nothing more: no tick is left to come
    QVERIFY(!RepeatTimer(up)->isActive());
}

void SpinEditTest::autoRepeatPausesOffTheArrow()
{
    Host host;
    QVERIFY(host.Ready());
    host.field->SetRepeatPauses(QuickPause, QuickPause);
    QWidget* down = host.field->DownButton();
    // The ticks are counted apart from the changes, because a tick that makes no step raises no
    // OnChange and could not be waited for through it.
    QSignalSpy ticks(RepeatTimer(down), &QTimer::timeout);
    QTest::mousePress(down, Qt::LeftButton, {}, Centre(down));
    QVERIFY(WaitForSignals(*host.changes, 2));
    // The button stays down: this suspends the steps but does not end the hold.
    QTest::mouseMove(down, OffArrow(down));
    // Read after the move, since the number of steps made before it is not fixed.
    const int paused = host.field->Value();
    // ticks pass off the arrow without a step
    QVERIFY(WaitForSignals(ticks, ticks.count() + 3));
    // At least three ticks have gone by, and the value must still be the same.
    QCOMPARE(host.field->Value(), paused);
    QTest::mouseMove(down, Centre(down));
    // Two changes more than the spy has now, which shows that coming back over the arrow resumes
    // the steps.
    QVERIFY(WaitForSignals(*host.changes, host.changes->count() + 2));
    const int resumed = host.field->Value();
    // The down arrow lowers the value, so with `paused` at 17 it must now be 15 or less.
    QVERIFY2(resumed <= paused - 2, qPrintable(QString("%1 after %2").arg(resumed).arg(paused)));
    QTest::mouseRelease(down, Qt::LeftButton, {}, Centre(down));
    // The pointer is over the arrow again, so the release adds its usual step, downwards.
    QCOMPARE(host.field->Value(), resumed - 1);
}

void SpinEditTest::autoRepeatEndsUnderModalWindow()
{
    Host host;
    QVERIFY(host.Ready());
    host.field->SetRepeatPauses(QuickPause, QuickPause);
    QWidget* up = host.field->UpButton();
    QTimer* repeat = RepeatTimer(up);
    QSignalSpy ticks(repeat, &QTimer::timeout);
    QTest::mousePress(up, Qt::LeftButton, {}, Centre(up));
    // One step is enough to know that the hold is running before the window opens.
    QVERIFY(WaitForSignals(*host.changes, 1));
    // a window that takes all input, such as an error report, opens while the arrow is held
    QDialog modal;
    // Must come before show() to take effect. The window is shown with show(), not exec(), which
    // would block the test here.
    modal.setModal(true);
    modal.show();
    // Read after the window has opened, because steps made until then are legitimate.
    const int shown = host.field->Value();
    // the next tick ends the hold without a step
    QVERIFY(WaitForSignals(ticks, ticks.count() + 1));
    // The tick itself stops the timer, although the arrow has received no release.
    QVERIFY(!repeat->isActive());
    QCOMPARE(host.field->Value(), shown);
    modal.close();
    // Gives events that are still queued a chance to run, so that a hold resumed by the closing of
    // the window would show in the value.
    QCoreApplication::processEvents();
    QCOMPARE(host.field->Value(), shown);
    // the release of a hold that has ended steps no more
    QTest::mouseRelease(up, Qt::LeftButton, {}, Centre(up));
    // A release over the arrow normally steps once, as in autoRepeat(). Here the hold is already
    // over, so the value stays.
    QCOMPARE(host.field->Value(), shown);
}

void SpinEditTest::pageKeysAndWheel()
{
    Host host;
    QVERIFY(host.Ready());
    QLineEdit* editor = host.field->Editor();
    editor->setFocus();
    // Neither key may step the field, while Up and Down do in stepping().
    QTest::keyClick(editor, Qt::Key_PageUp);
    QTest::keyClick(editor, Qt::Key_PageDown);
    // The wheel is tried over each part of the field. The casts give all elements of the list the
    // one type that a braced list in a range-for needs.
    for (QWidget* w : {static_cast<QWidget*>(editor), host.field->UpButton(), host.field->DownButton(),
                       static_cast<QWidget*>(host.field)})
        SendWheel(w);
    QCOMPARE(host.field->Text(), QString("20"));
    QCOMPARE(host.changes->count(), 0);
}

void SpinEditTest::linking_data()
{
    // `field` and `partner` are object names in the main window. Each row edits the first and
    // checks both; in some rows the "partner" is a field that must stay untouched.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("partner");
    QTest::addColumn<QString>("partnerStart");  // a text written into the partner before, if any
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("fieldText");
    QTest::addColumn<QString>("partnerText");
    // What the edited field reads at the end, which its text does not always show: "020" reads as
    // 20 and an empty text as 0.
    QTest::addColumn<int>("fieldValue");

    const auto keys = [](std::initializer_list<Qt::Key> list, const QString& typed = QString()) {
        QTestEventList events;
        for (Qt::Key key : list) {
            // Key_A and Key_V stand for Ctrl+A (select all) and Ctrl+V (paste)
            const bool control = key == Qt::Key_A || key == Qt::Key_V;
            events.addKeyClick(key, control ? Qt::ControlModifier : Qt::NoModifier);
        }
        if (!typed.isEmpty())
            events.addKeyClicks(typed);
        return events;
    };

    QTest::newRow("appending a digit: both follow")
        << "TopLen" << "BottomLen" << "" << "" << keys({Qt::Key_End}, "5") << "205" << "205" << 205;
    QTest::newRow("bottom to top")
        << "BottomLen" << "TopLen" << "" << "" << keys({Qt::Key_End}, "1") << "201" << "201" << 201;
    QTest::newRow("left to right")
        << "LeftLen" << "RightLen" << "" << "" << keys({Qt::Key_End}, "1") << "201" << "201" << 201;
    QTest::newRow("right to left")
        << "RightLen" << "LeftLen" << "" << "" << keys({Qt::Key_End}, "1") << "201" << "201" << 201;
    // An empty text reads as 0, but unlike a lone minus it is not passed on: the partner stays at
    // "20".
    QTest::newRow("deleting all: the partner keeps its text")
        << "TopLen" << "BottomLen" << "" << "" << keys({Qt::Key_A, Qt::Key_Backspace}) << "" << "20" << 0;
    // "020" still reads as 20, which the partner already shows. Nothing changes there, so the
    // edited field is not rewritten either.
    QTest::newRow("a zero in front: the partner's text does not change")
        << "TopLen" << "BottomLen" << "" << "" << keys({Qt::Key_Home}, "0") << "020" << "20" << 20;
    // The minus reads as 0, so the partner goes from "20" to "0", and the edited field ends with
    // that same canonical text.
    QTest::newRow("a minus over all: both become 0")
        << "TopLen" << "BottomLen" << "" << "" << keys({Qt::Key_A}, "-") << "0" << "0" << 0;
    // The partner already shows "0". Writing the same text raises no event, as writing() checks,
    // so nothing replaces the minus, and a negative number can be typed on from here.
    QTest::newRow("a minus over all, the partner at 0: the minus stays")
        << "TopLen" << "BottomLen" << "0" << "" << keys({Qt::Key_A}, "-") << "-" << "0" << 0;
    QTest::newRow("a minus and 5, the partner at 0: both -5")
        << "TopLen" << "BottomLen" << "0" << "" << keys({Qt::Key_A}, "-5") << "-5" << "-5" << -5;
    // The edited field ends as "7", not "+7": the plus alone already reads as 0 and sets both
    // fields to it before the 7 arrives.
    QTest::newRow("a plus sign is replaced by the canonical form")
        << "TopLen" << "BottomLen" << "" << "" << keys({Qt::Key_A}, "+7") << "7" << "7" << 7;
    if (SeparatorTypable())
        QTest::newRow("1 and the decimal separator: both become 0")
            << "TopLen" << "BottomLen" << "" << "" << keys({Qt::Key_A}, "1" + Separator()) << "0" << "0" << 0;
    QTest::newRow("pasting letters over all: both become 0")
        << "LeftLen" << "RightLen" << "" << "abc" << keys({Qt::Key_A, Qt::Key_V}) << "0" << "0" << 0;
    QTest::newRow("pasting letters, the partner at 0: the letters stay")
        << "LeftLen" << "RightLen" << "0" << "abc" << keys({Qt::Key_A, Qt::Key_V}) << "abc" << "0" << 0;
    QTest::newRow("the Up key steps both")
        << "RightLen" << "LeftLen" << "" << "" << keys({Qt::Key_Up}) << "21" << "21" << 21;
    // The second field belongs to the other pair, so "20" here is the proof that it was left
    // alone.
    QTest::newRow("the pairs do not touch")
        << "TopLen" << "LeftLen" << "" << "" << keys({Qt::Key_End}, "5") << "205" << "20" << 205;
    QTest::newRow("a size has no partner: -5 as typed")
        << "TopSize" << "BottomSize" << "" << "" << keys({Qt::Key_A}, "-5") << "-5" << "20" << -5;
    // "$1F" reads as 31, but with no partner to answer, the pasted text stays as it is.
    QTest::newRow("a size keeps pasted hexadecimal text")
        << "TopSize" << "BottomSize" << "" << "$1F" << keys({Qt::Key_A, Qt::Key_V}) << "$1F" << "20" << 31;
    QTest::newRow("a size keeps a pasted leading space")
        << "TopSize" << "BottomSize" << "" << " 31" << keys({Qt::Key_A, Qt::Key_V}) << " 31" << "20" << 31;
    // The number is 2^64 + 5. Arithmetic that silently dropped the high bits would read it as 5;
    // the field must read 0.
    QTest::newRow("a size reads a pasted 20-digit text that wraps 64 bits as 0")
        << "TopSize" << "BottomSize" << "" << "18446744073709551621" << keys({Qt::Key_A, Qt::Key_V})
        << "18446744073709551621" << "20" << 0;
    // Ten times the largest 32-bit value. A number out of range reads as 0; it is neither clipped
    // to the limit nor wrapped, and the text stays.
    QTest::newRow("a size reads eleven digits as 0")
        << "TopSize" << "BottomSize" << "" << "" << keys({Qt::Key_A}, "21474836470") << "21474836470" << "20" << 0;
    QTest::newRow("Enter changes nothing")
        << "TopLen" << "BottomLen" << "" << "" << keys({Qt::Key_Return}) << "20" << "20" << 20;
}

void SpinEditTest::linking()
{
    QFETCH(QString, field);
    QFETCH(QString, partner);
    QFETCH(QString, partnerStart);
    QFETCH(QString, clipboard);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, fieldText);
    QFETCH(QString, partnerText);
    QFETCH(int, fieldValue);
    TForm1 form;
    // A disabled group box disables the widgets inside it, and those take neither focus nor keys.
    form.CutBox->setEnabled(true);
    form.show();
    QVERIFY(WaitUntilActive(&form));
    // Found by object name. A misspelt name in a row gives null, which the check below reports
    // before anything is used.
    auto* edited = form.findChild<TSpinEdit*>(field);
    auto* other = form.findChild<TSpinEdit*>(partner);
    QVERIFY(edited && other);
    // Written before the edited field is touched. The rows that use it begin with Ctrl+A, so
    // whatever this does to the edited field is replaced by their input.
    if (!partnerStart.isEmpty())
        other->SetText(partnerStart);
    if (!clipboard.isEmpty())
        QApplication::clipboard()->setText(clipboard);
    edited->Editor()->setFocus();
    keys.simulate(edited->Editor());
    QCOMPARE(edited->Text(), fieldText);
    QCOMPARE(other->Text(), partnerText);
    QCOMPARE(edited->Value(), fieldValue);
}

void SpinEditTest::arrowStepsAreLinked()
{
    TForm1 form;
    form.CutBox->setEnabled(true);
    form.show();
    QVERIFY(WaitUntilActive(&form));
    QWidget* up = form.RightLen->UpButton();
    QTest::mouseClick(up, Qt::LeftButton, {}, Centre(up));
    QCOMPARE(form.RightLen->Text(), QString("21"));
    QCOMPARE(form.LeftLen->Text(), QString("21"));
    // A click on the arrow leaves the focus in the text of the field it belongs to.
    QVERIFY(form.RightLen->Editor()->hasFocus());

    // held: each step reaches the partner
    form.RightLen->SetRepeatPauses(QuickPause, QuickPause);
    // Made after the first click, so its count starts at 0 while the value is 21.
    QSignalSpy changes(form.RightLen, &TSpinEdit::OnChange);
    QTest::mousePress(up, Qt::LeftButton, {}, Centre(up));
    QVERIFY(WaitForSignals(changes, 5));
    QTest::mouseRelease(up, Qt::LeftButton, {}, Centre(up));
    // The count includes the step at the release: with 6 changes the field must show 27.
    QCOMPARE(form.RightLen->Value(), 21 + changes.count());
    // Compared as text, so the partner must also show the number in the same form.
    QCOMPARE(form.LeftLen->Text(), form.RightLen->Text());
    // the other pair and the sizes stay as they were
    QCOMPARE(form.TopLen->Text(), QString("20"));
    QCOMPARE(form.RightSize->Text(), QString("20"));
}

namespace {

// the first and last rows of `image` that hold a pixel of text colour, within its left `width`
// pixels and inside a frame of `frame` pixels
std::pair<int, int> TextRows(const QImage& image, int width, int frame, QRgb text)
{
    // Both stay -1 if no row holds text, which the caller has to check.
    int first = -1, last = -1;
    // A pixel counts if its grey value is less than 60 above that of the text colour: for black
    // text, 0 to 59. Light anti-aliased edges are left out, and the test assumes dark text on a
    // light ground. `width` must not exceed the image's width.
    for (int y = frame; y < image.height() - frame; ++y)
        for (int x = frame; x < width; ++x)
            if (qGray(image.pixel(x, y)) < qGray(text) + 60) {
                // `first` keeps the first matching row while `last` moves on with each later one,
                // so gaps between rows do not matter.
                if (first < 0)
                    first = y;
                last = y;
                // One dark pixel settles the row.
                break;
            }
    // Both rows are inclusive.
    return {first, last};
}

}  // namespace

void SpinEditTest::digitsCentredLikeALineEdit()
{
    // a field of the window beside a line edit of its size in the same group: the digits stand
    // where the line edit puts them
    struct TAppFont {
        // Initialised before the constructor body sets the new font, so it holds the old one. The
        // destructor puts that back also when a failed check returns early from the test, so the
        // other tests keep their font.
        QFont before = QApplication::font();
        TAppFont() { QApplication::setFont(FormFont()); }
        ~TAppFont() { QApplication::setFont(before); }
    } appFont;
    // Made after the font is set, so that its widgets are built with it, and destroyed before the
    // font is put back.
    TForm1 form;
    form.CutBox->setEnabled(true);
    TSpinEdit* field = form.TopSize;
    // Owned by the group box. It is added before show(), since a child added to a visible parent
    // stays hidden until it is shown itself.
    auto* edit = new QLineEdit("20", form.CutBox);
    edit->setGeometry(8, 330, 49, 22);
    form.show();
    // Being exposed is enough, because the test draws the widgets and sends them no keys.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // no selection, no caret: the digits alone
    for (QLineEdit* e : {field->Editor(), edit}) {
        // A selection would paint a background and change the text colour, and a caret would count
        // as a dark column taller than the digits.
        e->deselect();
        e->clearFocus();
    }

    // The real text colour of the editor, so the search does not rest on an assumed black.
    const QRgb text = field->Editor()->palette().color(QPalette::Text).rgb();
    const QImage fieldImage = field->grab().toImage(), editImage = edit->grab().toImage();
    // in device pixels: left of the arrows, inside the frame
    const int scale = int(fieldImage.devicePixelRatio());
    // At a pixel ratio of 2 the 30 and 3 become 60 and 6. The same limits are used for both
    // widgets, so their rows can be compared directly.
    const auto [fieldTop, fieldBottom] = TextRows(fieldImage, 30 * scale, 3 * scale, text);
    const auto [editTop, editBottom] = TextRows(editImage, 30 * scale, 3 * scale, text);
    // Fails on the -1 of an image without text; otherwise two blank images would compare as equal.
    QVERIFY(fieldTop > 0 && editTop > 0);
    QCOMPARE(fieldTop, editTop);
    QCOMPARE(fieldBottom, editBottom);
    // and in the middle: as much room above the digits as below them, within a pixel; within two
    // on Windows, where the line that a line edit centres is GDI's, whose ascent holds the face's
    // internal leading above the digits (Tahoma's, Segoe UI's), so they sit a pixel lower
#ifdef _WIN32
    const int slack = 2 * scale;
#else
    // One logical pixel, in device pixels.
    const int slack = scale;
#endif
    // Free rows on each side. In an image 22 high with digits in rows 7 to 14, that is 7 above and
    // 22 - 1 - 14 = 7 below.
    const int above = fieldTop, below = fieldImage.height() - 1 - fieldBottom;
    QVERIFY2(std::abs(above - below) <= slack, qPrintable(QString("%1 above, %2 below").arg(above).arg(below)));
}

// Supplies main() with the QApplication that widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(SpinEditTest)
#include "SpinEditTest.moc"
