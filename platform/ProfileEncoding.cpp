/*
 * Converts between the bytes of an INI file and the 8-bit text the parser works on, and holds the
 * UTF-8 and Windows-1252 rules for it. Detection picks the encoding, which the caller then passes
 * to decoding and encoding. Decoding UTF-16 joins surrogate pairs into code points and appends
 * them as UTF-8; encoding goes the other way, line by line, after making each line valid UTF-8. No
 * state is kept between calls.
 */
#include "platform/ProfileEncoding.h"

#include <array>

namespace platform {
namespace {

// Bytes 0x80-0x9F of Windows-1252; the bytes above stand for U+00A0-U+00FF.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Needs at + 1 inside `bytes`. The unsigned casts stop a byte from 0x80 up from spreading its sign
// over the other half of the unit.
char16_t Unit(std::string_view bytes, std::size_t at, bool bigEndian)
{
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
}

void AppendUnit(std::string& out, char16_t unit, bool bigEndian)
{
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

}  // namespace

ProfileEncoding DetectProfileEncoding(std::string_view bytes)
{
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return ProfileEncoding::Utf16LittleEndian;
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        return ProfileEncoding::Utf16BigEndian;
    // Files shorter than two bytes and files with a UTF-8 mark end up here too; such a mark stays
    // in the text.
    return ProfileEncoding::EightBit;
}

std::optional<std::string> DecodeProfileText(std::string_view bytes, ProfileEncoding encoding)
{
    if (encoding == ProfileEncoding::EightBit)
        return std::string(bytes);
    // An even size also guarantees that Unit finds both bytes at each step of the loop below.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const bool bigEndian = encoding == ProfileEncoding::Utf16BigEndian;
    std::string text;
    text.reserve(bytes.size());
    // Starts at 2 to skip the mark without checking it, so `encoding` must be the one detected for
    // these bytes.
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        char32_t cp = Unit(bytes, at, bigEndian);
        // A low surrogate is consumed together with its high one below, so one met here stands
        // alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at + 2 >= bytes.size())
                return std::nullopt;
            const char32_t low = Unit(bytes, at + 2, bigEndian);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        if (cp == 0)
            return std::nullopt;
        AppendUtf8(text, cp);
    }
    return text;
}

std::string EncodeProfileText(std::string_view text, ProfileEncoding encoding)
{
    if (encoding == ProfileEncoding::EightBit)
        return std::string(text);
    const bool bigEndian = encoding == ProfileEncoding::Utf16BigEndian;
    // Each line is UTF-8 or Windows-1252 by itself: the file's own lines are UTF-8, a value the
    // program writes may be 8-bit text from elsewhere.
    std::string out;
    // Enough for any input: no UTF-8 byte and no Windows-1252 byte needs more than two bytes of
    // UTF-16, and the mark takes the other two.
    out.reserve(2 * text.size() + 2);
    AppendUnit(out, 0xFEFF, bigEndian);
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find_first_of("\r\n", begin);
        // The line end stays with its line and is encoded too; the LF of a CR LF forms a piece of
        // its own, which loses nothing.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string line = EightBitToUtf8(text.substr(begin, end - begin));
        for (std::size_t i = 0; i < line.size();) {
            char32_t cp = 0;
            std::size_t length = 1;
            DecodeUtf8(line, i, cp, length);  // valid by construction
            i += length;
            if (cp >= 0x10000) {
                // The reverse of the joining in DecodeProfileText: 0x1F600 leaves 0xF600, whose
                // upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
                AppendUnit(out, static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)), bigEndian);
                AppendUnit(out, static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)), bigEndian);
            } else {
                AppendUnit(out, static_cast<char16_t>(cp), bigEndian);
            }
        }
        begin = end;
    }
    return out;
}

// `i` must be inside the text. On false `length` is untouched and `cp` may hold a partial value,
// so callers must not use them.
bool DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp, std::size_t& length)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        cp = b0;
        length = 1;
        return true;
    }
    int extra;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte (0x80-0xBF) or 0xF8 and above cannot start a character.
        return false;
    }
    // The last byte needed is at i + extra, so a character cut off by the end of the text is
    // refused before it is read.
    if (i + static_cast<std::size_t>(extra) >= text.size())
        return false;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80)
            return false;
        // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` catches overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    length = static_cast<std::size_t>(extra) + 1;
    return true;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsValidUtf8(std::string_view text)
{
    // Empty text is valid. A successful decode sets length to at least 1, so the loop always moves
    // on.
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t length = 0;
        if (!DecodeUtf8(text, i, cp, length))
            return false;
        i += length;
    }
    return true;
}

char32_t Windows1252Char(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kWindows1252High[byte - 0x80];
    // Outside the table the byte is its own code point, so 0xE9 gives U+00E9.
    return byte;
}

std::string EightBitToUtf8(std::string_view text)
{
    // The choice holds for the whole text: one invalid byte makes valid UTF-8 sequences beside it
    // be read as Windows-1252 too, so C3 A9 turns into two characters.
    if (IsValidUtf8(text))
        return std::string(text);
    std::string out;
    out.reserve(2 * text.size());
    for (const char c : text)
        AppendUtf8(out, Windows1252Char(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace platform
