/*
 * Builds, copies, searches and compares a study, and picks the colours of its comparison mark.
 * Clone works field by field and leaves ownership with the caller. The nested objects are cloned,
 * so original and copy can be destroyed independently. Series enter through AddSeries, which also
 * sets their pointer back to the study. The lookups walk the series and key objects in list order
 * and change nothing. IsSameStudyData and GetComparisonColors work from the texts of the study
 * list and need no loaded series.
 */
#include "model/AStudy.h"

#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "imaging/PresentationState.h"
#include "model/APatient.h"
#include "imaging/StructuredReport.h"
#include "model/ASeries.h"
#include "model/FindInList.h"
#include "model/KeyObject.h"
#include "model/ModalityGroup.h"

#include <filesystem>
#include <system_error>

AStudy::Attachment::~Attachment()
{
    // A PdfPath equal to SourcePath would mean the viewer shows the source itself, which must
    // outlive this object. The error_code form of remove reports failure without throwing, as a
    // destructor requires; a PDF that is already gone is therefore no problem.
    if (!PdfPath.empty() && PdfPath != SourcePath) {
        std::error_code error;
        std::filesystem::remove(PdfPath, error);
    }
}

std::unique_ptr<AStudy::Attachment> AStudy::Attachment::Clone() const
{
    // PdfPath stays empty in the copy. If both objects named one PDF, the first destructor would
    // delete it under the other; with an empty path LoadPdfAttachment extracts a fresh file for
    // the copy.
    auto copy = std::make_unique<Attachment>(SourcePath);
    copy->Applied = Applied;
    return copy;
}

// Both are defaulted here and not in the header, because the header only forward-declares the
// types held by unique_ptr, and destroying those members needs the complete types included above.
AStudy::AStudy() = default;
AStudy::~AStudy() = default;

// The copy starts from the header's defaults and receives just what is assigned here, so a new
// field of AStudy has to be added by hand. The patient pointer stays null until the caller sets
// it.
std::unique_ptr<AStudy> AStudy::Clone(bool withSeries) const
{
    auto copy = std::make_unique<AStudy>();
    copy->id = id;
    copy->StudyNumber = StudyNumber;
    copy->StudyDate = StudyDate;
    copy->StudyStatus = StudyStatus;
    copy->StudyDescription = StudyDescription;
    copy->BaseStudyDescription = BaseStudyDescription;
    copy->Modality = Modality;
    copy->BodyPart = BodyPart;
    copy->Text1 = Text1;
    copy->Text2 = Text2;
    copy->KeyImages = KeyImages;
    copy->Reports = Reports;
    copy->Orders = Orders;
    copy->AccessionNumber = AccessionNumber;
    copy->StudyTime = StudyTime;
    copy->StudyImages = StudyImages;
    copy->StudyKey = StudyKey;
    copy->UrgentActionNeeded = UrgentActionNeeded;
    copy->DiscordanceActionNeeded = DiscordanceActionNeeded;
    copy->DiscordanceCode = DiscordanceCode;
    copy->Held = Held;
    copy->Priority = Priority;
    copy->PowerModeStatus = PowerModeStatus;
    copy->AETitle = AETitle;
    copy->Location = Location;
    copy->StudyArrivedDate = StudyArrivedDate;
    copy->StudyLastUpdatedDate = StudyLastUpdatedDate;
    copy->Radiologist = Radiologist;
    copy->Physician = Physician;
    copy->Comparison = Comparison;
    copy->SeriesDescriptionsComplete = SeriesDescriptionsComplete;
    copy->DownloadState = DownloadState;
    copy->MonitorIndex = MonitorIndex;
    copy->Flag3 = Flag3;
    copy->LinkType = LinkType;
    copy->Flag4 = Flag4;
    copy->PagingLocked = PagingLocked;
    copy->HasUnsentChanges = HasUnsentChanges;
    copy->TextList = TextList;
    copy->Origin = Origin;
    copy->OrderOrigin = OrderOrigin;
    // The three object lists are cloned in order, which keeps the presentation states sorted by
    // creation time. A clone that comes back null is left out, so the copy's lists hold no empty
    // entries from here.
    for (const auto& state : presentationStates)
        if (auto stateCopy = state->Clone())
            copy->presentationStates.push_back(std::move(stateCopy));
    // CKeyObject::Clone returns a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    for (const auto& keyObject : keyObjects)
        if (CKeyObject* keyCopy = keyObject->Clone())
            copy->keyObjects.push_back(std::unique_ptr<CKeyObject>(keyCopy));
    for (const auto& report : structuredReports)
        if (auto reportCopy = report->Clone())
            copy->structuredReports.push_back(std::move(reportCopy));
    for (const auto& attachment : attachments)
        copy->attachments.push_back(attachment->Clone());
    if (FacilityDescription)
        copy->FacilityDescription = std::make_unique<FacilityDesc>(*FacilityDescription);
    if (SourcePatient)
        copy->SourcePatient = SourcePatient->Clone(false);
    // AddSeries is used instead of push_back because a cloned series must point to the copy as its
    // study, not to this one.
    if (withSeries)
        for (const auto& one : series)
            copy->AddSeries(one->Clone(true));
    return copy;
}

// The old reports are dropped before the copying starts, so other must be a different study. A
// study without reports leaves this list empty; a null one leaves it as it was.
void AStudy::CopyStructuredReportsFrom(const AStudy* other)
{
    if (other == nullptr)
        return;
    structuredReports.clear();
    for (const auto& report : other->structuredReports)
        if (auto reportCopy = report->Clone())
            structuredReports.push_back(std::move(reportCopy));
}

// Same rule as for the reports. Clearing the list destroys the old attachments, and with them
// their extracted PDFs on disk.
void AStudy::CopyAttachmentsFrom(const AStudy* other)
{
    if (other == nullptr)
        return;
    attachments.clear();
    for (const auto& attachment : other->attachments)
        attachments.push_back(attachment->Clone());
}

// newSeries must not be null. The returned pointer stays valid when the vector grows, because the
// series itself lives on the heap; it ends with the study or when the series leaves the list.
ASeries* AStudy::AddSeries(std::unique_ptr<ASeries> newSeries)
{
    newSeries->study = this;
    series.push_back(std::move(newSeries));
    return series.back().get();
}

ASeries* AStudy::FindSeries(const std::string& uid, int* index) const
{
    return FindFirstIn(series, index, [&](const ASeries& one) { return EqualsNoCase(one.SeriesInstanceUID, uid); });
}

bool AStudy::HasSeriesPendingUpdate() const
{
    for (const auto& one : series)
        if (one->IsRemote)
            return true;
    return false;
}

// The first image alone decides whether a series counts; then its whole image list is added.
// Example: a key object series, then series of 20 and 30 images give a total of 50, count 2 and
// first 1.
int AStudy::CountImageSeries(int* count, int* first) const
{
    int total = 0;
    int number = 0;
    int firstIndex = 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const ASeries& one = *series[i];
        if (one.images.empty())
            continue;
        const int kind = one.images.front()->objectKind;
        if (kind == kObjectKeyObject || kind == kObjectPresentationState || kind == kObjectStructuredReport)
            continue;
        // Tested before number is raised, so the index is taken once, from the first series that
        // counts. With none it stays 0, and count is what tells that case apart.
        if (number == 0)
            firstIndex = static_cast<int>(i);
        ++number;
        total += static_cast<int>(one.images.size());
    }
    if (count != nullptr)
        *count = number;
    if (first != nullptr)
        *first = firstIndex;
    return total;
}

bool AStudy::IsKeyImageFile(const std::string& fileName) const
{
    // An empty UID has to be skipped: find reports an empty string at position 0 of any name, so
    // every file would pass as a key image.
    for (const auto& keyObject : keyObjects)
        for (const std::string& uid : keyObject->ReferencedUIDs)
            if (!uid.empty() && fileName.find(uid) != std::string::npos)
                return true;
    return false;
}

bool AStudy::UsesSeriesWindow() const
{
    const std::string group = CUtilities::GetModalityGroup(Modality);
    for (const char* own : {"CR", "SC", "NM", "MG", "RF", "MR"})
        if (group == own)
            return false;
    return true;
}

bool AStudy::IsSameStudyData(const AStudy* other) const
{
    if (other == nullptr)
        return false;
    const AStudy& o = *other;
    if (StudyDate != o.StudyDate || StudyStatus != o.StudyStatus || StudyDescription != o.StudyDescription ||
        BaseStudyDescription != o.BaseStudyDescription || Modality != o.Modality || BodyPart != o.BodyPart ||
        Text1 != o.Text1 || Text2 != o.Text2 || KeyImages != o.KeyImages || Reports != o.Reports ||
        Orders != o.Orders || AccessionNumber != o.AccessionNumber || StudyTime != o.StudyTime ||
        StudyKey != o.StudyKey || UrgentActionNeeded != o.UrgentActionNeeded ||
        DiscordanceActionNeeded != o.DiscordanceActionNeeded || DiscordanceCode != o.DiscordanceCode ||
        Held != o.Held || Priority != o.Priority || PowerModeStatus != o.PowerModeStatus)
        return false;
    // The presence of both descriptions is compared first, so the next test can dereference the
    // other one once this one is known to exist.
    if (static_cast<bool>(FacilityDescription) != static_cast<bool>(o.FacilityDescription))
        return false;
    if (FacilityDescription && !FacilityDescription->Equals(*o.FacilityDescription))
        return false;
    // Arrival and update times count by their first ten characters: "2024-01-15 08:30" and
    // "2024-01-15 09:10" are equal here, so a later time on the same day does not make the study
    // look changed.
    return AETitle == o.AETitle && Location == o.Location &&
           Left(StudyArrivedDate, 10) == Left(o.StudyArrivedDate, 10) &&
           Left(StudyLastUpdatedDate, 10) == Left(o.StudyLastUpdatedDate, 10) && Radiologist == o.Radiologist &&
           Physician == o.Physician && Comparison == o.Comparison;
}

void AStudy::GetComparisonColors(ComparisonColors& colors) const
{
    // Without a comparison text the background colours come from the settings, or from fixed
    // values while no settings object exists. tint is not written in this case.
    if (Comparison.empty()) {
        colors.mark = 0;
        colors.contrast = 0;
        colors.background =
            gDataFromINI != nullptr ? gDataFromINI->studybackgroundcolor.load() : RGBColour(251, 237, 221);
        colors.selectedBackground =
            gDataFromINI != nullptr ? gDataFromINI->studybackgroundselectedcolor.load() : RGBColour(151, 137, 121);
        return;
    }
    const std::vector<std::string> lines = SplitString(Comparison, '\n', false);
    if (lines.size() < 2)
        return;
    // Upper case makes the test independent of spelling, so "match" and "Match" both select the
    // match colours.
    const std::string first = ToUpper(lines[0]);
    const std::string second = ToUpper(lines[1]);
    // The "T" test comes first and wins over the second line: "T" followed by "MATCH" gives blue.
    // "T" with an empty second line returns with the caller's colours unchanged. Any other first
    // line gives magenta for "MATCH" and red for the rest; background is left alone in all three.
    if (first == "T") {
        if (second.empty())
            return;
        colors.mark = RGBColour(0, 0, 255);
        colors.tint = RGBColour(128, 128, 255);
        colors.selectedBackground = RGBColour(0, 0, 255);
    } else if (second == "MATCH") {
        colors.mark = RGBColour(234, 0, 195);
        colors.tint = RGBColour(255, 92, 212);
        colors.selectedBackground = RGBColour(234, 0, 195);
    } else {
        colors.mark = RGBColour(255, 0, 0);
        colors.tint = RGBColour(255, 128, 128);
        colors.selectedBackground = RGBColour(255, 0, 0);
    }
    colors.contrast = RGBColour(255, 255, 255);
}
