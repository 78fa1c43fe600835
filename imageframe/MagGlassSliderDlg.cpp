/*
 * Shows a slider popup while a screen's magnifying glass is on and turns its position into the
 * glass's factor. ShowForScreen remembers the screen and creates, moves or drops the popup; the
 * popup's callback then leads to OnMoved, which writes to that remembered screen.
 */
#include "imageframe/MagGlassSliderDlg.h"

#include "display/AScreen.h"
#include "foundation/Log.h"
#include "imageframe/ImageFrame.h"

#include <algorithm>

CMagGlassSliderDlg::~CMagGlassSliderDlg() = default;

int CMagGlassSliderDlg::PositionForFactor(float factor)
{
    // Adding 0.5 rounds to the nearest tenth: 2.46 gives 25.1 and so 25. Factors outside the range
    // stop at its ends, so 9.0 gives 80.
    return std::clamp(static_cast<int>(factor * 10.0f + 0.5f), kMinimum, kMaximum);
}

void CMagGlassSliderDlg::ShowForScreen(AScreen* screen)
{
    try {
        screen_ = screen;
        const QPoint centre = screen != nullptr ? QPoint(screen->outerX + screen->outerWidth / 2,
                                                         screen->outerY + screen->outerHeight / 2)
                                                : QPoint();
        int index = 0;
        int onBorder = 0;
        int onTitle = 0;
        // The null test comes first because the later terms use the screen. The index, border and
        // title results are not needed, only whether a viewer lies at the centre.
        const bool applies = screen != nullptr && screen->magnifierOn && owner_ != nullptr &&
                             owner_->GetView() != nullptr &&
                             screen->GetViewerFromPoint(centre.x(), centre.y(), index, onBorder, onTitle) != nullptr;
        if (!applies) {
            popup_.reset();
            return;
        }
        // The popup is built once and reused until the glass no longer applies.
        if (popup_ == nullptr) {
            popup_ = std::make_unique<SliderPopup>(owner_->GetView(), false, kWidth, kHeight);
            popup_->SetRange(kMinimum, kMaximum);
            SetSliderTranslucency(popup_.get(), true);
            popup_->moved = [this] { OnMoved(); };
        }
        const QPoint at(centre.x() - kWidth / 2, centre.y() + screen->outerWidth / 2);
        popup_->move(owner_->ClientToScreen(at));
        popup_->SetPosition(PositionForFactor(screen->magnifierZoom));
        popup_->show();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CMagGlassSliderDlg::ShowForScreen(AScreen* pScreen): %s", e.what());
    }
}

void CMagGlassSliderDlg::OnMoved()
{
    if (screen_ == nullptr || popup_ == nullptr)
        return;
    const float factor = static_cast<float>(popup_->Position()) / 10.0f;
    screen_->ResetViewers();
    screen_->ResetLayout(2);
    // The inverse of PositionForFactor: position 25 gives 2.5. It is stored before Draw so that
    // the redraw uses the new factor.
    screen_->magnifierZoom = factor;
    if (screen_->magnifierOn)
        screen_->Draw();
}
