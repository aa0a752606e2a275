// The main window as the form description lays it out: controls, window settings, focus order,
// painting order, closing, and the linking of opposite edge lengths.

#include "Image.h"
#include "Main.h"
#include "ModalDriver.h"
#include "SpinEdit.h"

#include <QAccessible>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

// Tries the widget types in turn and falls back to a null string, which is what the image and
// scroll area rows of controls_data() compare with.
QString Caption(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(w))
        return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    if (auto* field = qobject_cast<TSpinEdit*>(w))
        return field->Text();
    return QString();
}

// the control (a field, for its editor) that holds the keyboard focus
QWidget* FocusedControl(TForm1& form)
{
    // The focus inside a field sits on its inner editor, so the walk goes up the parents to the
    // first field or button, stopping at the form. If there is none on the way, the raw focus
    // widget comes back, which is null when nothing has the focus.
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* w = focus; w && w != &form; w = w->parentWidget())
        if (qobject_cast<TSpinEdit*>(w) || qobject_cast<QPushButton*>(w))
            return w;
    return focus;
}

// Labels and TImage controls count as painted on their parent; any other widget, a group box
// included, counts as windowed. The overlap check and paintingOrder() both rest on this split.
bool Windowed(QWidget* w)
{
    return !qobject_cast<QLabel*>(w) && !qobject_cast<TImage*>(w);
}

}  // namespace

// Each slot with a _data twin runs once per row of that table. The slots build a new TForm1 for
// every run, so edits, focus and enabled states never carry over from one row to the next.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void controls_data();
    void controls();
    void captionsAreNotClipped();
    void noticeIsBold();
    void window();
    void initialState();
    void paintingOrder();
    void tabOrder_data();
    void tabOrder();
    void closing_data();
    void closing();
    void lengthLinking_data();
    void lengthLinking();
    void accessibleNames_data();
    void accessibleNames();
};

// The row's name doubles as the control's object name: controls() looks the widget up by its data
// tag. Renaming a row therefore changes what is tested.
void WindowTest::controls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");  // width -1: sized to its text, 13 high
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");

    const QString noText;
    auto row = [](const char* name, const char* kind, const char* parent, QRect geometry, const QString& caption,
                  bool enabled) {
        // The values must be streamed in the order in which the columns were added above, since
        // each one is matched to its column by position.
        QTest::newRow(name) << QString(kind) << QString(parent) << geometry << caption << enabled;
    };
    row("Label1", "QLabel", "Form1", {8, 6, -1, 13}, "Исходное изображение:", true);
    row("Label10", "QLabel", "Form1", {8, 376, -1, 13}, "© 2026 Korventa (ZKT)", true);
    row("Label11", "QLabel", "Form1", {8, 392, -1, 13}, "Сайт: korventa.example   E-mail: info@korventa.example", true);
    row("Label12", "QLabel", "Form1", {544, 384, -1, 13}, "Версия: 1.1", true);
    row("ScrollBox1", "QScrollArea", "Form1", {8, 24, 337, 345}, noText, true);
    // The parent here is the logical one; controls() treats ScrollBox1 specially because a scroll
    // area keeps its content under a viewport.
    row("SrcImage", "TImage", "ScrollBox1", {0, 0, 105, 105}, noText, true);
    row("OpenSrcImageBtn", "QPushButton", "Form1", {136, 2, 75, 21}, "Открыть", true);
    // No picture is opened in this test, so the group is expected disabled, and with it every row
    // below whose parent is CutBox.
    row("CutBox", "QGroupBox", "Form1", {352, 8, 329, 361}, "Нарезка", false);
    // Labels of a fixed width are expected right-aligned, so that the text ends beside its field:
    // this one ends at 8 + 81 = 89, and TopSize starts at 96.
    row("Label2", "QLabel", "CutBox", {8, 24, 81, 13}, "Сверху:", false);
    row("Label3", "QLabel", "CutBox", {8, 48, 81, 13}, "Снизу:", false);
    row("Label4", "QLabel", "CutBox", {8, 72, 81, 13}, "Слева:", false);
    row("Label5", "QLabel", "CutBox", {8, 96, 81, 13}, "Справа:", false);
    row("LeftTopImg", "TImage", "CutBox", {8, 152, 97, 41}, noText, false);
    row("TopImg", "TImage", "CutBox", {112, 152, 97, 41}, noText, false);
    row("RightTopImg", "TImage", "CutBox", {216, 152, 97, 41}, noText, false);
    row("LeftImg", "TImage", "CutBox", {8, 216, 97, 41}, noText, false);
    row("RightImg", "TImage", "CutBox", {216, 216, 97, 41}, noText, false);
    row("LeftBottomImg", "TImage", "CutBox", {8, 280, 97, 41}, noText, false);
    row("BottomImg", "TImage", "CutBox", {112, 280, 97, 41}, noText, false);
    row("RightBottomImg", "TImage", "CutBox", {216, 280, 97, 41}, noText, false);
    row("Label6", "QLabel", "CutBox", {152, 24, 89, 13}, "Длина верхней:", false);
    row("Label7", "QLabel", "CutBox", {152, 48, 89, 13}, "Длина нижней:", false);
    row("Label8", "QLabel", "CutBox", {152, 72, 89, 13}, "Длина левой:", false);
    row("Label9", "QLabel", "CutBox", {152, 96, 89, 13}, "Длина правой:", false);
    row("TopSize", "TSpinEdit", "CutBox", {96, 16, 49, 22}, "20", false);
    row("BottomSize", "TSpinEdit", "CutBox", {96, 40, 49, 22}, "20", false);
    row("LeftSize", "TSpinEdit", "CutBox", {96, 64, 49, 22}, "20", false);
    row("RightSize", "TSpinEdit", "CutBox", {96, 88, 49, 22}, "20", false);
    row("CutBtn", "QPushButton", "CutBox", {8, 120, 75, 25}, "Нарезать", false);
    row("TopLen", "TSpinEdit", "CutBox", {248, 16, 49, 22}, "20", false);
    row("BottomLen", "TSpinEdit", "CutBox", {248, 40, 49, 22}, "20", false);
    row("LeftLen", "TSpinEdit", "CutBox", {248, 64, 49, 22}, "20", false);
    row("RightLen", "TSpinEdit", "CutBox", {248, 88, 49, 22}, "20", false);
    // It stands beside CutBtn on the form (8 + 75 = 83, then 5 pixels of space), but
    // tabOrder_data() places it after RightLen. The order of rows here has no effect on the
    // checks.
    row("SaveBtn", "QPushButton", "CutBox", {88, 120, 75, 25}, "Сохранить", false);
    row("Button1", "QPushButton", "Form1", {608, 376, 75, 25}, "Выход", true);
}

void WindowTest::controls()
{
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);

    TForm1 form;
    // The form has to be shown first: isVisible() below is true for a child only when its
    // ancestors are shown as well.
    form.show();
    QWidget* control = form.findChild<QWidget*>(QTest::currentDataTag());
    QVERIFY2(control, "no control of that name");
    // inherits() compares class names along the meta-object chain, so a subclass of the expected
    // kind passes too. On failure the message gives the actual class.
    QVERIFY2(control->inherits(kind.toLatin1()), control->metaObject()->className());

    // A QScrollArea reparents its widget to the viewport, so parentWidget() would not return
    // ScrollBox1; the area is asked for its content instead.
    if (parent == "ScrollBox1")
        QCOMPARE(form.ScrollBox1->widget(), control);
    else
        QCOMPARE(control->parentWidget()->objectName(), parent);

    // A width of -1 leaves the rectangle's corner and height usable, so those are compared exactly
    // and the width is measured against the text.
    if (geometry.width() < 0) {
        QCOMPARE(control->pos(), geometry.topLeft());
        QCOMPARE(control->height(), geometry.height());
        // the text's advance, give or take the pixel that its last glyph may overhang
        const int advance = control->fontMetrics().horizontalAdvance(caption);
        // For an advance of 120 the widths 120, 121 and 122 pass; 119 would cut the text and 123
        // would mean that the label is not sized to it.
        QVERIFY2(control->width() >= advance && control->width() <= advance + 2,
                 qPrintable(QString("%1 for a text of %2").arg(control->width()).arg(advance)));
    } else {
        QCOMPARE(control->geometry(), geometry);
    }
    QCOMPARE(Caption(control), caption);
    // isEnabled() is also false for a child whose ancestor is disabled, so the CutBox rows need no
    // disabling of their own.
    QCOMPARE(control->isEnabled(), enabled);
    QVERIFY(control->isVisible());
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QVERIFY(!caption.contains('&'));
        // The mask drops the vertical alignment bits, which this test leaves open.
        QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask,
                 geometry.width() < 0 ? Qt::AlignLeft : Qt::AlignRight);
    }
    if (auto* button = qobject_cast<QPushButton*>(control))
        QVERIFY(!button->isDefault());
}

void WindowTest::captionsAreNotClipped()
{
    TForm1 form;
    form.show();
    const QList<QLabel*> labels = form.findChildren<QLabel*>(QRegularExpression("^Label"));
    // The exact count keeps the loop from passing on an empty or partial list, for instance after
    // labels are renamed.
    QCOMPARE(labels.size(), 12);
    // The overlap check compares siblings only, whose geometries share the parent's coordinates.
    // Two labels that overlap each other are not reported, because Windowed() is false for labels.
    for (QLabel* label : labels) {
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
        QVERIFY2(label->fontMetrics().height() <= label->height(), qPrintable(label->text()));
        // nothing of the window's own layout covers a label
        for (QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != label && Windowed(other))
                QVERIFY2(!other->geometry().intersects(label->geometry()),
                         qPrintable(label->text() + " under " + other->objectName()));
    }
}

namespace {

// the dark pixels of `label` as drawn: the ink of its text
int Ink(QLabel* label)
{
    // grab() draws the widget into an image even when it is hidden, background included. Counting
    // grey values below 128 as ink thus relies on dark text over a light background; faint edge
    // pixels of smoothed glyphs are left out.
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

}  // namespace

// The two notice lines are drawn in a bold face of the window's font, the face's own bold where
// the system has one: their text takes more ink than the same text in the window's regular font.
// (Under Wine Qt drew the regular face for a bold request of the default family.)
void WindowTest::noticeIsBold()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (const char* name : {"Label10", "Label11"}) {
        auto* label = form.findChild<QLabel*>(name);
        QVERIFY2(label, name);
        // Created after the form was shown, this label stays hidden, which grab() does not mind.
        // It is a local with a parent: it is destroyed at the end of each pass and so leaves the
        // form's children before the form goes.
        QLabel regular(label->text(), &form);
        regular.setFont(form.font());
        // Ink() sees what fits in the widget's rectangle, so the label must be as large as its
        // text before it is drawn.
        regular.adjustSize();
        // QFontInfo tells which face the system really matched, while font() tells what was
        // requested; the failure text shows the matched family and weight.
        const QFontInfo shown(label->font());
        const int bold = Ink(label), plain = Ink(&regular);
        const QString said = QString("%1: %2 weight %3 stretch %4, %5 dark pixels; regular %6 weight %7, %8")
                                 .arg(name, shown.family(), QString::number(shown.weight()),
                                      QString::number(label->font().stretch()), QString::number(bold),
                                      QFontInfo(regular.font()).family(), QString::number(QFontInfo(regular.font()).weight()),
                                      QString::number(plain));
        // This checks the request for bold; the ink comparison below checks that the request had
        // an effect.
        QVERIFY2(label->font().bold(), qPrintable(said));
        // With equal pixel sizes, extra ink cannot come from larger letters.
        QCOMPARE(label->font().pixelSize(), form.font().pixelSize());
        // Integer form of "more than 1.2 times": with 500 plain pixels, 600 bold ones fail (6000 >
        // 6000 is false) and 601 pass.
        QVERIFY2(bold * 10 > plain * 12, qPrintable(said));
    }
}

void WindowTest::window()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QString("Вардолин - Korventa (ZKT)"));
    QCOMPARE(form.size(), QSize(688, 407));
    // Minimum and maximum equal to the size mean that the user cannot resize the window.
    QCOMPARE(form.minimumSize(), QSize(688, 407));
    QCOMPARE(form.maximumSize(), QSize(688, 407));
    // frameGeometry() includes the window manager's frame, so the expected point is the corner of
    // the frame, not of the client area.
    QCOMPARE(form.frameGeometry().topLeft(), QPoint(192, 114));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
}

void WindowTest::initialState()
{
    TForm1 form;
    form.show();
    // Focus is reported through QApplication::focusWidget(), which is meaningful once the window
    // is active.
    QVERIFY(WaitUntilActive(&form));
    QCOMPARE(FocusedControl(form), form.OpenSrcImageBtn);
    QVERIFY(!form.CutBox->isEnabled());
    QVERIFY(!form.SrcImage->Picture().Graphic());
    QCOMPARE(form.SrcImage->size(), QSize(105, 105));
    for (TImage* preview : form.Previews())
        QVERIFY(!preview->Picture().Graphic());
    for (TSpinEdit* field : form.findChildren<TSpinEdit*>())
        QCOMPARE(field->Text(), QString("20"));
}

// The form is not shown here: the stacking order is read from the child lists alone.
void WindowTest::paintingOrder()
{
    TForm1 form;
    for (QWidget* parent : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.CutBox)}) {
        // children() runs from the bottom of the stack to the top
        const QList<QWidget*> stack = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // The start values let a parent with children of one kind pass. A stack of label, image,
        // button gives 1 < 2 and passes; label, button, label gives 2 < 1 and fails.
        qsizetype lastBeneath = -1, firstAbove = stack.size();
        for (qsizetype i = 0; i < stack.size(); ++i) {
            if (Windowed(stack[i]))
                firstAbove = std::min(firstAbove, i);
            else
                lastBeneath = i;
        }
        QVERIFY2(lastBeneath < firstAbove, qPrintable(parent->objectName()));
    }
    const QList<QWidget*> stack = form.CutBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const auto previews = form.Previews();
    // Each preview must be stacked above the one before it in Previews(), so where two overlap the
    // later one is painted on top.
    for (size_t k = 1; k < previews.size(); ++k)
        QVERIFY(stack.indexOf(previews[k - 1]) < stack.indexOf(previews[k]));
}

void WindowTest::tabOrder_data()
{
    QTest::addColumn<bool>("cutBoxEnabled");
    QTest::addColumn<QStringList>("order");
    // A disabled group box takes its children out of the focus chain, which leaves the two buttons
    // outside it.
    QTest::newRow("before a picture") << false << QStringList{"OpenSrcImageBtn", "Button1"};
    QTest::newRow("with a picture") << true
                                    << QStringList{"OpenSrcImageBtn", "TopSize", "BottomSize", "LeftSize",
                                                   "RightSize", "CutBtn", "TopLen", "BottomLen", "LeftLen",
                                                   "RightLen", "SaveBtn", "Button1"};
}

void WindowTest::tabOrder()
{
    QFETCH(bool, cutBoxEnabled);
    QFETCH(QStringList, order);
    TForm1 form;
    // Enabling the group directly stands in for opening a picture, which this test does not need.
    form.CutBox->setEnabled(cutBoxEnabled);
    form.show();
    QVERIFY(WaitUntilActive(&form));

    // twice round, forwards, then backwards
    for (int i = 0; i <= 2 * order.size(); ++i) {
        // The name compared is that of the field, while the key below goes to the widget that
        // really has the focus, the field's editor.
        QCOMPARE(FocusedControl(form)->objectName(), order[i % order.size()]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The forward loop ends with one Tab after its last check, so the focus is at step 2n + 1.
    // With 12 controls that is step 25, and 25 % 12 = 1 gives TopSize; from there the way back
    // runs down to step 0.
    for (int i = 2 * order.size() + 1; i >= 0; --i) {
        QCOMPARE(FocusedControl(form)->objectName(), order[i % order.size()]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    }
}

void WindowTest::closing_data()
{
    QTest::addColumn<int>("key");  // 0: a mouse click
    QTest::addColumn<bool>("closes");
    QTest::newRow("click on Выход") << 0 << true;
    QTest::newRow("Enter on Выход") << int(Qt::Key_Return) << true;
    QTest::newRow("Space on Выход") << int(Qt::Key_Space) << true;
    // A plain QDialog closes on Escape; this window is expected to stay open.
    QTest::newRow("Escape presses nothing") << int(Qt::Key_Escape) << false;
}

void WindowTest::closing()
{
    QFETCH(int, key);
    QFETCH(bool, closes);
    TForm1 form;
    form.show();
    QVERIFY(WaitUntilActive(&form));
    form.Button1->setFocus();
    if (key == 0)
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    else
        QTest::keyClick(form.Button1, Qt::Key(key));
    // The form lives on the stack and outlasts its closing, so visibility can still be asked
    // afterwards.
    QCOMPARE(form.isVisible(), !closes);
}

void WindowTest::lengthLinking_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("partner");
    QTest::addColumn<QString>("keys");  // "end:" or "home:" then the text typed; "clear" empties the field
    QTest::addColumn<QString>("fieldText");
    QTest::addColumn<QString>("partnerText");
    QTest::newRow("TopLen to BottomLen") << "TopLen" << "BottomLen" << "end:5" << "205" << "205";
    QTest::newRow("BottomLen to TopLen") << "BottomLen" << "TopLen" << "end:5" << "205" << "205";
    QTest::newRow("LeftLen to RightLen") << "LeftLen" << "RightLen" << "end:1" << "201" << "201";
    QTest::newRow("RightLen to LeftLen") << "RightLen" << "LeftLen" << "end:1" << "201" << "201";
    // Empty text holds no number to pass on, so the partner keeps its 20.
    QTest::newRow("an empty field leaves its partner") << "TopLen" << "BottomLen" << "clear" << "" << "20";
    // "020" still reads as 20, the partner's value, so neither text may be rewritten: the zero
    // just typed stays, and the partner does not gain one.
    QTest::newRow("the same value leaves both texts") << "TopLen" << "BottomLen" << "home:0" << "020" << "20";
    QTest::newRow("sizes have no partner") << "TopSize" << "BottomSize" << "end:5" << "205" << "20";
}

void WindowTest::lengthLinking()
{
    QFETCH(QString, field);
    QFETCH(QString, partner);
    QFETCH(QString, keys);
    QFETCH(QString, fieldText);
    QFETCH(QString, partnerText);
    TForm1 form;
    // Fields in a disabled group cannot take the focus, so the group is enabled before the form is
    // shown.
    form.CutBox->setEnabled(true);
    form.show();
    QVERIFY(WaitUntilActive(&form));
    auto* edited = form.findChild<TSpinEdit*>(field);
    auto* other = form.findChild<TSpinEdit*>(partner);
    QLineEdit* editor = edited->Editor();
    editor->setFocus();
    if (keys == "clear") {
        // Deleting the whole selection goes from "20" to empty in one change. Erasing digit by
        // digit would pass through "2", which the link would copy to the partner.
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
    } else {
        // End or Home also drops a selection, so the typed text is inserted beside "20" instead of
        // replacing it.
        QTest::keyClick(editor, keys.startsWith("end:") ? Qt::Key_End : Qt::Key_Home);
        // section(':', 1) returns what follows the first colon: "end:5" types "5".
        QTest::keyClicks(editor, keys.section(':', 1));
    }
    QCOMPARE(edited->Text(), fieldText);
    // There is no waiting before this check, so the link has to update the partner while the key
    // is being handled.
    QCOMPARE(other->Text(), partnerText);
}

void WindowTest::accessibleNames_data()
{
    QTest::addColumn<QString>("control");  // the object's name; ".Editor", ".Up", ".Down" for a field's parts
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("described");
    const std::pair<const char*, const char*> fields[] = {
        {"TopSize", "Сверху"},          {"BottomSize", "Снизу"},       {"LeftSize", "Слева"},
        {"RightSize", "Справа"},        {"TopLen", "Длина верхней"},   {"BottomLen", "Длина нижней"},
        {"LeftLen", "Длина левой"},     {"RightLen", "Длина правой"}};
    // Every field yields four rows: the field itself, its editor and its two arrows.
    for (const auto& [field, label] : fields) {
        QTest::newRow(field) << QString(field) << QString::fromUtf8(label) << false;
        // what holds the focus and what a screen reader reads out
        QTest::newRow(qPrintable(QString(field) + " text box"))
            << QString(field) + ".Editor" << QString::fromUtf8(label) << false;
        // each arrow says which way it steps
        QTest::newRow(qPrintable(QString(field) + " up"))
            << QString(field) + ".Up" << QString::fromUtf8(label) + QString::fromUtf8(": больше на 1") << false;
        QTest::newRow(qPrintable(QString(field) + " down"))
            << QString(field) + ".Down" << QString::fromUtf8(label) + QString::fromUtf8(": меньше на 1") << false;
    }
    const std::pair<const char*, const char*> others[] = {
        {"OpenSrcImageBtn", "Открыть"},         {"CutBtn", "Нарезать"},
        {"SaveBtn", "Сохранить"},               {"Button1", "Выход"},
        {"ScrollBox1", "Исходное изображение"}, {"SrcImage", "Исходное изображение"},
        {"LeftTopImg", "Левый верхний угол"},   {"TopImg", "Верхний край"},
        {"RightTopImg", "Правый верхний угол"}, {"LeftImg", "Левый край"},
        {"RightImg", "Правый край"},            {"LeftBottomImg", "Левый нижний угол"},
        {"BottomImg", "Нижний край"},           {"RightBottomImg", "Правый нижний угол"}};
    for (const auto& [control, name] : others)
        QTest::newRow(control) << QString(control) << QString::fromUtf8(name) << true;
}

void WindowTest::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(bool, described);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // "TopLen.Up" splits into the field's name and the part; a name without a dot gives a single
    // element, and the widget found is tested as it is.
    const QStringList path = control.split('.');
    QWidget* widget = form.findChild<QWidget*>(path[0]);
    QVERIFY(widget);
    if (path.size() > 1) {
        auto* field = qobject_cast<TSpinEdit*>(widget);
        QVERIFY(field);
        // The casts give the branches one common type. Any part other than "Up" or "Down" selects
        // the editor.
        widget = path[1] == "Up" ? static_cast<QWidget*>(field->UpButton())
               : path[1] == "Down" ? static_cast<QWidget*>(field->DownButton())
                                   : static_cast<QWidget*>(field->Editor());
    }
    // The interface belongs to Qt's accessibility cache and must not be deleted here.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
    // The wording of a description is left open, only its length is checked: at least 11
    // characters. A row with false does not demand that a description be absent.
    if (described)
        QVERIFY(iface->text(QAccessible::Description).size() > 10);
    if (path.size() > 1 && path[1] == "Editor")
        QCOMPARE(iface->role(), QAccessible::EditableText);
}

// The macro supplies main() with a QApplication, which widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
