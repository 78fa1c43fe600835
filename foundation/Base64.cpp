/*
 * Converts bytes to base64 text and back. Encoding packs three bytes into a 24-bit word and cuts
 * it into four 6-bit alphabet indexes. Decoding first measures the run of alphabet characters,
 * derives the byte count from it, and only then writes, so both overloads can size or check the
 * output before DecodeInto runs. DecodeInto itself checks nothing and relies on those two steps.
 */
#include "foundation/Base64.h"

namespace {

// The position of a character is its 6-bit value; SextetOf holds the same mapping in reverse, so
// the two must change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Number of leading characters that belong to the encoded data.
std::size_t DataLength(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && SextetOf(text[n]) >= 0)
        ++n;
    return n;
}

// Bytes given by `chars` data characters: three per full group, then 2 for three left over,
// 1 for one or two left over.
std::size_t DecodedLength(std::size_t chars)
{
    // For example, 4 characters give 3 bytes, 6 give 4 and 7 give 5.
    const std::size_t rest = chars % 4;
    return chars / 4 * 3 + (rest == 3 ? 2 : rest > 0 ? 1 : 0);
}

// The data must hold alphabet characters only, since a -1 from SextetOf would spill over the whole
// word, and output must have room for DecodedLength(data.size()) bytes.
void DecodeInto(std::string_view data, std::uint8_t* output)
{
    std::size_t out = 0;
    std::size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) {
        const std::uint32_t v = static_cast<std::uint32_t>(SextetOf(data[i])) << 18 |
                                static_cast<std::uint32_t>(SextetOf(data[i + 1])) << 12 |
                                static_cast<std::uint32_t>(SextetOf(data[i + 2])) << 6 |
                                static_cast<std::uint32_t>(SextetOf(data[i + 3]));
        output[out++] = static_cast<std::uint8_t>(v >> 16);
        output[out++] = static_cast<std::uint8_t>(v >> 8);
        output[out++] = static_cast<std::uint8_t>(v);
    }
    const std::size_t rest = data.size() - i;
    if (rest == 0)
        return;
    std::uint32_t v = static_cast<std::uint32_t>(SextetOf(data[i])) << 18;
    if (rest >= 2)
        v |= static_cast<std::uint32_t>(SextetOf(data[i + 1])) << 12;
    if (rest == 3)
        v |= static_cast<std::uint32_t>(SextetOf(data[i + 2])) << 6;
    // The first byte needs 8 bits: "QQ" is 16 and 16, which makes v 0x410000 and the byte 0x41. A
    // single leftover character fills only the upper six bits.
    output[out++] = static_cast<std::uint8_t>(v >> 16);
    if (rest == 3)
        output[out] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

namespace CUtilities {

std::string Base64Encode(const void* bytes, std::size_t count)
{
    std::string text;
    if (bytes == nullptr || count == 0)
        return text;
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    text.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t v =
            static_cast<std::uint32_t>(in[i]) << 16 | static_cast<std::uint32_t>(in[i + 1]) << 8 | in[i + 2];
        // No mask is needed here, because v is below 2^24 and the shift leaves at most 63.
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 0x3F];
        text += kAlphabet[(v >> 6) & 0x3F];
        text += kAlphabet[v & 0x3F];
    }
    if (const std::size_t rest = count - i; rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(in[i]) << 16;
        if (rest == 2)
            v |= static_cast<std::uint32_t>(in[i + 1]) << 8;
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 0x3F];
        text += rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

bool Base64Decode(std::string_view text, std::uint8_t* output, std::size_t capacity, std::size_t& count)
{
    count = 0;
    if (text.empty())
        return false;
    const std::string_view data = text.substr(0, DataLength(text));
    const std::size_t length = DecodedLength(data.size());
    // A text that starts with "=" decodes to zero bytes, so it succeeds even with a null output.
    if (length > capacity || (length > 0 && output == nullptr))
        return false;
    DecodeInto(data, output);
    count = length;
    return true;
}

bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& output)
{
    output.clear();
    if (text.empty())
        return false;
    const std::string_view data = text.substr(0, DataLength(text));
    output.resize(DecodedLength(data.size()));
    DecodeInto(data, output.data());
    return true;
}

}  // namespace CUtilities
