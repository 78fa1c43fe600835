#pragma once
// The image frame's popup menus as menu models: the image context menu (whose sub-menus are also
// the drop-downs of the per-screen toolbar, found by their texts) and the label menu of a
// measurement's nodes and segments. Their commands are the monitor frame's own menu commands.

#include "platform/ui/Menu.h"

#include <string>

namespace imageframemenus {

// The image context menu: "Patient List", "&Full screen", the sub-menus and the series, study
// and close commands.
platform::ui::Menu ImageContextMenu();
// The node-label menu: 34193 "Show/Hide", a separator, 34194-34197 the four "all" commands with
// a separator between the length and the angle pair.
platform::ui::Menu NodeLabelMenu();
// The sub-menu text of a toolbar drop-down command; empty for any other id.
std::string GetToolMenuName(int id);

// Command ids the popups and the frame's handling of them share.
inline constexpr int kShowHideNodeLabel = 34193;
inline constexpr int kMarkingsItem = 35633;
inline constexpr int kTrueSize = 34242;
inline constexpr int kTrueSizeOriginal = 34351;
inline constexpr int kCustomActionFirst = 34998;
inline constexpr int kCustomActionLast = 35062;

}  // namespace imageframemenus
