#pragma once
// The encodings of INI files, and the text rules the rest of the program shares with them.
//
// An INI file is 8-bit text unless it starts with a UTF-16 byte-order mark (FF FE little
// endian, FE FF big endian), as a text editor on Windows saves it; such a file is read as
// UTF-8 text and written back as UTF-16 in its own byte order, with its mark. 8-bit text that
// goes into a UTF-16 file is taken as UTF-8 when it is valid UTF-8, else as Windows-1252.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class ProfileEncoding { EightBit, Utf16LittleEndian, Utf16BigEndian };

// The encoding a file's first bytes announce.
ProfileEncoding DetectProfileEncoding(std::string_view bytes);

// The file's bytes as the text the INI functions work on: 8-bit files as they are, UTF-16
// files without their mark and converted to UTF-8. Nothing when a UTF-16 file cannot be read
// safely: an odd length, an unpaired surrogate or a NUL character (a UTF-32 file starts with
// the same mark); lines written into such a file would corrupt it.
std::optional<std::string> DecodeProfileText(std::string_view bytes, ProfileEncoding encoding);
// The text as the file's bytes: 8-bit text as it is, UTF-16 with its mark in front.
std::string EncodeProfileText(std::string_view text, ProfileEncoding encoding);

// One character of strict UTF-8 at text[i] (no overlong forms, no surrogates, nothing above
// U+10FFFF): true with its code point and byte length.
bool DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp, std::size_t& length);
// Appends the code point in UTF-8; a surrogate or a value above U+10FFFF becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);
bool IsValidUtf8(std::string_view text);
// The character of a Windows-1252 byte (the five bytes the code page leaves free stand for
// the control characters of the same number, as Windows converts them).
char32_t Windows1252Char(unsigned char byte);
// The text itself when it is valid UTF-8, else every byte decoded as Windows-1252, in UTF-8.
std::string EightBitToUtf8(std::string_view text);

}  // namespace platform
