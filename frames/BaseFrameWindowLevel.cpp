// The window/level popup of the image menu (the image's recommended values and the study's
// presets, rebuilt on every update pass), the window/level commands, the workspaces and help
// items, and the study workflow items.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "display/AImagearea.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "frames/FrameCommands.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/ImageFrameMenus.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/ModalityGroup.h"
#include "platform/Shell.h"
#include "platform/ui/Menu.h"

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

using platform::UINT;
using platform::ui::CmdUI;
using platform::ui::Menu;

namespace {

// Keeps the window/level popup in step with the current image and carries out the image menu's
// window, overlay, workspace, help and study workflow commands. RegisterWindowLevelHandlers binds
// the handlers to m_Commands; the update handler of the invert item also rebuilds the popup
// through BuildWindowLevelSubMenu. The popup and the command handlers share only the command ids:
// an item's id is the first id of its range plus an index, and the handler subtracts it again to
// find the recommended value or preset. The handlers look up the image frame's selection at each
// call, so they tolerate a missing tree, window or image.
constexpr UINT kVqwlAuto = 34168;
constexpr UINT kVqwlInvert = 32800;
constexpr UINT kVqwlSigmoid = 34176;
constexpr UINT kVqwlRecommended = 33885;
// The range holds 11 ids, 34177 to 34187. Its first id belongs to index 0, which the popup lists
// under kVqwlRecommended instead.
constexpr UINT kVqwlFirstValue = 34177;
constexpr UINT kVqwlLastValue = 34187;
// The range has room for 101 presets, 33891 to 33991; BuildWindowLevelSubMenu lists none beyond
// that.
constexpr UINT kVqwlFirstPreset = 33891;
constexpr UINT kVqwlLastPreset = 33991;
constexpr UINT kVqwlFirstWorkspace = 32857;
constexpr UINT kVqwlLastWorkspace = 33880;
constexpr UINT kVqwlLastHelpItem = 35594;
constexpr UINT kVqwlUrgentFindings = 34988;
constexpr UINT kVqwlHoldStudy = 34994;
constexpr UINT kVqwlDiscordance = 34997;
constexpr const char* kVqwlCustomize = "Customize Toolbar...";

// Tells the items that the popup build adds from the fixed ones by id alone. An id range newly
// used by the build must be added here, or its items would pile up with each pass.
bool VqwlInserted(UINT id)
{
    return id == kVqwlRecommended || (id >= kVqwlFirstValue && id <= kVqwlLastValue) ||
           (id >= kVqwlFirstPreset && id <= kVqwlLastPreset);
}

// Returns null as soon as a link from the tree to the image is missing. `window` is written only
// when the tree is active, so a caller must set it to null beforehand.
AImage* VqwlImage(CImageFrame* images, AWindow** window = nullptr)
{
    if (images == nullptr || images->GetTree() == nullptr || !images->IsActiveTreeStruct())
        return nullptr;
    AWindow* selected = images->GetSelectedWindow();
    if (window != nullptr)
        *window = selected;
    AImagearea* cell = selected != nullptr ? selected->GetActiveImagearea() : nullptr;
    return cell != nullptr ? cell->GetImage() : nullptr;
}

// Weaker than VqwlImage: a current cell is enough, even when it holds no image yet.
bool VqwlCellExists(CImageFrame* images)
{
    if (images == nullptr || images->GetTree() == nullptr || !images->IsActiveTreeStruct())
        return false;
    AWindow* window = images->GetSelectedWindow();
    return window != nullptr && window->GetActiveImagearea() != nullptr;
}

bool VqwlExists(const std::string& path)
{
    // The error code form keeps an unreadable path from throwing; such a path counts as not there.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

// A help target is an address when it starts with a scheme ("http:", "javascript:").
bool VqwlIsAddress(const std::string& target)
{
    // The text before the first colon decides. "mailto:x" is an address, while "docs/a:b" is not,
    // because a slash cannot stand in a scheme. An empty target has no colon and leaves before its
    // first character is read.
    const std::size_t colon = target.find(':');
    if (colon == std::string::npos || colon == 0 || target[0] == '/')
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.'))
            return false;
    }
    return true;
}

}  // namespace

// ---- the window/level popup ---------------------------------------------------------------------------

void CBaseFrame::BuildWindowLevelSubMenu(Menu& menu)
{
    // For callers that have only the menu: study and image are taken from the current selection,
    // and the group name is not passed on.
    AImage* image = VqwlImage(m_pImageFrame.get());
    BuildWindowLevelSubMenu(menu, m_pImageFrame != nullptr ? m_pImageFrame->GetActiveStudy() : nullptr, image);
}

// Brings the popup up to date in three steps: it removes what an earlier pass added, puts the
// recommended values near the top, and adds the presets of the study's modality group near the
// end. Returns that group in upper case, or an empty string without a study or after an exception.
std::string CBaseFrame::BuildWindowLevelSubMenu(Menu& menu, AStudy* study, AImage* image)
{
    try {
        // The popup that holds the fixed window/level items; found by their ids, so a preset
        // whose name reads like one of them is still recognised as inserted.
        Menu* popup = menu.FindPopupHolding(kVqwlInvert);
        if (popup == nullptr)
            popup = menu.FindPopupHolding(kVqwlAuto);
        if (popup == nullptr)
            popup = &menu;
        // Prune what an earlier pass inserted: the recommended values, the presets and their
        // separator; the customisation item and the separator before it stay at the end.
        bool customize = false;
        // The loop runs from the end so that a removal does not shift the items still to be
        // visited.
        for (int i = popup->ItemCount() - 1; i >= 0; --i) {
            const platform::ui::MenuItem& item = popup->Item(i);
            if (item.IsCommand() && EqualsNoCase(platform::ui::MenuTextWithoutMnemonics(item.text), kVqwlCustomize)) {
                customize = true;
                // Together with the loop's own step this jumps over the separator before the
                // customisation item: found at 9, the item moves the index to 8 and the loop goes
                // on at 7.
                --i;
                continue;
            }
            // Apart from the one skipped above, every separator in this popup is removed, so a
            // fixed separator added to it would not survive a pass.
            if (item.separator || (item.IsCommand() && VqwlInserted(item.id)))
                popup->RemoveAt(i);
        }
        // The test comes after the pruning on purpose: without a study the popup must not keep the
        // entries of the previous one.
        if (study == nullptr)
            return {};
        if (image != nullptr) {
            const std::vector<CRecommendedValueParam>& values = image->recommendedWindows;
            const bool recommendedMode = image->windowMode == 2;
            // With no value or a single one there is nothing to choose between, so one item with a
            // fixed caption stands for the recommended window.
            if (values.size() < 2) {
                popup->InsertCommand(1, kVqwlRecommended, "Recommended").checked = recommendedMode;
            } else {
                // The first value takes the general id and position 1, below the popup's first
                // item. With three values, positions 1, 2 and 3 get the ids 33885, 34178 and
                // 34179.
                popup->InsertCommand(1, kVqwlRecommended, values[0].explanation).checked =
                    recommendedMode && image->selectedRecommended == 0;
                const std::size_t count = std::min<std::size_t>(values.size(), kVqwlLastValue - kVqwlFirstValue + 1);
                for (std::size_t j = 1; j < count; ++j)
                    popup
                        ->InsertCommand(static_cast<int>(j) + 1, kVqwlFirstValue + static_cast<UINT>(j),
                                        values[j].explanation)
                        .checked = recommendedMode && image->selectedRecommended == static_cast<int>(j);
            }
        }
        const std::string group = ToUpper(CUtilities::GetModalityGroup(study->Modality));
        if (gDataFromINI == nullptr)
            return group;
        int low = -1;
        int high = -1;
        // The lookup may have written to the variables before it failed, so both are set back to
        // -1. A preset with a width of 2 or more has two different ends and so cannot match that
        // pair.
        if (image != nullptr && !image->GetEffectiveWindow(low, high)) {
            low = -1;
            high = -1;
        }
        // The presets go in front of the closing separator and the customisation item. With 10
        // items these two stand at 8 and 9, so the first insertion is at 8 and pushes them down.
        int at = customize ? popup->ItemCount() - 2 : popup->ItemCount();
        bool first = true;
        const std::vector<CDataFromINI::CWindowsPreset>& presets = gDataFromINI->WindowsLevelPresets;
        const std::size_t count = std::min<std::size_t>(presets.size(), kVqwlLastPreset - kVqwlFirstPreset + 1);
        for (std::size_t i = 0; i < count; ++i) {
            const CDataFromINI::CWindowsPreset& preset = presets[i];
            // The comparison is exact and the group is in upper case, so a preset whose modality
            // is written in lower case is not listed.
            if (preset.Modality != group)
                continue;
            // The separator is added with the first match, so a group without presets gets no
            // stray line.
            if (first) {
                popup->InsertSeparator(at++);
                first = false;
            }
            const int half = preset.Window / 2;
            // The id carries the index in the full preset list, not the place in the menu: if only
            // presets 0 and 2 match, they get 33891 and 33893. The check uses the same halving as
            // the command handler; level 40 and width 400 give -160 to 240, and an odd width of 75
            // gives 3 to 77 in both places.
            popup->InsertCommand(at++, kVqwlFirstPreset + static_cast<UINT>(i), preset.Name).checked =
                preset.Level - half == low && preset.Level + half == high;
        }
        return group;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::BuildWindowLevelSubMenu - %s", error.what());
        return {};
    }
}

// The item is looked for in the first popup whose caption contains "IMAGES MAG", whatever its case
// or mnemonics. Without such a popup the removal is tried on the menu itself.
void CBaseFrame::RemoveTrueSizeOriginalMenuEntry(Menu& menu)
{
    Menu* popup = &menu;
    for (int i = 0; i < menu.ItemCount(); ++i)
        if (menu.Item(i).IsPopup() &&
            ToUpper(platform::ui::MenuTextWithoutMnemonics(menu.Item(i).text)).find("IMAGES MAG") !=
                std::string::npos) {
            popup = menu.Item(i).popup.get();
            break;
        }
    popup->RemoveCommand(imageframemenus::kTrueSizeOriginal);
}

// ---- help items -----------------------------------------------------------------------------------------

std::string CBaseFrame::GetHelpItemTarget(UINT id) const
{
    // The test against the first id also protects the subtraction below, which is unsigned and
    // would wrap for a smaller id.
    if (gDataFromINI == nullptr || id < framecmd::kFirstHelpItem || id > kVqwlLastHelpItem)
        return {};
    const std::size_t i = id - framecmd::kFirstHelpItem;
    if (i >= gDataFromINI->HelpItems.size())
        return {};
    const CDataFromINI::CHelpItem& item = gDataFromINI->HelpItems[i];
    if (item.pdfFile.empty())
        return item.webAddress;
    // The file is tried as an absolute path, then below the spool root, then below the current
    // directory; the first that exists wins. The web address is the last resort and may itself be
    // empty.
    if (item.pdfFile[0] == '/' && VqwlExists(item.pdfFile))
        return item.pdfFile;
    const std::string spool = gDataFromINI->GetSpoolRootPath() + "/" + item.pdfFile;
    if (VqwlExists(spool))
        return spool;
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string() + "/" + item.pdfFile;
    // If the current directory cannot be read, its path is empty and the name would be tested at
    // the root of the file system; the error test prevents that.
    if (!error && VqwlExists(current))
        return current;
    return item.webAddress;
}

void CBaseFrame::OnHelpItem(UINT id)
{
    try {
        // The lookup is repeated at the click, because the file may have come or gone since the
        // item was enabled.
        const std::string target = GetHelpItemTarget(id);
        if (target.empty()) {
            VQ_LOG(LOG_WARNING, "CBaseFrame::OnHelpItem: help item %u not opened: no file found and no address", id);
            return;
        }
        // An address meets the shell's scheme filter; a file the lookup found is handed over
        // as the user's own, unless it is a program, a script or a desktop entry.
        const bool opened =
            VqwlIsAddress(target) ? platform::OpenInDefaultViewer(target) : platform::OpenAllowedFile(target);
        if (!opened)
            VQ_LOG(LOG_WARNING, "CBaseFrame::OnHelpItem: help item %u not opened: %s", id, target.c_str());
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnHelpItem(UINT nID) - %s", error.what());
    }
}

// ---- the handlers -----------------------------------------------------------------------------------------

void CBaseFrame::RegisterWindowLevelHandlers()
{
    platform::ui::CommandTarget& t = m_Commands;
    // After a window/level command the status bar's field shows the new window.
    auto levels = [this](const char* name, int code, auto fill) {
        // The stored handler outlives this method, so name, code and fill are captured by copy.
        // `fill` translates the id into parameters, and a false result stops the command before
        // the tree is touched.
        return [this, name, code, fill](UINT id) {
            try {
                if (m_pImageFrame == nullptr || m_pImageFrame->GetTree() == nullptr)
                    return;
                FormatParams params;
                if (!fill(id, params))
                    return;
                // The parameters live only for this call. The status bar follows afterwards, since
                // it has to read the window the tool has just set.
                m_pImageFrame->GetTree()->ImageTool(code, &params);
                OnUpdateStatusBarWindowsLevel();
            } catch (const std::exception& error) {
                VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::%s(UINT nID) - %s", name, error.what());
            }
        };
    };
    // A single command is registered with a handler that takes no id, so the id is supplied by a
    // small wrapper; the range registrations take the function as it is.
    t.OnCommand(kVqwlAuto, [run = levels("OnSetAutoWindowLevel", 106, [](UINT, FormatParams& params) {
                                params.resetLevelsMode = true;
                                return true;
                            })] { run(kVqwlAuto); });
    // Same tool code as the value range below, with the index fixed at 0: this item is the first
    // recommended value.
    t.OnCommand(kVqwlRecommended, [run = levels("OnSetRecommendedWindowLevel", 105, [](UINT, FormatParams& params) {
                                       params.recommendedIndex = 0;
                                       return true;
                                   })] { run(kVqwlRecommended); });
    t.OnCommandRange(kVqwlFirstValue, kVqwlLastValue,
                     levels("OnSelectRecommendedValue", 105, [](UINT id, FormatParams& params) {
                         // Reverses the numbering of the popup: 34178 gives index 1, the second
                         // value.
                         params.recommendedIndex = static_cast<int>(id - kVqwlFirstValue);
                         return true;
                     }));
    t.OnCommandRange(
        kVqwlFirstPreset, kVqwlLastPreset, levels("OnSelectWindowsLevel", 104, [](UINT id, FormatParams& params) {
            const std::size_t i = id - kVqwlFirstPreset;
            // The id range is wider than most preset lists, so the index is checked against the
            // list as it is now.
            if (gDataFromINI == nullptr || i >= gDataFromINI->WindowsLevelPresets.size()) {
                VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSelectWindowsLevel(UINT nID) - no preset %u", id);
                return false;
            }
            const CDataFromINI::CWindowsPreset& preset = gDataFromINI->WindowsLevelPresets[i];
            // Level and width become the two ends of the window: level 40 and width 400 give -160
            // and 240. The halving must stay the same as in BuildWindowLevelSubMenu, or the popup
            // would no longer check the preset in use.
            params.levelLow = preset.Level - preset.Window / 2;
            params.levelHigh = preset.Level + preset.Window / 2;
            params.applyToSeries = true;
            return true;
        }));
    // Invert and sigmoid need no parameters and leave the window as it is, so the status bar is
    // not refreshed.
    auto toggle = [this](int code) {
        return [this, code] {
            if (m_pImageFrame != nullptr && m_pImageFrame->GetTree() != nullptr)
                m_pImageFrame->GetTree()->ImageTool(code, nullptr);
        };
    };
    t.OnCommand(kVqwlInvert, toggle(107));
    t.OnCommand(kVqwlSigmoid, toggle(108));

    // Invert and sigmoid: in the light box with a current cell; checked as the image shows.
    auto shown = [this](bool invert) {
        return [this, invert](CmdUI& ui) {
            try {
                // Disabled and unchecked is the starting state, so each early return leaves the
                // item that way. A cell without an image enables the item but leaves it unchecked.
                ui.Enable(false);
                ui.SetCheck(0);
                if (!VqwlCellExists(m_pImageFrame.get()) || !CUtilities::IsLightBoxMode(m_nViewMode))
                    return;
                ui.Enable(true);
                AImage* image = VqwlImage(m_pImageFrame.get());
                if (image == nullptr)
                    return;
                ui.SetCheck((invert ? image->IsShownInverted() : image->IsShownSigmoid()) ? 1 : 0);
                // This is where the popup is rebuilt. It hangs on the invert item alone, because
                // the sigmoid item uses the same handler and would rebuild the popup a second
                // time.
                if (invert && ui.GetMenu() != nullptr)
                    BuildWindowLevelSubMenu(*ui.GetMenu(), m_pImageFrame->GetActiveStudy(), image);
            } catch (const std::exception& error) {
                VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateLevelsInvert(CCmdUI* pCmdUI) - %s", error.what());
            }
        };
    };
    t.OnUpdateCommandUI(kVqwlInvert, shown(true));
    t.OnUpdateCommandUI(kVqwlSigmoid, shown(false));
    auto reset = [this](CmdUI& ui) {
        ui.Enable(false);
        if (!VqwlCellExists(m_pImageFrame.get()))
            return;
        ui.SetCheck(0);
        if (!CUtilities::IsLightBoxMode(m_nViewMode))
            return;
        AWindow* window = nullptr;
        AImage* image = VqwlImage(m_pImageFrame.get(), &window);
        if (ui.Id() == kVqwlRecommended) {
            int low = 0;
            int high = 0;
            // A key runs it whatever the window; a menu item needs a real window.
            const bool wide = image != nullptr && image->GetEffectiveWindow(low, high) && high - low > 7;
            // The window must be more than 7 wide: 0 to 7 leaves the menu item disabled, 0 to 8
            // enables it.
            ui.Enable(ui.IsCommandCheck() || wide);
            return;
        }
        // The check follows the mode of the series and not of the image. The automatic window
        // stays enabled even when the window has no series.
        const ASeries* series = window != nullptr ? window->series : nullptr;
        ui.SetCheck(series != nullptr && series->WindowMode == 1 ? 1 : 0);
        ui.Enable(true);
    };
    t.OnUpdateCommandUI(kVqwlAuto, reset);
    t.OnUpdateCommandUI(kVqwlRecommended, reset);

    // ---- the overlay of two series windows --------------------------------------------------------
    auto selectedWindow = [this]() -> AWindow* {
        CImageFrame* images = m_pImageFrame.get();
        if (images == nullptr || images->GetTree() == nullptr || !images->IsActiveTreeStruct())
            return nullptr;
        return images->GetSelectedWindow();
    };
    t.OnCommandRangeEx(framecmd::kFirstOverlayWindow, framecmd::kLastOverlayWindow, [this, selectedWindow](UINT id) {
        try {
            const std::size_t i = id - framecmd::kFirstOverlayWindow;
            AWindow* window = selectedWindow();
            // A partner the popup did not list is not this frame's to handle.
            if (i >= m_OverlayWindows.size() || window == nullptr)
                return false;
            // The index is the partner's place in m_OverlayWindows, so that list has to stay as it
            // was when the popup was filled until the command arrives.
            window->SetOverlayMode(1, m_OverlayWindows[i]);
            window->Render(2, true, true, false);
            return true;
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnOverlayMenuItem(UINT nID) - %s", error.what());
            return true;
        }
    });
    t.OnCommandRangeEx(34358, framecmd::kOverlayPopup, [selectedWindow](UINT id) {
        try {
            AWindow* window = selectedWindow();
            // Without a running overlay and a partner there is nothing to change. The command
            // still counts as handled and is not offered elsewhere.
            if (window == nullptr || window->overlayMode == 0 || window->FindOverlayPartner() == nullptr)
                return true;
            if (id == 34358) {
                window->overlaySwap = window->overlaySwap == 0 ? 1 : 0;
            } else {
                // Top and bottom each flip a bit of their own: mode 1 becomes 3 with the first and
                // returns to 1 when chosen again, and mode 3 becomes 7 with the second. Any other
                // id of the range gives 0, which ends the overlay.
                const int mode = id == framecmd::kOverlayTop      ? (window->overlayMode ^ 2)
                                 : id == framecmd::kOverlayBottom ? (window->overlayMode ^ 4)
                                                                  : 0;
                window->SetOverlayMode(mode, nullptr);
            }
            window->Render(2, true, true, false);
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnChangeOverlayMode(UINT nID) - %s", error.what());
        }
        return true;
    });
    t.OnUpdateCommandUIRange(framecmd::kFirstOverlayWindow, framecmd::kLastOverlayWindow,
                             [this, selectedWindow](CmdUI& ui) {
                                 const std::size_t i = ui.Id() - framecmd::kFirstOverlayWindow;
                                 AWindow* window = selectedWindow();
                                 // Neither window may already be part of an overlay. The index is
                                 // tested before the list is read, since the id range can be
                                 // longer than the list.
                                 ui.Enable(window != nullptr && i < m_OverlayWindows.size() &&
                                           window->overlayMode == 0 && m_OverlayWindows[i]->overlayMode == 0);
                             });
    t.OnUpdateCommandUIRange(34358, framecmd::kOverlayPopup, [selectedWindow](CmdUI& ui) {
        AWindow* window = selectedWindow();
        ui.Enable(window != nullptr && window->overlayMode != 0);
    });

    // ---- workspaces and help items ----------------------------------------------------------------
    t.OnCommandRange(kVqwlFirstWorkspace, kVqwlLastWorkspace, [](UINT id) {
        try {
            if (CVostViewApp* app = GetVostViewApp())
                app->GetWorkspaces().SelectMenuItem(static_cast<int>(id - kVqwlFirstWorkspace));
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnWorkspacesMenuItem(UINT nID) - %s", error.what());
        }
    });
    t.OnCommandRange(framecmd::kFirstHelpItem, kVqwlLastHelpItem, [this](UINT id) { OnHelpItem(id); });
    t.OnUpdateCommandUIRange(framecmd::kFirstHelpItem, kVqwlLastHelpItem, [this](CmdUI& ui) {
        try {
            // The item is enabled exactly when a click would find a target, since both use the
            // same lookup. That lookup can test up to three paths on disk at each update.
            ui.Enable(!GetHelpItemTarget(ui.Id()).empty());
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateHelpItem(CCmdUI* pCmdUI) - %s", error.what());
        }
    });

    // ---- study workflow items: shown only where they can be used -------------------------------------
    auto workflow = [this](CmdUI& ui) {
        if (gDataFromINI == nullptr)
            return;
        const UINT id = ui.Id();
        // Each item has its own switch in the configuration; the hold item is the remaining case
        // here and in the feature test below.
        const bool allowed = id == kVqwlUrgentFindings ? gDataFromINI->AllowUrgentFindingsManagement.load()
                             : id == kVqwlDiscordance  ? gDataFromINI->InitialDiagnosisMgmt.load()
                                                       : gDataFromINI->AllowPlacingStudyHold.load();
        CImageFrame* images = m_pImageFrame.get();
        const bool chain = images != nullptr && images->GetTree() != nullptr && images->IsActiveTreeStruct();
        AViewer* viewer = chain ? images->GetSelectedViewer() : nullptr;
        // Without a selected viewer the item is left as it stands, neither disabled nor removed.
        if (allowed && chain && viewer == nullptr)
            return;
        // The viewer is read only after `allowed` and `chain`, and with both true the return above
        // has ruled out a null viewer. A study with a comparison and the DICOMDIR mode both rule
        // the item out.
        bool enabled =
            allowed && chain && !m_bDicomdirMode && viewer->study != nullptr && viewer->study->Comparison.empty();
        if (enabled) {
            // The study's server (by its site name) must announce the feature.
            const AStudy* study = viewer->study;
            // A study without a facility description gives an empty site name for the server
            // lookup.
            const std::string site = study->FacilityDescription != nullptr ? study->FacilityDescription->texts[0] : "";
            const int index = FindServerIndexByName(m_Servers, site);
            const ServerInfo* server = index >= 0 ? &m_Servers[static_cast<std::size_t>(index)] : nullptr;
            enabled = server != nullptr && (id == kVqwlUrgentFindings ? server->features.UrgentFindingsForStudy
                                            : id == kVqwlDiscordance  ? server->features.DiscordanceForStudy
                                                                      : server->features.HoldUnholdStudy);
        }
        if (id == kVqwlHoldStudy)
            ui.SetText("Hold Study");
        ui.Enable(enabled);
        // The removal comes last because text and state are set on the very item it takes away.
        // This handler does not put the item back when the conditions change.
        if (!enabled && ui.GetMenu() != nullptr)
            ui.GetMenu()->RemoveCommand(id);
    };
    // One handler serves the three items and tells them apart by the id it is called with.
    for (UINT id : {kVqwlUrgentFindings, kVqwlHoldStudy, kVqwlDiscordance})
        t.OnUpdateCommandUI(id, workflow);
}
