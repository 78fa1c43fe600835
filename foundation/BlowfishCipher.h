#pragma once
// Blowfish block cipher (16 rounds, 64-bit blocks). Stored passwords, tickets and the
// enciphered cache files of a medium are all enciphered with it; buffers are processed in
// electronic codebook mode with a little-endian block layout (see Encrypt).

#include <cstddef>
#include <cstdint>
#include <string>

class BlowfishCipher {
public:
    // Starts with the algorithm's initial values (no key).
    BlowfishCipher();
    // Reloads the initial values so that no key-dependent state outlives the cipher.
    ~BlowfishCipher();
    BlowfishCipher(const BlowfishCipher&) = delete;
    BlowfishCipher& operator=(const BlowfishCipher&) = delete;

    // Loads the initial values, then runs the key schedule with the key's bytes up to its
    // first zero byte. An empty key leaves the initial values.
    void SetKey(const std::string& key);
    void SetKey(const char* key);

    // The key schedule on the current state, with exactly `length` key bytes (the key may
    // hold zero bytes here). Only the first 72 bytes take part.
    void ExpandKey(const std::uint8_t* key, std::size_t length);

    // In place, block by block. Each 8-byte block is two 32-bit words in little-endian byte
    // order: bytes 0-3 the left half, bytes 4-7 the right half. A length that is not a
    // multiple of 8 changes nothing and gives 1; otherwise 0.
    int Encrypt(void* buffer, std::size_t length) const;
    int Decrypt(void* buffer, std::size_t length) const;

    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

private:
    void LoadInitialValues();
    std::uint32_t F(std::uint32_t x) const;

    std::uint32_t p_[18];
    std::uint32_t s_[4][256];
};
