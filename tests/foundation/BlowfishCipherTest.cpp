/*
 * Checks a Blowfish cipher at two levels: single blocks passed as two 32-bit halves, and byte
 * buffers enciphered in place. Test data is written as hex text, which is turned into bytes and
 * then into big-endian words for the block calls. Buffer calls read the halves as little-endian,
 * so the same vectors must have the bytes of each word reversed first. A cipher object carries its
 * key schedule from call to call, so a key has to be set before enciphering, and deciphering needs
 * the same schedule. The last test pins down how setting a new key replaces the old schedule.
 */
#include "foundation/BlowfishCipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Takes two digits per byte, so "4EF9" gives 0x4E, 0xF9, and a leftover single digit is ignored.
// std::stoul throws if a pair does not start with a number, which would fail the test that uses
// it.
std::vector<std::uint8_t> Hex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Needs four bytes from `at` onwards, as the index is not checked. The bytes are widened to
// unsigned 32 bits before shifting, since a plain uint8_t would be promoted to signed int and 0x80
// << 24 does not fit there. Bytes 01 23 45 67 give 0x01234567.
std::uint32_t BigEndianWord(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// One test vector as hex text, with the cipher text expected for the plain text under the key. The
// members are initialised by position in the table below, so their order matters.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The algorithm's published ECB test vectors with 8-byte keys.
const Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The published vectors for keys of 1 to 24 bytes (prefixes of one key), plaintext
// FEDCBA9876543210; they exercise the cyclic key schedule and keys holding a zero byte.
const char kLongKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
// Entry n - 1 belongs to the key made of the first n bytes of kLongKey. The list must stay as long
// as that key, 24 entries for 24 bytes, because the test takes its key lengths from the size of
// this list. Keys of 17 bytes and more include the zero byte.
const char* const kKeyLengthCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
    "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
    "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
    "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// Runs one vector in both directions with a single key schedule. The first four bytes form the
// left half and the next four the right half, both big-endian as in the published tables.
void ExpectBlockVector(const std::vector<std::uint8_t>& key, const char* plainHex, const char* cipherHex)
{
    const auto plain = Hex(plainHex);
    const auto cipherText = Hex(cipherHex);
    BlowfishCipher cipher;
    cipher.ExpandKey(key.data(), key.size());
    std::uint32_t left = BigEndianWord(plain, 0);
    std::uint32_t right = BigEndianWord(plain, 4);
    cipher.EncryptBlock(left, right);
    EXPECT_EQ(left, BigEndianWord(cipherText, 0));
    EXPECT_EQ(right, BigEndianWord(cipherText, 4));
    // Deciphers the halves just produced, in place, so a wrong encryption can make these checks
    // fail too. The comparisons above tell which direction is at fault.
    cipher.DecryptBlock(left, right);
    EXPECT_EQ(left, BigEndianWord(plain, 0));
    EXPECT_EQ(right, BigEndianWord(plain, 4));
}

// Reverses the byte order inside each 4-byte word.
std::vector<std::uint8_t> SwapWords(std::vector<std::uint8_t> bytes)
{
    // The parameter is a copy, so the caller's bytes stay as they are. Bytes 01 23 45 67 become 67
    // 45 23 01, and a second pass restores them. Up to three bytes after the last whole word keep
    // their places.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
    return bytes;
}

// Goes through the 8-byte keys first and then through key lengths 1 to 24. The trace text names
// the vector in a failure message, since the checks themselves sit in a shared helper.
TEST(BlowfishCipherTest, BlockFunctionMatchesPublishedVectors)
{
    for (const Vector& v : kEcbVectors) {
        SCOPED_TRACE(std::string("key ") + v.key + " plain " + v.plain);
        ExpectBlockVector(Hex(v.key), v.plain, v.cipher);
    }
    const auto longKey = Hex(kLongKey);
    for (std::size_t length = 1; length <= std::size(kKeyLengthCiphers); ++length) {
        SCOPED_TRACE("key length " + std::to_string(length));
        // The braces build the key from an iterator pair, giving the first `length` bytes of
        // longKey. The cast makes the offset signed, as iterator arithmetic expects.
        ExpectBlockVector({longKey.begin(), longKey.begin() + static_cast<long>(length)}, "FEDCBA9876543210",
                          kKeyLengthCiphers[length - 1]);
    }
}

// A buffer holds each half in little-endian order, so the vectors' bytes appear there with
// each word reversed; several blocks in one call are each enciphered on their own.
TEST(BlowfishCipherTest, BufferFormReadsHalvesLittleEndian)
{
    BlowfishCipher cipher;
    const auto key = Hex("FEDCBA9876543210");
    cipher.ExpandKey(key.data(), key.size());
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> expected;
    // The same block is used twice on purpose: with independent blocks both cipher texts must be
    // equal, whereas chaining would make the second one differ.
    for (const char* p : {"0123456789ABCDEF", "0123456789ABCDEF"}) {
        const auto bytes = Hex(p);
        plain.insert(plain.end(), bytes.begin(), bytes.end());
    }
    for (int i = 0; i < 2; ++i) {
        const auto bytes = Hex("0ACEAB0FC6A0A28D");
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }

    // After swapping, a little-endian read of the buffer yields the same two words that a
    // big-endian read of the vector would, so the published cipher text applies once it is swapped
    // as well.
    std::vector<std::uint8_t> buffer = SwapWords(plain);
    ASSERT_EQ(cipher.Encrypt(buffer.data(), buffer.size()), 0);
    EXPECT_EQ(buffer, SwapWords(expected));

    // The vectors' own (big-endian) byte order is not what the buffer form produces.
    std::vector<std::uint8_t> unswapped = plain;
    cipher.Encrypt(unswapped.data(), unswapped.size());
    EXPECT_NE(unswapped, expected);

    // Works on the buffer enciphered above, so this also proves that both blocks come back from
    // one call.
    ASSERT_EQ(cipher.Decrypt(buffer.data(), buffer.size()), 0);
    EXPECT_EQ(buffer, SwapWords(plain));
}

// Twelve bytes are one whole 8-byte block plus four. The call must return 1 and change nothing,
// not even the first block, which could have been processed. A length of zero is accepted, returns
// 0 and touches no data.
TEST(BlowfishCipherTest, BufferLengthMustBeWholeBlocks)
{
    BlowfishCipher cipher;
    cipher.SetKey("key");
    std::vector<std::uint8_t> data(12, 0x5A);
    // Both operations share one signature, so a list of member pointers lets the same checks run
    // on each of them.
    for (auto op : {&BlowfishCipher::Encrypt, &BlowfishCipher::Decrypt}) {
        EXPECT_EQ((cipher.*op)(data.data(), data.size()), 1);
        EXPECT_EQ(data, std::vector<std::uint8_t>(12, 0x5A));
        EXPECT_EQ((cipher.*op)(data.data(), 0), 0);
    }
}

// A text key is its bytes up to the first zero; an empty key leaves the unkeyed cipher,
// and setting a key again starts from the initial values rather than the previous key.
TEST(BlowfishCipherTest, TextKeysRestartFromInitialValues)
{
    // Enciphers one fixed block and returns both halves, which serves as a fingerprint of the key
    // schedule: ciphers with equal schedules give equal results. Encrypting leaves the caller's
    // comparison valid because the block is local to the lambda.
    const auto encipher = [](BlowfishCipher& c) {
        std::uint32_t l = 0x01234567, r = 0x89ABCDEF;
        c.EncryptBlock(l, r);
        return std::array<std::uint32_t, 2>{l, r};
    };
    BlowfishCipher unkeyed;
    BlowfishCipher reference;
    const std::string text = "pass phrase";
    // The reference expands the key once on a fresh object, so it shows the schedule that SetKey
    // must reach whatever key was set before.
    reference.ExpandKey(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

    BlowfishCipher c;
    c.SetKey("another key");
    c.SetKey(text);
    EXPECT_EQ(encipher(c), encipher(reference));
    // The explicit length of 16 keeps the zero and the tail in the string (11 + 1 + 4). Without it
    // the constructor would stop at the zero, and the cut made by SetKey would go untested.
    c.SetKey(std::string("pass phrase\0tail", 16));
    EXPECT_EQ(encipher(c), encipher(reference));
    c.SetKey("");
    EXPECT_EQ(encipher(c), encipher(unkeyed));
}

}  // namespace
