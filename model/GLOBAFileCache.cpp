// Keeping the study lists and the cache in step: digests, status and power-mode columns, the
// count of unsent local changes and the monitors that have a list.

#include "model/GLOBAFile.h"

#include "foundation/UtilitiesText.h"
#include "model/StudyListDatabase.h"

using studylist::RunOnCacheCommand;

namespace {

// The order of the placeholders is a contract with the binding code in
// UpdateCacheRecordsWithHashCheck, which counts parameters instead of naming them. The SET part
// takes 1 to 33 (PatientName is 1, PowerModeStatus 26, GlobaMD5 32, Comparison 33) and the WHERE
// part takes 34 to 37. A column added or moved here needs the same change in the binding sequence,
// or later values land in the wrong columns.
constexpr const char* kUpdateCachedStudy =
    "UPDATE CACHE_GLOBA   SET PatientName = ?, PatientStudyCount = ?, PatientSex = ?, PatientDOB = ?, "
    "PatientSSN = ?, StudyDate = ?, Modality = ?, BodyPart = ?, StudyDescription = ?, StudyStatus = ?, "
    "KeyImages = ?, Reports = ?, Orders = ?, AccessionNumber = ?, StudyTime = ?, UrgentActionNeeded = ?, "
    "Urgent = ?, Held = ?, DiscordanceActionNeeded = ?, Discordance = ?, DiscordanceCallUrgency = ?, "
    "DiscordanceRedCall = ?, PatientICN = ?, StudyImages = ?, Priority = ?, PowerModeStatus = ?, StudyKey = ?, "
    "Facility = ?, AETitle = ?, Radiologist = ?, Physician = ?, GlobaMD5 = ?, Comparison = ? "
    "WHERE ServerNick = ? AND Facility = ? AND PatientID = ? AND StudyUID = ?";

// Binds the four values that key a study's CACHE_GLOBA row, from parameter `first` on.
void BindCacheKey(SQLiteCommand& command, int first, const GLOBAFile::Study& study, const std::string& patientId)
{
    // Every statement that uses this helper must list its key as ServerNick, Facility, PatientID,
    // StudyUID, without gaps. The digest query starts it at 1, UpdateGlobaHash at 2 because the
    // digest comes first.
    command.BindText(first, study.ServerNick);
    command.BindText(first + 1, study.Facility.GetKey());
    command.BindText(first + 2, patientId);
    command.BindText(first + 3, study.StudyUID);
}

// The cache compares digests over the dates in their stored form.
void NormaliseDates(GLOBAFile::Patient& patient, GLOBAFile::Study& study)
{
    // Both dates are rewritten in place, so the list itself changes. This has to happen before the
    // digest is calculated and before the dates are bound.
    CUtilities::FormatDate(patient.PatientDOB);
    CUtilities::FormatDate(study.StudyDate);
}

std::string_view HashBytes(const unsigned char* hash, std::size_t size)
{
    // The explicit size keeps zero bytes in the view, which matters because a study digest ends in
    // four of them. The view owns nothing, so the buffer must outlive its use.
    return std::string_view(reinterpret_cast<const char*>(hash), size);
}

}  // namespace

bool GLOBAFile::UpdateCacheRecordsWithHashCheck()
{
    const char* where = "GLOBAFile::UpdateCacheRecordsWithHashCheck";
    return RunOnCacheCommand(where, &ErrorText, false, [&](SQLiteCommand& command) {
        // One transaction covers the whole list. Commit is reached only after the last study, so
        // an early exit leaves the updates uncommitted.
        SQLiteTransaction transaction(command);
        // An empty list is reported as an error, whereas a listed study that has no cache row is
        // passed over silently and the result stays true.
        if (firstPatient_ == nullptr) {
            SetError("GLOBAFile::UpdateCacheRecordsWithHashCheck - There is no patient to update");
            return false;
        }
        for (Patient* patient = firstPatient_.get(); patient != nullptr; patient = patient->next_.get()) {
            // A patient without studies has no cache row; the other patients' rows still count.
            const std::string patientId = patient->GetUID();
            for (Study* study = patient->firstStudy_.get(); study != nullptr; study = study->next_.get()) {
                NormaliseDates(*patient, *study);
                unsigned char hash[Study::kGlobaHashSize];
                // The result can be ignored here because false is returned only for a null buffer.
                study->CalcGlobaHash(hash);

                command.SetCommandText(
                    "SELECT GlobaMD5 FROM CACHE_GLOBA WHERE ServerNick = ? AND Facility = ? AND PatientID = ? AND "
                    "StudyUID = ?");
                command.Prepare();
                BindCacheKey(command, 1, *study, patientId);
                const bool cached = command.Step() == SQLiteCommand::kRow;
                // The blob is read only when a row was found, and it is compared before Finalize
                // ends the query. A stored digest of another length, say 16 bytes against these
                // 20, counts as changed.
                const bool unchanged = cached && command.GetBlob(0) == HashBytes(hash, sizeof(hash));
                // The same command object runs the update next, so the query is finished before
                // its text is replaced.
                command.Finalize();
                // Rows are refreshed here but never inserted: a study missing from the cache stays
                // missing. An unchanged study costs one query and no write.
                if (!cached || unchanged)
                    continue;

                command.SetCommandText(kUpdateCachedStudy);
                command.Prepare();
                // SQLite numbers parameters from 1, hence the increment before each bind. The
                // patient texts bring n to 5 and the study texts to 25, leaving 26 for the
                // power-mode status.
                int n = 0;
                for (const std::string* text : {&patient->PatientName, &patient->PatientStudyCount,
                                                &patient->PatientSex, &patient->PatientDOB, &patient->PatientSSN})
                    command.BindText(++n, *text);
                for (const std::string* text : {&study->StudyDate,
                                                &study->Modality,
                                                &study->BodyPart,
                                                &study->StudyDescription,
                                                &study->StudyStatus,
                                                &study->KeyImages,
                                                &study->Reports,
                                                &study->Orders,
                                                &study->AccessionNumber,
                                                &study->StudyTime,
                                                &study->UrgentActionNeeded,
                                                &study->Urgent,
                                                &study->Held,
                                                &study->DiscordanceActionNeeded,
                                                &study->Discordance,
                                                &study->DiscordanceCallUrgency,
                                                &study->DiscordanceRedCall,
                                                &patient->PatientICN,
                                                &study->StudyImages,
                                                &study->Priority})
                    command.BindText(++n, *text);
                command.BindInt(++n, study->PowerModeStatus);
                command.BindText(++n, study->StudyKey);
                command.BindText(++n, study->Facility.GetKey());
                for (const std::string* text : {&study->AETitle, &study->Radiologist, &study->Physician})
                    command.BindText(++n, *text);
                // The digest is written together with the columns it covers, so the next run finds
                // the row equal and skips it.
                command.BindBlob(++n, HashBytes(hash, sizeof(hash)));
                command.BindText(++n, study->Comparison);
                // n is 33 at this point, so the key fills 34 to 37. Facility is bound twice, as
                // value 28 and as key 35, both from the same field, so the update cannot move a
                // row to another site.
                BindCacheKey(command, n + 1, *study, patientId);
                command.ExecuteNonQuery(true);
            }
        }
        transaction.Commit();
        return true;
    });
}

bool GLOBAFile::Study::UpdateGlobaHash()
{
    // The PatientID is part of the cache key, so a study without a patient cannot address its row.
    if (patient_ == nullptr)
        return false;
    NormaliseDates(*patient_, *this);
    unsigned char hash[kGlobaHashSize];
    CalcGlobaHash(hash);
    // A study has no error text of its own: its failures go to the log only.
    return RunOnCacheCommand("GLOBAFile::Study::UpdateGlobaHash", nullptr, false, [&](SQLiteCommand& command) {
        // Only the digest is written. The row's other columns should already hold this study's
        // values, because UpdateCacheRecordsWithHashCheck skips a row whose digest matches and
        // would leave older columns in place.
        command.SetCommandText(
            "UPDATE CACHE_GLOBA SET GlobaMD5 = ? WHERE ServerNick = ? AND Facility = ? AND PatientID = ? AND "
            "StudyUID = ?");
        command.Prepare();
        command.BindBlob(1, HashBytes(hash, sizeof(hash)));
        BindCacheKey(command, 2, *this, patient_->GetUID());
        command.ExecuteNonQuery(true);
        return true;
    });
}

bool GLOBAFile::UpdateGlobbMD5(int monitor, const CObjID& study, const unsigned char* globbHash)
{
    // Checked before the database is touched. The length cannot be checked, so the caller must
    // supply at least kGlobbHashSize readable bytes.
    if (globbHash == nullptr) {
        SetError("GLOBAFile::UpdateGlobbMD5 - Invalid GlobbMD5 hash pointer");
        return false;
    }
    return RunOnCacheCommand("GLOBAFile::UpdateGlobbMD5", &ErrorText, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        // The monitor is part of the condition, so the same study listed on another monitor keeps
        // its own digest there.
        command.SetCommandText(
            "UPDATE TEMP_GLOBA SET GlobbMD5 = ? WHERE MonitorIdx = ? AND ServerNick = ? AND Facility = ? AND "
            "StudyUID = ?");
        command.Prepare();
        // All 16 bytes, zero bytes included: a digest cut at its first zero byte would let a
        // changed series list pass for the cached one.
        command.BindBlob(1, HashBytes(globbHash, kGlobbHashSize));
        command.BindInt(2, monitor);
        command.BindText(3, study.GetServerNick());
        command.BindText(4, study.GetFacility().GetKey());
        command.BindText(5, study.GetUID());
        command.ExecuteNonQuery(true);
        transaction.Commit();
        return true;
    });
}

bool GLOBAFile::UpdateStudyStatus(const CObjID& study, const std::string& status)
{
    return RunOnCacheCommand("GLOBAFile::UpdateStudyStatus", &ErrorText, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        // With no MonitorIdx in the condition, one statement reaches the study's rows on all
        // monitors. CACHE_GLOBA is not changed here.
        command.SetCommandText(
            "UPDATE TEMP_GLOBA   SET StudyStatus = ? WHERE ServerNick = ? AND Facility = ? AND StudyUID = ?");
        command.Prepare();
        command.BindText(1, status);
        command.BindText(2, study.GetServerNick());
        command.BindText(3, study.GetFacility().GetKey());
        command.BindText(4, study.GetUID());
        command.ExecuteNonQuery(true);
        transaction.Commit();
        return true;
    });
}

bool GLOBAFile::UpdatePowerModeStatusFromCache()
{
    return RunOnCacheCommand(
        "GLOBAFile::UpdatePowerModeStatusFromCache", &ErrorText, false, [](SQLiteCommand& command) {
            // The subquery runs for each TEMP_GLOBA row, on all monitors, and matches on the full
            // four-part key. A row without a counterpart in the cache gets NULL, since an empty
            // scalar subquery yields NULL.
            command.SetCommandText("UPDATE TEMP_GLOBA SET PowerModeStatus = (  SELECT PowerModeStatus   FROM "
                                   "CACHE_GLOBA WHERE CACHE_GLOBA.ServerNick = TEMP_GLOBA.ServerNick AND "
                                   "CACHE_GLOBA.Facility = TEMP_GLOBA.Facility AND CACHE_GLOBA.PatientID = "
                                   "TEMP_GLOBA.PatientID AND CACHE_GLOBA.StudyUID = TEMP_GLOBA.StudyUID)");
            command.ExecuteNonQuery(true);
            return true;
        });
}

int GLOBAFile::GetNotSentFileCount(const CObjID& study)
{
    return RunOnCacheCommand("GLOBAFile::GetNotSentFileCount", &ErrorText, 0, [&](SQLiteCommand& command) {
        // An object whose IsItemSent is NULL is not counted, because NULL <> 1 is not true in SQL.
        command.SetCommandText(
            "SELECT count(*) FROM CHANGED_GLOBB WHERE ServerNick = ? AND Facility = ? AND StudyUID = ? AND "
            "IsItemSent <> 1");
        command.Prepare();
        command.BindText(1, study.GetServerNick());
        command.BindText(2, study.GetFacility().GetKey());
        command.BindText(3, study.GetUID());
        const int count = command.Step() == SQLiteCommand::kRow ? command.GetInt(0) : 0;
        command.Finalize();
        return count;
    });
}

std::string GLOBAFile::NotSentKey(const CObjID& study)
{
    // The tab keeps the parts apart: "A" with "BC" and "AB" with "C" would otherwise give the same
    // key. GetStudiesWithNotSentFiles builds its keys from table columns in this same order, and
    // lookups work only while both agree.
    return study.GetServerNick() + '\t' + study.GetFacility().GetKey() + '\t' + study.GetUID();
}

std::set<std::string> GLOBAFile::GetStudiesWithNotSentFiles()
{
    std::set<std::string> keys;
    RunOnCacheCommand("GLOBAFile::GetStudiesWithNotSentFiles", &ErrorText, false, [&](SQLiteCommand& command) {
        // Rows with a NULL key part are left out, in line with GetNotSentFileCount, whose equality
        // tests cannot match NULL either.
        command.SetCommandText(
            "SELECT DISTINCT ServerNick, Facility, StudyUID FROM CHANGED_GLOBB WHERE IsItemSent <> 1 AND "
            "ServerNick IS NOT NULL AND Facility IS NOT NULL AND StudyUID IS NOT NULL");
        command.Prepare();
        while (command.Step() == SQLiteCommand::kRow)
            keys.insert(command.GetString(0) + '\t' + command.GetString(1) + '\t' + command.GetString(2));
        command.Finalize();
        return true;
    });
    return keys;
}

void GLOBAFile::GetActiveMonitorsIndexes(std::vector<std::uint32_t>& monitors)
{
    RunOnCacheCommand("GLOBAFile::GetActiveMonitorsIndexes", nullptr, false, [&](SQLiteCommand& command) {
        // DISTINCT removes repeats within this query only. The vector is not cleared first, so a
        // caller that passes a filled one keeps its entries and may get the same monitor twice.
        command.SetCommandText("SELECT DISTINCT MonitorIdx FROM TEMP_GLOBA");
        command.Prepare();
        while (command.Step() == SQLiteCommand::kRow)
            monitors.push_back(static_cast<std::uint32_t>(command.GetInt(0)));
        command.Finalize();
        return true;
    });
}
