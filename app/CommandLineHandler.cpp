/*
 * Turns a command line into switches, then into typed fields, and keeps the one parsed record of
 * the process. checkForCommandLineOperation trims the text, lets ParseSwitches cut it into a map,
 * copies the map into members and builds the first search from the patient, study and accession
 * values. SetCommandLineHandler hands the values to the settings and takes ownership of the
 * record. A handler must be parsed before it is installed, because its values are read at that
 * moment.
 */
#include "app/CommandLineHandler.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/Notice.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <mutex>

namespace {

std::mutex gHandlerMutex;  // guards gHandler
std::unique_ptr<CommandLineHandler> gHandler;

// A spool folder name is one folder: no separator, not "." or "..".
bool IsOneFolderName(const std::string& name)
{
    // An empty name passes this test; the caller checks for that first.
    return name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

// The key words that begin a switch. Linux paths begin with "/" as switches do, so a blank and
// a slash begin a new switch only when one of these words follows (up to a blank or the end):
// "/DRIVE /srv/images" keeps its path, and an unknown word stays in the value before it.
bool IsKeyWord(std::string_view word)
{
    static const char* const words[] = {"CL",
                                        "NOLOGIN",
                                        "UID",
                                        "PWD",
                                        "PID",
                                        "ACC",
                                        "SID",
                                        "SERVER",
                                        "VERB",
                                        "RD",
                                        "OFFLINE",
                                        "URLMODE",
                                        "SHOWSTUDYLIST",
                                        "AUTOVIEW",
                                        "ADDMODIFYSERVER",
                                        "DICOMIMAGESPATH",
                                        "RISMSGPATH",
                                        "DRIVE",
                                        "USEUNC",
                                        "WEB",
                                        "CDROM"};
    for (const char* known : words)
        if (EqualsNoCase(word, known))
            return true;
    return false;
}

// The position of the next " /" that begins a switch, npos when none.
std::size_t NextSwitch(const std::string& text)
{
    // In "/CL WEB /PID 1" the first " /" is at 7, so the word runs from 9 up to the blank at 12
    // and is "PID": the result is 7. If the word is unknown, the search goes on behind it.
    for (std::size_t at = text.find(" /"); at != std::string::npos; at = text.find(" /", at + 1)) {
        const std::size_t start = at + 2;
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (IsKeyWord(std::string_view(text).substr(start, end - start)))
            return at;
    }
    return std::string::npos;
}

}  // namespace

CommandLineHandler::~CommandLineHandler() = default;

void CommandLineHandler::ParseSwitches()
{
    // Each round takes the text up to the next switch and splits it at its first blank. "/CL WEB
    // /UID jsmith" gives the piece "/CL WEB", stored as CL = "WEB", and leaves "/UID jsmith" for
    // the next round. A switch without a value is stored with an empty one.
    switches_.clear();
    std::string rest = m_strCommandLine;
    for (;;) {
        const std::size_t cut = NextSwitch(rest);
        std::string piece = cut == std::string::npos ? rest : rest.substr(0, cut);
        TrimBlanks(piece);
        const std::size_t blank = piece.find(' ');
        std::string key = blank == std::string::npos ? piece : piece.substr(0, blank);
        std::string value = blank == std::string::npos ? std::string() : piece.substr(blank + 1);
        TrimBlanks(key);
        if (!key.empty())
            key.erase(0, 1);  // the slash
        TrimBlanks(value);
        if (!key.empty())
            switches_[ToUpper(key)] = value;  // the last occurrence wins
        if (cut == std::string::npos)
            break;
        // Skips only the blank, so the rest begins with the slash of the next switch.
        rest = rest.substr(cut + 1);
    }
}

std::string CommandLineHandler::GetSwitch(const std::string& key) const
{
    // An absent switch and one without a value both give an empty string; where the difference
    // matters, as for CL and WEB, the map is searched directly.
    const auto it = switches_.find(ToUpper(key));
    return it == switches_.end() ? std::string() : it->second;
}

bool CommandLineHandler::checkForCommandLineOperation(const char* text)
{
    m_bCommandLine = false;
    m_bFatal = false;
    // The parsing sits in a lambda so that its early returns still reach the query building and
    // the logging below.
    [&] {
        if (text == nullptr) {
            m_strError = "NULL command line string";
            return;
        }
        m_strCommandLine = Trim(text);
        if (m_strCommandLine.size() < 2) {
            m_strError = "Bad command line (too short)";
            return;
        }
        ParseSwitches();
        // Handled before the CL test because this switch counts without /CL as well.
        m_bNoLogin = switches_.erase("NOLOGIN") > 0;
        const auto cl = switches_.find("CL");
        if (cl == switches_.end())
            return;
        m_bCommandLine = true;
        // Looks for the upper-case word anywhere after the first character, so "/CL CDROM" sets
        // the flag just as "/CDROM" does.
        m_bCDROM = m_strCommandLine.find("CDROM", 1) != std::string::npos;
        m_strUID = GetSwitch("UID");
        m_strPWD = GetSwitch("PWD");
        m_strPID = GetSwitch("PID");
        m_strACC = GetSwitch("ACC");
        m_strServer = GetSwitch("SERVER");
        m_strVerb = GetSwitch("VERB");
        m_strRD = GetSwitch("RD");
        if (!m_strRD.empty() && !IsOneFolderName(m_strRD)) {
            VQ_LOG(LOG_WARNING, "CommandLineHandler::checkForCommandLineOperation - %s",
                   "The spool folder name of /RD is not one folder name; it is ignored.");
            m_strRD.clear();
        }
        m_bOffline = EqualsNoCase(GetSwitch("OFFLINE"), "true");
        // In CD mode the URLMODE switch is ignored and the flag keeps its value.
        if (!m_bCDROM)
            m_bUrlMode = EqualsNoCase(GetSwitch("URLMODE"), "true");
        m_bShowStudyList = EqualsNoCase(GetSwitch("SHOWSTUDYLIST"), "true");
        // This flag starts as true, so an absent or empty switch leaves it on; any value other
        // than "true" turns it off.
        if (const std::string autoView = GetSwitch("AUTOVIEW"); !autoView.empty())
            m_bAutoView = EqualsNoCase(autoView, "true");
        m_strAddModifyServer = GetSwitch("ADDMODIFYSERVER");
        m_strDicomImagesPath = GetSwitch("DICOMIMAGESPATH");
        m_strRisMsgPath = GetSwitch("RISMSGPATH");
        const auto web = switches_.find("WEB");
        // Only a separate /WEB without a value counts; in "/CL WEB" the word is the value of CL.
        m_bWebStart = web != switches_.end() && web->second.empty();
        // The size test keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (m_strServer.size() >= 2 && m_strServer.front() == '"' && m_strServer.back() == '"')
            m_strServer = m_strServer.substr(1, m_strServer.size() - 2);
        if (m_strRD.empty())
            m_strRD = "spoolquil";
        // Has to follow the default above, which would otherwise fill the name in again.
        if (m_bWebStart)
            m_strRD.clear();  // a web start keeps the INI's spool root
        m_strDrive = GetSwitch("DRIVE");
        if (m_strDrive.empty()) {
            m_bDriveIncomplete = true;
        } else if (m_strDrive.size() > 1 && m_strDrive.front() == '%' && m_strDrive.back() == '%') {
            // "%IMAGES%" is replaced by the value of the environment variable IMAGES. "%%" leaves
            // an empty name, which is treated like an unset variable: parsing stops with a fatal
            // error, as it does for an empty value or one of more than 260 characters.
            const std::string name = m_strDrive.substr(1, m_strDrive.size() - 2);
            const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
            if (value == nullptr || *value == '\0' || std::string(value).size() > 260) {
                m_strError = StrFormat("Cannot get %s environment variable", name.c_str());
                m_bFatal = true;
                return;
            }
            m_strDrive = value;
        }
        // Anything but TRUE or FALSE, a missing switch included, marks the drive settings as
        // incomplete, and GetValues then passes on neither of them.
        const std::string useUNC = GetSwitch("USEUNC");
        if (EqualsNoCase(useUNC, "TRUE"))
            m_bUseUNC = true;
        else if (EqualsNoCase(useUNC, "FALSE"))
            m_bUseUNC = false;
        else
            m_bDriveIncomplete = true;
        m_strSID = GetSwitch("SID");
    }();

    if (m_bCommandLine && (!m_strPID.empty() || !m_strSID.empty() || !m_strACC.empty())) {
        // Normally "/PID 12345" fills PatientIDLike and leaves PatientID empty; in URL mode it is
        // the other way round, for an exact match. The accession number follows the same rule,
        // while the study UID goes into one exact field in both modes.
        const std::string idPattern = m_bUrlMode ? std::string() : m_strPID;
        const std::string id = m_bUrlMode ? m_strPID : std::string();
        const std::string accPattern = m_bUrlMode ? std::string() : m_strACC;
        const std::string acc = m_bUrlMode ? m_strACC : std::string();
        m_strQuery = "PatientNameLike=\r\nPatientIDLike=" + idPattern + "\r\nPatientID=" + id +
                     "\r\nStudyInstanceUID=" + m_strSID + "\r\nStudyAccessionNumberLike=" + accPattern +
                     "\r\nStudyAccessionNumber=" + acc + "\r\nMaximumResults=100";
    }
    if (m_bFatal)
        VQ_LOG(LOG_ERROR, "CommandLineHandler::checkForCommandLineOperation - %s\n", m_strError.c_str());
    else if (!m_bCommandLine)
        VQ_LOG(LOG_INFORMATION, "CommandLineHandler::checkForCommandLineOperation - %s\n", m_strError.c_str());
    return m_bCommandLine;
}

void CommandLineHandler::ShowError() const
{
    platform::MessageBox(m_strError, "ERROR", platform::MB_OK);
}

CommandLineValues CommandLineHandler::GetValues() const
{
    CommandLineValues values;
    values.cdMode = m_bCDROM;
    values.requestVerb = m_strVerb;
    // Drive and UNC choice travel together or not at all, so half a setting does not reach the
    // settings reader.
    if (!m_bDriveIncomplete) {
        values.drive = m_strDrive;
        values.useUNC = m_bUseUNC ? "TRUE" : "FALSE";
    }
    values.rootDirectory = m_strRD;
    values.patientID = m_strPID;
    values.accessionNumber = m_strACC;
    values.urlMode = m_bUrlMode;
    return values;
}

void CommandLineHandler::ClearCredentials()
{
    m_strServer.clear();
    m_strUID.clear();
    m_strPWD.clear();
    m_bOffline = false;
}

void CommandLineHandler::CloseHiddenWindows(const std::string& /*title*/)
{}

CommandLineHandler* GetCommandLineHandler()
{
    // The record stays owned by gHandler; the pointer is good only until the next
    // SetCommandLineHandler.
    std::lock_guard lock(gHandlerMutex);
    return gHandler.get();
}

void SetCommandLineHandler(std::unique_ptr<CommandLineHandler> handler)
{
    std::lock_guard lock(gHandlerMutex);
    // The values are taken before the move below empties the parameter. A null record, one without
    // /CL or one with a fatal error clears the values of an earlier command line.
    if (handler != nullptr && handler->m_bCommandLine && !handler->m_bFatal)
        SetParsedCommandLineValues(handler->GetValues());
    else
        ClearParsedCommandLineValues();
    gHandler = std::move(handler);
}
