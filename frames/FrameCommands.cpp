/*
 * Keeps the frame's menu commands in one static table and derives both menu bars and the text
 * lookup from it. The builder walks the rows once, in order, remembering the popup and nested
 * popup it is filling, so row order decides both grouping and position. Each row's mask says which
 * bar shows it, while its popup is created regardless.
 */
#include "frames/FrameCommands.h"

#include <cstring>

namespace {

constexpr unsigned kBoth = kMenuMain | kMenuUrl;
// These texts also serve as grouping keys: the builder opens a new popup whenever the text differs
// from the one before, so a popup whose rows were split up would appear twice.
constexpr const char* kFile = "&File";
constexpr const char* kView = "&View";
constexpr const char* kUtilities = "&Utilities";
constexpr const char* kImage = "&Image";
constexpr const char* kSearch = "&Search";
constexpr const char* kSaved = "&Saved searches";
constexpr const char* kPrint = "P&rint";
constexpr const char* kWorkspaces = "&Workspaces";
constexpr const char* kHelp = "&Help";

}  // namespace

// Built on the first call and kept for the program's life, so references and text pointers stay
// valid. Popup order fixes the run-time positions: File is 0, so Image is 3 and Saved searches 5,
// matching kImagePopupPosition and kSavedSearchesPosition; moving a popup means changing those
// too. A row with mask 0 adds no item but still makes its popup appear.
const std::vector<FrameCommand>& FrameCommandTable()
{
    // The popups in menu-bar order; a popup's rows follow one another. The image popup is
    // empty here: the view arrangement gives it the image menu's items in the light-box modes.
    static const std::vector<FrameCommand> table = {
        {kFile, framecmd::kLogin, "&Login", kMenuMain},
        {kFile, framecmd::kWorkOffline, "&Work offline", kMenuMain},
        {kFile, framecmd::kChangePassword, "Change &Password", kMenuMain},
        {kFile, 0, nullptr, kMenuMain},
        {kFile, framecmd::kSaveDiscContent, "Save CD/DVD content to disk...", kMenuMain},
        {kFile, 0, nullptr, kMenuMain},
        {kFile, framecmd::kAppExit, "E&xit", kBoth},
        {kView, framecmd::kLightBox, "Light&Box...", kMenuMain},
        {kView, framecmd::kFullScreen, "&Full screen", kBoth},
        {kView, 0, nullptr, kBoth},
        {kView, 34170, "Show...", kBoth},
        {kView, 34201, "Customize Toolbar...", kBoth},
        {kUtilities, framecmd::kNetworkQueue, "&Network Queue", kMenuMain},
        {kUtilities, framecmd::kOptions, "Options...", kBoth},
        {kUtilities, 0, "&Compress Quality", kMenuMain},
        {kUtilities, 32789, "Dicom", kMenuMain, true},
        {kUtilities, 32790, "Lossless", kMenuMain, true},
        {kUtilities, 32791, "High", kMenuMain, true},
        {kUtilities, 32792, "Good", kMenuMain, true},
        {kUtilities, 32793, "Fast", kMenuMain, true},
        {kUtilities, 0, nullptr, kMenuMain},
        {kUtilities, 33889, "Delete all &local images", kMenuMain},
        {kUtilities, 34175, "Delete local images for &study", kMenuMain},
        {kImage, 0, nullptr, 0},
        {kSearch, framecmd::kSearchMore, "&SearchMore...", kMenuMain},
        {kSaved, framecmd::kRepeatLastSearch, "Repeat last search", kMenuMain},
        {kPrint, 32833, "Report", kMenuMain},
        {kPrint, 32834, "Order", kMenuMain},
        {kWorkspaces, 0, nullptr, 0},
        {kHelp, framecmd::kAbout, "&About...", kBoth},
        {kHelp, 0, nullptr, kBoth},
        {kHelp, framecmd::kSendFeedback, "Send Feedback...", kBoth},
        // The items of the bar itself, shown at its right end.
        {nullptr, framecmd::kShowStudyList, "Hide(show) study &list", kBoth},
        {nullptr, framecmd::kMinimize, "&Minimize", kMenuMain},
        {nullptr, framecmd::kClose, "&Close", kMenuMain},
    };
    return table;
}

// Linear search in which the first match wins. Separators are skipped for their null text, but id
// 0 still finds the nested popup's title, "&Compress Quality".
const char* FrameCommandText(platform::UINT id)
{
    for (const FrameCommand& row : FrameCommandTable())
        if (row.id == id && row.text != nullptr)
            return row.text;
    return nullptr;
}

platform::ui::Menu BuildFrameMenu(int resource)
{
    // Any resource other than 405 gets the main menu's rows.
    const unsigned mask = resource == kUrlModeMenuResource ? kMenuUrl : kMenuMain;
    platform::ui::Menu bar;
    const char* current = nullptr;
    platform::ui::Menu* popup = nullptr;
    platform::ui::Menu* nested = nullptr;
    for (const FrameCommand& row : FrameCommandTable()) {
        if (row.popup == nullptr) {
            if ((row.menus & mask) != 0)
                bar.AppendCommand(row.id, row.text);
            continue;
        }
        // Every popup of the bar stands in both menus, so that positions stay the same.
        if (current == nullptr || std::strcmp(current, row.popup) != 0) {
            current = row.popup;
            popup = bar.AppendPopup(row.popup).popup.get();
            // The old nested popup belongs to the previous popup, so rows of the new one must not
            // land in it.
            nested = nullptr;
        }
        if ((row.menus & mask) == 0)
            continue;
        // In menu 128, row 32789 goes into "&Compress Quality", while the separator after 32793 is
        // not marked nested and goes into Utilities itself. In menu 405 the mask drops all of
        // these rows, leaving only Options there.
        platform::ui::Menu* target = row.nested && nested != nullptr ? nested : popup;
        if (row.id == 0 && row.text == nullptr) {
            target->AppendSeparator();
        } else if (row.id == 0) {
            nested = popup->AppendPopup(row.text).popup.get();
        } else {
            target->AppendCommand(row.id, row.text);
            // A plain command closes the nested popup; a nested row after it would fall back to
            // the enclosing popup.
            if (!row.nested)
                nested = nullptr;
        }
    }
    return bar;
}
