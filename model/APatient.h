#pragma once
// APatient: one patient of a patient list. This is the least the image object needs (the
// identity, the texts, the owned studies and the medium record); the study model completes it.

#include "foundation/ObjID.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class AStudy;

class APatient {
public:
    // The record of the removable medium the patient's files come from.
    struct MediumRecord {
        unsigned char encrypted = 0;  // the medium's files are enciphered
        std::string key;              // their key text
    };

    APatient();
    APatient(const CObjID& id, std::string folder, std::string secondFolder, const MediumRecord* medium = nullptr);
    virtual ~APatient();
    APatient(const APatient&) = delete;
    APatient& operator=(const APatient&) = delete;

    CObjID GetObjID() const { return objID; }
    // True when the patient comes from a medium whose files are enciphered.
    bool HasEncryptedFiles() const { return medium && medium->encrypted != 0; }
    // The medium's key text; empty when the patient comes from no medium.
    std::string GetDecryptionKey() const { return medium ? medium->key : std::string(); }
    bool IsFromMedium() const { return medium.has_value(); }

    // Appends a study the patient then owns and sets its owner.
    AStudy* AddStudy(std::unique_ptr<AStudy> study);

    CObjID objID;
    std::string folder;
    std::string secondFolder;
    std::string name;
    std::string sex;
    std::string birthDate;
    std::vector<std::unique_ptr<AStudy>> studies;
    std::optional<MediumRecord> medium;
};
