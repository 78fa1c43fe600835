// The cache manager's study and series-list records: the cache user, copying a study and its
// series list from a monitor's working tables, the questions whether a study or series is
// cached or changed, the cache status of single objects, counts and the study digest.

#include "cache/CacheManager.h"

#include "cache/CacheSql.h"
#include "foundation/Log.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "model/GLOBAFile.h"
#include "model/StudyListDatabase.h"

using cachesql::BindIdentity;
using cachesql::RunForIdentity;
using studylist::RunOnCacheCommand;

namespace {

// The CACHE_GLOBB columns copied from TEMP_GLOBB (all but GlobbKey).
constexpr const char* kCopyGlobbFromTemp =
    "INSERT INTO CACHE_GLOBB(StudyUID, SeriesUID, SeriesDescription, SeriesClass, ImageSopUID, ImageFilename, "
    "ImageSopClass, ImageSopClassType, ImageOrientationPatient, ImagePositionPatient, PixelSpacing, "
    "ImagerPixelSpacing, SpacingBetweenSlices, SliceThickness, FrameOfReferenceUID, ImageNumber, SliceLocation, "
    "Facility, AETitle, ServerNick, SortOrder, IsItemCached, IsLocal) "
    "SELECT StudyUID, SeriesUID, SeriesDescription, SeriesClass, ImageSopUID, ImageFilename, ImageSopClass, "
    "ImageSopClassType, ImageOrientationPatient, ImagePositionPatient, PixelSpacing, ImagerPixelSpacing, "
    "SpacingBetweenSlices, SliceThickness, FrameOfReferenceUID, ImageNumber, SliceLocation, Facility, AETitle, "
    "ServerNick, SortOrder, IsItemCached, IsLocal FROM TEMP_GLOBB "
    "WHERE MonitorIdx = ? AND ServerNick = ? AND Facility = ? AND StudyUID = ?";

// The digests are copied as they are stored (BLOBs of 20 and 16 bytes, zero bytes kept).
constexpr const char* kCopyGlobaFromTemp =
    "INSERT INTO CACHE_GLOBA(PatientID, PatientName, PatientStudyCount, PatientSex, PatientDOB, PatientSSN, "
    "PatientICN, StudyUID, StudyDate, Modality, BodyPart, StudyDescription, StudyStatus, KeyImages, Reports, "
    "Orders, AccessionNumber, StudyTime, UrgentActionNeeded, Urgent, Held, DiscordanceActionNeeded, Discordance, "
    "DiscordanceCallUrgency, DiscordanceRedCall, GlobaMD5, GlobbMD5, StudyLocalStatus, StudyImages, Priority, "
    "PowerModeStatus, StudyKey, Facility, AETitle, ServerNick, Location, StudyArrivedDate, Radiologist, Physician) "
    "SELECT PatientID, PatientName, PatientStudyCount, PatientSex, PatientDOB, PatientSSN, PatientICN, StudyUID, "
    "StudyDate, Modality, BodyPart, StudyDescription, StudyStatus, KeyImages, Reports, Orders, AccessionNumber, "
    "StudyTime, UrgentActionNeeded, Urgent, Held, DiscordanceActionNeeded, Discordance, DiscordanceCallUrgency, "
    "DiscordanceRedCall, GlobaMD5, GlobbMD5, 0, StudyImages, Priority, 0, StudyKey, Facility, AETitle, "
    "ServerNick, Location, StudyArrivedDate, Radiologist, Physician FROM TEMP_GLOBA "
    "WHERE MonitorIdx = ? AND ServerNick = ? AND Facility = ? AND StudyUID = ?";

// Shared by AddStudyCacheInfo and UpdateCacheGlobbFromTemp, which both clear the study's object
// rows before copying the new list in.
constexpr const char* kDeleteStudyGlobb =
    "DELETE FROM CACHE_GLOBB WHERE ServerNick = ? AND Facility = ? AND StudyUID = ? ";

// Fits statements whose first parameter is the monitor and whose next three are server, facility
// and study. Both copy statements above have that order, and a statement with another order would
// be bound wrongly without an error.
void RunForMonitorAndStudy(SQLiteCommand& command, const char* sql, int monitor, const CObjID& study)
{
    command.SetCommandText(sql);
    command.Prepare();
    command.BindInt(1, monitor);
    BindIdentity(command, 2, study);
    command.ExecuteNonQuery(true);
}

}  // namespace

// Finds or creates the user's row and leaves its key in g_nCacheUserKey, which AddStudyCacheInfo
// writes into the access rows. It therefore has to run before studies are added for that user.
bool CCacheManager::AddUser(const std::string& userName)
{
    return RunOnCacheCommand("CCacheManager::AddUser", &m_strLastError, false, [&](SQLiteCommand& command) {
        // The value -1 stands for no user found. It is set before the query, so a failure does not
        // leave the previous user's key active.
        g_nCacheUserKey = -1;
        command.SetCommandText("SELECT UserKey FROM CACHE_USERS WHERE UserName = ? ");
        command.Prepare();
        command.BindText(1, userName);
        while (command.Step() == SQLiteCommand::kRow)
            g_nCacheUserKey = command.GetInt64(0);
        command.Finalize();

        if (g_nCacheUserKey == -1) {
            SQLiteTransaction transaction(command);
            command.SetCommandText("INSERT INTO CACHE_USERS (UserName) VALUES (?)");
            command.Prepare();
            command.BindText(1, userName);
            command.ExecuteNonQuery(true);
            // The row id is read straight after the insert but published only after the commit, so
            // the shared key never names a row that was not committed.
            const std::int64_t key = command.GetLastInsertRowId();
            transaction.Commit();
            g_nCacheUserKey = key;
        }
        // Reached only when the user has a key, so the name changes together with it.
        m_strUserName = userName;
        return true;
    });
}

// Sets the cache value of an object found by its file name within a server and facility; no study
// or series is needed. A name that matches no row is not an error. With a caller's command the
// update joins that caller's transaction, otherwise it is committed here.
bool CCacheManager::UpdateGlobbItemCacheStatus(SQLiteCommand* callerCommand, const std::string& serverNick,
                                               const std::string& facilityKey, const std::string& imageFileName,
                                               int cacheValue)
{
    static constexpr const char* kUpdate =
        "UPDATE CACHE_GLOBB SET IsItemCached = ? WHERE ServerNick = ? AND Facility = ? AND ImageFilename = ? ";
    // In the caller's batch the statement stays prepared for the next object.
    const auto update = [&](SQLiteCommand& command, bool batch) {
        if (batch) {
            // Preparing once spares a large batch from compiling the same text for each object;
            // only the bound values change between calls.
            cachesql::PrepareOnce(command, kUpdate);
        } else {
            command.SetCommandText(kUpdate);
            command.Prepare();
        }
        command.BindInt(1, cacheValue);
        command.BindText(2, serverNick);
        command.BindText(3, facilityKey);
        command.BindText(4, imageFileName);
        // Outside a batch the statement is finished at once, while in a batch it stays ready for
        // the next call.
        command.ExecuteNonQuery(!batch);
    };
    if (callerCommand != nullptr) {
        // The caller holds the slot and its transaction; a failure is left to it.
        try {
            update(*callerCommand, true);
            return true;
        } catch (const SQLiteException& e) {
            // The broken statement is released here, but whether to go on or give up the
            // transaction is the caller's decision.
            callerCommand->Finalize();
            SetLastError(StrFormat("CCacheManager::UpdateGlobbItemCacheStatus - Code: %d, Msg: %s", e.GetErrorCode(),
                                   e.GetErrorMsg().c_str()));
            return false;
        }
    }
    return RunOnCacheCommand("CCacheManager::UpdateGlobbItemCacheStatus", &m_strLastError, false,
                             [&](SQLiteCommand& command) {
                                 SQLiteTransaction transaction(command);
                                 update(command, false);
                                 transaction.Commit();
                                 return true;
                             });
}

// Reports through its output arguments; the return value only tells whether the query ran. The
// offline flag is written only when a row was found, so a caller has to give it a starting value,
// as GetStudyCacheState does.
bool CCacheManager::IsThereCacheRecordForStudy(const CObjID& study, bool& exists, bool& offline)
{
    return RunOnCacheCommand(
        "CCacheManager::IsThereCacheRecordForStudy", &m_strLastError, false, [&](SQLiteCommand& command) {
            command.SetCommandText("SELECT ServerNick FROM CACHE_GLOBA WHERE ServerNick = ? AND Facility = ? AND "
                                   "StudyUID = ?");
            command.Prepare();
            BindIdentity(command, 1, study);
            int count = 0;
            bool lastOffline = false;
            while (command.Step() == SQLiteCommand::kRow) {
                ++count;
                // The server nick is the only column read, because it alone tells an offline
                // record from an online one.
                lastOffline = command.GetString(0) == kOfflineServerNick;
            }
            command.Finalize();
            if (count != 0)
                offline = lastOffline;
            exists = count != 0;
            return true;
        });
}

// The join makes a series count only when its study also has a row in CACHE_GLOBA; object rows
// without a study row give false. As in the study check, the answer is in exists and not in the
// return value.
bool CCacheManager::IsThereCacheRecordForSeries(const CObjID& study, const std::string& seriesUid, bool& exists)
{
    return RunOnCacheCommand(
        "CCacheManager::IsThereCacheRecordForSeries", &m_strLastError, false, [&](SQLiteCommand& command) {
            command.SetCommandText(
                "SELECT count(*) FROM CACHE_GLOBA a INNER JOIN CACHE_GLOBB b on a.ServerNick = b.ServerNick AND "
                "a.Facility = b.Facility AND a.StudyUID = b.StudyUID WHERE b.ServerNick = ? AND b.Facility = ? AND "
                "b.StudyUID = ? AND b.SeriesUID = ?");
            command.Prepare();
            BindIdentity(command, 1, study);
            command.BindText(4, seriesUid);
            int count = 0;
            if (command.Step() == SQLiteCommand::kRow)
                count = command.GetInt(0);
            command.Finalize();
            exists = count != 0;
            return true;
        });
}

// Copies a study, its object list and an access row for the current user in one transaction. The
// study starts with local status 0, since the copy statement selects a literal 0 for it. Both
// digests come along, so a later IsStudyGlobbChanged against the same list finds no change.
bool CCacheManager::AddStudyCacheInfo(int monitor, const CObjID& study)
{
    return RunOnCacheCommand("CCacheManager::AddStudyCacheInfo", &m_strLastError, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        RunForMonitorAndStudy(command, kCopyGlobaFromTemp, monitor, study);
        // Without this test, a study missing from the working table would link the user to
        // whatever row was inserted last, because the last row id is not reset by an insert that
        // adds nothing.
        if (command.GetChanges() > 0) {
            // Has to be read before the next insert, which replaces the last row id.
            const std::int64_t globaKey = command.GetLastInsertRowId();
            command.SetCommandText("INSERT INTO CACHE_USER_ACCESS(   UserKey, GlobaKey ) VALUES (?, ?) ");
            command.Prepare();
            command.BindInt64(1, g_nCacheUserKey);
            command.BindInt64(2, globaKey);
            command.ExecuteNonQuery(true);
        }
        // Object rows left over from an earlier copy are cleared first; otherwise the study would
        // list the same objects twice.
        RunForIdentity(command, kDeleteStudyGlobb, study);
        RunForMonitorAndStudy(command, kCopyGlobbFromTemp, monitor, study);
        transaction.Commit();
        return true;
    });
}

// Compares the stored list digest with that of the monitor's list. The return value tells whether
// a comparison was possible and changed holds the answer, so changed must not be read after false.
bool CCacheManager::IsStudyGlobbChanged(int monitor, const CObjID& study, bool& changed)
{
    return RunOnCacheCommand("CCacheManager::IsStudyGlobbChanged", &m_strLastError, false, [&](SQLiteCommand& command) {
        // Digests are compared as stored, with their full length: two digests that agree
        // only up to a zero byte differ.
        command.SetCommandText(
            "SELECT CASE WHEN c.GlobbMD5 = t.GlobbMD5 THEN 0 ELSE 1 END FROM CACHE_GLOBA c INNER JOIN TEMP_GLOBA t "
            "ON c.ServerNick = t.ServerNick AND c.Facility = t.Facility AND c.StudyUID = t.StudyUID "
            "WHERE c.GlobbMD5 IS NOT NULL AND t.GlobbMD5 IS NOT NULL AND length(c.GlobbMD5) > 0 AND "
            "length(t.GlobbMD5) > 0 AND t.MonitorIdx = ? AND c.ServerNick = ? AND c.Facility = ? AND "
            "c.StudyUID = ?");
        command.Prepare();
        command.BindInt(1, monitor);
        BindIdentity(command, 2, study);
        // The query yields only 0 or 1, so -1 still standing after the loop means that no pair of
        // usable digests was found. NULL and empty digests are filtered out in the query and end
        // up here too.
        int value = -1;
        while (command.Step() == SQLiteCommand::kRow)
            value = command.GetInt(0);
        command.Finalize();
        if (value == -1)
            return false;
        changed = value != 0;
        return true;
    });
}

// The return value is the answer itself, unlike in the other checks, which use an output argument.
// One matching row is enough.
bool CCacheManager::IsForwardingStudy(const CObjID& patient, const CObjID& study)
{
    return RunOnCacheCommand("CCacheManager::IsForwardingStudy", &m_strLastError, false, [&](SQLiteCommand& command) {
        command.SetCommandText("SELECT count(*) FROM FORWARDED_IMAGES_INFO WHERE ServerNick = ? AND Facility = ? AND "
                               "PatientID = ? AND StudyUID = ?");
        command.Prepare();
        // Server and facility are taken from the study; the patient contributes only its UID.
        command.BindText(1, study.GetServerNick());
        command.BindText(2, study.GetFacility().GetKey());
        command.BindText(3, patient.GetUID());
        command.BindText(4, study.GetUID());
        int count = -1;
        if (command.Step() == SQLiteCommand::kRow)
            count = command.GetInt(0);
        command.Finalize();
        return count > 0;
    });
}

// Replaces the study's object rows with the monitor's list without losing what is already cached.
// Suppose A and B are cached with value 2 and the new list holds A and C, with C still NULL. A
// takes over 2, C becomes -1, the old rows go, and A with 2 and C with -1 are copied in. B is gone
// from the table, which is why GetFilesToDelete has to queue its file beforehand.
bool CCacheManager::UpdateCacheGlobbFromTemp(int monitor, const CObjID& study, bool& flag)
{
    return RunOnCacheCommand(
        "CCacheManager::UpdateCacheGlobbFromTemp", &m_strLastError, false, [&](SQLiteCommand& command) {
            flag = false;
            SQLiteTransaction transaction(command);
            // Objects in both lists keep the cache value they have.
            command.SetCommandText(
                "UPDATE TEMP_GLOBB SET IsItemCached = (SELECT c.IsItemCached FROM CACHE_GLOBB c WHERE "
                "c.ServerNick = TEMP_GLOBB.ServerNick AND c.Facility = TEMP_GLOBB.Facility AND "
                "c.StudyUID = TEMP_GLOBB.StudyUID AND c.SeriesUID = TEMP_GLOBB.SeriesUID AND "
                "c.ImageSopUID = TEMP_GLOBB.ImageSopUID AND c.ServerNick = ? AND c.Facility = ? AND "
                "c.StudyUID = ?) "
                "WHERE EXISTS (SELECT 1 FROM CACHE_GLOBB c WHERE c.ServerNick = TEMP_GLOBB.ServerNick AND "
                "c.Facility = TEMP_GLOBB.Facility AND c.StudyUID = TEMP_GLOBB.StudyUID AND "
                "c.SeriesUID = TEMP_GLOBB.SeriesUID AND c.ImageSopUID = TEMP_GLOBB.ImageSopUID) AND "
                "ServerNick = ? AND Facility = ? AND StudyUID = ?");
            command.Prepare();
            // The same identity is bound twice: parameters 1 to 3 serve the subselect and 4 to 6
            // the outer condition. The EXISTS test keeps objects that are new in the list out of
            // this update; otherwise the empty subselect would set their value to NULL.
            BindIdentity(command, 1, study);
            BindIdentity(command, 4, study);
            command.ExecuteNonQuery(true);

            // New objects have to be marked -1, because UpdateStudyCacheStatus counts exactly that
            // value as missing; a NULL would not be counted, and the study would look complete.
            RunForIdentity(command,
                           "UPDATE TEMP_GLOBB   SET IsItemCached = -1 WHERE   IsItemCached is NULL AND   "
                           "ServerNick = ? AND Facility = ? AND StudyUID = ?",
                           study);
            // Must come after the cache values were carried over, since this removes the rows they
            // were read from.
            RunForIdentity(command, kDeleteStudyGlobb, study);
            RunForMonitorAndStudy(command, kCopyGlobbFromTemp, monitor, study);

            // Storing the new list's digest makes the next IsStudyGlobbChanged report no change;
            // without it the same list would be copied again each time. If no working row matches,
            // including its patient ID, the digest becomes NULL and the study is no longer
            // comparable.
            command.SetCommandText(
                "UPDATE CACHE_GLOBA SET GlobbMD5 = (SELECT t.GlobbMD5 FROM TEMP_GLOBA t WHERE "
                "t.PatientID = CACHE_GLOBA.PatientID AND t.ServerNick = CACHE_GLOBA.ServerNick AND "
                "t.Facility = CACHE_GLOBA.Facility AND t.StudyUID = CACHE_GLOBA.StudyUID AND t.MonitorIdx = ? AND "
                "t.ServerNick = ? AND t.Facility = ? AND t.StudyUID = ?) "
                "WHERE ServerNick = ? AND Facility = ? AND StudyUID = ?");
            command.Prepare();
            command.BindInt(1, monitor);
            BindIdentity(command, 2, study);
            BindIdentity(command, 5, study);
            command.ExecuteNonQuery(true);

            transaction.Commit();
            return true;
        });
}

// Counts the study's objects of class type 1 and how many of them have reached the given cache
// level. With values -1, 1, 3 and 3, level 3 gives a total of 4 and 2 cached, and level 1 gives 3
// cached. Objects of other class types are left out of both numbers.
bool CCacheManager::GetStudyGlobbStats(const CObjID& study, int level, int& total, int& cached)
{
    // Level 4 is counted as level 3, so both give the same result.
    if (level == 4)
        level = 3;
    return RunOnCacheCommand("CCacheManager::GetStudyGlobbStats", &m_strLastError, false, [&](SQLiteCommand& command) {
        command.SetCommandText("SELECT count(*) FROM CACHE_GLOBB WHERE ServerNick = ? AND Facility = ? AND "
                               "StudyUID = ? AND ImageSopClassType = ?");
        command.Prepare();
        BindIdentity(command, 1, study);
        command.BindInt(4, 1);
        int count = 0;
        if (command.Step() == SQLiteCommand::kRow)
            count = command.GetInt(0);
        command.Finalize();
        total = count;
        // With no objects the second query is pointless, and cached is still set so that the
        // caller gets both numbers.
        if (total == 0) {
            cached = 0;
            return true;
        }
        // The comparison is at least and not equal, so an object at a higher level also counts for
        // the lower ones. Those marked -1 stay out of any level from 0 up.
        command.SetCommandText("SELECT count(*) FROM CACHE_GLOBB WHERE ServerNick = ? AND Facility = ? AND "
                               "StudyUID = ? AND IsItemCached >= ? AND ImageSopClassType = ?");
        command.Prepare();
        BindIdentity(command, 1, study);
        command.BindInt(4, level);
        command.BindInt(5, 1);
        count = 0;
        if (command.Step() == SQLiteCommand::kRow)
            count = command.GetInt(0);
        command.Finalize();
        cached = count;
        return true;
    });
}

// Loads the patient's study from the cache into a list and lets each study in it renew its digest.
// One updated study is enough for success; if nothing loads, no patient is found or no study is
// updated, the result is false and the last error says which case it was.
bool CCacheManager::UpdateGlobaHash(const CObjID& patient, const CObjID& study)
{
    VQ_LOG(LOG_TRACE, "Enter into CCacheManager::UpdateGlobaHash");
    GLOBAFile list;
    // The list is read from the cache tables and not from a monitor's working list.
    if (!list.LoadFromDB(0, GLOBAFile::kSourceCache, patient, study, false, false)) {
        SetLastError("CCacheManager::UpdateGlobaHash - Unable to load globa from database for specified patientID "
                     "and StudyUID");
        return false;
    }
    if (list.GetFirstPatient() == nullptr) {
        SetLastError("GLOBAFile::UpdateGlobaHash - There is no patient to update");
        return false;
    }
    bool updated = false;
    for (GLOBAFile::Patient* p = list.GetFirstPatient(); p != nullptr; p = GLOBAFile::GetNextPatient(p)) {
        // The walk goes on after the first success, so every study in the list gets its update.
        for (GLOBAFile::Study* s = p->GetFirstStudy(); s != nullptr; s = GLOBAFile::GetNextStudy(s)) {
            if (s->UpdateGlobaHash())
                updated = true;
        }
    }
    if (!updated) {
        SetLastError("GLOBAFile::UpdateGlobaHash - No studies were updated");
        return false;
    }
    VQ_LOG(LOG_TRACE, "Exit from CCacheManager::UpdateGlobaHash");
    return true;
}
