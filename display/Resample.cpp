// The image cell's resamplers (see display/Resample.h).

#include "display/Resample.h"

#include "display/AImagearea.h"
#include "foundation/AFunction.h"
#include "imaging/AImage.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

// Width of the whole image, not of the job's region. The resamplers clamp right-hand neighbours
// against it, so a region inside the image can still blend with the pixel just beyond its edge.
// The image pointer is not tested here; JobUsable has to pass first.
int CellResampleJob::columns() const
{
    return image->width;
}

int CellResampleJob::rows() const
{
    return image->height;
}

// With greyPixels set, the image's own conversion, lut and depth are bypassed. The source must
// then hold 16-bit samples and the target four bytes per pixel. Otherwise the image converts the
// row through lut.
void CellResampleJob::Convert(const std::uint8_t* source, std::uint8_t* target, int count) const
{
    if (greyPixels != nullptr) {
        for (int i = 0; i < count; ++i) {
            // The sample's bit pattern is the table index, so a signed -1 looks up entry 65535 and
            // the table needs an entry for each of the 65536 patterns. Copying with memcpy puts no
            // alignment demand on either buffer.
            std::uint16_t raw;
            std::memcpy(&raw, source + 2 * static_cast<std::ptrdiff_t>(i), 2);
            std::memcpy(target + 4 * static_cast<std::ptrdiff_t>(i), &greyPixels[raw], 4);
        }
        return;
    }
    image->ConvertRowToDisplay(source, target, count, lut, depth);
}

namespace {

// Upper limit for the threads of one picture, the calling thread included. It is atomic because it
// may be set while another thread starts a picture.
std::atomic<int> gBandThreads{4};
// Below this many output pixels one thread is quicker than starting others.
constexpr long long kBandPixels = 1 << 18;

// Runs rows(first, end) over [0, rows) in bands, the last band on the calling thread.
void RunRowBands(int rows, int rowWidth, const std::function<void(int, int)>& band)
{
    // The limit is read once, so a change during a run does not disturb its bands.
    // hardware_concurrency may return 0 when the count is unknown; the inner max turns that into
    // one thread.
    int threads = std::min(gBandThreads.load(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    // The product is formed in 64 bits. A 512 x 512 output has exactly 262144 pixels and so is
    // still split, while fewer than two rows per thread is not.
    if (static_cast<long long>(rows) * rowWidth < kBandPixels || rows < 2 * threads)
        threads = 1;
    if (threads <= 1) {
        band(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    // Rounded up so that the bands cover every row. With 10 rows and 4 threads the step is 3:
    // bands 0-3, 3-6 and 6-9 go to workers and 9-10 stays here.
    const int step = (rows + threads - 1) / threads;
    for (int t = 0; t + 1 < threads; ++t) {
        const int first = t * step;
        const int end = std::min(rows, first + step);
        // Rounding up can use up the rows early. With 17 rows and 8 threads the step is 3, the
        // seventh band would start at 18, and it is skipped.
        if (first < end)
            workers.emplace_back(band, first, end);
    }
    const int last = (threads - 1) * step;
    if (last < rows)
        band(last, rows);
    // The band function refers to the caller's local tables and job, so all workers must have
    // ended before this returns.
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace

namespace CellResample {

// The order of the tests matters: the exact factors come first, and what is left above 1 goes to
// the bilinear resampler. Zooms are compared exactly, so 2.001 is bilinear, not Magnify2.
Kind Choose(float zoom, bool scaleToDestination, int samplesPerPixel, bool allowAnyShrink)
{
    // Without scaling to the destination, a zoom above 1 still copies the pixels one to one.
    if (zoom == 1.0f || (zoom > 1.0f && !scaleToDestination))
        return Kind::CopyRows;
    if (zoom == 2.0f)
        return Kind::Magnify2;
    // Magnify3 handles one sample per pixel, so a three-sample image at zoom 3 falls through to
    // Bilinear.
    if (zoom == 3.0f && samplesPerPixel != 3)
        return Kind::Magnify3;
    if (zoom == 4.0f)
        return Kind::Magnify4;
    if (zoom > 1.0f)
        return Kind::Bilinear;
    // Here the zoom is below 1. A zoom of 0.005 gives None unless allowAnyShrink is set, and even
    // then Shrink refuses a result narrower or lower than 2 pixels.
    if (zoom > 0.01f || allowAnyShrink)
        return Kind::Shrink;
    return Kind::None;
}

void SetBandThreads(int threads)
{
    // Zero and negative values become 1, which means the calling thread alone.
    gBandThreads = std::max(threads, 1);
}

int GetBandThreads()
{
    return gBandThreads;
}

// False means that kind is None or that the resampler declined the job. The resamplers decide this
// before writing, so the output buffer and the written size are then unchanged.
bool Run(Kind kind, const CellResampleJob& job)
{
    switch (kind) {
    case Kind::CopyRows: return AImagearea::CopyRows(job);
    case Kind::Magnify2: return AImagearea::Magnify2(job);
    case Kind::Magnify3: return AImagearea::Magnify3(job);
    case Kind::Magnify4: return AImagearea::Magnify4(job);
    case Kind::Bilinear: return AImagearea::ResampleBilinear(job);
    case Kind::Shrink: return AImagearea::Shrink(job);
    case Kind::None: break;
    }
    return false;
}

}  // namespace CellResample

namespace {

// Common gate of all the resamplers. It checks pointers, depth and positive sizes, but not that
// the region lies inside the image; the caller has to guarantee that. greyPixels may be null.
bool JobUsable(const CellResampleJob& job)
{
    return job.image != nullptr && job.pixels != nullptr && job.lut != nullptr && job.out != nullptr &&
           (job.depth == 24 || job.depth == 32) && job.srcWidth > 0 && job.srcHeight > 0 && job.outWidth > 0 &&
           job.outHeight > 0;
}

int PixelBytes(const CellResampleJob& job)
{
    return job.depth / 8;
}

// Converts the region's part of one image row.
void ConvertRegionRow(const CellResampleJob& job, int imageRow, std::uint8_t* target, int count)
{
    // srcX counts pixels, hence the factor bytesPerPixel. The count may exceed srcWidth: the
    // bilinear resampler asks for up to two pixels more.
    job.Convert(job.Row(imageRow) + static_cast<std::int64_t>(job.srcX) * job.bytesPerPixel, target, count);
}

// Clips to the output buffer, which lets the magnifiers produce whole groups of rows. With
// outHeight 5, Magnify2 offers rows 4 and 5 in its last step and row 5 is dropped here.
void CopyOut(const CellResampleJob& job, int row, const std::uint8_t* pixels, int count)
{
    if (row < 0 || row >= job.outHeight)
        return;
    const int n = std::min(count, job.outWidth);
    std::memcpy(job.OutRow(row), pixels, static_cast<std::size_t>(n) * static_cast<std::size_t>(PixelBytes(job)));
}

}  // namespace

bool AImagearea::CopyRows(const CellResampleJob& job)
{
    if (!JobUsable(job))
        return false;
    // Region and buffer may differ in size because the buffer's rows are padded, so the smaller of
    // the two counts in each direction.
    const int n = std::min(job.srcWidth, job.outWidth);
    const int m = std::min(job.srcHeight, job.outHeight);
    for (int i = 0; i < m; ++i)
        ConvertRegionRow(job, job.srcY + i, job.OutRow(i), n);
    job.writtenWidth = n;
    job.writtenHeight = m;
    return true;
}

// Works on display pixels: each source row is converted first, then doubled in width, and the row
// between two source rows is their average. Two stretched lines are kept and swapped, so a row
// serves first as the lower and then as the upper neighbour.
bool AImagearea::Magnify2(const CellResampleJob& job)
{
    if (!JobUsable(job))
        return false;
    const AFunction f;
    const int p = PixelBytes(job);
    const int w = job.srcWidth;
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(w) * p);
    std::vector<std::uint8_t> current(static_cast<std::size_t>(2 * w) * p);
    std::vector<std::uint8_t> next(current.size());
    std::vector<std::uint8_t> average(current.size());
    const int lastRow = job.rows() - 1;
    ConvertRegionRow(job, job.srcY, converted.data(), w);
    f.DoubleLinePixels(converted.data(), current.data(), 0, w, job.depth);
    for (int i = 0; i < job.srcHeight && 2 * i < job.outHeight; ++i) {
        // The lower neighbour may lie below the region as long as the image has such a row. On the
        // image's last row it is that row itself, so the average is taken of two equal lines.
        const int nextRow = std::min(job.srcY + i + 1, lastRow);
        ConvertRegionRow(job, nextRow, converted.data(), w);
        f.DoubleLinePixels(converted.data(), next.data(), 0, w, job.depth);
        f.AverageLines(current.data(), next.data(), average.data(), 0, 2 * w, job.depth);
        CopyOut(job, 2 * i, current.data(), 2 * w);
        CopyOut(job, 2 * i + 1, average.data(), 2 * w);
        // The lower line becomes the next step's upper line; the old upper buffer is free to be
        // overwritten.
        current.swap(next);
    }
    job.writtenWidth = std::min(2 * w, job.outWidth);
    job.writtenHeight = std::min(2 * job.srcHeight, job.outHeight);
    return true;
}

namespace {

// Unlike Magnify2 and Magnify4, this averages stored samples and converts afterwards, so the
// window/level lookup sees the interpolated values. Each sample becomes a 3 x 3 block built from
// itself (P), its right (R), lower (D) and diagonal (Q) neighbours.
template <typename Sample>
void Magnify3Rows(const CellResampleJob& job)
{
    const int w = job.srcWidth;
    const int lastColumn = job.columns() - 1;
    const int lastRow = job.rows() - 1;
    std::vector<Sample> rows[3];
    for (auto& r : rows)
        r.resize(static_cast<std::size_t>(3 * w));
    const int p = PixelBytes(job);
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(3 * w) * p);
    for (int i = 0; i < job.srcHeight && 3 * i < job.outHeight; ++i) {
        const int row = job.srcY + i;
        const auto* upper = reinterpret_cast<const Sample*>(job.Row(row));
        const auto* lower = reinterpret_cast<const Sample*>(job.Row(std::min(row + 1, lastRow)));
        for (int c = 0; c < w; ++c) {
            const int column = job.srcX + c;
            // The neighbour is limited by the image's last column, not the region's, so a region
            // inside the image blends into the pixel beside it.
            const int right = std::min(column + 1, lastColumn);
            // Samples are widened to int so that the weighted sums cannot overflow the sample
            // type; an average lies between its inputs and fits when cast back.
            const int P = upper[column];
            const int R = upper[right];
            const int D = lower[column];
            const int Q = lower[right];
            const std::size_t at = static_cast<std::size_t>(3 * c);
            // The top row moves from P towards R in thirds. With P = 30 and R = 60 it holds 30,
            // 40, 50.
            rows[0][at] = static_cast<Sample>(P);
            rows[0][at + 1] = static_cast<Sample>((R + 2 * P) / 3);
            rows[0][at + 2] = static_cast<Sample>((P + 2 * R) / 3);
            rows[1][at] = static_cast<Sample>((D + 2 * P) / 3);
            rows[1][at + 1] = static_cast<Sample>((D + 2 * P + R) / 4);
            rows[1][at + 2] = static_cast<Sample>((Q + 2 * R + P) / 4);
            rows[2][at] = static_cast<Sample>((P + 2 * D) / 3);
            rows[2][at + 1] = static_cast<Sample>((D + 2 * Q + P) / 4);
            rows[2][at + 2] = static_cast<Sample>((D + 2 * Q + P) / 4);
        }
        for (int k = 0; k < 3; ++k) {
            // The stretched rows have the same sample layout as the image's own rows, so they pass
            // through the ordinary conversion.
            job.Convert(reinterpret_cast<const std::uint8_t*>(rows[k].data()), converted.data(), 3 * w);
            CopyOut(job, 3 * i + k, converted.data(), 3 * w);
        }
    }
    job.writtenWidth = std::min(3 * w, job.outWidth);
    job.writtenHeight = std::min(3 * job.srcHeight, job.outHeight);
}

}  // namespace

bool AImagearea::Magnify3(const CellResampleJob& job)
{
    if (!JobUsable(job) || job.image->sampsperpix != 1)
        return false;
    const bool wide = job.bytesPerPixel == 2;
    if (job.bytesPerPixel != 1 && !wide)
        return false;
    // The sign selects the sample type, because averaging needs true values: the 16-bit patterns
    // 0xFFFF and 0x0001 are -1 and 1 when signed, but 65535 and 1 when unsigned.
    const bool sign = job.image->issigned != 0;
    if (wide)
        sign ? Magnify3Rows<std::int16_t>(job) : Magnify3Rows<std::uint16_t>(job);
    else
        sign ? Magnify3Rows<std::int8_t>(job) : Magnify3Rows<std::uint8_t>(job);
    return true;
}

bool AImagearea::Magnify4(const CellResampleJob& job)
{
    if (!JobUsable(job))
        return false;
    const AFunction f;
    const int p = PixelBytes(job);
    const int w = job.srcWidth;
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(w) * p);
    std::vector<std::uint8_t> twice(static_cast<std::size_t>(2 * w) * p);
    std::vector<std::uint8_t> current(static_cast<std::size_t>(4 * w) * p);
    std::vector<std::uint8_t> next(current.size());
    std::vector<std::uint8_t> middle(current.size());
    std::vector<std::uint8_t> between(current.size());
    const int lastRow = job.rows() - 1;
    // Produces one source row at four times its width by doubling twice. The buffers converted and
    // twice are shared scratch space, overwritten by each call.
    const auto build = [&](int row, std::vector<std::uint8_t>& target) {
        ConvertRegionRow(job, row, converted.data(), w);
        f.DoubleLinePixels(converted.data(), twice.data(), 0, w, job.depth);
        f.DoubleLinePixels(twice.data(), target.data(), 0, 2 * w, job.depth);
    };
    build(job.srcY, current);
    for (int i = 0; i < job.srcHeight && 4 * i < job.outHeight; ++i) {
        build(std::min(job.srcY + i + 1, lastRow), next);
        // The middle line must exist first, since both quarter lines are averages with it. For
        // line values 0 and 80 the four output rows come to 0, 20, 40 and 60.
        f.AverageLines(current.data(), next.data(), middle.data(), 0, 4 * w, job.depth);
        CopyOut(job, 4 * i, current.data(), 4 * w);
        f.AverageLines(current.data(), middle.data(), between.data(), 0, 4 * w, job.depth);
        CopyOut(job, 4 * i + 1, between.data(), 4 * w);
        CopyOut(job, 4 * i + 2, middle.data(), 4 * w);
        // The between buffer is reused for the three-quarter line, so the quarter line has to be
        // copied out before this.
        f.AverageLines(middle.data(), next.data(), between.data(), 0, 4 * w, job.depth);
        CopyOut(job, 4 * i + 3, between.data(), 4 * w);
        current.swap(next);
    }
    job.writtenWidth = std::min(4 * w, job.outWidth);
    job.writtenHeight = std::min(4 * job.srcHeight, job.outHeight);
    return true;
}

// Interpolates converted display pixels in floating point for any positive zoom. Column positions
// and weights are worked out once, then the output rows are filled in bands.
bool AImagearea::ResampleBilinear(const CellResampleJob& job)
{
    if (!JobUsable(job) || job.zoom <= 0)
        return false;
    const int p = PixelBytes(job);
    // The region's row plus up to two more pixels as far as the image row reaches; past the
    // last column (or row) of the image its neighbour is that column (row) itself.
    const int convertedWidth = std::min(job.srcWidth + 2, job.columns() - job.srcX);
    // Nothing can be converted when the region starts at or beyond the image's right edge.
    if (convertedWidth <= 0)
        return false;
    const int lastRow = job.rows() - 1;
    const bool grey = job.image->sampsperpix == 1;
    std::vector<int> left(static_cast<std::size_t>(job.outWidth));
    std::vector<int> right(left.size());
    std::vector<float> weight(left.size());
    // These tables are the same for every output row, and the bands only read them. At zoom 2.5,
    // output column 4 lies at 1.6: left pixel 1, right pixel 2, weight 0.6.
    for (int j = 0; j < job.outWidth; ++j) {
        const float u = static_cast<float>(j) / job.zoom;
        int k = static_cast<int>(u);
        float fraction = u - static_cast<float>(k);
        // At or past the last converted pixel both neighbours become that pixel and the weight 0,
        // so the edge is repeated.
        if (k >= convertedWidth - 1) {
            k = convertedWidth - 1;
            fraction = 0;
        }
        left[static_cast<std::size_t>(j)] = k;
        right[static_cast<std::size_t>(j)] = std::min(k + 1, convertedWidth - 1);
        weight[static_cast<std::size_t>(j)] = fraction;
    }
    // Each band has its own pair of converted rows and writes just its own output rows, so the
    // threads need no lock.
    RunRowBands(job.outHeight, job.outWidth, [&](int firstRow, int endRow) {
        std::vector<std::uint8_t> upper(static_cast<std::size_t>(convertedWidth) * p);
        std::vector<std::uint8_t> lower(upper.size());
        // The image rows now held in the two buffers; -1 means nothing has been converted yet.
        int upperRow = -1, lowerRow = -1;
        for (int i = firstRow; i < endRow; ++i) {
            // Adding srcY makes this an absolute image row. The limit is the image's last row, so
            // output taller than the zoomed region continues into the rows below it.
            const float u = static_cast<float>(i) / job.zoom + static_cast<float>(job.srcY);
            int r = static_cast<int>(u);
            float fy = u - static_cast<float>(r);
            if (r >= lastRow) {
                r = lastRow;
                fy = 0;
            }
            const int r2 = std::min(r + 1, lastRow);
            if (r != upperRow) {
                // Moving down one row, say from 7 to 8, finds row 8 already converted as the lower
                // one. The swap makes it the upper row and leaves 7 in the lower buffer, which the
                // next test replaces with row 9.
                if (r == lowerRow) {
                    upper.swap(lower);
                    std::swap(upperRow, lowerRow);
                } else {
                    ConvertRegionRow(job, r, upper.data(), convertedWidth);
                    upperRow = r;
                }
            }
            if (r2 != lowerRow) {
                ConvertRegionRow(job, r2, lower.data(), convertedWidth);
                lowerRow = r2;
            }
            const float w1 = fy;
            const float w0 = 1.0f - fy;
            std::uint8_t* out = job.OutRow(i);
            for (int j = 0; j < job.outWidth; ++j) {
                const std::size_t a = static_cast<std::size_t>(left[static_cast<std::size_t>(j)]) * p;
                const std::size_t b = static_cast<std::size_t>(right[static_cast<std::size_t>(j)]) * p;
                const float c1 = weight[static_cast<std::size_t>(j)];
                const float c0 = 1.0f - c1;
                std::uint8_t* pixel = out + static_cast<std::size_t>(j) * p;
                // For grey images one channel is computed and then copied to the other two colour
                // bytes.
                const int channels = grey ? 1 : 3;
                for (int k = 0; k < channels; ++k) {
                    const float v =
                        w0 * (c0 * upper[a + k] + c1 * upper[b + k]) + w1 * (c0 * lower[a + k] + c1 * lower[b + k]);
                    // The value is cut to an integer, not rounded; the clamp keeps it within a
                    // byte.
                    pixel[k] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
                }
                if (grey)
                    pixel[1] = pixel[2] = pixel[0];
                if (p == 4)
                    pixel[3] = 0;
            }
        }
    });
    job.writtenWidth = job.outWidth;
    job.writtenHeight = job.outHeight;
    return true;
}

namespace {

// The shrink's average of four samples with 4-bit weights: a across, c down (d = 16 - c).
// Unsigned samples give a sum that is never negative, so the division is a shift.
template <typename Sample>
inline Sample ShrinkAverage(int a, int c, int d, Sample upperLeft, Sample upperRight, Sample lowerLeft,
                            Sample lowerRight)
{
    // The four weights add up to 256. With a = 8, c = 4, d = 12, left samples 100 and right
    // samples 200 the sum is 38400, giving 150. Full-range 16-bit samples stay below 2^24, so an
    // int suffices.
    const int sum = a * (c * lowerRight + d * upperRight) + (16 - a) * (d * upperLeft + c * lowerLeft);
    // Signed sums are divided because a shift would round down instead of towards zero: -384 gives
    // -1 by division but -2 by an arithmetic shift.
    if constexpr (std::is_unsigned_v<Sample>)
        return static_cast<Sample>(static_cast<unsigned>(sum) >> 8);
    else
        return static_cast<Sample>(sum / 256);
}

// Shrinks the region to n x m by averaging 2 x 2 stored samples at positions measured in
// sixteenths of a pixel; minimum is the least weight of the right and lower neighbours. Sample
// must match the stored layout, with channels samples interleaved per pixel.
template <typename Sample>
void ShrinkRows(const CellResampleJob& job, int n, int m, int minimum, int channels)
{
    const int sw = job.srcWidth;
    const int sh = job.srcHeight;
    std::vector<int> k0(static_cast<std::size_t>(n)), k1(k0.size()), wa(k0.size());
    for (int j = 0; j < n; ++j) {
        // Source position in sixteenths, computed in 64 bits. With sw = 1000, n = 400 and j = 3 it
        // is 120: pixel 7 and weight 8, that is 7.5.
        const long long pj = static_cast<long long>(j) * 16 * sw / n;
        const int k = std::min(static_cast<int>(pj / 16), sw - 1);
        k0[static_cast<std::size_t>(j)] = job.srcX + k;
        // The neighbour stops at the region's last column, so nothing outside the region is
        // blended in, unlike in the magnifiers.
        k1[static_cast<std::size_t>(j)] = job.srcX + std::min(k + 1, sw - 1);
        // At zoom 0.5 on an even width every position is whole and the weight would be 0, dropping
        // every second pixel. A minimum of 8 makes the result the mean of both.
        wa[static_cast<std::size_t>(j)] = std::max(static_cast<int>(pj % 16), minimum);
    }
    RunRowBands(m, n, [&](int firstRow, int endRow) {
        std::vector<Sample> row(static_cast<std::size_t>(n) * channels);
        for (int i = firstRow; i < endRow; ++i) {
            const long long qi = static_cast<long long>(i) * 16 * sh / m;
            const int r = std::min(static_cast<int>(qi / 16), sh - 1);
            const int lowerIndex = std::min(r + 1, sh - 1);
            // The same minimum applies vertically, so the lower row also contributes when the
            // position falls on a whole row.
            const int c = std::max(static_cast<int>(qi % 16), minimum);
            const int d = 16 - c;
            const auto* upper = reinterpret_cast<const Sample*>(job.Row(job.srcY + r));
            const auto* lower = reinterpret_cast<const Sample*>(job.Row(job.srcY + lowerIndex));
            if (channels == 1) {
                // Grey: one sample per pixel, the same rule without the channel loop.
                const int* first = k0.data();
                const int* second = k1.data();
                const int* weights = wa.data();
                if constexpr (sizeof(Sample) == 2) {
                    if (job.greyPixels != nullptr) {
                        // 16-bit grey into 32 bits: each averaged sample goes through the
                        // whole-pixel lookup at once, with no row of samples in between.
                        std::uint8_t* out = job.OutRow(i);
                        const std::uint32_t* lookup = job.greyPixels;
                        for (int j = 0; j < n; ++j) {
                            const int k = first[j];
                            const int next = second[j];
                            const Sample value =
                                ShrinkAverage(weights[j], c, d, upper[k], upper[next], lower[k], lower[next]);
                            // The cast to unsigned keeps a negative sample from indexing before
                            // the table; it picks the same entry as CellResampleJob::Convert does.
                            std::memcpy(out + 4 * static_cast<std::ptrdiff_t>(j),
                                        &lookup[static_cast<std::uint16_t>(value)], 4);
                        }
                        continue;
                    }
                }
                Sample* target = row.data();
                for (int j = 0; j < n; ++j) {
                    const int k = first[j];
                    const int next = second[j];
                    target[j] = ShrinkAverage(weights[j], c, d, upper[k], upper[next], lower[k], lower[next]);
                }
                // Conversion follows the averaging, so just the n resulting samples go through the
                // lookup, not the source rows.
                job.Convert(reinterpret_cast<const std::uint8_t*>(row.data()), job.OutRow(i), n);
                continue;
            }
            for (int j = 0; j < n; ++j) {
                const int a = wa[static_cast<std::size_t>(j)];
                const int b = 16 - a;
                // Pixel indexes are scaled by the channel count because the samples of a pixel lie
                // side by side. The weights are those of the grey path, applied to each channel.
                const std::size_t k = static_cast<std::size_t>(k0[static_cast<std::size_t>(j)]) * channels;
                const std::size_t next = static_cast<std::size_t>(k1[static_cast<std::size_t>(j)]) * channels;
                for (int ch = 0; ch < channels; ++ch) {
                    const int value = (a * (c * lower[next + ch] + d * upper[next + ch]) +
                                       b * (d * upper[k + ch] + c * lower[k + ch])) /
                                      256;
                    row[static_cast<std::size_t>(j) * channels + ch] = static_cast<Sample>(value);
                }
            }
            job.Convert(reinterpret_cast<const std::uint8_t*>(row.data()), job.OutRow(i), n);
        }
    });
    job.writtenWidth = n;
    job.writtenHeight = m;
}

}  // namespace

bool AImagearea::Shrink(const CellResampleJob& job)
{
    if (!JobUsable(job))
        return false;
    // Sizes are cut down to whole pixels: 512 at zoom 0.3 gives 153, and an output row padded to
    // 156 keeps its last 3 pixels unwritten.
    const int n = std::min(job.outWidth, static_cast<int>(job.zoom * static_cast<float>(job.srcWidth)));
    const int m = std::min(job.outHeight, static_cast<int>(job.zoom * static_cast<float>(job.srcHeight)));
    // A picture less than 2 pixels wide or high is refused.
    if (n < 2 || m < 2)
        return false;
    // The stronger the reduction, the more source pixels are skipped, so the neighbours get a
    // larger least share: a half below 0.6, a quarter below 0.8, and none from 0.8 up.
    const int minimum = job.zoom < 0.6f ? 8 : (job.zoom < 0.8f ? 4 : 0);
    const int samples = job.image->sampsperpix;
    const bool sign = job.image->issigned != 0;
    // Three layouts are accepted: one sample of 8 or 16 bits, signed or not, and three 8-bit
    // samples, which are averaged as unsigned. For others the result is false.
    if (samples == 1 && job.bytesPerPixel == 1) {
        sign ? ShrinkRows<std::int8_t>(job, n, m, minimum, 1) : ShrinkRows<std::uint8_t>(job, n, m, minimum, 1);
        return true;
    }
    if (samples == 1 && job.bytesPerPixel == 2) {
        sign ? ShrinkRows<std::int16_t>(job, n, m, minimum, 1) : ShrinkRows<std::uint16_t>(job, n, m, minimum, 1);
        return true;
    }
    if (samples == 3 && job.bytesPerPixel == 3) {
        ShrinkRows<std::uint8_t>(job, n, m, minimum, 3);
        return true;
    }
    return false;
}
