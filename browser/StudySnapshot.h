#pragma once
// A copy of one study (without its series) with a copy of its patient, kept by the windows that
// show a study's order or reports for longer than the patient list keeps its studies: the lists
// delete their studies at every reload, so a window never fills a page from the list's study.

#include <memory>

class APatient;
class AStudy;

class CStudySnapshot {
public:
    // Copies of the study and of its patient (when it has one); null makes none.
    static std::shared_ptr<const CStudySnapshot> Of(const AStudy* study);

    ~CStudySnapshot();
    CStudySnapshot(const CStudySnapshot&) = delete;
    CStudySnapshot& operator=(const CStudySnapshot&) = delete;

    const AStudy* Study() const { return m_study; }

private:
    CStudySnapshot() = default;

    std::unique_ptr<APatient> m_patient;   // owns m_study when the study had a patient
    std::unique_ptr<AStudy> m_ownedStudy;  // the copy of a study without a patient
    const AStudy* m_study = nullptr;
};
