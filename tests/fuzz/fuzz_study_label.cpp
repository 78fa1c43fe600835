// The study label of a viewer from study texts that a server or a file sent (any bytes): dates
// and times in any form, descriptions in any encoding; and the age text from the two dates.

#include "display/AViewer.h"
#include "foundation/ObjID.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

VQ_FUZZ_TARGET(study_label)
{
    vqfuzz::Fields fields(data, size);
    APatient patient(CObjID("srv", "site", "PID"), "", "", nullptr);
    patient.PatientDOB = fields.Next();
    AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
    study->StudyDate = fields.Next();
    study->StudyTime = fields.Next();
    study->StudyStatus = fields.Next();
    study->AccessionNumber = fields.Next();
    study->BaseStudyDescription = fields.Next();
    study->Modality = fields.Next();
    AViewer viewer;
    viewer.study = study;
    viewer.UpdateLabels();
    const std::string age = AViewer::AgeText(study->StudyDate, patient.PatientDOB);
    if (age.size() > 16)
        __builtin_trap();
    return 0;
}
