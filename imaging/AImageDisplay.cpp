// Screen pixels of AImage: the lookup table of the window in force and the display rows that
// the image cell draws (or that a QImage wraps).

#include "imaging/AImage.h"

#include "foundation/AFunction.h"
#include "model/ASeries.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

std::uint8_t GreyLevel(double y, bool inverted)
{
    y = std::clamp(y, 0.0, 255.0);
    if (inverted)
        y = 255.0 - y;
    return static_cast<std::uint8_t>(y);
}

// Palette displays keep the system's static colours at both ends of the palette free.
std::uint8_t PaletteLevel(std::uint8_t value)
{
    if (value < 20)
        return static_cast<std::uint8_t>(value / 2 + 20);
    if (value <= 235)
        return value;
    return static_cast<std::uint8_t>(236 + (value - 236) / 2);
}

// Below this many pixels one thread fills the rows quicker than several would start.
constexpr long long kBandPixels = 1 << 18;
constexpr unsigned kMaxBands = 16;

// Runs band(first, end) over the rows [0, rows) in bands on all cores, the last band on the
// calling thread. The bands write disjoint rows.
void FillInBands(int rows, int width, const std::function<void(int, int)>& band)
{
    // hardware_concurrency() may return 0 when the core count is unknown; the clamp turns that
    // into one thread.
    int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBands));
    // The product is taken in 64 bits so that large images can't overflow it. Fewer than two rows
    // per thread also keeps the work on the calling thread.
    if (static_cast<long long>(rows) * width < kBandPixels || rows < 2 * threads)
        threads = 1;
    if (threads <= 1) {
        band(0, rows);
        return;
    }
    // Rounding up makes the bands cover all rows, but the later ones may be short or empty. 1000
    // rows on 16 threads give a step of 63 and a last band of 55 rows; 33 rows give a step of 3,
    // so bands from the twelfth on start past the end and are skipped.
    const int step = (rows + threads - 1) / threads;
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t + 1 < threads; ++t) {
        const int first = t * step;
        const int end = std::min(rows, first + step);
        if (first < end)
            workers.emplace_back(band, first, end);
    }
    const int last = (threads - 1) * step;
    if (last < rows)
        band(last, rows);
    // Callers pass lambdas that capture their locals by reference, so no worker may outlive this
    // call. The join also means all rows are written on return.
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace

// Builds the table that maps a raw sample, taken as its unsigned bit pattern, to a display byte.
// It returns null without a parent series or an effective window; on success it also records the
// window in winlevMin and winlevMax, which a failed call leaves alone.
std::unique_ptr<std::uint8_t[]> AImage::MakeDisplayBuffer(int depth)
{
    if (parentSeries == nullptr)
        return nullptr;
    int low = 0, high = 0;
    if (!GetEffectiveWindow(low, high))
        return nullptr;
    const bool sigmoid = IsShownSigmoid();
    const bool inverted = IsShownInverted();
    winlevMax = high;
    winlevMin = low;

    auto lut = std::make_unique<std::uint8_t[]>(kLookupTableSize);
    std::memset(lut.get(), 0, kLookupTableSize);
    const int center = (low + high) / 2;
    if (bitsallocated > 8) {
        // The minimum width keeps the divisions below away from zero when low and high coincide.
        const double w = std::max(high - low, 10);
        const int first = issigned ? -32768 : 0;
        const int end = first + kLookupTableSize;
        if (sigmoid) {
            for (int v = first; v < end; ++v) {
                // The curve is centred on the window: v == center gives 127.5, and half a window
                // above it gives 255 / (1 + exp(-2)), about 224.
                double y = 255.0 / (1.0 + std::exp(-4.0 * (v - center) / w));
                // A padding of 0 counts as no padding value. Setting y before the inversion gives
                // padding the same shade as the darkest samples, white on an inverted display.
                if (padding != 0 && v == padding)
                    y = 0;
                // The mask turns a signed value into its 16-bit pattern, -1 into 65535, so the row
                // converters can index with the raw word without knowing the sign.
                lut[static_cast<std::size_t>(v & 0xFFFF)] = GreyLevel(y, inverted);
            }
        } else {
            // The ramp rises from 0 at `low` and reaches 256 at low + w; below it every value is
            // black, from there on white (before the inversion), so only the ramp is computed.
            const int rampFirst = std::clamp(low, first, end);
            // With rampEnd held between rampFirst and end, the three loops below meet without gaps
            // or overlap even if the window lies partly or wholly outside the sample range. The
            // 64-bit sum avoids overflow for a very high `low`.
            const int rampEnd = static_cast<int>(
                std::clamp<long long>(static_cast<long long>(low) + static_cast<long long>(w), rampFirst, end));
            const std::uint8_t below = GreyLevel(0.0, inverted);
            const std::uint8_t above = GreyLevel(255.0, inverted);
            for (int v = first; v < rampFirst; ++v)
                lut[static_cast<std::size_t>(v & 0xFFFF)] = below;
            // With low 0 and w 1000, v = 500 gives 128 and v = 999 gives 255.7, cut to 255.
            for (int v = rampFirst; v < rampEnd; ++v)
                lut[static_cast<std::size_t>(v & 0xFFFF)] = GreyLevel((v - low) * 256.0 / w, inverted);
            for (int v = rampEnd; v < end; ++v)
                lut[static_cast<std::size_t>(v & 0xFFFF)] = above;
            if (padding != 0 && padding >= first && padding < end)
                lut[static_cast<std::size_t>(padding & 0xFFFF)] = below;
        }
    } else {
        const int w = std::max(high - low, 4);
        // A signed byte's entry is its bit pattern: -1 at 255.
        const int first = issigned ? -128 : 0;
        for (int v = first; v < first + 256; ++v) {
            // Truncating before the inversion makes 127.5 invert to 128, where the 16-bit branch
            // gives 127. The linear case uses integer division and leaves values outside the
            // window to the clamp in GreyLevel.
            const double y = sigmoid ? std::trunc(255.0 / (1.0 + std::exp(-4.0 * (v - center) / w)))
                                     : static_cast<double>((v - low) * 256 / w);
            lut[static_cast<std::size_t>(v & 0xFF)] = GreyLevel(y, inverted);
        }
    }
    // This must follow the inversion, which works on the full 0 to 255 range.
    if (depth == 8)
        for (int i = 0; i < kLookupTableSize; ++i)
            lut[static_cast<std::size_t>(i)] = PaletteLevel(lut[static_cast<std::size_t>(i)]);
    return lut;
}

int AImage::DisplayRowBytes(int depth) const
{
    // Rows are padded to a multiple of four pixels: width 5 at depth 24 takes 8 * 3 = 24 bytes.
    // Depths under 8 count as one byte per pixel.
    const int paddedWidth = (std::max(width, 0) + 3) / 4 * 4;
    return paddedWidth * std::max(depth / 8, 1);
}

// Returns the number of pixels written, or 0 if the arguments or the combination of samples and
// depth can't be converted. The lut must come from MakeDisplayBuffer for the same image, since its
// index layout depends on bitsallocated and issigned.
int AImage::ConvertRowToDisplay(const std::uint8_t* source, std::uint8_t* target, int count, const std::uint8_t* lut,
                                int depth) const
{
    if (source == nullptr || target == nullptr || lut == nullptr || count < 0)
        return 0;
    const int p = depth / 8;
    const bool wide = bitsallocated > 8;
    const int samples = std::max(sampsperpix, 1);
    const auto sample = [&](int pixel, int k) -> std::uint8_t {
        const std::size_t i =
            static_cast<std::size_t>(pixel) * static_cast<std::size_t>(samples) + static_cast<std::size_t>(k);
        if (!wide)
            return lut[source[i]];
        std::uint16_t raw;
        // memcpy reads the word without requiring the source to be aligned.
        std::memcpy(&raw, source + 2 * i, 2);
        return lut[raw];
    };
    if ((p == 3 || p == 4) && samples == 1) {
        for (int i = 0; i < count; ++i) {
            std::uint8_t* out = target + static_cast<std::size_t>(i) * static_cast<std::size_t>(p);
            out[0] = out[1] = out[2] = sample(i, 0);
            if (p == 4)
                out[3] = 0;
        }
        return count;
    }
    if ((p == 3 || p == 4) && samples >= 3) {
        if (wide && p == 4)
            return 0;
        for (int i = 0; i < count; ++i) {
            std::uint8_t* out = target + static_cast<std::size_t>(i) * static_cast<std::size_t>(p);
            // Source samples come red first while the target is blue first, hence the reversed
            // indices. Samples beyond the third are skipped.
            out[0] = sample(i, 2);
            out[1] = sample(i, 1);
            out[2] = sample(i, 0);
            if (p == 4)
                out[3] = 0;
        }
        return count;
    }
    if (p == 3 || p == 4)
        return 0;
    for (int i = 0; i < count; ++i)
        target[i] = sample(i, 0);
    return count;
}

// The caller must supply at least DisplayRowBytes(depth) * height bytes. Only the first width
// pixels of a row are written, so the padding keeps what it held.
bool AImage::FillDisplayBits(std::uint8_t* bits, const std::uint8_t* lut, int depth) const
{
    if (bits == nullptr || lut == nullptr || pixelBuffer == nullptr || width <= 0 || height <= 0)
        return false;
    const std::size_t sampleBytes = bitsallocated > 8 ? 2 : 1;
    const std::size_t sourceRow =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(std::max(sampsperpix, 1)) * sampleBytes;
    // A pixel buffer shorter than the header fields imply is refused here, before rows are read
    // past its end.
    if (sourceRow * static_cast<std::size_t>(height) > pixelBufferSize)
        return false;
    const std::size_t targetRow = static_cast<std::size_t>(DisplayRowBytes(depth));
    const int p = depth / 8;
    if (p == 4 && sampsperpix == 1 && sampleBytes == 2) {
        // The common case of large grey images: one lookup of the whole pixel and one 32-bit
        // store per pixel.
        std::vector<std::uint32_t> pixels(kLookupTableSize);
        for (std::size_t v = 0; v < pixels.size(); ++v)
            pixels[v] = static_cast<std::uint32_t>(lut[v]) * 0x010101u;
        FillInBands(height, width, [&](int first, int end) {
            for (int row = first; row < end; ++row) {
                const std::uint8_t* in = pixelBuffer + static_cast<std::size_t>(row) * sourceRow;
                std::uint8_t* out = bits + static_cast<std::size_t>(row) * targetRow;
                for (int i = 0; i < width; ++i) {
                    std::uint16_t raw;
                    std::memcpy(&raw, in + 2 * static_cast<std::size_t>(i), 2);
                    std::memcpy(out + 4 * static_cast<std::size_t>(i), &pixels[raw], 4);
                }
            }
        });
        return true;
    }
    FillInBands(height, width, [&](int first, int end) {
        for (int row = first; row < end; ++row)
            ConvertRowToDisplay(pixelBuffer + static_cast<std::size_t>(row) * sourceRow,
                                bits + static_cast<std::size_t>(row) * targetRow, width, lut, depth);
    });
    return true;
}

// The returned image wraps `buffer` without copying, so the buffer must outlive it and must not be
// resized meanwhile. Both dimensions are rounded up to multiples of four: 511 x 510 yields a 512 x
// 512 image whose extra pixels come from the zero fill.
QImage AImage::CreateDisplayBitmap(int depth, std::vector<std::uint8_t>& buffer)
{
    if (width <= 0 || height <= 0 || (depth != 8 && depth != 24 && depth != 32))
        return {};
    const int paddedWidth = (width + 3) / 4 * 4;
    const int paddedHeight = (height + 3) / 4 * 4;
    const int rowBytes = DisplayRowBytes(depth);
    const std::unique_ptr<std::uint8_t[]> lut = MakeDisplayBuffer(depth);
    if (!lut)
        return {};
    buffer.assign(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(paddedHeight), 0);
    if (!FillDisplayBits(buffer.data(), lut.get(), depth)) {
        buffer.clear();
        return {};
    }
    // BGR888 matches the blue-first order that ConvertRowToDisplay writes.
    const QImage::Format format =
        depth == 32 ? QImage::Format_RGB32 : (depth == 24 ? QImage::Format_BGR888 : QImage::Format_Indexed8);
    if (depth == 32)
        for (std::size_t i = 3; i < buffer.size(); i += 4)
            buffer[i] = 0xFF;  // QImage's RGB32 wants the unused byte set
    QImage image(buffer.data(), paddedWidth, paddedHeight, rowBytes, format);
    if (depth == 8)
        image.setColorTable(AFunction::GrayPaletteColours());
    return image;
}
