#include "model/AStudy.h"

#include "imaging/PresentationState.h"
#include "imaging/StructuredReport.h"
#include "model/ASeries.h"
#include "model/KeyObject.h"
#include "model/ModalityGroup.h"

AStudy::AStudy() = default;
AStudy::~AStudy() = default;

bool AStudy::UsesSeriesWindow() const
{
    const std::string group = CUtilities::GetModalityGroup(Modality);
    for (const char* own : {"CR", "SC", "NM", "MG", "RF", "MR"})
        if (group == own)
            return false;
    return true;
}

ASeries* AStudy::AddSeries(std::unique_ptr<ASeries> newSeries)
{
    newSeries->study = this;
    series.push_back(std::move(newSeries));
    return series.back().get();
}
