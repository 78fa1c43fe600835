#pragma once
// The program's text helpers. Texts are std::string holding 8-bit text, byte for byte.
// Case-insensitive comparisons fold ASCII letters only; every trim removes the bytes
// 0x00-0x20 only (bytes above 0x7F are letters of some code page, never blanks).
// Numbers are read and written in the C locale whatever the process locale is.

#include "foundation/VostDateTime.h"

#include <cstdarg>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// ---- basics used everywhere ------------------------------------------------------------

// printf-style formatting into a new text, always with the C locale's decimal point.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

inline bool IsBlankByte(unsigned char c)
{
    return c <= 0x20;
}
inline char ToUpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
inline char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);
void MakeUpper(std::string& text);
void MakeLower(std::string& text);

// <0, 0, >0 like strcmp, folding ASCII letters only.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Position of the first case-insensitive occurrence at or after `from`, npos when none.
std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from = 0);
bool ContainsNoCase(std::string_view text, std::string_view what);

// Trims of the bytes 0x00-0x20, in place.
void TrimBlanks(std::string& text);
void TrimLeft(std::string& text);
void TrimRight(std::string& text);
// Trimmed copy.
std::string Trim(std::string_view text);
// Trims of the bytes of `chars` (for example " \t<>="), in place.
void TrimChars(std::string& text, std::string_view chars);
void TrimLeftChars(std::string& text, std::string_view chars);
void TrimRightChars(std::string& text, std::string_view chars);

// Substrings that clamp like the class library's text class: never throw.
std::string Left(std::string_view text, std::ptrdiff_t count);
std::string Right(std::string_view text, std::ptrdiff_t count);
std::string Mid(std::string_view text, std::ptrdiff_t first);
std::string Mid(std::string_view text, std::ptrdiff_t first, std::ptrdiff_t count);
// Inserts at an index clamped to 0..size.
void InsertAt(std::string& text, std::ptrdiff_t index, std::string_view what);

// Replaces every occurrence (left to right, not re-scanning replaced text); returns the count.
int ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// Empties `parts`, then appends every part between separators, empty parts included; a
// separator at the very end adds no empty part; an empty text gives no parts. With `trim`
// each part is trimmed at both ends.
void SplitString(std::vector<std::string>& parts, std::string_view text, char separator, bool trim);
std::vector<std::string> SplitString(std::string_view text, char separator, bool trim = false);
std::string JoinStrings(const std::vector<std::string>& parts, std::string_view separator);

// ---- reading numbers (the C library's scanning rules, in the C locale) ----------------------

// Reads one integer the way scanf's "%d" (base 10) or "%i" (base 0: 0x-prefixed hexadecimal,
// leading-zero octal, else decimal) does from text[pos]: white space skipped, an optional sign,
// at most `width` characters after the white space (0: no limit). On success pos moves past
// the number; out-of-range values saturate.
bool ScanInteger(std::string_view text, std::size_t& pos, int& value, int base = 10, std::size_t width = 0);
// Reads as many of `count` integers as the format "%i,%i,..." (or "%d..." with base 10) with
// `separator` between them; returns how many were read.
int ScanIntegers(std::string_view text, int* values, int count, char separator, int base);
// atoi in the C locale: leading white space, a sign, decimal digits; 0 when there are none.
int ParseInt(std::string_view text);
std::int64_t ParseInt64(std::string_view text);

// ---- numbers, flags and shapes -----------------------------------------------------------

struct VostPoint {
    int x = 0;
    int y = 0;
    bool operator==(const VostPoint&) const = default;
};

struct VostRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const VostRect&) const = default;
};

// The decimal number in the text (C rules: leading white space, sign, exponent); 0 when none.
double ParseFloat(std::string_view text);
// "%i,%i,%i": r + g*256 + b*65536, each number taken as a byte; 0 unless all three are read.
std::uint32_t ParseRGB(std::string_view text);
// "%i,%i"; (0, 0) unless both are read.
VostPoint ParsePoint(std::string_view text);
// "%i,%i,%i,%i" as left, top, right, bottom; all 0 unless four are read.
VostRect ParseRect(std::string_view text);
// value*10 + (c - '0') over every byte, without checks (wraps on overflow).
int DigitsToInt(std::string_view text);
std::string IntToString(int value);
// True when the upper-cased text contains "TRUE".
bool IsTrueString(std::string_view text);
const std::string& BoolToString(bool value);
// "%.2f B", "%.2f KB", "%.2f MB" or "%.2f GB" by size.
std::string FormatByteSize(std::int32_t bytes);
// Dot-separated numbers compared part by part as numbers, a missing part counting as 0
// (1.5 < 2, 1.2 == 1.2.0, 1.2.10 > 1.2.9): -1, 0 or 1.
int CompareDottedNumbers(std::string_view a, std::string_view b);

// ---- dates and times -----------------------------------------------------------------------
// DICOM date YYYYMMDD, DICOM time HHMMSS[.fraction], display date MM/DD/YYYY, display time
// "hh:mm AM", sortable display time "AM hh:mm", slashed date YYYY/MM/DD, "N-A" when missing.

// Null when either text is empty; invalid when the fields read ("%4d%2d%2d", "%2d%2d%2d",
// unread fields 0) are no date and time; valid otherwise.
VostDateTime ParseDicomDateTime(std::string_view dicomDate, std::string_view dicomTime);
// The fraction after the point of a DICOM time as a value below 1; 0 without a point.
double GetFractionalSeconds(std::string_view dicomTime);
// Day number of ParseDicomDateTime (0 when null or invalid) with the fraction of a second.
double DicomDateTimeToDays(std::string_view dicomDate, std::string_view dicomTime);
std::string MakeNiceDate(std::string_view dicomDate);
std::string MakeNiceTime(std::string_view dicomTime);
std::string MakeNiceDateTime(std::string_view dicomDateTime);
// "hh:mm AM" -> "AM hh:mm" (texts longer than 7 characters holding ':'; others unchanged).
void FormatTime(std::string& time);
// "hh:mm AM" -> "HHMM00" (texts longer than 4 characters holding ':'; others unchanged).
void FormatDicomTime(std::string& time);
// "MM/DD/YYYY hh:mm AM" -> DICOM date followed by DICOM time.
void FormatDicomDateTime(std::string& dateTime);
// Both display dates turned into DICOM dates, then compared without regard to case.
int CompareDisplayDates(std::string_view a, std::string_view b);
// "YYYYMMDD" -> "YYYY/MM/DD".
void InsertDateSlashes(std::string& date);
// The date as "%04d%02d%02d" and the time as "%02d%02d00" (hour, minute).
std::string FormatDicomDate(const VostDateTime& date);
std::string FormatDicomTimeOfDay(const VostDateTime& time);

// ---- escaping and encoding -----------------------------------------------------------------

// % ' " > < = TAB CR LF as %25 %27 %22 %3E %3C %3D %09 %0D %0A, except those in `leaveAlone`.
void EscapeSpecialChars(std::string& text, std::string_view leaveAlone = {});
// The inverse: each of those nine escapes is turned back once, left to right.
void UnescapeSpecialChars(std::string& text);
// Percent escapes for the server protocol; the pair CR LF becomes "%0D%0A".
void UrlEncode(std::string& text);
// Makes the text safe inside a double- or single-quoted script string and inside an HTML page.
void EscapeForScript(std::string& text);
// UTF-8 to the platform's wide string and back; invalid sequences become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
// Outside text as it is shown or becomes a file name: the text itself when it is valid UTF-8,
// else every byte decoded as Windows-1252, in UTF-8.
std::string TextToUtf8(std::string_view text);

// ---- splitting and searching -----------------------------------------------------------------

// Splits at `separator` ("," when empty). A part before a separator is trimmed on its left only,
// the last part on both sides; a text ending in the separator adds no empty part. When
// maxCount >= 0 and `parts` already holds maxCount elements (also ones it held before the call),
// the rest of the text is appended untrimmed when keepRest is set, else dropped.
void SplitCSV(std::vector<std::string>& parts, std::string_view text, std::string_view separator = ",",
              int maxCount = -1, bool keepRest = false);
std::vector<std::string> SplitCSV(std::string_view text, std::string_view separator = ",", int maxCount = -1,
                                  bool keepRest = false);
// Empties the set, then enters every TAB-separated part, empty ones included.
void SplitTabsToSet(std::set<std::string>& set, std::string_view text);
// 0-based index of the first TAB-separated part equal to the value; -1 when none.
int FindInTabList(std::string_view value, std::string_view list, bool caseSensitive);
// Number of CR LF-separated lines holding at least one character.
int CountNonEmptyLines(std::string_view text);
// After leading white space, begins with "<HTML" or "<!DOCTYPE HTML" in any case.
bool IsHtmlText(std::string_view text);
bool IsValidEmailAddress(std::string_view address);
// Reads the facility and the origin title from a study's HTML page; an output whose marks are
// not all found is left unchanged.
void ParseFacilityAndOrigin(std::string_view html, std::string& facility, std::string& origin);

// ---- file names and paths --------------------------------------------------------------------

// " * / : < > ? \ |
bool IsInvalidFileNameChar(char c);
std::string MakeSafeFileName(std::string_view name);
// Every byte outside 0x20-0x7E becomes "_".
std::string ReplaceNonPrintable(std::string_view text);
// Bytes not allowed in a cache folder or file name: 0x00-0x0F, 0x11-0x1E, / \ : * ? " < > | and
// the blank. Each becomes "_"; true when anything was replaced.
bool ReplaceInvalidFileNameChars(std::string& name);
// Each such byte becomes "%" and its code in lower-case hexadecimal without leading zeros.
bool EscapeInvalidFileNameChars(std::string& name);
void ConvertSlashesToBackslashes(std::string& path);
// The part after the last backslash, else after the last slash, else the whole path.
std::string GetFileNameOfPath(std::string_view path);
