// The frame's menu commands and their update handlers: the image commands go to the view tree
// of the image frame (ImageTool), the display switches toggle the tree's options, the link and
// label commands go to the image frame; the rest are the frame's or the application's.
// Update handlers read flags and pointers only: they run on every popup and at idle time.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/PlayCineCtrl.h"
#include "display/ScoutLinks.h"
#include "foundation/Log.h"
#include "foundation/SystemInfo.h"
#include "frames/FrameCommands.h"
#include "frames/FrameKeys.h"
#include "frames/FrameMessages.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/ImageFrameMenus.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/Allpatients.h"
#include "model/AStudy.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "platform/ui/CommandRouter.h"

#include <QMainWindow>

#include <exception>
#include <string>

using platform::UINT;
using platform::ui::CmdUI;

namespace {

// The view tree behind a complete active chain; null otherwise.
Allscreens* vqcmdTree(CImageFrame* images)
{
    // The tests must run in this order, since each later one dereferences what the earlier ones
    // proved non-null. A tree whose chain is not active counts as no tree at all, so handlers that
    // go through here treat "no image frame", "empty light box" and "nothing fully selected"
    // alike.
    if (images == nullptr || images->GetTree() == nullptr || !images->IsActiveTreeStruct())
        return nullptr;
    return images->GetTree();
}

AWindow* vqcmdWindow(CImageFrame* images)
{
    // A non-null window from here also proves the image frame and its active tree, so callers need
    // no second test for those. The reverse does not hold: the chain can be there while the
    // selected window is still null.
    return vqcmdTree(images) != nullptr ? images->GetSelectedWindow() : nullptr;
}

AImage* vqcmdImage(AWindow* window)
{
    // Null runs through the whole chain: no window gives no cell, and no cell or an empty one
    // gives a null image. Callers can pass on an unchecked window and test just the image.
    AImagearea* cell = window != nullptr ? window->GetActiveImagearea() : nullptr;
    return cell != nullptr ? cell->GetImage() : nullptr;
}

// The image frame's own update of an id, said again for the frame's item.
void vqcmdAsImageFrameSays(CImageFrame& images, CmdUI& ui)
{
    // The image frame's router runs its own update for this id and hands back the answers in a
    // separate CmdUI. The parts it did not answer are skipped below. If it answers Enabled alone,
    // the frame's item gets that and keeps the check mark and text it had.
    const CmdUI said = images.Router().Update(ui.Id());
    if (said.Enabled())
        ui.Enable(*said.Enabled());
    if (said.Checked())
        ui.SetCheck(*said.Checked() ? 1 : 0);
    if (said.Text())
        ui.SetText(*said.Text());
}

bool vqcmdPlays(const AWindow* window)
{
    // A null window counts as not playing, so a negated call is true for null. A rule that needs a
    // window must therefore test for it separately, as winRule does.
    return window != nullptr && window->cineState == 1;
}

// An image command: the code of Allscreens::ImageTool a menu id stands for.
struct VqcmdTool {
    UINT id;
    int code;
};

// The zoom items and the zoom each one checks (below 0.1 for "Fit").
struct VqcmdZoom {
    UINT id;
    int code;
    // 0.0f is a marker and not a zoom to compare with: the update handler turns it into the test
    // "below 0.1". The other values are exact in binary floating point, which the equality test
    // there depends on.
    float zoom;
};
constexpr VqcmdZoom kVqcmdZooms[] = {
    {32795, 36008, 0.0f}, {32796, 36012, 0.5f}, {32797, 36009, 1.0f},
    {32798, 36010, 2.0f}, {34200, 36101, 3.0f}, {32799, 36011, 4.0f},
};

// Flip and rotate: the code and the orientation bit that checks the item (0: never checked).
struct VqcmdTurn {
    UINT id;
    int code;
    int bit;
};
// The bits are tested one by one, so several items can be checked together: an orientationCode of
// 6 (2 + 4) checks flip top/bottom and rotate clockwise, and leaves flip left/right unchecked.
constexpr VqcmdTurn kVqcmdTurns[] = {
    {32801, 36004, 2},  // flip top/bottom
    {32802, 36005, 1},  // flip left/right
    {32803, 36007, 4},  // rotate clockwise: the rotation bit
    {32804, 36006, 0},  // rotate counter-clockwise
};

// The format items (R-win).
constexpr VqcmdTool kVqcmdFormats[] = {
    {32805, 36013}, {32806, 36014}, {32807, 36015}, {32808, 36016}, {32809, 36017}, {32810, 36018}, {32811, 36019},
    {32812, 36020}, {32813, 36025}, {32814, 36024}, {32815, 36021}, {34240, 36022}, {34241, 36023},
};

// The series and study navigation items (R-tree).
constexpr VqcmdTool kVqcmdNavigation[] = {
    {35596, 120},
    {32822, 121},
    {32823, 118},
    {32825, 122},
};

// The ids that other windows handle or that have no function: the shared empty command.
constexpr UINT kVqcmdEmptyCommands[] = {
    32852, 32854, 33882, 34095, 34137, 34153, 34154, 34169, 34173, 34190, 34206,
    34346, 34352, 34354, 34987, 34988, 34990, 34993, 34994, 34997, 35065, 35066,
    35067, 35068, 35070, 35071, 35072, 35073, 35076, 35077, 35078, 35602, 35605,
};
// The ids whose update is the shared empty one: the item stays as its menu defines it.
constexpr UINT kVqcmdEmptyUpdates[] = {
    33882, 33883, 33884, 34095, 34137, 34206, 34243, 34352, 34354,
    34987, 34993, 35065, 35068, 35071, 35072, 35073, 35602, 35605,
};

}  // namespace

// Fills the frame's command target with one command handler and one update handler per menu id,
// built from small factories so that ids with the same rule share it. Nothing about the selection
// is captured here: each handler looks up the image frame, tree and window again when it runs,
// because these change between registration and use. The handlers hold the frame's this pointer,
// so they must not run once the frame is gone.
void CBaseFrame::RegisterFrameCommandHandlers()
{
    // The short name serves registration alone. No handler captures this reference; those that
    // need the frame capture this or go through images.
    platform::ui::CommandTarget& t = m_Commands;
    // Reads the owning pointer at each call, so handlers see an image frame that is created,
    // replaced or destroyed after registration. The result is a plain pointer without ownership
    // and may be null; use it within the one handler run and do not store it.
    auto images = [this] { return m_pImageFrame.get(); };
    // Every handler wraps its body: a failure is logged and the item left as it was.
    auto guarded = [](const char* name, auto body) {
        // Name and body are copied into the returned handler, since both parameters are gone when
        // it runs. The name is kept as a pointer, so it has to be a string literal or something
        // that lives as long. Exceptions not derived from std::exception pass through this
        // wrapper.
        return [name, body]() {
            try {
                body();
            } catch (const std::exception& error) {
                VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::%s() - %s", name, error.what());
            }
        };
    };
    auto guardedUpdate = [](const char* name, auto body) {
        // The same wrapper for update handlers. The body works on the caller's ui directly, so a
        // rule that has to end up disabled after a failure must call Enable(false) before anything
        // that can throw, as trueSize does.
        return [name, body](CmdUI& ui) {
            try {
                body(ui);
            } catch (const std::exception& error) {
                VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::%s(CCmdUI* pCmdUI) - %s", name, error.what());
            }
        };
    };
    // An ImageTool code for the selected chain; nothing without an image frame or a chain.
    auto tool = [images](int code) {
        // There are two stages: tool(code) runs at registration and fixes the code, and the lambda
        // it returns runs at each command and looks up the tree then. The command repeats the
        // chain test itself and does not depend on the item having been disabled.
        return [images, code] {
            if (Allscreens* tree = vqcmdTree(images()))
                tree->ImageTool(code, nullptr);
        };
    };
    // Two levels of strictness: treeRule asks for an active chain alone, while winRule also wants
    // a selected window that the cine player is not playing. Commands that change how the window
    // shows its images use the second.
    auto treeRule = [images](CmdUI& ui) { ui.Enable(vqcmdTree(images()) != nullptr); };
    auto winRule = [images](CmdUI& ui) {
        AWindow* window = vqcmdWindow(images());
        ui.Enable(window != nullptr && !vqcmdPlays(window));
    };

    // The frame's messages carry the commands of the image frame, its popups and toolbars.
    m_Messages->OnMessage(WM_COMMAND, [this](platform::WPARAM wParam, platform::LPARAM) {
        // The id is the low word of wParam. The high word, which in Win32 tells a menu choice from
        // an accelerator, is cut off: 0x0001801B becomes 0x801B, which is 32795, the "Fit" zoom
        // item. The command is then passed on with the source Menu. A message that arrives while
        // there is no router is answered with 0 and has no effect.
        if (m_Router != nullptr)
            m_Router->Execute(static_cast<UINT>(wParam & 0xFFFFu), platform::ui::CommandSource::Menu);
        return platform::LRESULT{0};
    });

    // ---- zoom -----------------------------------------------------------------------------
    for (const VqcmdZoom& zoom : kVqcmdZooms) {
        t.OnCommand(zoom.id, guarded("OnImagesmag", tool(zoom.code)));
        t.OnUpdateCommandUI(zoom.id, guardedUpdate("OnUpdateImagesmag", [images, zoom](CmdUI& ui) {
                                AWindow* window = vqcmdWindow(images());
                                // Enabling and checking are decided apart: while cine plays the
                                // item is disabled, yet the current zoom keeps its check mark. A
                                // window zoom of 0.05 checks "Fit", 2.0 checks the item with code
                                // 36010, and 1.99 checks none.
                                ui.Enable(window != nullptr && !vqcmdPlays(window));
                                // Exact comparison: a zoom near 2 is not "X2".
                                const bool checked =
                                    window != nullptr &&
                                    (zoom.zoom == 0.0f ? window->zoom < 0.1f : window->zoom == zoom.zoom);
                                ui.SetCheck(checked ? 1 : 0);
                            }));
    }
    // True size, against the cell's own spacing and against its calibration.
    auto trueSize = [this, images](bool original) {
        return [this, images, original](CmdUI& ui) {
            // Starts from disabled and unchecked, so each early return below, and an exception
            // caught by the wrapper, leaves the item that way.
            ui.Enable(false);
            ui.SetCheck(0);
            AWindow* window = vqcmdWindow(images());
            AImagearea* cell = window != nullptr && !vqcmdPlays(window) ? window->GetActiveImagearea() : nullptr;
            if (cell == nullptr)
                return;
            const AImage* image = cell->GetImage();
            // The update of kTrueSize also takes the kTrueSizeOriginal entry out of the menu when
            // the image has no calibration; a zero in either spacing is enough. This is done for
            // the false variant alone, and just when the update comes with a menu, since GetMenu()
            // can be null.
            if (!original && ui.GetMenu() != nullptr &&
                (image == nullptr || image->calibratedXSpacing == 0 || image->calibratedYSpacing == 0))
                RemoveTrueSizeOriginalMenuEntry(*ui.GetMenu());
            // The variant called original takes the zoom from the calibration, the other one from
            // the cell's plain true size zoom. Zero means that no such zoom can be given, and the
            // item then stays disabled.
            const float wanted = original ? cell->GetCalibratedTrueSizeZoom() : cell->GetTrueSizeZoom();
            if (wanted == 0.0f)
                return;
            ui.Enable(true);
            // This zoom is a computed value, so it is compared within 0.01 on both sides and not
            // exactly as for the fixed zooms. With 1.5 wanted, a window at 1.504 is checked and
            // one at 1.52 is not.
            ui.SetCheck(window->zoom - wanted < 0.01f && wanted - window->zoom < 0.01f ? 1 : 0);
        };
    };
    t.OnCommand(imageframemenus::kTrueSize, guarded("OnImagesmagTrueSize", tool(36044)));
    t.OnUpdateCommandUI(imageframemenus::kTrueSize, guardedUpdate("OnUpdateImagesmagTrueSize", trueSize(false)));
    t.OnCommand(imageframemenus::kTrueSizeOriginal, guarded("OnImagesmagTrueSizeOriginal", tool(36045)));
    t.OnUpdateCommandUI(imageframemenus::kTrueSizeOriginal,
                        guardedUpdate("OnUpdateImagesmagTrueSizeOriginal", trueSize(true)));

    // ---- flip and rotate ------------------------------------------------------------------
    for (const VqcmdTurn& turn : kVqcmdTurns) {
        t.OnCommand(turn.id, guarded("OnRotateflip", tool(turn.code)));
        t.OnUpdateCommandUI(
            turn.id, guardedUpdate("OnUpdateRotateflip", [images, turn](CmdUI& ui) {
                AWindow* window = vqcmdWindow(images());
                // The rule rests on the chain and not on the window: vqcmdPlays is false for null,
                // so with an active chain and no selected window the item stays enabled. The check
                // mark needs an image and is off without one.
                ui.Enable(vqcmdTree(images()) != nullptr && !vqcmdPlays(window));
                const AImage* image = vqcmdImage(window);
                ui.SetCheck(turn.bit != 0 && image != nullptr && (image->orientationCode & turn.bit) != 0 ? 1 : 0);
            }));
    }

    // ---- format -----------------------------------------------------------------------------
    for (const VqcmdTool& format : kVqcmdFormats) {
        t.OnCommand(format.id, guarded("OnFormat", tool(format.code)));
        t.OnUpdateCommandUI(format.id, guardedUpdate("OnUpdateFormat", winRule));
    }

    // ---- series and study -------------------------------------------------------------------
    for (const VqcmdTool& step : kVqcmdNavigation) {
        t.OnCommand(step.id, guarded("OnSeriesmax", tool(step.code)));
        t.OnUpdateCommandUI(step.id, guardedUpdate("OnUpdateSeriesmax", treeRule));
    }
    // Maximise items: checked by the selection's layout; in annotation edit mode checked and
    // disabled.
    auto maximize = [images](bool study) {
        return [images, study](CmdUI& ui) {
            CImageFrame* frame = images();
            const bool chain = vqcmdTree(frame) != nullptr;
            // The two variants look at different levels of the selection: the study item at the
            // active screen, the series item at the selected viewer. In both, a layoutType of 2
            // sets the check mark, and without a chain neither is read.
            ui.Enable(chain);
            bool checked = false;
            if (chain && study) {
                const AScreen* screen = frame->GetActiveScreen();
                checked = screen != nullptr && screen->layoutType == 2;
            } else if (chain) {
                const AViewer* viewer = frame->GetSelectedViewer();
                checked = viewer != nullptr && viewer->layoutType == 2;
            }
            ui.SetCheck(checked ? 1 : 0);
            // This has to stay last, because it overrides the Enable and SetCheck calls above. It
            // asks for the image frame alone, so in annotation edit mode the item is checked and
            // disabled even without an active chain.
            if (frame != nullptr && frame->annotationEditMode) {
                ui.Enable(false);
                ui.SetCheck(1);
            }
        };
    };
    t.OnCommand(32821, guarded("OnSeriesmax", tool(116)));
    t.OnUpdateCommandUI(32821, guardedUpdate("OnUpdateSeriesmax", maximize(false)));
    t.OnCommand(32824, guarded("OnStudymax", tool(117)));
    t.OnUpdateCommandUI(32824, guardedUpdate("OnUpdateStudymax", maximize(true)));
    t.OnCommand(32826, guarded("OnStudyclose", [this] { OnStudyclose(); }));
    t.OnUpdateCommandUI(32826, guardedUpdate("OnUpdateStudyclose", treeRule));
    t.OnUpdateCommandUI(35597, guardedUpdate("OnUpdatePatientclose", treeRule));
    t.OnCommand(32830, guarded("OnResetall", tool(36049)));
    t.OnUpdateCommandUI(32830, guardedUpdate("OnUpdateResetall", [images](CmdUI& ui) {
                            CImageFrame* frame = images();
                            // The chain test comes first because it also proves that frame is not
                            // null; annotationEditMode may be read only after it. Keep this order
                            // when adding conditions.
                            ui.Enable(vqcmdTree(frame) != nullptr && !frame->annotationEditMode &&
                                      !vqcmdPlays(vqcmdWindow(frame)));
                        }));
    t.OnUpdateCommandUI(32831, guardedUpdate("OnUpdateCloseall", treeRule));
    t.OnUpdateCommandUI(34123, guardedUpdate("OnUpdateCloseall", treeRule));
    t.OnUpdateCommandUI(34191, guardedUpdate("OnUpdateCloneseries",
                                             [images](CmdUI& ui) { ui.Enable(vqcmdWindow(images()) != nullptr); }));

    // ---- sharpening ---------------------------------------------------------------------------
    t.OnCommand(35616, guarded("OnImagesSharpNone", tool(36117)));
    t.OnUpdateCommandUI(35616, guardedUpdate("OnUpdateImagesSharpNone", [images](CmdUI& ui) {
                            AWindow* window = vqcmdWindow(images());
                            // While cine plays this item is disabled but can keep its check mark,
                            // unlike Small and Big below, whose check mark also depends on the
                            // item being enabled.
                            ui.Enable(window != nullptr && !vqcmdPlays(window));
                            ui.SetCheck(window != nullptr && window->sharpenLevel == 0 ? 1 : 0);
                        }));
    // Small and Big: by key while already on, the key switches sharpening off; from the menu
    // the filter stays on.
    auto sharpen = [this, images](int level, int code) {
        return [this, images, level, code] {
            Allscreens* tree = vqcmdTree(images());
            AWindow* window = vqcmdWindow(images());
            if (tree == nullptr)
                return;
            // Switching off needs all three: a window, the same level already on, and a key press.
            // At level 4 the key for Small sends 36118 and changes the filter; pressed again at
            // level 1 it sends 36117 and removes it. The tree is tested separately, because a
            // missing window does not stop the command.
            const bool off = window != nullptr && window->sharpenLevel == level && IsAcceleratorKey();
            tree->ImageTool(off ? 36117 : code, nullptr);
        };
    };
    auto sharpenRule = [images](int level) {
        return [images, level](CmdUI& ui) {
            AWindow* window = vqcmdWindow(images());
            const AImage* image = vqcmdImage(window);
            // One sample per pixel passes at any depth, three samples only up to 8 bits each, and
            // other sample counts not at all. A cell without an image counts as filterable, so the
            // item is then decided by the window alone.
            const bool filterable =
                image == nullptr || image->sampsperpix == 1 || (image->sampsperpix == 3 && image->bitsallocated <= 8);
            const bool on = window != nullptr && !vqcmdPlays(window) && filterable;
            ui.Enable(on);
            // The test of on also protects the dereference, since on is true only with a window.
            // An item that is disabled for cine or for the pixel format is therefore shown
            // unchecked too.
            ui.SetCheck(on && window->sharpenLevel == level ? 1 : 0);
        };
    };
    // The level given to sharpen and the one given to sharpenRule must match for each id, and both
    // must be the sharpenLevel the window has after the code ran. Otherwise the check mark and the
    // key's on/off behaviour no longer agree with the filter.
    t.OnCommand(35617, guarded("OnImagesSharpSmall", sharpen(1, 36118)));
    t.OnUpdateCommandUI(35617, guardedUpdate("OnUpdateImagesSharpSmall", sharpenRule(1)));
    t.OnCommand(35618, guarded("OnImagesSharpBig", sharpen(4, 36121)));
    t.OnUpdateCommandUI(35618, guardedUpdate("OnUpdateImagesSharpBig", sharpenRule(4)));

    // ---- magnifying glass, study grid, cine, full screen -----------------------------------------
    t.OnCommand(34113, guarded("OnMagGlassOn", tool(36035)));
    t.OnUpdateCommandUI(34113, guardedUpdate("OnUpdateMagGlassOn", [images](CmdUI& ui) {
                            CImageFrame* frame = images();
                            const bool chain = vqcmdTree(frame) != nullptr;
                            // Again the chain test protects the frame from a null dereference. The
                            // check mark below follows the selected screen's magnifier and stays
                            // visible when edit mode or cine disables the item.
                            ui.Enable(chain && !frame->annotationEditMode && !vqcmdPlays(vqcmdWindow(frame)));
                            const AScreen* screen = chain ? frame->GetSelectedScreen() : nullptr;
                            ui.SetCheck(screen != nullptr && screen->magnifierOn ? 1 : 0);
                        }));
    t.OnCommand(35595, guarded("OnSetStudyGrid", tool(36113)));
    t.OnUpdateCommandUI(35595, guardedUpdate("OnUpdateSetStudyGrid", [images](CmdUI& ui) {
                            CImageFrame* frame = images();
                            const bool on = vqcmdTree(frame) != nullptr && frame->GetSelectedViewer() != nullptr;
                            ui.Enable(on);
                            // The check mark tells whether StudyFormats() has any entry. It is
                            // asked without a viewer, so with a viewer selected the mark does not
                            // depend on which one that is.
                            ui.SetCheck(on && !StudyFormats().empty() ? 1 : 0);
                        }));
    t.OnCommand(34093, guarded("OnPlayCine", [images] {
                    AWindow* window = vqcmdWindow(images());
                    if (window == nullptr)
                        return;
                    // Show comes first because it hands the player the selected window; TogglePlay
                    // names no window itself. The update rule of this item asks for the chain
                    // alone, so the command tests for the window on its own.
                    PlayCineCtrl::Instance().Show(window, 1);
                    PlayCineCtrl::Instance().TogglePlay();
                }));
    t.OnUpdateCommandUI(34093, guardedUpdate("OnUpdatePlayCine", treeRule));
    t.OnUpdateCommandUI(framecmd::kFullScreen, guardedUpdate("OnUpdateFullScreen", [this, images](CmdUI& ui) {
                            // Full screen can always be left, and entered with an empty light box
                            // too: it needs the image frame only.
                            ui.Enable(IsFullScreen() || images() != nullptr);
                            ui.SetCheck(IsFullScreen() ? 1 : 0);
                        }));
    auto annotationsRule = [images](CmdUI& ui) {
        CImageFrame* frame = images();
        const bool chain = vqcmdTree(frame) != nullptr;
        int linkType = 0;
        int linkFlag = 0;
        if (chain)
            frame->GetSelectedSeriesLinkState(linkType, linkFlag);
        const AScreen* screen = chain ? frame->GetSelectedScreen() : nullptr;
        // Edit mode is offered with an unlinked selection (linkFlag 0), the magnifier off and no
        // cine player created. The player counts here even when it is not playing the selected
        // window. Without a chain, linkFlag keeps its 0, so the chain test is what disables the
        // item.
        ui.Enable(chain && linkFlag == 0 && screen != nullptr && !screen->magnifierOn &&
                  !PlayCineCtrl::Instance().IsCreated());
        // The check mark needs just the image frame, so edit mode still shows as on while the item
        // itself is disabled.
        ui.SetCheck(frame != nullptr && frame->annotationEditMode ? 1 : 0);
    };
    // The menu item and the toolbar's button.
    for (UINT id : {framecmd::kAnnotationsOnOff, framecmd::kAnnotationsOnOffToolbar})
        t.OnUpdateCommandUI(id, guardedUpdate("OnUpdateAnnotationsOnoff", annotationsRule));

    // ---- display switches of the view tree ------------------------------------------------------
    auto toggle = [images](bool DisplayOptions::*flag) {
        // The member pointer lets one handler serve every switch in DisplayOptions. The flag is
        // changed before code 115 goes to the tree, so that the tree finds the new value when it
        // handles the code. Without an active chain nothing is flipped.
        return [images, flag] {
            if (Allscreens* tree = vqcmdTree(images())) {
                tree->options.*flag = !(tree->options.*flag);
                tree->ImageTool(115, nullptr);
            }
        };
    };
    t.OnCommand(32850, guarded("OnPSMarkupsOn", toggle(&DisplayOptions::psMarkups)));
    // This id and 32850 flip the same flag, so running both for one user action would cancel out.
    // The same holds for the label pair 32851 and 32828.
    t.OnCommand(32827, guarded("OnShowPS", toggle(&DisplayOptions::psMarkups)));
    t.OnUpdateCommandUI(32850, guardedUpdate("OnUpdatePSMarkupsOn", [images](CmdUI& ui) {
                            Allscreens* tree = vqcmdTree(images());
                            ui.Enable(tree != nullptr);
                            ui.SetCheck(tree != nullptr && tree->options.psMarkups ? 1 : 0);
                        }));
    t.OnCommand(32851, guarded("OnImagelablesOn", toggle(&DisplayOptions::imageLabels)));
    t.OnCommand(32828, guarded("OnShowLabels", toggle(&DisplayOptions::imageLabels)));
    t.OnUpdateCommandUI(
        32851, guardedUpdate("OnUpdateImagelablesOn", [images](CmdUI& ui) {
            const CImageFrame* frame = images();
            // This asks GetTree() directly and not vqcmdTree, so the check mark shows the option
            // even when the chain is not active. Enable is not called, and the item keeps the
            // enabled state it came with.
            ui.SetCheck(frame != nullptr && frame->GetTree() != nullptr && frame->GetTree()->options.imageLabels ? 1
                                                                                                                 : 0);
        }));
    t.OnCommand(34207, guarded("OnShowKeyNotes", toggle(&DisplayOptions::keyNotes)));
    t.OnCommand(34111, guarded("OnShowScoutLines", toggle(&DisplayOptions::scoutLines)));
    t.OnCommand(34124, guarded("OnShowIcons", toggle(&DisplayOptions::statusIcons)));
    t.OnCommand(34125, guarded("OnShowLocate", toggle(&DisplayOptions::locatePoints)));
    t.OnCommand(34208, guarded("OnShowZoomSlider", toggle(&DisplayOptions::zoomSlider)));
    t.OnCommand(34112, guarded("OnSynchronizeZoom", toggle(&DisplayOptions::syncZoom)));
    t.OnCommand(34158, guarded("OnSynchronizeFormat", toggle(&DisplayOptions::syncFormat)));
    auto showAllOrNone = [images](bool all) {
        return [images, all] {
            if (Allscreens* tree = vqcmdTree(images())) {
                // The two flags are written together and are opposites here. With 34171 below,
                // which clears both, they form three states: all texts, no texts, and the user's
                // own choice. A new handler should keep them from both being true.
                tree->options.showAllTexts = all;
                tree->options.hideAllTexts = !all;
                tree->ImageTool(115, nullptr);
            }
        };
    };
    t.OnCommand(34126, guarded("OnShowAll", showAllOrNone(true)));
    t.OnCommand(34127, guarded("OnShowNone", showAllOrNone(false)));
    t.OnCommand(34171, guarded("OnShowUserDefine", [images] {
                    if (Allscreens* tree = vqcmdTree(images())) {
                        tree->options.showAllTexts = false;
                        tree->options.hideAllTexts = false;
                        // The image frame needs no null test here, as a non-null tree came from it
                        // a moment ago. The redraw is asked of the image frame directly and does
                        // not go through code 115.
                        images()->RenderActiveViewer();
                    }
                }));
    auto syncRule = [images](bool DisplayOptions::*flag) {
        return [images, flag](CmdUI& ui) {
            CImageFrame* frame = images();
            Allscreens* tree = vqcmdTree(frame);
            // Sits between treeRule and linkReady in strictness: all screen elements must be
            // active, but a playing cine does not matter. Both calls are made before returning, so
            // no check mark is left over from an earlier selection.
            if (tree == nullptr || !frame->AreAllScreenElementsActive()) {
                ui.Enable(false);
                ui.SetCheck(0);
                return;
            }
            int linkType = 0;
            int linkFlag = 0;
            frame->GetSelectedSeriesLinkState(linkType, linkFlag);
            // Either sign of a link is enough: type 0 with flag 1 enables the item, as does type 2
            // with flag 0. The check mark shows the option itself, also for an unlinked series
            // whose item is disabled.
            ui.Enable(linkType != 0 || linkFlag != 0);
            ui.SetCheck(tree->options.*flag ? 1 : 0);
        };
    };
    t.OnUpdateCommandUI(34112, guardedUpdate("OnUpdateSynchronizeZoom", syncRule(&DisplayOptions::syncZoom)));
    t.OnUpdateCommandUI(34158, guardedUpdate("OnUpdateSynchronizeFormat", syncRule(&DisplayOptions::syncFormat)));

    // ---- links ------------------------------------------------------------------------------
    // R-link: a chain, every element active, and no window played by the cine player.
    auto linkReady = [images]() {
        // The chain test must come first, as it proves the frame non-null for the next call. The
        // cine count covers all played windows, so playing in a window other than the selected one
        // also blocks linking.
        CImageFrame* frame = images();
        return vqcmdTree(frame) != nullptr && frame->AreAllScreenElementsActive() &&
               PlayCineCtrl::Instance().GetPlayedWindowsCount() == 0;
    };
    // The view mode is read when the command runs. The link update rules do not look at it, so
    // each link command tests it itself, and outside light box mode the command has no effect even
    // if its item is enabled.
    auto inLightBox = [this] { return CUtilities::IsLightBoxMode(m_nViewMode); };
    t.OnCommand(34107, guarded("OnLinkAutoThis", [images, inLightBox] {
                    if (inLightBox() && images() != nullptr)
                        images()->LinkAutoThis();
                }));
    t.OnUpdateCommandUI(34107, guardedUpdate("OnUpdateLinkAutoThis", [images, linkReady](CmdUI& ui) {
                            const bool ready = linkReady();
                            ui.Enable(ready);
                            int linkType = 0;
                            int linkFlag = 0;
                            // The window is fetched only when ready, which keeps images() from
                            // being dereferenced while null. The item is checked for link type 2
                            // when the window also has a link record with an owner; type 2 with a
                            // null record leaves it enabled but unchecked.
                            AWindow* window = ready ? images()->GetSelectedWindow() : nullptr;
                            if (ready)
                                images()->GetSelectedSeriesLinkState(linkType, linkFlag);
                            ui.SetCheck(ready && linkType == 2 && window != nullptr && window->linkRecord != nullptr &&
                                                window->linkRecord->owner != nullptr
                                            ? 1
                                            : 0);
                        }));
    t.OnCommand(34108, guarded("LinkAutoAll", [images, inLightBox] {
                    if (inLightBox() && images() != nullptr)
                        images()->LinkAutoAll(1, false, false);
                }));
    t.OnCommand(34995, guarded("OnLinkNoScout", [images, inLightBox] {
                    if (inLightBox() && images() != nullptr)
                        images()->LinkAutoAll(-1, false, false);
                }));
    t.OnCommand(34353, guarded("OnLinkByTime", [images, inLightBox] {
                    if (inLightBox() && images() != nullptr)
                        images()->LinkByTime();
                }));
    t.OnCommand(34161, guarded("OnLinkManual", [images, inLightBox] {
                    if (inLightBox() && images() != nullptr)
                        images()->LinkManualModeOnOff();
                }));
    auto linkRule = [images, linkReady](int type) {
        // The type is fixed at registration and compared with the selected series' link type at
        // each update. A series has one type at a time, so at most one of the items 34107 (2),
        // 34161 (3) and 34353 (4) is checked.
        return [images, linkReady, type](CmdUI& ui) {
            const bool ready = linkReady();
            ui.Enable(ready);
            int linkType = 0;
            int linkFlag = 0;
            if (ready)
                images()->GetSelectedSeriesLinkState(linkType, linkFlag);
            ui.SetCheck(ready && linkType == type ? 1 : 0);
        };
    };
    // The updates of 34108 and 34995 are the open path's (BaseFrameCompress.cpp).
    t.OnUpdateCommandUI(34353, guardedUpdate("OnUpdateLinkByTime", linkRule(4)));
    t.OnUpdateCommandUI(34161, guardedUpdate("OnUpdateLinkManual", linkRule(3)));
    t.OnCommand(35063, guarded("OnShowHideScoutLines", [images, inLightBox] {
                    CImageFrame* frame = images();
                    if (!inLightBox() || vqcmdTree(frame) == nullptr || !frame->AreAllScreenElementsActive())
                        return;
                    if (AWindow* window = frame->GetSelectedWindow()) {
                        // The flag belongs to the window, so each window remembers its own choice.
                        // Changing it draws nothing by itself; the active viewer has to be
                        // rendered afterwards.
                        window->scoutLinesShown = !window->scoutLinesShown;
                        frame->RenderActiveViewer();
                    }
                }));
    t.OnUpdateCommandUI(35063, guardedUpdate("OnUpdateShowHideScoutLines", [images, linkReady](CmdUI& ui) {
                            const bool ready = linkReady();
                            int linkType = 0;
                            int linkFlag = 0;
                            AWindow* window = ready ? images()->GetSelectedWindow() : nullptr;
                            if (ready)
                                images()->GetSelectedSeriesLinkState(linkType, linkFlag);
                            // Just link type 1 enables the item. The text names what a click will
                            // do and not the present state: lines that are shown give "Hide Scout
                            // Lines". Without a window the text falls back to "Show Scout Lines".
                            ui.Enable(ready && linkType == 1 && window != nullptr);
                            ui.SetText(window != nullptr && window->scoutLinesShown ? "Hide Scout Lines"
                                                                                    : "Show Scout Lines");
                        }));

    // ---- the image frame's own commands -----------------------------------------------------------
    t.OnCommand(34201, guarded("OnCustomizeToolbar", [images] {
                    if (images() != nullptr)
                        images()->OpenCustomizeToolbarDlg();
                }));
    t.OnUpdateCommandUI(
        34201, guardedUpdate("OnUpdateCustomizeToolbar", [images](CmdUI& ui) { ui.Enable(images() != nullptr); }));
    auto page = [images](int command) {
        return [images, command] {
            CImageFrame* frame = images();
            // Paging goes to the image frame's own window as a WM_COMMAND and not to the tree, so
            // it takes the same path as that window's other commands. With the image frame hidden,
            // closed or without a main window nothing is sent.
            if (frame != nullptr && frame->GetMainWindow() != nullptr && frame->GetMainWindow()->isVisible())
                platform::SendMessage(frame->GetWindowHandle(), WM_COMMAND, static_cast<platform::WPARAM>(command), 0);
        };
    };
    t.OnCommand(34202, guarded("OnPgrev", page(36003)));
    t.OnCommand(34203, guarded("OnPgfwd", page(36002)));
    t.OnCommand(imageframemenus::kShowHideNodeLabel, guarded("OnShowHideGraphNodeLabel", [images] {
                    if (images() != nullptr)
                        images()->OnShowHideGraphNodeLabel();
                }));
    t.OnUpdateCommandUI(imageframemenus::kShowHideNodeLabel,
                        guardedUpdate("OnUpdateShowHideGraphNodeLabel", [images](CmdUI& ui) {
                            if (images() == nullptr)
                                ui.Enable(false);
                            else
                                images()->OnUpdateShowHideGraphNodeLabel(ui);
                        }));
    t.OnCommand(34194, guarded("OnShowAllLengthLabels", [images] {
                    if (images() != nullptr)
                        images()->OnShowAllLengthLabels();
                }));
    t.OnCommand(34195, guarded("OnHideAllLengthLabels", [images] {
                    if (images() != nullptr)
                        images()->OnHideAllLengthLabels();
                }));
    t.OnCommand(34196, guarded("OnShowAllAngleLabels", [images] {
                    if (images() != nullptr)
                        images()->OnShowAllAngleLabels();
                }));
    t.OnCommand(34197, guarded("OnHideAllAngleLabels", [images] {
                    if (images() != nullptr)
                        images()->OnHideAllAngleLabels();
                }));
    // One handler serves all four ids. The ui is passed through whole, so the image frame can
    // still tell the items apart by its id.
    t.OnUpdateCommandUIRange(34194, 34197, guardedUpdate("OnUpdateShowHideAllLabels", [images](CmdUI& ui) {
                                 if (images() == nullptr)
                                     ui.Enable(false);
                                 else
                                     images()->OnUpdateShowHideAllLabels(ui);
                             }));
    // The returned bool tells the router whether the command was taken. Without an image frame it
    // is false and the command can go on to other targets. After an exception it is true, so that
    // a half-done command is not tried again elsewhere. The guarded wrapper does not fit here,
    // because it passes on neither the id nor a result.
    t.OnCommandRangeEx(35619, 35633, [images](UINT id) {
        try {
            return images() != nullptr && images()->OnCadMarkings(static_cast<int>(id));
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCadMarkings(UINT nID) - %s", error.what());
            return true;
        }
    });
    t.OnUpdateCommandUIRange(35619, 35633, guardedUpdate("OnUpdateCadMarkings", [images](CmdUI& ui) {
                                 if (images() == nullptr)
                                     ui.Enable(false);
                                 else
                                     vqcmdAsImageFrameSays(*images(), ui);
                             }));

    // ---- copy, print, frame and application items ---------------------------------------------------
    t.OnCommand(32853, guarded("OnCopyToClipboard", [this] { OnCopyToClipboard(); }));
    t.OnUpdateCommandUI(32853, guardedUpdate("OnUpdateCopyToClipboard",
                                             [images](CmdUI& ui) { ui.Enable(vqcmdWindow(images()) != nullptr); }));
    t.OnUpdateCommandUI(34190, guardedUpdate("OnUpdateDicomdump", [images](CmdUI& ui) {
                            CImageFrame* frame = images();
                            ui.Enable(vqcmdTree(frame) != nullptr && frame->GetActiveImagearea() != nullptr);
                        }));
    // "Mark Study as Done" / "as Viewed" by the selected study's downloaded state.
    t.OnUpdateCommandUI(34173, guardedUpdate("OnUpdateMarkStudyAsRead", [this, images](CmdUI& ui) {
                            // The text is set before any test, because the item may still carry
                            // "Mark Study as Viewed" from an earlier update. It changes again at
                            // the end for state 3 alone.
                            ui.SetText("Mark Study as Done");
                            CImageFrame* frame = images();
                            if (vqcmdTree(frame) == nullptr || m_bDicomdirMode) {
                                ui.Enable(false);
                                return;
                            }
                            AViewer* viewer = frame->GetSelectedViewer();
                            if (viewer == nullptr)
                                return;
                            if (viewer->study == nullptr || !viewer->study->Comparison.empty()) {
                                ui.Enable(false);
                                return;
                            }
                            const int state = FindStudyDownloadedStateByID(viewer->study->id.GetKey());
                            // State 2 enables the item as "Done" and state 3 as "Viewed"; any
                            // other state disables it. Before that, a missing study or a non-empty
                            // Comparison has already disabled it, while a missing viewer leaves
                            // the enabled state as it was.
                            ui.Enable(state == 2 || state == 3);
                            if (state == 3)
                                ui.SetText("Mark Study as Viewed");
                        }));
    // Sending images on: the file, the whole series or the study must be here.
    t.OnUpdateCommandUIRange(35076, 35078, guardedUpdate("OnUpdateSendImagesToRemoteServer", [this, images](CmdUI& ui) {
                                 CImageFrame* frame = images();
                                 if (vqcmdTree(frame) == nullptr) {
                                     ui.Enable(false);
                                     return;
                                 }
                                 // Enabled is the starting point from here on. A chain without a
                                 // selected window returns with that, while a window that leads to
                                 // no image, series or study disables the item.
                                 ui.Enable(true);
                                 AWindow* window = frame->GetSelectedWindow();
                                 if (window == nullptr)
                                     return;
                                 const AImage* image = vqcmdImage(window);
                                 const ASeries* series = image != nullptr ? image->parentSeries : nullptr;
                                 const AStudy* study = series != nullptr ? series->study : nullptr;
                                 // A non-null study proves that series and image are non-null too,
                                 // as each was reached through the one before it. The branches
                                 // below use both without further tests.
                                 if (study == nullptr) {
                                     ui.Enable(false);
                                     return;
                                 }
                                 if (ui.Id() == 35076) {
                                     bool found = false;
                                     // Called for its out parameter; the file name itself is not
                                     // used. The flag starts as false, so the item stays disabled
                                     // unless the call reports the file as found.
                                     image->GetFullLocalFileName(found);
                                     ui.Enable(found);
                                 } else if (ui.Id() == 35077) {
                                     // The three ids ask for growing amounts of data: 35076 for
                                     // one file, 35077 for the whole series, and 35078, the one id
                                     // left in the range, for the study. In DICOMDIR mode the
                                     // study's state is not asked and the item stays enabled.
                                     ui.Enable(IsSeriesFullyCached(series));
                                 } else if (!m_bDicomdirMode) {
                                     const int state = FindStudyDownloadedStateByID(study->id.GetKey());
                                     ui.Enable(state != 0 && state != -1);
                                 }
                             }));
    t.OnUpdateCommandUI(32852, guardedUpdate("OnUpdatePrintImage", [images](CmdUI& ui) {
                            ui.Enable(images() != nullptr && images()->GetSelectedWindow() != nullptr);
                        }));
    t.OnUpdateCommandUI(32854, guardedUpdate("OnUpdateSaveToFile",
                                             [images](CmdUI& ui) { ui.Enable(vqcmdWindow(images()) != nullptr); }));
    t.OnUpdateCommandUI(framecmd::kOptions, [](CmdUI& ui) { ui.Enable(true); });
    t.OnUpdateCommandUI(1005, [](CmdUI& ui) { ui.Enable(true); });
    t.OnUpdateCommandUI(1007, [](CmdUI& ui) { ui.Enable(true); });
    t.OnCommand(101, guarded("OnFeatureNotEnabled",
                             [] { platform::MessageBox("Sorry, this feature is not enabled.", "", platform::MB_OK); }));
    // These items are always disabled. Id 101 still has a command that shows a message, for the
    // case that it is reached without its menu item; the other two have empty commands.
    for (UINT id : {101u, 34153u, 34154u})
        t.OnUpdateCommandUI(id, [](CmdUI& ui) { ui.Enable(false); });
    // The mode is captured through this and read at every update, so these items follow a change
    // of mode without being registered again.
    t.OnUpdateCommandUI(33889, [this](CmdUI& ui) { ui.Enable(!m_bDicomdirMode); });
    t.OnUpdateCommandUI(34174, [this](CmdUI& ui) { ui.Enable(!m_bDicomdirMode); });
    t.OnUpdateCommandUI(34345, [this](CmdUI& ui) { ui.Enable(!m_bDicomdirMode); });
    t.OnUpdateCommandUI(34170, guardedUpdate("OnUpdateShowOptionsDialog", treeRule));
    t.OnUpdateCommandUI(34169, guardedUpdate("OnUpdatePatientListCommand", [this](CmdUI& ui) {
                            const CVostViewApp* app = GetVostViewApp();
                            const Allpatients* listed =
                                m_pPatientView != nullptr ? m_pPatientView->GetPatients() : nullptr;
                            // The order matters: app and listed are each tested before they are
                            // used. The list must come from an online session and not from a local
                            // search, and it must hold at least one patient.
                            ui.Enable(app != nullptr && app->m_bOnline && !m_bSearchLocal && listed != nullptr &&
                                      !listed->patients.empty());
                        }));
    t.OnUpdateCommandUI(framecmd::kNetworkQueue,
                        [](CmdUI& ui) { ui.Enable(gDataFromINI == nullptr || !gDataFromINI->CDMode.load()); });

    // ---- the shared empty handlers and the swallowed ranges ------------------------------------------
    for (UINT id : kVqcmdEmptyCommands)
        t.OnCommand(id, [] {});
    // An empty update handler still answers for its id, which keeps the router from looking
    // further for a rule. The item therefore keeps the state it was given in its menu.
    for (UINT id : kVqcmdEmptyUpdates)
        t.OnUpdateCommandUI(id, [](CmdUI&) {});
    // Both ends are included, which makes 65 ids. The range stops just before 35063, whose scout
    // line handlers are registered above; widening it would give that id a second, empty update.
    for (UINT id = 34998; id <= 35062; ++id)
        t.OnUpdateCommandUI(id, [](CmdUI&) {});
    t.OnUpdateCommandUIRange(36053, 36071, [](CmdUI&) {});
    t.OnCommandRange(36053, 36071, [](UINT) {});
    // Ends at 34344 because 34345 has its own update rule above. Its lower neighbour 34243 is
    // covered by the table of empty updates.
    t.OnUpdateCommandUIRange(34244, 34344, [](CmdUI&) {});
    t.OnCommandRange(34244, 34344, [](UINT) {});
    t.OnCommandRange(34998, 35062, [](UINT) {});
    // These ids never reach the application: the frame takes them and does nothing.
    t.OnCommandRangeEx(33992, 34092, [](UINT) { return true; });
    t.OnCommandRangeEx(34880, 34986, [](UINT) { return true; });
    t.OnUpdateCommandUIRange(33992, 34092, [](CmdUI&) {});
    t.OnUpdateCommandUIRange(34880, 34986, [](CmdUI&) {});

    // The remaining groups are registered by these three methods as part of the same pass, so one
    // call of this function sets up all of them. Look there for window level and session ids that
    // are not found above.
    RegisterWindowLevelHandlers();
    RegisterSessionHandlers();
    RegisterSessionItemHandlers();
}
