/*
 * Checks that a hash from MakePasswordHash is accepted by VerifyPasswordHash for its own password
 * and refused for others, and that the digest agrees with openssl's PBKDF2. The stored text is
 * "VQP1$", a salt in hex, "$" and the digest in hex. Verification also takes the older form made
 * by ScrambleString.
 */
#include "foundation/PasswordHash.h"

#include "foundation/CredentialCipher.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace {

TEST(PasswordHashTest, StoredFormVerifiesOnlyItsPassword)
{
    const std::string stored = CUtilities::MakePasswordHash("s3cret-pw");
    ASSERT_EQ(stored.rfind("VQP1$", 0), 0u);
    // Prefix, 16 salt bytes as 32 hex digits, the "$" separator, then 32 digest bytes as 64 hex
    // digits.
    ASSERT_EQ(stored.size(), 5u + 32u + 1u + 64u);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_NE(CUtilities::MakePasswordHash("s3cret-pw"), stored);  // a fresh salt each time

    struct Case {
        std::string password;
        std::string stored;
        bool accepted;
    };
    std::string scrambled = "old-pw";
    // Works in place, so this must run before the table below copies the string.
    CUtilities::ScrambleString(scrambled);
    const Case cases[] = {
        {"s3cret-pw", stored, true},
        {"s3cret-pW", stored, false},
        {"", stored, false},
        {"s3cret-pw", stored.substr(0, stored.size() - 2), false},  // cut digest
        {"s3cret-pw", "VQP1$zz$00", false},
        {"old-pw", scrambled, true},  // the older scrambled file
        {"old-px", scrambled, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUtilities::VerifyPasswordHash(c.password, c.stored), c.accepted) << c.password << " " << c.stored;
}

TEST(PasswordHashTest, DigestMatchesTheSystemTool)
{
    // The digest of a known salt: openssl kdf -kdfopt digest:SHA256 -kdfopt pass:pw
    //   -kdfopt hexsalt:000102030405060708090a0b0c0d0e0f -kdfopt iter:100000 -keylen 32 PBKDF2
    FILE* pipe = ::popen("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:pw -kdfopt "
                         "hexsalt:000102030405060708090a0b0c0d0e0f -kdfopt iter:100000 PBKDF2 2>/dev/null",
                         "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256] = {};
    // Reading one byte less than the zeroed buffer holds keeps a terminator, so the failure
    // message below can print it as text.
    const std::size_t read = std::fread(buffer, 1, sizeof(buffer) - 1, pipe);
    ::pclose(pipe);
    std::string hex;
    // Keeps hex digits only, in lowercase, dropping separators and line ends from the tool's
    // output.
    for (std::size_t i = 0; i < read; ++i)
        if (std::isxdigit(static_cast<unsigned char>(buffer[i])))
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(buffer[i])));
    ASSERT_EQ(hex.size(), 64u) << buffer;
    EXPECT_TRUE(CUtilities::VerifyPasswordHash("pw", "VQP1$000102030405060708090a0b0c0d0e0f$" + hex));
    EXPECT_FALSE(CUtilities::VerifyPasswordHash("pv", "VQP1$000102030405060708090a0b0c0d0e0f$" + hex));
}

}  // namespace
