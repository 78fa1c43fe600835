// The cache manager's cleanup: which cached studies are old, the removal of a study or a
// patient with its "Off-line" copy, the emptying of the whole cache, the compaction of both
// databases and the removal of a patient from the displayed study lists.
//
// Emptying the whole cache has its own entry point: no identity, however empty, ever means
// "everything", and the image files root is emptied only when it is a folder that holds
// nothing but cached images.

#include "cache/CacheManager.h"

#include "cache/CacheFileRemoval.h"
#include "cache/CacheSql.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"
#include "model/GLOBBFile.h"
#include "model/StudyListDatabase.h"
#include "cache/DownloadItem.h"
#include "cache/DownloadTables.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using cachesql::BindIdentity;
using studylist::RunOnCacheCommand;

namespace {

// Past this size of the cache database file a full deletion compacts both databases.
constexpr long long kCompactAfterDeleteBytes = 4194304;

CObjID OfflineCopy(const CObjID& id)
{
    return CObjID(CCacheManager::kOfflineServerNick, CFacility(), id.GetUID());
}

long long CacheDatabaseFileSize()
{
    const SQLiteProvider* provider = SQLiteProvider::GetInstance(kCacheDatabaseSlot);
    if (provider == nullptr || provider->GetConnection() == nullptr)
        return -1;
    struct stat st {};
    if (::stat(provider->GetConnection()->GetPath().c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

// "YYYY-MM-DD HH:MM:SS" in UTC, the form of the stored caching dates.
std::string UtcText(std::time_t when)
{
    std::tm utc{};
    gmtime_r(&when, &utc);
    return StrFormat("%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                     utc.tm_min, utc.tm_sec);
}

}  // namespace

int CCacheManager::GetOldStudiesCached(int days, std::vector<std::unique_ptr<CGlobbItem>>& studies)
{
    const char* where = "CCacheManager::GetOldStudiesCached";
    SQLiteSlotCommand command(kCacheDatabaseSlot);
    if (!command) {
        SetLastError(std::string(where) + " - Unable to get SQLiteCommand instance");
        return 0;
    }
    const long long magnitude = days < 0 ? -static_cast<long long>(days) : days;
    const std::string modifier = StrFormat("%s%lld day", days > 0 ? "-" : "+", magnitude);
    int total = 0;
    try {
        command->SetCommandText(
            "SELECT a.ServerNick, a.Facility, a.PatientID, a.StudyUID, COUNT(*) FROM CACHE_GLOBA a JOIN CACHE_GLOBB b "
            "ON a.ServerNick = b.ServerNick AND a.Facility = b.Facility AND a.StudyUID = b.StudyUID "
            "WHERE a.StudyCachingDate < datetime(?, ?) GROUP BY a.PatientID, a.StudyUID");
        command->Prepare();
        command->BindText(1, UtcText(Now()));
        command->BindText(2, modifier);
        while (command->Step() == SQLiteCommand::kRow) {
            auto study = std::make_unique<CGlobbItem>(command->GetString(2), command->GetString(3), "", "", "");
            study->m_strServerNick = command->GetString(0);
            study->m_Facility = CFacility(command->GetString(1));
            studies.push_back(std::move(study));
            total += command->GetInt(4);
        }
        command->Finalize();
    } catch (const SQLiteException& e) {
        command->Finalize();
        SetLastError(StrFormat("%s - Code: %d, Msg: %s", where, e.GetErrorCode(), e.GetErrorMsg().c_str()));
        return -1;
    }
    return total;
}

bool CCacheManager::GetCachedStudiesCountForPatient(const CObjID& patient, int& count)
{
    count = 0;
    return RunOnCacheCommand(
        "CCacheManager::GetCachedStudiesCountForPatient", &m_strLastError, false, [&](SQLiteCommand& command) {
            command.SetCommandText("SELECT COUNT(*) FROM CACHE_GLOBA WHERE ServerNick = ? AND Facility = ? AND "
                                   "PatientID = ? AND StudyCachingDate IS NOT NULL");
            command.Prepare();
            BindIdentity(command, 1, patient);
            const int rows = command.Step() == SQLiteCommand::kRow ? command.GetInt(0) : 0;
            command.Finalize();
            count = rows;
            return true;
        });
}

int CCacheManager::GetCachedStudiesCountForPatient(const CObjID& patient)
{
    int count = 0;
    GetCachedStudiesCountForPatient(patient, count);
    return count;
}

void CCacheManager::RemovePatientFolder(const CObjID& patient)
{
    // The checked form refuses an empty patient ID, which would name the server's folder.
    std::string folder;
    if (!CUtilities::GetCacheFolderChecked(m_strImageFilesPath, patient, folder) || !IsInsideImageRoot(folder))
        return;
    cachefiles::RemoveInsideRoot(m_strImageFilesPath, folder);
}

void CCacheManager::FinishDeletion()
{
    GLOBBFile workingSeries("", CObjID(), "");
    workingSeries.DeleteAllExceptingDicomDir();
    if (!m_strUserName.empty())
        AddUser(m_strUserName);
    ReleaseCachedDownloadObject(nullptr);
}

bool CCacheManager::DeleteCachedStudies(DeletionScope scope, const CObjID& patient, const CObjID& study,
                                        DeleteProgress* progress)
{
    if (m_strImageFilesPath.empty())
        return false;

    switch (scope) {
    case DeletionScope::Everything: {
        // The tables go (and come back empty) in one transaction each before any file: a crash
        // in between leaves files that no row names, which the start-up sweep removes.
        m_lstFilesToDelete.clear();
        DeleteCacheTables();
        CreateCacheTables();
        const std::string why = cachefiles::WhyRootMustStay(m_strImageFilesPath);
        if (why.empty()) {
            cachefiles::EmptyFolderInsideRoot(m_strImageFilesPath, m_strImageFilesPath);
        } else {
            VQ_LOG(LOG_ERROR, "CCacheManager::DeleteAllCachedStudies - the image files root %s is not emptied: %s",
                   m_strImageFilesPath.c_str(), why.c_str());
        }
        if (CacheDatabaseFileSize() > kCompactAfterDeleteBytes)
            CleanUpDatabase();
        break;
    }
    case DeletionScope::Patient: {
        // The folder only once the rows are gone: a failed deletion of rows keeps the files the
        // rows still name.
        const CObjID offlinePatient = OfflineCopy(patient);
        if (DeleteCacheRecordsForPatient(patient))
            RemovePatientFolder(patient);
        if (!offlinePatient.Equals(patient) && DeleteCacheRecordsForPatient(offlinePatient))
            RemovePatientFolder(offlinePatient);
        break;
    }
    case DeletionScope::Study: {
        const CObjID offlinePatient = OfflineCopy(patient);
        const CObjID offlineStudy = OfflineCopy(study);
        // The rows go and queue their files; the files go after, only when the rows went.
        if (DeleteCacheRecordsForStudy(patient, study))
            DeleteImageFiles(progress);
        // A failed count keeps the folder: the patient may still have cached studies.
        int left = 0;
        if (GetCachedStudiesCountForPatient(patient, left) && left == 0)
            RemovePatientFolder(patient);
        if (!offlinePatient.Equals(patient) || !offlineStudy.Equals(study)) {
            // The copies' files go now: nothing else would delete files whose rows are gone.
            if (DeleteCacheRecordsForStudy(offlinePatient, offlineStudy))
                DeleteImageFiles(progress);
            if (GetCachedStudiesCountForPatient(offlinePatient, left) && left == 0)
                RemovePatientFolder(offlinePatient);
        }
        break;
    }
    }
    FinishDeletion();
    return true;
}

bool CCacheManager::DeleteOfflineStudyFiles(const CObjID& patient, const CObjID& study, DeleteProgress* progress)
{
    return DeleteCachedStudies(study.IsUIDEmpty() ? DeletionScope::Patient : DeletionScope::Study, patient, study,
                               progress);
}

bool CCacheManager::DeleteAllCachedStudies()
{
    return DeleteCachedStudies(DeletionScope::Everything, CObjID(), CObjID(), nullptr);
}

bool CCacheManager::CleanUpDatabase()
{
    VQ_LOG(LOG_TRACE, "Enter into CCacheManager::CleanUpDatabase()");
    const struct {
        int slot;
        const char* name;
    } databases[] = {{kCacheDatabaseSlot, "cache database"}, {kUsersDatabaseSlot, "users database"}};
    for (const auto& database : databases) {
        SQLiteSlotCommand command(database.slot);
        if (!command) {
            SetLastError(StrFormat("CCacheManager::CleanUpDatabase - Unable to get SQLiteCommand instance for %s",
                                   database.name));
            return false;
        }
        try {
            command->SetCommandText("VACUUM");
            command->ExecuteNonQuery(true);
            VQ_LOG(LOG_TRACE, "CACHE_DB_VACUUM_CMD");
        } catch (const SQLiteException& e) {
            command->Finalize();
            SetLastError(StrFormat("CCacheManager::CleanUpDatabase - Code: %d, Msg: %s (%s)", e.GetErrorCode(),
                                   e.GetErrorMsg().c_str(), database.name));
            return false;
        }
    }
    VQ_LOG(LOG_TRACE, "Exit from CCacheManager::CleanUpDatabase()");
    return true;
}

bool CCacheManager::DeleteGlobaPatient(const CObjID& patient)
{
    VQ_LOG(LOG_TRACE, "Enter into CCacheManager::DeleteGlobaPatient()");
    const bool deleted =
        RunOnCacheCommand("CCacheManager::DeleteGlobaPatient", &m_strLastError, false, [&](SQLiteCommand& command) {
            SQLiteTransaction transaction(command);
            cachesql::RunForIdentity(
                command, "DELETE FROM TEMP_GLOBA WHERE ServerNick = ? AND Facility = ? AND PatientID = ?", patient);
            transaction.Commit();
            return true;
        });
    if (deleted)
        VQ_LOG(LOG_TRACE, "Exit from CCacheManager::DeleteGlobaPatient()");
    return deleted;
}
