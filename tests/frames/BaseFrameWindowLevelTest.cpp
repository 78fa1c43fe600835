// The window/level popup rebuilt on every update pass (recommended values, presets), the
// window/level commands, and the help items' lookup and what they may open.

#include "config/VostViewIni.h"
#include "display/AWindow.h"
#include "foundation/StringUtils.h"
#include "foundation/Log.h"
#include "frames/FrameCommands.h"
#include "imageframe/ImageFrameMenus.h"
#include "platform/Shell.h"
#include "platform/ui/CommandRouter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/FrameImagesSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::UINT;
using vqbaseframe::FrameEnvironment;

// The ids of the popup's commands in order, separators as 0.
std::vector<UINT> VqwltIds(const platform::ui::Menu& menu)
{
    // A separator keeps its place as 0, so comparing the result also checks where the presets are
    // split off from the fixed items, not just which commands exist.
    std::vector<UINT> ids;
    for (const platform::ui::MenuItem& item : menu.Items())
        ids.push_back(item.separator ? 0 : item.id);
    return ids;
}

// The popup is found by a command it holds and not by its position or caption. The result points
// into the given menu, so that menu has to stay alive while it is used, and it may be null.
platform::ui::Menu* VqwltLevels(platform::ui::Menu& image)
{
    return image.FindPopupHolding(32800);
}

// The stream closes before the permission is changed. The owner's execute bit is added to the
// existing permissions and doesn't replace them.
void VqwltWrite(const std::filesystem::path& path, const std::string& text, bool executable = false)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (executable)
        std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
}

}  // namespace

TEST_F(BaseFrameImages, TheWindowLevelPopupShowsTheImagesValuesAndTheStudysPresetsOnce)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    // Two modalities are configured so that the CT preset can be seen to stay out: for the MR
    // image only the three MR presets may appear, as 33892 to 33894 in table order.
    env.settings.Modalities = {"MR", "CT"};
    env.settings.ModalityValues = {{"MR"}, {"CT"}};
    // Preset 1 has an odd width: 401 / 2 halves toward zero. "AUTO 2" reads like a fixed item.
    env.settings.WindowsLevelPresets = {
        {"CT", "Lung", 1500, -600}, {"MR", "Brain", 401, 300}, {"MR", "AUTO 2", 100, 50}, {"MR", "Spine", 800, 400}};
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    AImage* image = Show(*frame, vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_NE(image, nullptr);

    // The first recommended value uses the fixed item 33885; only further ones get items of their
    // own, here 34178 and 34179, placed directly after it. With one value or none the popup has
    // the same ids, so the caption check below is needed as well.
    const struct {
        const char* name;
        std::vector<CRecommendedValueParam> values;
        std::vector<UINT> expected;
    } cases[] = {
        {"one recommended value", {{400, 200, "WINDOW1"}}, {34168, 33885, 32800, 34176, 0, 33892, 33893, 33894}},
        {"three recommended values",
         {{400, 200, "WINDOW1"}, {800, 300, "WINDOW2"}, {90, 40, "WINDOW3"}},
         {34168, 33885, 34178, 34179, 32800, 34176, 0, 33892, 33893, 33894}},
        {"none", {}, {34168, 33885, 32800, 34176, 0, 33892, 33893, 33894}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image->recommendedWindows = c.values;
        // Mode 2 with the first value selected is the state in which item 33885 must show its
        // check mark.
        image->windowMode = 2;
        image->selectedRecommended = 0;
        // Each case starts from a fresh menu, while the two passes below share it. Items left over
        // from the first pass would show up as duplicates in the second.
        platform::ui::Menu menu = imageframemenus::ImageContextMenu();
        platform::ui::Menu* levels = VqwltLevels(menu);
        ASSERT_NE(levels, nullptr);
        // Two update passes, as two openings of the popup: the second one inserts nothing more.
        for (int pass = 0; pass < 2; ++pass) {
            frame->GetCommandRouter()->UpdateMenu(*levels);
            EXPECT_EQ(VqwltIds(*levels), c.expected) << "pass " << pass;
        }
        const platform::ui::MenuItem* first = levels->FindCommand(33885);
        ASSERT_NE(first, nullptr);
        // With fewer than two values the item keeps its general caption. From two values on it
        // takes the name of the first one.
        EXPECT_EQ(first->text, c.values.size() < 2 ? "Recommended" : "WINDOW1");
        EXPECT_TRUE(first->checked);
        if (c.values.size() == 3)
            EXPECT_EQ(levels->FindCommand(34179)->text, "WINDOW3");
    }

    // A preset is checked when centre -+ width / 2 is the image's window, the width halved
    // toward zero.
    image->LevelsSet(100, 500, false);
    int low = 0;
    int high = 0;
    // The window is read back from the image, because the preset below has to fit what the image
    // really uses.
    ASSERT_TRUE(image->GetEffectiveWindow(low, high));
    // An even width is needed so that adding 1 gives an odd preset width and the centre is a whole
    // number.
    ASSERT_EQ((high - low) % 2, 0);
    // For a window from 100 to 500 this gives width 401 and centre 300. Halving 401 toward zero
    // gives 200, and 300 - 200 and 300 + 200 are 100 and 500 again, so the preset must be checked.
    // Rounding the half up would miss the window by one on each side.
    env.settings.WindowsLevelPresets[1] = {"MR", "Brain", high - low + 1, (low + high) / 2};
    platform::ui::Menu menu = imageframemenus::ImageContextMenu();
    platform::ui::Menu* levels = VqwltLevels(menu);
    frame->GetCommandRouter()->UpdateMenu(*levels);
    EXPECT_TRUE(levels->FindCommand(33892)->checked);
    EXPECT_FALSE(levels->FindCommand(33894)->checked);

    // The preset command sets its window; "Auto" and the recommended value follow.
    frame->OnCommand(33894);
    // The last MR preset has width 800 and centre 400, so the window runs from 400 - 400 = 0 to
    // 400 + 400 = 800.
    ASSERT_TRUE(image->GetEffectiveWindow(low, high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 800);
    // An id beyond the preset table does nothing.
    frame->OnCommand(33950);
    ASSERT_TRUE(image->GetEffectiveWindow(low, high));
    EXPECT_EQ(high, 800);
}

TEST_F(BaseFrameImages, RecommendedByKeyRunsWhateverTheWindowAndAutoIsCheckedByTheSeriesMode)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    AImage* image = Show(*frame, vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_NE(image, nullptr);
    platform::ui::CommandRouter& router = *frame->GetCommandRouter();
    // The object has no menu behind it, as when a key is pressed without a popup open. The update
    // handler must cope with that and still report the command as enabled.
    platform::ui::CmdUI keyCheck(33885, nullptr, nullptr);  // the check before a key's command
    ASSERT_TRUE(router.Targets().back()->RunUpdate(keyCheck));
    EXPECT_EQ(keyCheck.Enabled(), std::optional<bool>(true));
    // The window is moved away from its earlier values to show that the command stays available
    // whatever the current window is.
    image->LevelsSet(100, 500, false);
    EXPECT_EQ(router.Update(33885).Enabled(), std::optional<bool>(true));
    AWindow* window = frame->GetImageFrame()->GetSelectedWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->series, nullptr);
    // The check mark follows the mode of the series in the selected window: 1 checks the item, 2
    // leaves it unchecked.
    for (int mode : {1, 2}) {
        window->series->WindowMode = mode;
        EXPECT_EQ(router.Update(34168).Checked(), std::optional<bool>(mode == 1)) << mode;
    }
    // Outside the light box the items only lose their check.
    frame->SetViewMode(1);
    EXPECT_EQ(router.Update(34168).Enabled(), std::optional<bool>(false));
}

TEST(BaseFrameWindowLevel, HelpItemsOpenOnlyWhatTheLookupAndTheShellAllow)
{
    FrameEnvironment env;
    vqtest::TempDir spool;
    vqtest::TempDir outside;
    env.settings.Drive = spool.path().string();
    env.settings.RootDirectory = "spool";
    // Drive and root directory together form this folder, where a help file given by name alone is
    // looked up.
    const std::filesystem::path root = spool.path() / "spool";
    VqwltWrite(root / "guide.pdf", "%PDF-1.4\n");
    VqwltWrite(outside.path() / "manual.pdf", "%PDF-1.4\n");
    // The text is split after \x7f because the E of ELF is itself a hexadecimal digit and would
    // otherwise be read as part of the escape. Both the file header and the execute permission
    // mark this file as a program.
    VqwltWrite(outside.path() / "run",
               "\x7f"
               "ELF",
               true);
    VqwltWrite(outside.path() / "help.sh", "echo\n");
    VqwltWrite(outside.path() / "help.desktop", "[Desktop Entry]\n");
    const std::string dir = outside.path().string();

    // Each item holds a caption, a file and a web address. An existing file wins over the address,
    // as in the "Guide" row, and the address is used only when the file can't be found. The last
    // five rows must open nothing.
    const struct {
        const char* name;
        CDataFromINI::CHelpItem item;
        std::string opened;  // the URL the shell was given; empty: nothing opened
    } cases[] = {
        {"an absolute PDF outside the program",
         {"Manual", dir + "/manual.pdf", "", false},
         "file://" + dir + "/manual.pdf"},
        {"a PDF under the spool root",
         {"Guide", "guide.pdf", "http://example.org/x", false},
         "file://" + (root / "guide.pdf").string()},
        {"an http address", {"Site", "", "http://example.org/help", false}, "http://example.org/help"},
        {"a missing file falls back to the url",
         {"Gone", "gone.pdf", "https://example.org/g", false},
         "https://example.org/g"},
        {"an executable", {"Run", dir + "/run", "", false}, ""},
        {"a script", {"Script", dir + "/help.sh", "", false}, ""},
        {"a desktop entry", {"Entry", dir + "/help.desktop", "", false}, ""},
        {"a javascript address", {"Js", "", "javascript:alert(1)", false}, ""},
        {"a missing file without url", {"None", "nothing.pdf", "", false}, ""},
    };
    for (const auto& c : cases)
        env.settings.HelpItems.push_back(c.item);
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> opened;
    // The opener is shared by the whole program and this one refers to the local list, so it has
    // to be reset before the test ends. It reports success without starting anything.
    platform::SetShellOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Help commands are numbered in the order of the settings' items, so the id and the case
    // advance together.
    UINT id = framecmd::kFirstHelpItem;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        frame->OnCommand(static_cast<int>(id));
        EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
        // After the loop the id stands one past the last item, which is why id - 1 is used below
        // for the item with neither a file nor an address.
        ++id;
    }
    platform::SetShellOpener({});
    // An item with neither a file nor an address is disabled.
    EXPECT_EQ(frame->GetCommandRouter()->Update(id - 1).Enabled(), std::optional<bool>(false));
    EXPECT_EQ(frame->GetCommandRouter()->Update(framecmd::kFirstHelpItem).Enabled(), std::optional<bool>(true));
}

TEST(BaseFrameWindowLevel, OverlayPartnersBeyondTheCollectedOnesAreNotHandled)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    platform::ui::CommandRouter& router = *frame->GetCommandRouter();
    // The frame shows no overlay, so no partners were collected, and the first, a middle and the
    // last id of the range all lie beyond them.
    for (UINT id : {framecmd::kFirstOverlayWindow, framecmd::kFirstOverlayWindow + 3, framecmd::kLastOverlayWindow}) {
        EXPECT_EQ(router.Update(id).Enabled(), std::optional<bool>(false)) << id;
        // The frame's entry says "not handled", so the routing would go on.
        bool handled = true;
        // The flag starts as true, so the test also fails if no target has an entry for the id.
        // The entry must exist and its run must return false.
        for (platform::ui::CommandTarget* target : router.Targets())
            if (target->HasCommandHandler(id))
                handled = target->RunCommand(id);
        EXPECT_FALSE(handled) << id;
    }
    // The mode items are the frame's even without an overlay, and do nothing then.
    EXPECT_EQ(router.Update(framecmd::kOverlayTop).Enabled(), std::optional<bool>(false));
}

TEST(BaseFrameWindowLevel, HelpItemsFromTheSettingsFileOpenOnlyWhatTheRuleAllowsAndLogTheRefusals)
{
    FrameEnvironment env;
    vqtest::TempDir folder;
    vqtest::TempDir outside;
    // The capture starts before any help item is run, so the refusals logged later are all found
    // in it.
    vqtest::LogCapture log(folder);
    env.settings.Drive = folder.path().string();
    env.settings.RootDirectory = "spool";
    const std::filesystem::path root = folder.path() / "spool";
    VqwltWrite(root / "guide.pdf", "%PDF-1.4\n");
    VqwltWrite(outside.path() / "manual.pdf", "%PDF-1.4\n");
    VqwltWrite(outside.path() / "run",
               "\x7f"
               "ELF",
               true);
    VqwltWrite(outside.path() / "help.sh", "echo\n");
    VqwltWrite(outside.path() / "help.desktop", "[Desktop Entry]\nExec=xterm\n");
    const std::string dir = outside.path().string();
    // The lines are format texts: %d takes the item's number and %s the outside folder. Unlike in
    // the test above, the items pass through the settings reader first.
    const struct {
        const char* lines;   // the item's keys after its caption
        std::string opened;  // the URL the shell was given; empty: refused
    } cases[] = {
        {"Item_pdf_%d="
         "%s/manual.pdf\n",
         "file://" + dir + "/manual.pdf"},
        {"Item_pdf_%d=guide.pdf\n", "file://" + (root / "guide.pdf").string()},
        {"Item_url_%d=http://help.example.org/viewer\n", "http://help.example.org/viewer"},
        {"Item_pdf_%d="
         "%s/run\n",
         ""},
        {"Item_pdf_%d="
         "%s/help.sh\n",
         ""},
        {"Item_pdf_%d="
         "%s/help.desktop\n",
         ""},
        {"Item_url_%d=javascript:alert(1)\n", ""},
        {"Item_pdf_%d=missing.pdf\n", ""},
    };
    std::string ini = "[HELP]\n";
    // The keys in the file count from 1, while the items in the settings and the command ids count
    // from the first position.
    int n = 1;
    for (const auto& c : cases) {
        ini += StrFormat("Item_caption_%d=Item %d\n", n, n);
        // Both arguments are passed for each case. Lines without %s leave the folder unused, which
        // formatting permits.
        ini += StrFormat(c.lines, n, dir.c_str());
        ++n;
    }
    VqwltWrite(folder.path() / "ini" / "VostQuil.ini", ini);
    // The settings folder is a global value, so it is kept here and put back once the items have
    // been read.
    const std::string previousFolder = gIniFolder.get();
    gIniFolder = (folder.path() / "ini").string();
    CVostViewIni reader;
    ASSERT_TRUE(reader.getINIfile());
    reader.getHelpItems();
    gIniFolder = previousFolder;
    // Refused targets are loaded too: the decision is made when an item is run, not when the file
    // is read. The indexing below also relies on this count.
    ASSERT_EQ(env.settings.HelpItems.size(), std::size(cases));

    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> opened;
    platform::SetShellOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    UINT id = framecmd::kFirstHelpItem;
    for (const auto& c : cases) {
        SCOPED_TRACE(env.settings.HelpItems[id - framecmd::kFirstHelpItem].pdfFile +
                     env.settings.HelpItems[id - framecmd::kFirstHelpItem].webAddress);
        opened.clear();
        frame->OnCommand(static_cast<int>(id));
        EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
        // An item the lookup finds nothing for is disabled; run anyway, it says why.
        if (frame->GetHelpItemTarget(id).empty()) {
            EXPECT_EQ(frame->GetCommandRouter()->Update(id).Enabled(), std::optional<bool>(false));
            // The handler is called directly because the disabled item is meant to be unreachable
            // through the menu. Even so, nothing may be opened.
            frame->OnHelpItem(id);
            EXPECT_TRUE(opened.empty());
        }
        // The log is never emptied between the cases, so the id in the text is what ties a refusal
        // to its item.
        const std::string refusal = StrFormat("CBaseFrame::OnHelpItem: help item %u not opened", id);
        // The refusal must appear exactly when nothing is expected to open, so an opened item that
        // also logs one fails as well.
        EXPECT_EQ(log.Text().find(refusal) != std::string::npos, c.opened.empty()) << log.Text();
        ++id;
    }
    platform::SetShellOpener({});
}
