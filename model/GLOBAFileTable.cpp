// The study-list working table TEMP_GLOBA: one row per study of the list a monitor shows.

#include "model/GLOBAFile.h"

#include "foundation/UtilitiesText.h"
#include "model/StudyListDatabase.h"

#include <unordered_map>
#include <vector>

using studylist::RunOnCacheCommand;

namespace {

// Keeps the study lists of the monitors in one SQLite table and moves them between that table and
// the patient and study chains in memory. StoreToDB writes the chains as rows, the loaders select
// rows and pass each to ReadStudyRow, which rebuilds the chains, and the delete methods remove
// rows by the identities found in the chains or by monitor. The table must exist before rows are
// stored or loaded. The primary key allows a study once per monitor, server, site and patient,
// which is what the duplicate handling in StoreToDB relies on.
constexpr const char* kCreateTempGloba =
    "CREATE TABLE IF NOT EXISTS TEMP_GLOBA("
    "MonitorIdx INTEGER, ServerNick text, PatientID text, PatientName text, PatientStudyCount text, "
    "PatientSex text, PatientDOB text, PatientSSN text, PatientICN text, StudyUID text, StudyDate text, "
    "Modality text, BodyPart text, StudyDescription text, StudyStatus text, KeyImages text, Reports text, "
    "Orders text, AccessionNumber text, StudyTime text, UrgentActionNeeded text, Urgent text, Held text, "
    "DiscordanceActionNeeded text, Discordance text, DiscordanceCallUrgency text, DiscordanceRedCall text, "
    "GlobaMD5 text, GlobbMD5 text, IsDicomDir INTEGER, StudyKey text, StudyImages text, Priority text, "
    "PowerModeStatus INTEGER, Facility text, AETitle text, Location text, StudyArrivedDate text, "
    "StudyLastUpdatedDate text, BatchPending INTEGER, Radiologist text, Physician text, Comparison text, "
    "PRIMARY KEY (MonitorIdx, ServerNick, Facility, PatientID, StudyUID))";

// The column order here is the order in which StoreToDB binds its values, so both must change
// together. GlobaMD5 and GlobbMD5 are not named and stay NULL in the rows written with it.
constexpr const char* kInsertTempGloba =
    "INSERT INTO TEMP_GLOBA (MonitorIdx, ServerNick, PatientID, PatientName, PatientStudyCount, PatientSex, "
    "PatientDOB, PatientSSN, StudyUID, StudyDate, Modality, BodyPart, StudyDescription, StudyStatus, KeyImages, "
    "Reports, Orders, AccessionNumber, StudyTime, UrgentActionNeeded, Urgent, Held, DiscordanceActionNeeded, "
    "Discordance, DiscordanceCallUrgency, DiscordanceRedCall, IsDicomDir, StudyKey, PatientICN, StudyImages, "
    "Priority, PowerModeStatus, Facility, AETitle, Location, StudyArrivedDate, StudyLastUpdatedDate, BatchPending, "
    "Radiologist, Physician, Comparison) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The 38 columns every loader selects, in the order ReadStudyRow reads them.
constexpr const char* kColumnsBeforeLastUpdated =
    "SELECT PatientID, PatientName, PatientStudyCount, PatientSex, PatientDOB, PatientSSN, PatientICN, StudyUID, "
    "StudyDate, Modality, BodyPart, StudyDescription, StudyStatus, KeyImages, Reports, Orders, AccessionNumber, "
    "StudyTime, ServerNick, StudyKey, StudyImages, Priority, PowerModeStatus, Facility, AETitle, Location, "
    "StudyArrivedDate, ";
// The select list is split in two so that the caller can put either the real StudyLastUpdatedDate
// or a constant between the parts without shifting the columns that follow.
constexpr const char* kColumnsAfterLastUpdated =
    ", UrgentActionNeeded, Urgent, Held, DiscordanceActionNeeded, Discordance, DiscordanceCallUrgency, "
    "DiscordanceRedCall, Radiologist, Physician, Comparison ";

// Marks the studies for which a key object was made here and not yet listed by the server.
constexpr const char* kMarkLocalKeyImages =
    "UPDATE TEMP_GLOBA SET KeyImages = 'true' WHERE   EXISTS (SELECT 1 FROM CHANGED_GLOBB "
    "WHERE CHANGED_GLOBB.ServerNick = TEMP_GLOBA.ServerNick AND CHANGED_GLOBB.Facility = TEMP_GLOBA.Facility "
    "AND CHANGED_GLOBB.StudyUID = TEMP_GLOBA.StudyUID AND CHANGED_GLOBB.ImageSopClassType = 2) "
    "AND MonitorIdx = ?";

// A row belongs to a site when the first name of its facility key is the site's name, or when
// its comparison text holds the name (the name's LIKE wildcards escaped).
constexpr const char* kFacilityCondition =
    " AND (substr(Facility, 1, instr(Facility || char(10), char(10)) - 1) = ? OR Comparison LIKE ? ESCAPE '\\')";

// Puts a backslash before each LIKE wildcard and before the backslash itself, so that the name is
// matched literally: A_1 becomes A\_1 and no longer matches AB1. It works only with a LIKE that
// names the backslash as its ESCAPE character.
std::string EscapeLikePattern(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Result columns count from 0 in the order of the select list, so a column added to the select
// needs its entry at the same place here. The 27 columns of the first part take 0 to 26, which
// puts StudyLastUpdatedDate at 27.
enum StudyRowColumn : int {
    kColPatientID,
    kColPatientName,
    kColPatientStudyCount,
    kColPatientSex,
    kColPatientDOB,
    kColPatientSSN,
    kColPatientICN,
    kColStudyUID,
    kColStudyDate,
    kColModality,
    kColBodyPart,
    kColStudyDescription,
    kColStudyStatus,
    kColKeyImages,
    kColReports,
    kColOrders,
    kColAccessionNumber,
    kColStudyTime,
    kColServerNick,
    kColStudyKey,
    kColStudyImages,
    kColPriority,
    kColPowerModeStatus,
    kColFacility,
    kColAETitle,
    kColLocation,
    kColStudyArrivedDate,
    kColStudyLastUpdatedDate,
    kColUrgentActionNeeded,
    kColUrgent,
    kColHeld,
    kColDiscordanceActionNeeded,
    kColDiscordance,
    kColDiscordanceCallUrgency,
    kColDiscordanceRedCall,
    kColRadiologist,
    kColPhysician,
    kColComparison,
};

// Commits its update before the loader runs its select, so that rows read from the working table
// already carry the mark. It only ever sets the text true and never takes a mark back.
void MarkLocalKeyImages(SQLiteCommand& command, int monitor)
{
    SQLiteTransaction transaction(command);
    command.SetCommandText(kMarkLocalKeyImages);
    command.Prepare();
    command.BindInt(1, monitor);
    command.ExecuteNonQuery(true);
    transaction.Commit();
}

// Runs one statement of fixed text with the monitor and the server nickname in a transaction
// of its own; a constraint error is only logged as a duplicate dummy record.
bool RunMonitorServerStatement(SQLiteCommand& command, const char* where, const char* sql, int monitor,
                               const std::string& serverNick)
{
    SQLiteTransaction transaction(command);
    command.SetCommandText(sql);
    command.Prepare();
    command.BindInt(1, monitor);
    command.BindText(2, serverNick);
    try {
        command.ExecuteNonQuery(true);
    } catch (const SQLiteException& e) {
        // Any other database error goes on to the caller, and the Commit below is then not
        // reached.
        if (e.GetErrorCode() != studylist::kSQLiteConstraint)
            throw;
        VQ_LOG(LOG_WARNING, "%s -  The dummy record for monitor %d duplicate found, skipped", where, monitor);
        command.Finalize();
    }
    transaction.Commit();
    return true;
}

}  // namespace

// An existing table is left as it is, rows and columns alike, so a change to the column list takes
// effect only after DropGlobaTable.
bool GLOBAFile::CreateGlobaTable()
{
    return RunOnCacheCommand("GLOBAFile::CreateGlobaTable", &ErrorText, false, [](SQLiteCommand& command) {
        command.SetCommandText(kCreateTempGloba);
        command.ExecuteNonQuery(true);
        return true;
    });
}

bool GLOBAFile::DropGlobaTable()
{
    return RunOnCacheCommand("GLOBAFile::DropGlobaTable", &ErrorText, false, [](SQLiteCommand& command) {
        command.SetCommandText("DROP TABLE IF EXISTS TEMP_GLOBA");
        command.ExecuteNonQuery(true);
        return true;
    });
}

// Writes the whole list in one transaction, so the rows become permanent together at the Commit
// near the end. Rows already in the table are not replaced: a study whose key is present is
// skipped and the older row stays.
bool GLOBAFile::StoreToDB(int monitor, const std::string& serverNick, bool isDicomDir)
{
    return RunOnCacheCommand("GLOBAFile::StoreToDB", &ErrorText, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        command.SetCommandText(kInsertTempGloba);
        command.Prepare();
        // An empty list counts as a failure here, whereas the delete methods that walk the list
        // treat it as success.
        if (firstPatient_ == nullptr) {
            SetError("GLOBAFile::StoreToDB - There is no patient to store");
            return false;
        }
        for (Patient* patient = firstPatient_.get(); patient != nullptr; patient = patient->next_.get()) {
            if (patient->firstStudy_ == nullptr) {
                const std::string warning =
                    StrFormat("GLOBAFile::StoreToDB - There are no studies to store, skipping patient %s [%s]",
                              patient->PatientName.c_str(), patient->GetUID().c_str());
                VQ_LOG(LOG_WARNING, "%s", warning.c_str());
                // The warning is added to the error text although the call can still return true,
                // so a filled ErrorText alone does not mean that storing failed.
                ErrorText += warning;
                continue;
            }
            const std::string patientId = patient->GetUID();
            for (Study* study = patient->firstStudy_.get(); study != nullptr; study = study->next_.get()) {
                // Studies marked DELETED get no row, and a row stored for them earlier is not
                // removed here.
                if (study->State == "DELETED")
                    continue;
                // Both dates are formatted in the list itself, not in copies, so the objects in
                // memory change along with what is stored.
                CUtilities::FormatDate(patient->PatientDOB);
                CUtilities::FormatDate(study->StudyDate);
                // Placeholders count from 1, and raising n before each bind keeps the numbers in
                // step with the insert's columns. A value added in the middle needs its column at
                // the same place in the statement.
                int n = 0;
                command.BindInt(++n, monitor);
                command.BindText(++n, serverNick);
                command.BindText(++n, patientId);
                for (const std::string* text : {&patient->PatientName, &patient->PatientStudyCount,
                                                &patient->PatientSex, &patient->PatientDOB, &patient->PatientSSN})
                    command.BindText(++n, *text);
                for (const std::string* text :
                     {&study->StudyUID, &study->StudyDate, &study->Modality, &study->BodyPart, &study->StudyDescription,
                      &study->StudyStatus, &study->KeyImages, &study->Reports, &study->Orders, &study->AccessionNumber,
                      &study->StudyTime, &study->UrgentActionNeeded, &study->Urgent, &study->Held,
                      &study->DiscordanceActionNeeded, &study->Discordance, &study->DiscordanceCallUrgency,
                      &study->DiscordanceRedCall})
                    command.BindText(++n, *text);
                command.BindInt(++n, isDicomDir ? 1 : 0);
                command.BindText(++n, study->StudyKey);
                command.BindText(++n, patient->PatientICN);
                command.BindText(++n, study->StudyImages);
                command.BindText(++n, study->Priority);
                command.BindInt(++n, study->PowerModeStatus);
                command.BindText(++n, study->Facility.GetKey());
                for (const std::string* text :
                     {&study->AETitle, &study->Location, &study->StudyArrivedDate, &study->StudyLastUpdatedDate})
                    command.BindText(++n, *text);
                // New rows start as not pending, so DeleteAllPatientsForMonitor removes them even
                // when it is told to keep pending ones.
                command.BindInt(++n, 0);  // BatchPending
                for (const std::string* text : {&study->Radiologist, &study->Physician, &study->Comparison})
                    command.BindText(++n, *text);
                try {
                    command.Step();
                    // The prepared statement is used again for the next study and has to be reset
                    // after each step.
                    command.Reset();
                } catch (const SQLiteException& e) {
                    if (e.GetErrorCode() != studylist::kSQLiteConstraint)
                        throw;
                    // The key is already present, either from an earlier store or from a study
                    // that occurs twice in this list. The loop goes on, so one duplicate does not
                    // cost the other rows.
                    VQ_LOG(LOG_WARNING, "The study '%s' duplicate found, skipped", study->StudyUID.c_str());
                    studylist::ResetAfterConstraintError(command);
                }
            }
        }
        command.Finalize();
        transaction.Commit();
        return true;
    });
}

// Turns the current row into a study under its patient, using the fixed column positions, so the
// command must stand on a row of the shared select list. On failure the error text is set and the
// rows read before stay in the list.
bool GLOBAFile::ReadStudyRow(SQLiteCommand& command, const char* where, bool workList)
{
    const std::string patientId = command.GetString(kColPatientID);
    const std::string serverNick = command.GetString(kColServerNick);
    const std::string facilityKey = command.GetString(kColFacility);
    const std::string studyKey = command.GetString(kColStudyKey);
    const std::string studyUid = command.GetString(kColStudyUID);

    // The work list groups a patient's studies by site only for rows that carry a study key.
    const std::string patientFacility = (!workList || !studyKey.empty()) ? facilityKey : std::string();
    // With workList set, rows without a study key get a patient identity with an empty site, so
    // the same PatientID at two sites of one server yields one identity there. In all other cases
    // each site has its own.
    Patient* patient = FindOrAddPatient(CObjID(serverNick, patientFacility, patientId));
    if (patient == nullptr) {
        SetError(StrFormat("%s - Failed to add patient with PatientID=%s", where, patientId.c_str()));
        return false;
    }
    // These fields are written for each row, so when a patient has several rows the values of the
    // last one read remain.
    patient->PatientName = command.GetString(kColPatientName);
    patient->PatientStudyCount = command.GetString(kColPatientStudyCount);
    patient->PatientSex = command.GetString(kColPatientSex);
    patient->PatientDOB = MakeNiceDate(command.GetString(kColPatientDOB));
    patient->PatientSSN = command.GetString(kColPatientSSN);
    patient->PatientICN = command.GetString(kColPatientICN);

    // The study keeps the full site key from its row even when the patient above was given an
    // empty one.
    Study* study = AddStudy(patient, CObjID(serverNick, facilityKey, studyUid));
    if (study == nullptr) {
        SetError(StrFormat("%s - Failed to add study info for StudyUID=%s", where, studyUid.c_str()));
        return false;
    }
    study->StudyDate = MakeNiceDate(command.GetString(kColStudyDate));
    study->ServerNick = serverNick;
    study->StudyKey = studyKey;
    study->Modality = command.GetString(kColModality);
    study->BodyPart = command.GetString(kColBodyPart);
    study->StudyDescription = command.GetString(kColStudyDescription);
    study->StudyStatus = command.GetString(kColStudyStatus);
    study->KeyImages = command.GetString(kColKeyImages);
    study->Reports = command.GetString(kColReports);
    study->Orders = command.GetString(kColOrders);
    study->AccessionNumber = command.GetString(kColAccessionNumber);
    study->StudyTime = command.GetString(kColStudyTime);
    study->StudyImages = command.GetString(kColStudyImages);
    study->Priority = command.GetString(kColPriority);
    study->PowerModeStatus = command.GetInt(kColPowerModeStatus);
    study->Facility = facilityKey;
    study->AETitle = command.GetString(kColAETitle);
    study->Location = command.GetString(kColLocation);
    study->StudyArrivedDate = command.GetString(kColStudyArrivedDate);
    study->StudyLastUpdatedDate = command.GetString(kColStudyLastUpdatedDate);
    study->UrgentActionNeeded = command.GetString(kColUrgentActionNeeded);
    study->Urgent = command.GetString(kColUrgent);
    study->Held = command.GetString(kColHeld);
    study->DiscordanceActionNeeded = command.GetString(kColDiscordanceActionNeeded);
    study->Discordance = command.GetString(kColDiscordance);
    study->DiscordanceCallUrgency = command.GetString(kColDiscordanceCallUrgency);
    study->DiscordanceRedCall = command.GetString(kColDiscordanceRedCall);
    study->Radiologist = command.GetString(kColRadiologist);
    study->Physician = command.GetString(kColPhysician);
    study->Comparison = command.GetString(kColComparison);
    return true;
}

// Replaces the list with rows from the cache table when source is kSourceCache, otherwise from
// this monitor's rows in the working table. An empty patient or study UID drops that condition, so
// with both empty the whole cache or the monitor's whole list is read. The sorting flag is not
// used, and the select sets no order.
bool GLOBAFile::LoadFromDB(int monitor, int source, const CObjID& patient, const CObjID& study, bool /*noSorting*/,
                           bool allFacilities)
{
    return RunOnCacheCommand("GLOBAFile::LoadFromDB", &ErrorText, false, [&](SQLiteCommand& command) {
        Clear();
        MarkLocalKeyImages(command, monitor);

        const bool fromCache = source == kSourceCache;
        const bool hasPatient = !patient.IsUIDEmpty();
        const bool hasStudy = !study.IsUIDEmpty();
        std::string sql = kColumnsBeforeLastUpdated;
        // The cache select supplies an empty text in place of this date, which keeps the later
        // columns at the positions ReadStudyRow expects.
        sql += fromCache ? "'' as StudyLastUpdatedDate" : "StudyLastUpdatedDate";
        sql += kColumnsAfterLastUpdated;
        std::vector<std::string> texts;
        if (fromCache) {
            sql += "FROM CACHE_GLOBA";
            if (hasPatient && hasStudy) {
                sql += " WHERE PatientID = ? AND ServerNick = ? AND Facility = ? AND StudyUID = ?";
                // The texts are collected in the order of the question marks, since they are bound
                // by position further down. When both identities are given, server and site come
                // from the study.
                texts = {patient.GetUID(), study.GetServerNick(), study.GetFacility().GetKey(), study.GetUID()};
            } else if (hasPatient) {
                sql += " WHERE ServerNick = ? AND Facility = ? AND PatientID = ?";
                texts = {patient.GetServerNick(), patient.GetFacility().GetKey(), patient.GetUID()};
            } else if (hasStudy) {
                sql += " WHERE ServerNick = ? AND Facility = ? AND StudyUID = ?";
                texts = {study.GetServerNick(), study.GetFacility().GetKey(), study.GetUID()};
            }
        } else {
            sql += "FROM TEMP_GLOBA WHERE MonitorIdx = ?";
            if (hasPatient || hasStudy) {
                const std::string siteName = (hasPatient ? patient : study).GetFacility().GetName();
                // The site narrows the search only when a patient or a study is asked for, and not
                // when all facilities are wanted or the identity names no site.
                if (!allFacilities && !siteName.empty()) {
                    // The condition appends a line feed to the key before searching for one, so a
                    // key with a single name is cut correctly too: for SITE1, line feed, SITE2 as
                    // for SITE1 alone, the compared part is SITE1.
                    sql += kFacilityCondition;
                    texts.push_back(siteName);
                    // The percent signs are added after escaping, so they stay wildcards and the
                    // name may stand anywhere in the comparison text.
                    texts.push_back("%" + EscapeLikePattern(siteName) + "%");
                }
            }
            if (hasPatient) {
                sql += " AND PatientID = ?";
                texts.push_back(patient.GetUID());
            }
            if (hasStudy) {
                sql += " AND StudyUID = ?";
                texts.push_back(study.GetUID());
            }
        }

        command.SetCommandText(sql);
        command.Prepare();
        int n = 0;
        // Only the working table select starts with a monitor placeholder. For the cache the texts
        // begin at position 1.
        if (!fromCache)
            command.BindInt(++n, monitor);
        for (const std::string& text : texts)
            command.BindText(++n, text);
        while (command.Step() == SQLiteCommand::kRow) {
            if (!ReadStudyRow(command, "GLOBAFile::LoadFromDB", false))
                return false;
        }
        command.Finalize();
        // Finding no row gives false, the same result as an error, though nothing is added to the
        // error text at this point.
        return firstPatient_ != nullptr;
    });
}

// Builds the work list of one radiologist: the studies on this monitor and server that have the
// status ASSIGNED. The list is replaced, and the result is false when no row is found.
bool GLOBAFile::LoadForMonitorServerAndRadilogist(int monitor, const std::string& serverNick,
                                                  const std::string& radiologist)
{
    const char* where = "GLOBAFile::LoadForMonitorServerAndRadilogist";
    return RunOnCacheCommand(where, &ErrorText, false, [&](SQLiteCommand& command) {
        Clear();
        MarkLocalKeyImages(command, monitor);
        std::string sql = kColumnsBeforeLastUpdated;
        sql += "StudyLastUpdatedDate";
        sql += kColumnsAfterLastUpdated;
        // Priority outranks age: STAT sorts as 1, ASAP as 2 and the rest as 3, so an ASAP study of
        // today comes before a routine one of last week. Within a priority the earlier study date
        // comes first.
        sql += "FROM TEMP_GLOBA WHERE MonitorIdx = ? AND ServerNick = ? AND Radiologist = ? AND StudyStatus = ? "
               "ORDER BY CASE WHEN Priority = 'STAT' THEN '1' WHEN Priority = 'ASAP' THEN '2' ELSE '3' END ASC, "
               "StudyDate ASC, SUBSTR(StudyTime, 7,2) ASC, SUBSTR(StudyTime, 0,5) ASC";
        command.SetCommandText(sql);
        command.Prepare();
        command.BindInt(1, monitor);
        command.BindText(2, serverNick);
        command.BindText(3, radiologist);
        command.BindText(4, std::string_view("ASSIGNED"));
        while (command.Step() == SQLiteCommand::kRow) {
            // The work list flag makes ReadStudyRow leave the site out of the patient identity
            // when a row has no study key.
            if (!ReadStudyRow(command, where, true))
                return false;
        }
        command.Finalize();
        return firstPatient_ != nullptr;
    });
}

// Removes all rows of the listed patients at the sites where their listed studies lie, including
// rows of studies that are not in the list. An empty list is a success and leaves the database
// untouched.
bool GLOBAFile::DeletePatientsFromDB(int monitor, const std::string& serverNick)
{
    if (firstPatient_ == nullptr)
        return true;
    // Distinct (server, site, PatientID) identities, found among those of the same folded UID.
    std::vector<CObjID> identities;
    // Holds positions in identities rather than pointers, because that vector may move its
    // elements as it grows. Folding the case only narrows the candidates; Equals makes the
    // decision.
    std::unordered_map<std::string, std::vector<std::size_t>> byUid;
    for (Patient* patient = firstPatient_.get(); patient != nullptr; patient = patient->next_.get()) {
        for (Study* study = patient->firstStudy_.get(); study != nullptr; study = study->next_.get()) {
            // The site is taken from the study, as one patient may hold studies of several. Three
            // studies at sites A, A and B give two identities and so two delete statements.
            CObjID identity(serverNick, study->Facility, patient->GetUID());
            std::vector<std::size_t>& same = byUid[ToLower(patient->GetUID())];
            bool seen = false;
            for (std::size_t index : same)
                seen = seen || identities[index].Equals(identity);
            if (!seen) {
                same.push_back(identities.size());
                identities.push_back(identity);
            }
        }
    }
    return RunOnCacheCommand("GLOBAFile::DeletePatientsFromDB", &ErrorText, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        command.SetCommandText(
            "DELETE FROM TEMP_GLOBA WHERE MonitorIdx = ? AND ServerNick = ? AND Facility = ? AND PatientID = ?");
        command.Prepare();
        for (const CObjID& identity : identities) {
            command.BindInt(1, monitor);
            command.BindText(2, identity.GetServerNick());
            command.BindText(3, identity.GetFacility().GetKey());
            command.BindText(4, identity.GetUID());
            command.Step();
            command.Reset();
        }
        command.Finalize();
        transaction.Commit();
        return true;
    });
}

// Removes just the rows of the listed studies, so other studies of the same patients stay. The
// five conditions cover the whole primary key. State is not looked at, so studies marked DELETED
// lose their rows as well.
bool GLOBAFile::DeleteStudiesFromDB(int monitor, const std::string& serverNick)
{
    if (firstPatient_ == nullptr)
        return true;
    return RunOnCacheCommand("GLOBAFile::DeleteStudiesFromDB", &ErrorText, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        command.SetCommandText("DELETE FROM TEMP_GLOBA WHERE MonitorIdx = ? AND ServerNick = ? AND Facility = ? AND "
                               "PatientID = ? AND StudyUID = ?");
        command.Prepare();
        for (Patient* patient = firstPatient_.get(); patient != nullptr; patient = patient->next_.get()) {
            for (Study* study = patient->firstStudy_.get(); study != nullptr; study = study->next_.get()) {
                command.BindInt(1, monitor);
                command.BindText(2, serverNick);
                // The site must be given as the same key text that StoreToDB wrote, otherwise no
                // row matches, which is not reported as an error.
                command.BindText(3, study->Facility.GetKey());
                command.BindText(4, patient->GetUID());
                command.BindText(5, study->StudyUID);
                command.Step();
                command.Reset();
            }
        }
        command.Finalize();
        transaction.Commit();
        return true;
    });
}

// Clears one monitor's rows for all servers, without looking at the list in memory, which stays as
// it is.
bool GLOBAFile::DeleteAllPatientsForMonitor(int monitor, bool keepBatchPending)
{
    return RunOnCacheCommand("GLOBAFile::DeleteAllPatientsForMonitor", &ErrorText, false, [&](SQLiteCommand& command) {
        SQLiteTransaction transaction(command);
        // In SQL a comparison with NULL is not true, so rows without a BatchPending value, such as
        // those from InsertDummyStudyToDB, are kept along with the pending ones.
        command.SetCommandText(keepBatchPending ? "DELETE FROM TEMP_GLOBA WHERE MonitorIdx = ? AND BatchPending = 0"
                                                : "DELETE FROM TEMP_GLOBA WHERE MonitorIdx = ?");
        command.Prepare();
        command.BindInt(1, monitor);
        command.ExecuteNonQuery(true);
        transaction.Commit();
        return true;
    });
}

// Adds a row that holds only the monitor and the server and leaves every other column NULL.
// Conditions that compare those columns with a value do not match it, so the radiologist's work
// list never picks it up.
bool GLOBAFile::InsertDummyStudyToDB(int monitor, const std::string& serverNick)
{
    const char* where = "GLOBAFile::InsertDummyStudyToDB";
    return RunOnCacheCommand(where, &ErrorText, false, [&](SQLiteCommand& command) {
        return RunMonitorServerStatement(
            command, where, "INSERT INTO TEMP_GLOBA (MonitorIdx, ServerNick)   VALUES (?, ?)", monitor, serverNick);
    });
}

// Finds the rows by their missing StudyUID, the mark that InsertDummyStudyToDB leaves by naming
// just two columns. If there is none, nothing is deleted and the call still succeeds.
bool GLOBAFile::RemoveDummyStudyToDB(int monitor, const std::string& serverNick)
{
    const char* where = "GLOBAFile::RemoveDummyStudyToDB";
    return RunOnCacheCommand(where, &ErrorText, false, [&](SQLiteCommand& command) {
        return RunMonitorServerStatement(
            command, where, "DELETE FROM TEMP_GLOBA   WHERE MonitorIdx = ? AND ServerNick = ? AND StudyUID IS NULL",
            monitor, serverNick);
    });
}
