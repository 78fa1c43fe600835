#pragma once
// The vertebrae of spine labelling in spinal order, C1 to S5, each with its group, whether the
// user picked it and whether it was placed on the image since the table was last filled.

#include <array>
#include <string>

class CVertebraTable {
public:
    static constexpr int kCount = 29;
    // Group keys: the index of the group's first vertebra.
    static constexpr int kCervical = 0;
    static constexpr int kThoracic = 7;
    static constexpr int kLumbar = 19;
    static constexpr int kSacral = 24;
    // Selection modes: 0 replaces, 1 selects a range (Shift), 2 adds (Ctrl).
    static constexpr int kReplace = 0;
    static constexpr int kRange = 1;
    static constexpr int kAdd = 2;

    struct Entry {
        int group = 0;
        std::string name;
        bool selected = false;
        bool labelled = false;
    };

    CVertebraTable() { Init(); }

    // Names and groups anew, nothing selected or labelled.
    void Init();
    // `group`: a group key; `index`: an entry, or -1 for the whole group.
    void SetSelected(int group, int mode, int index);
    int GetFirstSelected() const;
    // For an entry its selected flag; for -1 whether the whole group is selected.
    bool GetButtonState(int group, int index) const;
    // The group key's last entry (the next group's first minus one).
    static int GroupEnd(int group);

    const Entry& operator[](int index) const { return entries_[static_cast<std::size_t>(index)]; }
    Entry& operator[](int index) { return entries_[static_cast<std::size_t>(index)]; }

private:
    std::array<Entry, kCount> entries_;
};
