#pragma once
// The credential cipher: passwords kept on disk (users database, INI files, the user
// profile) and custom-action tickets are Blowfish under one pass phrase, zero-padded to
// 32 bytes and written as base64. Every installation that shares such texts must use the
// same pass phrase. The scrambler for the password file of an exported disc lives here too.

#include <ctime>
#include <string>

namespace CUtilities {

// The pass phrase that the settings object fills in at start; until then the built-in
// default. Never log or show it.
void SetCredentialPassPhrase(const std::string& passPhrase);
std::string GetCredentialPassPhrase();
// The built-in default of the pass phrase setting.
const char* DefaultCredentialPassPhrase();

// Empty text for an empty password.
std::string EncryptString(const std::string& text);
// Empty when the text is not base64 of a multiple of 8 bytes. There is no integrity check:
// another pass phrase gives unreadable bytes up to the first zero byte.
std::string DecryptString(const std::string& text);

// Reverses the byte order and the bit order of every byte, in place; its own inverse.
// Neither its input nor its output may be logged: they are passwords.
std::string& ScrambleString(std::string& text);

// The ticket handed to custom actions: the enciphered text of the time, the password and
// user name of the current log-in, and two numbers drawn from a generator seeded with the
// time. The caller passes the log-in it holds.
std::string MakeTicket(const std::string& password, const std::string& userName);
// The same at a given time (tickets made within one second are equal).
std::string MakeTicket(const std::string& password, const std::string& userName, std::time_t now);

}  // namespace CUtilities
