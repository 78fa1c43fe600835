/*
 * Keeps the 29 vertebrae in one array and works out which are selected after a click on a single
 * one or on a whole group. Init fills names and groups; SetSelected then changes the selected
 * flags by mode, and GetFirstSelected and GetButtonState read them back. A group is known by the
 * index of its first entry, so group keys and entry indexes share one numbering.
 */
#include "imageframe/VertebraTable.h"

#include <algorithm>

void CVertebraTable::Init()
{
    struct Group {
        int first;
        int count;
        char letter;
    };
    constexpr Group groups[] = {{kCervical, 7, 'C'}, {kThoracic, 12, 'T'}, {kLumbar, 5, 'L'}, {kSacral, 5, 'S'}};
    for (const Group& group : groups) {
        for (int i = 0; i < group.count; ++i) {
            Entry& entry = entries_[static_cast<std::size_t>(group.first + i)];
            entry.group = group.first;
            entry.name = std::string(1, group.letter) + std::to_string(i + 1);
            entry.selected = false;
            entry.labelled = false;
        }
    }
}

int CVertebraTable::GroupEnd(int group)
{
    switch (group) {
    case kCervical: return kThoracic - 1;
    case kThoracic: return kLumbar - 1;
    case kLumbar: return kSacral - 1;
    default: return kCount - 1;
    }
}

void CVertebraTable::SetSelected(int group, int mode, int index)
{
    if (index >= kCount || (index < 0 && index != -1))
        return;
    const auto selectGroup = [this, group] {
        for (Entry& entry : entries_)
            if (entry.group == group)
                entry.selected = true;
    };
    if (mode == kAdd) {
        if (index >= 0)
            (*this)[index].selected = true;
        else
            selectGroup();
        return;
    }
    // Read before the flags are cleared, as a range starts from the old first selection. With C3
    // (2) selected, a range to the thoracic group ends at 18 and selects C3 to T12; min and max
    // let it run backwards too.
    const int first = GetFirstSelected();
    for (Entry& entry : entries_)
        entry.selected = false;
    if (mode == kReplace) {
        if (index >= 0)
            (*this)[index].selected = true;
        else
            selectGroup();
        return;
    }
    // A range from the first selected vertebra to the one clicked, or to the end of the group.
    int end = index;
    if (index < 0) {
        selectGroup();
        end = GroupEnd(group);
    }
    if (first == -1)
        return;
    for (int i = std::min(first, end); i <= std::max(first, end); ++i)
        (*this)[i].selected = true;
}

int CVertebraTable::GetFirstSelected() const
{
    for (int i = 0; i < kCount; ++i)
        if ((*this)[i].selected)
            return i;
    return -1;
}

bool CVertebraTable::GetButtonState(int group, int index) const
{
    if (index >= 0)
        return index < kCount && (*this)[index].selected;
    // Stays false for a key that matches no entry, so an unknown group does not count as fully
    // selected.
    bool any = false;
    for (const Entry& entry : entries_) {
        if (entry.group != group)
            continue;
        any = true;
        if (!entry.selected)
            return false;
    }
    return any;
}
