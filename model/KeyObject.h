#pragma once
// CKeyObject: one key-object selection of a study: its note, title, observer, date, the
// file it was read from and the SOP instance UIDs it references. The study keeps its key
// objects (AStudy::CreateKeyObject builds them from the read document); each image the
// selection refers to keeps a copy of its own.

#include <string>
#include <vector>

class CKeyObject {
public:
    CKeyObject() = default;
    virtual ~CKeyObject() = default;

    // A new copy the caller owns; null (logged) when copying fails.
    CKeyObject* Clone() const;

    std::string NoteText;      // Text Value of the TEXT content item
    std::string Title;         // Code Meaning of the document title
    std::string ObserverName;  // Person Name of the PNAME content item
    std::string ContentDate;   // (0008,0023)
    std::string FilePath;      // the key-object file; two objects with one path are the same
    bool Applied = false;      // applied to the study's images once
    std::vector<std::string> ReferencedUIDs;

private:
    CKeyObject(const CKeyObject&) = default;
    CKeyObject& operator=(const CKeyObject&) = default;
};

// Reads the key-object file (deciphered with the key text; empty for a plain file) and
// appends the Referenced SOP Instance UIDs of its evidence (Current Requested Procedure
// Evidence, Referenced Series, Referenced SOP) to `uids`. False for an unreadable file and
// when any of those levels is missing or empty; what was appended before stays, and the
// caller then ignores the list. Nothing is logged.
bool ReadKeyObjectReferences(const std::string& path, std::vector<std::string>& uids, const std::string& key);
