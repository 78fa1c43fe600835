#pragma once
// Qt menus from menu models. A built menu shows its model: before each popup shows, its
// frame's popup preparation runs (CommandRouter::InitMenuPopup: the items' update
// handlers) and the popup is filled again from the model, so what the handlers changed
// shows. Command items are the router's shared actions.
//
// The model and the router must outlive the Qt menus built from them; a menu bar whose
// model lost or gained a popup is built again with BuildMenuBar.

#include "platform/Types.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/Menu.h"

#include <functional>

class QMenu;
class QMenuBar;
class QPoint;
class QWidget;

namespace platform::ui {

// A popup for `model`, owned by `parent` (by the caller when there is none).
QMenu* BuildPopupMenu(Menu& model, CommandRouter& router, QWidget* parent = nullptr);
// Fills `bar` with the popups of `model` (its top level); what `bar` held before goes.
void BuildMenuBar(QMenuBar& bar, Menu& model, CommandRouter& router);

// Chooses an item of a tracked popup instead of a person: it sees the model once every
// popup's preparation has run and gives an id (0 for none). Process-wide; tests set it.
using PopupChooser = std::function<UINT(const Menu& shown)>;
// Sets the chooser (an empty one gives the popups back to people); gives the previous one.
PopupChooser SetPopupChooser(PopupChooser chooser);

// Shows `popup` at `globalPos` with `owner` as its frame, whose preparation readies it, and
// returns the command chosen instead of running it: its id, or 0 when nothing (or a grayed
// item) was chosen.
UINT TrackPopupMenu(Menu& popup, const QPoint& globalPos, CommandRouter& owner);

}  // namespace platform::ui
