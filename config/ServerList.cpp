/*
 * Turns the [ServerList] section of the main INI into server records and server sets, and writes
 * the servers back. Loading walks the entry numbers, reads the common keys through EntryKeys and
 * leaves the rest to a reader for the protocol; saving removes the old server entries and writes
 * the list under new numbers from 1. A missing key leaves the record's preset value unless the
 * reader supplies a fallback, so keys that decide another key's fallback are read first.
 * GetDefaultServerIndex then settles which loaded entry is the default, treating sets as if they
 * followed the servers.
 */
#include "config/ServerList.h"

#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UserActivityLog.h"
#include "platform/Profile.h"

#include <exception>
#include <limits>

// Servers and sets share one index range: with 3 servers, the set at position 1 is returned as 4.
// A marked server goes before a marked set. The lists are changed on the way, as surplus flags are
// cleared and a fallback choice is marked. Either pointer may be null; -1 means that there is no
// default.
int GetDefaultServerIndex(ServerInfoList* servers, ServerSetList* sets, bool skipOffline)
{
    int result = -1;
    if (servers != nullptr) {
        for (std::size_t i = 0; i < servers->size(); ++i) {
            ServerInfo& s = (*servers)[i];
            if (!s.isDefault)
                continue;
            if (result < 0)
                result = static_cast<int>(i);
            else
                s.isDefault = false;
        }
    }
    // Flags are thinned out within the sets alone: the first marked set keeps its flag even when a
    // server already supplied the result.
    if (sets != nullptr) {
        const int serverCount = servers != nullptr ? static_cast<int>(servers->size()) : 0;
        bool seen = false;
        for (std::size_t i = 0; i < sets->size(); ++i) {
            ServerSet& set = (*sets)[i];
            if (!set.isDefault)
                continue;
            if (!seen) {
                seen = true;
                if (result < 0)
                    result = serverCount + static_cast<int>(i);
            } else {
                set.isDefault = false;
            }
        }
    }
    // From here on nothing was marked, and a server has to be chosen; sets are not considered for
    // the fallback.
    if (result >= 0 || servers == nullptr || servers->empty())
        return result;

    // The first server is taken, even an off-line one if others follow it; a lone off-line entry
    // gives -1. For "Off-line" followed by an HTTP server the result is 0 here, but 1 with
    // skipOffline. That argument affects just this fallback, not an off-line entry that is already
    // marked.
    if (!skipOffline) {
        if (servers->front().type != SERVER_TYPE_OFFLINE || servers->size() > 1) {
            servers->front().isDefault = true;
            return 0;
        }
        return -1;
    }
    for (std::size_t i = 0; i < servers->size(); ++i) {
        if ((*servers)[i].type != SERVER_TYPE_OFFLINE) {
            (*servers)[i].isDefault = true;
            return static_cast<int>(i);
        }
    }
    return -1;
}

namespace {

constexpr const char* kSection = "ServerList";

// One entry's keys: "Server_<n>_<name>".
class EntryKeys {
public:
    // Prefix "Server_" and number 3 give "Server_3_", so Read("Host") asks for "Server_3_Host".
    // The INI object and the pending list are held by reference and pointer and must outlive this
    // object.
    EntryKeys(CVostViewIni& ini, const char* prefix, int n, std::vector<platform::ProfileEntry>* pending = nullptr)
        : ini_(ini), prefix_(StrFormat("%s%d_", prefix, n)), pending_(pending)
    {}

    bool Read(const char* name, std::string& value)
    {
        return ini_.getStringFromINIfile(kSection, prefix_ + name, value);
    }
    // The result tells whether the key exists, not what the flag is. A present value other than
    // TRUE, such as "1", sets the flag to false; a missing key leaves it alone, which lets callers
    // add their own fallback.
    bool ReadFlagExact(const char* name, bool& flag)
    {
        std::string value;
        if (!Read(name, value))
            return false;
        flag = EqualsNoCase(value, "TRUE");
        return true;
    }
    // A missing key keeps the preset number, for example 1 for multipleImageDownload.
    void ReadInt(const char* name, int& number)
    {
        std::string value;
        if (Read(name, value))
            number = ParseInt(value);
    }
    // The reverse leaning of ReadFlagExact: a value that is present counts as true unless it is
    // FALSE. Without the key the preset stays, which is true for acceptUpdates and false for
    // acceptStudies.
    void ReadAcceptFlag(const char* name, bool& flag)
    {
        std::string value;
        if (Read(name, value))
            flag = !EqualsNoCase(value, "FALSE");
    }
    // Collected for one rewrite of the file when a pending list is given.
    void Write(const char* name, const std::string& value)
    {
        if (pending_ != nullptr)
            pending_->push_back({kSection, prefix_ + name, value});
        else
            ini_.setStringToINIfile(kSection, prefix_ + name, value);
    }
    void WriteFlag(const char* name, bool flag) { Write(name, flag ? "TRUE" : "FALSE"); }
    void WriteInt(const char* name, int number) { Write(name, std::to_string(number)); }

private:
    CVostViewIni& ini_;
    std::string prefix_;
    std::vector<platform::ProfileEntry>* pending_;
};

// For servers whose main port is an HTTP or JSON port: the DICOM port goes into dicomPort. A
// missing key and a stored 0 both become 3000.
void ReadDicomUploadKeys(EntryKeys& keys, ServerInfo& s)
{
    keys.ReadInt("DICOMPort", s.dicomPort);
    if (s.dicomPort == 0)
        s.dicomPort = 3000;
    keys.Read("SCU", s.callingAETitle);
    keys.Read("SCP", s.calledAETitle);
}

void ReadHttpEntry(EntryKeys& keys, ServerInfo& s)
{
    s.type = SERVER_TYPE_HTTP;
    keys.ReadInt("HTTPPort", s.port);
    if (!keys.Read("ServletPath", s.servicePath))
        s.servicePath = kDefaultServletPath;
    keys.ReadFlagExact("UseHttps", s.useHttps);
    std::string verb;
    if (keys.Read("Verb", verb))
        s.verb = EqualsNoCase(verb, "GET") ? 1 : 0;
    // Must follow the reading of UseHttps: without a port, UseHttps=TRUE gives 443, otherwise 80.
    if (s.port == 0)
        s.port = s.useHttps ? 443 : 80;
    keys.ReadFlagExact("SaveKOandPS", s.saveKOandPS);
    // An HTTP entry has no keys of its own for uploads and sending; both follow from SaveKOandPS.
    if (s.saveKOandPS) {
        s.useDicomForUploads = true;
        s.allowSendOfStudies = true;
        ReadDicomUploadKeys(keys, s);
    }
    keys.ReadAcceptFlag("AcceptUpdates", s.acceptUpdates);
}

void ReadDicomEntry(EntryKeys& keys, ServerInfo& s)
{
    s.type = SERVER_TYPE_DICOM;
    // The same key as in ReadDicomUploadKeys, but here it is the server's main port and goes into
    // port.
    keys.ReadInt("DICOMPort", s.port);
    if (s.port == 0)
        s.port = 3000;
    keys.Read("SCU", s.callingAETitle);
    keys.Read("SCP", s.calledAETitle);
    std::string method;
    // The file spells the method with a hyphen, "C-MOVE", while GetRetrieveMethod returns it with
    // an underscore. Other values mean C-GET.
    if (keys.Read("AccessMethod", method))
        s.accessMethod = EqualsNoCase(method, "C-MOVE") ? 1 : 0;
}

void ReadJsonEntry(EntryKeys& keys, ServerInfo& s)
{
    s.type = SERVER_TYPE_JSON;
    keys.ReadInt("JSONPort", s.port);
    keys.ReadInt("IMAGEPort", s.imagePort);
    if (!keys.Read("JSONServicePath", s.servicePath))
        s.servicePath = "JSONRPC";
    if (!keys.Read("ImageServicePath", s.imageServicePath))
        s.imageServicePath = "PacsObjectService";
    keys.ReadFlagExact("UseHttps", s.useHttps);
    keys.ReadFlagExact("SaveKOandPS", s.saveKOandPS);
    // SaveKOandPS has to be read by now, as it stands in for this key and the next when they are
    // missing. With SaveKOandPS=TRUE and AllowSendOfStudies=FALSE, uploads are on and sending is
    // off.
    if (!keys.ReadFlagExact("UseDICOMforUploads", s.useDicomForUploads))
        s.useDicomForUploads = s.saveKOandPS;
    if (!keys.ReadFlagExact("AllowSendOfStudies", s.allowSendOfStudies))
        s.allowSendOfStudies = s.saveKOandPS;
    if (s.useDicomForUploads)
        ReadDicomUploadKeys(keys, s);
    keys.ReadFlagExact("CalvetroCloud", s.cloudService);
    if (s.cloudService)
        keys.Read("SignupUrl", s.signupUrl);
    keys.ReadAcceptFlag("AcceptUpdates", s.acceptUpdates);
    keys.ReadAcceptFlag("AcceptStudies", s.acceptStudies);
}

}  // namespace

bool LoadServerList(ServerInfoList& list)
{
    try {
        list.clear();
        CVostViewIni ini;
        if (!ini.getINIfile())
            return false;
        ServerInfo offline;
        offline.type = SERVER_TYPE_OFFLINE;
        offline.nickname = kOfflineServerName;
        // Put in before the entries are read, so the off-line server has index 0 in a loaded list.
        list.push_back(offline);
        // In CD mode the off-line server is the whole list, and that counts as success.
        if (gDataFromINI != nullptr && gDataFromINI->CDMode.load())
            return true;

        bool defaultTaken = false;
        // Gaps in the numbering are allowed: with entries 1 and 5 the servers get list indexes 1
        // and 2. An entry without Type or Host, or with an unknown type, is passed over.
        for (int n = 1; n <= kMaxConfiguredServers; ++n) {
            EntryKeys keys(ini, "Server_", n);
            ServerInfo s;
            // Once a default is found, the key is not read for later entries, so they stay
            // unmarked.
            if (!defaultTaken) {
                bool isDefault = false;
                if (keys.ReadFlagExact("Default", isDefault) && isDefault) {
                    s.isDefault = s.startupMark = true;
                    defaultTaken = true;
                }
            }
            std::string type;
            if (!keys.Read("Type", type) || !keys.Read("Host", s.host))
                continue;
            if (!keys.Read("Nickname", s.nickname))
                s.nickname = s.host;
            keys.ReadInt("MultipleImageDownload", s.multipleImageDownload);
            std::string storeForward;
            if (keys.Read("StoreForward", storeForward))
                s.storeForward = IsTrueString(storeForward);
            // HTTP is the kind the program logs in to; DICOM and JSON entries are read too,
            // so that a load followed by a save keeps them.
            if (EqualsNoCase(type, "HTTP"))
                ReadHttpEntry(keys, s);
            else if (EqualsNoCase(type, "DICOM"))
                ReadDicomEntry(keys, s);
            else if (EqualsNoCase(type, "JSON"))
                ReadJsonEntry(keys, s);
            else
                continue;
            list.push_back(s);
        }
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in LoadServerList: %s", e.what());
        // Drops the entries read before the exception, so that failure leaves an empty list and
        // not a partial one.
        list.clear();
        return false;
    }
}

namespace {

// Removes the server entries of the section in one rewrite and keeps every other line
// (the server sets).
bool RemoveServerEntries(const std::string& path)
{
    // The key is the text before "=", or the whole line if there is none. "Server_2_Host" is
    // dropped, while "ServerSet_2_Nickname" stays because its seventh character is not "_".
    std::vector<std::string> kept;
    // The whole section, however long: a line left unread would be lost with the rewrite.
    for (const std::string& line :
         platform::ReadProfileSection(path, kSection, std::numeric_limits<std::size_t>::max()))
        if (!StartsWithNoCase(Trim(line.substr(0, line.find('='))), "Server_"))
            kept.push_back(line);
    return platform::WriteProfileSection(path, kSection, kept);
}

// The keys written for a type have to match those its reader asks for, or a load followed by a
// save loses settings. Log-in name and password are left out.
void WriteEntry(EntryKeys& keys, const ServerInfo& s)
{
    // Written just for the default, as a missing key reads as not marked.
    if (s.isDefault)
        keys.Write("Default", "TRUE");
    keys.Write("Type", s.type == SERVER_TYPE_HTTP    ? "HTTP"
                       : s.type == SERVER_TYPE_DICOM ? "DICOM"
                       : s.type == SERVER_TYPE_JSON  ? "JSON"
                                                     : "");
    keys.Write("Nickname", s.nickname);
    keys.Write("Host", s.host);
    keys.WriteInt("MultipleImageDownload", s.multipleImageDownload);
    keys.WriteFlag("StoreForward", s.storeForward);
    if (s.type == SERVER_TYPE_HTTP) {
        keys.Write("ServletPath", s.servicePath);
        keys.WriteFlag("UseHttps", s.useHttps);
        keys.Write("Verb", s.verb != 0 ? "GET" : "POST");
        keys.WriteInt("HTTPPort", s.port);
        keys.WriteFlag("SaveKOandPS", s.saveKOandPS);
        // Written under the same condition as they are read; with the flag off, these three values
        // do not survive a save.
        if (s.saveKOandPS) {
            keys.WriteInt("DICOMPort", s.dicomPort);
            keys.Write("SCU", s.callingAETitle);
            keys.Write("SCP", s.calledAETitle);
        }
        keys.WriteFlag("AcceptUpdates", s.acceptUpdates);
    } else if (s.type == SERVER_TYPE_DICOM) {
        keys.Write("SCU", s.callingAETitle);
        keys.Write("SCP", s.calledAETitle);
        keys.Write("AccessMethod", s.accessMethod != 0 ? "C-MOVE" : "C-GET");
        // For a DICOM server this key holds port, not dicomPort, as ReadDicomEntry expects.
        keys.WriteInt("DICOMPort", s.port);
    } else if (s.type == SERVER_TYPE_JSON) {
        keys.Write("JSONServicePath", s.servicePath);
        keys.WriteInt("JSONPort", s.port);
        keys.Write("ImageServicePath", s.imageServicePath);
        keys.WriteInt("IMAGEPort", s.imagePort);
        keys.WriteFlag("UseHttps", s.useHttps);
        keys.WriteFlag("SaveKOandPS", s.saveKOandPS);
        keys.WriteFlag("UseDICOMforUploads", s.useDicomForUploads);
        keys.WriteFlag("AllowSendOfStudies", s.allowSendOfStudies);
        if (s.useDicomForUploads) {
            keys.WriteInt("DICOMPort", s.dicomPort);
            keys.Write("SCU", s.callingAETitle);
            keys.Write("SCP", s.calledAETitle);
        }
        keys.WriteFlag("CalvetroCloud", s.cloudService);
        if (s.cloudService)
            keys.Write("SignupUrl", s.signupUrl);
        keys.WriteFlag("AcceptUpdates", s.acceptUpdates);
        keys.WriteFlag("AcceptStudies", s.acceptStudies);
    }
}

}  // namespace

bool SaveServerList(const ServerInfoList& list)
{
    try {
        CVostViewIni ini;
        std::string path;
        if (!ini.getINIfileName(path))
            return false;
        // Has to come before the writing: if the list shrank from 5 servers to 3, the old entries
        // 4 and 5 would otherwise be loaded again next time.
        if (!RemoveServerEntries(path))
            VQ_LOG(LOG_ERROR, "SaveServerList: could not remove the old server entries of %s", path.c_str());
        std::vector<platform::ProfileEntry> pending;
        int n = 0;
        for (const ServerInfo& s : list) {
            // Counts written entries, so "Off-line" takes no place. The limit is the range
            // LoadServerList reads; servers beyond the 64th are not saved.
            if (n >= kMaxConfiguredServers)
                break;
            if (s.type == SERVER_TYPE_OFFLINE)
                continue;
            // Numbers are given out afresh without gaps: servers loaded from entries 1 and 5 are
            // saved as 1 and 2.
            EntryKeys keys(ini, "Server_", ++n, &pending);
            WriteEntry(keys, s);
        }
        // One rewrite of the file; when that fails, key by key, so that each key that cannot
        // be written is logged on its own and the others still land.
        if (!platform::WriteProfileStrings(path, pending))
            for (const platform::ProfileEntry& e : pending)
                ini.setStringToINIfile(e.section, e.key, e.value);
        UserActivityLog::LogAction(gDataFromINI != nullptr ? gDataFromINI->LastUserID.get() : std::string(), "", 13);
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in SaveServerList: %s", e.what());
        return false;
    }
}

// A number without a Nickname is skipped, so gaps are allowed here too. Several sets may come back
// marked as default; GetDefaultServerIndex reduces them to one.
bool LoadServerSets(ServerSetList& sets)
{
    try {
        sets.clear();
        CVostViewIni ini;
        if (!ini.getINIfile())
            return false;
        for (int n = 1; n <= kMaxConfiguredServers; ++n) {
            EntryKeys keys(ini, "ServerSet_", n);
            ServerSet set;
            if (!keys.Read("Nickname", set.nickname))
                continue;
            keys.ReadFlagExact("Default", set.isDefault);
            std::string names;
            if (keys.Read("Servers", names))
                SplitNameList(names, set.servers);
            if (keys.Read("ArchiveServers", names))
                SplitNameList(names, set.archiveServers);
            sets.push_back(set);
        }
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in LoadServerSets: %s", e.what());
        sets.clear();
        return false;
    }
}
