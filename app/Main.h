#pragma once
// TForm1: the main window. Its controls are public fields, in the order of the form description;
// its eight handlers are thin: read the controls, call the core, put the results into controls.

#include "LayoutWindow.h"
#include "LoadOptions.h"
#include "OpenPictureDialog.h"
#include "SliceParams.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <array>
#include <string>
#include <vector>
#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class TImage;
class TSpinEdit;

// The font of the window and of every control in it: the desktop's sans-serif with 11-pixel
// characters, narrowed where its face is too wide for the captions' places.
QFont FormFont();

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QLabel* Label1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    TImage* SrcImage = nullptr;
    QPushButton* OpenSrcImageBtn = nullptr;
    std::unique_ptr<TOpenPictureDialog> OpenDialog;
    QGroupBox* CutBox = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    TSpinEdit* TopSize = nullptr;
    TSpinEdit* BottomSize = nullptr;
    TSpinEdit* LeftSize = nullptr;
    TSpinEdit* RightSize = nullptr;
    QPushButton* CutBtn = nullptr;
    TImage* LeftTopImg = nullptr;
    TImage* TopImg = nullptr;
    TImage* RightTopImg = nullptr;
    TImage* LeftImg = nullptr;
    TImage* RightImg = nullptr;
    TImage* LeftBottomImg = nullptr;
    TImage* BottomImg = nullptr;
    TImage* RightBottomImg = nullptr;
    QLabel* Label6 = nullptr;
    TSpinEdit* TopLen = nullptr;
    QLabel* Label7 = nullptr;
    TSpinEdit* BottomLen = nullptr;
    QLabel* Label8 = nullptr;
    TSpinEdit* LeftLen = nullptr;
    QLabel* Label9 = nullptr;
    TSpinEdit* RightLen = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label12 = nullptr;
    // (XPManifest1 has no counterpart: Qt draws every control in the desktop's style already)

    // what loading and cutting depend on beyond the file: made from the window's screen (its depth
    // gives the pieces' format) and handed to the open dialog's preview as well
    vardolin::TLoadOptions LoadOptions;

    // the eight previews, indexed by TPieceKind
    std::array<TImage*, vardolin::PieceCount> Previews() const;

    // The layout window "Разметка" on the open picture, opened by a double click on the source
    // picture, its context menu and Ctrl+L; nothing before a picture is open. One at a time: a
    // second request brings the open one forward. nullptr while it is closed.
    void OpenLayout();
    TLayoutWindow* LayoutWnd() const { return layoutWnd_; }

public slots:
    void OpenSrcImageBtnClick();
    void CutBtnClick();
    void TopLenChange();
    void BottomLenChange();
    void LeftLenChange();
    void RightLenChange();
    void SaveBtnClick();
    void Button1Click();

    // Of `paths` (bytes as the system gives them, absolute), the first opens as if chosen in the
    // open dialog, with its messages; a folder gives its first picture by name, and nothing
    // happens where it has none (false). It opens once the event loop runs: the way of a drop and
    // of the command line.
    bool OpenPaths(const std::vector<std::string>& paths);

protected:
    // a picture file dropped onto the window opens as if chosen in the open dialog
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // the source picture's double click and context menu open the layout window
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // the one way a picture is opened: loaded by its extension, the group enabled on success
    // `fromDialog`: the name was just confirmed in the open dialog, whose preview may hold the
    // picture already
    void OpenPicture(const QString& fileName, bool fromDialog = false);
    void createWindow();
    void createWindowLabels();
    void createSourceView();
    void createCutBox();
    void createExitButton();
    void describeControls();
    void setPaintingOrder();
    void setFocusOrder();
    void connectHandlers();
    void createLayoutHooks();
    // the open picture as the screen shows it, for the layout window
    QImage PictureImage() const;

    QPointer<TLayoutWindow> layoutWnd_;
    // the file of the open picture as it was when it was opened
    TOpenedFile openedFile_;
};
