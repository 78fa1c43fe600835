#pragma once
// CMagGlassSliderDlg: the magnifying glass's slider, a horizontal frameless popup under the
// centre of a screen while the glass is on; it sets the glass's factor from 1.0 to 8.0.

#include "imageframe/ZoomSliderDlg.h"

#include <memory>

class AScreen;
class CImageFrame;

class CMagGlassSliderDlg {
public:
    static constexpr int kWidth = 122;  // 81 x 30 dialog units
    static constexpr int kHeight = 49;
    static constexpr int kMinimum = 10;
    static constexpr int kMaximum = 80;

    explicit CMagGlassSliderDlg(CImageFrame* owner) : owner_(owner) {}
    ~CMagGlassSliderDlg();
    CMagGlassSliderDlg(const CMagGlassSliderDlg&) = delete;
    CMagGlassSliderDlg& operator=(const CMagGlassSliderDlg&) = delete;

    void ShowForScreen(AScreen* screen);
    // The position for a glass factor: factor x 10 + 0.5, truncated, within 10..80.
    static int PositionForFactor(float factor);

    SliderPopup* Popup() const { return popup_.get(); }
    AScreen* Screen() const { return screen_; }

private:
    void OnMoved();

    CImageFrame* owner_;         // not owned
    AScreen* screen_ = nullptr;  // not owned
    std::unique_ptr<SliderPopup> popup_;
};
