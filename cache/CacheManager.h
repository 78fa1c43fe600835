#pragma once
// CCacheManager: the access object of the cache database (database slot 1). Every thread
// that touches the cache makes its own; all of them share the one database through the
// slot, whose lock each operation holds from taking the command to releasing it.
//
// Every operation follows one pattern: the slot's command is taken (a missing one gives the
// text "CCacheManager::<name> - Unable to get SQLiteCommand instance"), every value from an
// identity, a name or a file name is bound, only database failures are caught (text
// "CCacheManager::<name> - Code: %d, Msg: %s", the method's own transaction rolled back), and
// each failure text is kept in m_strLastError and logged at the Error level.

#include "cache/GlobbItem.h"
#include "foundation/ObjID.h"

#include <atomic>
#include <ctime>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AImage;
class CDownloadItem;
class SQLiteCommand;

// The CACHE_USERS key of the current user for the whole process: -1 until AddUser first
// succeeds. The last successful AddUser on any thread decides what AddStudyCacheInfo records.
extern std::atomic<std::int64_t> g_nCacheUserKey;

// A caller's progress pair for file deletions: each file tried raises count while it is
// below limit.
struct DeleteProgress {
    int limit = 0;
    int count = 0;
};

class CCacheManager {
public:
    // The value CACHE_GLOBA.ServerNick holds for studies of the local source.
    static constexpr const char* kOfflineServerNick = "Off-line";

    CCacheManager();
    virtual ~CCacheManager();
    CCacheManager(const CCacheManager&) = delete;
    CCacheManager& operator=(const CCacheManager&) = delete;

    // ---- the tables ------------------------------------------------------------------------

    // True when the seven tables exist with exactly the columns, declared types and unique
    // key of CacheTableDefs, after adding missing columns and rebuilding (in one transaction,
    // rows kept) a table whose unique key differs; false when a table is missing, has a
    // column the schema lacks or of another type, or a statement failed. Makes the two
    // lookup indexes when it succeeds.
    bool CheckAndUpdateTables();
    // Creates the seven tables (each in its own transaction) and the two indexes; stops at
    // the first table that cannot be made.
    bool CreateCacheTables();
    // Drops the seven tables; goes on past one that cannot be dropped.
    bool DeleteCacheTables();
    void SetImageFilesPath(const std::string& root) { m_strImageFilesPath = root; }
    const std::string& GetImageFilesPath() const { return m_strImageFilesPath; }
    const std::string& GetUserName() const { return m_strUserName; }
    // Points stored absolute file names that lie outside the image files root into it.
    void CheckImageFilesPath();
    // What every download manager runs at its start: the table check (on failure all cache
    // tables are dropped and made again), the image files root, the re-basing of stored file
    // names and the user. True when the tables were usable or could be made.
    bool PrepareCacheDatabase(const std::string& imageFilesPath, const std::string& userName);

    // ---- studies and series lists ------------------------------------------------------------

    // Makes sure CACHE_USERS has the name; sets g_nCacheUserKey and m_strUserName.
    bool AddUser(const std::string& userName);
    // Sets IsItemCached of every CACHE_GLOBB row of the file on that server and site. With
    // the caller's command (slot held, transaction begun) it runs inside the caller's
    // transaction and leaves it to the caller; with none it takes the slot and commits.
    bool UpdateGlobbItemCacheStatus(SQLiteCommand* callerCommand, const std::string& serverNick,
                                    const std::string& facilityKey, const std::string& imageFileName, int cacheValue);
    bool IsThereCacheRecordForStudy(const CObjID& study, bool& exists, bool& offline);
    bool IsThereCacheRecordForSeries(const CObjID& study, const std::string& seriesUid, bool& exists);
    // Caches the study (CACHE_GLOBA, the user's access row) and its series list from one
    // monitor's working tables, in one transaction.
    bool AddStudyCacheInfo(int monitor, const CObjID& study);
    // True only when both series-list digests exist and could be compared.
    bool IsStudyGlobbChanged(int monitor, const CObjID& study, bool& changed);
    bool IsForwardingStudy(const CObjID& patient, const CObjID& study);
    // Replaces the study's cached series list by the monitor's, keeping the cache values of
    // the objects that stay, in one transaction. `flag` is set to false.
    bool UpdateCacheGlobbFromTemp(int monitor, const CObjID& study, bool& flag);
    // Image objects of the study and those cached at `level` or above (4 counts as 3).
    bool GetStudyGlobbStats(const CObjID& study, int level, int& total, int& cached);
    // Recomputes the GLOBA digest of the study's cached rows.
    bool UpdateGlobaHash(const CObjID& patient, const CObjID& study);

    // ---- image rows and study status ------------------------------------------------------------

    // Writes (or replaces) the IMAGE_INFO row of an image whose header was read; the image's
    // slice location becomes 0.0 first. With the caller's command (slot held, transaction
    // begun) it runs inside the caller's transaction and only finalises on a failure; with
    // none it takes the slot and commits.
    bool StoreImageMetaInfo(SQLiteCommand* callerCommand, AImage* image);
    // The StudyLocalStatus of the study's cache rows (the last row wins); -1 without a row.
    bool GetLocalStudyStatus(const CObjID& study, int& status);
    // Sets StudyLocalStatus; status 1 with `stampDate` also sets StudyCachingDate to now (UTC).
    bool SetLocalStudyStatus(const CObjID& study, int status, bool stampDate);
    bool UpdateStudyStatus(const CObjID& study, const std::string& statusText);
    // 0 while an image object of the study is not cached; otherwise the stored status when it
    // is 1 or more, else 1. Writes nothing.
    bool UpdateStudyCacheStatus(const CObjID& study, int& status);
    // Reconciles the study's cache record with the series list just stored in the monitor's
    // working tables. The two status flags are left as they are; `flag` is the one
    // UpdateCacheGlobbFromTemp sets.
    bool GetStudyCacheState(int monitor, const CObjID& patient, const CObjID& study, bool stampDate, bool& statusFlag1,
                            bool& statusFlag2, bool& flag);
    // BatchPending of the monitor's TEMP_GLOBA rows of `serverNick` and the study's site and UID.
    bool SetBatchPending(int monitor, const std::string& serverNick, const CObjID& study, bool pending);
    bool ClearBatchPending(int monitor);
    // The patient of the cached study with that server study key (the last row wins); false
    // (and an empty identity) when none.
    bool GetPatientIdByStudyKey(const std::string& studyKey, CObjID& patient);

    // ---- deletion -----------------------------------------------------------------------------

    // Queues a file record per cached object of the study, then removes the study's rows of
    // the five tables in one transaction. Deletes no file.
    bool DeleteCacheRecordsForStudy(const CObjID& patient, const CObjID& study);
    // Removes the rows of every study of the patient on that server and site, in one
    // transaction. Queues nothing.
    bool DeleteCacheRecordsForPatient(const CObjID& patient);
    // Queues the cached objects of the study that the monitor's new series list lacks.
    bool GetFilesToDelete(int monitor, const CObjID& patient, const CObjID& study);
    // Deletes the files of the queued records in their patients' folders: the file of the
    // stored name and its ".lossless" and ".lossy<quality>" copies, matched by exact name.
    // Always true.
    bool DeleteImageFiles(DeleteProgress* progress);
    // Empties a folder that lies strictly inside the image files root, keeping the folder;
    // false for any other folder and for one that cannot be listed.
    bool DeleteFolderTree(const std::string& folder, DeleteProgress* progress);

    // ---- off-line search ------------------------------------------------------------------------

    // Answers a study-list search from the cache: copies the cached studies the current cache
    // user may see that match the item's search values (and its server) into TEMP_GLOBA of
    // the item's monitor, insert-or-ignore. `count` is the number of the monitor's TEMP_GLOBA
    // rows with BatchPending 0. False (working table unchanged) on a database failure.
    bool ProcessLocalGlobaSearch(const CDownloadItem& item, int& count);
    // Copies the study's cached series list into TEMP_GLOBB of the monitor, insert-or-ignore;
    // `count` is the number of rows added.
    bool RestoreTempGlobbForStudy(int monitor, const CObjID& study, int& count);
    // RestoreTempGlobbForStudy for the item's monitor and study.
    bool RestoreTempGlobbForItem(const CDownloadItem& item, int& count);
    // True when TEMP_GLOBB of the monitor holds an image row of the study; false on failure.
    bool IsStudyInTempGlobb(int monitor, const CObjID& study);

    // ---- old-study cleanup ---------------------------------------------------------------------

    // Appends a study record (patient ID, study UID, server, site) per study whose caching
    // date lies more than `days` days before now; the result is the number of their
    // series-list rows, 0 without a command, -1 on a database error.
    int GetOldStudiesCached(int days, std::vector<std::unique_ptr<CGlobbItem>>& studies);
    // What DeleteCachedStudies removes.
    enum class DeletionScope {
        Study,       // one study of a patient, with its "Off-line" copy
        Patient,     // every study of the patient on its server and site, with the "Off-line" copies
        Everything,  // the whole cache (the identities are not looked at)
    };
    // The one deletion of cached studies, for every caller: the rows first (each set in one
    // transaction), then the files, so that a crash in between leaves only files that no row
    // names (CCacheSweep removes them at the next start), never a row whose files are gone.
    // Files are removed through cachefiles::RemoveInsideRoot only. Ends as every deletion
    // does (working series lists, the user, the held object). False when the manager has no
    // image files root.
    bool DeleteCachedStudies(DeletionScope scope, const CObjID& patient, const CObjID& study, DeleteProgress* progress);
    // DeleteCachedStudies of one study (study UID given) or of one patient (empty study UID).
    // An identity with an empty UID stands for itself only (rows with an empty patient ID, no
    // folder): emptying the whole cache is DeleteAllCachedStudies.
    bool DeleteOfflineStudyFiles(const CObjID& patient, const CObjID& study, DeleteProgress* progress);
    // DeleteCachedStudies of everything: all cache tables made again, then the image files
    // root emptied (unless it is a folder that must never be emptied, see
    // cachefiles::WhyRootMustStay), the user registered again.
    bool DeleteAllCachedStudies();
    // The number of the patient's cache rows that have a caching date; 0 on failure.
    int GetCachedStudiesCountForPatient(const CObjID& patient);
    // The same, telling a failure (false) from a count of 0.
    bool GetCachedStudiesCountForPatient(const CObjID& patient, int& count);
    // VACUUM of the cache database, then of the users database.
    bool CleanUpDatabase();
    // Removes the patient's TEMP_GLOBA rows on every monitor; the cache stays as it is.
    bool DeleteGlobaPatient(const CObjID& patient);

    // ---- verification ------------------------------------------------------------------------

    // Marks the study's cached objects whose file is gone from the patient folder as not
    // cached (IsItemCached -1) and, when any was, recomputes the study's local status. False
    // when the study's rows could not be read.
    bool VerifyCacheForStudy(const CObjID& patient, const CObjID& study);

    // Seconds since the epoch for "now" and "today" of the searches and the age of cached
    // studies; the system clock when none is set. Tests inject their own.
    using Clock = std::function<std::time_t()>;
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    std::size_t GetFilesToDeleteCount() const { return m_lstFilesToDelete.size(); }
    const std::deque<std::unique_ptr<CGlobbItem>>& GetFilesToDeleteQueue() const { return m_lstFilesToDelete; }

    // The text of the last failure.
    std::string m_strLastError;

private:
    // Keeps the text as the last failure and logs it at the Error level.
    void SetLastError(const std::string& text);
    // True when the folder lies strictly inside the image files root, also once links are
    // resolved.
    bool IsInsideImageRoot(const std::string& folder) const;

    std::time_t Now() const;
    // Removes the patient's folder with its content; never on a failed study count.
    void RemovePatientFolder(const CObjID& patient);
    // The steps every deletion ends with (working series lists, the user, the held object).
    void FinishDeletion();

    std::string m_strImageFilesPath;
    std::string m_strUserName;
    Clock m_clock;
    std::deque<std::unique_ptr<CGlobbItem>> m_lstFilesToDelete;
};
