#pragma once
// CZoomSliderDlg: the smooth zoom slider, a small frameless popup at the top-right corner of
// the selected series window. Its scale always holds the window's fit-to-cell zoom and its
// true-size zooms; the thumb shows the current zoom and moving it re-renders the window.
// Red is the popup's transparent key: every pixel painted red is cut out of the window.
// Both sliders are translucent popups of the platform layer.

#include "platform/Window.h"
#include "platform/ui/TranslucentPopup.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class AWindow;
class CImageFrame;

// Opacity 160 of 255 when translucent, 255 otherwise.
void SetSliderTranslucency(QWidget* window, bool translucent);

inline constexpr int kSliderTranslucentAlpha = 160;
inline constexpr int kZoomSliderInitialAlpha = 192;
// The transparent key and the thumb's state colours.
inline const QColor kSliderKeyColour(255, 0, 0);
inline const QColor kFitZoomColour(255, 255, 64);
inline const QColor kTrueSizeZoomColour(128, 255, 128);

// A vertical or horizontal slider drawn on a red ground: the channel, the thumb and, for the
// zoom slider, a text strip below the channel. Positions run from the range's minimum to its
// maximum; the horizontal slider's minimum is at the left, the vertical one's at the top.
class SliderPopup : public platform::TranslucentPopup {
public:
    SliderPopup(QWidget* parent, bool vertical, int width, int height);

    void SetRange(int minimum, int maximum);
    void SetPosition(int position);
    int Position() const { return position_; }
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    QRect ChannelRect() const;
    QRect ThumbRect() const;
    // The slider's own client rectangle (the text strip of the zoom slider lies below it).
    QRect SliderRect() const;

    QColor thumbColour = Qt::white;
    QString text;
    QFont textFont;
    QColor textColour = Qt::white;
    std::function<void()> moved;      // the user moved the thumb
    std::function<void()> activated;  // the popup was clicked into
    std::function<void()> released;   // the mouse let go of the thumb

protected:
    void PaintPopup(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void MoveThumbTo(const QPoint& point);

    bool vertical_;
    int minimum_ = 0;
    int maximum_ = 0;
    int position_ = 0;
    bool dragging_ = false;
};

class CZoomSliderDlg {
public:
    static constexpr int kWidth = 53;  // 35 x 85 dialog units
    static constexpr int kHeight = 138;
    static constexpr int kTextStrip = 18;  // the text strip below the slider
    static constexpr double kTolerance = 0.01;

    CZoomSliderDlg() = default;
    ~CZoomSliderDlg();
    CZoomSliderDlg(const CZoomSliderDlg&) = delete;
    CZoomSliderDlg& operator=(const CZoomSliderDlg&) = delete;

    bool Show(CImageFrame* frame);
    void Hide();
    // Destroys the popup (before the frame's window, its parent, goes).
    void Destroy();
    bool HideIfNotApplicable(CImageFrame* frame);
    // From any thread: elsewhere than on the GUI thread it posts WM_ZOOM_SLIDER_REFRESH.
    void RefreshSlider();
    void RefreshZoomValue(float zoom);
    void RenderWindow(int index);
    bool BuildZoomScale();
    void SetPositionForZoom(float zoom);
    int GetZoomIndex() const;
    CImageFrame* GetImageFrame() const;

    // The table of the zoom scale for a fit zoom and the true-size zooms (0: absent), with the
    // positions of the three entries (-1 when absent).
    struct ZoomTable {
        std::vector<double> zooms;
        int fit = -1;
        int trueSize = -1;
        int calibrated = -1;
    };
    static ZoomTable MakeZoomTable(double fit, double trueSize, double calibrated);
    // The index of the entry nearest the zoom (the lower one on equal distance).
    static int NearestIndex(const std::vector<double>& zooms, double zoom);

    SliderPopup* Popup() const { return popup_.get(); }
    AWindow* Target() const { return target_; }
    const ZoomTable& Table() const { return table_; }

private:
    QColor StateColour() const;

    AWindow* target_ = nullptr;  // not owned; null while hidden
    CImageFrame* frame_ = nullptr;
    ZoomTable table_;
    std::unique_ptr<SliderPopup> popup_;
    platform::MessageWindow messages_;  // WM_ZOOM_SLIDER_REFRESH comes here
    bool messagesBound_ = false;
};

// User message + 101.
inline constexpr platform::UINT WM_ZOOM_SLIDER_REFRESH = 0x0400 + 101;
