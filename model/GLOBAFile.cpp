/*
 * Holds patient records and their studies as singly linked chains, in which each record owns the
 * next one and raw tail pointers make appending quick. Records arrive either from key/value text
 * through Parse or as one complete row through Update; both use FindOrAddPatient and AddStudy,
 * which return an existing record instead of a second one. An index by lower-case patient ID
 * spares walking the patient chain. In the text the order of lines matters, since a field belongs
 * to the patient or study opened before it.
 */
#include "model/GLOBAFile.h"

#include "foundation/Log.h"
#include "foundation/MD5.h"
#include "foundation/StringUtils.h"
#include "model/GLOBBFile.h"
#include "model/StudyListText.h"

#include <cstring>
#include <algorithm>
#include <new>

// ---- Patient ---------------------------------------------------------------------------------

GLOBAFile::Patient::Patient(const CObjID& identity) : CObjID(identity)
{}

// Detaches both chains before the members are destroyed. Freeing the first patient of a list thus
// frees all that follow, and each of them releases its own studies in the same way.
GLOBAFile::Patient::~Patient()
{
    // Chains of thousands of records are freed one by one, not by recursion.
    std::unique_ptr<Study> study = std::move(firstStudy_);
    // The move takes next_ out of the record before that record is deleted, so its destructor
    // finds no successor and the call depth stays constant.
    while (study != nullptr)
        study = std::move(study->next_);
    std::unique_ptr<Patient> patient = std::move(next_);
    while (patient != nullptr)
        patient = std::move(patient->next_);
}

// The identity is rebuilt with the server and UID it had. Because the UID is unchanged, the
// patient's entry in patientsById_ still lies under the right key.
void GLOBAFile::Patient::SetFacility(const CFacility& facility)
{
    CObjID::operator=(CObjID(GetServerNick(), facility, GetUID()));
}

// ---- Study -----------------------------------------------------------------------------------

GLOBAFile::Study::Study(const CObjID& identity, Patient* patient)
    : ServerNick(identity.GetServerNick()), StudyUID(identity.GetUID()), Facility(identity.GetFacility()),
      patient_(patient)
{}

// Frees the studies behind this one in a loop. When the patient's destructor runs the chain, next_
// is already empty here and the loop does nothing.
GLOBAFile::Study::~Study()
{
    std::unique_ptr<Study> study = std::move(next_);
    while (study != nullptr)
        study = std::move(study->next_);
}

// The buffer must hold kGlobaHashSize bytes. The digest covers the patient's texts as well, so a
// corrected patient name changes the hash of each of that patient's studies.
bool GLOBAFile::Study::CalcGlobaHash(unsigned char* hash) const
{
    if (hash == nullptr) {
        VQ_LOG(LOG_ERROR, "GLOBAFile::Study::CalcGlobaHash - Invalid output buffer");
        return false;
    }
    MD5Context context;
    MD5Init(&context);
    const auto feed = [&context](const std::string& text) { MD5Update(&context, text.data(), text.size()); };
    if (patient_ != nullptr) {
        feed(patient_->GetUID());
        feed(patient_->PatientName);
        feed(patient_->PatientStudyCount);
        feed(patient_->PatientSex);
        feed(patient_->PatientDOB);
        feed(patient_->PatientSSN);
        feed(patient_->PatientICN);
    }
    // The order of the fields is part of the digest: moving, adding or dropping one changes the
    // hashes, which then no longer match any computed before. KeyImages, Reports, Orders, State
    // and PowerModeStatus are not fed, so a change in them alone leaves the hash the same.
    for (const std::string* field :
         {&StudyUID, &StudyDate, &Modality, &BodyPart, &StudyDescription, &StudyStatus, &AccessionNumber, &StudyTime,
          &UrgentActionNeeded, &Urgent, &Held, &DiscordanceActionNeeded, &Discordance, &DiscordanceCallUrgency,
          &DiscordanceRedCall, &StudyKey, &StudyImages, &Priority})
        feed(*field);
    feed(Facility.GetKey());
    for (const std::string* field :
         {&AETitle, &Location, &StudyArrivedDate, &StudyLastUpdatedDate, &Radiologist, &Physician, &Comparison})
        feed(*field);
    MD5Final(hash, &context);
    // MD5 yields 16 bytes; the rest is zeroed so that the whole buffer depends on the input alone
    // and can be compared in full.
    std::memset(hash + 16, 0, kGlobaHashSize - 16);
    return true;
}

// Accepts "true" in any letter case; an empty text means no orders.
bool GLOBAFile::Study::HasOrders() const
{
    return ToUpper(Orders) == "TRUE";
}

bool GLOBAFile::Study::HasReports() const
{
    return ToUpper(Reports) == "TRUE";
}

// The code rises with the answer: 1 when action is needed but no answer is recorded, then 2 to 4
// from agreement to strong disagreement. An answer that is none of the three texts gives 0, the
// same as when no action is needed.
int DiscordanceFromText(const GLOBAFile::Study& study)
{
    if (study.DiscordanceActionNeeded != "true")
        return 0;
    if (study.DiscordanceRedCall.empty())
        return 1;
    if (study.DiscordanceRedCall == "AGREE")
        return 2;
    if (study.DiscordanceRedCall == "DISAGREE")
        return 3;
    if (study.DiscordanceRedCall == "STRONGLYDISAGREE")
        return 4;
    return 0;
}

// ---- the list --------------------------------------------------------------------------------

GLOBAFile::GLOBAFile() = default;

GLOBAFile::~GLOBAFile()
{
    Clear();
}

// The index and lastPatient_ only borrow the records that firstPatient_ owns, so all three are
// reset together; a leftover pointer would make the next append write into freed memory. ErrorText
// and NoticeText are not touched.
void GLOBAFile::Clear()
{
    patientsById_.clear();
    firstPatient_.reset();
    lastPatient_ = nullptr;
    patientCount_ = 0;
    studyCount_ = 0;
}

// Replaces the text collected so far, whereas Parse and AddStudy append to it.
void GLOBAFile::SetError(const std::string& message)
{
    ErrorText = message;
    VQ_LOG(LOG_ERROR, "%s", message.c_str());
}

// The lower-case ID only narrows the search, and Equals decides. Patients with one ID on two
// servers share a bucket but remain separate records. Null means that memory ran out.
GLOBAFile::Patient* GLOBAFile::FindOrAddPatient(const CObjID& identity)
{
    try {
        std::vector<Patient*>& candidates = patientsById_[ToLower(identity.GetUID())];
        for (Patient* patient : candidates) {
            if (patient->Equals(identity))
                return patient;
        }
        auto patient = std::make_unique<Patient>(identity);
        Patient* added = patient.get();
        // Indexing comes before linking because it is the last step that can throw. If it does,
        // the local unique_ptr still owns the record and frees it, and the chain and the counter
        // are unchanged.
        candidates.push_back(added);
        // The first record becomes the head of the chain; each later one hangs on the tail, so
        // patients keep the order in which they arrived.
        if (lastPatient_ == nullptr)
            firstPatient_ = std::move(patient);
        else
            lastPatient_->next_ = std::move(patient);
        lastPatient_ = added;
        ++patientCount_;
        return added;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Both arguments must be non-null. The raw pointer is taken before ownership moves into the chain,
// as `study` is empty afterwards.
GLOBAFile::Study* GLOBAFile::LinkStudy(Patient* patient, std::unique_ptr<Study> study)
{
    Study* added = study.get();
    if (patient->lastStudy_ == nullptr)
        patient->firstStudy_ = std::move(study);
    else
        patient->lastStudy_->next_ = std::move(study);
    patient->lastStudy_ = added;
    ++studyCount_;
    return added;
}

// A study that already exists is returned with a warning in ErrorText, so null is left for a
// missing patient or exhausted memory. The search walks all studies of the patient, so its cost
// grows with their number.
GLOBAFile::Study* GLOBAFile::AddStudy(Patient* patient, const CObjID& identity)
{
    if (patient == nullptr)
        return nullptr;
    try {
        const std::string uid = identity.GetUID();
        const std::string server = identity.GetServerNick();
        const CFacility facility = identity.GetFacility();
        for (Study* study = patient->firstStudy_.get(); study != nullptr; study = study->next_.get()) {
            // An empty server or facility in the identity matches any. Parse relies on this: it
            // passes no facility, so a repeated StudyUID still finds the study after an order
            // facility line has given it one.
            if (study->StudyUID == uid && (server.empty() || server == study->ServerNick) &&
                (facility.IsEmpty() || facility.Equals(study->Facility))) {
                ErrorText += "WARN: ";
                ErrorText += "  Study with specified Id already added";
                ErrorText += "  StudyUID: " + uid;
                return study;
            }
        }
        return LinkStudy(patient, std::make_unique<Study>(identity, patient));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Reads line by line and keeps a current patient and a current study, to which the following
// fields are written. Records read before a failure stay in the list, so false does not mean that
// it is empty.
bool GLOBAFile::Parse(std::string_view text, const std::string& serverNick)
{
    Patient* patient = nullptr;
    Study* study = nullptr;
    std::size_t pos = 0;
    std::string_view line;
    std::string key;
    std::string value;
    while (ReadTextLine(text, pos, line)) {
        if (!SplitKeyValueLine(line, key, value)) {
            // A line that does not split into key and value costs only itself; reading goes on
            // with the next one.
            ErrorText += "WARN: ";
            ErrorText += "   Invalid GLOBA file format: ";
            continue;
        }
        if (key == "Glob") {
            if (value == "PatientList")
                continue;
            if (value == "Warning") {
                // The block is read again from the start of the text, not from the current line,
                // so NoticeText is filled only when the warning opens the text.
                ReadWarningHeader(text);
                return true;
            }
        } else if (key == "HeaderSize" || key == "BodySize") {
            continue;
        }

        const int index = GetGlobKeyIndex(key);
        // This depends on the order of the key constants: a key numbered below kGlobStudyUID, or
        // from kGlobImageOrientationPatient to kGlobAETitle, never reaches the switch. A new key
        // that should be read must be numbered outside these ranges.
        if (index < kGlobStudyUID || (index >= kGlobImageOrientationPatient && index <= kGlobAETitle))
            continue;

        switch (index) {
        case kGlobPatientID:
            // The facility is not known yet at this point; an order facility line supplies it
            // later.
            patient = FindOrAddPatient(CObjID(serverNick, CFacility(), value));
            if (patient == nullptr) {
                ErrorText += "ERR: ";
                ErrorText += "   Failed to add patient ";
                ErrorText += " PatientID: " + value;
                return false;
            }
            continue;
        case kGlobStudyUID:
            // A study cannot exist without its patient, so a study line ahead of any patient line
            // ends the parse.
            if (patient == nullptr)
                return false;
            study = AddStudy(patient, CObjID(serverNick, CFacility(), value));
            if (study == nullptr) {
                ErrorText += "ERR: ";
                ErrorText += "   Failed to add study info ";
                ErrorText += " StudyUID: " + value;
                return false;
            }
            continue;
        case kGlobStudyTime:
            // Stricter than the other study fields: those are passed over while no study is open,
            // but a time without a study makes the parse fail.
            if (study == nullptr)
                return false;
            FormatDicomTime(value);
            study->StudyTime = value;
            continue;
        case kGlobPatientName:
        case kGlobPatientStudyCount:
        case kGlobPatientSex:
        case kGlobPatientDOB:
        case kGlobPatientSSN:
        case kGlobPatientICN:
            if (patient == nullptr)
                continue;
            switch (index) {
            case kGlobPatientName: patient->PatientName = value; break;
            case kGlobPatientStudyCount: patient->PatientStudyCount = value; break;
            case kGlobPatientSex: patient->PatientSex = value; break;
            case kGlobPatientDOB: patient->PatientDOB = value; break;
            case kGlobPatientSSN: patient->PatientSSN = value; break;
            default: patient->PatientICN = value; break;
            }
            continue;
        default: break;
        }

        // Study fields ahead of the first study line have no record to go to and are dropped.
        if (study == nullptr)
            continue;
        switch (index) {
        case kGlobStudyDate: study->StudyDate = value; break;
        case kGlobStudyModality: study->Modality = value; break;
        case kGlobStudyBodyPart: study->BodyPart = value; break;
        case kGlobStudyDescription: study->StudyDescription = value; break;
        case kGlobStudyStatus: study->StudyStatus = value; break;
        case kGlobStudyHasKeyImages: study->KeyImages = value; break;
        case kGlobStudyHasReports: study->Reports = value; break;
        case kGlobStudyHasOrder: study->Orders = value; break;
        case kGlobStudyAccessionNumber: study->AccessionNumber = value; break;
        case kGlobHoldReason: study->Held = value; break;
        case kGlobUrgentActionNeeded: study->UrgentActionNeeded = value; break;
        case kGlobUrgent: study->Urgent = value; break;
        case kGlobDiscordanceActionNeeded: study->DiscordanceActionNeeded = value; break;
        case kGlobDiscordance: study->Discordance = value; break;
        // Two keys fill the same field; if both occur, the later line wins.
        case kGlobImagesCount:
        case kGlobStudyImageCount: study->StudyImages = value; break;
        case kGlobRequestedProcedurePriority: study->Priority = value; break;
        case kGlobState: study->State = value; break;
        case kGlobStudyArrivalDate: study->StudyArrivedDate = value; break;
        // Appended to the arrival date, so the date line has to come first: "20240105" followed by
        // "1030" gives "20240105 1030". In the reverse order the date would overwrite the time.
        case kGlobStudyArrivalTime: study->StudyArrivedDate += " " + value; break;
        case kGlobStudyOrigin: study->AETitle = value; break;
        case kGlobOrderFacility:
            // The patient takes the facility along with the study, so after several studies it
            // carries the one named last.
            study->Facility = value;
            if (patient != nullptr)
                patient->SetFacility(CFacility(value));
            break;
        case kGlobOrderLocation: study->Location = value; break;
        case kGlobStudyRefPhy: study->Physician = value; break;
        default: break;
        }
    }
    return true;
}

// Expects exactly Glob, HeaderSize and BodySize on the first three lines, in that order. On any
// deviation NoticeText keeps its former content.
bool GLOBAFile::ReadWarningHeader(std::string_view text)
{
    std::size_t pos = 0;
    std::string_view line;
    std::string key;
    std::string value;
    if (!ReadTextLine(text, pos, line) || !SplitKeyValueLine(line, key, value) || key != "Glob" || value != "Warning")
        return false;
    if (!ReadTextLine(text, pos, line) || !SplitKeyValueLine(line, key, value) || key != "HeaderSize")
        return false;
    if (!ReadTextLine(text, pos, line) || !SplitKeyValueLine(line, key, value) || key != "BodySize")
        return false;
    int bodySize = 0;
    std::size_t numberPos = 0;
    // Negative sizes must be turned away before the cast to size_t, where -1 would become the
    // largest possible value and take in all the remaining text.
    if (!ScanInteger(value, numberPos, bodySize, 10) || bodySize < 0)
        return false;
    // A body size larger than what arrived takes what is there.
    const std::size_t count = std::min(static_cast<std::size_t>(bodySize), text.size() - pos);
    // After the third line pos stands at the start of the body. With a BodySize of 500 and 120
    // characters left, 120 are taken.
    NoticeText.assign(text.substr(pos, count));
    return true;
}

// Stores one complete row. Every listed field is overwritten, also by an empty text, so when a
// study or patient comes twice the last row wins.
bool GLOBAFile::Update(const std::string& patientId, const std::string& patientName,
                       const std::string& patientStudyCount, const std::string& patientSex,
                       const std::string& patientDob, const std::string& patientSsn, const std::string& patientIcn,
                       const std::string& studyUid, const std::string& studyDate, const std::string& modality,
                       const std::string& bodyPart, const std::string& studyDescription, const std::string& studyStatus,
                       const std::string& keyImages, const std::string& reports, const std::string& orders,
                       const std::string& accessionNumber, const std::string& studyTime, const std::string& studyKey,
                       const std::string& studyImages, const std::string& urgentActionNeeded, const std::string& urgent,
                       const std::string& held, const std::string& discordanceActionNeeded,
                       const std::string& discordanceRedCall, const std::string& discordance,
                       const std::string& priority, int powerModeStatus, const std::string& facilityKey,
                       const std::string& aeTitle, const std::string& location, const std::string& studyArrivedDate,
                       const std::string& studyLastUpdatedDate, const std::string& state,
                       const std::string& radiologist, const std::string& physician, const std::string& comparison,
                       const std::string& serverNick)
{
    // The facility is part of the identity from the start here, unlike in Parse, so no later
    // SetFacility is needed.
    Patient* patient = FindOrAddPatient(CObjID(serverNick, facilityKey, patientId));
    if (patient == nullptr) {
        SetError("GLOBAFile::Update - Failed to update the patient");
        return false;
    }
    patient->PatientName = patientName;
    patient->PatientStudyCount = patientStudyCount;
    patient->PatientSex = patientSex;
    patient->PatientDOB = patientDob;
    patient->PatientSSN = patientSsn;
    patient->PatientICN = patientIcn;

    Study* study = AddStudy(patient, CObjID(serverNick, facilityKey, studyUid));
    // The patient added or changed above stays in the list even if its study could not be added.
    if (study == nullptr) {
        SetError("GLOBAFile::Update - Failed to add the study");
        return false;
    }
    // The identity fields are assigned again, here and below with Facility and ServerNick, because
    // AddStudy may return an older record that matched through an empty server or facility. It
    // then carries exactly the values of this row.
    study->StudyUID = studyUid;
    study->StudyDate = studyDate;
    study->Modality = modality;
    study->BodyPart = bodyPart;
    study->StudyDescription = studyDescription;
    study->StudyStatus = studyStatus;
    study->KeyImages = keyImages;
    study->Reports = reports;
    study->Orders = orders;
    study->AccessionNumber = accessionNumber;
    study->StudyTime = studyTime;
    study->StudyKey = studyKey;
    study->StudyImages = studyImages;
    study->UrgentActionNeeded = urgentActionNeeded;
    study->Urgent = urgent;
    study->Held = held;
    study->DiscordanceActionNeeded = discordanceActionNeeded;
    study->DiscordanceRedCall = discordanceRedCall;
    study->Discordance = discordance;
    study->Priority = priority;
    study->PowerModeStatus = powerModeStatus;
    study->Facility = facilityKey;
    study->AETitle = aeTitle;
    study->Location = location;
    study->StudyArrivedDate = studyArrivedDate;
    study->StudyLastUpdatedDate = studyLastUpdatedDate;
    study->State = state;
    study->Radiologist = radiologist;
    study->Physician = physician;
    study->Comparison = comparison;
    study->ServerNick = serverNick;
    return true;
}
