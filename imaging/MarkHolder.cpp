#include "imaging/MarkHolder.h"

std::unique_ptr<CMarkHolder> CMarkHolder::Clone(AImage* newOwner) const
{
    auto copy = std::make_unique<CMarkHolder>(newOwner);
    copy->items.reserve(items.size());
    for (const auto& item : items)
        copy->items.push_back(item ? item->Clone() : nullptr);
    copy->selectedIndex = selectedIndex;
    copy->lengthUnit = lengthUnit;
    return copy;
}
