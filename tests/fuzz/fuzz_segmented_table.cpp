// Segmented palette tables from any words: an expansion either fails or gives exactly the
// entries asked for, whatever the segments say (lengths, offsets, nesting).

#include "imaging/ColourSamples.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

VQ_FUZZ_TARGET(segmented_table)
{
    // The first two bytes choose the table's size (0 meaning 65536, as in a descriptor); the
    // rest are the segments' words, little endian.
    if (size < 2)
        return 0;
    std::size_t entries = static_cast<std::size_t>(data[0] | (data[1] << 8));
    if (entries == 0)
        entries = 65536;
    std::vector<std::uint16_t> words((size - 2) / 2);
    if (!words.empty())
        std::memcpy(words.data(), data + 2, words.size() * 2);
    std::vector<std::uint16_t> table;
    if (ColourSamples::ExpandSegmentedTable(words, entries, table))
        VQ_FUZZ_CHECK(table.size() == entries);
    else
        VQ_FUZZ_CHECK(table.empty());
    return 0;
}
