/*
 * Reads the values of a DICOM element as the number type or string the caller wants, whatever type
 * the element stores. Each numeric getter hands ReadNumber a list of types to try; ReadTry asks
 * the toolkit for one type at a time, Judge decides whether to go on, and Convert brings the value
 * found to the target type. Failed reads give 0 or an empty string, so only the found flag tells
 * them from a stored zero or empty value.
 */
#include "imaging/DcmElementAccess.h"

#include "foundation/StringUtils.h"
#include "imaging/PrivateDictionary.h"

#include "dcmtk/dcmdata/dcerror.h"

#include <cmath>
#include <limits>

namespace {

// Text stands for reading the value as a string and parsing it; the others map to the toolkit's
// typed getters.
enum class Try { Sint16, Uint16, Uint8, Sint32, Uint32, Float32, Float64, Text };

// A value as read: an integer or a floating value.
struct Number {
    // Tells which of the two fields below is valid; integers stay out of double so that none of
    // their bits are lost.
    bool isFloating = false;
    std::int64_t integer = 0;
    double floating = 0;
};

// Stop means that no other type would help, for instance past the last value; Next means that
// another type may still fit.
enum class Outcome { Read, Stop, Next };

bool HoldsOneText(const DcmElement& element)
{
    const DcmEVR vr = const_cast<DcmElement&>(element).ident();
    // In these types a backslash is ordinary text, not a separator, so the element has one value
    // at most.
    return vr == EVR_LT || vr == EVR_ST || vr == EVR_UT;
}

Outcome Judge(const OFCondition& status)
{
    if (status.good())
        return Outcome::Read;
    // The toolkit's answer to an index beyond the values.
    if (status == EC_IllegalParameter)
        return Outcome::Stop;
    // Other failures are taken as a type mismatch, as when a signed read meets an unsigned
    // element.
    return Outcome::Next;
}

Outcome ReadTry(DcmElement& element, Try kind, unsigned long pos, bool integerTarget, Number& number)
{
    switch (kind) {
    case Try::Sint16: {
        Sint16 v = 0;
        // Here and in the cases below, number is filled in even when the read fails; it counts
        // only together with Outcome::Read.
        const Outcome o = Judge(element.getSint16(v, pos));
        number.integer = v;
        return o;
    }
    case Try::Uint16: {
        Uint16 v = 0;
        const Outcome o = Judge(element.getUint16(v, pos));
        number.integer = v;
        return o;
    }
    case Try::Uint8: {
        Uint8 v = 0;
        const Outcome o = Judge(element.getUint8(v, pos));
        number.integer = v;
        return o;
    }
    case Try::Sint32: {
        Sint32 v = 0;
        const Outcome o = Judge(element.getSint32(v, pos));
        number.integer = v;
        return o;
    }
    case Try::Uint32: {
        Uint32 v = 0;
        const Outcome o = Judge(element.getUint32(v, pos));
        number.integer = v;
        return o;
    }
    case Try::Float32: {
        Float32 v = 0;
        const Outcome o = Judge(element.getFloat32(v, pos));
        number.isFloating = true;
        number.floating = v;
        return o;
    }
    case Try::Float64: {
        Float64 v = 0;
        const Outcome o = Judge(element.getFloat64(v, pos));
        number.isFloating = true;
        number.floating = v;
        return o;
    }
    case Try::Text: {
        if (pos != 0 && HoldsOneText(element))
            return Outcome::Stop;
        OFString text;
        if (element.getOFString(text, pos, OFTrue).bad())
            return Outcome::Stop;
        // The parse result is not checked, so a successful read means that a string was there, not
        // that it held a number.
        if (integerTarget) {
            number.integer = ParseInt(text.c_str());
        } else {
            number.isFloating = true;
            number.floating = ParseFloat(text.c_str());
        }
        return Outcome::Read;
    }
    }
    return Outcome::Stop;
}

// Truncation toward zero, saturating where the C conversion would be undefined.
std::int64_t TruncateToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // Slightly below 2^63 (about 9.223e18), so whatever passes both tests fits the cast. For
    // example, 1e19 gives the largest integer and -2.7 gives -2.
    constexpr double kLimit = 9.2e18;
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

template <typename T>
T Convert(const Number& number)
{
    if constexpr (std::is_floating_point_v<T>) {
        const double value = number.isFloating ? number.floating : static_cast<double>(number.integer);
        if constexpr (std::is_same_v<T, float>) {
            // A finite double beyond float's range, such as 1e39, becomes infinity explicitly,
            // because casting it would be undefined. NaN and infinities skip this and convert
            // directly.
            if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
                return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        }
        return static_cast<T>(value);
    } else {
        // An unsigned 65535 read for a Sint16 keeps the bits 0xFFFF and becomes -1; a floating
        // 70000.5 is cut to 70000 and then wraps to 4464.
        const std::int64_t value = number.isFloating ? TruncateToInteger(number.floating) : number.integer;
        // The low bits, as a narrowing conversion of two's complement integers keeps them.
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<std::uint64_t>(value)));
    }
}

template <typename T, std::size_t N>
T ReadNumber(DcmElement* element, const Try (&order)[N], unsigned long pos, bool* found)
{
    bool scratch = false;
    bool& ok = found != nullptr ? *found : scratch;
    // Cleared before anything else, so that every early return reports "not found".
    ok = false;
    if (element == nullptr)
        return 0;
    for (const Try kind : order) {
        Number number;
        const Outcome outcome = ReadTry(*element, kind, pos, std::is_integral_v<T>, number);
        if (outcome == Outcome::Read) {
            ok = true;
            return Convert<T>(number);
        }
        // An index past the end finishes the search here instead of being repeated for the
        // remaining types.
        if (outcome == Outcome::Stop)
            return 0;
    }
    return 0;
}

// The target's own type comes first in each list, and integer targets try integers before floating
// types. Text must stay last: it answers Read or Stop but never Next, so nothing placed after it
// would be reached.
constexpr Try kSint16Order[] = {Try::Sint16, Try::Uint16,  Try::Uint8,   Try::Sint32,
                                Try::Uint32, Try::Float32, Try::Float64, Try::Text};
constexpr Try kSint32Order[] = {Try::Sint32, Try::Uint32,  Try::Uint16,  Try::Sint16,
                                Try::Uint8,  Try::Float32, Try::Float64, Try::Text};
constexpr Try kUint32Order[] = {Try::Uint32, Try::Sint32,  Try::Uint16,  Try::Sint16,
                                Try::Uint8,  Try::Float32, Try::Float64, Try::Text};
constexpr Try kFloat32Order[] = {Try::Float32, Try::Float64, Try::Uint32, Try::Sint32,
                                 Try::Uint16,  Try::Sint16,  Try::Uint8,  Try::Text};
constexpr Try kFloat64Order[] = {Try::Float64, Try::Float32, Try::Uint32, Try::Sint32,
                                 Try::Uint16,  Try::Sint16,  Try::Uint8,  Try::Text};

}  // namespace

DcmElementAccess::DcmElementAccess()
{
    LoadPrivateDictionary();
}

// Only the pointer is kept, so the element must outlive the reads made through this object.
DcmElementAccess::DcmElementAccess(DcmElement* element) : element_(element)
{
    LoadPrivateDictionary();
}

Sint16 DcmElementAccess::GetSint16(unsigned long pos, bool* found) const
{
    return ReadNumber<Sint16>(element_, kSint16Order, pos, found);
}

Sint32 DcmElementAccess::GetSint32(unsigned long pos, bool* found) const
{
    return ReadNumber<Sint32>(element_, kSint32Order, pos, found);
}

Uint32 DcmElementAccess::GetUint32(unsigned long pos, bool* found) const
{
    return ReadNumber<Uint32>(element_, kUint32Order, pos, found);
}

Float32 DcmElementAccess::GetFloat32(unsigned long pos, bool* found) const
{
    return ReadNumber<Float32>(element_, kFloat32Order, pos, found);
}

Float64 DcmElementAccess::GetFloat64(unsigned long pos, bool* found) const
{
    return ReadNumber<Float64>(element_, kFloat64Order, pos, found);
}

bool DcmElementAccess::GetFloat32Array(float* values, int count) const
{
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        // After the first missing value nothing more is read and the rest is zeroed. Asking for
        // three values where two exist gives both, then 0, and returns false; a count of 0 returns
        // true.
        if (ok)
            values[i] = GetFloat32(static_cast<unsigned long>(i), &ok);
        if (!ok)
            values[i] = 0;
    }
    return ok;
}

bool DcmElementAccess::GetFloat32Pair(float& first, float& second) const
{
    bool found = false;
    first = GetFloat32(0, &found);
    // Overwrites the first answer on purpose: a value at index 1 implies one at index 0. With a
    // single value, first is still set, second is 0 and the result is false.
    second = GetFloat32(1, &found);
    return found;
}

std::string DcmElementAccess::GetStringValue(unsigned long pos, bool* found) const
{
    bool scratch = false;
    bool& ok = found != nullptr ? *found : scratch;
    ok = false;
    if (element_ == nullptr || (pos != 0 && HoldsOneText(*element_)))
        return {};
    OFString text;
    if (element_->getOFString(text, pos, OFTrue).bad())
        return {};
    ok = true;
    // The explicit length keeps any NUL characters inside the text.
    return std::string(text.c_str(), text.length());
}

std::string DcmElementAccess::GetString() const
{
    std::string joined;
    if (element_ == nullptr)
        return joined;
    // No element holds more values than bytes plus one; the bound keeps a toolkit type
    // that answers every index from looping for ever.
    const unsigned long limit = static_cast<unsigned long>(element_->getLengthField()) + 1;
    bool found = true;
    for (unsigned long pos = 0; pos < limit; ++pos) {
        const std::string value = GetStringValue(pos, &found);
        if (!found)
            break;
        // Tests the position, not whether joined is empty, so an empty first value keeps its
        // separator: "" and "B" give "\B".
        if (pos > 0)
            joined += '\\';
        joined += value;
    }
    return joined;
}
