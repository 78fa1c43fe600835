// The frame's "Network Queue" and "Options" sheets on real frames under the offscreen platform,
// answered through the dialog hook: when an automatic request opens the queue again, the
// Options sheet's start pages, and the main INI and the user profile it writes.

#include "browser/EditGeneralOptions.h"
#include "config/VostViewIni.h"
#include "foundation/StringUtils.h"
#include "imaging/AImage.h"
#include "frames/FrameCommands.h"
#include "frames/MainFrame.h"
#include "net/NetworkQueuePage.h"
#include "platform/Notice.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/PropertyPage.h"
#include "platform/ui/PropertySheet.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/FrameImagesSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vqbaseframe::FrameEnvironment;

// Points the global INI folder at a folder of the test, holding a main INI with one setting, and
// puts the earlier folder back on destruction. The tests declare it after their temporary
// directory and before the environment, so the redirection outlasts the frames and ends before the
// directory is removed.
struct QueueSheetsIniFolder {
    explicit QueueSheetsIniFolder(const std::filesystem::path& folder) : previous(gIniFolder.get())
    {
        std::filesystem::create_directories(folder);
        vqtest::WriteFile(folder / CVostViewIni::kMainIniFileName, "[GUI]\nresize=true\n");
        gIniFolder = folder.string();
    }
    ~QueueSheetsIniFolder() { gIniFolder = previous; }
    std::string previous;
};

TEST(BaseFrameQueueSheets, AnAutomaticRequestOpensTheNetworkQueueOnceUntilThePauseEnds)
{
    FrameEnvironment env;
    CMainFrame* frame = env.Make<CMainFrame>(0);
    ASSERT_NE(frame, nullptr);
    const platform::WindowHandle window = frame->Messages().Handle();
    platform::ui::ScriptedDialogAnswerer answers;
    std::string caption;
    std::string tab;
    bool applyShown = true;
    int opened = 0;
    // Runs in place of the user each time the sheet opens. It records what the sheet shows for the
    // checks in the test body and then closes it.
    const auto script = [&](platform::ui::Dialog& dialog) {
        auto& sheet = static_cast<platform::ui::PropertySheet&>(dialog);
        ++opened;
        caption = dialog.windowTitle().toStdString();
        ASSERT_EQ(sheet.PageCount(), 1);
        tab = sheet.Page(sheet.ActiveIndex())->Title().toStdString();
        // Starts as true, so the later expectation fails if the script never got this far.
        applyShown = !sheet.Item(platform::ui::ID_APPLY_NOW)->isHidden();
        // While the sheet is open the pause may end; a request then opens no second sheet.
        if (opened == 2) {
            platform::SendMessage(window, platform::WM_TIMER, CBaseFrame::kNetworkQueueTimerId, 0);
            platform::SendMessage(window, RWM_SHOW_NETWORK_QUEUE_DLG(), 0, 0);
        }
        dialog.PressButton(platform::IDCANCEL);
    };
    // One answer more than the three openings expected, so an unwanted fourth would run the script
    // and show in `opened`.
    for (int i = 0; i < 4; ++i)
        answers.Answer(CBaseFrame::kNetworkQueueSheetId, script);

    EXPECT_EQ(platform::SendMessage(window, RWM_SHOW_NETWORK_QUEUE_DLG(), 1, 0), 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(caption, "Network Queue");
    EXPECT_EQ(tab, "Download series");
    EXPECT_FALSE(applyShown);
    // The flag outlives the closed sheet: it marks the pause, not an open window.
    EXPECT_TRUE(frame->IsNetworkQueueShown());
    // Within the pause the second automatic request opens nothing.
    EXPECT_EQ(platform::SendMessage(window, RWM_SHOW_NETWORK_QUEUE_DLG(), 1, 0), 0);
    EXPECT_EQ(opened, 1);
    // The pause ends with the one-shot timer; the next request opens it again.
    EXPECT_EQ(platform::SendMessage(window, platform::WM_TIMER, CBaseFrame::kNetworkQueueTimerId, 0), 0);
    EXPECT_FALSE(frame->IsNetworkQueueShown());
    EXPECT_EQ(platform::SendMessage(window, RWM_SHOW_NETWORK_QUEUE_DLG(), 1, 0), 0);
    // Exactly 2 also shows that the request sent from within the open sheet opened no further one.
    EXPECT_EQ(opened, 2);
    // The menu opens it at any time.
    frame->OnCommand(static_cast<int>(framecmd::kNetworkQueue));
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(answers.Shown().size(), 3u);
}

TEST(BaseFrameQueueSheets, OptionsOpensOnThePageOfItsTabAndAlwaysWritesTheSettings)
{
    vqtest::TempDir dir;
    QueueSheetsIniFolder ini(dir / "ini");
    FrameEnvironment env;
    // Drive, root directory and user together determine the profile path checked below: the
    // temporary directory, then spool/User/jdoe/Favorites.ini.
    env.settings.Drive = dir.str();
    env.settings.RootDirectory = "spool";
    env.settings.LastUserID = "jdoe";
    CMainFrame* frame = env.Make<CMainFrame>(0);
    ASSERT_NE(frame, nullptr);
    const std::string mainIni = (dir / "ini" / CVostViewIni::kMainIniFileName).string();
    const std::string profile = (dir / "spool" / "User" / "jdoe" / "Favorites.ini").string();

    struct Case {
        int tabNumber;
        int page;
        const char* title;
    };
    // Tab numbers are not page indexes: 4 leads to page 1 and 11 to page 2, while 7, which has no
    // page here, falls back to page 0.
    const Case cases[] = {
        {0, 0, "General"}, {4, 1, "Window Level Presets"}, {11, 2, "Show Options"}, {7, 0, "General"}};
    platform::ui::ScriptedDialogAnswerer answers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabNumber);
        // No valid page index, so a sheet that never opened cannot pass for one opened on page 0.
        int page = -1;
        std::vector<std::string> titles;
        // Registered anew for each case. The script refers to locals of this loop pass, which
        // works because the message below opens and closes the sheet within the same pass.
        answers.Answer(CBaseFrame::kOptionsSheetId, [&](platform::ui::Dialog& dialog) {
            auto& sheet = static_cast<platform::ui::PropertySheet&>(dialog);
            page = sheet.ActiveIndex();
            for (int i = 0; i < sheet.PageCount(); ++i)
                titles.push_back(sheet.Page(i)->Title().toStdString());
            dialog.PressButton(platform::IDCANCEL);
        });
        // A different value in each case, 600, 604, 611 and 607, so a value left in the file by
        // the previous case cannot satisfy the check.
        env.settings.IdleLogoutSeconds = 600 + c.tabNumber;
        EXPECT_EQ(platform::SendMessage(frame->Messages().Handle(), RWM_SHOW_OPTIONS_DLG(),
                                        static_cast<platform::WPARAM>(c.tabNumber), 0),
                  0);
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(titles, (std::vector<std::string>{"General", "Window Level Presets", "Show Options"}));
        // Cancelled too, the main INI takes the settings of the session.
        EXPECT_EQ(platform::ReadProfileString(mainIni, "OTHER", "IdleLogoutSeconds", ""),
                  std::to_string(600 + c.tabNumber));
    }

    // OK with another series numbering: the profile is written with it.
    const bool sequential = env.settings.SequentialSeriesNumbering.load();
    QImage shot;
    answers.Answer(CBaseFrame::kOptionsSheetId, [&](platform::ui::Dialog& dialog) {
        auto& sheet = static_cast<platform::ui::PropertySheet&>(dialog);
        auto* numbering =
            qobject_cast<QAbstractButton*>(sheet.Page(0)->Item(EditGeneralOptions::IDC_SEQUENTIAL_NUMBERS));
        ASSERT_NE(numbering, nullptr);
        numbering->click();
        // The sheet is shown and its events are processed before the picture is taken, so the
        // picture has the laid-out controls. It must be taken before OK, while the sheet is still
        // there.
        sheet.show();
        QApplication::processEvents();
        shot = sheet.grab().toImage();
        dialog.PressButton(platform::IDOK);
    });
    frame->OnCommand(static_cast<int>(framecmd::kOptions));
    // Four cancelled sheets from the table and this confirmed one, five in all.
    EXPECT_EQ(answers.Shown().size(), std::size(cases) + 1);
    EXPECT_EQ(env.settings.SequentialSeriesNumbering.load(), !sequential);
    EXPECT_EQ(platform::ReadProfileString(profile, "GUI", "SequentialSeriesNumbering", "<none>"),
              BoolToString(!sequential));
    ASSERT_FALSE(shot.isNull());
    // The General page over OK, Cancel and Apply.
    EXPECT_GT(shot.width(), 300);
    EXPECT_GT(shot.height(), 200);
    // This copy disappears with the temporary directory; the environment variable names a place
    // for one that is to be kept.
    shot.save(QString::fromStdString((dir / "options.png").string()));
    if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
        shot.save(QString(keep) + "/options-general.png");
}

TEST_F(BaseFrameImages, OptionsOkRebuildsTheOverlayTextsOnlyForAnotherSeriesNumbering)
{
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir dir;
    QueueSheetsIniFolder ini(dir / "ini");
    FrameEnvironment env;
    env.settings.Drive = dir.str();
    env.settings.RootDirectory = "spool";
    env.settings.LastUserID = "jdoe";
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    AImage* image = Show(*frame, vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_NE(image, nullptr);
    // The overlay texts must exist beforehand, or the comparison of pointers below would say
    // nothing.
    ASSERT_NE(image->markup, nullptr);
    platform::ui::ScriptedDialogAnswerer answers;
    const auto pressOk = [](bool toggleNumbering) {
        // The flag is captured by value because the inner script runs after pressOk has returned,
        // when its parameter no longer exists.
        return [toggleNumbering](platform::ui::Dialog& dialog) {
            auto& sheet = static_cast<platform::ui::PropertySheet&>(dialog);
            if (toggleNumbering)
                qobject_cast<QAbstractButton*>(sheet.Page(0)->Item(EditGeneralOptions::IDC_SEQUENTIAL_NUMBERS))
                    ->click();
            dialog.PressButton(platform::IDOK);
        };
    };
    // OK with the same numbering redraws with the texts as they are.
    const CMarkup* texts = image->markup.get();
    answers.Answer(CBaseFrame::kOptionsSheetId, pressOk(false));
    frame->OnCommand(static_cast<int>(framecmd::kOptions));
    EXPECT_EQ(image->markup.get(), texts);
    // Another numbering: the texts are made again.
    answers.Answer(CBaseFrame::kOptionsSheetId, pressOk(true));
    frame->OnCommand(static_cast<int>(framecmd::kOptions));
    // The texts must have been replaced, not just dropped: a null pointer would also differ from
    // the old address.
    ASSERT_NE(image->markup, nullptr);
    EXPECT_NE(image->markup.get(), texts);
    // Both sheets really opened, so the unchanged texts after the first OK do not come from a
    // command that did nothing.
    EXPECT_EQ(answers.Shown().size(), 2u);
}

}  // namespace
