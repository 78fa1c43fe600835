// Segmented palette tables and native half-resolution YCbCr, expanded.

#include "imaging/ColourSamples.h"

#include <cmath>

namespace ColourSamples {

namespace {

constexpr std::uint16_t kDiscrete = 0;
constexpr std::uint16_t kLinear = 1;
constexpr std::uint16_t kIndirect = 2;

// Indirect segments may point at further indirect segments; a file could make them point at
// themselves, so the nesting is bounded.
constexpr int kMaxIndirection = 8;

// Expands `count` segments (all when count is negative) starting at word `at`.
bool ExpandSegments(const std::vector<std::uint16_t>& data, std::size_t at, long long count, std::size_t entries,
                    std::vector<std::uint16_t>& out, int depth)
{
    if (depth > kMaxIndirection)
        return false;
    for (long long done = 0; count < 0 ? at < data.size() : done < count; ++done) {
        if (at + 2 > data.size())
            return false;
        const std::uint16_t type = data[at];
        const std::size_t length = data[at + 1];
        // Every segment gives at least one value, so that the work stays bounded by the table.
        if (length == 0)
            return false;
        if (type == kDiscrete) {
            if (length > data.size() - at - 2 || out.size() + length > entries)
                return false;
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 2),
                       data.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
            at += 2 + length;
        } else if (type == kLinear) {
            if (at + 3 > data.size() || out.empty() || out.size() + length > entries)
                return false;
            // From the last value (not repeated) up to y1 in `length` even steps.
            const double y0 = out.back();
            const double y1 = data[at + 2];
            for (std::size_t i = 1; i <= length; ++i)
                out.push_back(static_cast<std::uint16_t>(
                    std::lround(y0 + (y1 - y0) * static_cast<double>(i) / static_cast<double>(length))));
            at += 3;
        } else if (type == kIndirect) {
            if (at + 4 > data.size() || out.empty())
                return false;
            // A byte offset from the start of the data, least significant word first.
            const std::uint32_t offset =
                static_cast<std::uint32_t>(data[at + 2]) | (static_cast<std::uint32_t>(data[at + 3]) << 16);
            if (offset % 2 != 0 || offset / 2 >= data.size())
                return false;
            if (!ExpandSegments(data, offset / 2, static_cast<long long>(length), entries, out, depth + 1))
                return false;
            at += 4;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ExpandSegmentedTable(const std::vector<std::uint16_t>& segments, std::size_t entries,
                          std::vector<std::uint16_t>& out)
{
    out.clear();
    if (entries == 0 || segments.empty())
        return false;
    out.reserve(entries);
    if (!ExpandSegments(segments, 0, -1, entries, out, 0) || out.size() != entries) {
        out.clear();
        return false;
    }
    return true;
}

void ExpandYbr422(const std::uint8_t* in, std::uint64_t pixels, std::uint8_t* out)
{
    for (std::uint64_t pair = 0; 2 * pair < pixels; ++pair) {
        const std::uint8_t* p = in + 4 * pair;
        std::uint8_t* first = out + 6 * pair;
        first[0] = p[0];
        first[1] = p[2];
        first[2] = p[3];
        if (2 * pair + 1 < pixels) {
            first[3] = p[1];
            first[4] = p[2];
            first[5] = p[3];
        }
    }
}

}  // namespace ColourSamples
