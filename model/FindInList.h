#pragma once
// The lookup the patient tree's lists share: the first owned element that matches, with its
// position (-1 when none) for callers that want it.

#include <cstddef>
#include <memory>
#include <vector>

template <typename T, typename Match>
T* FindFirstIn(const std::vector<std::unique_ptr<T>>& list, int* index, Match&& matches)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (matches(*list[i])) {
            if (index != nullptr)
                *index = static_cast<int>(i);
            return list[i].get();
        }
    }
    if (index != nullptr)
        *index = -1;
    return nullptr;
}
