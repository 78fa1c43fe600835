// The window rules that attribute loading needs: the file's recommended windows, the rules
// that ignore them, and whether a series shares one window.

#include "imaging/AImage.h"

#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"
#include "imaging/DcmItemAccess.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/ModalityGroup.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"

#include <algorithm>

void AImage::LoadRecommendedWindows(DcmItem* dataset)
{
    const DcmItemAccess item(dataset);
    for (unsigned long i = 0;; ++i) {
        const int windowWidth = item.GetSint32(DCM_WindowWidth, i);
        const int windowCenter = item.GetSint32(DCM_WindowCenter, i);
        if (i > 0 && windowWidth == 0)
            break;
        std::string explanation = item.GetStringValue(DCM_WindowCenterWidthExplanation, i);
        if (explanation.empty())
            explanation = std::to_string(i + 1);
        CRecommendedValueParam entry{
            windowWidth, windowCenter,
            StrFormat("Recommended %s (%d,%d)", explanation.c_str(), windowWidth, windowCenter)};
        if (std::find(recommendedWindows.begin(), recommendedWindows.end(), entry) == recommendedWindows.end())
            recommendedWindows.push_back(std::move(entry));
    }
    if (selectedRecommended > 0 && selectedRecommended < static_cast<int>(recommendedWindows.size())) {
        defwindow = recommendedWindows[static_cast<std::size_t>(selectedRecommended)].window;
        deflevel = recommendedWindows[static_cast<std::size_t>(selectedRecommended)].center;
    } else if (selectedRecommended <= 0) {
        defwindow = item.GetSint32(DCM_WindowWidth, 0);
        deflevel = item.GetSint32(DCM_WindowCenter, 0);
    }
}

bool AImage::MatchesIgnoreRecommendedWL(DcmItem* dataset) const
{
    if (isCT && isLocalizer)
        return true;
    if (gDataFromINI == nullptr)
        return false;
    for (const CDataFromINI::CIgnoreRecommendedWL& rule : gDataFromINI->IgnoreRecommendedWLRules) {
        if (rule.tags.empty())
            continue;
        const bool matches = std::all_of(rule.tags.begin(), rule.tags.end(), [dataset](const auto& pair) {
            const std::string value = DcmItemAccess(dataset).GetStringValueByPath(pair.tag, 0);
            return !value.empty() && value == pair.value;
        });
        if (matches)
            return true;
    }
    return false;
}

std::string AImage::GetModalityGroup() const
{
    if (parentSeries == nullptr || parentSeries->study == nullptr)
        return {};
    return CUtilities::GetModalityGroup(parentSeries->study->Modality);
}

bool AImage::UsesSeriesWindow() const
{
    if (parentSeries == nullptr || parentSeries->study == nullptr)
        return false;
    return parentSeries->study->UsesSeriesWindow();
}
