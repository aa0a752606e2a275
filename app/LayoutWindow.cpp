/*
 * Runs the layout window: a zoomable picture with guides, a sample frame, a search for a repeating
 * border and an export to PNG. The main window's eight fields hold the slice values: guides and
 * the search write into the fields, and FieldsChanged copies the fields to the view and the
 * sample. createControls has to come before connectFields, which updates those two at once. Every
 * zoom command ends in ZoomTo, and fitting_ records whether the picture should be fitted again
 * when the window is shown or resized. The export reads the opened file again instead of the shown
 * picture, so it first checks that the file is unchanged.
 */
#include "LayoutWindow.h"

#include "BusyCursor.h"
#include "ErrorReport.h"
#include "FileName.h"
#include "SelectDirDlg.h"
#include "SliceJob.h"
#include "SpinEdit.h"
#include "StretchPreview.h"
#include "Suggest.h"
#include "system/Errors.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

using namespace vardolin;

namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// a scroll box around `inner`, which keeps its own size (it sets it from the zoom or the chosen
// size), out of the Tab order and named `name` for screen readers
QScrollArea* ScrollBoxOf(QWidget* inner, const QString& name)
{
    auto* box = new QScrollArea;
    // The box becomes the owner of `inner`; the box itself has no parent until a layout or
    // splitter takes it.
    box->setWidget(inner);
    box->setWidgetResizable(false);
    box->setFocusPolicy(Qt::NoFocus);
    box->setAccessibleName(name);
    return box;
}

// the zooms that Ctrl+plus and Ctrl+minus step through, beside the fit
constexpr double ZoomLevels[] = {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32};

// the picture as the source bitmap of a cut on a 32-bit display: rows of blue, green, red, 0xFF
TBitmap BitmapOf(const QImage& picture)
{
    TBitmap bitmap(pf32bit);
    bitmap.SetWidth(picture.width());
    bitmap.SetHeight(picture.height());
    // An empty bitmap has no rows to ask for, so the loop does not start.
    for (int y = 0; y < picture.height() && !bitmap.Empty(); ++y) {
        // Reads the row as 32-bit pixels, so the picture must be in a 32-bit format, as
        // TLayoutView::SetPicture requires.
        const QRgb* from = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uint32_t* to = reinterpret_cast<uint32_t*>(bitmap.ScanLine(y));
        // For example 0x00123456 becomes 0xFF123456; the colour bits stay as they are.
        for (int x = 0; x < picture.width(); ++x)
            to[x] = from[x] | 0xFF000000u;  // QRgb is 0xAARRGGBB: the bytes B, G, R, A
    }
    return bitmap;
}

QPushButton* MakeButton(const char* caption, const char* description)
{
    auto* button = new QPushButton(Text(caption));
    // For screen readers; sighted users see only the caption.
    button->setAccessibleDescription(Text(description));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TLayoutWindow::TLayoutWindow(const TFields& fields, QWidget* parent) : QWidget(parent, Qt::Window), fields_(fields)
{
    setWindowTitle(Text("Разметка"));
    setObjectName(QStringLiteral("LayoutWnd"));
    // closing the main window ends the program with this one open
    setAttribute(Qt::WA_QuitOnClose, false);
    // The order matters: the shortcuts and the fields act on View and Preview, which do not exist
    // before this call. connectFields uses them straight away.
    createControls();
    createShortcuts();
    connectFields();
    resize(1000, 680);
}

void TLayoutWindow::createControls()
{
    SuggestBtn = MakeButton("&Подобрать", "Найти полосы рамки, которые повторяются вдоль краёв, и вписать их в поля");
    ExportBtn = MakeButton("&Экспорт…", "Записать куски, середину и slices.json в папку как файлы PNG");
    ZoomOutBtn = MakeButton("−", "Уменьшить (Ctrl+минус)");
    ZoomOutBtn->setAccessibleName(Text("Уменьшить"));
    ZoomInBtn = MakeButton("+", "Увеличить (Ctrl+плюс)");
    ZoomInBtn->setAccessibleName(Text("Увеличить"));
    FitBtn = MakeButton("&Вписать", "Картинка целиком в окне (Ctrl+0)");
    ActualBtn = MakeButton("1:1", "Один пиксель картинки на пиксель экрана (Ctrl+1)");
    // how far two pixels may differ per channel and count as the same, for "Подобрать"
    ToleranceEdit = new QSpinBox;
    ToleranceEdit->setRange(0, 255);
    ToleranceEdit->setAccessibleName(Text("Допуск"));
    ToleranceEdit->setAccessibleDescription(Text("На сколько уровней (0–255) могут отличаться повторяющиеся пиксели; 0 — точно"));
    auto* toleranceCaption = new QLabel(Text("&Допуск:"));
    toleranceCaption->setBuddy(ToleranceEdit);
    ZoomLabel = new QLabel;
    ZoomLabel->setAccessibleName(Text("Масштаб"));
    // Room for the longest usual text, so the buttons beside the label do not shift as the zoom
    // changes.
    ZoomLabel->setMinimumWidth(ZoomLabel->fontMetrics().horizontalAdvance(QStringLiteral("3200 %")) + 8);
    ZoomLabel->setAlignment(Qt::AlignCenter);

    auto* bar = new QHBoxLayout;
    // The casts give the list one element type; a braced list of different pointer types would not
    // compile.
    for (QWidget* w : {static_cast<QWidget*>(SuggestBtn), static_cast<QWidget*>(toleranceCaption),
                       static_cast<QWidget*>(ToleranceEdit), static_cast<QWidget*>(ExportBtn)})
        bar->addWidget(w);
    bar->addStretch(1);
    auto* zoomCaption = new QLabel(Text("Масштаб:"));
    bar->addWidget(zoomCaption);
    for (QWidget* w : {static_cast<QWidget*>(ZoomOutBtn), static_cast<QWidget*>(ZoomLabel),
                       static_cast<QWidget*>(ZoomInBtn), static_cast<QWidget*>(FitBtn), static_cast<QWidget*>(ActualBtn)})
        bar->addWidget(w);

    View = new TLayoutView;
    ViewBox = ScrollBoxOf(View, Text("Картинка с направляющими"));
    ViewBox->setAlignment(Qt::AlignCenter);
    // The same palette colour that the view fills its margin with, so the view's edge does not
    // show when it is smaller than the box.
    ViewBox->viewport()->setBackgroundRole(QPalette::Dark);

    PreviewWidth = new QSpinBox;
    PreviewHeight = new QSpinBox;
    for (QSpinBox* side : {PreviewWidth, PreviewHeight}) {
        side->setRange(1, TStretchPreview::MaxSide);
        side->setAccelerated(true);
    }
    PreviewWidth->setAccessibleName(Text("Ширина образца"));
    PreviewHeight->setAccessibleName(Text("Высота образца"));
    auto* sizeCaption = new QLabel(Text("&Размер:"));
    sizeCaption->setBuddy(PreviewWidth);
    TiledBox = new QCheckBox(Text("&Края плиткой"));
    TiledBox->setAccessibleDescription(Text("Включено: края повторяются плиткой; выключено: растягиваются"));
    MiddleBox = new QCheckBox(Text("&Середина из картинки"));
    MiddleBox->setAccessibleDescription(Text("Выключено: середина остаётся пустой"));
    // Set before toggled is connected, so Preview is not told of it here and starts from its own
    // setting.
    MiddleBox->setChecked(true);

    Preview = new TStretchPreview;
    PreviewBox = ScrollBoxOf(Preview, Text("Образец рамки"));

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(sizeCaption);
    sizeRow->addWidget(PreviewWidth);
    sizeRow->addWidget(new QLabel(Text("×")));
    sizeRow->addWidget(PreviewHeight);
    sizeRow->addStretch(1);
    auto* side = new QWidget;
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(new QLabel(Text("Образец: рамка, собранная из кусков")));
    sideLayout->addLayout(sizeRow);
    sideLayout->addWidget(TiledBox);
    sideLayout->addWidget(MiddleBox);
    sideLayout->addWidget(PreviewBox, 1);

    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(ViewBox);
    split->addWidget(side);
    // Extra width is shared 3 to 2 between the picture and the sample, the same ratio as the
    // starting sizes below.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // Neither pane can be dragged shut.
    split->setChildrenCollapsible(false);
    split->setSizes({600, 400});

    HintLabel = new QLabel(Text("Направляющие тянутся мышью; Tab выбирает направляющую, стрелки сдвигают её на "
                                "1 пиксель, с Shift на 10. Ctrl+колёсико, Ctrl+плюс и Ctrl+минус меняют "
                                "масштаб, Ctrl+0 вписывает картинку, Ctrl+1 показывает 1:1."));
    HintLabel->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);
    layout->addWidget(HintLabel);

    // Tab goes through the guides first, in the order of the fields
    QWidget* previous = nullptr;
    // setTabOrder needs both widgets in the same window, so this chain is built after the layout
    // has taken them in.
    for (int k = 0; k < GuideCount; ++k) {
        QWidget* guide = View->Guide(TGuideKind(k));
        if (previous)
            setTabOrder(previous, guide);
        previous = guide;
    }
    for (QWidget* w : {static_cast<QWidget*>(SuggestBtn), static_cast<QWidget*>(ToleranceEdit),
                       static_cast<QWidget*>(ExportBtn), static_cast<QWidget*>(ZoomOutBtn), static_cast<QWidget*>(ZoomInBtn),
                       static_cast<QWidget*>(FitBtn), static_cast<QWidget*>(ActualBtn),
                       static_cast<QWidget*>(PreviewWidth), static_cast<QWidget*>(PreviewHeight),
                       static_cast<QWidget*>(TiledBox), static_cast<QWidget*>(MiddleBox)}) {
        // `previous` still holds the last guide here, so the buttons follow the guides in one
        // unbroken chain.
        setTabOrder(previous, w);
        previous = w;
    }
    // The arrow keys then work on a guide without a click first.
    View->Guide(gkTopSize)->setFocus();

    connect(SuggestBtn, &QPushButton::clicked, this, &TLayoutWindow::SuggestBtnClick);
    connect(ExportBtn, &QPushButton::clicked, this, &TLayoutWindow::ExportBtnClick);
    connect(ZoomOutBtn, &QPushButton::clicked, this, &TLayoutWindow::ZoomOut);
    connect(ZoomInBtn, &QPushButton::clicked, this, &TLayoutWindow::ZoomIn);
    connect(FitBtn, &QPushButton::clicked, this, &TLayoutWindow::ZoomFit);
    connect(ActualBtn, &QPushButton::clicked, this, &TLayoutWindow::ZoomActual);
    connect(View, &TLayoutView::GuideMoved, this, &TLayoutWindow::GuideMoved);
    // The signal gives the point in the view's coordinates, while ZoomTo wants it in the
    // viewport's. It is converted here, before the zoom changes the view's size and position.
    connect(View, &TLayoutView::ZoomStep, this, [this](int steps, QPoint at) {
        ZoomStep(steps, View->mapTo(ViewBox->viewport(), at));
    });
    // Each box changes its own side and takes the other from Preview, so the two can be set one
    // after the other.
    connect(PreviewWidth, &QSpinBox::valueChanged, this, [this](int w) {
        Preview->SetFrameSize(QSize(w, Preview->FrameSize().height()));
    });
    connect(PreviewHeight, &QSpinBox::valueChanged, this, [this](int h) {
        Preview->SetFrameSize(QSize(Preview->FrameSize().width(), h));
    });
    // A dragged size goes through the boxes, whose handlers pass it to Preview. A box emits
    // valueChanged only for a new number, so the exchange comes to an end.
    connect(Preview, &TStretchPreview::FrameSizeDragged, this, [this](QSize size) {
        PreviewWidth->setValue(size.width());
        PreviewHeight->setValue(size.height());
    });
    connect(TiledBox, &QCheckBox::toggled, Preview, &TStretchPreview::SetTiled);
    connect(MiddleBox, &QCheckBox::toggled, Preview, &TStretchPreview::SetMiddle);
}

void TLayoutWindow::createShortcuts()
{
    const auto add = [this](QList<QKeySequence> keys, void (TLayoutWindow::*slot)()) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        // The keys work whichever control of this window has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        // A shortcut is active only once its action belongs to a widget; being the action's parent
        // is not enough.
        addAction(action);
    };
    // On many keyboards plus is Shift with the equals key, so Ctrl with that key alone zooms in
    // too.
    add({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)}, &TLayoutWindow::ZoomIn);
    add({QKeySequence::ZoomOut}, &TLayoutWindow::ZoomOut);
    add({QKeySequence(Qt::CTRL | Qt::Key_0)}, &TLayoutWindow::ZoomFit);
    add({QKeySequence(Qt::CTRL | Qt::Key_1)}, &TLayoutWindow::ZoomActual);
}

void TLayoutWindow::connectFields()
{
    for (TSpinEdit* field : fields_)
        connect(field, &TSpinEdit::OnChange, this, &TLayoutWindow::FieldsChanged);
    // Shows the values already in the fields without waiting for the first change.
    FieldsChanged();
}

void TLayoutWindow::SetPicture(const QImage& picture, const TOpenedFile& file)
{
    // Kept for the export, which reads the file by its path and checks that it is still the one
    // opened.
    file_ = file;
    View->SetPicture(picture);
    Preview->SetPicture(picture);
    // a frame half as large again as the picture, both ways, as a first size to look at, as
    // far as the pane shows it whole
    const QSize size = QSize(std::max(picture.width() * 3 / 2, 1), std::max(picture.height() * 3 / 2, 1))
                           .boundedTo(QSize(360, 480));
    // A picture of 200 x 100 starts with a frame of 300 x 150; one of 400 x 400 would ask for 600
    // x 600 and gets 360 x 480.
    PreviewWidth->setValue(size.width());
    PreviewHeight->setValue(size.height());
    // Also set directly, because a box that already holds its number emits nothing.
    Preview->SetFrameSize(size);
    fitting_ = true;
    // A new picture starts fitted even if the user had chosen a zoom for the one before.
    ZoomFit();
}

TSliceParams TLayoutWindow::Params() const
{
    TSliceParams p;
    // The order must match both the fields and TGuideKind: the same index serves for all three.
    int* const values[GuideCount] = {&p.TopSize, &p.BottomSize, &p.LeftSize, &p.RightSize,
                                     &p.TopLen,  &p.BottomLen,  &p.LeftLen,  &p.RightLen};
    for (int k = 0; k < GuideCount; ++k)
        *values[k] = fields_[k]->Value();
    return p;
}

void TLayoutWindow::FieldsChanged()
{
    // All eight values are read again whichever field changed, since a change in one field may
    // also alter another.
    const TSliceParams p = Params();
    View->SetParams(p);
    Preview->SetParams(p);
}

void TLayoutWindow::GuideMoved(TGuideKind kind, int value)
{
    RunReported([&] {
        // as typing the number would: the field's change handler links the opposite length
        fields_[kind]->SetValue(value);
    });
}

double TLayoutWindow::Zoom() const { return View->Zoom(); }

double TLayoutWindow::FitZoom() const
{
    const QImage& picture = View->Picture();
    // A null picture has sides of 0, which the divisions below could not take.
    if (picture.isNull())
        return 1;
    // The room is measured as if no scroll bars were shown, so the fit does not depend on whether
    // they are visible now. The margins taken off are those PlaceGuides adds: a viewport of 817 x
    // 617 leaves 800 x 600, and a picture of 400 x 200 gets min(2, 3) = 2.
    const QSize room = ViewBox->maximumViewportSize() - QSize(2 * TLayoutView::Margin + 1, 2 * TLayoutView::Margin + 1);
    // At least one pixel of room is assumed, so a tiny window still gives a zoom above zero.
    const double zoom = std::min(double(std::max(room.width(), 1)) / picture.width(),
                                 double(std::max(room.height(), 1)) / picture.height());
    return std::min(zoom, MostZoom());
}

double TLayoutWindow::MostZoom() const
{
    // a widget is at most QWIDGETSIZE_MAX pixels each way: a very large picture zooms less far
    const int side = std::max({View->Picture().width(), View->Picture().height(), 1});
    // A side of 1,000,000 pixels stops at about 16.8x instead of 32x. The margins are taken off
    // first because the view adds them to the zoomed picture.
    return std::min(TLayoutView::MaxZoom, double(QWIDGETSIZE_MAX - 2 * TLayoutView::Margin - 1) / side);
}

void TLayoutWindow::SetZoom(double zoom)
{
    // The user's own zoom must survive a resize, so fitting ends here.
    fitting_ = false;
    ZoomTo(zoom, ViewBox->viewport()->rect().center());
}

void TLayoutWindow::ZoomTo(double zoom, QPoint anchor)
{
    // A large picture can go down to its fit, a small one down to 1:1. FitZoom never exceeds
    // MostZoom, so the bounds given to clamp are in order.
    const double least = std::min(FitZoom(), 1.0);
    zoom = std::clamp(zoom, least, MostZoom());
    QScrollBar* h = ViewBox->horizontalScrollBar();
    QScrollBar* v = ViewBox->verticalScrollBar();
    // the picture point under the anchor, in picture pixels
    const QPoint inView = View->mapFrom(ViewBox->viewport(), anchor);
    // Uses the old zoom, so both coordinates must be worked out before View takes the new one.
    const double px = double(inView.x() - TLayoutView::Margin) / View->Zoom();
    const double py = double(inView.y() - TLayoutView::Margin) / View->Zoom();
    // Comes before the scroll bars are set: they hold a value within their range, which follows
    // from the view's new size.
    View->SetZoom(zoom);
    // Scrolls so that the same picture point lies under the anchor again. For px = 50 at 4x the
    // point is at 208 in the view; with the anchor at 100 the bar goes to 108.
    h->setValue(int(px * zoom + TLayoutView::Margin - anchor.x()));
    v->setValue(int(py * zoom + TLayoutView::Margin - anchor.y()));
    const double percent = zoom * 100;
    // Below 10 % one decimal is shown, as whole percents would be too coarse there.
    ZoomLabel->setText(percent >= 10 ? QString::number(qRound(percent)) + QStringLiteral(" %")
                                     : QString::number(percent, 'f', 1) + QStringLiteral(" %"));
    ZoomLabel->setAccessibleDescription(ZoomLabel->text());
}

void TLayoutWindow::ZoomStep(int steps, QPoint anchor)
{
    // Any step ends fitting, even one that lands on the fit's own zoom.
    fitting_ = false;
    double zoom = View->Zoom();
    for (; steps > 0; --steps) {
        // Finds the first level above the present zoom. The small factor makes a zoom equal to a
        // level but for rounding count as that level, so a step from 1 goes to 2 and one from 0.9
        // goes to 1.
        const double* next = std::upper_bound(std::begin(ZoomLevels), std::end(ZoomLevels), zoom * 1.0001);
        // Past the last level the step goes to the limit; a level above the limit for this picture
        // is cut back in ZoomTo.
        zoom = next == std::end(ZoomLevels) ? MostZoom() : *next;
    }
    for (; steps < 0; ++steps) {
        // The mirror of the search above: from 1 it finds 1 itself, and the entry before it, 2/3,
        // is the next level. If the fit is 0.7, the step stops at 0.7 instead. The 0 used below
        // the smallest level is raised to the least zoom by ZoomTo.
        const double* below = std::lower_bound(std::begin(ZoomLevels), std::end(ZoomLevels), zoom * 0.9999);
        // below the smallest level, or past the fit of a large picture: the fit
        zoom = below == std::begin(ZoomLevels) ? 0 : std::max(*(below - 1), std::min(FitZoom(), 1.0));
    }
    ZoomTo(zoom, anchor);
}

// A button or a key has no pointer position, so the middle of the visible part stays in place.
void TLayoutWindow::ZoomIn() { ZoomStep(1, ViewBox->viewport()->rect().center()); }
void TLayoutWindow::ZoomOut() { ZoomStep(-1, ViewBox->viewport()->rect().center()); }

void TLayoutWindow::ZoomFit()
{
    // Stays set until the user picks a zoom, so showing or resizing the window fits the picture
    // again.
    fitting_ = true;
    ZoomTo(FitZoom(), ViewBox->viewport()->rect().center());
}

// Goes through SetZoom, so 1:1 is kept when the window is resized.
void TLayoutWindow::ZoomActual() { SetZoom(1); }

void TLayoutWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A fit worked out before the window was shown may have used a viewport without its final
    // size, so it is done again.
    if (fitting_)
        ZoomFit();
}

void TLayoutWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // While fitting, the zoom follows the window's size; otherwise the chosen zoom stays.
    if (fitting_)
        ZoomFit();
}

void TLayoutWindow::SuggestBtnClick()
{
    RunReported([this] {
        // Declared outside the block so that the busy cursor ends with the search, before a
        // message box opens or the fields are written.
        std::optional<TSliceParams> border;
        {
            const TBusyCursor busy;
            TSuggestOptions options;
            options.Tolerance = ToleranceEdit->value();
            // Searches the picture as shown, not the file, so it needs no check that the file is
            // unchanged.
            border = SuggestBorder(BitmapOf(View->Picture()), options);
        }
        // No border found leaves the fields untouched.
        if (!border) {
            QMessageBox::information(this, windowTitle(),
                                     Text("Полос, которые повторяются вдоль краёв, на этой картинке нет. "
                                          "Значения оставлены как были."));
            return;
        }
        // into the fields, as typed: the sizes first, so that each length is written once
        const int values[GuideCount] = {border->TopSize, border->BottomSize, border->LeftSize, border->RightSize,
                                        border->TopLen,  border->BottomLen,  border->LeftLen,  border->RightLen};
        // Each write may run the change handlers, so the view and the sample can pass through
        // mixtures of old and new values before the last field is set.
        for (int k = 0; k < GuideCount; ++k)
            fields_[k]->SetValue(values[k]);
        HintLabel->setText(Text("Подобрано: полосы %1, %2, %3, %4 (сверху, снизу, слева, справа). "
                                "Поля главного окна можно исправить.")
                               .arg(values[0]).arg(values[1]).arg(values[2]).arg(values[3]));
    });
}

void TLayoutWindow::ExportBtnClick()
{
    RunReported([this] {
        // Returns true, after telling the user why, when the export must stop.
        const auto changed = [this] {
            if (file_.Unchanged())
                return false;
            // a pipe or a device would be read anew (and wait for a writer that never comes)
            const char* const text = file_.regular
                                         ? "Файл «%1» изменился или пропал после открытия. Откройте его снова, "
                                           "чтобы выгрузить то, что видно."
                                         : "«%1» — не обычный файл: прочитать его ещё раз для выгрузки нельзя. "
                                           "Сохраните картинку в файл и откройте его.";
            QMessageBox::warning(this, windowTitle(), Text(text).arg(DecodeFileName(file_.path)));
            return true;
        };
        // Checked before the folder is asked for, so that the user does not choose one in vain.
        if (changed())
            return;
        QString directory;
        // Cancelling the choice ends the export with nothing written.
        if (!SelectDirectory(directory, this))
            return;
        // Checked again because the file may have changed while the folder dialog was open.
        if (changed())
            return;
        // the command line's own jobs on this file: `vardolin-slice --format png --center --json`,
        // then `--format 9png` (without --json, which would list no pieces in slices.json)
        TSliceJob job;
        // Read after the dialog has closed, from the fields as they stand; the middle is then
        // switched on for this export only.
        job.Params = Params();
        job.Params.Center = true;
        job.Kinds.fill(vkGiven);
        job.Format = pffPng;
        job.Json = true;
        const std::string target = EncodeFileName(directory);
        // Lives until the end of the lambda, so the cursor covers both runs.
        const TBusyCursor busy;
        // each with the command line's options for its format: the PNG pieces load the file's
        // own samples, the nine-patch its colours
        SliceSource(file_.path, target, job, TSliceJob::RunOptions(32, job.Format));
        // The same job is used again with its Params and Kinds; only the format and the two
        // switches change. RunOptions is called anew because it depends on the format.
        job.Format = pffBmp;
        job.NinePatch = true;
        job.Json = false;
        // The wording for success, replaced below if the nine-patch fails.
        QString ninePatch = Text(" и девятичастный .9.png");
        // Only the second run is guarded. An error in the first leaves the lambda, so no
        // nine-patch is tried and the closing message is not shown.
        try {
            SliceSource(file_.path, target, job, TSliceJob::RunOptions(32, job.Format));
        } catch (const EConvertError& e) {
            // sizes that leave no middle make no nine-patch; the pieces are written all the same
            ninePatch = Text("; .9.png не записан: %1").arg(QString::fromStdString(e.Message()));
        }
        // Both texts go in with one arg call: they are put in together, so a "%1" or "%2" within a
        // folder name or an error message is not taken for a place to fill.
        HintLabel->setText(Text("Куски, середина, slices.json%1 записаны в «%2».").arg(ninePatch, directory));
    });
}
