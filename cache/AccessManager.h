#pragma once
// AccessManager: the viewer's local accounts in table ACCESS of the users database
// (database slot 0): per server and user name the MD5 digest of the password, the time it was
// saved, the access level and the password enciphered with the credential cipher (the disc
// log-in needs it back). Passwords, digests and enciphered forms never reach the log.
//
// Digests are kept as 16-byte BLOBs and compared with their full length. Rows written by
// older programs hold the digest as a TEXT cut at its first zero byte; such a row is checked
// that way and rewritten as a BLOB at the next save of the same password.

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AccessManager {
public:
    enum CheckResult {
        FAILED = 0,
        SUCCESS = 1,
        INCORRECT_ACCOUNT = 2,
        INCORRECT_PASSWORD = 3,
        PASSWORD_EXPIRED = 4,
    };

    // The current time, seconds since the epoch; the saved time is written in local time.
    using Clock = std::function<std::time_t()>;

    AccessManager() = default;
    AccessManager(const AccessManager&) = delete;
    AccessManager& operator=(const AccessManager&) = delete;

    // Takes the users database's file name from the settings, creates table ACCESS when the
    // database lacks it (moving the accounts of an older cache database into it) and adds the
    // columns an older table lacks. Saved accounts are never dropped.
    bool Init();

    // 0 failed, 1 success, 2 no account for server and user, 3 wrong password, 4 expired
    // (only with checkExpiration; a saved time that does not parse counts as expired). The
    // user name is compared without regard to case.
    int CheckPassword(const std::string& serverName, const std::string& userName, const std::string& password,
                      bool checkExpiration);
    // The access level of the last matching row (user name without regard to case); -1 when
    // none or on failure.
    int GetAccessLevel(const std::string& serverName, const std::string& userName);
    // The user names of the server's rows; null when none or on failure.
    std::unique_ptr<std::vector<std::string>> GetUserList(const std::string& serverName);
    bool SavePassword(const std::string& serverName, const std::string& userName, const std::string& password,
                      int accessLevel);
    bool SavePasswordBF(const std::string& serverName, const std::string& userName, const std::string& password);
    // Empty when there is none or on failure.
    std::string GetDecryptedPassword(const std::string& serverName, const std::string& userName);
    // Renames rows stored under the old form of the user name (its file-name characters
    // turned into "_").
    bool UpdateObsoleteUserName(const std::string& userName);

    const std::string& GetDatabaseFileName() const { return m_strDatabaseFileName; }
    // An empty function restores the system clock.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

private:
    bool IsDatabaseExisting() const;
    bool IsTablesExisting();
    bool CreateDatabase();
    void MoveAccessTable();
    // Adds the columns of the current layout that an older ACCESS table lacks.
    void AddMissingColumns();
    std::time_t Now() const;
    std::string FormatNow() const;

    std::string m_strDatabaseFileName;
    Clock m_clock;
};
