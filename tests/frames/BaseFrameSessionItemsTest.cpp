// The session items: the search panel's form by the first server's kind (the JSON form is
// dialog 396), opened once and again after a close or a login; the site-flag request; the
// update check of the default HTTP server; the list preferences in the user's profile; the
// media item's state across frames.

#include "app/VostViewApp.h"
#include "browser/SearchTab.h"
#include "browser/SearchTabWindow.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "config/ServerInfo.h"
#include "config/VostViewIni.h"
#include "platform/ui/CommandRouter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::UINT;
using vqbaseframe::FrameEnvironment;
using vqbaseframe::PumpFrames;

// Sends menu commands by number to frames built by FrameEnvironment and checks what they leave
// behind: a window, a queued request, a log line, a profile file or a menu item's state. The
// outcome mostly depends on state shared through the environment, namely the application's current
// server and online flag and the settings, so the tests set it before a command and several reset
// it at the end. The helpers build a server from a name and a type, finish the delayed deletion of
// closed windows, and read a file back as text. Most tests walk a table of cases on one frame, so
// each round must undo or overwrite what the previous one left.
ServerInfo VqsitServer(const char* nickname, int type)
{
    ServerInfo server;
    server.nickname = nickname;
    server.type = type;
    return server;
}

// Runs the deletions a closed window asked for.
void VqsitDeleteLater()
{
    PumpFrames();
    // Qt holds back DeferredDelete events while ordinary events are pumped from outside the loop
    // that posted them, so they are sent explicitly here. The null receiver means all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A file that cannot be opened gives an empty string, not an error. A check that some text is
// absent therefore needs a second one that the file has content.
std::string VqsitRead(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Each round sets the server list, the online flag and the local mode, sends the open command,
// compares the dialog number and closes the panel again. Off-line state and local mode both
// override the server's type: an HTTP server gives 191 on line but 413 off line.
TEST(BaseFrameSessionItems, TheSearchPanelTakesTheFormOfTheFirstServersKindAndOpensOnce)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    env.app.m_bOnline = true;
    // Without a server nothing opens.
    frame->OnCommand(32832);
    EXPECT_EQ(frame->GetSearchPanel(), nullptr);

    const struct {
        const char* name;
        int type;
        bool online;
        bool local;
        int dialog;  // 0: nothing opens
    } cases[] = {
        {"HTTP", SERVER_TYPE_HTTP, true, false, 191},
        {"DICOM", SERVER_TYPE_DICOM, true, false, 335},
        {"off-line server", SERVER_TYPE_OFFLINE, true, false, 413},
        {"JSON", SERVER_TYPE_JSON, true, false, 396},
        {"HTTP while off-line", SERVER_TYPE_HTTP, false, false, 413},
        {"JSON in search-local mode", SERVER_TYPE_JSON, true, true, 413},
        {"an unknown kind", 7, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second server is a DICOM one in each case. If the panel looked at it, dialog 335
        // would appear where another is expected.
        frame->GetServerList() = {VqsitServer("FIRST", c.type), VqsitServer("SECOND", SERVER_TYPE_DICOM)};
        env.app.m_bOnline = c.online;
        frame->SetLocalSearchMode(c.local);
        frame->OnCommand(32832);
        // QPointer turns null when the window is destroyed, which lets the test see the deletion
        // below without touching a dead object.
        QPointer<CSearchTabWindow> panel = frame->GetSearchPanel();
        if (c.dialog == 0) {
            EXPECT_EQ(panel, nullptr);
            EXPECT_FALSE(frame->GetSearchTab().IsWindowOpen());
            continue;
        }
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->TemplateId(), c.dialog);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(frame->GetSearchTab().server.nickname, "FIRST");
        // Only the JSON form asks about unfilled orders.
        EXPECT_EQ(panel->Item(1608) != nullptr, c.dialog == 396);
        // A second command while it is open changes nothing.
        frame->OnCommand(32832);
        EXPECT_EQ(frame->GetSearchPanel(), panel.data());
        // The panel must be gone before the next case. As the command changes nothing while a
        // panel is open, a leftover one would show the previous case's form.
        panel->OnSearchclose();
        VqsitDeleteLater();
        EXPECT_EQ(panel, nullptr);
        EXPECT_FALSE(frame->GetSearchTab().IsWindowOpen());
    }
    frame->SetLocalSearchMode(false);
    env.app.m_bOnline = true;

    // After the login's reset the command makes the panel again.
    frame->GetServerList() = {VqsitServer("FIRST", SERVER_TYPE_JSON)};
    frame->OnCommand(32832);
    QPointer<CSearchTabWindow> first = frame->GetSearchPanel();
    ASSERT_NE(first, nullptr);
    // The reset removes the window by delayed deletion too, so the events have to be run before
    // the pointer is checked.
    frame->ResetSearchPanel();
    VqsitDeleteLater();
    EXPECT_EQ(first, nullptr);
    frame->OnCommand(32832);
    ASSERT_NE(frame->GetSearchPanel(), nullptr);
    EXPECT_EQ(frame->GetSearchPanel()->TemplateId(), 396);
}

// The command looks up the current site among the server's users and requests the opposite of its
// flag: a set flag gives an item with SiteFlag false. The pending mark follows the push function's
// result, so it is set after 0 and stays clear after 1.
TEST(BaseFrameSessionItems, TheSiteFlagRequestAsksForTheInverseFlagAndMarksItPending)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(1, 800, 600);
    ASSERT_NE(frame, nullptr);
    std::vector<std::unique_ptr<CDownloadItem>> pushed;
    std::vector<std::string> servers;
    unsigned answer = 0;
    // The result is captured by reference, so changing the variable later makes the same function
    // refuse a request.
    frame->SetPushFunction([&](const std::string& server, std::unique_ptr<CDownloadItem> item, int, bool) {
        servers.push_back(server);
        pushed.push_back(std::move(item));
        return answer;
    });
    ServerInfo& current = env.app.m_CurrentServer;
    current = VqsitServer("EAST", SERVER_TYPE_HTTP);
    // The name must equal that of the entry in users, since this is how the site's flag is found.
    current.currentSite = "NORTH";
    UserDesc site;
    site.name = "NORTH";
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag ? "the site's flag is set" : "the site's flag is clear");
        site.firstFlag = flag;
        current.users = {site};
        // Cleared in each round, so that the mark seen afterwards comes from this command and not
        // from the one before.
        env.app.m_bPendingSiteRequest = false;
        pushed.clear();
        frame->OnCommand(12);
        ASSERT_EQ(pushed.size(), 1u);
        EXPECT_EQ(servers.back(), "EAST");
        EXPECT_EQ(pushed[0]->CommandCode, DM_COMMAND_TOGGLE_SITE_FLAG);
        EXPECT_EQ(pushed[0]->SiteFlag, !flag);
        // The frame was made with index 1, so a value left at 0 would be noticed.
        EXPECT_EQ(pushed[0]->MonitorIndex, 1);
        // The answer is to come back to the frame that asked, so its own message window is entered
        // as the requester.
        EXPECT_EQ(pushed[0]->Requesters.front().window, frame->Messages().Handle());
        EXPECT_TRUE(env.app.m_bPendingSiteRequest);
    }
    // A request the network layer refused marks nothing.
    answer = 1;
    env.app.m_bPendingSiteRequest = false;
    frame->OnCommand(12);
    EXPECT_FALSE(env.app.m_bPendingSiteRequest);
    env.app.m_CurrentServer = ServerInfo();
}

// The item needs both the HTTP type and the default mark, and the cases lack one or the other
// before the last has both. The log is not emptied between cases, so the case that writes the line
// has to come last.
TEST(BaseFrameSessionItems, OnlyTheDefaultHttpServerChecksForUpdates)
{
    FrameEnvironment env;
    vqtest::TempDir logs;
    vqtest::LogCapture log(logs);
    // The settings' address is refused before anything is fetched: the log shows the check ran.
    env.settings.URLForUpdates = std::string("http://127.0.0.1:9/update.ini");
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    const std::string ran = "Update check: URLForUpdates is not an https: address; no update\n";
    const struct {
        const char* name;
        int type;
        bool isDefault;
        bool enabled;
    } cases[] = {
        {"an HTTP server without the default mark", SERVER_TYPE_HTTP, false, false},
        {"the default DICOM server", SERVER_TYPE_DICOM, true, false},
        {"the default HTTP server", SERVER_TYPE_HTTP, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.app.m_CurrentServer = VqsitServer("EAST", c.type);
        env.app.m_CurrentServer.isDefault = c.isDefault;
        EXPECT_EQ(frame->GetCommandRouter()->Update(35612).Enabled(), std::optional<bool>(c.enabled));
        // Sent even where the item is disabled: the command itself must also refuse, not just the
        // menu.
        frame->OnCommand(35612);
        EXPECT_EQ(log.Text().find(ran) != std::string::npos, c.enabled) << log.Text();
    }
    env.app.m_CurrentServer = ServerInfo();
}

// The profile's path depends on the folder and user set here, so both come before the path is
// asked for. The stale entries stand both in the settings and in the file, and the command must
// remove them from both.
TEST(BaseFrameSessionItems, ApplyingListPreferencesWritesTheCollectedListsToTheProfile)
{
    FrameEnvironment env;
    vqtest::TempDir profiles;
    env.settings.UsersProfilesPath = profiles.path().string();
    env.settings.LastUserID = "reader";
    // A list layout of a frame the application no longer has: the collection drops it, and
    // the profile written afterwards no longer holds it.
    env.settings.ColumnSettings = {"stale-columns"};
    env.settings.ColumnSettingsCD = {"stale-disc-columns"};
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    CVostViewIni ini;
    std::string profile;
    ASSERT_TRUE(ini.getUserProfileFilePath(profile));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // command runs.
    std::ofstream(profile) << "[ColumnSettings]\nMonitor_0=stale-columns\nMonitor_0_cd=stale-disc-columns\n";
    frame->OnCommand(35600);
    EXPECT_TRUE(env.settings.ColumnSettings.empty());
    const std::string text = VqsitRead(profile);
    // The seeded text had no such section, so finding it proves that the profile was written anew.
    // Without this, an empty file would pass the next check.
    EXPECT_NE(text.find("[ExportToCD]"), std::string::npos) << text;
    EXPECT_EQ(text.find("stale"), std::string::npos) << text;
}

// The item reads "&Close Media" only when the frame has DICOMDIR mode, media as its source and a
// path. With none of these it offers to open media, unless another frame holds some. A partial
// state, such as media mode with an empty path, disables the item.
TEST(BaseFrameSessionItems, TheMediaItemBelongsToTheFrameThatHoldsTheMedia)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 600, 400);
    CBaseFrame* other = env.Make(1, 600, 400);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(other, nullptr);
    const struct {
        const char* name;
        bool dicomdir;
        bool media;
        const char* path;
        bool otherHolds;
        bool enabled;
        const char* text;
    } cases[] = {
        {"no media anywhere", false, false, "", false, true, "&Open Media..."},
        {"this frame holds the media", true, true, "/media/disc/DICOMDIR", false, true, "&Close Media"},
        {"media mode without a DICOMDIR path", true, true, "", false, false, "&Open Media..."},
        {"the export mode (no media as source)", true, false, "/media/disc/DICOMDIR", false, false, "&Open Media..."},
        {"another frame holds the media", false, false, "", true, false, "&Open Media..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->SetDicomdirMode(c.dicomdir, c.media);
        frame->SetDicomdirPath(c.path);
        // The other frame is set in each round as well, so media held in one case does not disable
        // the item in the next.
        other->SetDicomdirMode(c.otherHolds, c.otherHolds);
        other->SetDicomdirPath(c.otherHolds ? "/media/other/DICOMDIR" : "");
        const platform::ui::CmdUI ui = frame->GetCommandRouter()->Update(35070);
        EXPECT_EQ(ui.Enabled(), std::optional<bool>(c.enabled));
        EXPECT_EQ(ui.Text(), std::optional<std::string>(c.text));
    }
    frame->SetDicomdirMode(false, false);
    other->SetDicomdirMode(false, false);
}
