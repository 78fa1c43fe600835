#pragma once
// The configured image servers: the server record with its companion records, and the
// operations on a list of them. Records are values: every list operation hands out copies,
// and a caller that changes a record writes it back with SetServerAt.

#include "config/DataFromINI.h"

#include <array>
#include <string>
#include <vector>

inline constexpr int SERVER_TYPE_HTTP = 0;
inline constexpr int SERVER_TYPE_DICOM = 1;
inline constexpr int SERVER_TYPE_OFFLINE = 2;
inline constexpr int SERVER_TYPE_JSON = 3;

inline constexpr int kMaxConfiguredServers = 64;
inline constexpr const char* kOfflineServerName = "Off-line";
inline constexpr const char* kDefaultServletPath = "vostsrv1/servlet/com.vost.Fendrix.Servlet.WebClientServlet";

// What a server announced after log-in.
struct ServerFeatures {
    bool MultipleImagesDownload = false;
    bool SendKOandPSbackToServer = false;
    bool SaveAndReadUserPreferences = false;
    bool HoldUnholdStudy = false;
    bool UrgentFindingsForStudy = false;
    bool DiscordanceForStudy = false;
    bool ServerStudyStatusList = false;
    bool SendImagesBackToServer = false;
    bool CheckUpdates = false;

    void Copy(const ServerFeatures& other) { *this = other; }
    // Nine lines at the information level, "  Name: On|Off", in the record's order.
    void LogFeatures() const;
};

// Role flags of the logged-in user; 0 admin, 2 technologist supervisor, 3 radiologist, 4 physician.
struct UserRoles {
    static constexpr int kCount = 12;
    std::array<bool, kCount> flags{};

    UserRoles() { Reset(); }
    void Reset() { flags.fill(false); }
    void Copy(const UserRoles& other) { *this = other; }
    bool Get(int index) const { return index >= 0 && index < kCount && flags[static_cast<std::size_t>(index)]; }
    void Set(int index, bool value)
    {
        if (index >= 0 && index < kCount)
            flags[static_cast<std::size_t>(index)] = value;
    }
};

// Password policy and account state of the logged-in user.
struct UserAccountInfo {
    std::string minPasswordLength;
    std::string maxPasswordLength;
    std::string passwordContents;
    std::string passwordExpiration;
    std::string passwordLock;
    std::string passwordMessage;
    std::string defaultPassword;
    std::string accountExpiration;
    std::string accountMessage;
    std::string extra1;
    std::string extra2;

    void Copy(const UserAccountInfo& other) { *this = other; }
};

// Folders, login name and password of disc and off-line access.
struct OfflineAccessInfo {
    std::string folder1;
    std::string folder2;
    std::string loginName;
    std::string password;
};

// One entry of a server's user list; `name` is the key the current site names.
struct UserDesc {
    std::string name;
    std::string text1, text2, text3, text4;
    int number = 0;
    bool firstFlag = false;
    bool secondFlag = false;
    std::string type;

    void Copy(const UserDesc& other) { *this = other; }
};

struct SiteDesc {
    std::string text1, text2;
    std::vector<std::string> list1, list2;
    std::string text3;

    void Copy(const SiteDesc& other) { *this = other; }
};

struct LocationDesc {
    std::array<std::string, 9> texts;

    void Reset() { texts.fill(std::string()); }
    void Copy(const LocationDesc& other) { *this = other; }
    bool Equals(const LocationDesc& other) const { return texts == other.texts; }
};

// A facility of the connection layer's "FacilityList" answer.
struct FacilityDesc {
    std::array<std::string, 15> texts;
    std::vector<LocationDesc> locations;

    void Copy(const FacilityDesc& other) { *this = other; }
    bool Equals(const FacilityDesc& other) const;
};

class ServerInfo {
public:
    ServerInfo() = default;

    void Copy(const ServerInfo& other) { *this = other; }
    // "Protocol:%s Host:%s Port:%d", with " servletPath:%s" for an HTTP server.
    std::string Describe() const;
    // The nickname, or nickname:port, without regard to case.
    bool IsNamed(const std::string& name) const;
    // "GET" or "POST".
    std::string GetHttpVerb() const { return verb != 0 ? "GET" : "POST"; }
    // "C_MOVE" or "C_GET".
    std::string GetRetrieveMethod() const { return accessMethod != 0 ? "C_MOVE" : "C_GET"; }

    // Takes the default flag of each given status with the same name (exact), appends the
    // statuses this server does not have.
    void MergeStudyStatuses(const std::vector<StudyStatusDesc>& statuses);

    int FindSite(const std::string& name) const;
    bool GetCurrentSiteFlag() const;
    bool GetCurrentSiteFlag2() const;
    bool IsDeliverySite() const;
    void UpdateSite(const UserDesc& entry);

    int type = SERVER_TYPE_HTTP;
    std::string nickname;
    std::string host;
    int port = 0;
    int dicomPort = 0;
    int imagePort = 0;
    bool useDicomForUploads = false;
    bool saveKOandPS = false;
    bool allowSendOfStudies = false;
    bool hidden = false;
    std::string servicePath;
    std::string imageServicePath;
    bool useHttps = false;
    bool isDefault = false;
    bool startupMark = false;
    std::string callingAETitle = "VOST_PV01";
    std::string calledAETitle = "SERVER01";
    int accessMethod = 0;
    int verb = 0;
    int multipleImageDownload = 1;
    bool storeForward = false;
    bool cloudService = false;
    bool acceptUpdates = true;
    bool acceptStudies = false;
    std::string signupUrl;
    // Set by the log-in; never written to the INI file or the log.
    std::string userName;
    std::string password;
    std::string currentSite;
    std::string extraText1;
    std::string extraText2;
    ServerFeatures features;
    UserRoles roles;
    UserAccountInfo account;
    std::vector<StudyStatusDesc> studyStatuses;
    std::vector<UserDesc> users;
    std::vector<SiteDesc> sites;
    std::vector<LocationDesc> locations1;
    std::vector<LocationDesc> locations2;
    OfflineAccessInfo offlineAccess;
    std::vector<FacilityDesc> facilities;
    int updateCounter = 0;
};

using ServerInfoList = std::vector<ServerInfo>;

ServerInfo GetServerAt(const ServerInfoList& list, int index);
ServerInfo& CopyServerAt(const ServerInfoList& list, ServerInfo& record, int index);
bool SetServerAt(ServerInfoList& list, int index, const ServerInfo& record);
bool RemoveServerAt(ServerInfoList& list, int index);
ServerInfo FindServerByName(const ServerInfoList& list, const std::string& name);
bool GetServerByName(const ServerInfoList& list, const std::string& name, ServerInfo& record);
int FindServerIndexByName(const ServerInfoList& list, const std::string& name);
int GetVisibleServerCount(const ServerInfoList& list);
void CopyServerList(ServerInfoList& target, const ServerInfoList& source);

// The process-wide list, created empty and kept until exit (user-interface thread only).
ServerInfoList& GlobalServerList();
ServerInfo* FindGlobalServer(const std::string& name);

// The server record of a nickname as the program knows it now: the download managers' record
// once the network layer has installed its lookup, else the process-wide list's. Any thread
// may ask; the lookup is installed once, before the managers' first use.
using ServerRecordLookup = bool (*)(const std::string& name, ServerInfo& record);
void SetServerRecordLookup(ServerRecordLookup lookup);
bool LookUpServerRecord(const std::string& name, ServerInfo& record);
void SetServerLogin(const std::string& name, const std::string& userName, const std::string& password,
                    const std::string& currentSite);
void ClearServerLogin(const std::string& name);
