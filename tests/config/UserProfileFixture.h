#pragma once
// A user "jdoe" whose spool root lies in the test folder, so that the profile is
// <test>/spool/User/jdoe/Favorites.ini and its backups go to <test>/spool/User/Backup/jdoe.

#include "config/DataFromINI.h"
#include "config/UserProfile.h"
#include "config/VostViewIni.h"
#include "platform/Profile.h"
#include "tests/config/ConfigTestSupport.h"

#include <filesystem>
#include <string>

namespace vqtest {

class UserProfileTest : public ConfigTest {
protected:
    UserProfileTest() { LogIn(); }
    ~UserProfileTest() override { userprofile::SetBackupClock({}); }

    // A fresh settings object as at a new log-in of the same user.
    void LogIn()
    {
        DestroyDataFromINI();
        CreateDataFromINI();
        Data().Drive = dir_.str();
        Data().RootDirectory = "spool";
        Data().LastUserID = "jdoe";
    }
    bool ReadProfile()
    {
        CVostViewIni ini;
        return ini.getINIUserProfileValues();
    }
    bool WriteProfile()
    {
        CVostViewIni ini;
        return ini.setINIUserProfileValues();
    }

    std::filesystem::path ProfileFolder() const { return dir_ / "spool" / "User" / "jdoe"; }
    std::string ProfilePath() const { return (ProfileFolder() / "Favorites.ini").string(); }
    std::filesystem::path BackupFolder() const { return dir_ / "spool" / "User" / "Backup" / "jdoe"; }
    // A profile of exactly this text, as an earlier session left it.
    void PutProfile(const std::string& text) const
    {
        std::filesystem::create_directories(ProfileFolder());
        WriteFile(ProfilePath(), text);
    }
    std::string Key(const std::string& section, const std::string& key) const
    {
        return platform::ReadProfileString(ProfilePath(), section, key, "<none>");
    }
};

}  // namespace vqtest
