/*
 * Links or copies queued files into the off-line cache folder on a worker thread. AddFile cuts the
 * path to a file name and queues an item in Shared; the worker pops one item at a time under the
 * lock and runs CopyOne with the lock released, so a slow copy does not hold up AddFile. Shared
 * keeps its queue across restarts, while each Start makes a fresh Worker with its own marks. Items
 * still queued at a Stop therefore wait for the next worker.
 */
#include "cache/BackgroundCopyThread.h"

#include "cache/CacheManager.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/UtilitiesFiles.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

// What the worker shares with the object: guarded by `mutex`.
struct CBackgroundCopyThread::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<QueueItem> queue;
    std::string root;  // set before a worker starts; read by that worker only
    bool running = false;
};

// One worker's own marks, guarded by Shared::mutex: a worker detached by a late stop keeps its
// stop mark even when a new worker starts.
struct CBackgroundCopyThread::Worker {
    bool stop = false;
    bool ended = false;
    std::condition_variable endedSignal;
};

namespace {

// The file of one queued item: linked, else copied, into the "Off-line" folder of its patient.
void CopyOne(const std::string& root, const CBackgroundCopyThread::QueueItem& item)
{
    // Same UID, but with the off-line server nick and a default facility; an item already stored
    // under that identity has nothing to copy.
    const CObjID target(CCacheManager::kOfflineServerNick, CFacility(), item.id.GetUID());
    if (item.id == target)
        return;
    std::string sourceFolder;
    std::string targetFolder;
    if (!CUtilities::GetCacheFolderChecked(root, item.id, sourceFolder) ||
        !CUtilities::GetCacheFolderChecked(root, target, targetFolder)) {
        VQ_LOG(LOG_ERROR, "CBackgroundCopyThread - no cache folder for: %s", item.id.GetKey().c_str());
        return;
    }
    const std::string sourceFile = sourceFolder + "/" + item.fileName;
    const std::string targetFile = targetFolder + "/" + item.fileName;
    std::error_code ec;
    if (!fs::is_regular_file(sourceFile, ec)) {
        VQ_LOG(LOG_ERROR, "CBackgroundCopyThread - cannot find file: %s", sourceFile.c_str());
        return;
    }
    if (!CUtilities::CreateFullPath(targetFolder + "/")) {
        VQ_LOG(LOG_ERROR, "CBackgroundCopyThread - unable to create folder: %s", (targetFolder + "/").c_str());
        return;
    }
    // symlink_status does not follow links, so even a link whose target is gone counts as existing
    // and is left alone.
    if (fs::exists(fs::symlink_status(targetFile, ec)))
        return;
    // A hard link shares the file's data and takes no second copy on disk. It cannot span file
    // systems, in which case the copy below takes over.
    fs::create_hard_link(sourceFile, targetFile, ec);
    if (!ec)
        return;
    ec.clear();
    fs::copy_file(sourceFile, targetFile, fs::copy_options::overwrite_existing, ec);
    if (ec)
        VQ_LOG(LOG_ERROR, "CBackgroundCopyThread - cannot copy file: %s", targetFile.c_str());
}

}  // namespace

CBackgroundCopyThread::CBackgroundCopyThread() : shared_(std::make_shared<Shared>())
{}

CBackgroundCopyThread::~CBackgroundCopyThread()
{
    // Destroying a std::thread that is still joinable ends the process; Stop either joins or
    // detaches it.
    Stop();
}

void CBackgroundCopyThread::SetImageFilesPath(const std::string& root)
{
    std::lock_guard lock(shared_->mutex);
    shared_->root = root;
}

void CBackgroundCopyThread::Start()
{
    Stop();
    try {
        std::string root;
        {
            std::lock_guard lock(shared_->mutex);
            // The configured directory is stored in Shared, so later Starts reuse it instead of
            // asking the settings again, unless SetImageFilesPath has emptied it.
            if (shared_->root.empty() && gDataFromINI != nullptr)
                shared_->root = gDataFromINI->GetImageDirectoryFullPath();
            root = shared_->root;
            // Set before the thread exists, so files added from here on are queued; the catch
            // below takes it back when the launch fails.
            shared_->running = true;
        }
        auto worker = std::make_shared<Worker>();
        // The lambda captures no `this`, only its own copies of the two pointers and the root, so
        // a later SetImageFilesPath does not change the root of a running worker.
        thread_ = std::thread([shared = shared_, worker, root] {
            for (;;) {
                QueueItem item;
                {
                    std::unique_lock lock(shared->mutex);
                    // One predicate under the lock: a stop or a file that comes between the
                    // look at the queue and the wait is never missed.
                    shared->wake.wait(lock, [&] { return worker->stop || !shared->queue.empty(); });
                    // Stop is looked at before the queue, so a stopping worker does not work off
                    // the remaining files first.
                    if (worker->stop)
                        break;
                    item = std::move(shared->queue.front());
                    shared->queue.pop_front();
                }
                // Caught for each item: one file that throws is logged and the loop goes on with
                // the next.
                try {
                    CopyOne(root, item);
                } catch (const std::exception& e) {
                    VQ_LOG(LOG_ERROR, "Exception in CBackgroundCopyThread::Worker: %s", e.what());
                }
            }
            {
                std::lock_guard lock(shared->mutex);
                worker->ended = true;
            }
            worker->endedSignal.notify_all();
        });
        // Assigned last, so after a failed launch worker_ stays null and Stop returns true at
        // once.
        worker_ = std::move(worker);
    } catch (const std::exception& e) {
        std::lock_guard lock(shared_->mutex);
        shared_->running = false;
        VQ_LOG(LOG_ERROR, "Exception in CBackgroundCopyThread::Start: %s", e.what());
    }
}

bool CBackgroundCopyThread::Stop()
{
    if (worker_ == nullptr)
        return true;
    bool ended = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->running = false;
        worker_->stop = true;
        shared_->wake.notify_all();
        // The wait releases the mutex, which the worker needs both to leave its own wait and to
        // set `ended`.
        ended = worker_->endedSignal.wait_for(lock, kStopWait, [this] { return worker_->ended; });
    }
    if (ended) {
        thread_.join();
    } else {
        VQ_LOG(LOG_WARNING, "CBackgroundCopyThread - the worker did not end within %d ms; detached",
               static_cast<int>(kStopWait.count()));
        // Without this, the next Start would assign to a joinable std::thread, which ends the
        // process.
        thread_.detach();
    }
    worker_.reset();
    return ended;
}

bool CBackgroundCopyThread::IsRunning() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

void CBackgroundCopyThread::AddFile(const CObjID& id, const std::string& filePath, unsigned char flag)
{
    std::string name = filePath;
    // Either separator counts, whichever comes last: in "a/b\c.dcm" the cut is at index 3 and
    // "c.dcm" remains.
    const std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    // A name that is no file of the folder would name the folder itself or its parent.
    if (name.empty() || name == "." || name == "..") {
        VQ_LOG(LOG_ERROR, "CBackgroundCopyThread - refused file name: %s", filePath.c_str());
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        // Checked under the lock that Stop holds when it clears the flag, so nothing is queued
        // after that point.
        if (!shared_->running)
            return;
        shared_->queue.push_back(QueueItem{id, std::move(name), flag});
    }
    shared_->wake.notify_all();
}

std::size_t CBackgroundCopyThread::GetQueuedCount() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.size();
}

CBackgroundCopyThread& GetBackgroundCopyThread()
{
    // Initialization of a local static is thread-safe, so writers that make the first call
    // together get the same object.
    static CBackgroundCopyThread copier;
    return copier;
}
