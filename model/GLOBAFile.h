#pragma once
// One study list as one server (or medium) gave it: a chain of patients, each with a chain
// of studies. Read from a server's study-list text, stored in the monitor's working table
// TEMP_GLOBA, loaded back from it (or from the cache table CACHE_GLOBA) and kept in step
// with the cache through the studies' digests.
//
// The chains are reached through GetFirstPatient / GetNextPatient and GetFirstStudy /
// GetNextStudy and grow only through FindOrAddPatient and AddStudy, which keep the list's
// lookup index of patients in step with the chain.

#include "foundation/ObjID.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class GLOBBFile;
class SQLiteCommand;
struct GlobaQueryFilter;

class GLOBAFile {
public:
    class Study;

    // A patient of the list; its identity is (server nickname, site, PatientID).
    class Patient : public CObjID {
    public:
        explicit Patient(const CObjID& identity);
        // Frees its studies and the patients that follow it.
        ~Patient();
        Patient(const Patient&) = delete;
        Patient& operator=(const Patient&) = delete;

        std::string GetPatientName() const { return PatientName; }
        std::string GetPatientStudyCount() const { return PatientStudyCount; }
        std::string GetPatientSex() const { return PatientSex; }
        std::string GetPatientDOB() const { return PatientDOB; }
        std::string GetPatientSSN() const { return PatientSSN; }
        std::string GetPatientICN() const { return PatientICN; }
        CObjID GetObjID() const { return CObjID(*this); }

        Study* GetFirstStudy() const { return firstStudy_.get(); }
        // Replaces the site of the identity, keeping server and PatientID.
        void SetFacility(const CFacility& facility);

        std::string PatientName;
        std::string PatientStudyCount;
        std::string PatientSex;
        std::string PatientDOB;
        std::string PatientSSN;
        std::string PatientICN;

    private:
        friend class GLOBAFile;
        std::unique_ptr<Study> firstStudy_;
        Study* lastStudy_ = nullptr;
        std::unique_ptr<Patient> next_;
    };

    // A study of a patient; also the carrier of a study's attributes in the prefetch queue.
    class Study {
    public:
        // Takes server nickname, UID and site of the identity; the patient is not owned.
        Study(const CObjID& identity, Patient* patient);
        // Frees its series list and the studies that follow it.
        ~Study();
        Study(const Study&) = delete;
        Study& operator=(const Study&) = delete;

        static constexpr std::size_t kGlobaHashSize = 20;
        // The digest of the fields that tell whether a cached study changed: 16 MD5 bytes and
        // four zero bytes, written to `hash`. False for a null buffer.
        bool CalcGlobaHash(unsigned char* hash) const;
        // Stores the study's digest in its CACHE_GLOBA row (dates normalised first).
        bool UpdateGlobaHash();

        bool HasOrders() const;
        bool HasReports() const;

        Study* GetNextStudy() const { return next_.get(); }
        Patient* GetPatient() const { return patient_; }

        // The study's identity: server nickname, site and StudyUID.
        CObjID GetObjID() const { return CObjID(ServerNick, Facility, StudyUID); }
        std::string GetFacilityKey() const { return Facility.GetKey(); }
        std::string GetServerNick() const { return ServerNick; }
        std::string GetStudyKey() const { return StudyKey; }
        std::string GetStudyUID() const { return StudyUID; }
        std::string GetStudyDate() const { return StudyDate; }
        std::string GetModality() const { return Modality; }
        std::string GetBodyPart() const { return BodyPart; }
        std::string GetStudyDescription() const { return StudyDescription; }
        std::string GetStudyStatus() const { return StudyStatus; }
        std::string GetKeyImages() const { return KeyImages; }
        std::string GetReports() const { return Reports; }
        std::string GetOrders() const { return Orders; }
        std::string GetAccessionNumber() const { return AccessionNumber; }
        std::string GetStudyTime() const { return StudyTime; }
        std::string GetStudyImages() const { return StudyImages; }
        std::string GetUrgentActionNeeded() const { return UrgentActionNeeded; }
        std::string GetUrgent() const { return Urgent; }
        std::string GetHeld() const { return Held; }
        std::string GetDiscordance() const { return Discordance; }
        std::string GetDiscordanceActionNeeded() const { return DiscordanceActionNeeded; }
        std::string GetDiscordanceRedCall() const { return DiscordanceRedCall; }
        std::string GetDiscordanceCallUrgency() const { return DiscordanceCallUrgency; }
        std::string GetPriority() const { return Priority; }
        std::string GetAETitle() const { return AETitle; }
        std::string GetLocation() const { return Location; }
        std::string GetStudyArrivedDate() const { return StudyArrivedDate; }
        std::string GetStudyLastUpdatedDate() const { return StudyLastUpdatedDate; }
        std::string GetState() const { return State; }
        std::string GetRadiologist() const { return Radiologist; }
        std::string GetPhysician() const { return Physician; }
        std::string GetComparison() const { return Comparison; }

        bool IsPrefetchCopy = false;
        std::string ServerNick;
        std::string StudyKey;
        std::string StudyUID;
        std::string StudyDate;
        std::string Modality;
        std::string BodyPart;
        std::string StudyDescription;
        std::string StudyStatus;
        std::string KeyImages;
        std::string Reports;
        std::string Orders;
        std::string AccessionNumber;
        std::string StudyTime;
        std::string StudyImages;
        std::string UrgentActionNeeded;
        std::string Urgent;
        std::string Held;
        std::string Discordance;
        std::string DiscordanceActionNeeded;
        std::string DiscordanceRedCall;
        std::string DiscordanceCallUrgency;
        std::string Priority;
        int PowerModeStatus = 0;
        CFacility Facility;
        std::string AETitle;
        std::string Location;
        std::string StudyArrivedDate;
        std::string StudyLastUpdatedDate;
        std::string State;
        std::string Radiologist;
        std::string Physician;
        std::string Comparison;
        // Set by the study prefetch once it has the study's series list.
        std::unique_ptr<GLOBBFile> SeriesList;
        bool PrefetchImagesQueued = false;

    private:
        friend class GLOBAFile;
        std::unique_ptr<Study> next_;
        Patient* patient_;
    };

    // Which table LoadFromDB reads: this one reads CACHE_GLOBA, every other TEMP_GLOBA.
    static constexpr int kSourceCache = 2;

    GLOBAFile();
    virtual ~GLOBAFile();
    GLOBAFile(const GLOBAFile&) = delete;
    GLOBAFile& operator=(const GLOBAFile&) = delete;

    // ---- reading -------------------------------------------------------------------------

    // Reads a study-list text (exactly text.size() bytes) of the server into the list.
    // Invalid lines only add a warning; false for a study key or a study before its parent
    // record, with what was read so far kept.
    bool Parse(std::string_view text, const std::string& serverNick);
    // Reads the warning form ("Glob=Warning", "HeaderSize=", "BodySize=n", then n bytes) from
    // the start of the text into NoticeText; true when a warning text was taken.
    bool ReadWarningHeader(std::string_view text);

    // The first patient equal to the identity (server exact, site by name, PatientID without
    // regard to case), else a new one at the end of the chain.
    Patient* FindOrAddPatient(const CObjID& identity);
    // A new study at the end of the patient's chain; an existing one (with a warning) when
    // the patient already has a study of that UID, server and site.
    Study* AddStudy(Patient* patient, const CObjID& identity);
    // Adds or updates one patient and one study from given values (the medium reader).
    bool Update(const std::string& patientId, const std::string& patientName, const std::string& patientStudyCount,
                const std::string& patientSex, const std::string& patientDob, const std::string& patientSsn,
                const std::string& patientIcn, const std::string& studyUid, const std::string& studyDate,
                const std::string& modality, const std::string& bodyPart, const std::string& studyDescription,
                const std::string& studyStatus, const std::string& keyImages, const std::string& reports,
                const std::string& orders, const std::string& accessionNumber, const std::string& studyTime,
                const std::string& studyKey, const std::string& studyImages, const std::string& urgentActionNeeded,
                const std::string& urgent, const std::string& held, const std::string& discordanceActionNeeded,
                const std::string& discordanceRedCall, const std::string& discordance, const std::string& priority,
                int powerModeStatus, const std::string& facilityKey, const std::string& aeTitle,
                const std::string& location, const std::string& studyArrivedDate,
                const std::string& studyLastUpdatedDate, const std::string& state, const std::string& radiologist,
                const std::string& physician, const std::string& comparison, const std::string& serverNick);

    Patient* GetFirstPatient() const { return firstPatient_.get(); }
    static Patient* GetNextPatient(const Patient* patient)
    {
        return patient != nullptr ? patient->next_.get() : nullptr;
    }
    static Study* GetNextStudy(const Study* study) { return study != nullptr ? study->next_.get() : nullptr; }
    int GetPatientCount() const { return patientCount_; }
    int GetStudyCount() const { return studyCount_; }
    // Frees every patient and study.
    void Clear();

    // Counts the studies that match the filter's criteria (the others stay but do not count);
    // once the result limit is reached the patients that follow are dropped, and a patient
    // left without studies goes. When matches had to be dropped, NoticeText says so. A null
    // filter does nothing.
    void ApplyQueryFilter(const GlobaQueryFilter* filter);

    // ---- the working table TEMP_GLOBA ----------------------------------------------------

    bool CreateGlobaTable();
    bool DropGlobaTable();
    // One row per study of the list for the monitor and server; duplicates are skipped.
    bool StoreToDB(int monitor, const std::string& serverNick, bool isDicomDir);
    // Replaces the list with rows of TEMP_GLOBA (or CACHE_GLOBA for kSourceCache), narrowed
    // by the patient and study identities whose UIDs are set. `noSorting` has no effect: the
    // rows come in table order. True when a patient was loaded.
    bool LoadFromDB(int monitor, int source, const CObjID& patient, const CObjID& study, bool noSorting,
                    bool allFacilities);
    // The monitor's work list of one radiologist: STAT first, then ASAP, then the rest.
    bool LoadForMonitorServerAndRadilogist(int monitor, const std::string& serverNick, const std::string& radiologist);
    bool DeletePatientsFromDB(int monitor, const std::string& serverNick);
    bool DeleteStudiesFromDB(int monitor, const std::string& serverNick);
    bool DeleteAllPatientsForMonitor(int monitor, bool keepBatchPending);
    // The row that marks an answer without a list: only monitor and server set.
    bool InsertDummyStudyToDB(int monitor, const std::string& serverNick);
    bool RemoveDummyStudyToDB(int monitor, const std::string& serverNick);

    // ---- keeping the cache in step -------------------------------------------------------

    // Rewrites the CACHE_GLOBA row of every listed study whose digest differs from the stored
    // one. A patient without studies is skipped.
    bool UpdateCacheRecordsWithHashCheck();
    static constexpr std::size_t kGlobbHashSize = 16;
    // Stores the 16 bytes of a series-list digest in the study's TEMP_GLOBA row.
    bool UpdateGlobbMD5(int monitor, const CObjID& study, const unsigned char* globbHash);
    // Sets the status of the study on every monitor that lists it.
    bool UpdateStudyStatus(const CObjID& study, const std::string& status);
    bool UpdatePowerModeStatusFromCache();
    // Locally changed objects of the study not yet sent to the server; 0 on failure.
    int GetNotSentFileCount(const CObjID& study);
    // The same for every study at once: the keys (NotSentKey) of the studies with such objects;
    // empty on failure. A list of many studies asks once instead of once per study.
    std::set<std::string> GetStudiesWithNotSentFiles();
    static std::string NotSentKey(const CObjID& study);
    // Appends every monitor that has rows in TEMP_GLOBA (the dummy record counts).
    static void GetActiveMonitorsIndexes(std::vector<std::uint32_t>& monitors);

    // Warnings and errors of the reading and of the database methods.
    std::string ErrorText;
    // The text for the user: a server's warning or the result-limit message.
    std::string NoticeText;

private:
    // Logs at the Error level and keeps the message as the error text.
    void SetError(const std::string& message);
    // Appends the study at the end of the patient's chain and counts it.
    Study* LinkStudy(Patient* patient, std::unique_ptr<Study> study);
    // Adds the patient and study of the current row of a loader's query.
    bool ReadStudyRow(SQLiteCommand& command, const char* where, bool workList);

    std::unique_ptr<Patient> firstPatient_;
    Patient* lastPatient_ = nullptr;
    int patientCount_ = 0;
    int studyCount_ = 0;
    // Patients by PatientID folded to lower case, in chain order: the identity's UID and
    // server never change, so the first equal identity is found among few candidates.
    std::unordered_map<std::string, std::vector<Patient*>> patientsById_;
};

// 0 no discordance action, 1 action without a call, 2 agree, 3 disagree, 4 strongly disagree.
int DiscordanceFromText(const GLOBAFile::Study& study);
