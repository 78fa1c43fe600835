#pragma once
// CommandLineHandler: the viewer's command line, switches of a slash, a key word and a value
// (/CL WEB /UID jsmith /PID 12345), turned into typed fields. There is one record at a time; the
// application object replaces it when a command line arrives (at start and from a second start).
// The password (/PWD) and the command-line text are never written to the log, a file or a box.

#include "config/CommandLineValues.h"

#include <map>
#include <memory>
#include <string>

class CommandLineHandler {
public:
    CommandLineHandler() = default;
    virtual ~CommandLineHandler();
    CommandLineHandler(const CommandLineHandler&) = delete;
    CommandLineHandler& operator=(const CommandLineHandler&) = delete;

    // Parses the text (null allowed) into the fields; true when a /CL switch was present. A fatal
    // error sets m_bFatal and m_strError and still gives true. Apart from /NOLOGIN every switch
    // counts only with /CL.
    bool checkForCommandLineOperation(const char* text);
    // The "ERROR" box with m_strError; the caller ends the program with status 255 when it asked
    // to end.
    void ShowError() const;
    // The values that reach the settings at each reading of the main INI.
    CommandLineValues GetValues() const;
    // Forgets server, user, password and off-line choice after their first use.
    void ClearCredentials();
    // Closing other programs' hidden windows has no Linux meaning: nothing is done.
    void CloseHiddenWindows(const std::string& title);

    std::string GetInitialQuery() const { return m_strQuery; }
    std::string GetPID() const { return m_strPID; }
    std::string GetSID() const { return m_strSID; }
    // The value of a switch, "" when absent (keys without regard to case).
    std::string GetSwitch(const std::string& key) const;

    bool m_bCommandLine = false;
    bool m_bFatal = false;
    bool m_bCDROM = false;
    std::string m_strCommandLine;
    std::string m_strUID;
    std::string m_strPWD;
    std::string m_strPID;
    std::string m_strACC;
    std::string m_strError;
    std::string m_strDrive;
    std::string m_strServer;
    std::string m_strVerb;
    std::string m_strRD;
    std::string m_strSID;
    std::string m_strQuery;
    bool m_bOffline = false;
    std::string m_strAddModifyServer;
    std::string m_strDicomImagesPath;
    std::string m_strRisMsgPath;
    bool m_bNoLogin = false;
    bool m_bUseUNC = false;
    bool m_bDriveIncomplete = false;
    bool m_bUrlMode = false;
    bool m_bShowStudyList = false;
    bool m_bWebStart = false;
    bool m_bAutoView = true;

private:
    void ParseSwitches();

    std::map<std::string, std::string> switches_;  // keys upper-cased, values as given
};

// The one record of the process; null until the application object makes one.
CommandLineHandler* GetCommandLineHandler();
// Replaces the record (null deletes it) and hands its values to the settings reader.
void SetCommandLineHandler(std::unique_ptr<CommandLineHandler> handler);
