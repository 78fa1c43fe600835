#pragma once
// CKeyObject: one key-object selection of a study: its note, title, observer, date, the
// file it was read from and the SOP instance UIDs it references. The study keeps its key
// objects; each image the selection refers to keeps a copy of its own. This is the least the
// image needs (the record and its copy); reading the document belongs to the study model.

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
