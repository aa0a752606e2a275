#include "Main.h"

#include "Arrangement.h"
#include "BusyCursor.h"
#include "Cut.h"
#include "DroppedFiles.h"
#include "ErrorReport.h"
#include "FileName.h"
#include "Image.h"
#include "PixelFormat.h"
#include "FolderLock.h"
#include "SavePieces.h"
#include "SelectDirDlg.h"
#include "SpinEdit.h"
#include "system/Errors.h"
#include "system/SystemFiles.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cerrno>
#include <utility>

using namespace vardolin;

namespace {

const char* const Caption = "Вардолин - Korventa (ZKT)";
// the maker's notice; the addresses are on a reserved example domain
const char* const NoticeCopyright = "© 2026 Korventa (ZKT)";
const char* const NoticeAddress = "Сайт: korventa.example   E-mail: info@korventa.example";
const char* const VersionCaption = "Версия: 1.1";
const char* const PictureFilter =
    "Все файлы|*.jpg;*.jpeg;*.bmp;*.png|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|"
    "Bitmaps (*.bmp)|*.bmp|PNG Image File (*.png)|*.png";

// the captions whose places the layout fixes, and the pixels each has before its neighbour
struct TCaptionRoom {
    const char* text;
    int room;
};
const TCaptionRoom CaptionRooms[] = {
    {"Исходное изображение:", 127},  // Label1, up to "Открыть" at x = 136
    {"Справа:", 81},                 // the widest of Label2..Label5
    {"Сверху:", 81},
    {"Длина верхней:", 89},          // the widest of Label6..Label9
    {"Длина нижней:", 89},
    {"Длина правой:", 89},
    {VersionCaption, 63},            // Label12, up to "Выход" at x = 608
};
// the notices (Label10, Label11, from x = 8) end before the version caption at x = 544
constexpr int NoticeRoom = 528;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Makes a control into its field and gives it the field's own name as its object name (for tests,
// accessibility and debugging): each control is named once, where it is made.
#define MAKE_NAMED(field, ...) ((field) = (__VA_ARGS__), (field)->setObjectName(QStringLiteral(#field)))

// The label's text in one line, no accelerator. It paints no background of its own: its parent's
// (the window's or the group box's face) is what shows behind the text.
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y)
{
    auto* label = new QLabel(Text(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->move(x, y);
    return label;
}

// The notices' font: the window's in bold, at the widest stretch (from the face's own width down
// to the window's) at which both notices end before the version caption. Qt stretches a face on
// Windows through the width of its LOGFONT, and Wine's font mapper then gives the regular face
// for a bold request: a stretched bold draws regular there. The notices have room for the face's
// own width, where the face's real bold is drawn.
QFont NoticeFont(QFont font)
{
    const int windowStretch = font.stretch();
    font.setBold(true);
    for (int stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed), int(QFont::Condensed)}) {
        if (stretch < windowStretch)
            break;
        font.setStretch(stretch);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(Text(NoticeCopyright)) <= NoticeRoom &&
            metrics.horizontalAdvance(Text(NoticeAddress)) <= NoticeRoom)
            return font;
    }
    font.setStretch(windowStretch);
    return font;
}

// sized to its text
QLabel* MakeFittedLabel(QWidget* parent, const char* text, int x, int y, bool bold = false)
{
    QLabel* label = MakeLabel(parent, text, x, y);
    if (bold)
        label->setFont(NoticeFont(label->font()));
    label->adjustSize();
    return label;
}

// fixed size, text at the right end
QLabel* MakeRightLabel(QWidget* parent, const char* text, int x, int y, int width)
{
    QLabel* label = MakeLabel(parent, text, x, y);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->resize(width, 13);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* caption, int x, int y, int width, int height)
{
    auto* button = new QPushButton(Text(caption), parent);
    button->setGeometry(x, y, width, height);
    // neither the default nor the cancel button; Enter presses a button that has the focus,
    // which Qt's push button does only when it is "auto default"
    button->setDefault(false);
    button->setAutoDefault(true);
    return button;
}

TSpinEdit* MakeField(QWidget* parent, int x, int y)
{
    auto* field = new TSpinEdit(parent);
    field->setGeometry(x, y, 49, 22);
    // a file dropped on a field goes on to the window, which opens it, instead of its name being
    // pasted into the field as text
    field->Editor()->setAcceptDrops(false);
    field->SetValue(20);  // before any handler is connected, so that none runs at start
    return field;
}

TImage* MakePreview(QWidget* parent, TPieceKind kind)
{
    auto* preview = new TImage(parent);
    const TPoint at = DesignedPreviewPositions[kind];
    preview->setGeometry(at.x, at.y, PreviewSize.width, PreviewSize.height);
    return preview;
}

// the widget that takes the focus for a field
QWidget* FocusTarget(QWidget* control)
{
    QWidget* target = control;
    if (auto* field = qobject_cast<TSpinEdit*>(control); field && field->focusPolicy() == Qt::NoFocus)
        target = field->Editor();
    while (target->focusProxy())
        target = target->focusProxy();
    return target;
}

void LinkLength(TSpinEdit* field, TSpinEdit* partner)
{
    if (field->Text().isEmpty())
        return;
    partner->SetValue(field->Value());
}

}  // namespace

QFont FormFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // the layout was drawn for a face of about 5.5 pixels a character; wider faces (DejaVu Sans,
    // Debian's default) take their narrower width, so that no caption runs into its neighbour
    for (int stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed), int(QFont::Condensed)}) {
        font.setStretch(stretch);
        const QFontMetrics metrics(font);
        const bool fits = std::all_of(std::begin(CaptionRooms), std::end(CaptionRooms), [&](const TCaptionRoom& c) {
            return metrics.horizontalAdvance(Text(c.text)) <= c.room;
        });
        if (fits)
            break;
    }
    return font;
}

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    if (const QScreen* display = screen())
        LoadOptions = TLoadOptions::ForDisplay(display->depth());
    createWindow();
    createWindowLabels();
    createSourceView();
    createCutBox();
    createExitButton();
    describeControls();
    setPaintingOrder();
    setFocusOrder();
    connectHandlers();
    createLayoutHooks();
}

TForm1::~TForm1() = default;

void TForm1::createWindow()
{
    // a fixed single frame with system menu, minimize and close: no maximize, no resize
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Text(Caption));
    setFont(FormFont());
    setFixedSize(688, 407);  // the client area
    move(192, 114);          // the outer top-left, where the window was designed to stand
    setAcceptDrops(true);    // picture files dropped from a file manager
}

void TForm1::createWindowLabels()
{
    MAKE_NAMED(Label1, MakeFittedLabel(this, "Исходное изображение:", 8, 6));
    MAKE_NAMED(Label10, MakeFittedLabel(this, NoticeCopyright, 8, 376, true));
    MAKE_NAMED(Label11, MakeFittedLabel(this, NoticeAddress, 8, 392, true));
    MAKE_NAMED(Label12, MakeFittedLabel(this, VersionCaption, 544, 384));
}

void TForm1::createSourceView()
{
    MAKE_NAMED(ScrollBox1, new QScrollArea(this));
    ScrollBox1->setGeometry(8, 24, 337, 345);
    ScrollBox1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // the part that the picture does not cover shows the box's own colour
    ScrollBox1->viewport()->setBackgroundRole(QPalette::Window);

    MAKE_NAMED(SrcImage, new TImage);
    SrcImage->setGeometry(0, 0, 105, 105);
    SrcImage->SetAutoSize(true);
    ScrollBox1->setWidget(SrcImage);
    for (QScrollBar* bar : {ScrollBox1->horizontalScrollBar(), ScrollBox1->verticalScrollBar()}) {
        // an arrow scrolls 8 pixels, the track a visible width or height (the scroll area's page
        // step), the thumb moves the view when it is released
        bar->setSingleStep(8);
        bar->setTracking(false);
        bar->setFocusPolicy(Qt::NoFocus);
    }

    MAKE_NAMED(OpenSrcImageBtn, MakeButton(this, "Открыть", 136, 2, 75, 21));

    OpenDialog = std::make_unique<TOpenPictureDialog>();
    OpenDialog->Filter = Text(PictureFilter);
    OpenDialog->FilterIndex = 1;
}

void TForm1::createCutBox()
{
    MAKE_NAMED(CutBox, new QGroupBox(Text("Нарезка"), this));
    CutBox->setGeometry(352, 8, 329, 361);
    CutBox->setFocusPolicy(Qt::NoFocus);

    MAKE_NAMED(Label2, MakeRightLabel(CutBox, "Сверху:", 8, 24, 81));
    MAKE_NAMED(Label3, MakeRightLabel(CutBox, "Снизу:", 8, 48, 81));
    MAKE_NAMED(Label4, MakeRightLabel(CutBox, "Слева:", 8, 72, 81));
    MAKE_NAMED(Label5, MakeRightLabel(CutBox, "Справа:", 8, 96, 81));

    MAKE_NAMED(LeftTopImg, MakePreview(CutBox, pkLeftTop));
    MAKE_NAMED(TopImg, MakePreview(CutBox, pkTop));
    MAKE_NAMED(RightTopImg, MakePreview(CutBox, pkRightTop));
    MAKE_NAMED(LeftImg, MakePreview(CutBox, pkLeft));
    MAKE_NAMED(RightImg, MakePreview(CutBox, pkRight));
    MAKE_NAMED(LeftBottomImg, MakePreview(CutBox, pkLeftBottom));
    MAKE_NAMED(BottomImg, MakePreview(CutBox, pkBottom));
    MAKE_NAMED(RightBottomImg, MakePreview(CutBox, pkRightBottom));

    MAKE_NAMED(Label6, MakeRightLabel(CutBox, "Длина верхней:", 152, 24, 89));
    MAKE_NAMED(Label7, MakeRightLabel(CutBox, "Длина нижней:", 152, 48, 89));
    MAKE_NAMED(Label8, MakeRightLabel(CutBox, "Длина левой:", 152, 72, 89));
    MAKE_NAMED(Label9, MakeRightLabel(CutBox, "Длина правой:", 152, 96, 89));

    MAKE_NAMED(TopSize, MakeField(CutBox, 96, 16));
    MAKE_NAMED(BottomSize, MakeField(CutBox, 96, 40));
    MAKE_NAMED(LeftSize, MakeField(CutBox, 96, 64));
    MAKE_NAMED(RightSize, MakeField(CutBox, 96, 88));
    MAKE_NAMED(CutBtn, MakeButton(CutBox, "Нарезать", 8, 120, 75, 25));
    MAKE_NAMED(TopLen, MakeField(CutBox, 248, 16));
    MAKE_NAMED(BottomLen, MakeField(CutBox, 248, 40));
    MAKE_NAMED(LeftLen, MakeField(CutBox, 248, 64));
    MAKE_NAMED(RightLen, MakeField(CutBox, 248, 88));
    MAKE_NAMED(SaveBtn, MakeButton(CutBox, "Сохранить", 88, 120, 75, 25));

    // no picture yet: nothing to cut or save
    CutBox->setEnabled(false);
}

void TForm1::createExitButton()
{
    MAKE_NAMED(Button1, MakeButton(this, "Выход", 608, 376, 75, 25));
}

void TForm1::describeControls()
{
    // what a screen reader says: each field is its label's text without the colon; it names the
    // text box too, which is what holds the focus
    const std::pair<TSpinEdit*, QLabel*> fields[] = {
        {TopSize, Label2}, {BottomSize, Label3}, {LeftSize, Label4}, {RightSize, Label5},
        {TopLen, Label6},  {BottomLen, Label7},  {LeftLen, Label8},  {RightLen, Label9}};
    for (const auto& [field, label] : fields) {
        QString name = label->text();
        if (name.endsWith(':'))
            name.chop(1);
        label->setBuddy(field);
        field->setAccessibleName(name);
        field->Editor()->setAccessibleName(name);
        field->UpButton()->setAccessibleName(name + Text(": больше на 1"));
        field->DownButton()->setAccessibleName(name + Text(": меньше на 1"));
    }

    const char* const previewNames[PieceCount] = {
        "Левый верхний угол", "Верхний край",      "Правый верхний угол", "Левый край",
        "Правый край",        "Левый нижний угол", "Нижний край",         "Правый нижний угол"};
    const auto previews = Previews();
    for (TPieceKind kind : AllPieces) {
        previews[kind]->setAccessibleName(Text(previewNames[kind]));
        previews[kind]->setAccessibleDescription(
            Text("Кусок рамки, вырезанный последней нарезкой; сохраняется как %1")
                .arg(QString::fromLatin1(PieceFileName(kind))));
    }

    ScrollBox1->setAccessibleName(Text("Исходное изображение"));
    ScrollBox1->setAccessibleDescription(Text("Открытая картинка в натуральную величину, с прокруткой"));
    SrcImage->setAccessibleName(Text("Исходное изображение"));
    SrcImage->setAccessibleDescription(Text("Открытая картинка в натуральную величину"));

    const std::pair<QPushButton*, const char*> buttons[] = {
        {OpenSrcImageBtn, "Выбрать файл картинки и открыть его"},
        {CutBtn, "Вырезать восемь кусков рамки по заданным размерам и длинам"},
        {SaveBtn, "Сохранить восемь кусков в выбранную папку как файлы BMP"},
        {Button1, "Закрыть программу"}};
    for (const auto& [button, description] : buttons) {
        button->setAccessibleName(button->text());
        button->setAccessibleDescription(Text(description));
    }
}

void TForm1::setPaintingOrder()
{
    // labels and images stay beneath the buttons, fields, the scroll box and the group box, in
    // their creation order (a later preview over an earlier one); the others keep theirs above
    for (QWidget* w : {static_cast<QWidget*>(ScrollBox1), static_cast<QWidget*>(OpenSrcImageBtn),
                       static_cast<QWidget*>(CutBox), static_cast<QWidget*>(Button1)})
        w->raise();
    for (QWidget* w : {static_cast<QWidget*>(TopSize), static_cast<QWidget*>(BottomSize),
                       static_cast<QWidget*>(LeftSize), static_cast<QWidget*>(RightSize),
                       static_cast<QWidget*>(CutBtn), static_cast<QWidget*>(TopLen),
                       static_cast<QWidget*>(BottomLen), static_cast<QWidget*>(LeftLen),
                       static_cast<QWidget*>(RightLen), static_cast<QWidget*>(SaveBtn)})
        w->raise();
}

void TForm1::setFocusOrder()
{
    QWidget* const order[] = {OpenSrcImageBtn, TopSize, BottomSize, LeftSize, RightSize, CutBtn,
                              TopLen, BottomLen, LeftLen, RightLen, SaveBtn, Button1};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(FocusTarget(order[i]), FocusTarget(order[i + 1]));
    // the first control of the order has the focus when the window first becomes active
    OpenSrcImageBtn->setFocus();
}

void TForm1::connectHandlers()
{
    connect(OpenSrcImageBtn, &QPushButton::clicked, this, &TForm1::OpenSrcImageBtnClick);
    connect(CutBtn, &QPushButton::clicked, this, &TForm1::CutBtnClick);
    connect(TopLen, &TSpinEdit::OnChange, this, &TForm1::TopLenChange);
    connect(BottomLen, &TSpinEdit::OnChange, this, &TForm1::BottomLenChange);
    connect(LeftLen, &TSpinEdit::OnChange, this, &TForm1::LeftLenChange);
    connect(RightLen, &TSpinEdit::OnChange, this, &TForm1::RightLenChange);
    connect(SaveBtn, &QPushButton::clicked, this, &TForm1::SaveBtnClick);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

std::array<TImage*, PieceCount> TForm1::Previews() const
{
    return {LeftTopImg, TopImg, RightTopImg, LeftImg, RightImg, LeftBottomImg, BottomImg, RightBottomImg};
}

void TForm1::OpenSrcImageBtnClick()
{
    RunReported([this] {
        OpenDialog->LoadOptions = LoadOptions;
        if (!OpenDialog->Execute(this))
            return;
        OpenPicture(OpenDialog->FileName, true);
    });
}

void TForm1::OpenPicture(const QString& fileName, bool fromDialog)
{
    const TBusyCursor busy;
    // taken before the load: a file that changes while it loads counts as changed
    const TOpenedFile file = TOpenedFile::Of(EncodeFileName(fileName));
    // the picture that the dialog's preview loaded, when it is still the file's: loaded once
    std::unique_ptr<TGraphic> loaded = fromDialog ? OpenDialog->TakePreview(fileName, LoadOptions) : nullptr;
    if (!loaded) {
        TPicture picture;
        picture.LoadFromFile(EncodeFileName(fileName), LoadOptions);
        loaded = picture.TakeGraphic();
    }
    // Decoded now, under the busy cursor, as its first drawing would: a file refused by a limit of
    // ours (a JPEG of more scans than its size allows) keeps nothing, and the picture shown stays.
    // Any other failure there is reported from the event loop, after this handler, over the
    // picture as the decoding left it.
    std::exception_ptr decodeFailure;
    try {
        loaded->Decode();
    } catch (const ELimitExceeded&) {
        throw;
    } catch (...) {
        decodeFailure = std::current_exception();
    }
    SrcImage->SetGraphic(std::move(loaded));
    openedFile_ = file;
    CutBox->setEnabled(true);
    if (decodeFailure)
        PostErrorReport(ReportText(decodeFailure));
    SrcImage->repaint();
    if (layoutWnd_)
        layoutWnd_->SetPicture(PictureImage(), openedFile_);
}

void TForm1::createLayoutHooks()
{
    // nothing of the main window's own changes: the source picture's double click and context
    // menu did nothing before, and Ctrl+L was no key of any control
    SrcImage->installEventFilter(this);
    auto* layoutKey = new QAction(this);
    layoutKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    layoutKey->setShortcutContext(Qt::WindowShortcut);
    connect(layoutKey, &QAction::triggered, this, &TForm1::OpenLayout);
    addAction(layoutKey);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != SrcImage || !SrcImage->Picture().Graphic())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OpenLayout();
        return true;
    }
    if (event->type() == QEvent::ContextMenu) {
        QMenu menu(this);
        menu.addAction(Text("Разметка…\tCtrl+L"), this, &TForm1::OpenLayout);
        menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QImage TForm1::PictureImage() const
{
    const TGraphic* graphic = SrcImage->Picture().Graphic();
    const int W = graphic ? graphic->Width() : 0, H = graphic ? graphic->Height() : 0;
    // a second full-size copy of the picture, held to the ceiling of every bitmap
    if (uint64_t(std::max(W, 0)) * uint64_t(std::max(H, 0)) * 4 > LoadOptions.Limits.Memory->Ceiling())
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    QImage image(std::max(W, 0), std::max(H, 0), QImage::Format_RGB32);
    if (W > 0 && H > 0 && image.isNull())
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    if (image.isNull())
        return image;
    // transparent pixels show white, as the cut gives where a picture has no pixel
    image.fill(Qt::white);
    graphic->Draw(0, 0, W, H, reinterpret_cast<uint32_t*>(image.bits()), image.bytesPerLine(), 0xFFFFFFu);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < W; ++x)
            row[x] |= 0xFF000000u;  // Draw gives 0x00RRGGBB; RGB32 wants the top byte set
    }
    return image;
}

void TForm1::OpenLayout()
{
    RunReported([this] {
        if (!SrcImage->Picture().Graphic())
            return;
        if (!layoutWnd_) {
            const TBusyCursor busy;
            const QImage image = PictureImage();
            auto* window = new TLayoutWindow({TopSize, BottomSize, LeftSize, RightSize, TopLen, BottomLen, LeftLen,
                                              RightLen},
                                             this);
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->SetPicture(image, openedFile_);
            layoutWnd_ = window;
        }
        layoutWnd_->show();
        layoutWnd_->raise();
        layoutWnd_->activateWindow();
    });
}

namespace {

// A dropped file's path as bytes. The URL carries them percent-encoded, also where they are not
// UTF-8, which its decoded form would replace. (Windows names are UTF-16: there the path is
// written with "\", as the system writes it and as the picture found in a dropped folder is
// joined to it.)
std::string LocalPath(const QUrl& url)
{
#ifdef _WIN32
    return EncodeFileName(QDir::toNativeSeparators(url.toLocalFile()));
#else
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
#endif
}

// the local paths of a drag, in the order dropped
std::vector<std::string> LocalPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths.push_back(LocalPath(url));
    return paths;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalPaths(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    // opened once the drop is over: an error box must not hold up the program it came from, which
    // waits for the drop to finish
    if (OpenPaths(LocalPaths(event->mimeData())))
        event->acceptProposedAction();
}

bool TForm1::OpenPaths(const std::vector<std::string>& paths)
{
    const std::string path = DroppedPicture(paths);
    if (path.empty())
        return false;
    const QString fileName = DecodeFileName(path);
    QMetaObject::invokeMethod(this, [this, fileName] {
        RunReported([this, &fileName] {
            // the dialog opens on this file the next time, as after choosing it there
            OpenDialog->FileName = fileName;
            OpenPicture(fileName);
        });
    }, Qt::QueuedConnection);
    return true;
}

void TForm1::CutBtnClick()
{
    RunReported([this] {
        const TBusyCursor busy;
        TSliceParams params;
        params.TopSize = TopSize->Value();
        params.BottomSize = BottomSize->Value();
        params.LeftSize = LeftSize->Value();
        params.RightSize = RightSize->Value();
        params.TopLen = TopLen->Value();
        params.BottomLen = BottomLen->Value();
        params.LeftLen = LeftLen->Value();
        params.RightLen = RightLen->Value();

        const auto previews = Previews();
        // a failure part-way leaves the earlier previews with their new pieces and moves nothing
        CutPieces(SrcImage->Picture(), params, LoadOptions,
                  [&](TPieceKind kind, const TBitmap& piece) { previews[kind]->SetBitmap(piece); });

        std::array<TPoint, PieceCount> positions;
        std::array<TSize, PieceCount> sizes;
        for (TPieceKind kind : AllPieces) {
            positions[kind] = {previews[kind]->x(), previews[kind]->y()};
            sizes[kind] = {previews[kind]->Picture().Width(), previews[kind]->Picture().Height()};
        }
        ArrangePreviews(positions, sizes);
        // Qt keeps a control's right edge as left + width - 1 in an int: far-off previews stay
        // far off (wholly outside the group box) without that sum overflowing
        constexpr int farOff = 1 << 30;
        for (TPieceKind kind : AllPieces)
            previews[kind]->move(std::clamp(positions[kind].x, -farOff, farOff),
                                 std::clamp(positions[kind].y, -farOff, farOff));
    });
}

void TForm1::TopLenChange()
{
    RunReported([this] { LinkLength(TopLen, BottomLen); });
}

void TForm1::BottomLenChange()
{
    RunReported([this] { LinkLength(BottomLen, TopLen); });
}

void TForm1::LeftLenChange()
{
    RunReported([this] { LinkLength(LeftLen, RightLen); });
}

void TForm1::RightLenChange()
{
    RunReported([this] { LinkLength(RightLen, LeftLen); });
}

void TForm1::SaveBtnClick()
{
    RunReported([this] {
        QString directory;
        if (!SelectDirectory(directory, this))
            return;
        const TBusyCursor busy;
        std::array<const TBitmap*, PieceCount> pieces;
        const auto previews = Previews();
        for (TPieceKind kind : AllPieces)
            pieces[kind] = previews[kind]->Bitmap();  // nullptr: no cut has filled it
        const std::string folder = EncodeFileName(directory);
        // a command-line run into the same folder waits, or is waited for
        const TFolderLock lock(folder);
        SavePieces(folder, pieces, LoadOptions.Limits.Memory);
    });
}

void TForm1::Button1Click()
{
    RunReported([this] { close(); });
}
