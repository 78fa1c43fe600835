#pragma once
// The image toolbar's buttons: the catalogue of every button a frame's toolbar can hold (the
// built-in entries, then one per custom action), and the user's list of buttons, kept in the
// profile as the settings' toolbar button names. One list serves the whole program; it shows
// the frame that loaded it last.

#include <string>
#include <vector>

// One catalogue entry; command id 0 is a separator.
struct CQuilToolbarInfoIDsMap {
    std::string key;
    std::string caption;
    int id = -1;
    bool dropDown = false;
};

// A frame's catalogue with the positions of its first and last custom action (-1 when none).
struct ToolbarCatalogue {
    std::vector<CQuilToolbarInfoIDsMap> entries;
    int firstCustom = -1;
    int lastCustom = -1;
};

inline constexpr int kFirstCustomActionId = 34998;
inline constexpr int kLastCustomActionId = 35062;
inline constexpr int kCustomActionPicture = 54;
// The pictures of the toolbar strip.
inline constexpr int kToolbarPictureCount = 55;

// The 47 built-in entries, in catalogue order.
const std::vector<CQuilToolbarInfoIDsMap>& DefaultToolbarEntries();
// The built-in entries followed by one entry per custom action name (ids 34998 upwards, at most 65).
ToolbarCatalogue MakeToolbarCatalogue(const std::vector<std::string>& customActionNames);
// The strip picture of catalogue position `n`.
int GetToolbarImageIndex(const ToolbarCatalogue& catalogue, int n);

// One button of the user's list.
struct CQuilToolbarInfoItem {
    std::string key;
    std::string caption;
    int id = -1;
    int image = 0;  // the catalogue position
    bool dropDown = false;
};

class CQuilToolbarInfoList {
public:
    // Rebuilds the list from the settings' button names and the catalogue: keys without an entry
    // are skipped; a custom action carries the first custom action's position. False without a
    // catalogue.
    bool Load(const ToolbarCatalogue* catalogue);
    // The list's keys become the settings' button names and the profile is written.
    bool Save();
    const CQuilToolbarInfoItem* GetItem(int index) const;
    void RemoveAll() { items_.clear(); }
    int GetCount() const { return static_cast<int>(items_.size()); }
    std::vector<CQuilToolbarInfoItem>& Items() { return items_; }
    const std::vector<CQuilToolbarInfoItem>& Items() const { return items_; }

private:
    std::vector<CQuilToolbarInfoItem> items_;
};

// The program's one list.
CQuilToolbarInfoList& ToolbarInfoList();
