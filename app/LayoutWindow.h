#pragma once
// TLayoutWindow, "Разметка": the opened picture zoomed with the eight guides over it, a stretched
// preview of the frame, the suggested border and an export of engine-ready pieces. Not modal;
// one at a time, opened by the main window. The main window's eight fields stay the one place
// the values live: a guide writes its field as typing would, and every change of a field moves
// the guides and the preview at once.

#include "LayoutView.h"
#include "OpenedFile.h"
#include "SliceParams.h"

#include <QDateTime>
#include <QImage>
#include <QWidget>

#include <array>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class TSpinEdit;
class TStretchPreview;

class TLayoutWindow : public QWidget {
    Q_OBJECT
public:
    // the eight fields in the order of TGuideKind: TopSize, BottomSize, LeftSize, RightSize,
    // TopLen, BottomLen, LeftLen, RightLen
    using TFields = std::array<TSpinEdit*, GuideCount>;

    TLayoutWindow(const TFields& fields, QWidget* parent = nullptr);

    // the picture as shown (0x00RRGGBB), and the file it came from for the export
    void SetPicture(const QImage& picture, const TOpenedFile& file);

    // the fields' values now
    vardolin::TSliceParams Params() const;
    // the zoom now: 1 is 1:1
    double Zoom() const;
    void SetZoom(double zoom);
    // the largest zoom at which the whole picture fits the view (at most MostZoom)
    double FitZoom() const;
    // 32, or less for a picture whose view would be wider or taller than a widget can be
    double MostZoom() const;

    TLayoutView* View = nullptr;
    QScrollArea* ViewBox = nullptr;
    QPushButton* SuggestBtn = nullptr;
    QSpinBox* ToleranceEdit = nullptr;
    QPushButton* ExportBtn = nullptr;
    QPushButton* ZoomOutBtn = nullptr;
    QLabel* ZoomLabel = nullptr;
    QPushButton* ZoomInBtn = nullptr;
    QPushButton* FitBtn = nullptr;
    QPushButton* ActualBtn = nullptr;
    QSpinBox* PreviewWidth = nullptr;
    QSpinBox* PreviewHeight = nullptr;
    QCheckBox* TiledBox = nullptr;
    QCheckBox* MiddleBox = nullptr;
    TStretchPreview* Preview = nullptr;
    QScrollArea* PreviewBox = nullptr;
    QLabel* HintLabel = nullptr;

public slots:
    void ZoomIn();
    void ZoomOut();
    void ZoomFit();
    void ZoomActual();
    void SuggestBtnClick();
    void ExportBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void createShortcuts();
    void connectFields();
    void FieldsChanged();
    void GuideMoved(TGuideKind kind, int value);
    // zooms to `zoom`, keeping the picture point under `anchor` (the view box's viewport
    // coordinates) where it is
    void ZoomTo(double zoom, QPoint anchor);
    void ZoomStep(int steps, QPoint anchor);

    TFields fields_;
    TOpenedFile file_;
    // the zoom follows the window's size until another zoom is chosen
    bool fitting_ = true;
};
