#include "model/APatient.h"

#include "model/AStudy.h"

APatient::APatient() = default;

APatient::APatient(const CObjID& id, std::string folderText, std::string secondFolderText,
                   const MediumRecord* mediumRecord)
    : objID(id), folder(std::move(folderText)), secondFolder(std::move(secondFolderText))
{
    if (mediumRecord)
        medium = *mediumRecord;
}

APatient::~APatient() = default;

AStudy* APatient::AddStudy(std::unique_ptr<AStudy> study)
{
    study->patient = this;
    studies.push_back(std::move(study));
    return studies.back().get();
}
