// The study's non-image objects: reading key objects, presentation states and structured
// reports from the study's cached files and handing them on to the images they refer to.

#include "model/AStudy.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "imaging/DcmItemAccess.h"
#include "imaging/PresentationState.h"
#include "imaging/StructuredReport.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/KeyObject.h"
#include "model/StudyObjectFile.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <algorithm>
#include <exception>

namespace {

// The items of the sequence that are present.
template <typename Visit>
void ForEachItem(DcmSequenceOfItems* sequence, Visit&& visit)
{
    // A null sequence counts as having no items, so callers can pass the result of FindSequence
    // straight in.
    if (sequence == nullptr)
        return;
    for (unsigned long i = 0; i < sequence->card(); ++i)
        if (DcmItem* item = sequence->getItem(i))
            visit(item);
}

// Every image of every series of the study, in order.
template <typename Visit>
void ForEachImage(const AStudy& study, Visit&& visit)
{
    // The study is const but the images are not, as constness does not pass through the owning
    // pointers; that is how the Apply methods change images through this loop. The visitor must
    // not add or remove series or images, which would invalidate the running iterators.
    for (const auto& series : study.series)
        if (series)
            for (const auto& image : series->images)
                if (image)
                    visit(*image);
}

// The path member is a parameter because the three kinds of object name it differently (FilePath,
// file, filePath). The comparison is exact, so the same file under another spelling of its path
// counts as a different one.
template <typename T>
bool HasObjectWithPath(const std::vector<std::unique_ptr<T>>& list, const std::string& path, std::string T::*member)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& one) { return one && (*one).*member == path; });
}

// Loads every file of the list that the list does not hold yet, taken from the last.
template <typename IsLoaded, typename Load>
void LoadMissing(const std::vector<std::string>& paths, IsLoaded&& isLoaded, Load&& load)
{
    // The order matters to the lists. For files A, B, C the loading order is C, B, A: key objects,
    // inserted at the front, end up as A, B, C, while appended reports end up as C, B, A. isLoaded
    // is asked just before each load, so a path listed twice is not loaded again after a
    // successful load.
    for (auto path = paths.rbegin(); path != paths.rend(); ++path)
        if (!isLoaded(*path))
            load(*path);
}

// The given images' local paths, in order.
std::vector<std::string> PathsOf(const std::vector<AImage*>& images)
{
    // Null images are dropped, so positions in the result need not match those in the argument.
    std::vector<std::string> paths;
    for (const AImage* image : images)
        if (image != nullptr)
            paths.push_back(image->fullLocalPath);
    return paths;
}

}  // namespace

// An empty result means that the files are read as plain ones; LoadPdfAttachment also chooses the
// folder of the extracted PDF by it. A study without a patient, such as a fresh clone, gets the
// empty key too.
std::string AStudy::GetObjectKeyText() const
{
    if (patient != nullptr && patient->HasEncryptedFiles())
        return patient->GetDecryptionKey();
    return {};
}

void AStudy::CollectExistingFiles(std::vector<std::string>& paths, int kind) const
{
    // The kind is tested first, so the file system is asked only about images of the wanted kind.
    // Paths are appended; what the caller's vector already held stays.
    ForEachImage(*this, [&](const AImage& image) {
        if (image.objectKind == kind && StudyObjectFileExists(image.fullLocalPath))
            paths.push_back(image.fullLocalPath);
    });
}

// ---- key objects ---------------------------------------------------------------------------

bool AStudy::IsKeyObjectLoaded(const std::string& path) const
{
    return HasObjectWithPath(keyObjects, path, &CKeyObject::FilePath);
}

// The evidence nests three levels: an evidence item holds series items, and these hold the object
// items with the UIDs. The UIDs are flattened into one list, without their series, and added to
// those of earlier evidence items. IsKeyImageFile searches this list; ApplyKeyObjectToImages reads
// the references from the file instead.
void AStudy::ReadKeyObjectEvidence(CKeyObject& keyObject, DcmItem* evidence)
{
    if (evidence == nullptr)
        return;
    ForEachItem(DcmItemAccess(evidence).FindSequence(DCM_ReferencedSeriesSequence), [&](DcmItem* series) {
        ForEachItem(DcmItemAccess(series).FindSequence(DCM_ReferencedSOPSequence), [&](DcmItem* sop) {
            keyObject.ReferencedUIDs.push_back(DcmItemAccess(sop).GetString(DCM_ReferencedSOPInstanceUID));
        });
    });
}

std::unique_ptr<CKeyObject> AStudy::CreateKeyObject(const std::string& path, DcmItem* dataset) const
{
    auto keyObject = std::make_unique<CKeyObject>();
    keyObject->FilePath = path;
    // Without a dataset the object still carries its path. It is then added like any other, and
    // IsKeyObjectLoaded keeps the file from being read again.
    if (dataset == nullptr)
        return keyObject;
    const DcmItemAccess document(dataset);
    // Only the top level of the content tree holds the note and its author.
    ForEachItem(document.FindSequence(DCM_ContentSequence), [&](DcmItem* item) {
        const DcmItemAccess content(item);
        // DICOM pads text of odd length with a space, so "PNAME" can be stored as six characters;
        // without Trim the comparison could miss it.
        const std::string valueType = Trim(content.GetString(DCM_ValueType));
        // Each match overwrites the one before, so with several names or texts at the top level
        // the last one stays. The title below follows the same rule.
        if (valueType == "PNAME")
            keyObject->ObserverName = content.GetString(DCM_PersonName);
        else if (valueType == "TEXT")
            keyObject->NoteText = content.GetString(DCM_TextValue);
    });
    ForEachItem(document.FindSequence(DCM_ConceptNameCodeSequence),
                [&](DcmItem* item) { keyObject->Title = DcmItemAccess(item).GetString(DCM_CodeMeaning); });
    // Every evidence item is read, as a key object can refer to images of more than one study.
    ForEachItem(document.FindSequence(DCM_CurrentRequestedProcedureEvidenceSequence),
                [&](DcmItem* item) { ReadKeyObjectEvidence(*keyObject, item); });
    keyObject->ContentDate = document.GetString(DCM_ContentDate);
    return keyObject;
}

bool AStudy::LoadKeyObjectFile(const std::string& path, const std::string& key)
{
    // The document lives only until this method returns, so the key object must not keep pointers
    // into it. Presentation states and reports differ: they take the document over.
    const std::unique_ptr<DcmFileFormat> file = ReadStudyObjectFile(path, key);
    if (!file)
        return false;
    keyObjects.insert(keyObjects.begin(), CreateKeyObject(path, file->getDataset()));
    return true;
}

// The key is fetched once for the whole run. The result of each load is ignored, so an unreadable
// file does not stop the others; as nothing is recorded for it, a later call tries it again.
bool AStudy::AddKeyObjects(const std::string&)
{
    std::vector<std::string> paths;
    CollectExistingFiles(paths, kObjectKeyObject);
    const std::string key = GetObjectKeyText();
    LoadMissing(
        paths, [&](const std::string& path) { return IsKeyObjectLoaded(path); },
        [&](const std::string& path) { LoadKeyObjectFile(path, key); });
    return true;
}

// The paths are taken forwards here and each new object goes to the front, so images A, B leave
// the list as B, A, the reverse of the form without images.
bool AStudy::AddKeyObjects(const std::string&, const std::vector<AImage*>& images)
{
    const std::string key = GetObjectKeyText();
    for (const std::string& path : PathsOf(images))
        if (!IsKeyObjectLoaded(path))
            LoadKeyObjectFile(path, key);
    return true;
}

// ---- presentation states ---------------------------------------------------------------------

bool AStudy::IsPresentationStateLoaded(const std::string& path) const
{
    return HasObjectWithPath(presentationStates, path, &CPresentationState::file);
}

std::unique_ptr<CPresentationState> AStudy::CreatePresentationState(const std::string& path,
                                                                    std::unique_ptr<DcmFileFormat> file) const
{
    auto state = std::make_unique<CPresentationState>();
    state->file = path;
    // A missing dataset leaves the texts empty; the state is still built and keeps its path.
    if (file && file->getDataset() != nullptr) {
        const DcmItemAccess data(file->getDataset());
        state->creator = data.GetString(DCM_ContentCreatorName);
        state->label = data.GetString(DCM_ContentLabel);
        state->creationDate = data.GetString(DCM_PresentationCreationDate);
        state->creationTime = data.GetString(DCM_PresentationCreationTime);
        state->description = data.GetString(DCM_ContentDescription);
    }
    // This has to come last: the move empties file, and the texts above are read from its dataset.
    state->SetFileFormat(std::move(file));
    return state;
}

bool AStudy::LoadPresentationStateFile(const std::string& path, const std::string& key)
{
    std::unique_ptr<DcmFileFormat> file = ReadStudyObjectFile(path, key);
    if (!file)
        return false;
    std::unique_ptr<CPresentationState> state = CreatePresentationState(path, std::move(file));
    // Before the first state created later; equal date and time keep the order of loading.
    const auto later = std::find_if(presentationStates.begin(), presentationStates.end(), [&](const auto& other) {
        // Date and time are compared as text, which gives the order in time because DICOM writes
        // them with the largest unit first. Example: with 20240105 and 20240110 in the list, a
        // state of 20240107 goes between them. A state without a date sorts before the dated ones.
        return other && (other->creationDate > state->creationDate ||
                         (other->creationDate == state->creationDate && other->creationTime > state->creationTime));
    });
    // When no later state exists, the iterator is the end of the list and the insert appends.
    presentationStates.insert(later, std::move(state));
    return true;
}

// The files are loaded from the last, so of two new states with equal date and time the one found
// later in the study comes first in the list.
bool AStudy::AddPresentationStates(const std::string&)
{
    std::vector<std::string> paths;
    CollectExistingFiles(paths, kObjectPresentationState);
    const std::string key = GetObjectKeyText();
    LoadMissing(
        paths, [&](const std::string& path) { return IsPresentationStateLoaded(path); },
        [&](const std::string& path) { LoadPresentationStateFile(path, key); });
    return true;
}

// Loads in the order given, so here new states with equal date and time keep the order of the
// images.
bool AStudy::AddPresentationStates(const std::string&, const std::vector<AImage*>& images)
{
    const std::string key = GetObjectKeyText();
    for (const std::string& path : PathsOf(images))
        if (!IsPresentationStateLoaded(path))
            LoadPresentationStateFile(path, key);
    return true;
}

// ---- structured reports -------------------------------------------------------------------------

bool AStudy::IsStructuredReportLoaded(const std::string& path) const
{
    return HasObjectWithPath(structuredReports, path, &CStructuredReport::filePath);
}

std::unique_ptr<CStructuredReport> AStudy::CreateStructuredReport(const std::string& path,
                                                                  std::unique_ptr<DcmFileFormat> file) const
{
    auto report = std::make_unique<CStructuredReport>();
    report->filePath = path;
    report->SetFileFormat(std::move(file));
    // Built after the report has received its path and document, and before it enters the study's
    // list.
    report->BuildHtml();
    return report;
}

bool AStudy::LoadStructuredReportFile(const std::string& path, const std::string& key)
{
    std::unique_ptr<DcmFileFormat> file = ReadStudyObjectFile(path, key);
    if (!file)
        return false;
    // The report is complete before push_back runs, so an exception while building it leaves the
    // list without a half-made entry.
    structuredReports.push_back(CreateStructuredReport(path, std::move(file)));
    return true;
}

bool AStudy::AddStructuredReport(const std::string&)
{
    // The try block covers the whole run: an exception ends it, reports appended before it stay in
    // the list and the remaining files are not read. An unreadable file is no exception but a
    // false from the load, which is passed over.
    try {
        std::vector<std::string> paths;
        CollectExistingFiles(paths, kObjectStructuredReport);
        const std::string key = GetObjectKeyText();
        LoadMissing(
            paths, [&](const std::string& path) { return IsStructuredReportLoaded(path); },
            [&](const std::string& path) { LoadStructuredReportFile(path, key); });
        return true;
    } catch (...) {
        LogWrite(LOG_ERROR, true, "AStudy", __LINE__,
                 "Exception in AStudy::AddStructuredReport(CString &patientImagesPath)\n");
        return false;
    }
}

// Appends in the order given: images A, B add the reports A, B, where the form without images
// would add B before A.
bool AStudy::AddStructuredReport(const std::string&, const std::vector<AImage*>& images)
{
    try {
        const std::string key = GetObjectKeyText();
        for (const std::string& path : PathsOf(images))
            if (!IsStructuredReportLoaded(path))
                LoadStructuredReportFile(path, key);
        return true;
    } catch (...) {
        LogWrite(LOG_ERROR, true, "AStudy", __LINE__,
                 "Exception in AStudy::AddStructuredReport(CString &patientImagesPath)\n");
        return false;
    }
}

// ---- attachments ---------------------------------------------------------------------------------

bool AStudy::AddAttachment(const std::string&, const std::vector<AImage*>& images)
{
    // Unlike the other Add forms with images, this one checks kind and existence itself, so a
    // mixed image list can be passed. The document is not opened here; LoadPdfAttachment does that
    // later and fills PdfPath.
    try {
        for (const AImage* image : images) {
            if (image == nullptr || image->objectKind != kObjectEncapsulatedDocument ||
                !StudyObjectFileExists(image->fullLocalPath))
                continue;
            const std::string& path = image->fullLocalPath;
            // The search includes attachments added earlier in this loop, so two images with the
            // same path give one attachment.
            const bool known = std::any_of(attachments.begin(), attachments.end(),
                                           [&](const auto& one) { return one && one->SourcePath == path; });
            if (!known)
                attachments.push_back(std::make_unique<Attachment>(path));
        }
        return true;
    } catch (...) {
        LogWrite(LOG_ERROR, true, "AStudy", __LINE__,
                 "Exception in AStudy::AddAttachment(CString &patientImagesPath, const CTypedPtrArray<CPtrArray, "
                 "AImage*>& images)\n");
        return false;
    }
}

// ---- applying ------------------------------------------------------------------------------------

int AStudy::FindImageKeyObject(const AImage* image, const CKeyObject* keyObject)
{
    // Objects are matched by file path and not by address, because the images hold clones of the
    // study's objects, whose addresses differ from the original's.
    if (image == nullptr || keyObject == nullptr)
        return -1;
    for (std::size_t i = 0; i < image->keyObjects.size(); ++i)
        if (image->keyObjects[i] && image->keyObjects[i]->FilePath == keyObject->FilePath)
            return static_cast<int>(i);
    return -1;
}

// Same matching by path as for key objects; OfferState relies on it to keep a second copy of a
// state off an image.
int AStudy::FindImagePresentationState(const AImage* image, const CPresentationState* state)
{
    if (image == nullptr || state == nullptr)
        return -1;
    for (std::size_t i = 0; i < image->presentationStates.size(); ++i)
        if (image->presentationStates[i] && image->presentationStates[i]->file == state->file)
            return static_cast<int>(i);
    return -1;
}

bool AStudy::ApplyKeyObjectToImage(const CKeyObject& keyObject, const std::string& uid)
{
    // An item without a UID names no image (images without one would all match it).
    if (uid.empty())
        return false;
    bool matched = false;
    // The search goes on after a match, so several images with the same UID are all marked.
    ForEachImage(*this, [&](AImage& image) {
        if (image.ImageSopUID != uid)
            return;
        matched = true;
        // Set even when the image already holds the key object, so applying it again marks the
        // image as pending without adding a second copy.
        image.pendingKeyNotes = 63;
        if (FindImageKeyObject(&image, &keyObject) < 0)
            if (CKeyObject* copy = keyObject.Clone())
                image.keyObjects.emplace_back(copy);
    });
    return matched;
}

bool AStudy::ApplyKeyObjectToImages(const CKeyObject* keyObject)
{
    if (keyObject == nullptr || keyObject->FilePath.empty())
        return false;
    std::vector<std::string> uids;
    // The references come fresh from the file, which therefore must still be readable with the
    // patient's key. A failed read returns false before any image is touched.
    if (!ReadKeyObjectReferences(keyObject->FilePath, uids, GetObjectKeyText()))
        return false;
    bool matched = false;
    // The call stands left of the "or" on purpose. With matched first, the evaluation would stop
    // after the first hit, and the images of the remaining UIDs would not get their copy.
    for (const std::string& uid : uids)
        matched = ApplyKeyObjectToImage(*keyObject, uid) || matched;
    return matched;
}

namespace {

// Offers the state to one image; the image counts as reached whether it accepts it or not.
void OfferState(CPresentationState& state, AImage& image)
{
    image.pendingPresentation = 63;
    // Once one image accepts the state, applicable stays 1, whatever later images answer.
    if (image.ApplyPresentationState(&state)) {
        state.applicable = 1;
        state.active = 0;
    }
    // A refused state is stored on the image too, unless one with its path is there. The copy is
    // made after the flags above are set, so it is cloned from the updated state.
    if (AStudy::FindImagePresentationState(&image, &state) < 0)
        if (std::unique_ptr<CPresentationState> copy = state.Clone())
            image.presentationStates.push_back(std::move(copy));
}

}  // namespace

bool AStudy::ApplyPresentationStateToAllImages(CPresentationState& state)
{
    // Stays false for a study without images, since reached means that some image was offered the
    // state.
    bool reached = false;
    ForEachImage(*this, [&](AImage& image) {
        OfferState(state, image);
        reached = true;
    });
    return reached;
}

bool AStudy::ApplyPresentationStateToSeries(CPresentationState& state, const std::string& seriesUid)
{
    bool reached = false;
    // The loop does not stop at the first match, so if several series carry this UID, the images
    // of all of them are reached.
    for (const auto& one : series) {
        if (!one || !EqualsNoCase(one->SeriesInstanceUID, seriesUid))
            continue;
        for (const auto& image : one->images) {
            if (!image)
                continue;
            OfferState(state, *image);
            reached = true;
        }
    }
    return reached;
}

bool AStudy::ApplyPresentationStateToImage(CPresentationState& state, const ImageMap& images, const std::string& uid)
{
    const auto found = images.find(uid);
    // The tests run before the dereference and cover an empty UID, an unknown one and a null
    // entry. The lookup is exact, whereas series UIDs are compared ignoring case.
    if (uid.empty() || found == images.end() || found->second == nullptr)
        return false;
    OfferState(state, *found->second);
    return true;
}

// Chooses the images by the state's references. Example: an item for series S1 without image
// references and one for S2 naming two images reach all images of S1 and those two of S2. Images
// the study does not hold are passed over.
bool AStudy::ApplyPresentationStateToImages(CPresentationState* state)
{
    if (state == nullptr || !state->data || !state->data->dataset || state->data->dataset->getDataset() == nullptr)
        return false;
    // Built once per call so that each reference is a lookup and not a walk through the study. It
    // holds plain pointers, good for this call only. If two images share a UID, the later one
    // takes the entry.
    ImageMap images;
    images.reserve(10);
    ForEachImage(*this, [&](AImage& image) {
        if (!image.ImageSopUID.empty())
            images[image.ImageSopUID] = &image;
    });
    DcmSequenceOfItems* referencedSeries =
        DcmItemAccess(state->data->dataset->getDataset()).FindSequence(DCM_ReferencedSeriesSequence);
    // A missing sequence and an empty one differ: without the sequence nothing is applied, while
    // one with no items stands for the whole study.
    if (referencedSeries == nullptr)
        return false;
    if (referencedSeries->card() == 0)
        return ApplyPresentationStateToAllImages(*state);
    bool reached = false;
    ForEachItem(referencedSeries, [&](DcmItem* seriesItem) {
        const DcmItemAccess access(seriesItem);
        DcmSequenceOfItems* referencedImages = access.FindSequence(DCM_ReferencedImageSequence);
        if (referencedImages == nullptr || referencedImages->card() == 0) {
            // The whole series; the items after it still count.
            const std::string seriesUid = access.GetString(DCM_SeriesInstanceUID);
            // An item with neither image references nor a series UID names nothing and is passed
            // over. The call comes before reached so that it runs even after an earlier hit, as in
            // the image loop below.
            if (!seriesUid.empty())
                reached = ApplyPresentationStateToSeries(*state, seriesUid) || reached;
            return;
        }
        ForEachItem(referencedImages, [&](DcmItem* imageItem) {
            const std::string uid = DcmItemAccess(imageItem).GetStringByTagName("ReferencedSOPInstanceUID");
            reached = ApplyPresentationStateToImage(*state, images, uid) || reached;
        });
    });
    return reached;
}

void AStudy::MarkImagesForCADMarks()
{
    // Covers the images of all series, because the report's references are not consulted.
    ForEachImage(*this, [](AImage& image) { image.pendingCAD = 63; });
}

bool AStudy::ApplyStructuredReport(const CStructuredReport* report)
{
    // A report without its document marks nothing. Unlike key objects and presentation states, the
    // report is not copied to the images; they only get the mark, and true is returned even if the
    // study has no images.
    if (report == nullptr || report->GetDataset() == nullptr)
        return false;
    MarkImagesForCADMarks();
    return true;
}
