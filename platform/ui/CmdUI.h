#pragma once
// What an update handler is given for one item: its id, the menu being updated (null for a
// toolbar button and for the check before a command runs) and the item's action. The
// handler says Enable, SetCheck and SetText; the router applies what it said to the action
// and to the menu item.

#include "platform/Types.h"

#include <optional>
#include <string>

class QAction;

namespace platform::ui {

class Menu;

class CmdUI {
public:
    CmdUI(UINT id, QAction* action, Menu* menu) : id_(id), action_(action), menu_(menu) {}

    UINT Id() const { return id_; }
    // The menu model whose popup is about to show; its handlers may change it (remove the
    // item, insert items after it). Null outside a menu update.
    Menu* GetMenu() const { return menu_; }
    QAction* Action() const { return action_; }
    // Neither a menu nor a control: the check made before a command (from a key) runs.
    bool IsCommandCheck() const { return menu_ == nullptr && action_ == nullptr; }

    void Enable(bool on = true) { enabled_ = on; }
    // 0 unchecked, anything else checked.
    void SetCheck(int check = 1) { checked_ = check != 0; }
    void SetText(const std::string& text) { text_ = text; }

    // What the handlers said; nothing when they did not.
    const std::optional<bool>& Enabled() const { return enabled_; }
    const std::optional<bool>& Checked() const { return checked_; }
    const std::optional<std::string>& Text() const { return text_; }

private:
    UINT id_;
    QAction* action_;
    Menu* menu_;
    std::optional<bool> enabled_;
    std::optional<bool> checked_;
    std::optional<std::string> text_;
};

}  // namespace platform::ui
