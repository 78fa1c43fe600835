/*
 * Implements the patient at the top of the tree of studies, series and images, in which parents
 * own their children. LoadStudySeriesFromGlobb fills a study from the stored series list: it
 * merges the records into what is already there, works out local file paths and renumbers the
 * series. The queries by object kind walk that tree, so they know just what has been loaded. Other
 * parts choose the default study and build the CCOW key and value texts. Configuration comes from
 * the global gDataFromINI, which may be null.
 */
#include "model/APatient.h"

#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "foundation/UtilitiesText.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "model/ASeries.h"
#include "model/FindInList.h"
#include "model/AStudy.h"
#include "model/GLOBBFile.h"

#include <algorithm>
#include <utility>

namespace {

// Both texts, trimmed, are not empty and equal without regard to case.
bool SameLabelText(const std::string& a, const std::string& b)
{
    // Testing one side for emptiness is enough, because an empty right side cannot equal a left
    // side that is not empty.
    const std::string left = Trim(a);
    return !left.empty() && EqualsNoCase(left, Trim(b));
}

// A name fit to be one element of a path: not empty, not "." or "..", no control byte.
bool IsUsableFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The cast matters where char is signed: bytes from 0x80 up would be negative, pass as below
    // 0x20 and get names with accented letters refused.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The last element of a server's file text after "/" or "\"; empty when it is no usable name
// or when the text climbs out of its folder anywhere (a ".." element).
std::string LocalFileNameOf(const std::string& fileText)
{
    std::string text = fileText;
    ConvertSlashesToBackslashes(text);
    const std::vector<std::string> elements = SplitString(text, '\\', false);
    // A text that ends in a separator names a folder, so no file name is taken from it.
    if (elements.empty() || text.back() == '\\')
        return {};
    // One ".." element anywhere rejects the whole text: "a/b/img.dcm" gives "img.dcm", while
    // "a/../img.dcm" gives an empty name.
    if (std::find(elements.begin(), elements.end(), "..") != elements.end())
        return {};
    return IsUsableFileName(elements.back()) ? elements.back() : std::string();
}

// The folder a medium patient's files must lie in.
std::string MediumRoot(const MediaSourceInfo& media)
{
    // The medium's own folder wins over the configured import or export folder. An empty result
    // makes the loader leave the local paths of a medium patient empty.
    if (!media.MediumFolder.empty())
        return media.MediumFolder;
    if (gDataFromINI == nullptr)
        return {};
    return media.Importing ? gDataFromINI->GetCDImportDirectory() : gDataFromINI->GetCDExportDirectory();
}

// Every character but the last four as "*", for trace lines of values derived from an SSN.
std::string MaskAllButLastFour(const std::string& text)
{
    // Short texts are masked completely, since their last four characters would be the whole
    // value. "ABCDEFGH" becomes "****EFGH".
    if (text.size() <= 4)
        return std::string(text.size(), '*');
    return std::string(text.size() - 4, '*') + text.substr(text.size() - 4);
}

// Copies the stored image information field by field, so a field added to ImageInfo reaches the
// image only when a line is added here.
void CopyImageInfo(const GLOBBFile::ImageInfo& info, AImage& image)
{
    image.photometricinterpretation = info.PhotometricInterpretation;
    image.imagetype = info.ImageType;
    image.refuid = info.RefUID;
    image.rightLabel = info.RightLabel;
    image.topLabel = info.TopLabel;
    image.leftLabel = info.LeftLabel;
    image.bottomLabel = info.BottomLabel;
    image.classuid = info.ClassUID;
    image.imageDate = info.ImageDate;
    image.imageTime = info.ImageTime;
    image.refSOPInstanceUID = info.RefSOPInstanceUID;
    image.numberOfFrames = info.NumberOfFrames;
    image.transferSyntax = info.TransferSyntax;
    image.dataoffset = info.DataOffset;
    image.isCompressed = static_cast<unsigned char>(info.IsCompressed);
    image.isLossy = info.IsLossy;
    image.isCT = info.IsCT;
    image.isLocalizer = info.IsLocalizer;
    image.isbigendian = static_cast<unsigned char>(info.IsBigEndian);
    image.issigned = static_cast<unsigned char>(info.IsSigned);
    image.height = info.Height;
    image.width = info.Width;
    image.bithigh = info.BitHigh;
    image.bitsallocated = info.BitsAllocated;
    image.bitsstored = info.BitsStored;
    image.sampsperpix = info.SamplesPerPixel;
    image.padding = info.Padding;
    image.planar = info.Planar;
    image.defwindow = info.DefWindow;
    image.deflevel = info.DefLevel;
    image.winlevMax = info.WinLevMax;
    image.winlevMin = info.WinLevMin;
    image.imgnum = info.ImgNum;
    image.slope = info.Slope;
    image.intercept = info.Intercept;
    image.xspacing = info.XSpacing;
    image.yspacing = info.YSpacing;
    image.slicespacing = info.SliceSpacing;
    image.slicelocation = info.SliceLocation;
    image.zrx = info.Zrx;
    image.zry = info.Zry;
    image.zrz = info.Zrz;
    image.zcx = info.Zcx;
    image.zcy = info.Zcy;
    image.zcz = info.Zcz;
    image.zpx = info.Zpx;
    image.zpy = info.Zpy;
    image.zpz = info.Zpz;
    // The unit belongs to the mark holder, not the image, and is dropped when the image has no
    // current holder.
    if (CMarkHolder* holder = image.GetCurrentMarkHolder())
        holder->lengthUnit = info.MeasureUnits;
    // This flag is not part of the image: it is shared, so the last image copied decides its
    // value.
    bViewingMultiframe = static_cast<unsigned char>(info.ViewingMultiframe);
    image.metaInfoLoaded = 1;
}

}  // namespace

APatient::APatient()
{
    if (gDataFromINI != nullptr)
        DatabaseFile = gDataFromINI->GetDatabaseFullFileName();
}

APatient::APatient(const CObjID& identity, std::string patientFolder, std::string imageFolder,
                   const MediaSourceInfo* media)
    : APatient()
{
    // The delegated default constructor has already run, so DatabaseFile is set before the
    // identity and folders are.
    id = identity;
    PatientFolder = std::move(patientFolder);
    ImageFolder = std::move(imageFolder);
    // The media description is copied, so the caller keeps its own. A null MediaSource marks a
    // patient that does not come from a medium, and other methods branch on that.
    if (media != nullptr)
        MediaSource = std::make_unique<MediaSourceInfo>(*media);
}

APatient::~APatient() = default;

std::unique_ptr<APatient> APatient::Clone(bool withStudies) const
{
    // The new patient is built from identity, folders and media, and the remaining personal data
    // is copied below. The cached default study index and the CCOW texts are not carried over, so
    // the copy works them out anew.
    auto copy = std::make_unique<APatient>(id, PatientFolder, ImageFolder, MediaSource.get());
    copy->PatientDOB = PatientDOB;
    copy->PatientName = PatientName;
    copy->PatientSex = PatientSex;
    copy->PatientSSN = PatientSSN;
    copy->PatientICN = PatientICN;
    copy->Text1 = Text1;
    copy->Text2 = Text2;
    copy->Text3 = Text3;
    copy->Text4 = Text4;
    // AddStudy points the cloned studies at the copy; the patient pointer of the original would
    // otherwise outlive its owner.
    if (withStudies)
        for (const auto& study : studies)
            copy->AddStudy(study->Clone(true));
    return copy;
}

std::string APatient::GetPatientFolder() const
{
    // The folder is worked out from the configured image directory and the identity; the member
    // PatientFolder plays no part. An empty result means no configuration or a refused folder.
    std::string folder;
    if (gDataFromINI == nullptr ||
        !CUtilities::GetCacheFolderChecked(gDataFromINI->GetImageDirectoryFullPath(), id, folder))
        return {};
    return folder + "/";
}

AStudy* APatient::AddStudy(std::unique_ptr<AStudy> study)
{
    // The study must not be null. The patient takes ownership, and the returned pointer stays
    // valid when the vector grows, because the study itself does not move.
    study->patient = this;
    studies.push_back(std::move(study));
    return studies.back().get();
}

AStudy* APatient::FindStudy(const CObjID& studyId, int* index) const
{
    return FindFirstIn(studies, index, [&](const AStudy& study) { return study.id.Equals(studyId); });
}

bool APatient::AllStudiesHaveSeries() const
{
    // A patient without studies gives true, as all_of does for an empty list.
    return std::all_of(studies.begin(), studies.end(), [](const auto& study) { return !study->series.empty(); });
}

namespace {

// The images of the given kind in the study, or in every study of the patient for null.
template <typename Visit>
void ForEachObject(const APatient& patient, const AStudy* study, int kind, Visit&& visit)
{
    // The visitor returns false to stop. The walk passes that on, so the loop over the patient's
    // studies ends too, and not just the current study.
    const auto walk = [&](const AStudy& one) {
        for (const auto& series : one.series)
            for (const auto& image : series->images)
                if (image->objectKind == kind && !visit(*image))
                    return false;
        return true;
    };
    if (study != nullptr) {
        walk(*study);
        return;
    }
    for (const auto& one : patient.studies)
        if (!walk(*one))
            return;
}

bool HasObjectOfKind(const APatient& patient, const AStudy* study, int kind)
{
    bool found = false;
    // The first hit settles the answer, so the visitor stops the walk there.
    ForEachObject(patient, study, kind, [&](const AImage&) {
        found = true;
        return false;
    });
    return found;
}

// Whether every object of the kind has its local file; `whenNone` when there is none.
bool AllObjectsLocal(const APatient& patient, const AStudy* study, int kind, bool whenNone)
{
    bool any = false;
    bool all = true;
    ForEachObject(patient, study, kind, [&](const AImage& image) {
        any = true;
        // Plain assignment is enough instead of combining with the earlier value: the first
        // missing file ends the walk, so a false is not overwritten.
        all = image.IsLocalFileFound();
        return all;
    });
    return any ? all : whenNone;
}

}  // namespace

bool APatient::HasKeyObjects(const AStudy* study) const
{
    return HasObjectOfKind(*this, study, kObjectKeyObject);
}

bool APatient::HasPresentationStates(const AStudy* study) const
{
    return HasObjectOfKind(*this, study, kObjectPresentationState);
}

bool APatient::HasStructuredReports(const AStudy* study) const
{
    return HasObjectOfKind(*this, study, kObjectStructuredReport);
}

bool APatient::AreKeyObjectsLocal(const AStudy* study) const
{
    // Without a key object there is nothing that could be local, so the answer is false rather
    // than true for an empty set.
    return AllObjectsLocal(*this, study, kObjectKeyObject, false);
}

bool APatient::ArePresentationStatesLocal(const AStudy* study) const
{
    return AllObjectsLocal(*this, study, kObjectPresentationState, false);
}

bool APatient::AreStructuredReportsLocal(const AStudy* study) const
{
    return AllObjectsLocal(*this, study, kObjectStructuredReport, false);
}

bool APatient::PresentationStateFilesComplete(const AStudy* study) const
{
    // Here a study without presentation states counts as complete, unlike in
    // ArePresentationStatesLocal, and a medium patient is complete without a look at its files.
    return MediaSource != nullptr || AllObjectsLocal(*this, study, kObjectPresentationState, true);
}

bool APatient::HasOrders() const
{
    // Orders is a text, and the comparison is exact: "True" or "1" would not count.
    return std::any_of(studies.begin(), studies.end(), [](const auto& study) { return study->Orders == "true"; });
}

bool CollectStudyObjectsByKind(const AStudy* study, std::vector<AImage*>& present, std::vector<AImage*>& missing,
                               int kind)
{
    if (study == nullptr)
        return false;
    // Both lists are appended to, not cleared, so one call per study can gather several studies.
    // The pointers remain owned by the series.
    for (const auto& series : study->series)
        for (const auto& image : series->images)
            if (image->objectKind == kind)
                (image->IsLocalFileFound() ? present : missing).push_back(image.get());
    return true;
}

int APatient::GetDefaultStudyIndex()
{
    if (studies.empty())
        return -1;
    // The choice is kept after the first search, and a change to the list of studies does not by
    // itself renew it.
    if (DefaultStudyIndex != -1)
        return DefaultStudyIndex;
    // Keys are "1" plus the date text and are compared as text. A date beginning "2024" gives a
    // key beginning "12024", above the start value "10"; an empty date gives "1", which lies below
    // it, so that study is not chosen.
    std::string best = "10";
    std::string bestTime;
    for (std::size_t i = 0; i < studies.size(); ++i) {
        std::string date = studies[i]->StudyDate;
        CUtilities::FormatDate(date);
        const std::string key = "1" + date;
        std::string time = studies[i]->StudyTime;
        FormatTime(time);
        // On the same date the later time wins, and at equal times the study further down the
        // list. The test for -1 keeps the start value "10" from passing for the date of a chosen
        // study.
        if ((key == best && DefaultStudyIndex != -1 && time >= bestTime) || key > best) {
            DefaultStudyIndex = static_cast<int>(i);
            best = key;
            bestTime = time;
        }
    }
    // The fallback to the first study is not stored, so the next call searches again, for instance
    // once dates have been filled in.
    return DefaultStudyIndex == -1 ? 0 : DefaultStudyIndex;
}

bool APatient::CCOWMakeValues(int searchOrder)
{
    // Only the branch with two identifiers fills the second pair, so values from an earlier call
    // are removed first.
    CCOWKey2.clear();
    CCOWValue2.clear();
    const auto setting = [](const SharedSetting<std::string>* text) {
        return text != nullptr ? text->get() : std::string();
    };
    const CDataFromINI* data = gDataFromINI;
    // An identifier is chosen when its configured number equals searchOrder. If two share a
    // number, the earlier branch below wins. Without configuration no branch matches, and the last
    // one applies.
    const auto order = [&](const std::atomic<int> CDataFromINI::*member) {
        return data != nullptr && (data->*member).load() == searchOrder;
    };
    const auto valueOf = [&](const std::string& uid) {
        // The value is the key of an identity with this patient's server and facility but the
        // given text in place of the UID.
        return CObjID(id.GetServerNick(), id.GetFacility(), uid).GetKey();
    };
    // The SSN after its first four characters when its first "-" is the fourth character.
    const auto dfnOf = [&](std::string& dfn) {
        // "XYZ-4711" gives "4711". A text without "-", or with its first one elsewhere, as in
        // "12-34-567", is refused.
        if (PatientSSN.find('-') != 3)
            return false;
        dfn = PatientSSN.substr(4);
        return true;
    };
    bool masked = false;
    if (order(&CDataFromINI::PatientIDSearchOrder)) {
        CCOWKey = setting(data ? &data->PatientIDkey : nullptr);
        CCOWValue = valueOf(id.GetUID());
    } else if (order(&CDataFromINI::PatientDFNSearchOrder)) {
        // The two halves of the SSN text are split here: for "XYZ-4711" the key ends in "_XYZ" and
        // the value is made from "4711".
        CCOWKey = setting(data ? &data->PatientDFNkey : nullptr) + "_" + Left(PatientSSN, 3);
        std::string dfn;
        if (!dfnOf(dfn)) {
            // The key is already the new one, so a value left from an earlier call must not stay
            // beside it.
            CCOWValue.clear();
            return false;
        }
        CCOWValue = valueOf(dfn);
        masked = true;
    } else if (order(&CDataFromINI::PatientSSNSearchOrder)) {
        CCOWKey = setting(data ? &data->PatientSSNkey : nullptr);
        CCOWValue = valueOf(PatientSSN);
        masked = true;
    } else if (order(&CDataFromINI::PatientICNSearchOrder)) {
        CCOWKey = setting(data ? &data->PatientICNkey : nullptr);
        CCOWValue = valueOf(PatientICN);
    } else if (order(&CDataFromINI::PatientICNorDFNSearchOrder)) {
        VQ_LOG_TEXT(LOG_TRACE, "CCOWMakeValues SetContext ICN or DFN");
        CCOWKey = setting(data ? &data->PatientICNkey : nullptr);
        CCOWValue = valueOf(PatientICN);
        CCOWKey2 = setting(data ? &data->PatientDFNkey : nullptr);
        std::string dfn;
        // The second value is optional: without it CCOWKey2 is still set, CCOWValue2 stays empty
        // and the call succeeds with the first pair.
        if (dfnOf(dfn))
            CCOWValue2 = valueOf(dfn);
    } else {
        // No identifier has this search order. The patient ID pair is filled in all the same, so
        // callers must go by the false result and not by empty texts.
        CCOWKey = setting(data ? &data->PatientIDkey : nullptr);
        CCOWValue = valueOf(id.GetUID());
        VQ_LOG(LOG_TRACE, "APatient::CCOWMakeValues - SetContext Key = %s, Value = %s", CCOWKey.c_str(),
               CCOWValue.c_str());
        return false;
    }
    // Masking affects the trace line alone; the members keep the full values. The second value
    // comes from the SSN text, so it is masked in every case.
    const std::string shownValue = masked ? MaskAllButLastFour(CCOWValue) : CCOWValue;
    VQ_LOG(LOG_TRACE, "APatient::CCOWMakeValues - SetContext Key = %s, Value = %s\nKey2 = %s, Value2 = %s",
           CCOWKey.c_str(), shownValue.c_str(), CCOWKey2.c_str(), MaskAllButLastFour(CCOWValue2).c_str());
    return true;
}

bool APatient::LoadStudySeriesFromGlobb(AStudy* study, int monitorIndex)
{
    if (study == nullptr)
        return false;
    try {
        const std::string studyUid = study->id.GetUID();
        // The patient part of the identity is left empty, so the list is addressed by server,
        // facility and study UID. AreAllStudiesInTempGlobb builds the same key.
        GLOBBFile list("", CObjID(id.GetServerNick(), id.GetFacility(), ""), studyUid);
        // A load that answers false is no failure for the caller: the study is left as it was, and
        // SeriesLoaded does not change.
        if (!list.LoadFromDBWithExtraInfo(monitorIndex))
            return true;
        // A list that carries another study's name, or none, must not be merged into this study.
        if (!SameLabelText(list.GetName(), studyUid))
            return false;

        ServerInfo server;
        LookUpServerRecord(study->id.GetServerNick(), server);
        // For a server of the JSON type the order of the list is kept; for other types a new
        // series is placed by its UID.
        const bool listOrder = server.type == SERVER_TYPE_JSON;
        std::string mediumRoot;
        // Found once before the loops, as it is the same for the whole list.
        if (MediaSource)
            mediumRoot = MediumRoot(*MediaSource);

        int total = 0;
        std::size_t r = 0;
        for (GLOBBFile::Series* record = list.GetFirstSeries(); record != nullptr;
             record = GLOBBFile::GetNextSeries(record), ++r) {
            auto& all = study->series;
            // The record's position in the list, limited to the end so that it can serve as an
            // insertion point.
            const std::size_t at = std::min(r, all.size());
            int found = -1;
            ASeries* series = study->FindSeries(record->SeriesUID, &found);
            if (series == nullptr) {
                auto created = std::make_unique<ASeries>();
                created->study = study;
                created->SeriesInstanceUID = record->SeriesUID;
                // Taken before the unique_ptr is moved into the list; the series itself stays
                // where it is, so the pointer remains usable below.
                series = created.get();
                std::size_t position = at;
                if (!listOrder) {
                    for (std::size_t i = 0; i < all.size(); ++i) {
                        // The new series goes in front of the first one whose UID compares
                        // greater.
                        if (CompareDottedNumbers(all[i]->SeriesInstanceUID, record->SeriesUID) > 0) {
                            position = i;
                            break;
                        }
                    }
                }
                all.insert(all.begin() + static_cast<std::ptrdiff_t>(position), std::move(created));
            } else if (static_cast<std::size_t>(found) != r && r < all.size()) {
                // A known series is swapped into the place of its record. With A, B, C in the
                // study and the records C, A, B, the first swap gives C, B, A and the second C, A,
                // B. The swap exchanges owners and not objects, so series still points to the
                // right one.
                std::swap(all[static_cast<std::size_t>(found)], all[r]);
            }
            series->SeriesClass = record->SeriesClass;
            series->SeriesDescription = record->SeriesDescription;
            series->IsRemote = record->IsRemote;

            for (GLOBBFile::Image* row = record->GetFirstImage(); row != nullptr; row = GLOBBFile::GetNextImage(row)) {
                // Looking up the UID first makes a repeated load update images in place instead of
                // adding them twice.
                AImage* image = series->FindImage(row->ImageSopUID, nullptr);
                if (image == nullptr) {
                    auto created = std::make_unique<AImage>();
                    created->ImageSopUID = row->ImageSopUID;
                    image = series->AddImage(std::move(created));
                }
                // Rows of every object kind are counted, whether the image is new or already
                // known, so a repeated load gives the same total for the same list.
                ++total;
                image->relativePath = row->ImageFilename;
                image->fileName = LocalFileNameOf(row->ImageFilename);
                // Without a usable name there is no path. A medium patient's file keeps the listed
                // path, but only when it lies inside the medium's folder. Otherwise the bare name
                // is appended to PatientFolder, which must therefore end in a separator.
                if (image->fileName.empty())
                    image->fullLocalPath.clear();
                else if (MediaSource)
                    image->fullLocalPath =
                        !mediumRoot.empty() && CUtilities::IsInsideFolder(mediumRoot, row->ImageFilename)
                            ? row->ImageFilename
                            : std::string();
                else
                    image->fullLocalPath = PatientFolder.empty() ? std::string() : PatientFolder + image->fileName;
                // Name and path are either both set or both empty, so a name is not left without a
                // place.
                if (image->fullLocalPath.empty())
                    image->fileName.clear();
                image->SetImageOrientation(row->ImageOrientationPatient);
                image->SetImagePosition(row->ImagePositionPatient);
                image->SetPixelSpacing(row->PixelSpacing);
                image->SetImagerPixelSpacing(row->ImagerPixelSpacing);
                image->SetSpacingBetweenSlices(row->SpacingBetweenSlices);
                image->SetSliceThickness(row->SliceThickness);
                image->SetFrameOfReferenceUID(row->FrameOfReferenceUID);
                image->SetInstanceNumber(row->ImageNumber);
                image->SetSliceLocation(row->SliceLocation);
                image->classuid = row->ImageSopClass;
                image->objectKind = row->ImageSopClassType;
                // The kind of a series comes from its rows, and the last row decides; a series
                // without rows keeps the kind it had.
                series->ObjectKind = row->ImageSopClassType;
                image->seriesListText1 = row->AETitle;
                image->seriesListText2 = row->ObjectKey;
                // This runs after the row's own columns are stored, so where both supply a field,
                // as with classuid, the image information wins.
                if (const GLOBBFile::ImageInfo* info = row->GetImageInfo())
                    CopyImageInfo(*info, *image);
            }
            // The flag is lowered here and not raised again, so one image series without a
            // description settles it for the study.
            if (series->SeriesDescription.empty() && series->ObjectKind == kObjectImage)
                study->SeriesDescriptionsComplete = false;
        }

        // Numbering waits until the merge is done, because insertions and swaps shift positions.
        // Other kinds are passed over without using up a number: image, report, image get 1, none,
        // 2.
        int number = 0;
        for (const auto& series : study->series)
            if (IsImageObjectKind(series->ObjectKind))
                series->ImageSeriesNumber = ++number;

        // The marker shows that a count was already appended, so the base text is saved just from
        // an unmarked description. "CHEST" with 42 rows becomes "CHEST - # Imgs=42", and a reload
        // with 45 builds "CHEST - # Imgs=45" from the base instead of adding a second count.
        if (study->StudyDescription.find("# Imgs") == std::string::npos)
            study->BaseStudyDescription = study->StudyDescription;
        study->StudyDescription = StrFormat("%s - # Imgs=%d", study->BaseStudyDescription.c_str(), total);
        study->SeriesLoaded = true;
        return true;
    } catch (const std::exception& e) {
        // Series merged before the exception stay in the study, but SeriesLoaded is not set by
        // this call.
        VQ_LOG(LOG_ERROR, "Exception in APatient::LoadStudySeriesFromGlobb: %s", e.what());
        return false;
    }
}

bool APatient::LoadAllStudiesSeriesFromGlobb(int monitorIndex)
{
    // The first failure ends the loop, and studies loaded before it stay loaded. A study whose
    // list could not be loaded counts as a success here.
    for (const auto& study : studies)
        if (!LoadStudySeriesFromGlobb(study.get(), monitorIndex))
            return false;
    return true;
}

bool APatient::AreAllStudiesInTempGlobb(int monitorIndex) const
{
    // Without this test a patient with no studies would fall through the loop and be reported as
    // complete.
    if (studies.empty())
        return false;
    for (const auto& study : studies) {
        // A list object is made just for the lookup; the study itself is not changed.
        GLOBBFile list("", CObjID(id.GetServerNick(), id.GetFacility(), ""), study->id.GetUID());
        if (!list.FindStudyInDB(monitorIndex))
            return false;
    }
    return true;
}
