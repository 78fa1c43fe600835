#pragma once
// AStudy: one study of one patient in a patient list. It holds the study's texts as the study
// list delivers them, its series, and the non-image objects that travel with it (presentation
// states, key objects, structured reports, attachments), the lookups the viewers use, the
// comparison of two loads of one study, the colours of its comparison mark and a deep copy.
// The patient owns its studies; a study owns its series and objects. GUI thread only.

#include "foundation/ObjID.h"
#include "platform/Types.h"

#include <memory>
#include <string>
#include <vector>

class APatient;
class ASeries;
class AWindow;
class CKeyObject;
class CPresentationState;
struct FacilityDesc;
class CStructuredReport;

// The colours of a study's comparison mark, as colour values (red in the low byte).
struct ComparisonColors {
    platform::COLORREF mark = 0;
    platform::COLORREF contrast = 0;
    platform::COLORREF tint = 0;
    platform::COLORREF background = 0;
    platform::COLORREF selectedBackground = 0;
};

class AStudy {
public:
    // An encapsulated document of the study and the PDF extracted from it.
    class Attachment {
    public:
        explicit Attachment(std::string sourcePath) : SourcePath(std::move(sourcePath)) {}
        // Deletes the extracted PDF when it is a file of its own.
        ~Attachment();
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;

        // Same source and flag; the copy extracts its own PDF.
        std::unique_ptr<Attachment> Clone() const;

        int Applied = 0;
        std::string SourcePath;
        std::string PdfPath;
    };

    AStudy();
    virtual ~AStudy();
    AStudy(const AStudy&) = delete;
    AStudy& operator=(const AStudy&) = delete;

    // A new study (the caller owns it and sets its patient) with this one's identity, texts,
    // states and copies of its objects; with withSeries also copies of its series and images.
    std::unique_ptr<AStudy> Clone(bool withSeries) const;
    // Replaces this study's reports (attachments) with copies of the other's; null does nothing.
    void CopyStructuredReportsFrom(const AStudy* other);
    void CopyAttachmentsFrom(const AStudy* other);

    // Appends a series the study then owns and sets its owner.
    ASeries* AddSeries(std::unique_ptr<ASeries> series);
    // The first series whose SeriesInstanceUID equals the UID ignoring case; `index` (may be
    // null) gets its position, -1 when none.
    ASeries* FindSeries(const std::string& uid, int* index) const;
    // Position of the series the window shows, -1 when none or for a null window.
    int FindSeriesIndexOfWindow(const AWindow* window) const;
    // Makes the window's series the active one; false (and no change) when it is not here.
    bool SetActiveSeriesByWindow(const AWindow* window);
    // Some series is marked remote by the series list.
    bool HasSeriesPendingUpdate() const;
    // Over the series that have images and whose first image is an image (not a key object,
    // presentation state or report): their image total; `count` and `first` (may be null) get
    // their number and the index of the first of them (0 when none).
    int CountImageSeries(int* count, int* first) const;
    // The file name holds, as a substring, a SOP instance UID some key object references.
    bool IsKeyImageFile(const std::string& fileName) const;
    // False when the modality group of the study's modality is CR, SC, NM, MG, RF or MR
    // (each image keeps its own window), true otherwise (a series shares one window).
    bool UsesSeriesWindow() const;
    // Whether a reloaded study shows the same texts (see the member list; the image count,
    // identity, series and objects are not compared). False for null.
    bool IsSameStudyData(const AStudy* other) const;
    // The colours of the comparison mark from the first two lines of Comparison; members the
    // rule does not set keep what the caller put there.
    void GetComparisonColors(ComparisonColors& colors) const;

    int StudyNumber = 0;  // 1-based by date, newest first; below 1: not numbered yet
    bool SeriesLoaded = false;
    bool Flag2 = true;
    std::string StudyDate;
    std::string StudyStatus;
    std::string StudyDescription;
    std::string BaseStudyDescription;  // StudyDescription before the image count was appended
    std::string Modality;
    std::string BodyPart;
    std::string Text1 = "No Data";
    std::string Text2 = "No Data";
    std::string KeyImages;
    std::string Reports;
    std::string Orders = "false";
    std::string AccessionNumber;
    std::string StudyTime;
    std::string StudyImages;
    std::string StudyKey;
    bool UrgentActionNeeded = false;
    bool DiscordanceActionNeeded = false;
    int DiscordanceCode = 0;
    std::string Held;
    std::string Priority;
    int PowerModeStatus = 0;
    std::unique_ptr<FacilityDesc> FacilityDescription;
    std::string AETitle;
    std::string Location;
    std::string StudyArrivedDate;
    std::string StudyLastUpdatedDate;
    std::string Radiologist;
    std::string Physician;
    std::string Comparison;
    bool SeriesDescriptionsComplete = true;
    int DownloadState = -1;
    CObjID id;
    int MonitorIndex = -1;
    bool Flag3 = false;
    APatient* patient = nullptr;  // not owned
    std::vector<std::unique_ptr<ASeries>> series;
    int ActiveSeriesIndex = 0;
    std::vector<std::unique_ptr<CPresentationState>> presentationStates;
    std::vector<std::unique_ptr<CKeyObject>> keyObjects;
    std::vector<std::unique_ptr<CStructuredReport>> structuredReports;
    std::vector<std::unique_ptr<Attachment>> attachments;
    bool Flag4 = false;
    bool HasUnsentChanges = false;
    // A copy (without studies) of the patient the study came from, kept when it was copied
    // under a patient of another site.
    std::unique_ptr<APatient> SourcePatient;
    int LinkType = 0;
    bool PagingLocked = false;
    std::vector<std::string> TextList;
    std::string Origin;  // "RestoredFromLocalCache" for a study restored from the cache
};
