#pragma once
// The program's text helpers. Texts are std::string holding 8-bit text, byte for byte.
// Case-insensitive comparisons fold ASCII letters only; every trim removes the bytes
// 0x00-0x20 only (bytes above 0x7F are letters of some code page, never blanks).
// Numbers are read and written in the C locale whatever the process locale is.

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

inline bool IsBlankByte(unsigned char c) { return c <= 0x20; }
inline char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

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
