// The cache manager's per-image and per-study state: the IMAGE_INFO header rows, the local
// status and caching date of a cached study, its workflow status text, the refresh of a
// study's record after its series list arrived, the batch-pending mark of the working study
// list and the look-up of a patient by the server's study key.

#include "cache/CacheManager.h"

#include "cache/CacheSql.h"
#include "foundation/Log.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "model/StudyListDatabase.h"

using cachesql::BindIdentity;
using cachesql::PrepareOnce;
using cachesql::RunForIdentity;
using studylist::RunOnCacheCommand;

namespace {

// Keeps the state of cached studies in step with what the server sends and what has been stored
// locally. GetStudyCacheState is the centre: it adds an unknown study, leaves an unchanged or
// forwarding one alone, and otherwise replaces the object rows, recomputes the local status and
// deletes dropped files, in that order. Image header rows are written separately by
// StoreImageMetaInfo, either in a caller's batch or in a transaction of its own. The remaining
// methods are small reads and updates, keyed by server, facility and study except where a monitor
// or a study key selects the rows.
constexpr const char* kInsertImageInfo =
    "INSERT OR REPLACE INTO IMAGE_INFO(ServerNick, Facility, StudyUID, ImageSopUID, photometricinterpretation, "
    "imagetype, refuid, rightLabel, topLabel, leftLabel, bottomLabel, classuid, imageDate, imageTime, "
    "refSOPInstanceUID, numberOfFrames, transferSyntax, dataoffset, isCompressed, isLossy, isCT, isLocalizer, "
    "isbigendian, issigned, isinvertcontrast, height, width, bithigh, bitsallocated, bitsstored, sampsperpix, "
    "padding, planar, defwindow, deflevel, winlevMax, winlevMin, measureUnits, bViewingMultiframe, imgnum, slope, "
    "intercept, xspacing, yspacing, slicespacing, slicelocation, zrx, zry, zrz, zcx, zcy, zcz, zpx, zpy, zpz) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The unit code of the image's current marks: millimetres once the image has a pixel spacing.
int MeasureUnits(const AImage& image)
{
    // An existing mark holder decides the unit, whatever the pixel spacing says.
    if (const CMarkHolder* holder = image.GetCurrentMarkHolder())
        return holder->lengthUnit;
    // One missing spacing is enough for pixels: 0.5 by 0 gives pixels, 0.5 by 0.5 millimetres.
    return image.xspacing == 0 || image.yspacing == 0 ? CMarkHolder::kPixels : CMarkHolder::kMillimetres;
}

// Binds by position, so the arrays below must keep the column order of kInsertImageInfo. The
// identity takes parameters 1 to 3, the texts 4 to 15, the first integers 16 to 24, the second
// group 26 to 40 and the doubles 41 to 55. A new column needs a change in the statement and at the
// same place here.
void InsertImageRow(SQLiteCommand& command, const AImage& image)
{
    PrepareOnce(command, kInsertImageInfo);
    BindIdentity(command, 1, image.objID);
    int i = 4;
    for (const std::string* text :
         {&image.ImageSopUID, &image.photometricinterpretation, &image.imagetype, &image.refuid, &image.rightLabel,
          &image.topLabel, &image.leftLabel, &image.bottomLabel, &image.classuid, &image.imageDate, &image.imageTime,
          &image.refSOPInstanceUID})
        command.BindText(i++, *text);
    // A frame count of 0 or less is stored as 1, and the flags are reduced to 0 or 1.
    const int flagsAndSizes[] = {
        std::max(image.numberOfFrames, 1), image.transferSyntax,           image.dataoffset,
        image.isCompressed != 0 ? 1 : 0,   image.isLossy != 0 ? 1 : 0,     image.isCT != 0 ? 1 : 0,
        image.isLocalizer != 0 ? 1 : 0,    image.isbigendian != 0 ? 1 : 0, image.issigned != 0 ? 1 : 0};
    for (const int value : flagsAndSizes)
        command.BindInt(i++, value);
    // The step over parameter 25 keeps the later values in their columns; SQLite treats a
    // parameter that was never bound as NULL.
    ++i;  // isinvertcontrast stays NULL
    const int values[] = {image.height,        image.width,
                          image.bithigh,       image.bitsallocated,
                          image.bitsstored,    image.sampsperpix,
                          image.padding,       image.planar,
                          image.defwindow,     image.deflevel,
                          image.winlevMax,     image.winlevMin,
                          MeasureUnits(image), bViewingMultiframe != 0 ? 1 : 0,
                          image.imgnum};
    for (const int value : values)
        command.BindInt(i++, value);
    const double numbers[] = {image.slope,         image.intercept, image.xspacing, image.yspacing, image.slicespacing,
                              image.slicelocation, image.zrx,       image.zry,      image.zrz,      image.zcx,
                              image.zcy,           image.zcz,       image.zpx,      image.zpy,      image.zpz};
    for (const double value : numbers)
        command.BindDouble(i++, value);
    // Kept prepared for the next row; releasing the command finalises it.
    command.ExecuteNonQuery(false);
}

}  // namespace

// Replaces the image's header row. With a caller's command the row joins that caller's batch and
// the commit is left to the caller; with a null command the method takes a cache command and
// commits by itself. An image without loaded header data is refused in both cases.
bool CCacheManager::StoreImageMetaInfo(SQLiteCommand* callerCommand, AImage* image)
{
    if (image == nullptr)
        return false;
    // The writer's own queued copy: no displayed image is touched.
    image->slicelocation = 0.0;
    if (!image->IsMetaInfoLoaded())
        return false;
    if (callerCommand != nullptr) {
        try {
            InsertImageRow(*callerCommand, *image);
            return true;
        } catch (const SQLiteException& e) {
            // Drops the failed statement, so that the caller's command is not left holding it.
            callerCommand->Finalize();
            SetLastError(StrFormat("CCacheManager::StoreImageMetaInfo - Code: %d, Msg: %s", e.GetErrorCode(),
                                   e.GetErrorMsg().c_str()));
            return false;
        }
    }
    return RunOnCacheCommand("CCacheManager::StoreImageMetaInfo", &m_strLastError, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        InsertImageRow(command, *image);
        transaction.Commit();
        return true;
    });
}

// True means the query ran, not that the study is cached: without a row the status stays -1.
bool CCacheManager::GetLocalStudyStatus(const CObjID& study, int& status)
{
    status = -1;
    return RunOnCacheCommand("CCacheManager::GetLocalStudyStatus", &m_strLastError, false, [&](SQLiteCommand& command) {
        command.SetCommandText(
            "SELECT StudyLocalStatus FROM CACHE_GLOBA WHERE ServerNick = ? AND Facility = ? AND StudyUID = ?");
        command.Prepare();
        BindIdentity(command, 1, study);
        while (command.Step() == SQLiteCommand::kRow)
            status = command.GetInt(0);
        command.Finalize();
        return true;
    });
}

// Stores the local status and, for status 1 only, stamps the caching date on request. Status 0 or
// 2 leaves the old date even when stampDate is set.
bool CCacheManager::SetLocalStudyStatus(const CObjID& study, int status, bool stampDate)
{
    return RunOnCacheCommand("CCacheManager::SetLocalStudyStatus", &m_strLastError, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        command.SetCommandText(
            "UPDATE CACHE_GLOBA SET StudyLocalStatus = ? WHERE ServerNick = ? AND Facility = ? AND StudyUID = ?");
        command.Prepare();
        command.BindInt(1, status);
        BindIdentity(command, 2, study);
        command.ExecuteNonQuery(true);
        // The date is written in the same transaction as the status, so the two change together.
        // SQLite's datetime('now') is in UTC.
        if (status == 1 && stampDate)
            RunForIdentity(command,
                           "UPDATE CACHE_GLOBA SET StudyCachingDate = datetime('now') WHERE ServerNick = ? AND "
                           "Facility = ? AND StudyUID = ?",
                           study);
        transaction.Commit();
        return true;
    });
}

// Writes the text column StudyStatus, which is separate from the number in StudyLocalStatus that
// SetLocalStudyStatus keeps.
bool CCacheManager::UpdateStudyStatus(const CObjID& study, const std::string& statusText)
{
    return RunOnCacheCommand("CCacheManager::UpdateStudyStatus", &m_strLastError, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        command.SetCommandText(
            "UPDATE CACHE_GLOBA SET StudyStatus = ? WHERE ServerNick = ? AND Facility = ? AND StudyUID = ?");
        command.Prepare();
        command.BindText(1, statusText);
        BindIdentity(command, 2, study);
        command.ExecuteNonQuery(true);
        transaction.Commit();
        return true;
    });
}

// Only works out the status; the caller stores it with SetLocalStudyStatus. One object of class
// type 1 that is still marked -1 makes it 0. Otherwise the stored status is kept but raised to at
// least 1: stored 3 stays 3, while 0, or -1 for no row, becomes 1.
bool CCacheManager::UpdateStudyCacheStatus(const CObjID& study, int& status)
{
    return RunOnCacheCommand(
        "CCacheManager::UpdateStudyCacheStatus", &m_strLastError, false, [&](SQLiteCommand& command) {
            command.SetCommandText("SELECT count(*) FROM CACHE_GLOBB WHERE ServerNick = ? AND Facility = ? AND "
                                   "StudyUID = ? AND ImageSopClassType = ? AND IsItemCached = ?");
            command.Prepare();
            BindIdentity(command, 1, study);
            command.BindInt(4, 1);
            command.BindInt(5, -1);
            const int missing = command.Step() == SQLiteCommand::kRow ? command.GetInt(0) : 0;
            command.Finalize();
            if (missing != 0) {
                status = 0;
                return true;
            }
            // Still holding the slot: the nested use gets a command of its own.
            int stored = -1;
            if (!GetLocalStudyStatus(study, stored))
                return false;
            status = stored >= 1 ? stored : 1;
            return true;
        });
}

// Brings the cached copy of a study up to date with the list in the monitor's working tables. The
// output flag is written only when the refresh reaches UpdateCacheGlobbFromTemp; on the earlier
// returns it keeps the caller's value.
bool CCacheManager::GetStudyCacheState(int monitor, const CObjID& patient, const CObjID& study, bool stampDate,
                                       bool& statusFlag1, bool& statusFlag2, bool& flag)
{
    static_cast<void>(statusFlag1);
    static_cast<void>(statusFlag2);
    bool exists = false;
    bool offline = false;
    if (!IsThereCacheRecordForStudy(study, exists, offline))
        return false;
    // A study seen for the first time is copied whole, so there is nothing to compare or delete.
    if (!exists)
        return AddStudyCacheInfo(monitor, study);
    bool changed = false;
    const bool comparable = IsStudyGlobbChanged(monitor, study, changed);
    // Without a digest on both sides the lists cannot be compared. That ends the call for an
    // online study, while an offline one goes on as if its list had changed.
    if (!comparable && !offline)
        return false;
    if (comparable && !changed)
        return true;
    // A study with forwarding entries keeps its rows and files as they are, even though its list
    // differs.
    if (IsForwardingStudy(patient, study))
        return true;
    // The order matters: the dropped objects are found by comparing the old rows with the new
    // list, and the next call overwrites those old rows.
    GetFilesToDelete(monitor, patient, study);
    UpdateCacheGlobbFromTemp(monitor, study, flag);
    int status = 0;
    // Counted on the new rows, so a newly listed image marked -1 takes a complete study back to
    // status 0.
    if (UpdateStudyCacheStatus(study, status))
        SetLocalStudyStatus(study, status, stampDate);
    // Runs last, when the rows already describe the new list, and deletes everything in the queue,
    // including records queued by earlier calls.
    DeleteImageFiles(nullptr);
    return true;
}

// The server comes from the separate argument and not from the study's own identity, which is why
// the parameters are bound one by one. A study absent from the monitor's list changes no row and
// still gives true.
bool CCacheManager::SetBatchPending(int monitor, const std::string& serverNick, const CObjID& study, bool pending)
{
    return RunOnCacheCommand("CCacheManager::SetBatchPending", &m_strLastError, false, [&](SQLiteCommand& command) {
        command.SetCommandText("UPDATE TEMP_GLOBA SET BatchPending = ? WHERE MonitorIdx = ? AND ServerNick = ? AND "
                               "Facility = ? AND StudyUID = ?");
        command.Prepare();
        command.BindInt(1, pending ? 1 : 0);
        command.BindInt(2, monitor);
        command.BindText(3, serverNick);
        command.BindText(4, study.GetFacility().GetKey());
        command.BindText(5, study.GetUID());
        command.ExecuteNonQuery(true);
        return true;
    });
}

// Clears the mark on one monitor's list only; the lists of other monitors keep theirs.
bool CCacheManager::ClearBatchPending(int monitor)
{
    return RunOnCacheCommand("CCacheManager::ClearBatchPending", &m_strLastError, false, [&](SQLiteCommand& command) {
        command.SetCommandText("UPDATE TEMP_GLOBA SET BatchPending = 0 WHERE MonitorIdx = ?");
        command.Prepare();
        command.BindInt(1, monitor);
        command.ExecuteNonQuery(true);
        return true;
    });
}

// Looks the key up across all servers and facilities. The result is false when no row matches or
// the patient ID found is empty.
bool CCacheManager::GetPatientIdByStudyKey(const std::string& studyKey, CObjID& patient)
{
    // Reset first, so that a failed look-up cannot leave the patient of an earlier call in place.
    patient = CObjID();
    return RunOnCacheCommand(
        "CCacheManager::GetPatientIdByStudyKey", &m_strLastError, false, [&](SQLiteCommand& command) {
            command.SetCommandText("SELECT ServerNick, Facility, PatientID FROM CACHE_GLOBA WHERE StudyKey = ?");
            command.Prepare();
            command.BindText(1, studyKey);
            // If several rows carry the key, the last one read wins.
            while (command.Step() == SQLiteCommand::kRow)
                patient = CObjID(command.GetString(0), command.GetString(1), command.GetString(2));
            command.Finalize();
            return !patient.IsUIDEmpty();
        });
}
