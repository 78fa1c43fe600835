// Orientation codes of AImage and the mammography view codes and automatic flips.

#include "imaging/AImage.h"

#include "foundation/StringUtils.h"
#include "imaging/DcmItemAccess.h"
#include "imaging/MammoView.h"
#include "imaging/PixelTransforms.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"

namespace {

// The first item of a sequence directly in the item, or null.
DcmItem* FirstOrientationItem(DcmItem* item, const DcmTagKey& sequenceTag)
{
    DcmSequenceOfItems* sequence = DcmItemAccess(item).FindSequence(sequenceTag);
    return sequence != nullptr && sequence->card() > 0 ? sequence->getItem(0) : nullptr;
}

}  // namespace

// Combines the stored code with changes still pending, without modifying either. The quarter turn
// goes first because it maps the whole code; toggling bits 2 and 1 beforehand would feed it a
// different one.
int AImage::GetOrientationCode() const
{
    int code = orientationCode;
    if (pendingOrientation & 4)
        code = PixelTransforms::CodeAfterQuarterTurn(code);
    if (pendingOrientation & 2)
        code ^= 2;
    if (pendingOrientation & 1)
        code ^= 1;
    return code;
}

// Finds the code that leads from orientationCode to target, ignoring pending changes. Angles are
// subtracted and wrapped, so 90 - 270 = -180 becomes 180, and the result is mirrored if exactly
// one of the two is. The search then looks for the code with both properties, and 0 is the
// fallback.
int AImage::GetRelativeOrientation(int target) const
{
    int angle = PixelTransforms::AngleOfCode(target) - PixelTransforms::AngleOfCode(orientationCode);
    if (angle < 0)
        angle += 360;
    const bool mirrored = PixelTransforms::IsCodeMirrored(target) != PixelTransforms::IsCodeMirrored(orientationCode);
    for (int code = 0; code < 8; ++code)
        if (PixelTransforms::AngleOfCode(code) == angle && PixelTransforms::IsCodeMirrored(code) == mirrored)
            return code;
    return 0;
}

int AImage::GetEffectiveFlip() const
{
    int code = orientationCode;
    // Toggling lets an automatic flip cancel one already in the code: code 3 with autoFlip 1 gives
    // 2.
    if (autoFlip & 2)
        code ^= 2;
    if (autoFlip & 1)
        code ^= 1;
    return code;
}

bool AImage::IsMammographyImage() const
{
    // The prefix takes in both the presentation and the processing class of digital mammography,
    // whose UID only adds a further component.
    return StartsWith(classuid, "1.2.840.10008.5.1.4.1.1.1.2") || IsTomosynthesisImage();
}

bool AImage::IsTomosynthesisImage() const
{
    return classuid == "1.2.840.10008.5.1.4.1.1.13.1.3";
}

std::string AImage::GetMammoViewCode(DcmItem* dataset)
{
    const DcmItemAccess item(dataset);
    DcmItem* view = FirstOrientationItem(dataset, DCM_ViewCodeSequence);
    const std::string codeValue = Trim(DcmItemAccess(view).GetString(DCM_CodeValue));
    const int viewIndex = codeValue.empty() ? -1 : MammoView::FindView(codeValue);
    // Without a known view code, the series description serves only if it is itself a view name;
    // otherwise the result is empty.
    if (viewIndex < 0) {
        const std::string description = item.GetString(DCM_SeriesDescription);
        return MammoView::IsViewName(description) ? description : std::string();
    }
    // The modifier sequence is nested in the view item, not in the dataset.
    const std::string modifier =
        DcmItemAccess(FirstOrientationItem(view, DCM_ViewModifierCodeSequence)).GetString(DCM_CodeValue);
    std::string laterality = item.GetString(DCM_ImageLaterality);
    if (laterality.empty())
        laterality = item.GetString(DCM_Laterality);
    // Multi-frame objects may carry the side only in the shared functional groups, so this is
    // tried last. A side that is still empty is passed on as not left.
    if (laterality.empty())
        laterality =
            DcmItemAccess(FirstOrientationItem(FirstOrientationItem(dataset, DCM_SharedFunctionalGroupsSequence),
                                               DCM_FrameAnatomySequence))
                .GetString(DCM_FrameLaterality);
    std::string code = MammoView::BaseName(viewIndex, modifier, StartsWith(laterality, "L"));
    code += MammoView::ModifierSuffix(modifier);
    // The suffix keeps an unprocessed image apart from the presentation image of the same view.
    if (item.GetString(DCM_PresentationIntentType) == "FOR PROCESSING")
        code += "-PROC";
    return code;
}

int AImage::ComputeAutoFlip() const
{
    if (!IsMammographyImage())
        return 0;
    // The view code takes precedence over the series description. Without a view text or a patient
    // orientation there is nothing to decide from, so no flip is made.
    const std::string& view = viewCode.empty() ? seriesDescription : viewCode;
    if (patientOrientation.empty() || view.empty())
        return 0;
    return GetAutoFlipBits(patientOrientation, view);
}
