/*
 * Runs the server list and server set functions against a real main INI file written for each
 * test. A test writes keys into the [ServerList] section, loads them into entries, and in some
 * cases saves the list and loads it again to compare. Loading puts an off-line entry at index 0
 * that is not stored in the file, so stored servers start at index 1. Saving numbers the servers
 * afresh from 1 and leaves the server set keys, which share the section, in place.
 */
#include "config/ServerList.h"

#include "tests/config/ConfigTestSupport.h"

#include "foundation/UserActivityLog.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

using vqtest::ConfigTest;

namespace {

// Adds two helpers to the shared configuration fixture: one puts server keys into the main INI,
// the other loads the list and checks that loading succeeded.
class ServerListTest : public ConfigTest {
protected:
    void WriteServers(const std::vector<std::string>& serverLines)
    {
        // The server keys follow the lines from SpoolLines(), so the file also holds what that
        // helper supplies and a test lists just its own keys.
        auto lines = SpoolLines();
        for (const std::string& l : serverLines)
            lines.push_back({"ServerList", l});
        WriteIni(lines);
    }
    ServerInfoList Load()
    {
        ServerInfoList list;
        // An EXPECT is used because the ASSERT macros return without a value and so cannot stand
        // in a function that returns a list.
        EXPECT_TRUE(LoadServerList(list));
        return list;
    }
};

}  // namespace

TEST_F(ServerListTest, ReadsEntriesWithTheirDefaultsAndRules)
{
    // The numbers have gaps on purpose: there is no Server_5, and entries 4 and 8 are skipped, yet
    // reading goes on to the later ones. The result is the off-line entry plus servers 1, 2, 3, 6
    // and 7, six in all, so list[4] is Server_6 and list[5] is Server_7.
    WriteServers({
        "Server_1_Type=HTTP",
        "Server_1_Host=alpha",
        "Server_1_UseHttps=true",
        "Server_2_Type=http",
        "Server_2_Host=beta",
        "Server_2_Nickname=Beta",
        "Server_2_Default=TRUE",
        "Server_2_HTTPPort=8080",
        "Server_2_SaveKOandPS=TRUE",
        "Server_2_Verb=get",
        "Server_2_StoreForward=xTRUEx",
        "Server_2_AcceptUpdates=no",
        "Server_3_Default=TRUE",
        "Server_3_Type=HTTP",
        "Server_3_Host=gamma",
        "Server_3_HTTPPort=0",
        "Server_4_Type=HTTP",  // no host: skipped
        "Server_6_Type=DICOM",
        "Server_6_Host=pacs",
        "Server_6_AccessMethod=C-MOVE",
        "Server_7_Type=JSON",
        "Server_7_Host=cloud",
        "Server_7_SaveKOandPS=TRUE",
        "Server_7_CalvetroCloud=TRUE",
        "Server_7_SignupUrl=https://sign.up",
        "Server_7_AcceptStudies=yes",
        "Server_8_Type=FTP",
        "Server_8_Host=old",  // unknown kind: skipped
    });
    const ServerInfoList list = Load();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].nickname, "Off-line");
    EXPECT_EQ(list[0].type, SERVER_TYPE_OFFLINE);

    const ServerInfo& alpha = list[1];
    EXPECT_EQ(alpha.nickname, "alpha");  // no nickname: the host
    // No port key is given, so UseHttps decides: 443 here. Without HTTPS the default is 80, which
    // also replaces the explicit port 0 of gamma below.
    EXPECT_EQ(alpha.port, 443);
    EXPECT_TRUE(alpha.useHttps);
    EXPECT_EQ(alpha.servicePath, kDefaultServletPath);
    EXPECT_FALSE(alpha.isDefault);

    const ServerInfo& beta = list[2];
    EXPECT_TRUE(beta.isDefault);
    // The default entry also gets the startup mark.
    EXPECT_TRUE(beta.startupMark);
    EXPECT_EQ(beta.port, 8080);
    EXPECT_EQ(beta.dicomPort, 3000);
    // Server_2 has no keys of its own for these two flags; it sets SaveKOandPS, and that switches
    // both on.
    EXPECT_TRUE(beta.useDicomForUploads);
    EXPECT_TRUE(beta.allowSendOfStudies);
    // The verb is recognised in lower case as well: "get" gives 1.
    EXPECT_EQ(beta.verb, 1);
    // "xTRUEx" still switches the flag on, so the value is not compared with TRUE as a whole.
    EXPECT_TRUE(beta.storeForward);
    EXPECT_TRUE(beta.acceptUpdates);  // only "FALSE" turns it off

    const ServerInfo& gamma = list[3];
    EXPECT_FALSE(gamma.isDefault);  // an earlier entry took the default
    EXPECT_EQ(gamma.port, 80);

    EXPECT_EQ(list[4].type, SERVER_TYPE_DICOM);
    // A DICOM server without a port key gets 3000 as its main port, where an HTTP server keeps
    // 3000 in dicomPort.
    EXPECT_EQ(list[4].port, 3000);
    EXPECT_EQ(list[4].accessMethod, 1);
    EXPECT_EQ(list[5].type, SERVER_TYPE_JSON);
    EXPECT_EQ(list[5].servicePath, "JSONRPC");
    EXPECT_EQ(list[5].imageServicePath, "PacsObjectService");
    EXPECT_TRUE(list[5].useDicomForUploads);
    EXPECT_TRUE(list[5].cloudService);
    EXPECT_EQ(list[5].signupUrl, "https://sign.up");
    // The value in the file is "yes", so this flag does not depend on the word TRUE.
    EXPECT_TRUE(list[5].acceptStudies);
}

TEST_F(ServerListTest, DefaultOnASkippedEntryStopsLaterDefaults)
{
    WriteServers({"Server_2_Default=TRUE", "Server_2_Type=HTTP",  // no host
                  "Server_3_Default=TRUE", "Server_3_Type=HTTP", "Server_3_Host=c"});
    const ServerInfoList list = Load();
    ASSERT_EQ(list.size(), 2u);
    // Server_2 is dropped for its missing host, but its Default key has already used up the one
    // default. The list holds the off-line entry and "c", and neither takes it over.
    EXPECT_FALSE(list[1].isDefault);
}

TEST_F(ServerListTest, SaveRenumbersKeepsServerSetsAndReadsBackEqual)
{
    // Server numbers 1 and 3 leave a gap that the save must close. The set keys sit in the same
    // section and must come through unchanged.
    WriteServers({"Server_1_Type=HTTP", "Server_1_Host=a", "Server_3_Type=HTTP", "Server_3_Host=b",
                  "Server_3_Nickname=B", "ServerSet_1_Nickname=Both", "ServerSet_1_Servers=a,B"});
    ServerInfoList list = Load();
    ASSERT_EQ(list.size(), 3u);
    ServerInfo dicom;
    dicom.type = SERVER_TYPE_DICOM;
    dicom.nickname = dicom.host = "pacs";
    dicom.port = 104;
    list.push_back(dicom);
    ServerInfo json;
    json.type = SERVER_TYPE_JSON;
    json.nickname = json.host = "cloud";
    json.port = 9000;
    json.servicePath = "rpc";
    json.imageServicePath = "img";
    json.useDicomForUploads = true;
    json.dicomPort = 4242;
    list.push_back(json);
    list[2].isDefault = true;
    // The password is held in memory only; the file is searched for this text after the save.
    list[2].password = "never stored";
    // The log's folder is made before Create is called, as the log is to be written there.
    std::filesystem::create_directories(dir_ / "activity");
    UserActivityLog activity;
    ASSERT_TRUE(activity.Create("Activity", (dir_ / "activity").string(), (dir_ / "activity").string()));
    // Both user fields get different values so that the record shows which one it was taken from:
    // LastUserID, not LoginUser.
    Data().LastUserID = "jdoe";
    Data().LoginUser = "context-user";
    ASSERT_TRUE(SaveServerList(list));
    // The edit is recorded for the current user.
    const std::string log = vqtest::ReadFile(activity.GetLogFileName());
    activity.Close();
    EXPECT_NE(log.find("EditServerList"), std::string::npos) << log;
    EXPECT_NE(log.find("jdoe"), std::string::npos) << log;
    EXPECT_EQ(log.find("context-user"), std::string::npos) << log;

    const std::string text = vqtest::ReadFile(IniPath());
    // "B" was Server_3 and moves up to 2. With "a", "pacs" and "cloud" there are four stored
    // servers, so no key may start with Server_5_.
    EXPECT_NE(text.find("Server_2_Nickname=B"), std::string::npos);
    EXPECT_EQ(text.find("Server_5_"), std::string::npos);
    EXPECT_EQ(text.find("Off-line"), std::string::npos);
    EXPECT_EQ(text.find("never stored"), std::string::npos);
    EXPECT_NE(text.find("ServerSet_1_Servers=a,B"), std::string::npos);

    // Loading puts the off-line entry back at index 0, so the two lists line up index by index
    // although that entry was not in the file.
    const ServerInfoList again = Load();
    ASSERT_EQ(again.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].nickname);
        EXPECT_EQ(again[i].nickname, list[i].nickname);
        EXPECT_EQ(again[i].type, list[i].type);
        EXPECT_EQ(again[i].port, list[i].port);
        EXPECT_EQ(again[i].servicePath, list[i].servicePath);
        EXPECT_EQ(again[i].isDefault, list[i].isDefault);
        EXPECT_EQ(again[i].dicomPort, list[i].dicomPort);
    }
    ServerSetList sets;
    ASSERT_TRUE(LoadServerSets(sets));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].servers, (std::vector<std::string>{"a", "B"}));
}

TEST_F(ServerListTest, SavesAtMostSixtyFourServersAndKeepsTheSetsOfAFullSection)
{
    // A section of 64 long entries, with the set keys after them.
    std::vector<std::string> old;
    // The paths alone add 64 x 600 = 38,400 characters before the set keys. A save that read the
    // section through a shorter buffer would cut those keys off and lose them.
    for (int i = 1; i <= 64; ++i) {
        old.push_back(StrFormat("Server_%d_Type=HTTP", i));
        old.push_back(StrFormat("Server_%d_Host=old%d", i, i));
        old.push_back(StrFormat("Server_%d_ServletPath=%s", i, std::string(600, 'p').c_str()));
    }
    old.push_back("ServerSet_1_Nickname=Kept");
    old.push_back("ServerSet_1_Servers=s1,s2");
    WriteServers(old);
    ServerInfoList list(1);
    list[0].type = SERVER_TYPE_OFFLINE;
    // Seventy servers follow the off-line entry. The first 64 are stored and s65 to s70 are left
    // out without the save failing, so loading gives 64 + 1 = 65 entries.
    for (int i = 1; i <= 70; ++i) {
        ServerInfo s;
        s.nickname = s.host = "s" + std::to_string(i);
        list.push_back(s);
    }
    ASSERT_TRUE(SaveServerList(list));
    EXPECT_EQ(Load().size(), 65u);
    EXPECT_EQ(platform::ReadProfileString(IniPath(), "ServerList", "Server_64_Host"), "s64");
    EXPECT_EQ(platform::ReadProfileString(IniPath(), "ServerList", "Server_65_Host"), "");
    // The long paths belong to the old entries, which the new ones must replace completely,
    // including keys the new list might not write.
    EXPECT_EQ(vqtest::ReadFile(IniPath()).find(std::string(600, 'p')), std::string::npos);
    ServerSetList sets;
    ASSERT_TRUE(LoadServerSets(sets));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].servers, (std::vector<std::string>{"s1", "s2"}));
}

TEST_F(ServerListTest, SetsReadNicknamedEntriesAndDiscModeListsOnlyOffline)
{
    // Set 2 has no nickname and is skipped, so sets[1] is ServerSet_3. In the name lists a doubled
    // comma stands for a comma within a name, so "a,,b,c" gives "a,b" and "c", and a trailing
    // comma adds no empty name.
    WriteServers({"Server_1_Type=HTTP", "Server_1_Host=a", "ServerSet_1_Nickname=One", "ServerSet_1_Default=true",
                  "ServerSet_1_Servers=a,,b,c", "ServerSet_2_Servers=a", "ServerSet_3_Nickname=Three",
                  "ServerSet_3_ArchiveServers=a,"});
    ServerSetList sets;
    ASSERT_TRUE(LoadServerSets(sets));
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_TRUE(sets[0].isDefault);
    EXPECT_EQ(sets[0].servers, (std::vector<std::string>{"a,b", "c"}));
    EXPECT_EQ(sets[1].nickname, "Three");
    EXPECT_EQ(sets[1].archiveServers, (std::vector<std::string>{"a"}));

    // In this mode loading still succeeds, but Server_1 in the file is ignored and the off-line
    // entry stands alone.
    Data().CDMode = true;
    const ServerInfoList list = Load();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].nickname, "Off-line");
}

TEST_F(ServerListTest, MissingMainIniGivesEmptyListsAndTheBox)
{
    // Both lists start with two entries so that the test can tell a list emptied by the failed
    // load from one left alone. No main INI is written here.
    ServerInfoList list(2);
    ServerSetList sets(2);
    const std::size_t before = boxes_.Requests().size();
    EXPECT_FALSE(LoadServerList(list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(LoadServerSets(sets));
    EXPECT_TRUE(sets.empty());
    const auto boxes = BoxesSince(before);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].caption, "INI File Error");
}

namespace {

// The fields a server entry keeps in the main INI.
std::vector<std::string> StoredFields(const ServerInfo& s)
{
    return {std::to_string(s.type),
            s.nickname,
            s.host,
            std::to_string(s.port),
            std::to_string(s.dicomPort),
            std::to_string(s.imagePort),
            std::to_string(s.useDicomForUploads),
            std::to_string(s.saveKOandPS),
            std::to_string(s.allowSendOfStudies),
            s.servicePath,
            s.imageServicePath,
            std::to_string(s.useHttps),
            std::to_string(s.isDefault),
            s.callingAETitle,
            s.calledAETitle,
            std::to_string(s.accessMethod),
            std::to_string(s.verb),
            std::to_string(s.multipleImageDownload),
            std::to_string(s.storeForward),
            std::to_string(s.cloudService),
            std::to_string(s.acceptUpdates),
            std::to_string(s.acceptStudies),
            s.signupUrl};
}

}  // namespace

TEST_F(ServerListTest, MixedServersAndTwoSetsLoadValidateSaveAndLoadAgain)
{
    WriteServers({
        "Server_1_Type=HTTP",
        "Server_1_Host=web.example",
        "Server_1_Nickname=Web",
        "Server_1_HTTPPort=8443",
        "Server_1_UseHttps=TRUE",
        "Server_1_ServletPath=app/servlet",
        "Server_1_SaveKOandPS=TRUE",
        "Server_1_DICOMPort=11112",
        "Server_1_SCU=ME",
        "Server_1_SCP=THEM",
        "Server_1_Default=TRUE",
        "Server_2_Type=DICOM",
        "Server_2_Host=pacs.example",
        "Server_2_Nickname=Pacs",
        "Server_2_DICOMPort=104",
        "Server_2_AccessMethod=C-MOVE",
        "Server_2_SCU=VIEW",
        "Server_2_SCP=ARCH",
        "Server_3_Type=JSON",
        "Server_3_Host=cloud.example",
        "Server_3_Nickname=Cloud",
        "Server_3_JSONPort=9443",
        "Server_3_IMAGEPort=9444",
        "Server_3_UseHttps=TRUE",
        "Server_3_UseDICOMforUploads=FALSE",
        "Server_3_AllowSendOfStudies=TRUE",
        "Server_3_CalvetroCloud=TRUE",
        "Server_3_SignupUrl=https://up",
        "Server_3_AcceptUpdates=FALSE",
        "Server_3_AcceptStudies=TRUE",
        "ServerSet_1_Nickname=Reading",
        "ServerSet_1_Default=TRUE",
        "ServerSet_1_Servers=pacs:104,Web,Gone",
        "ServerSet_1_ArchiveServers=CLOUD:9443",
        "ServerSet_2_Nickname=Archive",
        "ServerSet_2_Servers=Gone,Cloud",
    });
    ServerInfoList servers = Load();
    ASSERT_EQ(servers.size(), 4u);
    EXPECT_EQ(servers[0].nickname, "Off-line");
    // For each kind of server the port in "name:port" is its main port: HTTPPort for HTTP,
    // DICOMPort for DICOM and JSONPort for JSON.
    EXPECT_EQ(FindServerIndexByName(servers, "web:8443"), 1);
    EXPECT_EQ(FindServerIndexByName(servers, "PACS"), 2);
    EXPECT_EQ(FindServerByName(servers, "cloud:9443").imagePort, 9444);
    EXPECT_EQ(servers[1].dicomPort, 11112);
    EXPECT_EQ(servers[2].GetRetrieveMethod(), "C_MOVE");

    ServerSetList sets;
    ASSERT_TRUE(LoadServerSets(sets));
    ASSERT_EQ(sets.size(), 2u);
    // Validation removes names without a matching server, here "Gone" from both sets. Names that
    // stay keep the spelling from the file, such as "pacs:104" for the server "Pacs".
    ValidateServerSets(sets, &servers);
    EXPECT_EQ(sets[0].servers, (std::vector<std::string>{"pacs:104", "Web"}));
    EXPECT_EQ(sets[0].archiveServers, (std::vector<std::string>{"CLOUD:9443"}));
    EXPECT_EQ(sets[1].servers, (std::vector<std::string>{"Cloud"}));
    EXPECT_TRUE(servers[2].startupMark);  // first name of the default first set

    // The save receives the servers but not the sets, so what validation removed in memory is
    // still in the file. That is why "Gone" is back in the first set when it is loaded again.
    ASSERT_TRUE(SaveServerList(servers));
    const ServerInfoList again = Load();
    ASSERT_EQ(again.size(), servers.size());
    // Index 0 is the off-line entry, which loading creates afresh, so the comparison of stored
    // fields starts at 1.
    for (std::size_t i = 1; i < servers.size(); ++i)
        EXPECT_EQ(StoredFields(again[i]), StoredFields(servers[i])) << servers[i].nickname;
    ServerSetList setsAgain;
    ASSERT_TRUE(LoadServerSets(setsAgain));
    ASSERT_EQ(setsAgain.size(), 2u);  // the sets' keys survive the save
    EXPECT_EQ(setsAgain[0].servers, (std::vector<std::string>{"pacs:104", "Web", "Gone"}));
}
