// The members of AImage that work on a series window or on the frame that hosts it: the image
// model keeps to the image and its series, the view tree adds the window's zoom and pan and the
// frame's fonts.

#include "imaging/AImage.h"

#include "display/AImagearea.h"
#include "display/AWindow.h"
#include "display/ImageFrameHost.h"
#include "imaging/PresentationState.h"

#include <cstdint>
#include <vector>

namespace {

AImage::MarkFonts FrameMarkFonts(const CImageFrameHost* frame)
{
    if (frame == nullptr)
        return {};
    return {&frame->presentationTextFont, &frame->cadTextFont, &frame->lengthFont, &frame->angleFont};
}

}  // namespace

void AImage::ApplyPresentationStateToSeries(CPresentationState* state, AWindow* window, bool force)
{
    std::vector<AImage*> affected;
    if (!ApplyPresentationStateToImages(state, force, affected) || window == nullptr)
        return;
    if (psSizeMode == "SCALE TO FIT") {
        window->SetZoom(0);
    } else if (psSizeMode == "TRUE SIZE") {
        for (AImage* image : affected) {
            image->xspacing = psPixelSpacing[0];
            image->yspacing = psPixelSpacing[1];
            image->spacingSource = 1;
        }
        const AImagearea* cell = window->GetActiveImagearea();
        window->SetZoom(cell != nullptr ? cell->GetTrueSizeZoom() : 0.0f);
    } else if (psSizeMode == "MAGNIFY") {
        window->SetZoom(psMagnification);
    }
    // The displayed area's centre; its corners may lie anywhere in the int range.
    window->SetPan(static_cast<float>((std::int64_t{psAreaTopLeftColumn} + psAreaBottomRightColumn) / 2),
                   static_cast<float>((std::int64_t{psAreaTopLeftRow} + psAreaBottomRightRow) / 2));
}

void AImage::PSRenderGASToScreen(const CImageFrameHost* imageFrame)
{
    PSRenderGASWithFonts(FrameMarkFonts(imageFrame));
}

void AImage::BuildCADMarks(const CImageFrameHost* imageFrame)
{
    BuildCADMarksWithFonts(FrameMarkFonts(imageFrame));
}
