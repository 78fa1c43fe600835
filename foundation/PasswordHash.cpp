/*
 * Turns a password into a salted digest text and checks a typed password against such a text.
 * MakePasswordHash draws a salt, runs it with the password through Digest and joins prefix, salt
 * and digest in hex. VerifyPasswordHash reads the salt back from the text, repeats the same digest
 * and compares the results. A text without the prefix goes the older way, where the password is
 * scrambled and compared with it directly.
 */
#include "foundation/PasswordHash.h"

#include "foundation/CredentialCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace CUtilities {

namespace {

constexpr std::string_view kPrefix = "VQP1$";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kDigestSize = 32;
// The count is not part of the stored text, so another value here makes passwords already stored
// under this prefix fail their check.
constexpr int kRounds = 100000;

std::string ToHex(const unsigned char* bytes, std::size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool FromHex(std::string_view text, std::vector<unsigned char>& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // On a bad digit the bytes decoded so far stay in the vector, so its content counts only after
    // a true result.
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // Two digits make one byte: "a7" gives 10 << 4 | 7 = 167.
        bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return true;
}

bool Digest(const std::string& password, const unsigned char* salt, std::size_t saltSize, unsigned char* out)
{
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltSize),
                             kRounds, EVP_sha256(), static_cast<int>(kDigestSize), out) == 1;
}

// Equal texts of possibly different lengths, in time that depends on the lengths only.
bool SameBytes(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string MakePasswordHash(const std::string& password)
{
    std::array<unsigned char, kSaltSize> salt{};
    std::array<unsigned char, kDigestSize> digest{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return {};
    if (!Digest(password, salt.data(), salt.size(), digest.data()))
        return {};
    // The text has 5 characters of prefix, 32 of salt, the dollar sign and 64 of digest, 102 in
    // all.
    std::string stored(kPrefix);
    stored += ToHex(salt.data(), salt.size());
    stored += '$';
    stored += ToHex(digest.data(), digest.size());
    OPENSSL_cleanse(digest.data(), digest.size());
    return stored;
}

bool VerifyPasswordHash(const std::string& password, const std::string& stored)
{
    // A stored text shorter than the prefix compares unequal too and takes this branch.
    if (stored.compare(0, kPrefix.size(), kPrefix) != 0) {
        // The older file: the scrambled password itself.
        std::string scrambled = password;
        ScrambleString(scrambled);
        const bool same = SameBytes(scrambled, stored);
        OPENSSL_cleanse(scrambled.data(), scrambled.size());
        return same;
    }
    const std::string_view rest = std::string_view(stored).substr(kPrefix.size());
    const std::size_t dollar = rest.find('$');
    if (dollar == std::string_view::npos)
        return false;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> expected;
    // The digest must have exactly 32 bytes, because the comparison below reads that many from
    // both buffers.
    if (!FromHex(rest.substr(0, dollar), salt) || salt.size() != kSaltSize ||
        !FromHex(rest.substr(dollar + 1), expected) || expected.size() != kDigestSize)
        return false;
    std::array<unsigned char, kDigestSize> digest{};
    if (!Digest(password, salt.data(), salt.size(), digest.data()))
        return false;
    const bool same = CRYPTO_memcmp(digest.data(), expected.data(), kDigestSize) == 0;
    OPENSSL_cleanse(digest.data(), digest.size());
    return same;
}

}  // namespace CUtilities
