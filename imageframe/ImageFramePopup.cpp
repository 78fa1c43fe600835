// The image frame's popup menus: the image context menu of a right click, the label menu of a
// measurement's nodes, and the drop-downs of the per-screen toolbar. A chosen command goes to the
// monitor frame as its own menu command.

#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/ImageFrameMenus.h"
#include "imageframe/MFCQuilToolbar.h"
#include "imaging/AImage.h"
#include "imaging/GraphItem.h"
#include "imaging/MarkHolder.h"
#include "platform/ui/CommandToolBar.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/CommandTarget.h"
#include "platform/ui/MenuBuilder.h"

#include <QMenu>
#include <QToolButton>

namespace {

using platform::ui::Menu;
using platform::ui::MenuItem;

// Used by the catch blocks of the popup methods, which log and return, so a std::exception ends
// the popup and does not travel on to the caller.
void LogFramePopupException(const char* where, const std::exception& e)
{
    VQ_LOG(1, "Exception in %s: %s", where, e.what());
}

// The text names the action the command would perform, so a visible label yields "Hide".
std::string LengthText(bool shown)
{
    return shown ? "Hide Length Value for this Segment" : "Show Length Value for this Segment";
}

std::string AngleText(bool shown)
{
    return shown ? "Hide Angle Value for this Vertex" : "Show Angle Value for this Vertex";
}

// Returns a borrowed pointer; the polyline keeps ownership of its nodes. An index outside 0 to
// size - 1 gives null, so callers can pass an index computed from a hit without checking it first.
const GraphNode* NodeAt(const GraphPolyline& line, int n)
{
    return n >= 0 && static_cast<std::size_t>(n) < line.nodes.size() ? line.nodes[static_cast<std::size_t>(n)].get()
                                                                     : nullptr;
}

// A missing node or a node without a length box counts as not shown, so the menu then offers
// "Show".
bool LengthShown(const GraphPolyline& line, int segment)
{
    const GraphNode* node = NodeAt(line, segment);
    return node != nullptr && node->lengthBox != nullptr && node->lengthBox->visible;
}

bool AngleShown(const GraphPolyline& line, int vertex)
{
    const GraphNode* node = NodeAt(line, vertex);
    return node != nullptr && node->angleBox != nullptr && node->angleBox->visible;
}

// The menu commands whose enable and check rules are those of a toolbar command.
struct MenuRule {
    // Id of the menu command that receives the rule.
    int menuId;
    // Id handed to UpdateToolbarCommand to work out the state.
    int toolbarId;
};
// Read by RegisterPopupMenuCommands: 32795, for example, is enabled and checked as toolbar command
// 36008 would be. Menu ids without a pair here, such as 35616 and the link commands, get their
// rule there directly or fall to its general one.
constexpr MenuRule kMenuRules[] = {
    {32795, 36008}, {32796, 36012}, {32797, 36009}, {32798, 36010}, {34200, 36101}, {32799, 36011}, {34113, 36102},
    {32801, 36004}, {32802, 36005}, {32803, 36007}, {32804, 36006}, {32805, 36013}, {32806, 36014}, {32807, 36015},
    {32808, 36016}, {32809, 36017}, {32810, 36018}, {32811, 36019}, {32812, 36020}, {32813, 36025}, {32814, 36024},
    {32815, 36021}, {34240, 36022}, {34241, 36023}, {35617, 36118}, {35618, 36121}, {32830, 36049}, {35595, 36113},
    {34168, 36103}, {32800, 36104}, {34176, 36105}, {34093, 36115},
};

// Walks the menu depth first and appends to ids without clearing it, so several menus can be
// gathered in one vector. A popup contributes its children but no id of its own, and separators
// are skipped.
void CollectCommandIds(const Menu& menu, std::vector<platform::UINT>& ids)
{
    for (const MenuItem& item : menu.Items()) {
        if (item.IsPopup())
            CollectCommandIds(*item.popup, ids);
        else if (item.IsCommand())
            ids.push_back(item.id);
    }
}

}  // namespace

// Router() supplies the command states while the menu is tracked. The chosen id is not handled
// here but sent on to the parent frame.
void CImageFrame::TrackAndSendPopup(Menu& popup, const QPoint& globalPoint)
{
    // Zero means nothing was chosen, so nothing is sent.
    const platform::UINT chosen = platform::ui::TrackPopupMenu(popup, globalPoint, Router());
    if (chosen == 0)
        return;
    // Raised after the menu has closed and lowered after the send, so code that runs while the
    // parent frame handles the command can tell that it came from a popup.
    popupMenuOpened = true;
    platform::SendMessage(GetParentFrameHandle(), WM_COMMAND, chosen, 0);
    popupMenuOpened = false;
    toolbarMenuOpen = false;
}

// Takes a point in client coordinates and chooses between two menus. A hit of kind 1, 4, 5 or 8 on
// a polyline or perpendicular opens the label menu; everything else, including no image or no mark
// holder, falls through to the full context menu.
void CImageFrame::CallPopupMenu(const QPoint& point)
{
    try {
        if (drawingTarget != nullptr) {
            QPoint display;
            QPoint pixel;
            AImage* image = drawingTarget->GetImage();
            CMarkHolder* holder = image != nullptr ? image->GetCurrentMarkHolder() : nullptr;
            // The mark holder is searched in image pixels, so the point has to be converted first;
            // when the conversion fails, the hit test is skipped.
            if (holder != nullptr && drawingTarget->ScreenPointToImagePixel(point, display, pixel)) {
                const MarkHit hit = holder->GetSelectedPSItem(pixel.x(), pixel.y(), this);
                const unsigned int type = holder->GetItemType(hit.index);
                const bool nodeHit = hit.kind == 1 || hit.kind == 4 || hit.kind == 5 || hit.kind == 8;
                if ((type == kGraphPolyline || type == kGraphPerpendicular) && nodeHit) {
                    ShowGraphNodeLabelsPopupMenu(point.x(), point.y(), hit.kind, hit.index, hit.part, hit.corner);
                    return;
                }
            }
        }
        // Id 0 has no tool menu name, so this builds the whole context menu.
        std::unique_ptr<Menu> popup = BuildToolPopupMenu(0);
        ShowPopupMenu(ClientToScreen(point), std::move(popup));
    } catch (const std::exception& e) {
        LogFramePopupException("CImageFrame::CallPopupMenu(int x, int y)", e);
    }
}

// Fits the generic label menu to the mark that was hit: the first item is reworded for one segment
// or vertex, or removed where no single label applies. Here x and y are client coordinates, and
// markIndex is looked up again in the current mark holder; if the item is gone, no menu appears.
void CImageFrame::ShowGraphNodeLabelsPopupMenu(int x, int y, int hitKind, int markIndex, int node, int position)
{
    static_cast<void>(position);
    try {
        Menu menu = imageframemenus::NodeLabelMenu();
        CMarkHolder* holder = nullptr;
        if (drawingTarget != nullptr && drawingTarget->GetImage() != nullptr)
            holder = drawingTarget->GetImage()->GetCurrentMarkHolder();
        GraphItem* item = holder != nullptr ? holder->GetItem(markIndex) : nullptr;
        if (item == nullptr)
            return;
        std::string text;
        bool keepFirst = true;
        if (item->type == kGraphPolyline) {
            const GraphPolyline* line = item->Payload<GraphPolyline>();
            if (line == nullptr)
                return;
            const int count = static_cast<int>(line->nodes.size());
            // The first node of an open line and the last node of any line have no entry of their
            // own. With 5 nodes, node 4 lands here, and so does node 0 unless the line is closed.
            if (hitKind == 1 && ((node == 0 && !line->closed) || node >= count - 1)) {
                keepFirst = false;
                // Removes the show/hide item and then its separator, which has moved up to
                // position 0. The commands for all lengths and all angles remain.
                menu.RemoveAt(0);
                menu.RemoveAt(0);
            } else if (hitKind == 1 && node < 0) {
                // For kind 1 a negative node stands for a segment: -2 reads the length box of
                // nodes[2].
                text = LengthText(LengthShown(*line, -node));
            } else if (hitKind == 1) {
                // For kind 1 a non-negative node is one less than the vertex index: 2 reads the
                // angle box of nodes[3]. Kinds 4 and 5 below use the node unchanged as the index.
                text = AngleText(AngleShown(*line, node + 1));
            } else if (hitKind == 4) {
                text = LengthText(LengthShown(*line, node));
            } else if (hitKind == 5) {
                text = AngleText(AngleShown(*line, node));
            }
        } else if (item->type == kGraphPerpendicular) {
            const GraphPerpendicular* perpendicular = item->Payload<GraphPerpendicular>();
            const bool shown =
                perpendicular != nullptr && perpendicular->labelBox != nullptr && perpendicular->labelBox->visible;
            // A perpendicular has a single label box, so the commands for all lengths and angles
            // are dropped and only item 0 is left.
            while (menu.ItemCount() > 1)
                menu.RemoveAt(1);
            if (hitKind == 8 && node >= 0) {
                keepFirst = false;
                menu.RemoveAt(0);
            } else if (hitKind == 4 || hitKind == 8) {
                text = LengthText(shown);
            }
        } else {
            return;
        }
        // After a removal, position 0 no longer holds the show/hide command; writing to it then
        // would overwrite another command or reach into an empty menu.
        if (keepFirst) {
            MenuItem& first = menu.Item(0);
            first.id = imageframemenus::kShowHideNodeLabel;
            first.text = text;
        }
        TrackAndSendPopup(menu, ClientToScreen(QPoint(x, y)));
    } catch (const std::exception& e) {
        LogFramePopupException("CImageFrame::ShowGraphNodeLabelsPopupMenu(int x, int y)", e);
    }
}

// Takes ownership of the model and holds it until tracking and sending are done. Null is accepted
// and shows nothing, so the result of BuildToolPopupMenu can be passed straight in.
void CImageFrame::ShowPopupMenu(const QPoint& globalPoint, std::unique_ptr<Menu> popup)
{
    try {
        if (popup == nullptr)
            return;
        TrackAndSendPopup(*popup, globalPoint);
    } catch (const std::exception& e) {
        LogFramePopupException("CImageFrame::ShowPopupMenu(int x, int y)", e);
    }
}

// Makes a deep copy by appending, so items already in target stay in front. Sub-menus are copied
// by recursion into new models, which lets the caller edit the copy without changing source.
bool CImageFrame::CopyMenuItems(Menu& target, const Menu& source)
{
    for (const MenuItem& item : source.Items()) {
        if (item.separator) {
            MenuItem& copy = target.AppendSeparator();
            copy.checked = item.checked;
            copy.grayed = item.grayed;
        } else if (item.IsPopup()) {
            Menu sub;
            if (!CopyMenuItems(sub, *item.popup))
                return false;
            // Of the state flags, a popup carries over only grayed; separators and commands carry
            // over checked as well.
            target.AppendPopup(item.text, std::move(sub)).grayed = item.grayed;
        } else {
            MenuItem& copy = target.AppendCommand(item.id, item.text);
            copy.checked = item.checked;
            copy.grayed = item.grayed;
        }
    }
    return true;
}

// Returns an independent copy of the context menu or of one of its sub-menus, then adjusts it to
// the selected image. Null means that the id has a name but no top-level popup carries it.
std::unique_ptr<Menu> CImageFrame::BuildToolPopupMenu(int id)
{
    const Menu context = imageframemenus::ImageContextMenu();
    // Points into the local context, which ends with this method; that is why the result has to be
    // a copy.
    const Menu* chosen = &context;
    const std::string name = imageframemenus::GetToolMenuName(id);
    if (!name.empty()) {
        // Cleared so that a failed search is not mistaken for a request for the whole menu.
        chosen = nullptr;
        for (const MenuItem& item : context.Items())
            if (item.IsPopup() && EqualsNoCase(platform::ui::MenuTextWithoutMnemonics(item.text), name)) {
                chosen = item.popup.get();
                break;
            }
        if (chosen == nullptr)
            return nullptr;
    }
    auto popup = std::make_unique<Menu>();
    if (!CopyMenuItems(*popup, *chosen))
        return nullptr;
    // Each step depends on the one before, so a non-null image implies a non-null window. The
    // cineState test below relies on this.
    AWindow* window = IsActiveTreeStruct() ? GetSelectedWindow() : nullptr;
    AImagearea* cell = window != nullptr ? window->GetActiveImagearea() : nullptr;
    AImage* image = cell != nullptr ? cell->GetImage() : nullptr;
    // The owner adds its presets to the fixed level commands only in a light-box mode and with an
    // image selected.
    if (id == 36033) {
        if (image != nullptr && owner_ != nullptr && CUtilities::IsLightBoxMode(owner_->GetViewMode()))
            owner_->BuildWindowLevelSubMenu(*popup);
    } else if (id == 36108) {
        if (image != nullptr && window->cineState != 1 && owner_ != nullptr) {
            double row = 0;
            double column = 0;
            image->GetSpacing(row, column);
            // One zero spacing is enough: a row of 0.2 with a column of 0 makes the owner drop the
            // item, while 0.2 and 0.2 keep it.
            if (row == 0 || column == 0)
                owner_->RemoveTrueSizeOriginalItem(*popup);
        }
    } else if (id == 36123) {
        popup->RemoveCommand(imageframemenus::kMarkingsItem);
    }
    return popup;
}

// Shared by ShowPopupMenuByItemID and the drop-down factories, so both ways of opening a button's
// menu get the same content. The custom action button is built from the owner's list; other ids go
// to BuildToolPopupMenu.
std::unique_ptr<Menu> CImageFrame::CreateToolbarMenu(int id)
{
    if (id == imageframemenus::kCustomActionFirst) {
        if (owner_ == nullptr)
            return nullptr;
        auto popup = std::make_unique<Menu>();
        const ToolbarCatalogue& catalogue = GetCatalogue();
        for (int actionId : owner_->GetCustomActionIds()) {
            // Ids outside 34998 to 35062 are passed over.
            if (actionId < imageframemenus::kCustomActionFirst || actionId > imageframemenus::kCustomActionLast)
                continue;
            // The caption comes from the first catalogue entry with the id; an action without an
            // entry is left out. The owner's order is kept, and if nothing matches the result is
            // an empty menu, not null.
            for (const CQuilToolbarInfoIDsMap& entry : catalogue.entries)
                if (entry.id == actionId) {
                    popup->AppendCommand(static_cast<platform::UINT>(actionId), entry.caption);
                    break;
                }
        }
        return popup;
    }
    if (id == 36032 && (owner_ == nullptr || owner_->IsDicomDirMode() || annotationEditMode))
        return nullptr;
    return BuildToolPopupMenu(id);
}

void CImageFrame::ShowPopupMenuByItemID(int id)
{
    try {
        if (myToolbar_ == nullptr)
            return;
        std::unique_ptr<Menu> popup = CreateToolbarMenu(id);
        QToolButton* button = myToolbar_->Tools()->ButtonOf(id);
        if (popup == nullptr || button == nullptr)
            return;
        // Opens the menu at the button's lower left corner, converted to global coordinates as
        // ShowPopupMenu expects.
        ShowPopupMenu(button->mapToGlobal(button->rect().bottomLeft()), std::move(popup));
    } catch (const std::exception& e) {
        LogFramePopupException("CImageFrame::ShowPopupMenuByItemID(int itemID)", e);
    }
}

// Handles only the drop-down code and returns false for others. It reports true even when the
// button turns out to have no menu.
bool CImageFrame::OnNotify(int code, int id)
{
    constexpr int kDropDown = -710;
    if (code != kDropDown)
        return false;
    // Set before the menu is shown; TrackAndSendPopup clears it once a chosen command has been
    // sent.
    toolbarMenuOpen = true;
    ShowPopupMenuByItemID(id);
    return true;
}

// Needs commands_ to exist already. Specific rules are registered first and the general rule last.
// The handlers capture this, so they must not be called after the frame is destroyed.
void CImageFrame::RegisterPopupMenuCommands()
{
    platform::ui::CommandTarget& t = *commands_;
    // Until the monitor frame routes them, the context menu's commands are enabled by the rules of
    // the toolbar commands that do the same, or with an active chain.
    auto sameAs = [this](int toolbarId) {
        return [this, toolbarId](platform::ui::CmdUI& ui) {
            // The toolbar rule runs on a stand-alone proxy bearing the toolbar id, and its outcome
            // is copied to the menu item. If the rule sets no enabled state the item is disabled;
            // if it sets no check the item's check is left alone.
            platform::ui::CmdUI proxy(static_cast<platform::UINT>(toolbarId), nullptr, nullptr);
            UpdateToolbarCommand(proxy);
            ui.Enable(proxy.Enabled().value_or(false));
            if (proxy.Checked().has_value())
                ui.SetCheck(*proxy.Checked() ? 1 : 0);
        };
    };
    for (const MenuRule& rule : kMenuRules)
        t.OnUpdateCommandUI(static_cast<platform::UINT>(rule.menuId), sameAs(rule.toolbarId));
    // "None" is checked when the selected window's sharpen level is 0.
    t.OnUpdateCommandUI(35616, [this](platform::ui::CmdUI& ui) {
        AWindow* window = IsActiveTreeStruct() ? GetSelectedWindow() : nullptr;
        ui.Enable(window != nullptr && window->cineState != 1);
        ui.SetCheck(window != nullptr && window->sharpenLevel == 0);
    });
    // The link commands: an active chain with every element and no cine playing; checked by the
    // study's link type.
    auto link = [this](int type) {
        return [this, type](platform::ui::CmdUI& ui) {
            const bool ready = IsActiveTreeStruct() && AreAllScreenElementsActive();
            AWindow* window = ready ? GetSelectedWindow() : nullptr;
            ui.Enable(window != nullptr && window->cineState != 1);
            // Starts at 0, which is none of the four types registered below, so no link item is
            // checked if the call leaves it unchanged.
            int linkType = 0;
            int linkFlag = 0;
            GetSelectedSeriesLinkState(linkType, linkFlag);
            ui.SetCheck(ready && linkType == type);
        };
    };
    t.OnUpdateCommandUI(34108, link(1));
    t.OnUpdateCommandUI(34995, link(-1));
    t.OnUpdateCommandUI(34353, link(4));
    t.OnUpdateCommandUI(34161, link(3));
    // The first entry of an id decides: what was registered before stays.
    const Menu image = imageframemenus::ImageContextMenu();
    std::vector<platform::UINT> ids;
    CollectCommandIds(image, ids);
    CollectCommandIds(imageframemenus::NodeLabelMenu(), ids);
    // Must stay after the registrations above, because ids they cover, such as 32795, are in this
    // list too and would otherwise get the plain active-chain rule.
    for (platform::UINT id : ids) {
        t.OnUpdateCommandUI(id, [this](platform::ui::CmdUI& ui) { ui.Enable(IsActiveTreeStruct()); });
        // Chosen in a toolbar drop-down, the command goes to the monitor frame as its own.
        t.OnCommand(id, [this, id] { platform::SendMessage(GetParentFrameHandle(), WM_COMMAND, id, 0); });
    }
}

// Gives each button a factory that builds its menu anew on request, so the content follows the
// image and mode of that moment. Needs the toolbar to exist; without one it does nothing.
void CImageFrame::InstallToolbarDropDowns()
{
    if (myToolbar_ == nullptr)
        return;
    platform::CommandToolBar* tools = myToolbar_->Tools();
    // The same seven ids as in GetToolMenuName; a new drop-down has to be added in both places.
    for (int id : {36032, 36033, 36108, 36109, 36111, 36122, 36123}) {
        tools->SetDropDownMenuFactory(id, [this, id]() -> std::unique_ptr<QMenu> {
            std::unique_ptr<Menu> model = CreateToolbarMenu(id);
            if (model == nullptr)
                return nullptr;
            toolbarMenuOpen = true;
            // The frame keeps the last two models for each id. A third request erases the oldest,
            // so the model of the menu being built and the one before it both stay alive.
            std::vector<std::unique_ptr<Menu>>& kept = dropDownModels_[id];
            kept.push_back(std::move(model));
            if (kept.size() > 2)
                kept.erase(kept.begin());
            return std::unique_ptr<QMenu>(platform::ui::BuildPopupMenu(*kept.back(), Router()));
        });
    }
}
