// The cache manager's deletions: the rows of a study or a patient, the cached objects a new
// series list no longer has, and files and folders in the cache folder tree. Files are only
// ever deleted by exact name inside a patient folder that lies strictly inside the image
// files root; links are removed as links, never followed.

#include "cache/CacheManager.h"

#include "cache/CacheFileRemoval.h"
#include "cache/CacheSql.h"
#include "cache/CachedFileNames.h"
#include "foundation/Log.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "model/StudyListDatabase.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

using cachefiles::CachedFileName;
using cachefiles::IsFileOrCopy;
using cachesql::BindIdentity;
using cachesql::RunForIdentity;
using studylist::RunOnCacheCommand;

namespace {

// Turns cache records into deletions on disk in two stages that share the queue
// m_lstFilesToDelete. DeleteCacheRecordsForStudy and GetFilesToDelete fill the queue from
// CACHE_GLOBB, and DeleteImageFiles drains it later. The queue must be filled while the rows still
// exist, because the file names are stored only in them. DeleteCacheRecordsForPatient removes rows
// without queueing anything, and DeleteFolderTree works on a folder without reading the database.
// Both file deletions pass IsInsideImageRoot first and count their work through an optional
// DeleteProgress.
void RaiseProgress(DeleteProgress* progress)
{
    // The count stops at the limit, so a folder holding more files than were announced cannot push
    // the progress past its end.
    if (progress != nullptr && progress->count < progress->limit)
        ++progress->count;
}

// Deletes the matching entries of one folder (not its subfolders); none is a folder.
void DeleteMatchingFiles(const std::string& root, const std::string& folder, const std::string& name,
                         DeleteProgress* progress)
{
    // O_NOFOLLOW refuses a folder that is itself a link, and a missing folder simply ends the
    // call, since there is nothing to delete.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // On success the directory stream owns the descriptor and closedir closes it; only the failure
    // branch closes it by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    // Names are gathered first and removed after the scan, because removing entries while readdir
    // is running leaves it open which entries it still returns.
    std::vector<std::string> matching;
    while (dirent* entry = ::readdir(dir)) {
        if (!IsFileOrCopy(entry->d_name, name))
            continue;
        // The look-up goes through the open descriptor and does not follow links, so a link to a
        // folder counts as an entry to delete, while a real folder is skipped.
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        matching.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& entry : matching) {
        // Progress counts attempts: it moves before the removal and whatever its result.
        RaiseProgress(progress);
        cachefiles::RemoveInsideRoot(root, folder + "/" + entry);
    }
}

// Files and links below the folder (links are not followed).
int CountFilesBelow(const std::string& folder)
{
    int count = 0;
    std::error_code ec;
    // An error ends the walk early, and the count reached so far is returned.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so a link to a folder would look like a folder; the second
        // test brings it back into the count.
        if (!it->is_directory(ec) || it->is_symlink(ec))
            ++count;
    }
    return count;
}

// Resolves links and dots to an absolute path. A path that does not exist gives an empty string,
// which IsInsideImageRoot takes as a refusal.
std::string RealPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved != nullptr ? std::string(resolved.get()) : std::string();
}

}  // namespace

// Checks the path twice, first as written and then with links resolved. With root /img and /img/p1
// being a link to /data, the first test passes and the second fails, because /data is outside
// /img. A folder that does not exist is refused too.
bool CCacheManager::IsInsideImageRoot(const std::string& folder) const
{
    if (m_strImageFilesPath.empty() || !CUtilities::IsInsideFolder(m_strImageFilesPath, folder))
        return false;
    // A link on the way would lead the delete elsewhere.
    const std::string realRoot = RealPath(m_strImageFilesPath);
    const std::string realFolder = RealPath(folder);
    return !realRoot.empty() && !realFolder.empty() && CUtilities::IsInsideFolder(realRoot, realFolder);
}

// Queues the study's files and then deletes its rows from five tables. The files themselves stay
// on disk until DeleteImageFiles runs.
bool CCacheManager::DeleteCacheRecordsForStudy(const CObjID& patient, const CObjID& study)
{
    const char* where = "CCacheManager::DeleteCacheRecordsForStudy";
    return RunOnCacheCommand(where, &m_strLastError, false, [&](SQLiteCommand& command) {
        try {
            command.SetCommandText("SELECT ServerNick, Facility, SeriesUID, ImageSopUID, ImageFilename FROM "
                                   "CACHE_GLOBB WHERE ServerNick = ? AND Facility = ? AND StudyUID=? ");
            command.Prepare();
            BindIdentity(command, 1, study);
            while (command.Step() == SQLiteCommand::kRow) {
                auto record = std::make_unique<CGlobbItem>(patient.GetUID(), study.GetUID(), command.GetString(2),
                                                           command.GetString(3), command.GetString(4));
                record->m_strServerNick = command.GetString(0);
                record->m_Facility = CFacility(command.GetString(1));
                m_lstFilesToDelete.push_back(std::move(record));
            }
            command.Finalize();
        } catch (const SQLiteException& e) {
            // The records queued so far stay queued; no row is touched.
            command.Finalize();
            SetLastError(StrFormat("%s - Code: %d, Msg: %s", where, e.GetErrorCode(), e.GetErrorMsg().c_str()));
            return false;
        }

        // One transaction covers the five deletions, so a study is not left with rows in only some
        // of the tables.
        SQLiteTransaction transaction(command);
        RunForIdentity(command, "DELETE FROM CACHE_GLOBB WHERE ServerNick = ? AND Facility = ? AND StudyUID = ? ",
                       study);
        RunForIdentity(command, "delete from changed_globb where ServerNick = ? AND Facility = ? AND StudyUID=?",
                       study);
        RunForIdentity(command, "delete from image_info where ServerNick = ? AND Facility = ? AND StudyUID=?", study);
        // Must run before cache_globa is emptied, because the subselect finds the access rows
        // through the study's GlobaKey there.
        RunForIdentity(command,
                       "delete from CACHE_USER_ACCESS where GlobaKey in (select globakey from cache_globa where "
                       "ServerNick = ? AND Facility = ? AND StudyUID=?)",
                       study);
        RunForIdentity(command, "delete from cache_globa where ServerNick = ? AND Facility = ? AND StudyUID=?", study);
        transaction.Commit();
        return true;
    });
}

bool CCacheManager::DeleteCacheRecordsForPatient(const CObjID& patient)
{
    return RunOnCacheCommand(
        "CCacheManager::DeleteCacheRecordsForPatient", &m_strLastError, false, [&](SQLiteCommand& command) {
            // The rows of the patient's studies on the patient's server and site only: the same
            // study cached from another server keeps its rows.
            const auto deleteStudyRows = [&](const char* table) {
                // A table name cannot be a bound parameter, so it is formatted into the text; it
                // comes only from the fixed list below.
                command.SetCommandText(StrFormat("delete from %s where StudyUID in (select StudyUID from cache_globa "
                                                 "where ServerNick = ? AND Facility = ? AND PatientID=?) AND "
                                                 "ServerNick = ? AND Facility = ?",
                                                 table));
                command.Prepare();
                // The identity fills parameters 1 to 3 of the subselect; 4 and 5 repeat server and
                // site for the outer condition.
                BindIdentity(command, 1, patient);
                command.BindText(4, patient.GetServerNick());
                command.BindText(5, patient.GetFacility().GetKey());
                command.ExecuteNonQuery(true);
            };
            SQLiteTransaction transaction(command);
            // These tables are found through cache_globa, which therefore has to be the last one
            // deleted.
            for (const char* table : {"cache_globb", "changed_globb", "image_info"})
                deleteStudyRows(table);
            RunForIdentity(command,
                           "delete from CACHE_USER_ACCESS where GlobaKey in (select globakey from cache_globa where "
                           "ServerNick = ? AND Facility = ? AND PatientID=?)",
                           patient);
            RunForIdentity(command, "delete from cache_globa where ServerNick = ? AND Facility = ? AND PatientID=?",
                           patient);
            transaction.Commit();
            return true;
        });
}

// Queues the cached objects that the monitor's new list lacks. With A, B and C cached and A and C
// in TEMP_GLOBB, only B is queued. It has to run before UpdateCacheGlobbFromTemp replaces the
// cached rows.
bool CCacheManager::GetFilesToDelete(int monitor, const CObjID& patient, const CObjID& study)
{
    return RunOnCacheCommand("CCacheManager::GetFilesToDelete", &m_strLastError, false, [&](SQLiteCommand& command) {
        // The monitor test belongs in the ON clause: in WHERE it would reject the unmatched rows,
        // whose t columns are NULL, and those are the ones wanted.
        command.SetCommandText(
            "SELECT c.SeriesUID, c.ImageSopUID, c.ImageFilename FROM CACHE_GLOBB c LEFT OUTER JOIN TEMP_GLOBB t ON "
            "c.ServerNick = t.ServerNick AND c.StudyUID = t.StudyUID AND c.Facility = t.Facility AND "
            "c.SeriesUID = t.SeriesUID AND c.ImageSopUID = t.ImageSopUID AND t.MonitorIdx = ? "
            "WHERE c.ServerNick = ? AND c.Facility = ? AND c.StudyUID = ? AND t.StudyUID IS NULL");
        command.Prepare();
        command.BindInt(1, monitor);
        BindIdentity(command, 2, study);
        while (command.Step() == SQLiteCommand::kRow) {
            auto record = std::make_unique<CGlobbItem>(patient.GetUID(), study.GetUID(), command.GetString(0),
                                                       command.GetString(1), command.GetString(2));
            record->m_strServerNick = study.GetServerNick();
            record->m_Facility = study.GetFacility();
            m_lstFilesToDelete.push_back(std::move(record));
        }
        command.Finalize();
        return true;
    });
}

// Empties the queue whatever happens: each record is taken off before its checks, so one that is
// skipped is not tried again. The result is true even when nothing was deleted.
bool CCacheManager::DeleteImageFiles(DeleteProgress* progress)
{
    while (!m_lstFilesToDelete.empty()) {
        const std::unique_ptr<CGlobbItem> record = std::move(m_lstFilesToDelete.front());
        m_lstFilesToDelete.pop_front();
        // An empty or dots-only patient ID never names the site folder, and an empty name
        // deletes nothing.
        std::string folder;
        if (!CUtilities::GetCacheFolderChecked(m_strImageFilesPath, record->GetPatientObjID(), folder))
            continue;
        const std::string name = CachedFileName(record->m_strObjectFileName);
        if (name.empty() || !IsInsideImageRoot(folder))
            continue;
        DeleteMatchingFiles(m_strImageFilesPath, folder, name, progress);
    }
    return true;
}

bool CCacheManager::DeleteFolderTree(const std::string& folder, DeleteProgress* progress)
{
    if (!IsInsideImageRoot(folder))
        return false;
    struct stat st {};
    // lstat looks at the entry itself, so a link to a folder is refused here.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The count has to be taken before the folder is emptied, and the walk is spared when nobody
    // watches the progress.
    const int files = progress != nullptr ? CountFilesBelow(folder) : 0;
    // A file that cannot be removed is passed over.
    cachefiles::EmptyFolderInsideRoot(m_strImageFilesPath, folder);
    for (int i = 0; i < files; ++i)
        RaiseProgress(progress);
    return true;
}
