#pragma once
// The MD5 message digest (RFC 1321) with its three-step interface, and the digest of a text.

#include <cstddef>
#include <cstdint>
#include <string>

struct MD5Context {
    std::uint32_t state[4];
    std::uint32_t count[2];  // bits digested so far, modulo 2^64, low word first
    unsigned char buffer[64];
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* input, std::size_t length);
// Writes the 16 digest bytes and wipes the context.
void MD5Final(unsigned char digest[16], MD5Context* context);
void MD5Transform(MD5Context* context, const unsigned char block[64]);

namespace CUtilities {

// The raw 16-byte digest of the text's bytes (not hexadecimal): it may hold zero bytes, so
// keep, bind and compare it with its full length.
std::string Md5OfString(const std::string& text);

}  // namespace CUtilities
