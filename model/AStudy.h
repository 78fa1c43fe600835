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
#include <unordered_map>
#include <vector>

class AImage;
class APatient;
class ASeries;
class AWindow;
class CKeyObject;
class CPresentationState;
struct FacilityDesc;
class CStructuredReport;
class DcmFileFormat;
class DcmItem;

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

    // ---- study objects: loading (AStudyObjects.cpp) ------------------------------------------
    // Files are read with the patient's key text when its files are enciphered. Each Add form
    // takes the patient's images folder; the files are found through the images' local paths.
    // Without images: every existing file of that kind, series by series, taken from the last;
    // with images: their paths in the given order, neither kind nor existence checked. Files
    // loaded before (same path) are not read again; unreadable ones are passed over.
    // New key objects go to the front of the list.
    bool AddKeyObjects(const std::string& imagesFolder);
    bool AddKeyObjects(const std::string& imagesFolder, const std::vector<AImage*>& images);
    // States are kept by ascending creation date and time (equal ones in loading order).
    bool AddPresentationStates(const std::string& imagesFolder);
    bool AddPresentationStates(const std::string& imagesFolder, const std::vector<AImage*>& images);
    // Reports are appended; false (logged) after an exception.
    bool AddStructuredReport(const std::string& imagesFolder);
    bool AddStructuredReport(const std::string& imagesFolder, const std::vector<AImage*>& images);
    // An attachment for every given encapsulated document whose file exists, unless one with
    // that source path exists; false (logged) after an exception.
    bool AddAttachment(const std::string& imagesFolder, const std::vector<AImage*>& images);
    // Read one file and add its object; false (nothing added) when reading fails.
    bool LoadKeyObjectFile(const std::string& path, const std::string& key);
    bool LoadPresentationStateFile(const std::string& path, const std::string& key);
    bool LoadStructuredReportFile(const std::string& path, const std::string& key);
    // An object of that list has exactly this file path.
    bool IsKeyObjectLoaded(const std::string& path) const;
    bool IsPresentationStateLoaded(const std::string& path) const;
    bool IsStructuredReportLoaded(const std::string& path) const;
    // Appends the local paths of the images of the kind whose files exist, in series and image order.
    void CollectExistingFiles(std::vector<std::string>& paths, int kind) const;
    // The objects built from a read document (the rules of each kind in the source).
    std::unique_ptr<CKeyObject> CreateKeyObject(const std::string& path, DcmItem* dataset) const;
    static void ReadKeyObjectEvidence(CKeyObject& keyObject, DcmItem* evidence);
    std::unique_ptr<CPresentationState> CreatePresentationState(const std::string& path,
                                                                std::unique_ptr<DcmFileFormat> file) const;
    std::unique_ptr<CStructuredReport> CreateStructuredReport(const std::string& path,
                                                              std::unique_ptr<DcmFileFormat> file) const;
    // The key text the study's files are read with: the patient's when its files are
    // enciphered, else empty.
    std::string GetObjectKeyText() const;

    // ---- study objects: applying ---------------------------------------------------------------
    // Reads the key object's references again and hands a copy to every image they name (the
    // key-note mask set to 63, one copy per image); true when some image matched.
    bool ApplyKeyObjectToImages(const CKeyObject* keyObject);
    bool ApplyKeyObjectToImage(const CKeyObject& keyObject, const std::string& uid);
    // Offers the state to the images its Referenced Series Sequence names: every image for an
    // empty sequence, the whole series for an item without image references (later items
    // still count), else the images listed; true when some image was reached.
    bool ApplyPresentationStateToImages(CPresentationState* state);
    using ImageMap = std::unordered_map<std::string, AImage*>;
    bool ApplyPresentationStateToAllImages(CPresentationState& state);
    bool ApplyPresentationStateToSeries(CPresentationState& state, const std::string& seriesUid);
    bool ApplyPresentationStateToImage(CPresentationState& state, const ImageMap& images, const std::string& uid);
    // With a report that holds its file: every image's CAD mask set to 63, true.
    bool ApplyStructuredReport(const CStructuredReport* report);
    void MarkImagesForCADMarks();
    // Index of the object with the same file path in the image's own list; -1 when none or
    // for a null argument.
    static int FindImageKeyObject(const AImage* image, const CKeyObject* keyObject);
    static int FindImagePresentationState(const AImage* image, const CPresentationState* state);

    // ---- attachments (AStudyAttachment.cpp) ------------------------------------------------
    // Extracts the attachment's PDF document into a new file of its own (0600, random name
    // "~at....pdf"): in the temporary folder, or, when the study's files are enciphered, in the
    // private folder of the deciphered copies. True when the PDF is there (PdfPath set) and
    // when the document holds no PDF (PdfPath empty); false when the source cannot be read or
    // the file cannot be written whole (nothing left behind, PdfPath empty).
    bool LoadPdfAttachment(Attachment& attachment) const;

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
    std::string Origin;       // "RestoredFromLocalCache" for a study restored from the cache
    std::string OrderOrigin;  // the origin title of the study's order
};
