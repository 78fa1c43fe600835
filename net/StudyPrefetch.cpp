/*
 * Requests whole studies ahead of use, one study at a time, on a worker thread driven by messages.
 * PushBatch queues studies, and OnProcessNextStudy asks for one study's series list with a
 * BatchLoadingStep attached to the request. The answer returns by way of the owner window and
 * PassSeriesListBack to OnGotGlobb; OnProcessNextSeries then requests the images series by series
 * until FinishStudy calls up the next study. lock_ guards the queue, the running flag and the
 * generation number. A clear raises that number, which is how steps from before it are recognised
 * and dropped.
 */
#include "net/StudyPrefetch.h"

#include "cache/CacheManager.h"
#include "cache/CacheProcessThread.h"
#include "cache/GlobbItem.h"
#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "foundation/Log.h"
#include "foundation/UserActivityLog.h"
#include "foundation/UtilitiesFiles.h"
#include "imaging/AImage.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "net/NetManager.h"
#include "net/VostInternetSession.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// Defines a function that registers its own name as a message on the first call and returns the
// same id from then on. The language runs the initialisation of the static once, even when two
// threads make the first call together.
#define VQ_PREFETCH_MESSAGE(name)                                \
    UINT name()                                                  \
    {                                                            \
        static const UINT id = platform::RegisterMessage(#name); \
        return id;                                               \
    }

VQ_PREFETCH_MESSAGE(RWM_BATCH_LOADING_PROCESS_NEXT_STUDY_MSG)
VQ_PREFETCH_MESSAGE(RWM_BATCH_LOADING_GOT_GLOBB_MSG)
VQ_PREFETCH_MESSAGE(RWM_BATCH_LOADING_PROCESS_NEXT_SERIES_MSG)
VQ_PREFETCH_MESSAGE(RWM_BATCH_LOADING_CLEAR_ALL_MSG)
VQ_PREFETCH_MESSAGE(RWM_BATCH_LOADING_GOT_GLOBB_GUI_MSG)
VQ_PREFETCH_MESSAGE(RWM_UPDATE_DICOM_FILES_MSG)
VQ_PREFETCH_MESSAGE(RWM_GET_ISSEARCHLOCALMODE)

#undef VQ_PREFETCH_MESSAGE

namespace {

constexpr int kActionStartBatchLoading = 34;

// The transfer type and quality texts of the compression settings.
const char* TransferTypeText(int index)
{
    static const char* const kTypes[] = {"dcm", "lossless", "lossy"};
    // An index outside the table falls back to the first entry: 1 gives "lossless", while -1 and 3
    // both give "dcm".
    return index >= 0 && index < 3 ? kTypes[index] : kTypes[0];
}

const char* QualityText(int index)
{
    static const char* const kQualities[] = {"High", "Medium", "Low"};
    return index >= 0 && index < 3 ? kQualities[index] : kQualities[0];
}

// The last element of a server's file name, "/" and "\" both taken as separators.
std::string LocalNameOf(const std::string& fileName)
{
    // "a/b\c.dcm" gives "c.dcm"; a name that ends in a separator gives an empty text.
    const std::size_t slash = fileName.find_last_of("/\\");
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

bool PrefetchFileExists(const std::string& path)
{
    std::error_code error;
    // The overload with an error code returns false when the path cannot be examined, where the
    // other one would throw.
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

BatchLoadingStep::~BatchLoadingStep()
{
    // A step that is destroyed before it reaches OnGotGlobb, for instance along with a request
    // that was refused, calls up the next study here. Without this the batch would stand still,
    // because nothing else is under way to continue it.
    if (resumeOnDrop != platform::ThreadHandle::Null)
        platform::PostThreadMessage(resumeOnDrop, RWM_BATCH_LOADING_PROCESS_NEXT_STUDY_MSG(), generation + 1, 0);
}

std::string BatchStudyRecord::GetKey() const
{
    // An end mark has no study to take a key from, so all of them share one fixed key.
    if (placeholder_ || study_ == nullptr)
        return kPlaceholderKey;
    return study_->StudyKey;
}

CBatchLoading::CBatchLoading(BatchLoadingOwner owner, bool priority)
    : owner_(std::move(owner)), priority_(priority), worker_("batch loading")
{
    imageDirectory_ = owner_.imageDirectory;
    // The settings supply the directory only when the owner names none. If there are no settings
    // either, it stays empty.
    if (imageDirectory_.empty() && gDataFromINI != nullptr)
        imageDirectory_ = gDataFromINI->GetImageDirectoryFullPath();

    worker_.OnStart([this] { return owner_.window != platform::WindowHandle::Null; });
    // The next-study and clear messages carry a plain number in w. The two step messages carry an
    // owned BatchLoadingStep in l, which TakePayload turns back into an owner.
    worker_.OnMessage(RWM_BATCH_LOADING_PROCESS_NEXT_STUDY_MSG(), [this](WPARAM w, LPARAM) { OnProcessNextStudy(w); });
    worker_.OnMessage(RWM_BATCH_LOADING_GOT_GLOBB_MSG(),
                      [this](WPARAM, LPARAM l) { OnGotGlobb(platform::TakePayload<BatchLoadingStep>(l)); });
    worker_.OnMessage(RWM_BATCH_LOADING_PROCESS_NEXT_SERIES_MSG(),
                      [this](WPARAM, LPARAM l) { OnProcessNextSeries(platform::TakePayload<BatchLoadingStep>(l)); });
    worker_.OnMessage(RWM_BATCH_LOADING_CLEAR_ALL_MSG(), [this](WPARAM w, LPARAM) { OnClearAll(w); });
    worker_.OnExit([this] { ExitInstance(); });
}

CBatchLoading::~CBatchLoading()
{
    // The handlers registered in the constructor capture this, so the thread must have ended
    // before the members are destroyed.
    Stop();
}

bool CBatchLoading::Start()
{
    if (owner_.window == platform::WindowHandle::Null)
        return false;
    return worker_.Start();
}

int CBatchLoading::PushBatch(std::unique_ptr<GLOBAFile> list)
{
    if (list == nullptr)
        return 0;
    // The study and patient pointers in the records point into this list. Each record shares its
    // ownership, so the list lives until the last record is gone, even after the queue has been
    // cleared.
    const std::shared_ptr<GLOBAFile> shared(std::move(list));
    platform::CriticalSectionLock guard(lock_);
    // Counts queue entries, end marks included: a patient with two studies adds 3, and one without
    // studies adds 0.
    int added = 0;
    for (GLOBAFile::Patient* patient = shared->GetFirstPatient(); patient != nullptr;
         patient = GLOBAFile::GetNextPatient(patient)) {
        // A patient without studies gets no end mark: it would close no study.
        if (patient->GetFirstStudy() == nullptr)
            continue;
        for (GLOBAFile::Study* study = patient->GetFirstStudy(); study != nullptr; study = study->GetNextStudy()) {
            queue_.push_back(std::make_shared<BatchStudyRecord>(shared, study, patient, false));
            ++added;
        }
        queue_.push_back(std::make_shared<BatchStudyRecord>(shared, nullptr, patient, true));
        ++added;
    }
    // Exactly one next-study step is on its way at any time: a second one would run two
    // studies side by side.
    if (added > 0 && !running_) {
        // Set before the post, while the lock is held, so that a second PushBatch does not start
        // another chain. If the post fails the flag is taken back; the entries stay queued and a
        // later PushBatch tries again.
        running_ = true;
        if (!worker_.PostThreadMessage(RWM_BATCH_LOADING_PROCESS_NEXT_STUDY_MSG(), generation_ + 1, 0))
            running_ = false;
    }
    return added;
}

int CBatchLoading::GetStudyCount() const
{
    platform::CriticalSectionLock guard(lock_);
    // Includes the end marks but not the study in progress: two waiting patients with one study
    // each give 4.
    return static_cast<int>(queue_.size());
}

bool CBatchLoading::IsIdle() const
{
    platform::CriticalSectionLock guard(lock_);
    // An empty queue is not enough, since the last study may still be in progress after its record
    // was taken out. running_ falls only when a next-study step finds nothing left, when the queue
    // is cleared, or when the first post fails.
    return queue_.empty() && !running_;
}

bool CBatchLoading::RequestClear(bool end)
{
    // Both are set before the message is posted, so they take effect at once: PassSeriesListBack
    // turns answers away and OnProcessNextStudy starts no further study while the clear is still
    // on its way.
    cleared_ = true;
    ++pendingClears_;
    if (worker_.PostThreadMessage(RWM_BATCH_LOADING_CLEAR_ALL_MSG(), end ? 1 : 0, 0))
        return true;
    // No clear will arrive to lower the count. Left raised, it would make OnProcessNextStudy
    // return early each time and the batch could not continue.
    --pendingClears_;
    return false;
}

void CBatchLoading::Stop()
{
    if (worker_.IsRunning() && !worker_.HasEnded()) {
        // The end goes through the worker's own message queue, so the worker finishes its current
        // handler, clears the queue and only then quits.
        RequestClear(true);
        // The worker may be inside SendMessage to the owner window. If that window's thread waited
        // here without answering sent messages, the two would wait for each other.
        platform::JoinKeepingSentMessages(worker_);
    }
}

// ---- the frame's side ----------------------------------------------------------------------------

LRESULT CBatchLoading::PassSeriesListBack(WPARAM wParam, LPARAM lParam)
{
    // Ownership is taken before any test, so each early return frees the step, and its destructor
    // can call up the next study.
    Step step = platform::TakePayload<BatchLoadingStep>(lParam);
    try {
        // wParam names the worker that asked. A step meant for another worker is not forwarded;
        // when freed, it posts to the thread it remembers.
        if (static_cast<platform::ThreadHandle>(wParam) != worker_.Handle() || cleared_)
            return 1;
        if (step == nullptr || step->record == nullptr || step->record->GetStudy() == nullptr) {
            VQ_LOG(LOG_ERROR,
                   "Invalid lParam in void CBaseFrame::OnBatchLoadingGotGlobb(WPARAM wParam, LPARAM lParam)");
            // A step resumes the batch as it goes; without one nothing else would.
            if (step == nullptr)
                worker_.PostThreadMessage(RWM_BATCH_LOADING_PROCESS_NEXT_STUDY_MSG(), 0, 0);
            return 1;
        }
        std::unique_ptr<CGlobbItem> status = StudyStatusRecord(*step->record);
        NetManager::PostCacheThreadMessage(RWM_CHANGE_STUDY_STATUS_MSG(), 0, status);
        // The step gets a record of its own, separate from the one handed to the cache thread
        // above.
        step->status = StudyStatusRecord(*step->record);
        worker_.PostThreadMessage(RWM_BATCH_LOADING_GOT_GLOBB_MSG(), 0, std::move(step));
        return 0;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in void CBaseFrame::OnBatchLoadingGotGlobb(WPARAM wParam, LPARAM lParam): %s",
               e.what());
        return 1;
    }
}

// ---- the worker ----------------------------------------------------------------------------------

bool CBatchLoading::IsCurrent(const BatchLoadingStep& step) const
{
    platform::CriticalSectionLock guard(lock_);
    // The number is raised only in ClearQueue, which is reached from the worker's own clear and
    // exit handlers. A step that passes this test therefore cannot go stale while its handler is
    // still running.
    if (step.generation == generation_)
        return true;
    VQ_LOG(LOG_TRACE, "CBatchLoading: a step of a cleared queue is dropped");
    return false;
}

void CBatchLoading::PostNextStudy(std::uint64_t generation)
{
    // The tag is the generation plus 1, so that 0 stays free for a sender that knows no
    // generation. Generation 0 posts 1, and OnProcessNextStudy takes a 0 for any generation.
    worker_.PostThreadMessage(RWM_BATCH_LOADING_PROCESS_NEXT_STUDY_MSG(), generation + 1, 0);
}

void CBatchLoading::OnProcessNextStudy(WPARAM tag)
{
    try {
        std::shared_ptr<BatchStudyRecord> record;
        std::uint64_t generation = 0;
        {
            platform::CriticalSectionLock guard(lock_);
            // A step posted before a clear belongs to a chain that ended with it.
            if (tag != 0 && tag != generation_ + 1)
                return;
            // The clear on its way ends this chain.
            if (pendingClears_ > 0)
                return;
            // The chain ends here. With running_ lowered under the same lock, the next PushBatch
            // knows that it must start a new one.
            if (queue_.empty()) {
                running_ = false;
                return;
            }
            // PassSeriesListBack accepts answers again from here on. No clear is pending at this
            // point, so the reset does not hide one.
            cleared_ = false;
            running_ = true;
            record = std::move(queue_.front());
            queue_.pop_front();
            // Read under the same lock that took the record out, so the step carries the
            // generation its record belongs to.
            generation = generation_;
        }
        // An end mark has nothing to request; it only passes the turn on, with the generation it
        // was taken from.
        if (record->IsPlaceholder()) {
            record.reset();
            PostNextStudy(generation);
            return;
        }
        GLOBAFile::Study& study = *record->GetStudy();
        // Whatever an earlier run left in the study is dropped. FinishStudy relies on the flag
        // starting out false.
        study.SeriesList.reset();
        study.PrefetchImagesQueued = false;

        auto item = NewItem(REQUEST_GLOBB, study);
        // Waits until the owner window has answered. lock_ must not be held here: the window's
        // thread may itself be waiting for it in PushBatch, and neither would get any further.
        item->LocalSearch = platform::SendMessage(owner_.window, RWM_GET_ISSEARCHLOCALMODE(), 0, 0) != 0;
        auto step = std::make_unique<BatchLoadingStep>();
        step->record = record;
        step->generation = generation;
        // Set before the step is handed over, so that from then on losing the request continues
        // the batch.
        step->resumeOnDrop = worker_.Handle();
        // Replaces the plain requester from NewItem with one that brings the step back. The
        // worker's handle travels as wParam, which PassSeriesListBack compares with its own
        // worker.
        DownloadNotifyRecord& completion = item->Requesters.front();
        completion = DownloadNotifyRecord(owner_.window, RWM_BATCH_LOADING_GOT_GLOBB_GUI_MSG(),
                                          static_cast<WPARAM>(worker_.Handle()));
        completion.SetPayload(std::move(step));
        // A series list that cannot be asked for never completes: the next study goes on.
        // A request that cannot be made frees its step, which resumes the batch.
        Push(std::move(item), false);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR,
               "Exception in void CBatchLoading::OnBatchLoadingProcessNextStudy(WPARAM wParam, LPARAM lParam): %s",
               e.what());
    }
}

void CBatchLoading::OnGotGlobb(Step step)
{
    if (step == nullptr)
        return;
    // From here on this handler calls up the next study itself. If the handle stayed set, freeing
    // the step would post a second next-study message and two chains would run.
    step->resumeOnDrop = platform::ThreadHandle::Null;
    try {
        // Dropped without calling up another study, because the chain of this step ended with the
        // clear.
        if (!IsCurrent(*step))
            return;
        if (step->record == nullptr || step->record->GetStudy() == nullptr) {
            VQ_LOG(LOG_ERROR, "Invalid lParam in void CBatchLoading::OnBatchGotGlobb");
            PostNextStudy(step->generation);
            return;
        }
        GLOBAFile::Study& study = *step->record->GetStudy();
        // The results of the order and report requests are not used: a failure there does not keep
        // the images from being requested.
        if (study.HasOrders())
            RequestOrder(study);
        if (study.HasReports())
            RequestReport(study);

        // The series list is read from the database here; the step that came back holds only the
        // study, not its series.
        auto list = std::make_unique<GLOBBFile>("", study.GetObjID(), study.StudyUID);
        list->LoadFromDB(owner_.monitor);
        study.SeriesList = std::move(list);
        step->status.reset();
        // The series are handled one message at a time, starting with the first. A study without
        // series is only logged, and the batch moves on.
        if (GLOBBFile::Series* first = study.SeriesList->GetFirstSeries()) {
            step->series = first;
            worker_.PostThreadMessage(RWM_BATCH_LOADING_PROCESS_NEXT_SERIES_MSG(), 0, std::move(step));
            return;
        }
        LogStudyStarted(study);
        PostNextStudy(step->generation);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in void CBatchLoading::OnBatchGotGlobb(WPARAM wParam, LPARAM lParam): %s",
               e.what());
        PostNextStudy(step->generation);
    }
}

void CBatchLoading::OnProcessNextSeries(Step step)
{
    if (step == nullptr)
        return;
    try {
        if (!IsCurrent(*step))
            return;
        if (step->record == nullptr || step->record->GetStudy() == nullptr) {
            VQ_LOG(
                LOG_ERROR,
                "Invalid lParam in void CBatchLoading::OnBatchLoadingProcessNextSeries(WPARAM wParam, LPARAM lParam)");
            PostNextStudy(step->generation);
            return;
        }
        if (step->series == nullptr) {
            VQ_LOG(
                LOG_ERROR,
                "Invalid wParam in void CBatchLoading::OnBatchLoadingProcessNextSeries(WPARAM wParam, LPARAM lParam)");
            PostNextStudy(step->generation);
            return;
        }
        GLOBAFile::Study& study = *step->record->GetStudy();
        const GLOBBFile::Series& series = *step->series;
        // The thumbnail and the key objects are requested ahead of the images. Their results are
        // ignored, so the images follow even if these requests fail.
        RequestThumbnail(study, series);
        RequestKOAndPS(study, series);

        // Collects the image requests of the series as a linked list that is pushed in one go.
        // chain owns the head, and tail points at the last element so that the next one can be
        // attached.
        std::unique_ptr<CDownloadItem> chain;
        CDownloadItem* tail = nullptr;
        bool stopped = false;
        for (const GLOBBFile::Image* image = series.GetFirstImage(); image != nullptr;
             image = GLOBBFile::GetNextImage(image)) {
            if (image->ImageSopClassType != kObjectKindImage)
                continue;
            std::unique_ptr<CDownloadItem> request = MakeImageRequest(*image, study, series);
            // Null means that the image is already on disk or that its name was refused; the loop
            // treats both alike and goes on.
            if (request == nullptr)
                continue;
            study.PrefetchImagesQueued = true;
            // The plain pointer is taken before ownership moves into the chain, where the item
            // stays alive until the push.
            CDownloadItem* raw = request.get();
            if (tail == nullptr)
                chain = std::move(request);
            else
                tail->SetNext(std::move(request));
            tail = raw;
            // In a priority batch the first image goes out alone and urgent, so it does not wait
            // for the rest. With four missing images that makes a push of one and then a chain of
            // three; without priority it is one chain of four. If the first object is no image or
            // is already on disk, nothing goes ahead.
            if (priority_ && image == series.GetFirstImage()) {
                tail = nullptr;
                // A result other than 0 counts as failure and gives up the remaining images of
                // this series, but not the following series.
                if (Push(std::move(chain), true) != 0) {
                    stopped = true;
                    break;
                }
            }
        }
        if (chain != nullptr && !stopped)
            Push(std::move(chain), false);

        // The same step is sent on for the next series. Going back to the message loop in between
        // lets a clear that has been posted meanwhile take effect before the whole study is done.
        if (GLOBBFile::Series* next = GLOBBFile::GetNextSeries(step->series)) {
            step->series = next;
            worker_.PostThreadMessage(RWM_BATCH_LOADING_PROCESS_NEXT_SERIES_MSG(), 0, std::move(step));
            return;
        }
        FinishStudy(*step);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR,
               "Exception in void CBatchLoading::OnBatchLoadingProcessNextSeries(WPARAM wParam, LPARAM lParam): %s",
               e.what());
        PostNextStudy(step->generation);
    }
}

void CBatchLoading::FinishStudy(const BatchLoadingStep& step)
{
    const GLOBAFile::Study& study = *step.record->GetStudy();
    LogStudyStarted(study);
    // With no image request queued, there will be no image download to mark the end of this study,
    // so the cache thread is told directly that everything is there.
    if (!study.PrefetchImagesQueued) {
        std::unique_ptr<CGlobbItem> done = StudyStatusRecord(*step.record);
        NetManager::PostCacheThreadMessage(RWM_STUDY_LIST_DOWNLOADED_ALL_MSG(), 1, done);
    }
    PostNextStudy(step.generation);
}

void CBatchLoading::LogStudyStarted(const GLOBAFile::Study& study) const
{
    // A study may lack a patient; the entry is then written with an empty name and a default id.
    const GLOBAFile::Patient* patient = study.GetPatient();
    UserActivityLog::LogPatientAction(
        owner_.userName, kActionStartBatchLoading, patient != nullptr ? patient->PatientName : std::string(),
        patient != nullptr ? patient->GetObjID() : CObjID(), study.GetObjID(), study.StudyDescription);
}

void CBatchLoading::OnClearAll(WPARAM end)
{
    // The queue is emptied before the count goes down, so no next-study step finds the old entries
    // once the pending clear is no longer counted.
    ClearQueue();
    if (pendingClears_ > 0)
        --pendingClears_;
    // The quit comes last and only for a clear that was requested with end set; after a plain
    // clear the worker keeps running and takes new batches.
    if (end != 0)
        worker_.PostQuitMessage(0);
}

void CBatchLoading::ClearQueue()
{
    try {
        platform::CriticalSectionLock guard(lock_);
        // Works only after cleared_ has been set, which RequestClear and ExitInstance both do
        // first.
        if (!cleared_)
            return;
        // The records go; what a message still names stays alive with it, and the new
        // generation makes the worker drop such a message when it comes.
        queue_.clear();
        ++generation_;
        running_ = false;
        // Runs after the queue has been emptied and the generation raised, so an exception from
        // the cache leaves those changes in place and is only logged.
        CCacheManager cacheManager;
        cacheManager.ClearBatchPending(owner_.monitor);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in void CBatchLoading::ClearQueue(): %s", e.what());
    }
}

void CBatchLoading::ExitInstance()
{
    // ClearQueue would return at once without this flag, when the thread ends without a clear
    // request before it.
    cleared_ = true;
    ClearQueue();
}

// ---- requests ------------------------------------------------------------------------------------

std::unique_ptr<CDownloadItem> CBatchLoading::NewItem(int code, const GLOBAFile::Study& study) const
{
    auto item = std::make_unique<CDownloadItem>(code);
    const GLOBAFile::Patient* patient = study.GetPatient();
    // Without a patient, the id and name of the item keep their initial values.
    if (patient != nullptr) {
        item->PatientID = patient->GetUID();
        item->PatientName = patient->PatientName;
    }
    item->StudyUID = study.StudyUID;
    item->StudyDescription = study.StudyDescription;
    item->OriginText = study.StudyKey;
    item->ServerNickname = study.ServerNick;
    item->facility = study.Facility;
    item->MonitorIndex = owner_.monitor;
    // A failed prefetch request shows in the network queue, never as a critical error.
    item->QueueErrorsOnly = true;
    // Message number 0 means a requester without a completion message of its own. Callers that
    // need an answer put their own record in this place.
    item->Requesters.front() = DownloadNotifyRecord(owner_.window, 0);
    return item;
}

unsigned CBatchLoading::Push(std::unique_ptr<CDownloadItem> item, bool urgent) const
{
    // Copied first, because the item is moved away in the very call that needs the name.
    const std::string nickname = item->ServerNickname;
    // The urgent mark counts only in a priority batch; otherwise the request goes in at the normal
    // level like the others.
    const bool high = urgent && priority_;
    return NetManager::Push(nickname, std::move(item), high ? 1 : 0, high);
}

bool CBatchLoading::PatientFolder(const GLOBAFile::Study& study, std::string& folder) const
{
    const GLOBAFile::Patient* patient = study.GetPatient();
    if (patient == nullptr)
        return false;
    // The folder is found by server nickname, facility and patient together, so equal patient ids
    // from two servers stay apart.
    return CUtilities::GetCacheFolderChecked(imageDirectory_,
                                             CObjID(study.ServerNick, study.Facility, patient->GetUID()), folder);
}

std::unique_ptr<CGlobbItem> CBatchLoading::StudyStatusRecord(const BatchStudyRecord& record) const
{
    // The record must hold a study, since an end mark would be a null pointer here.
    // PassSeriesListBack and OnProcessNextSeries test for it beforehand.
    const GLOBAFile::Study& study = *record.GetStudy();
    const GLOBAFile::Patient* patient = study.GetPatient();
    return std::make_unique<CGlobbItem>(owner_.window, owner_.frame, study.GetObjID(),
                                        patient != nullptr ? patient->GetObjID() : CObjID(),
                                        study.StudyKey == "RestoredFromLocalCache");
}

std::unique_ptr<CDownloadItem> CBatchLoading::MakeImageRequest(const GLOBBFile::Image& image,
                                                               const GLOBAFile::Study& study,
                                                               const GLOBBFile::Series& series) const
{
    // The name becomes a file of the cache tree: one that could leave the patient's folder
    // makes no request.
    const std::string name = LocalNameOf(image.ImageFilename);
    std::string folder;
    if (!CVostInternetSession::IsSafeNameElement(name) || !PatientFolder(study, folder)) {
        VQ_LOG(LOG_ERROR, "CBatchLoading::MakeImageRequest - unsafe image file name from the server");
        return nullptr;
    }
    const std::string path = folder + "/" + name;
    bool found = false;
    // A file that is already there needs no request. Studies restored from the local cache are
    // marked as such in the last argument.
    AImage::CheckLocalFileName(path, kObjectKindImage, found, study.StudyKey == "RestoredFromLocalCache");
    if (found)
        return nullptr;

    auto item = NewItem(REQUEST_IMAGE_REGULAR, study);
    item->ImageSopUID = image.ImageSopUID;
    // The request keeps the server's full name, while only its last element was used for the local
    // path.
    item->ImageFilename = image.ImageFilename;
    item->LocalFileName = path;
    // Without settings both indexes are 0, which gives "dcm" and "High".
    const int transfer = gDataFromINI != nullptr ? gDataFromINI->ImageTransferFormat.load() : 0;
    const int quality = gDataFromINI != nullptr ? gDataFromINI->LossyQuality.load() : 0;
    item->ImageType = TransferTypeText(transfer);
    item->ImageQuality = QualityText(quality);
    item->TransferSetting = gDataFromINI != nullptr ? gDataFromINI->GetCompressionType() : 0;
    item->SeriesUID = series.SeriesUID;
    item->SeriesDescription = series.SeriesDescription;

    // This record travels with the completion message, so the owner window learns which image
    // arrived and where it was stored without having to look at the request.
    auto record = std::make_unique<CGlobbItem>(item->PatientID, item->StudyUID, item->SeriesUID, item->ImageSopUID,
                                               item->ImageFilename);
    record->m_strLocalFileName = path;
    record->m_nCacheStatus = item->TransferSetting;
    record->m_strServerNick = item->ServerNickname;
    record->m_Facility = item->facility;
    record->m_hOwnerWindow = owner_.window;
    record->m_pOwnerFrame = owner_.frame;
    ServerInfo server;
    // For a nickname that is not known, the retrieve method keeps its initial value and the
    // request is still made.
    if (NetManager::GetServerInfo(item->ServerNickname, server))
        record->m_strRetrieveMethod = server.GetRetrieveMethod();
    DownloadNotifyRecord& completion = item->Requesters.front();
    completion = DownloadNotifyRecord(owner_.window, RWM_UPDATE_DICOM_FILES_MSG(), 1);
    completion.SetPayload(std::move(record));
    return item;
}

int CBatchLoading::RequestThumbnail(const GLOBAFile::Study& study, const GLOBBFile::Series& series)
{
    try {
        // The first object of a series may be a key object or a report, so the thumbnail is taken
        // from the first real image. A series without one gets no thumbnail, which is not an
        // error.
        const GLOBBFile::Image* first = series.GetFirstImage();
        while (first != nullptr && first->ImageSopClassType != kObjectKindImage)
            first = GLOBBFile::GetNextImage(first);
        if (first == nullptr)
            return 0;
        const std::string name = series.SeriesUID + ".jpg";
        std::string folder;
        // The series UID comes from the server and becomes a file name, so both the bare UID and
        // the full name must pass. A refusal returns 0 like "nothing to do": 1 is kept for a
        // failed push or an exception.
        if (!CVostInternetSession::IsSafeNameElement(series.SeriesUID) ||
            !CVostInternetSession::IsSafeNameElement(name) || !PatientFolder(study, folder)) {
            VQ_LOG(LOG_ERROR, "CBatchLoading::RequestThumbnail - unsafe series UID from the server");
            return 0;
        }
        // A thumbnail from an earlier run is kept and not requested again.
        if (PrefetchFileExists(folder + "/" + name))
            return 0;
        auto item = NewItem(REQUEST_IMAGE_THUMBNAIL, study);
        item->ImageSopUID = first->ImageSopUID;
        item->ImageFilename = first->ImageFilename;
        item->ImageType = "tinyjpg";
        item->OutputFileName = name;
        item->SeriesUID = series.SeriesUID;
        item->SeriesDescription = series.SeriesDescription;
        return Push(std::move(item), true) != 0 ? 1 : 0;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR,
               "Exception in int CBatchLoading::BatchLoadingRequestThumbnail(GLOBAFile::Study *pStudy, "
               "GLOBBFile::Series *pSeries): %s",
               e.what());
        return 1;
    }
}

int CBatchLoading::RequestKOAndPS(const GLOBAFile::Study& study, const GLOBBFile::Series& series)
{
    try {
        for (const GLOBBFile::Image* object = series.GetFirstImage(); object != nullptr;
             object = GLOBBFile::GetNextImage(object)) {
            const int kind = object->ImageSopClassType;
            if (kind != kObjectKindKeyObject && kind != kObjectKindPresentationState &&
                kind != kObjectKindStructuredReport)
                continue;
            // Key objects have a request code of their own; presentation states and structured
            // reports share the other one. Unlike images, these objects are requested without
            // looking for a local file first.
            auto item = NewItem(kind == kObjectKindKeyObject ? REQUEST_IMAGE_KEY : REQUEST_IMAGE_PS, study);
            item->ImageSopUID = object->ImageSopUID;
            item->ImageFilename = object->ImageFilename;
            // The type and transfer setting are fixed here; the user's compression settings apply
            // to images only.
            item->ImageType = "dcm";
            item->TransferSetting = 4;
            item->SeriesUID = series.SeriesUID;
            item->SeriesDescription = series.SeriesDescription;
            // The first failed push ends the loop, so later objects of this series are not
            // requested.
            if (Push(std::move(item), true) != 0)
                return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR,
               "Exception in int CBatchLoading::BatchLoadingRequestKOAndPS(GLOBAFile::Study *pStudy, "
               "GLOBBFile::Series *pSeries): %s",
               e.what());
        return 1;
    }
}

int CBatchLoading::RequestReport(const GLOBAFile::Study& study)
{
    try {
        auto item = NewItem(REQUEST_REPORT, study);
        item->StudyAccessionNumber = study.AccessionNumber;
        // Not urgent even in a priority batch, so a report takes its turn at the normal level.
        return Push(std::move(item), false) != 0 ? 1 : 0;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in int CBatchLoading::BatchLoadingRequestReport(GLOBAFile::Study *pStudy): %s",
               e.what());
        return 1;
    }
}

int CBatchLoading::RequestOrder(const GLOBAFile::Study& study)
{
    try {
        auto item = NewItem(REQUEST_ORDER, study);
        // The study's accession number fills both fields, as the study record is the only source
        // of a number for the order here.
        item->OrderAccessionNumber = study.AccessionNumber;
        item->StudyAccessionNumber = study.AccessionNumber;
        return Push(std::move(item), false) != 0 ? 1 : 0;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in int CBatchLoading::BatchLoadingRequestOrder(GLOBAFile::Study *pStudy): %s",
               e.what());
        return 1;
    }
}
