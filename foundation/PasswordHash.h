#pragma once
// The stored form of a password that must be checked later but never read back (the disc
// viewer's log-in file): "VQP1$<salt hex>$<digest hex>", a 16-byte random salt and the
// PBKDF2-HMAC-SHA256 digest of 100,000 rounds. Files written before this form held the
// scrambled password; the check still accepts them.

#include <string>

namespace CUtilities {

// The stored form of the password with a fresh random salt; empty when the system's random
// source or digest fails.
std::string MakePasswordHash(const std::string& password);
// True when the password matches the stored form (either kind); the comparison of digests
// takes the same time wherever they differ.
bool VerifyPasswordHash(const std::string& password, const std::string& stored);

}  // namespace CUtilities
