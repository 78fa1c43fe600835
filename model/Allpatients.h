#pragma once
// Allpatients: the list of patients one window works on (a monitor frame, its image frame, the
// study browser's lists, the CD/DVD copy dialog). It is filled from the monitor's GLOBA working
// table, filtered for display by the study browser, and receives copies of single series when
// the image frame opens them. It owns its patients. GUI thread only.

#include "foundation/ObjID.h"
#include "model/APatient.h"

#include <memory>
#include <string>
#include <vector>

class ASeries;
class AStudy;

class Allpatients {
public:
    Allpatients();
    virtual ~Allpatients();
    Allpatients(const Allpatients&) = delete;
    Allpatients& operator=(const Allpatients&) = delete;

    // Loads the monitor's studies from TEMP_GLOBA (narrowed to `patientFilter` when its UID is
    // set; every site with allFacilities) and merges them into the list: new patients get their
    // folders, every patient and study takes the texts of its rows. When the server order names
    // several servers, a study that two servers delivered stays once, the copy of the server
    // named first. `databaseFile` is not used. False when nothing was loaded.
    bool OpenPatientListByGlobA(int monitorIndex, const MediaSourceInfo* media, const std::string& databaseFile,
                                const std::vector<std::string>& serverOrder, const CObjID& patientFilter,
                                bool allFacilities);

    // Whether the study browser shows a study in the load state (-1 nothing cached, 0 partly
    // cached, 1 to 4 the status of a fully cached study) under FilterFlags.
    bool IsStudyShown(const AStudy* study, int loadState) const;

    // The first patient equal to the identity (server exact, site by name, PatientID ignoring
    // case); `index` (may be null) -1 when none.
    APatient* FindPatient(const CObjID& id, int* index) const;
    // The first patient of exactly that server nickname and PatientID; the site is not compared.
    APatient* FindPatientByServerAndID(const CObjID& id, int* index) const;
    // The first study, in list order, whose StudyKey equals the text exactly.
    AStudy* FindStudyByKey(const std::string& studyKey) const;

    // Copies the series (with its patient and study when missing) into this list; without
    // allowDuplicate an existing series of that UID takes the missing images. Null when the
    // source lacks a study, a patient or a UID.
    ASeries* AddSeries(ASeries* source, bool allowDuplicate);
    // As AddSeries, with only the images a key object of the source study references; false
    // when there is none (a series this call created is then removed again).
    bool AddKeyImagesOfSeries(ASeries* source);
    // AddSeries for every series of the study; the source study, or null.
    AStudy* AddStudySeries(AStudy* source, bool allowDuplicate);

    // Appends a patient the list then owns and sets its owner.
    APatient* AddPatient(std::unique_ptr<APatient> patient);

    std::unique_ptr<unsigned char[]> ScratchBuffer;
    bool Flag1 = true;
    // Display filter: 0x01 load states -1 and 0, 0x02 states 1 and 4, 0x04 state 2, 0x08 state
    // 3; 0x10 orders, 0x20 reports, 0x40 held, 0x80 urgent action (each pair either-or when both
    // are set); 0x100 ignore the image count.
    int FilterFlags = 0x10F;
    std::vector<std::unique_ptr<APatient>> patients;
    int ActivePatientIndex = 0;

private:
    // Steps 1 to 3 of the copies: the target patient and study of the source series.
    AStudy* TargetStudyOf(ASeries* source);
    // Removes copies of one study that several servers delivered.
    void RemoveStudiesOfOtherServers(const std::vector<std::string>& serverOrder);
};

// Sorts the studies of the study's patient by date, newest first, and numbers them from 1;
// false when the study has no patient or the patient has no studies.
bool RenumberStudies(AStudy* study);
