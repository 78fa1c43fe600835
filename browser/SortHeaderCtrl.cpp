/*
 * Turns raw arrays of sort positions and flags into the platform header's sort keys, and the
 * divider-cursor flag into its opposite, the divider lock.
 */
#include "browser/SortHeaderCtrl.h"

#include <vector>

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : platform::SortHeader(parent)
{
    SetDividerCursor(true);
}

void CSortHeaderCtrl::SetSortColumns(const int* positions, const unsigned char* ascending, int count)
{
    // A null array ends like a count of 0: the empty list replaces the earlier keys.
    std::vector<platform::SortKey> keys;
    if (count > 0 && positions != nullptr && ascending != nullptr)
        for (int i = 0; i < count; ++i) {
            // Position 0 keeps its rank slot but matches no section and counts for no rank.
            const int column = positions[i] >= 1 ? positions[i] : -1;
            keys.push_back({column, ascending[i] != 0});
        }
    platform::SortHeader::SetSortColumns(std::move(keys));
}

void CSortHeaderCtrl::SetSortColumn(int position, int direction)
{
    const unsigned char ascending = direction == 1 ? 1 : 0;
    // Addresses of locals will do, as the values are copied into keys before the call returns.
    SetSortColumns(&position, &ascending, 1);
}

void CSortHeaderCtrl::SetDividerCursor(bool enabled)
{
    SetDividersLocked(!enabled);
}

QPixmap CSortHeaderCtrl::ArrowById(int id)
{
    if (id == kAscendingArrowId)
        return ArrowPicture(true);
    if (id == kDescendingArrowId)
        return ArrowPicture(false);
    return {};
}
