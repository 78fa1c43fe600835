#pragma once
// A forgiving reader of one DICOM element: any numeric type the caller wants, whatever the
// element's value representation, or its text. Holds, never owns, the toolkit's element
// (null when the element was not found). Getters that can fail take an optional found
// flag, set true on success and false on failure; they never throw.

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcelem.h"

#include <cstdint>
#include <string>

class DcmElementAccess {
public:
    // Both load the dictionary supplement, so every reader of attributes has it.
    DcmElementAccess();
    explicit DcmElementAccess(DcmElement* element);

    DcmElement* Get() const { return element_; }
    bool IsNull() const { return element_ == nullptr; }
    explicit operator bool() const { return element_ != nullptr; }

    // The value at `pos` (zero-based) converted to the type; 0 on failure. The toolkit's
    // typed getters are tried in a fixed order for each type, then the text is read with
    // the C-locale forms of atoi and atof. An index beyond the values ends the search.
    // Integers keep their low bits; floating values are truncated toward zero.
    Sint16 GetSint16(unsigned long pos = 0, bool* found = nullptr) const;
    Sint32 GetSint32(unsigned long pos = 0, bool* found = nullptr) const;
    Uint32 GetUint32(unsigned long pos = 0, bool* found = nullptr) const;
    Float32 GetFloat32(unsigned long pos = 0, bool* found = nullptr) const;
    Float64 GetFloat64(unsigned long pos = 0, bool* found = nullptr) const;

    // Values 0..count-1; after the first failed read the rest are 0 without further reads.
    // True when all were read.
    bool GetFloat32Array(float* values, int count) const;
    // Values 0 and 1; the found flag of the second read.
    bool GetFloat32Pair(float& first, float& second) const;

    // One value as normalised text; LT, ST and UT hold one value only, so a later index is
    // not found even when the text holds a backslash.
    std::string GetStringValue(unsigned long pos = 0, bool* found = nullptr) const;
    // All values joined by a backslash; empty for an element without values.
    std::string GetString() const;

private:
    DcmElement* element_ = nullptr;
};
