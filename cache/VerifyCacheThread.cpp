/*
 * Does the background work of the cache dialog: it either verifies the cached studies in the
 * database list or walks the patient folders and reports the DICOM files in them. The thread's
 * start callback leads through VerifyCacheThreadFunc to VerifyLocalCache, which waits briefly and
 * then picks the job by mode. Both jobs talk to the owner window only by posted messages: the step
 * total first, then texts and steps, then completion. They poll m_bStop between units of work, so
 * a stop takes effect at the next check and not in the middle of a unit.
 */
#include "cache/VerifyCacheThread.h"

#include "cache/CacheManager.h"
#include "cache/CacheTimingStats.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "model/GLOBAFile.h"
#include "platform/Tick.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

using platform::UINT;

UINT RWM_VERIFY_CACHE_TOTAL_STEPS_MSG()
{
    // Registered by name on the first call and kept in a static, whose initialization is
    // thread-safe in C++. The dialog and the worker therefore get the same id whichever asks
    // first; the three functions below work alike.
    static const UINT id = platform::RegisterMessage("RWM_VERIFY_CACHE_TOTAL_STEPS_MSG");
    return id;
}
UINT RWM_VERIFY_CACHE_NEXT_STEP_MSG()
{
    static const UINT id = platform::RegisterMessage("RWM_VERIFY_CACHE_NEXT_STEP_MSG");
    return id;
}
UINT RWM_VERIFY_CACHE_CURRENT_INFO_MSG()
{
    static const UINT id = platform::RegisterMessage("RWM_VERIFY_CACHE_CURRENT_INFO_MSG");
    return id;
}
UINT RWM_VERIFY_CACHE_COMPLETED_MSG()
{
    static const UINT id = platform::RegisterMessage("RWM_VERIFY_CACHE_COMPLETED_MSG");
    return id;
}

namespace {

struct FolderEntry {
    std::string name;
    bool isFolder = false;
};

// The entries of a folder but "." and "..", in name order; links count as neither file nor
// folder to descend into, and are left out.
std::vector<FolderEntry> ListFolder(const std::string& folder)
{
    std::vector<FolderEntry> entries;
    // O_NOFOLLOW refuses a folder that is itself a link, and O_DIRECTORY refuses anything that is
    // not a folder. A failure gives an empty list, which callers can't tell from an empty folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return entries;
    DIR* dir = ::fdopendir(fd);
    // After success the descriptor belongs to dir and closedir() closes it; only when fdopendir
    // fails must it be closed by hand.
    if (dir == nullptr) {
        ::close(fd);
        return entries;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // Looks the entry up relative to the open folder and does not follow links, so a link is
        // seen as a link. An entry that vanished since readdir fails here and is skipped.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            continue;
        entries.push_back({name, S_ISDIR(st.st_mode)});
    }
    ::closedir(dir);
    // readdir gives no fixed order. The comparison is by bytes, so "10" comes before "2" and "Z"
    // before "a".
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // Avoids a doubled slash: "/img/" and "/img" both give "/img/P1" for the name "P1".
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

CVerifyCacheThread::CVerifyCacheThread(platform::WindowHandle owner, std::string imageRoot, std::string userName,
                                       int mode)
    : m_hOwner(owner), m_strImageRoot(std::move(imageRoot)), m_strUserName(std::move(userName)), m_nMode(mode)
{
    // The whole job runs inside this callback. It captures the object's address, so the object
    // must neither move nor be destroyed while the thread runs.
    m_thread.OnStart([this] {
        VerifyCacheThreadFunc(this);
        return false;
    });
}

CVerifyCacheThread::~CVerifyCacheThread()
{
    // Only asks for the stop; an owner that needs to know the thread has ended calls WaitForEnd
    // first.
    RequestStop();
}

bool CVerifyCacheThread::Start()
{
    return m_thread.Start();
}

bool CVerifyCacheThread::WaitForEnd(std::chrono::milliseconds timeout)
{
    // False tells the caller that the thread may still be using this object, which then must not
    // be deleted.
    return m_thread.StopAndJoin(timeout);
}

void CVerifyCacheThread::Post(UINT message, platform::LPARAM lParam) const
{
    platform::PostMessage(m_hOwner, message, 0, lParam);
}

void CVerifyCacheThread::PostInfo(std::string first, std::string second) const
{
    // The strings travel in a heap object whose ownership goes with the message; the dialog's
    // handler takes it back with TakePayload.
    auto info = std::make_unique<VerifyCacheInfo>();
    info->first = std::move(first);
    info->second = std::move(second);
    platform::PostMessage(m_hOwner, RWM_VERIFY_CACHE_CURRENT_INFO_MSG(), 0, std::move(info));
}

int VerifyCacheThreadFunc(CVerifyCacheThread* worker)
{
    try {
        worker->VerifyLocalCache();
    } catch (...) {
        // The jobs catch std::exception themselves, so this is for what they let through. Nothing
        // may leave the thread's function.
        VQ_LOG(LOG_ERROR, "Exception in VerifyCacheThreadFunc\n");
    }
    return 0;
}

int CVerifyCacheThread::VerifyLocalCache()
{
    // The pause ends early on a stop request.
    const auto until = std::chrono::steady_clock::now() + m_startDelay;
    // Sleeps in 5 ms slices to notice a stop quickly; the default delay of 100 ms takes about 20
    // of them. After a stop the job is still entered, and its own loops then end at once.
    while (!m_bStop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return m_nMode == kModeScan ? ScanForNewFiles() : VerifyAllStudies();
}

int CVerifyCacheThread::VerifyAllStudies()
{
    // The stop flag is not cleared here: a Cancel pressed while the worker was starting
    // must still stop it.
    try {
        auto list = std::make_unique<GLOBAFile>();
        auto manager = std::make_unique<CCacheManager>();
        manager->SetImageFilesPath(m_strImageRoot);
        manager->AddUser(m_strUserName);
        list->LoadFromDB(0, GLOBAFile::kSourceCache, CObjID(), CObjID(), false, true);
        // The total goes out before the first step because its handler also sets the bar back to
        // 0. One step follows for each study verified.
        Post(RWM_VERIFY_CACHE_TOTAL_STEPS_MSG(), list->GetStudyCount());
        // Both loops test the flag, so a stop is honoured between studies. A study already being
        // verified is finished first, and whoever waits in WaitForEnd waits for that too.
        for (GLOBAFile::Patient* patient = list->GetFirstPatient(); patient != nullptr && !m_bStop;
             patient = GLOBAFile::GetNextPatient(patient)) {
            for (GLOBAFile::Study* study = patient->GetFirstStudy(); study != nullptr && !m_bStop;
                 study = study->GetNextStudy()) {
                // Posted before the verification, so the dialog names the study in progress, in
                // the form "name [UID]".
                PostInfo(StrFormat("%s [%s]", patient->GetPatientName().c_str(), patient->GetUID().c_str()),
                         study->GetStudyUID());
                manager->VerifyCacheForStudy(patient->GetObjID(), study->GetObjID());
                Post(RWM_VERIFY_CACHE_NEXT_STEP_MSG());
            }
        }
        Post(RWM_VERIFY_CACHE_COMPLETED_MSG());
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CVerifyCacheThread::VerifyLocalCache(): %s", e.what());
    }
    return 0;
}

int CVerifyCacheThread::ScanForNewFiles()
{
    const std::uint32_t start = platform::GetTickCount();
    CacheTimingStats stats;
    int result = 0;
    try {
        auto manager = std::make_unique<CCacheManager>();
        manager->SetImageFilesPath(m_strImageRoot);
        manager->AddUser(m_strUserName);

        std::vector<std::string> folders;
        CollectPatientFolders(folders, m_strImageRoot);
        // With no folders there is nothing to step through, but completion must still be posted,
        // because that message is what closes the dialog.
        if (folders.empty()) {
            Post(RWM_VERIFY_CACHE_COMPLETED_MSG());
            return -1;
        }
        Post(RWM_VERIFY_CACHE_TOTAL_STEPS_MSG(), static_cast<platform::LPARAM>(folders.size()));
        for (const std::string& folder : folders) {
            if (m_bStop)
                break;
            std::vector<FolderEntry> matches = ListFolder(folder);
            // "*.dcm*": the name holds ".dcm" anywhere, letter case aside.
            matches.erase(
                std::remove_if(matches.begin(), matches.end(),
                               [](const FolderEntry& e) { return FindNoCase(e.name, ".dcm") == std::string::npos; }),
                matches.end());
            if (matches.empty())
                continue;
            for (const FolderEntry& entry : matches) {
                if (m_bStop)
                    break;
                // The filter looks only at names, so a subfolder called "old.dcm" gets this far
                // and is passed over here.
                if (entry.isFolder)
                    continue;
                PostInfo(folder, entry.name);
            }
            Post(RWM_VERIFY_CACHE_NEXT_STEP_MSG());
        }
        // Taken before completion is posted and the manager is destroyed, so the last duration
        // measures just this closing phase. The explicit reset() brings the destruction inside the
        // measurement.
        const std::uint32_t end = platform::GetTickCount();
        Post(RWM_VERIFY_CACHE_COMPLETED_MSG());
        manager.reset();
        stats.durations.back() = platform::TicksSince(end);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CVerifyCacheThread::ScanForNewFiles(): %s", e.what());
    }
    // Set after the try block, so the first duration spans the whole run, closing phase included,
    // and is logged even after an exception.
    stats.durations.front() = platform::TicksSince(start);
    stats.Log();
    return result;
}

void CVerifyCacheThread::CollectPatientFolders(std::vector<std::string>& folders, const std::string& folder)
{
    // ListFolder has closed its folder before the loop begins, so the recursion holds no open
    // descriptors. It also leaves out links, so a link back to a parent can't make the recursion
    // endless.
    for (const FolderEntry& entry : ListFolder(folder)) {
        if (m_bStop)
            return;
        if (!entry.isFolder)
            continue;
        const std::string path = JoinPath(folder, entry.name);
        // Folders with these prefixes are containers: they are descended into and not listed
        // themselves. A root holding "P2" and "_srv_A", the latter holding "P1", yields "P2" and
        // then "_srv_A/P1", each below the root. A stop leaves the list partly filled.
        if (StartsWith(entry.name, "_srv_") || StartsWith(entry.name, "_site_"))
            CollectPatientFolders(folders, path);
        else
            folders.push_back(path);
    }
}
