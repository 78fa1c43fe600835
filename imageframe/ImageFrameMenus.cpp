/*
 * Builds menu models by value on each call and keeps no changeable state, so a caller may edit its
 * result without affecting the next one. The builders set texts and command ids; enable and check
 * rules are attached to those ids in CImageFrame::RegisterPopupMenuCommands. GetToolMenuName turns
 * a toolbar id into a text, and CImageFrame::BuildToolPopupMenu looks for a popup of that text at
 * the top level of ImageContextMenu. Changing an id or a popup text here therefore has to be
 * matched there.
 */
#include "imageframe/ImageFrameMenus.h"

namespace imageframemenus {

using platform::ui::Menu;

namespace {

// Uses the ids first to first + 3 in the order of the texts. ImageContextMenu passes 35619, 35623
// and 35627, so the blocks end at 35622, 35626 and 35630 with no gap between them; a fifth shape
// would take the first id of the next block.
Menu CadShapes(platform::UINT first)
{
    Menu shapes;
    shapes.AppendCommand(first, "Show as Triangle");
    shapes.AppendCommand(first + 1, "Show as Square");
    shapes.AppendCommand(first + 2, "Show as Circle");
    shapes.AppendCommand(first + 3, "Show as Asterisk");
    return shapes;
}

}  // namespace

Menu ImageContextMenu()
{
    Menu mag;
    mag.AppendCommand(32795, "Fit");
    mag.AppendCommand(32796, "X1/2");
    mag.AppendCommand(32797, "X1");
    mag.AppendCommand(32798, "X2");
    mag.AppendCommand(34200, "X3");
    mag.AppendCommand(32799, "X4");
    mag.AppendSeparator();
    mag.AppendCommand(kTrueSize, "True Size");
    mag.AppendCommand(kTrueSizeOriginal, "True Size (Original)");
    mag.AppendSeparator();
    mag.AppendCommand(34113, "Mag Glass");

    Menu sharp;
    sharp.AppendCommand(35616, "None");
    sharp.AppendCommand(35617, "Small");
    sharp.AppendCommand(35618, "Big");

    Menu cad;
    cad.AppendPopup("Density", CadShapes(35619));
    cad.AppendPopup("Calcification", CadShapes(35623));
    cad.AppendPopup("Calcification Cluster", CadShapes(35627));
    cad.AppendSeparator();
    cad.AppendCommand(35631, "Show as Outlines");
    cad.AppendCommand(35632, "Optional Markings");
    // Stays in the right-click menu, but BuildToolPopupMenu removes it from the copy it makes for
    // toolbar id 36123.
    cad.AppendCommand(kMarkingsItem, "Markings");

    Menu levels;
    levels.AppendCommand(34168, "Auto");
    levels.AppendCommand(32800, "Invert");
    levels.AppendCommand(34176, "Sigmoid");

    Menu rotate;
    rotate.AppendCommand(32801, "Flip top/bot");
    rotate.AppendCommand(32802, "Flip L/R");
    rotate.AppendCommand(32803, "Rotate CW");
    rotate.AppendCommand(32804, "Rotate CCW");

    Menu format;
    format.AppendCommand(32805, "Stack");
    static const char* const pages[] = {"2/page", "4/page", "6/page", "9/page", "12/page", "16/page", "20/page"};
    // The ids run with the array: i = 0 gives 32806 for "2/page" and i = 6 gives 32812 for
    // "20/page". The bound must equal the number of texts, and 32813 already belongs to the next
    // item.
    for (platform::UINT i = 0; i < 7; ++i)
        format.AppendCommand(32806 + i, pages[i]);
    format.AppendCommand(32813, "1 by 2");
    format.AppendCommand(32814, "2 by 1");
    format.AppendCommand(32815, "ALL");
    format.AppendCommand(34240, "Grid Format");
    format.AppendCommand(34241, "X x Y Format");
    format.AppendSeparator();
    format.AppendCommand(35595, "Study Grid");

    Menu link;
    link.AppendCommand(34108, "Link Auto All");
    link.AppendCommand(34995, "Link No Scout");
    link.AppendCommand(34353, "Link by time");
    link.AppendCommand(34161, "Manual Link");
    link.AppendSeparator();
    link.AppendCommand(35063, "Show Scout Lines");
    link.AppendCommand(34112, "Synchronize Zoom");
    link.AppendCommand(34158, "Synchronize Format");

    Menu image;
    image.AppendCommand(32855, "Patient List");
    image.AppendCommand(34096, "Hide Study List");
    image.AppendCommand(34122, "&Full screen");
    image.AppendSeparator();
    // These popup texts are keys as well as labels: all but "Link Series" are returned by
    // GetToolMenuName, and rewording one on one side only leaves its toolbar button without a
    // menu.
    image.AppendPopup("Images Mag", mag);
    image.AppendPopup("Images Sharp", sharp);
    image.AppendPopup("CAD Markings", cad);
    image.AppendPopup("Windows/levels", levels);
    image.AppendPopup("Rotate/flip", rotate);
    image.AppendPopup("Format", format);
    image.AppendPopup("Link Series", link);
    image.AppendSeparator();
    image.AppendCommand(32821, "Series Maximize");
    image.AppendCommand(35596, "Previous Series");
    image.AppendCommand(32822, "Next Series");
    image.AppendCommand(32823, "Series Close");
    image.AppendCommand(34191, "Clone series");
    image.AppendSeparator();
    image.AppendCommand(32824, "Study Maximize");
    image.AppendCommand(32825, "Next Study");
    image.AppendCommand(32826, "Study Close");
    image.AppendSeparator();
    image.AppendCommand(32816, "Edit Annotations");
    image.AppendCommand(34093, "Play Cine");
    image.AppendCommand(32853, "Copy to Clipboard");
    image.AppendCommand(34170, "Show...");
    image.AppendCommand(32830, "Reset All");
    image.AppendSeparator();
    image.AppendCommand(34123, "Close All");
    return image;
}

// The order is relied on by CImageFrame::ShowGraphNodeLabelsPopupMenu, which edits by position:
// item 0 must be the show/hide command and item 1 its separator.
Menu NodeLabelMenu()
{
    Menu menu;
    menu.AppendCommand(kShowHideNodeLabel, "Show/Hide");
    menu.AppendSeparator();
    menu.AppendCommand(34194, "Show All Length Values");
    menu.AppendCommand(34195, "Hide All Length Values");
    menu.AppendSeparator();
    menu.AppendCommand(34196, "Show All Angles Values");
    menu.AppendCommand(34197, "Hide All Angles Values");
    return menu;
}

std::string GetToolMenuName(int id)
{
    switch (id) {
    case 36032: return "Hanging protocols";
    case 36033: return "Windows/levels";
    case 36108: return "Images Mag";
    case 36109: return "Rotate/flip";
    case 36111: return "Format";
    case 36122: return "Images Sharp";
    case 36123: return "CAD Markings";
    // Empty is a meaningful answer: BuildToolPopupMenu then takes the whole context menu, which is
    // how CallPopupMenu gets it with id 0.
    default: return {};
    }
}

}  // namespace imageframemenus
