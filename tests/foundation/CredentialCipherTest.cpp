/*
 * Checks the enciphering of credentials as text: the plain text is padded to 32-byte blocks,
 * enciphered under a pass phrase and written as Base64, and deciphering reverses these steps. The
 * pass phrase is shared state that later calls pick up, so a test which changes it affects those
 * after it unless it is put back. Separate tests cover the byte and bit reversal and the login
 * ticket, which is itself an enciphered text.
 */
#include "foundation/CredentialCipher.h"

#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Bytes 1..255 in a varying order: no zero byte, so the text survives the padding.
std::string TextOfLength(std::size_t length)
{
    std::string text;
    // The remainder is 0 to 254, so adding 1 excludes zero. Length 3 gives 4, 41, 78.
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>(1 + (i * 37 + length) % 255);
    return text;
}

// Restores the built-in pass phrase after each test, even when an assertion has ended it early.
class CredentialCipherTest : public ::testing::Test {
protected:
    void TearDown() override { CUtilities::SetCredentialPassPhrase(CUtilities::DefaultCredentialPassPhrase()); }
};

// Pins the literal, because texts enciphered under one phrase cannot be read back under another.
TEST_F(CredentialCipherTest, DefaultPassPhraseIsTheBuiltInSetting)
{
    EXPECT_EQ(CUtilities::GetCredentialPassPhrase(),
              "Lzdjq wulze vunb snxe dphvp dcwdu lxfsw at dawn, 42 geese follow!");
    EXPECT_EQ(CUtilities::GetCredentialPassPhrase().size(), 65U);
}

// An exact multiple of 32 gets no extra block: 32 bytes give (32 + 2) / 3 * 4 = 44 characters,
// while 33 are padded to 64 and give 88.
TEST_F(CredentialCipherTest, TextLengthFollowsThe32BytePadding)
{
    const struct {
        std::size_t plain;
        std::size_t enciphered;
    } cases[] = {{0, 0}, {1, 44}, {31, 44}, {32, 44}, {33, 88}, {64, 88}, {65, 128}};
    for (const auto& c : cases) {
        const std::string text = CUtilities::EncryptString(TextOfLength(c.plain));
        EXPECT_EQ(text.size(), c.enciphered) << c.plain << " bytes";
        std::vector<std::uint8_t> decoded;
        if (c.plain > 0) {
            ASSERT_TRUE(CUtilities::Base64Decode(text, decoded));
            EXPECT_EQ(decoded.size() % 32, 0U);
        }
    }
}

TEST_F(CredentialCipherTest, DecipheringGivesBackEveryLength)
{
    // The range crosses the block boundaries at 32, 64 and 96 from both sides.
    for (std::size_t length = 0; length <= 100; ++length) {
        const std::string text = TextOfLength(length);
        EXPECT_EQ(CUtilities::DecryptString(CUtilities::EncryptString(text)), text) << length << " bytes";
    }
}

TEST_F(CredentialCipherTest, EqualTextsGiveEqualCipherTextsUnderOnePassPhrase)
{
    const std::string password = "Secret-1";
    const std::string first = CUtilities::EncryptString(password);
    EXPECT_EQ(CUtilities::EncryptString(password), first);
    EXPECT_NE(CUtilities::EncryptString("Secret-2"), first);

    CUtilities::SetCredentialPassPhrase("another installation");
    const std::string other = CUtilities::EncryptString(password);
    EXPECT_NE(other, first);
    EXPECT_EQ(CUtilities::DecryptString(other), password);
    EXPECT_NE(CUtilities::DecryptString(first), password);
}

TEST_F(CredentialCipherTest, TextsThatAreNotWholeBlocksDecipherToNothing)
{
    // Twelve bytes are valid Base64 but no whole block. The last case keeps 20 of 44 characters,
    // which decode to 15 bytes.
    const std::vector<std::uint8_t> twelve(12, 0x41);
    const std::string cases[] = {
        "",
        "not base64 at all",
        CUtilities::Base64Encode(twelve.data(), twelve.size()),
        CUtilities::EncryptString("password").substr(0, 20),
    };
    for (const std::string& text : cases)
        EXPECT_EQ(CUtilities::DecryptString(text), "") << text;
}

TEST_F(CredentialCipherTest, ScrambleReversesBytesAndBits)
{
    std::string abc = "abc";
    EXPECT_EQ(&CUtilities::ScrambleString(abc), &abc);
    // The bytes 61 62 63 are reversed to 63 62 61, then the bits within each: 01100011 becomes
    // 11000110, which is C6.
    EXPECT_EQ(abc, "\xC6\x46\x86");

    for (const std::string& original : {std::string(), std::string("x"), std::string("pass"), TextOfLength(255)}) {
        std::string text = original;
        CUtilities::ScrambleString(text);
        EXPECT_EQ(text.size(), original.size());
        // Reversing the bits of a nonzero byte cannot give zero, so the result still has no
        // terminator inside it.
        EXPECT_EQ(text.find('\0'), std::string::npos);
        CUtilities::ScrambleString(text);
        EXPECT_EQ(text, original);
    }
}

TEST_F(CredentialCipherTest, TicketCarriesTimeLoginAndTwoNumbers)
{
    const std::time_t now = 1700000000;
    const std::string ticket = CUtilities::MakeTicket("pw\xE9", "jsmith", now);
    const std::string text = CUtilities::DecryptString(ticket);
    const std::string prefix = "1700000000\tpw\xE9\tjsmith\t";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    // The two numbers follow the last tab with no separator, so just their joint length can be
    // checked.
    const std::string numbers = text.substr(prefix.size());
    EXPECT_GE(numbers.size(), 2U);
    EXPECT_LE(numbers.size(), 10U);
    EXPECT_EQ(numbers.find_first_not_of("0123456789"), std::string::npos);

    // Within one second the numbers repeat; another second draws others.
    EXPECT_EQ(CUtilities::MakeTicket("pw\xE9", "jsmith", now), ticket);
    const std::string later = CUtilities::DecryptString(CUtilities::MakeTicket("pw", "u", now + 1));
    // Compares the last field alone, since time, password and login differ anyway. The substring
    // from rfind still includes its tab.
    EXPECT_NE(later.substr(later.rfind('\t')), "\t" + numbers);
}

// The ticket's generator is its own: the process's rand() sequence is not reseeded.
TEST_F(CredentialCipherTest, TicketLeavesTheProcessGeneratorAlone)
{
    std::srand(12345);
    const int expected[] = {std::rand(), std::rand()};
    // Seeding again replays the recorded sequence, so a ticket that used rand() or srand() would
    // change the second value.
    std::srand(12345);
    const int first = std::rand();
    CUtilities::MakeTicket("pw", "user");
    EXPECT_EQ(first, expected[0]);
    EXPECT_EQ(std::rand(), expected[1]);
}

}  // namespace
