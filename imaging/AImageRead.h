#pragma once
// The forgiving attribute reads of the image object: an absent attribute, or a value index
// beyond its values, reads as 0 or an empty text and clears the found flag. Only elements
// directly in the given item are read (an icon image's attributes never answer for the image).

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctagkey.h"

#include <string>

class DcmItem;

namespace ImageRead {

int GetInt(DcmItem* item, const DcmTagKey& tag, unsigned long index = 0, bool* found = nullptr);
double GetDouble(DcmItem* item, const DcmTagKey& tag, unsigned long index = 0, bool* found = nullptr);
// One value as normalised text.
std::string GetStringValue(DcmItem* item, const DcmTagKey& tag, unsigned long index = 0, bool* found = nullptr);
// Every value joined with backslashes.
std::string GetString(DcmItem* item, const DcmTagKey& tag, bool* found = nullptr);
// Value `index` of the element a keyword path names: a keyword, or a keyword, "/", an item
// number counted from 0, "/" and again a path ("ViewCodeSequence/0/CodeMeaning").
std::string GetStringValueByPath(DcmItem* item, const std::string& path, unsigned long index = 0);
bool Has(DcmItem* item, const DcmTagKey& tag);
// The first item of a sequence directly in the item, or null.
DcmItem* FirstItem(DcmItem* item, const DcmTagKey& sequenceTag);

}  // namespace ImageRead
