#pragma once
// CVostViewIni: the one way to the two INI files, the main INI "VostQuil.ini" in the INI
// folder and the user's profile "Favorites.ini" in the user's profile folder. Every caller
// builds its own short-lived object on its stack. Everything read lands in the settings
// object (gDataFromINI), which the constructor makes sure exists.

#include "config/SharedSetting.h"
#include "platform/Sync.h"

#include <string>
#include <vector>

class GlobaQueryParameters;

// The folder that holds the main INI, the profile template and the overlay-text template.
// Empty at start (the current directory serves); set during start-up only.
extern SharedSetting<std::string> gIniFolder;

// Re-creates the settings object with its built-in defaults, keeping UseUNC, Drive and
// RootDirectory, and points the INI folder at the configuration folder.
void ResetDataFromINI();

class CVostViewIni {
public:
    CVostViewIni();
    virtual ~CVostViewIni() = default;
    CVostViewIni(const CVostViewIni&) = delete;
    CVostViewIni& operator=(const CVostViewIni&) = delete;

    // The folder of the main INI, ending with "/".
    bool BuildPathToIniFile(std::string& folder);
    // Builds the main INI path and checks that the file can be read; shows the
    // "INI File Error" box when it cannot.
    bool getINIfile();
    bool getINIfileName(std::string& path);
    // Reads one key of the main INI (profile false) or the profile (profile true). `value`
    // changes only when the result is true: the key is there, not empty and not "_ERROR_".
    bool getStringFromINIfile(const std::string& section, const std::string& key, std::string& value,
                              bool profile = false);
    bool setStringToINIfile(const std::string& section, const std::string& key, const std::string& value,
                            bool profile = false);
    // Removes the section (remove true) or empties it, keeping its header (remove false).
    bool ClearIniFileSection(const std::string& filePath, const std::string& section, bool remove);
    // Builds the profile path, creating the user's folder and profile when missing.
    bool getINIUserProfileFile();
    bool getUserProfileFilePath(std::string& path);
    // Every %NAME% replaced by the environment variable NAME; empty on a missing variable.
    static std::string LocalPathFromUNCwithEnvVars(const std::string& path);

    // The main INI into the settings object; start-up calls it twice (first true, then
    // false on the copy in the configuration folder).
    bool getINIValues(bool firstReading);
    // Writes back the settings the program changes while it runs.
    bool setINIValues();

    // The user's profile: read after every log-in, rewritten whole when a profile setting
    // changed (UserProfile.cpp).
    bool getINIUserProfileValues();
    bool setINIUserProfileValues();
    bool backupUserProfile();
    bool setCompressionMode(int mode, bool save);
    bool decryptUsernamePassword(std::string& userName, std::string& password);
    // The saved searches of the profile (SavedSearches.cpp). Add and remove normalise the
    // search's name in place.
    void getQueryParameters();
    void GetDefaultQueryName();
    bool setQueryParameters();
    bool SetDefaultQueryName();
    // `form` is the search form the search is saved from (0 to 3), noted beside it; kNoForm
    // (-1) notes none.
    bool addINIUserProfileSearch(GlobaQueryParameters& search, int form = -1);
    bool removeINIUserProfileSearch(GlobaQueryParameters& search);
    bool changeDefaultQueryName(const std::string& name);
    // The frames' form of changeDefaultQueryName: stores the default search's name, marks the
    // profile changed and writes it; true on success.
    bool StoreDefaultQueryName(const std::string& name);

    void getMonitorParameters();
    void getCustomActionParameters();
    void getHelpItems();
    void getAdditionalInfoParameters();
    void GetQCAttributes();

    const std::string& MainIniPath() const { return mainIniPath_; }
    const std::string& ProfilePath() const { return profilePath_; }
    platform::CriticalSection& ProfileLock() { return profileLock_; }

    static constexpr const char* kMainIniFileName = "VostQuil.ini";
    static constexpr const char* kProfileFileName = "Favorites.ini";

private:
    bool read(const std::string& section, const std::string& key, std::string& value)
    {
        return getStringFromINIfile(section, key, value, false);
    }
    bool write(const std::string& section, const std::string& key, const std::string& value)
    {
        return setStringToINIfile(section, key, value, false);
    }
    // One key of the main INI writer; a failed write of a `counted` key fails the writer.
    struct PendingWrite {
        std::string section;
        std::string key;
        std::string value;
        bool counted = true;
    };
    // Removes the monitor sections and adds the monitor keys to `writes`.
    void addMonitorWrites(std::vector<PendingWrite>& writes);

    std::string mainIniPath_;
    std::string mainIniFileName_ = kMainIniFileName;
    std::string profilePath_;
    std::string profileFileName_ = kProfileFileName;
    platform::CriticalSection profileLock_;
};
