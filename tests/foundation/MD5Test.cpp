/*
 * Checks the streaming calls MD5Init, MD5Update and MD5Final, and the one-shot
 * CUtilities::Md5OfString, against fixed digests and the system's md5sum. Both routes yield 16 raw
 * bytes, which Hex turns into lowercase text so they compare directly with the expected strings.
 * DigestInPieces runs the init, update, final sequence over a chosen split of the input, so one
 * expected digest serves for a message fed whole or in fragments.
 */
#include "foundation/MD5.h"

#include "tests/common/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char* bytes, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // The high half of the byte goes first, so 0xd4 becomes "d4", the digit order md5sum
        // prints.
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Digests `data`, fed in pieces of the given sizes in turn (no sizes: all at once).
std::string DigestInPieces(const std::string& data, const std::vector<std::size_t>& pieces)
{
    MD5Context context;
    MD5Init(&context);
    std::size_t pos = 0;
    // Sizes are reused in a cycle until the data runs out, so at least one must be nonzero or pos
    // would never advance. Empty data skips the loop, and MD5Final then follows MD5Init directly.
    for (std::size_t k = 0; pos < data.size(); ++k) {
        std::size_t n = pieces.empty() ? data.size() : pieces[k % pieces.size()];
        // Cuts the last piece to what is left: 100 bytes with sizes 63, 1, 64 go in as 63, 1 and
        // 36.
        n = std::min(n, data.size() - pos);
        MD5Update(&context, data.data() + pos, n);
        pos += n;
    }
    unsigned char digest[16];
    MD5Final(digest, &context);
    return Hex(digest, 16);
}

TEST(MD5Test, Rfc1321TestSuite)
{
    const std::vector<std::pair<std::string, std::string>> suite = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, hex] : suite) {
        SCOPED_TRACE(input);
        EXPECT_EQ(DigestInPieces(input, {}), hex);
        EXPECT_EQ(DigestInPieces(input, {1}), hex);

        const std::string raw = CUtilities::Md5OfString(input);
        ASSERT_EQ(raw.size(), 16u);
        EXPECT_EQ(Hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()), hex);
    }
}

TEST(MD5Test, FinalWipesTheContext)
{
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, "abc", 3);
    unsigned char digest[16];
    MD5Final(digest, &context);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&context);
    // The count covers the whole object, so one nonzero byte left anywhere in it fails the test.
    EXPECT_EQ(std::count(bytes, bytes + sizeof(context), 0), static_cast<long>(sizeof(context)));
}

// Every length from 0 to 1000 bytes, fed whole and in pieces that straddle the 64-byte
// blocks, against the system's md5sum run once over all the buffers.
TEST(MD5Test, AgreesWithMd5sumOnEveryLengthUpTo1000)
{
    vqtest::TempDir dir;
    constexpr std::size_t kMax = 1000;
    std::vector<std::string> buffers;
    for (std::size_t len = 0; len <= kMax; ++len) {
        std::string data(len, '\0');
        for (std::size_t i = 0; i < len; ++i)
            data[i] = static_cast<char>((i * 131 + len * 7) % 251);  // zero bytes included
        char name[16];
        // The leading "b" is what the b* pattern below selects, and the number after it is the
        // buffer's length, so b0042 holds 42 bytes.
        std::snprintf(name, sizeof(name), "b%04zu", len);
        vqtest::WriteFile(dir / name, data);
        buffers.push_back(std::move(data));
    }
    const std::string command = "cd '" + dir.str() + "' && md5sum b*";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::size_t, std::string> oracle;
    char hex[64];
    char name[64];
    // Each md5sum line is a digest and a file name; skipping the "b" leaves the length as the map
    // key.
    while (std::fscanf(pipe, "%63s %63s", hex, name) == 2)
        oracle[std::stoul(name + 1)] = hex;
    ASSERT_EQ(::pclose(pipe), 0);
    ASSERT_EQ(oracle.size(), kMax + 1);

    for (std::size_t len = 0; len <= kMax; ++len) {
        SCOPED_TRACE(len);
        ASSERT_EQ(DigestInPieces(buffers[len], {}), oracle[len]);
        // From an empty block, 63 stops one byte short, 1 completes it, 64 is exactly one block,
        // 65 leaves a byte over and 7 joins that byte. The cycle totals 200, so the next round
        // starts 8 bytes into a block.
        ASSERT_EQ(DigestInPieces(buffers[len], {63, 1, 64, 65, 7}), oracle[len]);
        const std::string raw = CUtilities::Md5OfString(buffers[len]);
        ASSERT_EQ(Hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()), oracle[len]);
    }
}

}  // namespace
