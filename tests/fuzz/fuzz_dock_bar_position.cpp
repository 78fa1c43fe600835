// A toolbar's position record from the texts of its four profile keys (the input split at
// newlines: Align, Floating, Coords, FullscreenCoords; fewer lines leave keys missing): a record
// read is written back as keys that read back as the same record.

#include "platform/ui/DockBarPosition.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

VQ_FUZZ_TARGET(dock_bar_position)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::optional<std::string>> keys(4);
    std::size_t start = 0;
    for (std::size_t k = 0; k < keys.size() && start <= text.size(); ++k) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        keys[k] = text.substr(start, end - start);
        start = end + 1;
    }
    const auto position = platform::DockBarPositionFromTexts(keys[0], keys[1], keys[2], keys[3]);
    if (!position)
        return 0;
    VQ_FUZZ_CHECK(position->side >= platform::kDockBarTop && position->side <= platform::kDockBarBottom);
    std::vector<std::string> written;
    for (const auto& [key, value] : platform::DockBarPositionKeys(1, *position))
        written.push_back(value);
    // written in the order Align, Coords, FullscreenCoords, Floating
    const auto again = platform::DockBarPositionFromTexts(written[0], written[3], written[1], written[2]);
    VQ_FUZZ_CHECK(again && *again == *position);
    return 0;
}
