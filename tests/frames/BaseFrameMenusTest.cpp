// The frame's menu bar built from the command table, its corner buttons, the help items, the
// popup preparation and the re-creation of the image toolbars.

#include "frames/FrameCommands.h"
#include "frames/FrameMessages.h"
#include "imageframe/MFCQuilToolbar.h"
#include "tests/frames/FrameImagesSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <QAction>
#include "platform/ui/DockableBar.h"
#include <QPointer>
#include <QMenuBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

namespace {

using vqbaseframe::FrameEnvironment;

// Reads each button's command through its default action, in the order the frame returns the
// buttons, so comparing the result with an expected vector checks order and number as well as the
// ids.
std::vector<platform::UINT> CornerCommands(const CBaseFrame& frame)
{
    std::vector<platform::UINT> ids;
    for (const QToolButton* button : frame.GetMenuBarButtons())
        ids.push_back(platform::ui::CommandRouter::CommandId(button->defaultAction()));
    return ids;
}

// Every command of `menu` and its popups whose text differs from the command table's.
void CollectTextMismatches(const platform::ui::Menu& menu, std::vector<std::string>& out)
{
    for (const platform::ui::MenuItem& item : menu.Items()) {
        // A popup is only descended into: its own caption is not compared, just the commands
        // beneath it. An item that is neither a popup nor a command, such as a separator, is
        // passed over.
        if (item.IsPopup()) {
            CollectTextMismatches(*item.popup, out);
        } else if (item.IsCommand()) {
            const char* text = FrameCommandText(item.id);
            // A command the table does not know counts as a mismatch too. The null test has to
            // come first, because comparing a string with a null character pointer is undefined.
            if (text == nullptr || item.text != text)
                out.push_back(std::to_string(item.id) + " " + item.text);
        }
    }
}

}  // namespace

TEST(BaseFrameMenus, TheMenuBarsComeFromTheCommandTable)
{
    platform::ui::Menu main = BuildFrameMenu(kMainMenuResource);
    platform::ui::Menu url = BuildFrameMenu(kUrlModeMenuResource);
    // The positions the frame changes at run time.
    EXPECT_EQ(main.Item(kImagePopupPosition).text, "&Image");
    EXPECT_EQ(main.Item(kSavedSearchesPosition).text, "&Saved searches");
    // A reference into `main`, so it holds only while `main` lives and its items stay where they
    // are.
    const platform::ui::Menu& saved = *main.Item(kSavedSearchesPosition).popup;
    // The last position is computed from the count, so the check holds however many entries stand
    // before it.
    EXPECT_EQ(saved.Item(saved.ItemCount() - 1).id, framecmd::kRepeatLastSearch);
    EXPECT_EQ(main.Item(7).text, "&Workspaces");
    EXPECT_NE(main.Item(2).popup->FindPopupHolding(framecmd::kCompressionFast), nullptr);
    // Position 2 of the popup that also holds kAbout. The help items test below counts its
    // configured items from the position after this one.
    EXPECT_EQ(main.FindPopupHolding(framecmd::kAbout)->Item(2).id, framecmd::kSendFeedback);
    // The reduced menu keeps the positions, without the session and search commands.
    EXPECT_EQ(url.ItemCount(), main.ItemCount() - 2);
    // The lookup descends into the popups, so a null result means that the command is nowhere in
    // the reduced menu, not merely missing from the bar.
    EXPECT_EQ(url.FindCommand(framecmd::kLogin), nullptr);
    EXPECT_EQ(url.FindCommand(framecmd::kSearchMore), nullptr);
    EXPECT_NE(url.FindCommand(framecmd::kAppExit), nullptr);
    EXPECT_GE(url.FindCommandPosition(framecmd::kShowStudyList), 0);
    for (const platform::ui::Menu* menu : {&main, &url}) {
        std::vector<std::string> mismatches;
        CollectTextMismatches(*menu, mismatches);
        // The streamed part runs only when the expectation fails, which is why front() is never
        // called on an empty vector.
        EXPECT_TRUE(mismatches.empty()) << mismatches.front();
    }
}

TEST(BaseFrameMenus, TheMainFrameWithoutResizeShowsMinimiseAndCloseInItsBar)
{
    // Minimise and close need both conditions, monitor 0 and resize off. Monitor 1 with resize off
    // is frameless as well, yet it keeps the study list button alone.
    const struct {
        const char* name;
        int monitor;
        bool resize;
        std::vector<platform::UINT> corner;
    } cases[] = {
        {"main frame, resize off", 0, false, {framecmd::kShowStudyList, framecmd::kMinimize, framecmd::kClose}},
        {"main frame, resize on", 0, true, {framecmd::kShowStudyList}},
        {"second monitor, resize off", 1, false, {framecmd::kShowStudyList}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameEnvironment env;
        // Set before Make, so that the frame is built under the setting. Each case has its own
        // environment and therefore its own frame.
        env.settings.resize = c.resize;
        CBaseFrame* frame = env.Make(c.monitor, 800, 600);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(CornerCommands(*frame), c.corner);
        EXPECT_EQ(frame->menuBar()->cornerWidget(Qt::TopRightCorner)->isVisible(), true);
        // Without a caption the frame is frameless.
        EXPECT_EQ(frame->windowFlags().testFlag(Qt::FramelessWindowHint), !c.resize);
        // The bar itself shows the popups only.
        for (QAction* action : frame->menuBar()->actions())
            EXPECT_NE(action->menu(), nullptr) << action->text().toStdString();
    }
}

TEST(BaseFrameMenus, HelpItemsFollowSendFeedbackAndSkipTheSeparatorsId)
{
    FrameEnvironment env;
    // Twelve configured items, of which index 4 is a separator with an empty caption and the other
    // eleven are captioned with their index.
    for (int i = 0; i < 12; ++i) {
        CDataFromINI::CHelpItem item;
        item.separator = i == 4;
        item.caption = item.separator ? "" : "Guide " + std::to_string(i);
        env.settings.HelpItems.push_back(item);
    }
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    // The popup is copied into a local menu, so the checks work on a snapshot. The cast is there
    // because GetMenuModel hands out a const menu; nothing is written through it.
    platform::ui::Menu help =
        *const_cast<platform::ui::Menu&>(frame->GetMenuModel()).FindPopupHolding(framecmd::kAbout);
    // Three fixed items, the last of them kSendFeedback at position 2, then the twelve configured
    // ones at positions 3 to 14.
    ASSERT_EQ(help.ItemCount(), 3 + 12);
    EXPECT_EQ(help.Item(2).id, framecmd::kSendFeedback);
    std::vector<platform::UINT> ids;
    int separators = 0;
    // `ids` leaves the separator out, so from there on its index lags one behind the item's:
    // position 6 is item 3 and ids[3], position 7 is the separator, and position 8 is item 5 but
    // ids[4].
    for (int i = 3; i < help.ItemCount(); ++i) {
        if (help.Item(i).separator)
            ++separators;
        else
            ids.push_back(help.Item(i).id);
    }
    EXPECT_EQ(separators, 1);
    ASSERT_EQ(ids.size(), 11u);
    EXPECT_TRUE(help.Item(3 + 4).separator);
    EXPECT_EQ(ids[3], framecmd::kFirstHelpItem + 3);
    EXPECT_EQ(ids[4], framecmd::kFirstHelpItem + 5);  // the separator's id stays unused
    // No other item takes over the id that the separator left free.
    EXPECT_EQ(std::set<platform::UINT>(ids.begin(), ids.end()).count(framecmd::kFirstHelpItem + 4), 0u);
}

TEST(BaseFrameMenus, APopupLosesWhatDoesNotApplyAndAWindowWithoutPartnersGraysTheOverlays)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    // A popup built by hand, so its content before the call is known and every difference
    // afterwards comes from OnInitMenuPopup.
    platform::ui::Menu popup;
    popup.AppendCommand(framecmd::kLinkByTime, "Link by time");
    popup.AppendCommand(framecmd::kSaveDiscContent, "Save CD/DVD content to disk...");
    platform::ui::Menu overlay;
    // Both overlay commands start checked; otherwise the expectations at the end could not tell a
    // cleared mark from one that was never set.
    overlay.AppendCommand(framecmd::kOverlayTop, "Top").checked = true;
    overlay.AppendCommand(framecmd::kOverlayBottom, "Bottom").checked = true;
    overlay.AppendCommand(framecmd::kOverlayPopup, "Overlay with");
    popup.AppendPopup("Overlay", overlay);
    frame->OnInitMenuPopup(popup);
    EXPECT_EQ(popup.FindCommand(framecmd::kLinkByTime), nullptr);
    EXPECT_EQ(popup.FindCommand(framecmd::kSaveDiscContent), nullptr);  // no disc shown
    // Both plain commands are gone, which moves the Overlay popup to position 0. This is an
    // assertion because the next line reads that position.
    ASSERT_EQ(popup.ItemCount(), 1);
    EXPECT_TRUE(popup.Item(0).grayed);
    // The popup entry is grayed rather than removed, so its commands can still be found, now
    // without their marks.
    EXPECT_FALSE(popup.FindCommand(framecmd::kOverlayTop)->checked);
    EXPECT_FALSE(popup.FindCommand(framecmd::kOverlayBottom)->checked);
}

TEST(BaseFrameMenus, UrlModeHasTheReducedMenuAndNoSearchToolbar)
{
    FrameEnvironment env;
    // The last argument makes the frame in URL mode.
    CBaseFrame* frame = env.Make(0, 800, 600, true);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetSearchToolBar(), nullptr);
    EXPECT_EQ(frame->GetMenuModel().FindCommand(framecmd::kLogin), nullptr);
    EXPECT_NE(frame->GetMenuModel().FindCommand(framecmd::kAppExit), nullptr);
    // Without the search toolbar no height is reserved at the top.
    EXPECT_EQ(frame->TopBarHeight(), 0);
}

TEST(BaseFrameMenus, RecreateToolbarsMakesEveryFramesImageToolbarForItsMonitorNumber)
{
    FrameEnvironment env;
    CBaseFrame* first = env.Make(0, 800, 600);
    CBaseFrame* second = env.Make(1, 800, 600);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->GetImageFrame()->GetMyToolbar(), nullptr);
    ASSERT_NE(second->GetImageFrame()->GetMyToolbar(), nullptr);
    // The bars as they were: each goes when its toolbar is made again.
    const QPointer<platform::DockableBar> before[] = {first->GetImageFrame()->GetMyToolbar()->Bar(),
                                                      second->GetImageFrame()->GetMyToolbar()->Bar()};
    // The message goes to the second frame alone, yet the loop below expects new toolbars in both
    // frames.
    EXPECT_EQ(platform::SendMessage(second->GetWindowHandle(), RWM_RECREATE_TOOLBARS(), 0, 0), 0);
    // Pending events run before the old bars are looked at, so a bar deleted through the event
    // loop has gone by then.
    vqbaseframe::PumpFrames();
    // Screen numbers in the title start at 1 while monitors start at 0: the frame on monitor 0
    // gets "Tools for Screen # 1".
    int frameNumber = 1;
    for (CBaseFrame* frame : {first, second}) {
        SCOPED_TRACE(frameNumber);
        // A QPointer becomes null when its object is destroyed, so this shows that the old bar was
        // really deleted and not kept or retitled. A plain pointer would dangle here.
        EXPECT_EQ(before[frameNumber - 1], nullptr);
        const CMFCQuilToolbar* toolbar = frame->GetImageFrame()->GetMyToolbar();
        ASSERT_NE(toolbar, nullptr);
        EXPECT_EQ(toolbar->Bar()->windowTitle().toStdString(), "Tools for Screen # " + std::to_string(frameNumber));
        ++frameNumber;
    }
}

TEST_F(BaseFrameImages, TheCadMarkingsPopupIsOfferedForMammogramsOnly)
{
    VQ_REQUIRE_TESTDATA();
    const struct {
        const char* name;
        bool mammogram;
    } cases[] = {{"an MR image", false}, {"a mammogram", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files = vqframe::FileTree();  // the two files share their study's identity
        FrameEnvironment env;
        // Both modalities are configured in both cases, so the image shown is the one thing that
        // differs between them.
        env.settings.Modalities = {"MR", "MG"};
        env.settings.ModalityValues = {{"MR"}, {"MG"}};
        CBaseFrame* frame = env.Make(0, 800, 600);
        ASSERT_NE(frame, nullptr);
        // The mammogram: a copy of the MR image whose modality dcmodify made MG.
        const std::filesystem::path file =
            c.mammogram ? Modified("MR_small.dcm", {"-m", "(0008,0060)=MG"}) : vqtest::TestDataDir() / "MR_small.dcm";
        // The image has to be shown before the popup is prepared, since its modality decides
        // whether the CAD popup stays.
        ASSERT_NE(Show(*frame, file), nullptr);
        platform::ui::Menu popup;
        // An ordinary command as a control: it must survive in both cases, which rules out that
        // the MR case passes because the whole popup was emptied.
        popup.AppendCommand(32821, "Series Maximize");
        platform::ui::Menu cad;
        cad.AppendCommand(framecmd::kOptionalMarkings, "Optional Markings");
        popup.AppendPopup("CAD Markings", cad);
        frame->OnInitMenuPopup(popup);
        // Checks both directions at once: the command must be found for the mammogram and must be
        // missing for the MR image.
        EXPECT_EQ(popup.FindCommand(framecmd::kOptionalMarkings) != nullptr, c.mammogram);
        EXPECT_NE(popup.FindCommand(32821), nullptr);
    }
}
