/*
 * Enciphers short texts under one process-wide pass phrase and makes the log-in tickets from them.
 * EncryptString pads, enciphers and then base64-encodes; DecryptString undoes these steps in
 * reverse order and cuts at the first zero byte. Both fetch the phrase at each call, so a change
 * applies from the next call on, and texts made under the earlier phrase need that phrase to be
 * read. ScrambleString is separate and uses no key.
 */
#include "foundation/CredentialCipher.h"

#include "foundation/Base64.h"
#include "foundation/BlowfishCipher.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string.h>
#include <vector>

namespace {

constexpr char kDefaultPassPhrase[] = "Lzdjq wulze vunb snxe dphvp dcwdu lxfsw at dawn, 42 geese follow!";

// Passwords are padded with zero bytes to a multiple of this.
constexpr std::size_t kPaddingUnit = 32;

std::mutex& PassPhraseLock()
{
    static std::mutex lock;
    return lock;
}

std::string& PassPhrase()
{
    static std::string phrase = kDefaultPassPhrase;
    return phrase;
}

// A buffer that is overwritten with zeros before its memory is given back.
class WipedBuffer {
public:
    explicit WipedBuffer(std::size_t size) : bytes_(size, 0) {}
    // explicit_bzero is used because a plain memset on memory about to be freed may be optimized
    // away. The size stays fixed for life, so no reallocation leaves an unwiped block behind.
    ~WipedBuffer() { explicit_bzero(bytes_.data(), bytes_.size()); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    std::uint8_t* data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Swaps the half-bytes, then the bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and
// finally 0x80.
std::uint8_t ReverseBits(std::uint8_t b)
{
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

}  // namespace

namespace CUtilities {

void SetCredentialPassPhrase(const std::string& passPhrase)
{
    const std::lock_guard<std::mutex> guard(PassPhraseLock());
    PassPhrase() = passPhrase;
}

std::string GetCredentialPassPhrase()
{
    // The return value is a copy made under the lock, so callers can run the slow key schedule
    // without holding it.
    const std::lock_guard<std::mutex> guard(PassPhraseLock());
    return PassPhrase();
}

const char* DefaultCredentialPassPhrase()
{
    return kDefaultPassPhrase;
}

std::string EncryptString(const std::string& text)
{
    if (text.empty())
        return std::string();
    BlowfishCipher cipher;
    {
        std::string key = GetCredentialPassPhrase();
        cipher.SetKey(key);
        explicit_bzero(key.data(), key.size());
    }
    // Rounds up to whole units: 1 byte gives 32, 32 stay 32 and 33 give 64. The result is a
    // multiple of 8, which Encrypt requires.
    const std::size_t padded = (text.size() + kPaddingUnit - 1) / kPaddingUnit * kPaddingUnit;
    WipedBuffer buffer(padded);
    text.copy(reinterpret_cast<char*>(buffer.data()), text.size());
    cipher.Encrypt(buffer.data(), buffer.size());
    return Base64Encode(buffer.data(), buffer.size());
}

std::string DecryptString(const std::string& text)
{
    BlowfishCipher cipher;
    {
        std::string key = GetCredentialPassPhrase();
        cipher.SetKey(key);
        explicit_bzero(key.data(), key.size());
    }
    // Decoded data is never longer than its text, so this size is always enough.
    WipedBuffer buffer(text.size() + 1);
    std::size_t count = 0;
    if (!Base64Decode(text, buffer.data(), buffer.size(), count) || count % 8 != 0)
        return std::string();
    cipher.Decrypt(buffer.data(), count);
    std::size_t length = 0;
    // A text that filled its padding exactly has no zero byte, so count also ends the search.
    while (length < count && buffer.data()[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

std::string& ScrambleString(std::string& text)
{
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n / 2; ++i) {
        // The front byte is saved first because the next line overwrites its place. "AB" (0x41
        // 0x42) becomes 0x42 0x82.
        const std::uint8_t front = ReverseBits(static_cast<std::uint8_t>(text[i]));
        text[i] = static_cast<char>(ReverseBits(static_cast<std::uint8_t>(text[n - 1 - i])));
        text[n - 1 - i] = static_cast<char>(front);
    }
    // The middle byte of an odd length has no partner and only gets its bits reversed.
    if (n % 2 == 1)
        text[n / 2] = static_cast<char>(ReverseBits(static_cast<std::uint8_t>(text[n / 2])));
    return text;
}

std::string MakeTicket(const std::string& password, const std::string& userName)
{
    return MakeTicket(password, userName, std::time(nullptr));
}

std::string MakeTicket(const std::string& password, const std::string& userName, std::time_t now)
{
    // A generator of the ticket's own, so that the process's rand() sequence is left alone.
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(now));
    std::uniform_int_distribution<int> draw(0, 32767);
    const int r1 = draw(generator);
    const int r2 = draw(generator);
    std::string text = std::to_string(static_cast<long>(now));
    text += '\t';
    text += password;
    text += '\t';
    text += userName;
    text += '\t';
    text += std::to_string(r2);
    text += std::to_string(r1);
    std::string ticket = EncryptString(text);
    explicit_bzero(text.data(), text.size());
    return ticket;
}

}  // namespace CUtilities
