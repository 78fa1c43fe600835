#pragma once
// CBatchLoading: the study prefetch of one monitor frame. The frame hands it the studies of a
// batch list; a worker thread of its own works through them one after another: the study's
// series list, then per series its thumbnail, key objects, presentation states and structured
// reports and every image the cache does not hold yet (one chain per series), plus the
// study's report and order. It never waits for a download: the frame passes each series-list
// completion back as a thread message, and the thread steps on by posting to itself.
//
// Ownership: a batch list (a GLOBAFile) belongs to the prefetch from PushBatch on. Each queued
// record shares it, and so does every message that names a record, so a clear that empties
// the queue never frees what a message still in flight points to; the list goes with the
// last record or message. Every clear starts a new generation: a step of an older one
// (series list, next series, next study) is dropped when it arrives.
//
// Threads: PushBatch, GetStudyCount, RequestClear and Stop run on the frame's thread; the
// queue, the generation and the running flag are guarded by one lock; the cleared mark is
// atomic. Everything else runs on the prefetch worker.

#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class CBaseFrame;
class CDownloadItem;
class CGlobbItem;

// Thread messages of the prefetch worker.
platform::UINT RWM_BATCH_LOADING_PROCESS_NEXT_STUDY_MSG();
platform::UINT RWM_BATCH_LOADING_GOT_GLOBB_MSG();
platform::UINT RWM_BATCH_LOADING_PROCESS_NEXT_SERIES_MSG();
platform::UINT RWM_BATCH_LOADING_CLEAR_ALL_MSG();
// Messages to the owner frame's window: the series list of a prefetched study arrived (wParam
// the prefetch's thread handle, lParam a BatchLoadingStep the handler owns); an image request
// ended (lParam a CGlobbItem the handler owns); and the query whether the frame searches the
// local cache (sent; non-zero: yes).
platform::UINT RWM_BATCH_LOADING_GOT_GLOBB_GUI_MSG();
platform::UINT RWM_UPDATE_DICOM_FILES_MSG();
platform::UINT RWM_GET_ISSEARCHLOCALMODE();

// One record of the prefetch queue: a study of a batch list, or the end mark of a patient
// (key "DUMMY_STUDY"). It keeps the list it points into alive.
class BatchStudyRecord {
public:
    static constexpr const char* kPlaceholderKey = "DUMMY_STUDY";

    BatchStudyRecord(std::shared_ptr<GLOBAFile> list, GLOBAFile::Study* study, GLOBAFile::Patient* patient,
                     bool placeholder)
        : list_(std::move(list)), study_(study), patient_(patient), placeholder_(placeholder)
    {}

    bool IsPlaceholder() const { return placeholder_; }
    std::string GetKey() const;
    GLOBAFile::Study* GetStudy() const { return study_; }
    GLOBAFile::Patient* GetPatient() const { return patient_; }

private:
    std::shared_ptr<GLOBAFile> list_;
    GLOBAFile::Study* study_;
    GLOBAFile::Patient* patient_;
    bool placeholder_;
};

// What a prefetch message carries: the study record it concerns, the generation it belongs
// to, and for the series-list step the study's status record, for the next-series step the
// series (inside the study's series list, which the record keeps alive).
// A series-list step is the one way its study goes on: when the download machinery throws
// its request away unanswered (a queue emptied, a window gone), the step, freed undelivered,
// posts the next-study step itself so that the batch does not stall.
struct BatchLoadingStep {
    BatchLoadingStep() = default;
    BatchLoadingStep(const BatchLoadingStep&) = delete;
    BatchLoadingStep& operator=(const BatchLoadingStep&) = delete;
    ~BatchLoadingStep();

    std::shared_ptr<BatchStudyRecord> record;
    std::uint64_t generation = 0;
    std::unique_ptr<CGlobbItem> status;
    GLOBBFile::Series* series = nullptr;
    // The prefetch to resume when this step is freed before its handler took it.
    platform::ThreadHandle resumeOnDrop = platform::ThreadHandle::Null;
};

// The frame a prefetch works for, as far as the prefetch needs it.
struct BatchLoadingOwner {
    platform::WindowHandle window = platform::WindowHandle::Null;
    CBaseFrame* frame = nullptr;  // handed on in status records only
    int monitor = 0;
    std::string userName;        // for the activity-log records
    std::string imageDirectory;  // the cache folder tree; empty: the settings' image directory
};

class CBatchLoading {
public:
    // `priority`: requests go at the head of the high-priority queue, and the first image of
    // each series goes alone before the rest of its series. The frame passes false.
    CBatchLoading(BatchLoadingOwner owner, bool priority);
    // Stops the worker (as Stop) when it runs.
    ~CBatchLoading();
    CBatchLoading(const CBatchLoading&) = delete;
    CBatchLoading& operator=(const CBatchLoading&) = delete;

    // Starts the worker; false without an owner window or when it was started before.
    bool Start();

    // Queues every study of every patient of the list, each patient followed by its end mark
    // (a patient without studies is left out),
    // and starts the work when the prefetch was idle. The list belongs to the prefetch from
    // now on. Returns the number of records queued.
    int PushBatch(std::unique_ptr<GLOBAFile> list);
    // Queued records (studies and end marks).
    int GetStudyCount() const;

    // The frame's batch stop: sets the cleared mark and asks the worker to empty its queue,
    // and with `end` to end as well.
    bool RequestClear(bool end);
    // Clear and end, then wait for the worker while running what it sends to the GUI thread.
    void Stop();

    // The frame's handler of RWM_BATCH_LOADING_GOT_GLOBB_GUI_MSG: takes the step the message
    // carries; unless it names another prefetch or this one is being cleared, sends the
    // study's status record to the cache process thread (RWM_CHANGE_STUDY_STATUS_MSG) and a
    // second one with the step back to the worker. 0 when forwarded, 1 when refused.
    platform::LRESULT PassSeriesListBack(platform::WPARAM wParam, platform::LPARAM lParam);

    bool IsCleared() const { return cleared_; }
    platform::ThreadHandle Handle() const { return worker_.Handle(); }
    const BatchLoadingOwner& Owner() const { return owner_; }
    // For tests: the step chain is between studies with nothing queued.
    bool IsIdle() const;

private:
    using Step = std::unique_ptr<BatchLoadingStep>;

    void OnProcessNextStudy(platform::WPARAM tag);
    void OnGotGlobb(Step step);
    void OnProcessNextSeries(Step step);
    void OnClearAll(platform::WPARAM end);
    void ClearQueue();
    void ExitInstance();

    // True when the step belongs to the generation in force (else it is logged and dropped).
    bool IsCurrent(const BatchLoadingStep& step) const;
    void PostNextStudy(std::uint64_t generation);
    void FinishStudy(const BatchLoadingStep& step);
    void LogStudyStarted(const GLOBAFile::Study& study) const;

    int RequestThumbnail(const GLOBAFile::Study& study, const GLOBBFile::Series& series);
    int RequestKOAndPS(const GLOBAFile::Study& study, const GLOBBFile::Series& series);
    int RequestReport(const GLOBAFile::Study& study);
    int RequestOrder(const GLOBAFile::Study& study);
    std::unique_ptr<CDownloadItem> MakeImageRequest(const GLOBBFile::Image& image, const GLOBAFile::Study& study,
                                                    const GLOBBFile::Series& series) const;
    // An item of the study with the fields every prefetch request carries.
    std::unique_ptr<CDownloadItem> NewItem(int code, const GLOBAFile::Study& study) const;
    // The cache folder of the study's patient; false when it cannot be named safely.
    bool PatientFolder(const GLOBAFile::Study& study, std::string& folder) const;
    std::unique_ptr<CGlobbItem> StudyStatusRecord(const BatchStudyRecord& record) const;
    unsigned Push(std::unique_ptr<CDownloadItem> item, bool urgent) const;

    const BatchLoadingOwner owner_;
    const bool priority_;
    std::string imageDirectory_;

    std::atomic<bool> cleared_{false};
    // Clear messages posted and not handled yet: no study starts before they are.
    std::atomic<int> pendingClears_{0};
    mutable platform::CriticalSection lock_;  // guards the four below
    std::deque<std::shared_ptr<BatchStudyRecord>> queue_;
    std::uint64_t generation_ = 0;
    // A study is being worked on or a next-study step is on its way.
    bool running_ = false;

    platform::WorkerThread worker_;
};
