/*
 * Compares the cache folders on disk with the database rows and settles the differences in both
 * directions. The rows are first read into memory as a set of patient folders with their file
 * names. Studies marked cached whose folder is missing are then reset through the cache manager,
 * and last a recursive walk from the root removes files and folders that the set does not cover.
 * The work runs on the caller's thread or on one owned thread, which share the same code, a stop
 * flag and a start time that shields anything newer. The rows must be read completely before the
 * walk, because whatever they fail to name is treated as left over.
 */
#include "cache/CacheSweep.h"

#include "cache/CacheFileRemoval.h"
#include "cache/CacheManager.h"
#include "cache/CachedFileNames.h"
#include "foundation/Log.h"
#include "foundation/ObjID.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace {

using Clock = std::chrono::system_clock;

struct CachedStudy {
    CObjID patient;
    CObjID study;
    std::string folder;
};

// What the rows name: patient folders and, per folder, the image file names (lower case).
struct NamedFiles {
    // The keys are in the form Normal gives, which the walk's lookup relies on. An empty set still
    // counts as a named folder.
    std::map<std::string, std::set<std::string>> folders;
    std::vector<CachedStudy> cachedStudies;  // marked cached (status 1 or more)
};

// Changes ASCII letters only and leaves other bytes as they are, so the result does not depend on
// the locale.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// Works on the text alone, without resolving links on disk: "/a/b/../c/" becomes "/a/c". The size
// check keeps a lone "/" from turning into an empty path.
std::string Normal(const std::string& path)
{
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

// Registers the patient's own folder and the off-line one, which is built from the same UID with
// an empty site. With an empty file name the folder is still entered, so a patient without image
// rows keeps it.
void NameFolder(NamedFiles& named, const std::string& root, const CObjID& patient, const std::string& file)
{
    const CObjID offline(CCacheManager::kOfflineServerNick, CFacility(), patient.GetUID());
    for (const CObjID& id : {patient, offline}) {
        std::string folder;
        if (!CUtilities::GetCacheFolderChecked(root, id, folder))
            continue;
        std::set<std::string>& files = named.folders[Normal(folder)];
        if (!file.empty())
            files.insert(Lower(cachefiles::CachedFileName(file)));
    }
}

// The first query names the folder of each study's patient, the second adds the image files. On
// false the set may be half filled and must not be used for removal, since files of unread rows
// would look like orphans.
bool ReadRows(const std::string& root, NamedFiles& named)
{
    SQLiteSlotCommand command(kCacheDatabaseSlot);
    if (!command)
        return false;
    try {
        command->SetCommandText("SELECT ServerNick, Facility, PatientID, StudyUID, StudyLocalStatus FROM CACHE_GLOBA");
        command->Prepare();
        while (command->Step() == SQLiteCommand::kRow) {
            const CFacility site(command->GetString(1));
            const CObjID patient(command->GetString(0), site, command->GetString(2));
            NameFolder(named, root, patient, {});
            std::string folder;
            if (command->GetInt(4) >= 1 && CUtilities::GetCacheFolderChecked(root, patient, folder))
                named.cachedStudies.push_back(
                    {patient, CObjID(command->GetString(0), site, command->GetString(3)), folder});
        }
        command->Finalize();
        // The patient ID comes from the study row, so an image row without a matching study row
        // names nothing.
        command->SetCommandText("SELECT a.ServerNick, a.Facility, a.PatientID, b.ImageFilename FROM CACHE_GLOBB b "
                                "JOIN CACHE_GLOBA a ON a.ServerNick = b.ServerNick AND a.Facility = b.Facility AND "
                                "a.StudyUID = b.StudyUID");
        command->Prepare();
        while (command->Step() == SQLiteCommand::kRow)
            NameFolder(named, root,
                       CObjID(command->GetString(0), CFacility(command->GetString(1)), command->GetString(2)),
                       command->GetString(3));
        command->Finalize();
    } catch (const SQLiteException& e) {
        command->Finalize();
        VQ_LOG(LOG_ERROR, "CCacheSweep - the cache rows could not be read: Code: %d, Msg: %s", e.GetErrorCode(),
               e.GetErrorMsg().c_str());
        return false;
    }
    return true;
}

// An image file of the cache: a name with ".dcm", or one of its lossless and lossy copies.
bool IsImageFileName(const std::string& entry)
{
    const std::string name = cachefiles::CachedFileName(entry);
    return FindNoCase(name, ".DCM") != std::string::npos && cachefiles::IsFileOrCopy(entry, name);
}

// Walks depth first and adds to the caller's result. It keeps references to the root, the named
// set and the result, so all three must outlive it.
class Walker {
public:
    Walker(const std::string& root, const NamedFiles& named, Clock::time_point since, const std::atomic<bool>* stop,
           CCacheSweep::Result& result)
        : root_(root), named_(named), since_(since), stop_(stop), result_(result)
    {
        // With root "/c" and named folder "/c/S/F/P" this enters "/c/S/F" and "/c/S", then stops
        // at "/c", which is no longer than the root.
        for (const auto& [folder, files] : named_.folders) {
            // Every folder between the root and a named folder.
            for (std::filesystem::path up = std::filesystem::path(folder).parent_path();
                 up.string().size() > Normal(root_).size(); up = up.parent_path())
                ancestors_.insert(up.string());
        }
    }

    bool Stopped() const { return stop_ != nullptr && stop_->load(); }

    // Judges the files of `folder` and walks on into its subfolders, unless a row names it.
    void Walk(const std::string& folder)
    {
        // The listing is collected and the descriptor closed before anything is removed or
        // entered, so deep trees do not pile up open descriptors and removals do not disturb the
        // reading.
        std::vector<std::pair<std::string, struct stat>> entries;
        bool folderIsNew = false;
        {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return;
            // A folder made or filled since the sweep began (a download's patient folder, made
            // right before its first file) is not removed, even while it is still empty.
            struct stat own {};
            // Taken before any removal, because deleting an entry renews the folder's own
            // modification time and would make it look new. A failed fstat counts as new, which
            // keeps the folder.
            folderIsNew = ::fstat(fd, &own) != 0 || Changed(own);
            // On success the stream owns the descriptor and closedir closes it; only a failure
            // leaves it to be closed here.
            DIR* dir = ::fdopendir(fd);
            if (dir == nullptr) {
                ::close(fd);
                return;
            }
            while (dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                struct stat st {};
                if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    entries.emplace_back(entry->d_name, st);
            }
            ::closedir(dir);
        }
        const std::string here = Normal(folder);
        const bool isRoot = here == Normal(root_);
        const auto named = named_.folders.find(here);
        const bool isNamed = named != named_.folders.end();
        const bool isAncestor = isRoot || ancestors_.count(here) != 0;
        // Subfolders are finished inside this loop, before this folder's own removal is tried, so
        // a nested unnamed tree empties from the inside out.
        for (const auto& [name, st] : entries) {
            if (Stopped())
                return;
            const std::string path = here + "/" + name;
            if (S_ISDIR(st.st_mode)) {
                // Below a named folder nothing is judged; elsewhere the walk goes on.
                if (!isNamed)
                    Walk(path);
                continue;
            }
            if (!S_ISREG(st.st_mode) || Changed(st))
                continue;  // links and special files stay, and so does what is new
            bool remove = false;
            if (isNamed)
                remove = IsImageFileName(name) && named->second.count(Lower(cachefiles::CachedFileName(name))) == 0;
            else if (!isAncestor)
                remove = true;  // a folder no row names: everything in it is left from a deletion
            if (remove && cachefiles::RemoveInsideRoot(root_, path)) {
                ++result_.filesRemoved;
                VQ_LOG(LOG_INFORMATION, "CCacheSweep - removed %s, which no cache row names", path.c_str());
            }
        }
        // The removal itself leaves a folder that is not empty.
        if (!isNamed && !isAncestor && !folderIsNew && !Stopped() &&
            cachefiles::RemoveEmptyFolderInsideRoot(root_, here))
            ++result_.foldersRemoved;
    }

private:
    bool Changed(const struct stat& st) const
    {
        const auto modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        // A time equal to the start counts as changed, so a tie keeps the file.
        return modified >= since_;
    }

    const std::string& root_;
    const NamedFiles& named_;
    Clock::time_point since_;
    const std::atomic<bool>* stop_;
    CCacheSweep::Result& result_;
    std::set<std::string> ancestors_;
};

}  // namespace

// The thread's lambda uses this object, and destroying a joinable std::thread would terminate the
// program.
CCacheSweep::~CCacheSweep()
{
    Stop();
}

CCacheSweep::Result CCacheSweep::Run(const std::string& imageRoot, Clock::time_point since,
                                     const std::atomic<bool>* stop)
{
    Result result;
    try {
        if (imageRoot.empty())
            return result;
        const std::string why = cachefiles::WhyRootMustStay(imageRoot);
        if (!why.empty()) {
            VQ_LOG(LOG_ERROR, "CCacheSweep - the image files root %s is not swept: %s", imageRoot.c_str(), why.c_str());
            return result;
        }
        NamedFiles named;
        if (!ReadRows(imageRoot, named))
            return result;

        CCacheManager manager;
        manager.SetImageFilesPath(imageRoot);
        for (const CachedStudy& cached : named.cachedStudies) {
            if (stop != nullptr && stop->load())
                return result;
            // lstat does not follow links, so a link in the folder's place counts as missing.
            struct stat st {};
            if (::lstat(cached.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            manager.VerifyCacheForStudy(cached.patient, cached.study);
            if (manager.SetLocalStudyStatus(cached.study, 0, false)) {
                ++result.studiesUncached;
                VQ_LOG(LOG_INFORMATION, "CCacheSweep - study %s is no longer marked cached: its folder is missing",
                       cached.study.GetUID().c_str());
            }
        }

        Walker walker(imageRoot, named, since, stop, result);
        walker.Walk(imageRoot);
        // Set only at the end, so after an earlier return the counts can be above zero while ran
        // is false.
        result.ran = !walker.Stopped();
    } catch (const std::exception& e) {
        // Caught here because an exception leaving the thread function would terminate the
        // program.
        VQ_LOG(LOG_ERROR, "Exception in CCacheSweep::Run: %s", e.what());
    }
    return result;
}

void CCacheSweep::Start(const std::string& imageRoot)
{
    // Joins an earlier run before the flags are reset; otherwise the old thread would miss its
    // stop request, and assigning over a joinable std::thread terminates.
    Stop();
    stop_ = false;
    finished_ = false;
    // Taken before the thread exists, so files written while it is starting up already count as
    // new.
    const Clock::time_point since = Clock::now();
    thread_ = std::thread([this, imageRoot, since] {
        result_ = Run(imageRoot, since, &stop_);
        finished_ = true;
    });
}

void CCacheSweep::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

CCacheSweep::Result CCacheSweep::LastResult() const
{
    // Until the flag is set the thread may still be writing result_, so an empty result is
    // returned instead of reading it.
    return finished_.load() ? result_ : Result{};
}
