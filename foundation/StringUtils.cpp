/*
 * Supplies the program's text helpers, from formatting, trimming and number reading to DICOM
 * dates, escaping, splitting and file names. The functions keep no changing state between calls
 * and build on a few shared cores: integers are scanned by ScanSigned, case-blind matches end in
 * CompareNoCase, and slices get their bounds from Clamp, so a change in one of these reaches many
 * callers. Input that can't be read mostly gives a neutral value such as 0, empty text or "N-A"
 * instead of an error. Text is handled as bytes, except where the escaping and encoding part
 * decodes UTF-8.
 */
#include "foundation/StringUtils.h"

#include "foundation/CLocale.h"
#include "foundation/Log.h"
#include "foundation/UtilitiesText.h"
#include "platform/ProfileEncoding.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

// ---- basics ------------------------------------------------------------------------------

std::string StrFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = StrFormatV(format, args);
    va_end(args);
    return text;
}

// Formats in up to two passes: the first goes into a stack buffer and also tells the full length,
// the second runs only when that buffer was too small. An encoding error gives empty text.
std::string StrFormatV(const char* format, va_list args)
{
    // The Qt application sets the user's locale at start; formatted numbers must not follow it.
    const ScopedCLocale cLocale;
    char small[512];
    // vsnprintf uses up the list it is given, so the first pass works on a copy and leaves args
    // intact for the second.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return std::string();
    // The length leaves out the terminating zero, so 511 characters still fit the 512 bytes and
    // 512 do not.
    if (static_cast<std::size_t>(needed) < sizeof small)
        return std::string(small, static_cast<std::size_t>(needed));
    std::vector<char> big(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<std::size_t>(needed));
}

std::string ToUpper(std::string_view text)
{
    std::string out(text);
    MakeUpper(out);
    return out;
}

std::string ToLower(std::string_view text)
{
    std::string out(text);
    MakeLower(out);
    return out;
}

void MakeUpper(std::string& text)
{
    for (char& c : text)
        c = ToUpperAscii(c);
}

void MakeLower(std::string& text)
{
    for (char& c : text)
        c = ToLowerAscii(c);
}

// Orders by lower-cased bytes, then by length, so "ab" comes before "ABC". Bytes are compared as
// unsigned, which puts those from 0x80 up after ASCII whether or not char is signed.
int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(ToLowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(ToLowerAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr shortens the count when text is the shorter one, so the comparison simply fails and
    // needs no length test.
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    // The length test has to come first: without it the subtraction would wrap around and substr
    // would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Returns the first match at or after from, or npos. An empty what matches at from itself, even
// when from equals the length of text.
std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from)
{
    // Written as a subtraction so that a huge from can't overflow a sum; the first test keeps the
    // subtraction from wrapping.
    if (from > text.size() || what.size() > text.size() - from)
        return std::string_view::npos;
    for (std::size_t i = from; i + what.size() <= text.size(); ++i)
        if (EqualsNoCase(text.substr(i, what.size()), what))
            return i;
    return std::string_view::npos;
}

bool ContainsNoCase(std::string_view text, std::string_view what)
{
    return FindNoCase(text, what) != std::string_view::npos;
}

void TrimLeft(std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlankByte(static_cast<unsigned char>(text[i])))
        ++i;
    text.erase(0, i);
}

void TrimRight(std::string& text)
{
    std::size_t n = text.size();
    while (n > 0 && IsBlankByte(static_cast<unsigned char>(text[n - 1])))
        --n;
    text.resize(n);
}

void TrimBlanks(std::string& text)
{
    // Cutting the tail first leaves fewer bytes for TrimLeft to move.
    TrimRight(text);
    TrimLeft(text);
}

std::string Trim(std::string_view text)
{
    std::string out(text);
    TrimBlanks(out);
    return out;
}

void TrimLeftChars(std::string& text, std::string_view chars)
{
    // When text holds nothing but these chars the search gives npos; min turns that into the full
    // length and the text becomes empty.
    text.erase(0, std::min(text.size(), text.find_first_not_of(chars)));
}

void TrimRightChars(std::string& text, std::string_view chars)
{
    const std::size_t last = text.find_last_not_of(chars);
    text.resize(last == std::string::npos ? 0 : last + 1);
}

void TrimChars(std::string& text, std::string_view chars)
{
    TrimRightChars(text, chars);
    TrimLeftChars(text, chars);
}

namespace {
// Forces a signed position or count into 0..size. This lets Left, Right, Mid and InsertAt take any
// number without throwing: Left("abc", 10) is "abc" and Right("abc", -1) is empty.
std::size_t Clamp(std::ptrdiff_t value, std::size_t size)
{
    if (value < 0)
        return 0;
    return std::min(static_cast<std::size_t>(value), size);
}
}  // namespace

std::string Left(std::string_view text, std::ptrdiff_t count)
{
    return std::string(text.substr(0, Clamp(count, text.size())));
}

std::string Right(std::string_view text, std::ptrdiff_t count)
{
    const std::size_t n = Clamp(count, text.size());
    return std::string(text.substr(text.size() - n));
}

std::string Mid(std::string_view text, std::ptrdiff_t first)
{
    return std::string(text.substr(Clamp(first, text.size())));
}

std::string Mid(std::string_view text, std::ptrdiff_t first, std::ptrdiff_t count)
{
    const std::size_t start = Clamp(first, text.size());
    // The count is limited by what remains after start, so Mid("abcdef", 4, 10) gives "ef".
    return std::string(text.substr(start, Clamp(count, text.size() - start)));
}

void InsertAt(std::string& text, std::ptrdiff_t index, std::string_view what)
{
    text.insert(Clamp(index, text.size()), what);
}

// Replaces matches from left to right without overlap and returns their number. Inserted text is
// not searched again: "aaa" with "aa" replaced by "b" becomes "ba" and counts 1.
int ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    // An empty from would match at the same position for ever.
    if (from.empty())
        return 0;
    int count = 0;
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
        ++count;
    }
    if (count == 0)
        return 0;
    out.append(text, pos, std::string::npos);
    // text changes only here, so from and to may be views into text itself.
    text.swap(out);
    return count;
}

// Empty fields in the middle are kept, but a separator at the very end adds no field: "a,,b,"
// gives "a", "" and "b". Empty text gives no parts at all.
void SplitString(std::vector<std::string>& parts, std::string_view text, char separator, bool trim)
{
    // Clearing comes first, so text must not be a view into one of the old parts.
    parts.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        parts.emplace_back(text.substr(start, end - start));
        if (trim)
            TrimBlanks(parts.back());
        start = end + 1;
    }
}

std::vector<std::string> SplitString(std::string_view text, char separator, bool trim)
{
    std::vector<std::string> parts;
    SplitString(parts, text, separator, trim);
    return parts;
}

// Not an exact inverse of SplitString, since an empty last part is lost on the way back: "a" and
// "" join to "a,", which splits into "a" alone.
std::string JoinStrings(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

// ---- reading numbers ---------------------------------------------------------------------------

namespace {

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Gives 99 for a character that is no digit, which is above each radix up to 16, so one comparison
// with the radix both checks a digit and ends the number.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// Reads one integer in the manner of strtol and scanf: blanks, an optional sign, an optional hex
// prefix, then digits. Base 0 takes the radix from the prefix. On success pos moves just behind
// the last digit; on failure pos and value both stay as they were. Values out of range saturate
// instead of failing.
template <typename T>
bool ScanSigned(std::string_view text, std::size_t& pos, T& value, int base, std::size_t width)
{
    std::size_t i = std::min(pos, text.size());
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    // The width starts counting after the blanks but includes the sign and the "0x"; 0 means no
    // limit.
    const std::size_t limit = width == 0 ? text.size() : std::min(text.size(), i + width);
    bool negative = false;
    if (i < limit && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int radix = base;
    if (base == 0 || base == 16) {
        // The prefix counts only if a hex digit follows within the width. Otherwise "0xg" is read
        // as the number 0, with pos left at the 'x'.
        const bool hexPrefix = i + 2 < limit && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                               DigitValue(text[i + 2]) < 16;
        if (hexPrefix) {
            radix = 16;
            i += 2;
        } else if (base == 0) {
            // As in C, a leading zero means octal: "010" is 8, and "08" gives 0 and stops before
            // the '8'.
            radix = (i < limit && text[i] == '0') ? 8 : 10;
        }
    }
    // Accumulate the magnitude, saturating just past the type's range.
    const auto maxMagnitude = static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1ULL;
    // The cap is one above the largest value, which is just the magnitude of the smallest. For int
    // it is 2147483648: "-2147483648" reaches it and gives the minimum, while "2147483648" reaches
    // it and is cut to 2147483647. Once capped, the magnitude stays there, and the remaining
    // digits are still consumed so that pos ends behind the whole number.
    unsigned long long magnitude = 0;
    std::size_t digits = 0;
    while (i < limit && DigitValue(text[i]) < radix) {
        const auto digit = static_cast<unsigned>(DigitValue(text[i]));
        const auto r = static_cast<unsigned>(radix);
        // Checked before multiplying: a 64-bit magnitude times the radix would wrap around.
        magnitude = magnitude > (maxMagnitude - digit) / r ? maxMagnitude : magnitude * r + digit;
        ++digits;
        ++i;
    }
    // A lone sign or prefixless text ends up here, before pos or value has been written.
    if (digits == 0)
        return false;
    // The capped case is answered with the limit itself, because negating a 64-bit magnitude of
    // that size would not fit in long long.
    if (negative)
        value = magnitude >= maxMagnitude ? std::numeric_limits<T>::min()
                                          : static_cast<T>(-static_cast<long long>(magnitude));
    else
        value = magnitude >= maxMagnitude ? std::numeric_limits<T>::max() : static_cast<T>(magnitude);
    pos = i;
    return true;
}

}  // namespace

bool ScanInteger(std::string_view text, std::size_t& pos, int& value, int base, std::size_t width)
{
    return ScanSigned(text, pos, value, base, width);
}

// Reads up to count numbers into values and returns how many were read; later slots stay
// untouched. Blanks may come before a number but not before a separator, so "1, 2" gives 2 and "1
// ,2" gives 1. Text after the last number is ignored.
int ScanIntegers(std::string_view text, int* values, int count, char separator, int base)
{
    std::size_t pos = 0;
    int read = 0;
    for (; read < count; ++read) {
        if (read > 0) {
            if (pos >= text.size() || text[pos] != separator)
                break;
            ++pos;
        }
        if (!ScanInteger(text, pos, values[read], base))
            break;
    }
    return read;
}

// Reads the leading number and ignores what follows, so "12abc" is 12. A result of 0 may mean
// either a zero or no number.
int ParseInt(std::string_view text)
{
    int value = 0;
    std::size_t pos = 0;
    return ScanSigned(text, pos, value, 10, 0) ? value : 0;
}

std::int64_t ParseInt64(std::string_view text)
{
    std::int64_t value = 0;
    std::size_t pos = 0;
    return ScanSigned(text, pos, value, 10, 0) ? value : 0;
}

// ---- numbers, flags and shapes ---------------------------------------------------------------

double ParseFloat(std::string_view text)
{
    // strtod_l needs a terminating zero, which a view doesn't promise. The C locale keeps '.' as
    // the decimal point whatever the user's settings are.
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, CLocaleHandle());
    return end == copy.c_str() ? 0.0 : value;
}

// Packs three numbers with the first in the lowest byte: "255,128,0" gives 0x000080FF. Each is cut
// to its low 8 bits, so 256 counts as 0. Base 0 allows "0xFF" but also makes "010" mean 8. Fewer
// than three numbers give 0, the same as "0,0,0".
std::uint32_t ParseRGB(std::string_view text)
{
    int v[3] = {0, 0, 0};
    if (ScanIntegers(text, v, 3, ',', 0) != 3)
        return 0;
    return (static_cast<std::uint32_t>(v[0]) & 0xFFu) | ((static_cast<std::uint32_t>(v[1]) & 0xFFu) << 8) |
           ((static_cast<std::uint32_t>(v[2]) & 0xFFu) << 16);
}

VostPoint ParsePoint(std::string_view text)
{
    int v[2] = {0, 0};
    if (ScanIntegers(text, v, 2, ',', 0) != 2)
        return VostPoint{};
    return VostPoint{v[0], v[1]};
}

// All four numbers must be present, otherwise the result is a default rectangle and not a partly
// filled one.
VostRect ParseRect(std::string_view text)
{
    int v[4] = {0, 0, 0, 0};
    if (ScanIntegers(text, v, 4, ',', 0) != 4)
        return VostRect{};
    return VostRect{v[0], v[1], v[2], v[3]};
}

// Adds up the characters without checking that they are digits: "12" is 12, but "1a" is 10 + 49 =
// 59. The sum is unsigned so that long input wraps with a defined result, and signed char gives
// bytes from 0x80 up the same value on every platform.
int DigitsToInt(std::string_view text)
{
    unsigned value = 0;
    for (const char c : text)
        value = value * 10u + static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c)) - 48);
    return static_cast<int>(value);
}

std::string IntToString(int value)
{
    return std::to_string(value);
}

// Looks for the word anywhere and in any case, so " true;" counts, while "1" and "yes" do not.
bool IsTrueString(std::string_view text)
{
    return ContainsNoCase(text, "TRUE");
}

const std::string& BoolToString(bool value)
{
    // Static, because the function hands out references that must outlive the call.
    static const std::string kTrue = "TRUE";
    static const std::string kFalse = "FALSE";
    return value ? kTrue : kFalse;
}

std::string FormatByteSize(std::int32_t bytes)
{
    const auto n = static_cast<double>(bytes);
    // Negative sizes also take this branch and are shown in bytes. The unit is chosen before
    // rounding: 1536 gives "1.50 KB", and 1048575 still gives "1024.00 KB".
    if (bytes < 1024)
        return StrFormat("%.2f B", n);
    if (bytes < (1 << 20))
        return StrFormat("%.2f KB", n / 1024.0);
    if (bytes >= (1 << 30))
        return StrFormat("%.2f GB", n / 1073741824.0);
    return StrFormat("%.2f MB", n / 1048576.0);
}

// Compares part by part as numbers, not as text, so "1.10" is above "1.9". A missing, empty or
// unreadable part counts as 0, which makes "1.2" equal to "1.2.0".
int CompareDottedNumbers(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    // A cursor past the end (size + 1) means the text has no further part.
    auto nextPart = [](std::string_view text, std::size_t& cursor) -> std::int64_t {
        if (cursor > text.size())
            return 0;
        std::size_t dot = text.find('.', cursor);
        if (dot == std::string_view::npos)
            dot = text.size();
        const std::int64_t value = ParseInt64(text.substr(cursor, dot - cursor));
        cursor = dot + 1;
        return value;
    };
    // Runs until both texts are used up, so the longer one's extra parts are compared with 0.
    while (i <= a.size() || j <= b.size()) {
        const std::int64_t x = nextPart(a, i);
        const std::int64_t y = nextPart(b, j);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// ---- dates and times ---------------------------------------------------------------------------

namespace {

// scanf("%<w1>d%<w2>d%<w3>d"): reads fields until the first that fails; unread fields stay 0.
void ScanDateFields(std::string_view text, int (&fields)[3], const int (&widths)[3])
{
    // The widths do the splitting where there are no separators: with 4, 2 and 2, "20240315" gives
    // 2024, 3 and 15.
    std::size_t pos = 0;
    for (int k = 0; k < 3; ++k)
        if (!ScanInteger(text, pos, fields[k], 10, static_cast<std::size_t>(widths[k])))
            return;
}

}  // namespace

// Needs both texts; if either is empty the result is the null date. A time such as "101530.25"
// gives 10, 15 and 30, and its fraction is left to GetFractionalSeconds.
VostDateTime ParseDicomDateTime(std::string_view dicomDate, std::string_view dicomTime)
{
    if (dicomDate.empty() || dicomTime.empty())
        return VostDateTime::Null();
    int date[3] = {0, 0, 0};
    int time[3] = {0, 0, 0};
    ScanDateFields(dicomDate, date, {4, 2, 2});
    ScanDateFields(dicomTime, time, {2, 2, 2});
    return VostDateTime(date[0], date[1], date[2], time[0], time[1], time[2]);
}

double GetFractionalSeconds(std::string_view dicomTime)
{
    const std::size_t point = dicomTime.find('.');
    if (point == std::string_view::npos)
        return 0.0;
    // The point is kept in the substring, so "101530.25" passes ".25" on and gives 0.25.
    return ParseFloat(dicomTime.substr(point));
}

double DicomDateTimeToDays(std::string_view dicomDate, std::string_view dicomTime)
{
    const VostDateTime dateTime = ParseDicomDateTime(dicomDate, dicomTime);
    const double dayCount = dateTime.GetDays();
    const double sign = dayCount < 0 ? -1.0 : 1.0;
    // The factor is one second in days, 1/86400, so half a second adds about 0.0000058. For a
    // negative day count the fraction is subtracted, which makes its magnitude grow just as it
    // does for a positive one.
    return dayCount + sign * GetFractionalSeconds(dicomTime) * 0.000011574074074074073;
}

// Turns "20240315" into "03/15/2024". Fields that can't be read stay 0, so text without digits
// shows as "00/00/0000"; only empty input gives "N-A". An exception is logged and leaves the
// result empty.
std::string MakeNiceDate(std::string_view dicomDate)
{
    std::string result;
    try {
        if (dicomDate.empty())
            return result = "N-A";
        int f[3] = {0, 0, 0};
        ScanDateFields(dicomDate, f, {4, 2, 2});
        result = StrFormat("%02d/%02d/%04d", f[1], f[2], f[0]);
    } catch (const std::exception&) {
        VQ_LOG_TEXT(LOG_INFORMATION, "\nException in CString &MakeNiceDate(CString &textin)");
    }
    return result;
}

std::string MakeNiceTime(std::string_view dicomTime)
{
    std::string result;
    try {
        if (dicomTime.size() < 6)
            return result = "N-A";
        int f[3] = {0, 0, 0};
        ScanDateFields(dicomTime, f, {2, 2, 2});
        // The date is only a filler for the constructor, since the format prints nothing but the
        // 12-hour time.
        result = VostDateTime(1899, 12, 30, f[0], f[1], f[2]).Format("%I:%M %p");
    } catch (const std::exception&) {
        VQ_LOG_TEXT(LOG_INFORMATION, "\nException in CString &MakeNiceTime(CString &textin)");
    }
    return result;
}

std::string MakeNiceDateTime(std::string_view dicomDateTime)
{
    std::string result;
    try {
        if (dicomDateTime.empty())
            return result = "N-A";
        // The first eight characters are the date and the rest is the time. With a date alone the
        // time part is empty, so "20240315" becomes "03/15/2024 N-A".
        result = MakeNiceDate(Left(dicomDateTime, 8));
        result += ' ';
        result += MakeNiceTime(Mid(dicomDateTime, 8));
    } catch (const std::exception&) {
        VQ_LOG_TEXT(LOG_INFORMATION, "\nException in CString &MakeNiceDate(CString &textin)");
    }
    return result;
}

// Moves the AM or PM mark to the front: "02:30 PM" becomes "PM 02:30". The pieces are taken from
// fixed positions, so the hour needs two digits; "2:30 PM" has only seven characters and stays as
// it is.
void FormatTime(std::string& time)
{
    try {
        if (time.size() > 7 && time.find(':') != std::string::npos) {
            const std::string t = Trim(time);
            time = Right(t, 2) + " " + Left(t, 2) + ":" + Mid(t, 3, 2);
        }
    } catch (const std::exception&) {
        VQ_LOG(LOG_ERROR, "Exception in void FormatTime(CString &time)\n");
    }
}

// Turns a 12-hour display time into 24-hour digits with the seconds set to 00: "02:30 PM" becomes
// "143000". Text without a colon, or of four characters or fewer, is left alone.
void FormatDicomTime(std::string& time)
{
    try {
        if (time.size() > 4 && time.find(':') != std::string::npos) {
            int hour = 0, minute = 0;
            std::size_t pos = 0;
            if (ScanInteger(time, pos, hour, 10, 2) && pos < time.size() && time[pos] == ':') {
                ++pos;
                ScanInteger(time, pos, minute, 10, 2);
            }
            // Position 5 suits both hour lengths: for "9:30 PM" it is the 'P', for "02:30 PM" the
            // blank that Trim removes.
            const std::string meridiem = Trim(Mid(time, 5));
            // Twelve is the exception on both sides: 12:05 AM is hour 0, and 12:05 PM stays at 12.
            if (meridiem == "AM" && hour == 12)
                hour = 0;
            else if (meridiem == "PM" && hour != 12)
                hour += 12;
            time = StrFormat("%02d%02d00", hour, minute);
        }
    } catch (const std::exception&) {
        VQ_LOG(LOG_ERROR, "Exception in void FormatTime(CString &time)\n");
    }
}

void FormatDicomDateTime(std::string& dateTime)
{
    // Expects a ten-character date, one separator, which is dropped, and then the time from
    // position 11.
    std::string date = Left(dateTime, 10);
    std::string time = Mid(dateTime, 11);
    CUtilities::FormatDate(date);
    FormatDicomTime(time);
    dateTime = date + time;
}

int CompareDisplayDates(std::string_view a, std::string_view b)
{
    // FormatDate rewrites its argument, so the comparison works on copies. The order is the text
    // order of the rewritten dates.
    std::string x(a), y(b);
    CUtilities::FormatDate(x);
    CUtilities::FormatDate(y);
    return CompareNoCase(x, y);
}

void InsertDateSlashes(std::string& date)
{
    InsertAt(date, 4, "/");
    // Counted from the end of the text, which has already grown by one: "20240315" is now
    // "2024/0315", and 9 - 2 = 7 gives "2024/03/15".
    InsertAt(date, static_cast<std::ptrdiff_t>(date.size()) - 2, "/");
}

std::string FormatDicomDate(const VostDateTime& date)
{
    return StrFormat("%04d%02d%02d", date.GetYear(), date.GetMonth(), date.GetDay());
}

std::string FormatDicomTimeOfDay(const VostDateTime& time)
{
    return StrFormat("%02d%02d00", time.GetHour(), time.GetMinute());
}

// ---- escaping and encoding ---------------------------------------------------------------------

namespace {

// Pairs a character with its code. Each code must be three characters long, because
// UnescapeSpecialChars compares three and skips that many.
struct Escape {
    char c;
    const char* code;
};
constexpr Escape kSpecialChars[] = {{'%', "%25"}, {'\'', "%27"}, {'"', "%22"},  {'>', "%3E"}, {'<', "%3C"},
                                    {'=', "%3D"}, {'\t', "%09"}, {'\r', "%0D"}, {'\n', "%0A"}};

// One UTF-8 codec for the whole program: the INI engine shares it.
using platform::AppendUtf8;
using platform::DecodeUtf8;

}  // namespace

// Replaces the characters of kSpecialChars except those in leaveAlone. As '%' is in the table too,
// existing codes survive a round trip: "%3D" becomes "%253D" and decodes back to "%3D". That no
// longer holds if leaveAlone contains '%'.
void EscapeSpecialChars(std::string& text, std::string_view leaveAlone)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const Escape* hit = nullptr;
        for (const Escape& e : kSpecialChars)
            if (e.c == c && leaveAlone.find(c) == std::string_view::npos)
                hit = &e;
        if (hit != nullptr)
            out += hit->code;
        else
            out += c;
    }
    text.swap(out);
}

void UnescapeSpecialChars(std::string& text)
{
    // One pass, so that an escape produced by decoding "%25" is not decoded a second time.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Escape* hit = nullptr;
        if (text[i] == '%')
            for (const Escape& e : kSpecialChars)
                if (text.compare(i, 3, e.code) == 0)
                    hit = &e;
        if (hit != nullptr) {
            out += hit->c;
            // The loop's own step adds the third character.
            i += 2;
        } else {
            out += text[i];
        }
    }
    text.swap(out);
}

// Encodes a fixed set of characters and copies the rest, including bytes from 0x80 up. A second
// call would encode the '%' signs again: "a b" becomes "a%20b" and then "a%2520b".
void UrlEncode(std::string& text)
{
    static constexpr Escape kUrl[] = {{'%', "%25"}, {'\'', "%27"}, {'"', "%22"}, {'>', "%3E"}, {'<', "%3C"},
                                      {'=', "%3D"}, {';', "%3B"},  {'?', "%3F"}, {'/', "%2F"}, {':', "%3A"},
                                      {'#', "%23"}, {'&', "%26"},  {'+', "%2B"}, {'$', "%24"}, {',', "%2C"},
                                      {' ', "%20"}, {'~', "%7E"}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Line ends are encoded only as a CR LF pair; a single CR or LF is copied.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "%0D%0A";
            ++i;
            continue;
        }
        const Escape* hit = nullptr;
        for (const Escape& e : kUrl)
            if (e.c == c)
                hit = &e;
        if (hit != nullptr)
            out += hit->code;
        else
            out += c;
    }
    text.swap(out);
}

void EscapeForScript(std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        std::size_t length = 0;
        // Whole UTF-8 characters are handled first, so their inner bytes never reach the switch. A
        // byte that doesn't decode falls through and is treated as one 8-bit character, which is
        // how a lone 0xB2 gets its code there.
        if (c >= 0x80 && DecodeUtf8(text, i, cp, length)) {
            // U+2028 and U+2029 count as line ends in older JavaScript and would break a string
            // literal.
            if (cp == 0xB2 || cp == 0xB3 || cp == 0x2028 || cp == 0x2029)
                out += StrFormat("\\u%04x", static_cast<unsigned>(cp));
            else
                out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case 0xB2: out += "\\u00b2"; break;  // superscript two and three of the 8-bit code page
        case 0xB3: out += "\\u00b3"; break;
        case '<':
        case '>':
        case '&':
        case '\'': out += StrFormat("\\u%04x", c); break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += StrFormat("\\u%04x", c);
            else
                out += static_cast<char>(c);
            break;
        }
    }
    text.swap(out);
}

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t length = 0;
        if (DecodeUtf8(text, i, cp, length)) {
            // Each code point becomes one wchar_t, so characters above U+FFFF need a 32-bit
            // wchar_t.
            out += static_cast<wchar_t>(cp);
            i += length;
        } else {
            // An undecodable byte becomes one replacement character, and decoding resumes at the
            // very next byte.
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
        }
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t w : text)
        AppendUtf8(out, static_cast<char32_t>(w));
    return out;
}

std::string TextToUtf8(std::string_view text)
{
    return platform::EightBitToUtf8(text);
}

// ---- splitting and searching -------------------------------------------------------------------

void SplitCSV(std::vector<std::string>& parts, std::string_view text, std::string_view separator, int maxCount,
              bool keepRest)
{
    // Appends to parts without clearing it, and entries already there count towards maxCount; a
    // negative maxCount means no limit. Quotes have no special meaning. An empty separator stands
    // for a comma, as searching for empty text would never move forward.
    const std::string_view sep = separator.empty() ? std::string_view(",") : separator;
    std::string_view rest = text;
    while (!rest.empty()) {
        if (maxCount >= 0 && parts.size() >= static_cast<std::size_t>(maxCount)) {
            // The remainder comes on top of the limit and is not trimmed: "a,b,c,d" with a
            // maxCount of 2 gives "a", "b" and "c,d".
            if (keepRest)
                parts.emplace_back(rest);
            return;
        }
        const std::size_t hit = rest.find(sep);
        if (hit == std::string_view::npos) {
            // Only the last part is trimmed on both sides; earlier ones keep their trailing
            // blanks, so " a , b " gives "a " and "b".
            parts.push_back(Trim(rest));
            return;
        }
        std::string part(rest.substr(0, hit));
        TrimLeft(part);
        parts.push_back(std::move(part));
        rest = rest.substr(hit + sep.size());
    }
}

std::vector<std::string> SplitCSV(std::string_view text, std::string_view separator, int maxCount, bool keepRest)
{
    std::vector<std::string> parts;
    SplitCSV(parts, text, separator, maxCount, keepRest);
    return parts;
}

void SplitTabsToSet(std::set<std::string>& set, std::string_view text)
{
    set.clear();
    for (std::string& part : SplitString(text, '\t'))
        set.insert(std::move(part));
}

// Returns the index of the first match, or -1. An empty list has no entries, so even an empty
// value isn't found in it.
int FindInTabList(std::string_view value, std::string_view list, bool caseSensitive)
{
    const std::vector<std::string> parts = SplitString(list, '\t');
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (caseSensitive ? parts[i] == value : EqualsNoCase(parts[i], value))
            return static_cast<int>(i);
    return -1;
}

// Only CR LF ends a line, and a line of blanks counts as non-empty: "a\r\n\r\nb" gives 2.
int CountNonEmptyLines(std::string_view text)
{
    int count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            ++count;
        start = end + 2;
    }
    return count;
}

bool IsHtmlText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlankByte(static_cast<unsigned char>(text[i])))
        ++i;
    // Fourteen is the length of "<!DOCTYPE HTML", the longer of the two openings, so no more text
    // than that is upper-cased.
    const std::string head = ToUpper(text.substr(i, 14));
    return StartsWith(head, "<HTML") || StartsWith(head, "<!DOCTYPE HTML");
}

bool IsValidEmailAddress(std::string_view address)
{
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos)
        return false;
    const std::size_t dot = address.find('.', at + 1);
    if (dot == std::string_view::npos || dot == at + 1 || dot + 1 == address.size())
        return false;
    return std::all_of(address.begin(), address.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x21 && b <= 0x7E;
    });
}

// Picks two values out of a page by its fixed markup. Each is set only when its whole chain of
// marks is found; otherwise the caller's string keeps its old content.
void ParseFacilityAndOrigin(std::string_view html, std::string& facility, std::string& origin)
{
    constexpr auto npos = std::string_view::npos;
    if (const std::size_t mark = html.find("Facility:"); mark != npos) {
        // The value follows the second '>' after the label: in "Facility:</TD><TD>North</TD>" the
        // first closes </TD>, the second closes <TD>, and the result is "North".
        const std::size_t first = html.find('>', mark + 9);
        const std::size_t second = first == npos ? npos : html.find('>', first + 1);
        const std::size_t end = second == npos ? npos : html.find('<', second + 1);
        if (end != npos)
            facility = std::string(html.substr(second + 1, end - second - 1));
    }
    if (const std::size_t mark = html.find("Origin Title"); mark != npos) {
        std::size_t cell = mark;
        // Moves to the third "<TD" after the mark, matching upper case only. Starting at cell + 1
        // keeps a search from finding the same cell again.
        for (int k = 0; k < 3 && cell != npos; ++k)
            cell = html.find("<TD", cell + 1);
        const std::size_t open = cell == npos ? npos : html.find('>', cell);
        const std::size_t close = open == npos ? npos : html.find('<', open + 1);
        if (close != npos)
            origin = std::string(html.substr(open + 1, close - open - 1));
    }
}

// ---- file names and paths ----------------------------------------------------------------------

namespace {
// Stricter than IsInvalidFileNameChar: it also refuses the blank and most control bytes.
bool IsInvalidCacheNameByte(unsigned char c)
{
    // 0x00 is refused too: it would cut the name short in every system call.
    if (c <= 0x0F || (c >= 0x11 && c <= 0x1E))
        return true;
    return std::string_view("/\\:*?\"<>| ").find(static_cast<char>(c)) != std::string_view::npos;
}
}  // namespace

bool IsInvalidFileNameChar(char c)
{
    return std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos;
}

// Keeps the length, but different names can become equal: "a/b" and "a:b" both give "a_b".
std::string MakeSafeFileName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (IsInvalidFileNameChar(c))
            c = '_';
    return out;
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores.
std::string ReplaceNonPrintable(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '_';
    return out;
}

bool ReplaceInvalidFileNameChars(std::string& name)
{
    bool replaced = false;
    for (char& c : name)
        if (IsInvalidCacheNameByte(static_cast<unsigned char>(c))) {
            c = '_';
            replaced = true;
        }
    return replaced;
}

bool EscapeInvalidFileNameChars(std::string& name)
{
    std::string out;
    bool replaced = false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (IsInvalidCacheNameByte(b)) {
            // Writes '%' and the hex value without padding: a blank becomes "%20", but a tab only
            // "%9".
            out += StrFormat("%%%x", static_cast<unsigned>(b));
            replaced = true;
        } else {
            out += c;
        }
    }
    name.swap(out);
    return replaced;
}

void ConvertSlashesToBackslashes(std::string& path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
}

// A '/' is considered only when there is no backslash, so "a\b/c" gives "b/c". A path without
// either is returned whole, and one that ends in its separator gives empty text.
std::string GetFileNameOfPath(std::string_view path)
{
    std::size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos)
        cut = path.rfind('/');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}
