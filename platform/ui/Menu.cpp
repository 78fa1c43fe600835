/*
 * Edits and searches a tree of menu items, where each popup item owns its submenu. Insertions go
 * through Insert, which clamps the position, except in AppendItemsOf, which pushes straight to the
 * end. Some operations recurse into popups, while text search, position lookup and the range
 * functions stay in the one menu. References and pointers to items last only until that menu's
 * list next changes, since the items sit in a vector.
 */
#include "platform/ui/Menu.h"

#include <algorithm>
#include <utility>

namespace platform::ui {

namespace {

// Both sides of a text comparison pass through here. Only a to z are folded, so other bytes, such
// as those of UTF-8 letters, must match exactly.
std::string FoldedMenuText(const std::string& text)
{
    std::string folded = MenuTextWithoutMnemonics(text);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return folded;
}

std::size_t ClampPosition(int position, std::size_t size)
{
    if (position < 0)
        return 0;
    return std::min(static_cast<std::size_t>(position), size);
}

}  // namespace

// The unique_ptr member rules out a default copy, so the popup is cloned here, and through its own
// items the whole subtree. The copy shares no submenu with the original.
MenuItem::MenuItem(const MenuItem& other)
    : text(other.text), id(other.id), separator(other.separator), checked(other.checked), grayed(other.grayed),
      popup(other.popup ? std::make_unique<Menu>(*other.popup) : nullptr), action(other.action)
{}

MenuItem& MenuItem::operator=(const MenuItem& other)
{
    if (this != &other) {
        // Copying first keeps the source readable even when it lies inside this item's own popup,
        // which the move then frees.
        MenuItem copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Defined here because Menu is still incomplete where the header declares MenuItem, and destroying
// the unique_ptr needs the full type.
MenuItem::~MenuItem() = default;

std::string MenuTextWithoutMnemonics(const std::string& text)
{
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "&Save && E&xit" becomes "Save & Exit": a doubled mark gives one ampersand and skips
        // both, a single one is dropped, also at the end of the text.
        if (text[i] != '&') {
            plain += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            plain += '&';
            ++i;
        }
    }
    return plain;
}

MenuItem& Menu::AppendCommand(UINT id, const std::string& text)
{
    return InsertCommand(ItemCount(), id, text);
}

MenuItem& Menu::InsertCommand(int position, UINT id, const std::string& text)
{
    MenuItem item;
    item.id = id;
    item.text = text;
    return Insert(position, std::move(item));
}

MenuItem& Menu::AppendSeparator()
{
    return InsertSeparator(ItemCount());
}

MenuItem& Menu::InsertSeparator(int position)
{
    MenuItem item;
    item.separator = true;
    return Insert(position, std::move(item));
}

MenuItem& Menu::AppendPopup(const std::string& text, Menu popup)
{
    MenuItem item;
    item.text = text;
    item.popup = std::make_unique<Menu>(std::move(popup));
    return Insert(ItemCount(), std::move(item));
}

MenuItem& Menu::Insert(int position, MenuItem item)
{
    auto it = items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(ClampPosition(position, items_.size())),
                            std::move(item));
    return *it;
}

bool Menu::RemoveAt(int position)
{
    if (position < 0 || position >= ItemCount())
        return false;
    items_.erase(items_.begin() + position);
    return true;
}

// Separators never match. An empty search text with Contains matches the first item that isn't a
// separator.
int Menu::FindText(const std::string& text, TextMatch match) const
{
    const std::string wanted = FoldedMenuText(text);
    for (int i = 0; i < ItemCount(); ++i) {
        if (items_[static_cast<std::size_t>(i)].separator)
            continue;
        const std::string have = FoldedMenuText(items_[static_cast<std::size_t>(i)].text);
        if (match == TextMatch::Equal ? have == wanted : have.find(wanted) != std::string::npos)
            return i;
    }
    return -1;
}

bool Menu::RemoveText(const std::string& text, TextMatch match)
{
    // A failed search gives -1, which RemoveAt refuses.
    return RemoveAt(FindText(text, match));
}

MenuItem* Menu::FindCommand(UINT id)
{
    for (MenuItem& item : items_) {
        if (item.IsCommand() && item.id == id)
            return &item;
        // A popup is searched completely before the items after it, so a nested match can come
        // ahead of a later one on this level.
        if (item.popup) {
            if (MenuItem* found = item.popup->FindCommand(id))
                return found;
        }
    }
    return nullptr;
}

const MenuItem* Menu::FindCommand(UINT id) const
{
    return const_cast<Menu*>(this)->FindCommand(id);
}

int Menu::FindCommandPosition(UINT id) const
{
    for (int i = 0; i < ItemCount(); ++i) {
        const MenuItem& item = items_[static_cast<std::size_t>(i)];
        if (item.IsCommand() && item.id == id)
            return i;
    }
    return -1;
}

int Menu::RemoveCommand(UINT id)
{
    int removed = 0;
    for (auto it = items_.begin(); it != items_.end();) {
        if (it->IsCommand() && it->id == id) {
            // erase gives the iterator to the next item, so the loop must not advance again.
            it = items_.erase(it);
            ++removed;
            continue;
        }
        if (it->popup)
            removed += it->popup->RemoveCommand(id);
        ++it;
    }
    return removed;
}

Menu* Menu::FindPopupHolding(UINT id)
{
    // This level is checked first, so a command held here wins over the same id in a popup.
    if (FindCommandPosition(id) >= 0)
        return this;
    for (MenuItem& item : items_) {
        if (item.popup) {
            if (Menu* found = item.popup->FindPopupHolding(id))
                return found;
        }
    }
    return nullptr;
}

void Menu::InsertRange(int position, UINT firstId, const std::vector<std::string>& texts)
{
    std::size_t at = ClampPosition(position, items_.size());
    for (std::size_t i = 0; i < texts.size(); ++i, ++at) {
        // The id follows the index in texts, not the commands inserted: "A", "", "B" from id 100
        // give A 100, a separator, and B 102. A handler can thus take id minus firstId as the
        // index.
        if (texts[i].empty())
            InsertSeparator(static_cast<int>(at));
        else
            InsertCommand(static_cast<int>(at), firstId + static_cast<UINT>(i), texts[i]);
    }
}

int Menu::RemoveRange(UINT firstId, UINT lastId)
{
    const auto before = items_.size();
    std::erase_if(items_,
                  [&](const MenuItem& item) { return item.IsCommand() && item.id >= firstId && item.id <= lastId; });
    return static_cast<int>(before - items_.size());
}

void Menu::AppendItemsOf(const Menu& source)
{
    for (const MenuItem& item : source.items_) {
        // Commands and separators are copied whole, including their action; a popup is rebuilt
        // item by item, so its checked state isn't carried over.
        if (!item.popup) {
            items_.push_back(item);
            continue;
        }
        MenuItem copy;
        copy.text = item.text;
        copy.grayed = item.grayed;
        copy.popup = std::make_unique<Menu>();
        copy.popup->AppendItemsOf(*item.popup);
        items_.push_back(std::move(copy));
    }
}

bool Menu::CheckCommand(UINT id, bool checked)
{
    bool found = false;
    for (MenuItem& item : items_) {
        if (item.IsCommand() && item.id == id) {
            item.checked = checked;
            found = true;
        } else if (item.popup) {
            // The call stands before "|| found" so that it runs even after a match; the other way
            // round, later popups would be skipped.
            found = item.popup->CheckCommand(id, checked) || found;
        }
    }
    return found;
}

bool Menu::GrayCommand(UINT id, bool grayed)
{
    bool found = false;
    for (MenuItem& item : items_) {
        if (item.IsCommand() && item.id == id) {
            item.grayed = grayed;
            found = true;
        } else if (item.popup) {
            found = item.popup->GrayCommand(id, grayed) || found;
        }
    }
    return found;
}

}  // namespace platform::ui
