/*
 * Copies a study, and its patient if it has one, into a snapshot independent of the originals; the
 * patient's copy takes ownership of the study's copy, or else the snapshot owns it directly.
 */
#include "browser/StudySnapshot.h"

#include "model/APatient.h"
#include "model/AStudy.h"

std::shared_ptr<const CStudySnapshot> CStudySnapshot::Of(const AStudy* study)
{
    if (study == nullptr)
        return nullptr;
    std::shared_ptr<CStudySnapshot> snapshot(new CStudySnapshot());
    std::unique_ptr<AStudy> copy = study->Clone(false);
    if (study->patient != nullptr) {
        snapshot->m_patient = study->patient->Clone(false);
        snapshot->m_study = snapshot->m_patient->AddStudy(std::move(copy));
    } else {
        snapshot->m_ownedStudy = std::move(copy);
        snapshot->m_study = snapshot->m_ownedStudy.get();
    }
    return snapshot;
}

// Defined here because the unique_ptr members need the complete types to delete them.
CStudySnapshot::~CStudySnapshot() = default;
