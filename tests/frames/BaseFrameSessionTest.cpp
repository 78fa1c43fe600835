// The session and display commands: the shown image copied to the clipboard with its activity
// record, the workflow items hidden where they cannot be used, the preferences items.

#include "app/ShowOptionsDialog.h"
#include "config/ServerInfo.h"
#include "config/VostViewIni.h"
#include "display/Allscreens.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "foundation/UserActivityLog.h"
#include "imageframe/ImageFrameMenus.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Notice.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/ImageClipboard.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/FrameImagesSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using platform::UINT;
using vqbaseframe::FrameEnvironment;

// Runs session and display commands on a frame, in most tests with a real MR image loaded, and
// compares the result with state outside the command: the clipboard, the activity log, a popup
// menu, the tree's display flags or the files beside the user's profile. Dialogs and message boxes
// are answered by scripted answerers, which must exist before the command because it waits for the
// answer. The image tests need the test data and show an image first, since their commands work on
// the selected window or viewer. Switches and server features are changed between commands on the
// same frame, so the order of steps within a test matters.
std::string VqsestRead(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST_F(BaseFrameImages, CopyPutsTheSelectedWindowOnTheClipboardAndRecordsIt)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    // Without a selected window nothing is copied and the item is disabled.
    EXPECT_EQ(frame->GetCommandRouter()->Update(32853).Enabled(), std::optional<bool>(false));
    // Showing the image also gives the frame a selected window, which the copy command needs.
    ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
    AWindow* window = frame->GetImageFrame()->GetSelectedWindow();
    ASSERT_NE(window, nullptr);
    vqtest::TempDir logs;
    UserActivityLog activity;
    // The log must be open before the command, or the copy would leave no record to read.
    ASSERT_TRUE(activity.Create("activity", logs.path().string(), (logs.path() / "old").string()));
    // A 4 by 4 picture is put on the clipboard first. If the command copied nothing, the width
    // would still be 4 and the check below would fail.
    platform::CopyImageToClipboard(QImage(4, 4, QImage::Format_RGB32));
    frame->OnCommand(32853);
    const std::optional<QImage> copied = platform::ImageFromClipboard();
    ASSERT_TRUE(copied.has_value());
    EXPECT_GT(copied->width(), 4);
    // The picture is the window's: its middle is the image, not the black background only.
    bool lit = false;
    // Walks along the middle row until one pixel has a grey value above 20 on the scale of 0 to
    // 255. One such pixel is enough to rule out a plain black picture.
    for (int x = 0; x < copied->width() && !lit; ++x)
        lit = qGray(copied->pixel(x, copied->height() / 2)) > 20;
    EXPECT_TRUE(lit);
    // Closed before reading, so that the record is in the file.
    activity.Close();
    const std::string record = VqsestRead(activity.GetLogFileName());
    EXPECT_NE(record.find(UserActivityLog::ActionText(20)), std::string::npos) << record;
    EXPECT_NE(record.find("seriesUID: " + window->series->SeriesInstanceUID), std::string::npos) << record;
}

// An item needs its settings switch, a server that announces the feature, and a frame outside
// DICOMDIR mode. The first three cases each lack at least the server, so both items are removed;
// the part after the loop adds a server with one feature and expects one item back.
TEST_F(BaseFrameImages, WorkflowItemsDisappearWhereTheyCannotBeUsed)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
    const struct {
        const char* name;
        bool urgent;
        bool hold;
        bool dicomdir;
    } cases[] = {
        {"switches off", false, false, false},
        {"switches on, no server announces them", true, true, false},
        {"in DICOMDIR mode", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.settings.AllowUrgentFindingsManagement = c.urgent;
        env.settings.AllowPlacingStudyHold = c.hold;
        frame->SetDicomdirMode(c.dicomdir, false);
        // Entering DICOMDIR mode closes what the frame showed: the image is shown again there.
        if (c.dicomdir)
            ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
        // UpdateMenu takes items out of the menu, so each case needs a new one. Series Maximize is
        // the control: it has to stay, which shows that the menu was not simply emptied.
        platform::ui::Menu popup;
        popup.AppendCommand(34988, "Urgent Findings");
        popup.AppendCommand(34994, "Hold Study");
        popup.AppendCommand(32821, "Series Maximize");
        frame->GetCommandRouter()->UpdateMenu(popup);
        EXPECT_EQ(popup.FindCommand(34988), nullptr);
        EXPECT_EQ(popup.FindCommand(34994), nullptr);
        EXPECT_NE(popup.FindCommand(32821), nullptr);
    }
    // Back to normal mode, where the image is shown again so that there is a viewer with a study.
    // Both switches are still on from the last case, so what differs from here on is the server's
    // features.
    frame->SetDicomdirMode(false, false);
    ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
    // The study's site announces urgent findings only: that item stays, the hold item goes.
    AViewer* viewer = frame->GetImageFrame()->GetSelectedViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(viewer->study, nullptr);
    viewer->study->FacilityDescription = std::make_unique<FacilityDesc>();
    // This text ties the study to its server: it equals the nickname of the server added below,
    // whose features then decide about the items.
    viewer->study->FacilityDescription->texts[0] = "WEST";
    ServerInfo west;
    west.nickname = "WEST";
    west.features.UrgentFindingsForStudy = true;
    frame->GetServerList().push_back(west);
    platform::ui::Menu popup;
    popup.AppendCommand(34988, "Urgent Findings");
    popup.AppendCommand(34994, "Hold Study");
    frame->GetCommandRouter()->UpdateMenu(popup);
    EXPECT_NE(popup.FindCommand(34988), nullptr);
    EXPECT_EQ(popup.FindCommand(34994), nullptr);
    EXPECT_EQ(frame->GetCommandRouter()->Update(34988).Enabled(), std::optional<bool>(true));
    // The preferences items need the current server's feature.
    for (UINT id : {34989u, 34996u, 34990u})
        EXPECT_EQ(frame->GetCommandRouter()->Update(id).Enabled(), std::optional<bool>(false)) << id;
}

// The dialog is opened twice, first answered with OK and then with Cancel. The flags are held by
// reference, so the checks read what the command wrote into the tree itself.
TEST_F(BaseFrameImages, TheShowDialogOpensFromTheTreesFlagsAndOkWritesThemBack)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(Show(*frame, vqtest::TestDataDir() / "MR_small.dcm"), nullptr);
    DisplayOptions& flags = frame->GetImageFrame()->GetTree()->options;
    // Show all is set while the single flags say otherwise: "All" is selected.
    flags.showAllTexts = true;
    flags.hideAllTexts = false;
    flags.statusIcons = false;
    flags.keyNotes = false;
    platform::ui::ScriptedDialogAnswerer answers;
    bool allChecked = false;
    // Runs while the command waits in the dialog. The state of "All" is taken before any click,
    // because choosing "User Define" changes the selection.
    answers.Answer(CShowOptionsDialog::IDD, [&allChecked](platform::ui::Dialog& dialog) {
        auto* all = qobject_cast<QAbstractButton*>(dialog.Item(CShowOptionsDialog::kAll));
        allChecked = all != nullptr && all->isChecked();
        // "User Define", key notes on, OK.
        if (auto* user = qobject_cast<QAbstractButton*>(dialog.Item(CShowOptionsDialog::kUserDefine)))
            user->click();
        if (auto* notes = qobject_cast<QAbstractButton*>(dialog.Item(CShowOptionsDialog::kKeyNotes)))
            notes->setChecked(true);
        dialog.PressButton(platform::IDOK);
    });
    frame->OnCommand(34170);
    // One entry means that the dialog appeared exactly once.
    EXPECT_EQ(answers.Shown(), std::vector<int>{CShowOptionsDialog::IDD});
    EXPECT_TRUE(allChecked);
    EXPECT_FALSE(flags.showAllTexts);
    EXPECT_TRUE(flags.keyNotes);
    // Cancel changes nothing.
    answers.Press(CShowOptionsDialog::IDD, platform::IDCANCEL);
    frame->OnCommand(34170);
    EXPECT_TRUE(flags.keyNotes);
}

// The command first removes old copies whose names contain ".ini.uploaded", and only then looks at
// the server's feature and asks. Regular files go, while a directory and a symbolic link with such
// names stay. The later steps compare the folder with the same expected list, so the cleaning has
// to be checked first.
TEST(BaseFrameSession, StoringPreferencesDeletesOnlyTheOldUploadCopiesAndCopiesBesideTheProfile)
{
    FrameEnvironment env;
    vqtest::TempDir profiles;
    vqtest::TempDir outside;
    env.settings.UsersProfilesPath = profiles.path().string();
    env.settings.LastUserID = "reader";
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    CVostViewIni ini;
    std::string profile;
    ASSERT_TRUE(ini.getUserProfileFilePath(profile));
    const std::filesystem::path folder = std::filesystem::path(profile).parent_path();
    std::ofstream(profile) << "[GUI]\n";
    // The first two names are old copies and must go. The other two lack the ".uploaded" part and
    // must stay.
    for (const char* name : {"Favorites.ini.uploaded17", "old.ini.uploaded9x", "notes.txt", "Favorites.ini"})
        std::ofstream(folder / name) << "x";
    std::filesystem::create_directory(folder / "kept.ini.uploaded.d");
    std::ofstream(outside.path() / "victim.ini") << "mine";
    // The link's name matches, but it points out of the folder. Both the link and its target have
    // to survive.
    std::filesystem::create_symlink(outside.path() / "victim.ini", folder / "link.ini.uploaded1");
    // Sorted, because a directory iterator gives its entries in no fixed order and the lists are
    // compared as a whole.
    auto names = [&folder] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::string own = std::filesystem::path(profile).filename().string();

    // Without the server's feature the item is disabled; the command itself still deletes the
    // old copies, and asks and makes nothing.
    EXPECT_EQ(frame->GetCommandRouter()->Update(34996).Enabled(), std::optional<bool>(false));
    platform::ScriptedNoticeAnswerer noBox;
    // Called directly instead of through the command number, since the menu item is disabled at
    // this point.
    frame->OnUserFavoritesStoreToServer();
    std::vector<std::string> expected = {"Favorites.ini", "kept.ini.uploaded.d", "link.ini.uploaded1", "notes.txt"};
    // The profile's own file stays too. It is added only if its name differs, or the list would
    // hold "Favorites.ini" twice.
    if (own != "Favorites.ini")
        expected.push_back(own);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
    EXPECT_TRUE(noBox.Requests().empty());
    EXPECT_TRUE(std::filesystem::exists(outside.path() / "victim.ini"));

    // With it: No sends nothing; Yes makes one copy beside the profile.
    env.app.m_CurrentServer.nickname = "EAST";
    env.app.m_CurrentServer.features.SaveAndReadUserPreferences = true;
    EXPECT_EQ(frame->GetCommandRouter()->Update(34996).Enabled(), std::optional<bool>(true));
    {
        // Each answerer lives in its own block, so the No script is gone before the Yes script
        // takes over.
        platform::ScriptedNoticeAnswerer answers({platform::IDNO});
        frame->OnCommand(34996);
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].text, "Do you want to store preferences on the server: EAST?");
        EXPECT_EQ(names(), expected);
    }
    {
        platform::ScriptedNoticeAnswerer answers({platform::IDYES});
        frame->OnCommand(34996);
        std::vector<std::string> after = names();
        // With exactly one file more than before, the loop below can find just one name that is
        // not in the old list.
        ASSERT_EQ(after.size(), expected.size() + 1);
        std::string made;
        for (const std::string& name : after)
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                made = name;
        // rfind with position 0 tests for a prefix: for a profile "a.ini", the name
        // "a.ini.uploaded5" passes, while "b.ini.uploaded5" gives npos and fails.
        EXPECT_EQ(made.rfind(own + ".uploaded", 0), 0u) << made;
    }
    env.app.m_CurrentServer = ServerInfo();
}
