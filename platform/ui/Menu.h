#pragma once
// A menu as plain data: the menu resources of the frames and popups, and what the frames
// change in them at run time (items removed by text, ranges of ids inserted for presets,
// help items, overlay partners). MenuBuilder turns a model into Qt menus; the model stays
// the one place where the items live.

#include "platform/Types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Menu;

struct MenuItem {
    // The text as the resource writes it: "&" marks the mnemonic, "&&" is an ampersand.
    std::string text;
    UINT id = 0;  // 0 for a separator and for a popup
    bool separator = false;
    bool checked = false;
    bool grayed = false;
    std::unique_ptr<Menu> popup;  // the items of a popup item
    // A command item without an id (id 0) runs this instead of a routed command.
    std::function<void()> action;

    MenuItem() = default;
    MenuItem(const MenuItem& other);
    MenuItem& operator=(const MenuItem& other);
    MenuItem(MenuItem&&) noexcept = default;
    MenuItem& operator=(MenuItem&&) noexcept = default;
    ~MenuItem();

    bool IsPopup() const { return popup != nullptr; }
    bool IsCommand() const { return !separator && popup == nullptr; }
};

// How FindText compares an item's text with the text looked for; both without their
// mnemonic marks and ASCII letters folded.
enum class TextMatch { Equal, Contains };

// The text as it reads: mnemonic marks removed ("&Format" reads "Format", "A&&B" reads "A&B").
std::string MenuTextWithoutMnemonics(const std::string& text);

class Menu {
public:
    Menu() = default;

    int ItemCount() const { return static_cast<int>(items_.size()); }
    const MenuItem& Item(int position) const { return items_.at(static_cast<std::size_t>(position)); }
    MenuItem& Item(int position) { return items_.at(static_cast<std::size_t>(position)); }
    const std::vector<MenuItem>& Items() const { return items_; }

    // A position past the end appends; a negative one inserts at the front.
    MenuItem& AppendCommand(UINT id, const std::string& text);
    MenuItem& InsertCommand(int position, UINT id, const std::string& text);
    MenuItem& AppendSeparator();
    MenuItem& InsertSeparator(int position);
    // The popup's items are copied; the returned item's popup is the copy.
    MenuItem& AppendPopup(const std::string& text, Menu popup = {});
    MenuItem& Insert(int position, MenuItem item);

    // Removes the item at `position`; false when there is none.
    bool RemoveAt(int position);
    // The first item of this menu (not of its popups) whose text matches, or -1.
    int FindText(const std::string& text, TextMatch match = TextMatch::Equal) const;
    // Removes that item; false when none matches.
    bool RemoveText(const std::string& text, TextMatch match = TextMatch::Equal);

    // The first command item with `id` in this menu or, depth first, in its popups; null
    // when there is none.
    MenuItem* FindCommand(UINT id);
    const MenuItem* FindCommand(UINT id) const;
    // The position of the command `id` in this menu only, or -1.
    int FindCommandPosition(UINT id) const;
    // Removes every command item with `id` from this menu and its popups; gives how many.
    int RemoveCommand(UINT id);
    // The popup that holds the command `id` (this menu or one of its popups, deepest first
    // found), or null.
    Menu* FindPopupHolding(UINT id);

    // Run-time ranges: inserts texts[i] as the command firstId + i from `position` on
    // (a text that is empty becomes a separator, its id left unused), and removes every
    // command of this menu whose id lies in [firstId, lastId] (gives how many).
    void InsertRange(int position, UINT firstId, const std::vector<std::string>& texts);
    int RemoveRange(UINT firstId, UINT lastId);

    // Appends a copy of every item of `source`: commands and separators with their state,
    // popups as new popups with their text and grayed state only.
    void AppendItemsOf(const Menu& source);

    // Sets the state of every command item `id` here and in the popups; false when none.
    bool CheckCommand(UINT id, bool checked);
    bool GrayCommand(UINT id, bool grayed);

private:
    std::vector<MenuItem> items_;
};

}  // namespace platform::ui
