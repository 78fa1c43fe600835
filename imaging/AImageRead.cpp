/*
 * Reads numbers, texts and nested sequence values from a DICOM item and turns failures into 0, an
 * empty text or null. The public readers locate the element through one lookup that accepts a null
 * item and stays on the top level, then convert its value according to its VR. A keyword path is
 * followed one sequence item at a time until its last keyword is read like a plain attribute. No
 * state is kept between calls, and the elements and items stay owned by the dataset.
 */
#include "imaging/AImageRead.h"

#include "foundation/StringUtils.h"
#include "imaging/PrivateDictionary.h"

#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcdicent.h"

namespace ImageRead {
namespace {

DcmElement* Find(DcmItem* item, const DcmTagKey& tag)
{
    DcmElement* element = nullptr;
    if (item == nullptr || item->findAndGetElement(tag, element, OFFalse).bad())
        return nullptr;
    return element;
}

// Long, short and unlimited texts carry one value only.
bool IsSingleText(DcmEVR vr)
{
    // In these VRs a backslash is an ordinary character, so splitting at it would tear one text
    // into several values.
    return vr == EVR_LT || vr == EVR_ST || vr == EVR_UT;
}

// Binary VRs read through their typed getter; every other VR as text. False when the value
// is not there.
bool ReadNumber(DcmElement* element, unsigned long index, double* asDouble, long long* asInteger, bool integer)
{
    OFCondition status;
    double d = 0;
    long long i = 0;
    switch (element->ident()) {
    case EVR_US: {
        Uint16 v = 0;
        status = element->getUint16(v, index);
        i = v;
        d = v;
        break;
    }
    case EVR_SS: {
        Sint16 v = 0;
        status = element->getSint16(v, index);
        i = v;
        d = v;
        break;
    }
    case EVR_UL: {
        Uint32 v = 0;
        status = element->getUint32(v, index);
        i = v;
        d = v;
        break;
    }
    case EVR_SL: {
        Sint32 v = 0;
        status = element->getSint32(v, index);
        i = v;
        d = v;
        break;
    }
    case EVR_FL: {
        Float32 v = 0;
        status = element->getFloat32(v, index);
        d = v;
        i = static_cast<long long>(v);
        break;
    }
    case EVR_FD: {
        Float64 v = 0;
        status = element->getFloat64(v, index);
        d = v;
        // Converting a double outside the range of long long is undefined, so such values give 0
        // as an integer. NaN fails both comparisons and ends up as 0 too.
        i = (d > -9.2e18 && d < 9.2e18) ? static_cast<long long>(d) : 0;
        break;
    }
    case EVR_SQ:
    case EVR_OB:
    case EVR_OW:
    case EVR_OF:
    case EVR_OD:
    case EVR_OL:
    case EVR_UN:
    case EVR_pixelSQ:
    case EVR_pixelItem:
        return false;
    default: {
        if (index != 0 && IsSingleText(element->ident()))
            return false;
        OFString text;
        status = element->getOFString(text, index, OFTrue);
        if (status.good()) {
            // Only the form the caller asked for is parsed and the other is set to 0, so the
            // integer flag must match the output pointer, as it does in GetInt and GetDouble.
            i = integer ? ParseInt64(text.c_str()) : 0;
            d = integer ? 0 : ParseFloat(text.c_str());
        }
        break;
    }
    }
    if (status.bad())
        return false;
    if (asDouble)
        *asDouble = d;
    if (asInteger)
        *asInteger = i;
    return true;
}

void SetFound(bool* found, bool value)
{
    if (found)
        *found = value;
}

}  // namespace

int GetInt(DcmItem* item, const DcmTagKey& tag, unsigned long index, bool* found)
{
    long long value = 0;
    DcmElement* element = Find(item, tag);
    const bool ok = element != nullptr && ReadNumber(element, index, nullptr, &value, true);
    SetFound(found, ok);
    // Integers keep their low 32 bits.
    return ok ? static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(value))) : 0;
}

double GetDouble(DcmItem* item, const DcmTagKey& tag, unsigned long index, bool* found)
{
    double value = 0;
    DcmElement* element = Find(item, tag);
    const bool ok = element != nullptr && ReadNumber(element, index, &value, nullptr, false);
    SetFound(found, ok);
    return ok ? value : 0;
}

std::string GetStringValue(DcmItem* item, const DcmTagKey& tag, unsigned long index, bool* found)
{
    DcmElement* element = Find(item, tag);
    OFString text;
    const bool ok = element != nullptr && !(index != 0 && IsSingleText(element->ident())) &&
                    element->ident() != EVR_SQ && element->getOFString(text, index, OFTrue).good();
    SetFound(found, ok);
    return ok ? std::string(text.c_str(), text.length()) : std::string();
}

std::string GetString(DcmItem* item, const DcmTagKey& tag, bool* found)
{
    DcmElement* element = Find(item, tag);
    // Here found means that the element exists, even if it is empty or a sequence. In
    // GetStringValue it means that a value was read.
    SetFound(found, element != nullptr);
    if (element == nullptr || element->ident() == EVR_SQ)
        return {};
    std::string joined;
    const unsigned long count = IsSingleText(element->ident()) ? 1 : element->getVM();
    for (unsigned long i = 0; i < count; ++i) {
        OFString text;
        if (element->getOFString(text, i, OFTrue).bad())
            break;
        // The separator depends on the position and not on the content, so empty values keep their
        // place: "A", an empty value and "C" give two backslashes between the letters.
        if (i > 0)
            joined += '\\';
        joined.append(text.c_str(), text.length());
    }
    return joined;
}

// For "ViewCodeSequence/0/CodeMeaning" the first turn steps into item 0 and leaves "CodeMeaning";
// the second finds no slash and reads the value. An unknown keyword, a missing item or a path
// ending at the item number gives an empty text. The index applies to the last keyword.
std::string GetStringValueByPath(DcmItem* item, const std::string& path, unsigned long index)
{
    std::string rest = path;
    while (item != nullptr && !rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string keyword = rest.substr(0, slash);
        const DcmDictEntry* entry = FindDictionaryTagByName(keyword.c_str());
        if (entry == nullptr)
            return {};
        const DcmTagKey tag = entry->getKey();
        if (slash == std::string::npos)
            return GetStringValue(item, tag, index);
        const std::size_t second = rest.find('/', slash + 1);
        if (second == std::string::npos)
            return {};
        std::size_t pos = 0;
        int itemNumber = 0;
        const std::string number = rest.substr(slash + 1, second - slash - 1);
        // A negative number must stop here because DCMTK takes item -1 as the last item of the
        // sequence.
        if (!ScanInteger(number, pos, itemNumber) || itemNumber < 0)
            return {};
        DcmItem* next = nullptr;
        if (item->findAndGetSequenceItem(tag, next, itemNumber, OFFalse).bad())
            return {};
        item = next;
        rest = rest.substr(second + 1);
    }
    return {};
}

// An element without a value counts as present, so a true result does not promise that a read
// returns something.
bool Has(DcmItem* item, const DcmTagKey& tag)
{
    return item != nullptr && item->tagExists(tag, OFFalse);
}

DcmItem* FirstItem(DcmItem* item, const DcmTagKey& sequenceTag)
{
    DcmItem* first = nullptr;
    if (item == nullptr || item->findAndGetSequenceItem(sequenceTag, first, 0, OFFalse).bad())
        return nullptr;
    return first;
}

}  // namespace ImageRead
