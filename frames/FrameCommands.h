#pragma once
// The frame's command table: every command id of the frame's menu bars with its text and the
// menus that carry it, in menu order. The menu bars of the frame (menu 128, and menu 405 in URL
// mode) are built from this table alone, so a menu text lives in one place.

#include "platform/Types.h"
#include "platform/ui/Menu.h"

#include <vector>

// The menus a command appears in.
inline constexpr unsigned kMenuMain = 1u << 0;  // menu 128
inline constexpr unsigned kMenuUrl = 1u << 1;   // menu 405, the reduced menu of URL mode

inline constexpr int kMainMenuResource = 128;
inline constexpr int kUrlModeMenuResource = 405;

// One row: the popup of the menu bar it stands in (its text; null: an item of the bar itself),
// the id (0 with a null text: a separator; 0 with a text: a popup nested in the popup, whose
// items follow with `nested` set), the text as the menu shows it, the menus.
struct FrameCommand {
    const char* popup;
    platform::UINT id;
    const char* text;
    unsigned menus;
    bool nested = false;
};

const std::vector<FrameCommand>& FrameCommandTable();

// The text of `id` in the table; null when the table has no such command.
const char* FrameCommandText(platform::UINT id);

// The menu bar model of menu 128 or 405 (kMainMenuResource, kUrlModeMenuResource).
platform::ui::Menu BuildFrameMenu(int resource);

// Ids of the frame's commands that this table fixes.
namespace framecmd {
inline constexpr platform::UINT kRepeatLastSearch = 11;
inline constexpr platform::UINT kLogin = 32784;
inline constexpr platform::UINT kNetworkQueue = 32788;
inline constexpr platform::UINT kCompressionDicom = 32789;
inline constexpr platform::UINT kCompressionFast = 32793;
inline constexpr platform::UINT kChangePassword = 32794;
inline constexpr platform::UINT kAnnotationsOnOff = 32816;
inline constexpr platform::UINT kSearchMore = 32832;
inline constexpr platform::UINT kLightBox = 32855;
inline constexpr platform::UINT kOptions = 32856;
inline constexpr platform::UINT kMinimize = 33886;
inline constexpr platform::UINT kClose = 33887;
inline constexpr platform::UINT kShowStudyList = 34096;
inline constexpr platform::UINT kFullScreen = 34122;
inline constexpr platform::UINT kWorkOffline = 34172;
inline constexpr platform::UINT kScanLocalCache = 34199;
inline constexpr platform::UINT kLinkByTime = 34353;
inline constexpr platform::UINT kOverlayTop = 34359;
inline constexpr platform::UINT kOverlayBottom = 34360;
inline constexpr platform::UINT kOverlayPopup = 34361;
inline constexpr platform::UINT kFirstOverlayWindow = 34362;
inline constexpr platform::UINT kLastOverlayWindow = 34876;
inline constexpr platform::UINT kImageFormats = 35076;
inline constexpr platform::UINT kSendFeedback = 35075;
inline constexpr platform::UINT kSaveDiscContent = 35082;
inline constexpr platform::UINT kFirstHelpItem = 35083;
inline constexpr int kMaxHelpItems = 511;
inline constexpr int kMaxOverlayWindows = 514;
inline constexpr platform::UINT kOptionalMarkings = 35632;
inline constexpr platform::UINT kAbout = 57664;
inline constexpr platform::UINT kAppExit = 57665;
inline constexpr platform::UINT kAnnotationsOnOffToolbar = 36099;
}  // namespace framecmd

// Positions in menu 128 that the frame changes at run time.
inline constexpr int kImagePopupPosition = 3;
inline constexpr int kSavedSearchesPosition = 5;
