/*
 * Measures the pixels inside a marked outline. ComputeStatistics walks the outline's bounding box,
 * reads each contained pixel through PixelValue and counts it in a histogram; mean, deviation and
 * extremes then come from the histogram alone. StoredValueLimits supplies both the shift from
 * value to bin and the two extreme values that are left out. Results stay in the object's public
 * fields until the next call.
 */
#include "imaging/ROI.h"

#include "imaging/AImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kHistogramSize = 65536;

struct ValueLimits {
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::int64_t offset = 0;  // maps the lowest value to index 0
};

// The values the buffer's bits stored and sign allow; false without stored bits.
bool StoredValueLimits(const AImage& image, ValueLimits& limits)
{
    if (image.bitsstored <= 0)
        return false;
    // Capping at 32 bits keeps the shift and the limits well inside 64 bits. Twelve stored bits
    // give n = 4096: signed values run from -2048 to 2047 with offset 2048, unsigned ones from 0
    // to 4095 with offset 0.
    const std::int64_t n = std::int64_t{1} << std::min(image.bitsstored, 32);
    if (image.issigned) {
        limits = {-n / 2, n / 2 - 1, n / 2};
    } else {
        limits = {0, n - 1, 0};
    }
    return true;
}

// The grey value of one pixel of the buffer (1 or 2 bytes, signed or unsigned), 0 for the
// padding value; false without pixels, outside the image, or for colour and wide samples.
bool PixelValue(const AImage& image, int x, int y, int& value)
{
    const std::uint8_t* pixels = image.GetPixels();
    if (pixels == nullptr || x < 0 || y < 0 || x >= image.width || y >= image.height || image.bitsallocated > 16 ||
        image.sampsperpix != 1)
        return false;
    const std::uint64_t index =
        static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(image.width) + static_cast<std::uint64_t>(x);
    const std::uint64_t bytes = image.bitsallocated <= 8 ? 1 : 2;
    // The dimensions alone do not prove that the pixel exists, so its end is checked against the
    // real buffer size.
    if ((index + 1) * bytes > image.GetPixelBufferSize())
        return false;
    if (bytes == 1) {
        value = image.issigned ? static_cast<std::int8_t>(pixels[index]) : pixels[index];
    } else {
        std::uint16_t raw = 0;
        std::memcpy(&raw, pixels + 2 * index, 2);
        value = image.issigned ? static_cast<std::int16_t>(raw) : raw;
    }
    // In an unsigned buffer 0 is the lowest limit, so padding turned into 0 drops out of the mean.
    if (value == image.padding)
        value = 0;
    return true;
}

}  // namespace

CROI::CROI(const AImage* roiImage)
    : image(roiImage), ctFlag(roiImage != nullptr && roiImage->isCT != 0 && roiImage->isLocalizer == 0)
{}

bool CROI::ComputeStatistics()
{
    ValueLimits limits;
    if (image == nullptr || !StoredValueLimits(*image, limits))
        return false;

    std::vector<std::uint32_t> histogram(kHistogramSize, 0);
    bool allRead = true;
    std::int64_t pixelCount = 0;
    const MarkRect box = GetBoundingBox();
    // Both box edges are inclusive; 64-bit counters can step past the largest int without
    // overflow.
    for (std::int64_t row = box.top; row <= box.bottom; ++row) {
        for (std::int64_t column = box.left; column <= box.right; ++column) {
            const int x = static_cast<int>(column);
            const int y = static_cast<int>(row);
            if (!Contains(x, y))
                continue;
            // Counted before the read, so the area also covers pixels that are unreadable or left
            // out of the mean.
            ++pixelCount;
            int value = 0;
            if (!PixelValue(*image, x, y, value)) {
                allRead = false;
                continue;
            }
            const std::int64_t bin = value + limits.offset;
            if (bin >= 0 && bin < kHistogramSize)
                ++histogram[static_cast<std::size_t>(bin)];
        }
    }

    const double rowSpacing = image->fileXSpacing != 0 ? image->fileXSpacing : 1.0;
    const double columnSpacing = image->fileYSpacing != 0 ? image->fileYSpacing : 1.0;
    area = static_cast<double>(pixelCount) * rowSpacing * columnSpacing;

    // The values strictly between the two limits.
    const std::int64_t firstBin = std::max<std::int64_t>(limits.lowest + 1 + limits.offset, 0);
    // With 12 signed bits the range is bins 1 to 4094, the values -2047 to 2046.
    const std::int64_t lastBin = std::min<std::int64_t>(limits.highest - 1 + limits.offset, kHistogramSize - 1);
    std::int64_t n = 0;
    double sum = 0;
    for (std::int64_t bin = firstBin; bin <= lastBin; ++bin) {
        const std::uint32_t c = histogram[static_cast<std::size_t>(bin)];
        n += c;
        sum += static_cast<double>(bin - limits.offset) * c;
    }
    count = static_cast<int>(n);
    // Three values or fewer give no statistics, but area and count already hold their new values.
    if (n <= 3) {
        mean = 0;
        standardDeviation = 0;
        minimum = maximum = static_cast<int>(limits.lowest);
        return false;
    }
    mean = sum / static_cast<double>(n);
    double squared = 0;
    bool first = true;
    // Bins rise with the value, so the first filled bin is the minimum and the last one the
    // maximum.
    for (std::int64_t bin = firstBin; bin <= lastBin; ++bin) {
        const std::uint32_t c = histogram[static_cast<std::size_t>(bin)];
        if (c == 0)
            continue;
        const std::int64_t v = bin - limits.offset;
        if (first) {
            minimum = static_cast<int>(v);
            first = false;
        }
        maximum = static_cast<int>(v);
        const double deviation = static_cast<double>(v) - mean;
        squared += c * deviation * deviation;
    }
    // Sample deviation: 10, 10, 12, 12 has mean 11 and squares summing to 4, so the result is
    // sqrt(4 / 3), about 1.15. At least four values get here, so the divisor is never 0.
    standardDeviation = std::sqrt(squared / static_cast<double>(n - 1));
    return allRead;
}
