/*
 * Sharpens single-channel images with neighbourhood filters and carries the result over to colour
 * through a brightness plane. SharpenPixels picks the sample type and runs a Filter made for that
 * one call, which computes in int and clamps on writing. For colour, the plane from MakeValuePlane
 * can pass through SharpenPixels as signed 16-bit samples and then to ApplyValuePlane, along with
 * the original pixels, whose hue and saturation are still needed. Nothing is shared between calls.
 */
#include "imaging/ImageFilters.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

template <typename T>
class Filter {
public:
    Filter(const T* source, T* target, int width, int height, int rowLength)
        : src_(source), dst_(target), width_(width), height_(height), rowLength_(rowLength)
    {}

    void Run(int strength)
    {
        switch (strength) {
        case 1:
            // The centre weight 5 and the four weights of -1 add up to 1, so flat areas keep their
            // level: at 100 everywhere, 500 - 400 = 100.
            Small(1, [this](int x, int y) {
                return 5 * At(x, y) - At(x, y - 1) - At(x, y + 1) - At(x - 1, y) - At(x + 1, y);
            });
            break;
        case 2:
            Small(1, [this](int x, int y) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += At(x + dx, y + dy);
                return 10 * At(x, y) - sum;
            });
            break;
        case 3:
            Small(2, [this](int x, int y) {
                int sum = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        sum += At(x + dx, y + dy);
                // Every window sample but the centre and the one two columns to its right.
                sum -= At(x, y) + At(x + 2, y);
                // 23 of the 25 samples remain in sum, so the weights add up to 29 - 23 = 6 and the
                // division restores the level: (2900 - 2300) / 6 = 100 on a flat 100.
                return (29 * At(x, y) - sum) / 6;
            });
            break;
        case 4: UnsharpMask(); break;
        default: break;
        }
    }

private:
    static constexpr int kLow = std::numeric_limits<T>::min();
    static constexpr int kHigh = std::numeric_limits<T>::max();
    static constexpr T kFill = std::numeric_limits<T>::min();

    // Source rows are packed at width_ samples, while Put steps by rowLength_, so padding at the
    // end of target rows is never written.
    int At(int x, int y) const { return src_[static_cast<std::size_t>(y) * width_ + x]; }
    void Put(int x, int y, int value)
    {
        // Clamped in int before narrowing, so that 300 becomes 255 in an unsigned byte instead of
        // wrapping to 44.
        dst_[static_cast<std::size_t>(y) * rowLength_ + x] = static_cast<T>(std::clamp(value, kLow, kHigh));
    }
    void FillAll()
    {
        for (int y = 0; y < height_; ++y)
            std::fill_n(dst_ + static_cast<std::size_t>(y) * rowLength_, width_, kFill);
    }

    // A window of radius r: results inside, the border of r pixels filled.
    template <typename Kernel>
    void Small(int r, Kernel kernel)
    {
        // This overwrites the whole picture area before any sample is read, which is why the
        // target must not overlap the source.
        FillAll();
        if (width_ < 2 * r + 1 || height_ < 2 * r + 1)
            return;
        for (int y = r; y < height_ - r; ++y)
            for (int x = r; x < width_ - r; ++x)
                Put(x, y, kernel(x, y));
    }

    // 2c minus the mean of the 31 x 31 box centred on c, for centres at 15 .. size - 17 in both
    // directions. The box sums are kept incrementally: one running sum per column over the 31
    // rows of the window, slid across the row.
    void UnsharpMask()
    {
        constexpr int kSide = 31;
        constexpr int kHalf = 15;
        FillAll();
        // Centres run from 15 to size - 17, so 32 samples give exactly one and 31 would give none;
        // the check also keeps the first sums below inside the image.
        if (width_ < kSide + 1 || height_ < kSide + 1)
            return;
        // int is wide enough for the later box total: 961 samples of 65535 make 62979135.
        std::vector<int> columnSums(static_cast<std::size_t>(width_), 0);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < width_; ++x)
                columnSums[static_cast<std::size_t>(x)] += At(x, y);
        for (int cy = kHalf; cy <= height_ - 17; ++cy) {
            if (cy > kHalf) {
                // Moving the centre down to row 16 adds row 31 and drops row 0 in each column.
                for (int x = 0; x < width_; ++x)
                    columnSums[static_cast<std::size_t>(x)] += At(x, cy + kHalf) - At(x, cy - kHalf - 1);
            }
            // Restarted on each row from columns 0 to 30, the box around column 15; each step to
            // the right then adds one column sum and drops one.
            int box = 0;
            for (int x = 0; x < kSide; ++x)
                box += columnSums[static_cast<std::size_t>(x)];
            for (int cx = kHalf; cx <= width_ - 17; ++cx) {
                if (cx > kHalf)
                    box += columnSums[static_cast<std::size_t>(cx + kHalf)] -
                           columnSums[static_cast<std::size_t>(cx - kHalf - 1)];
                Put(cx, cy, 2 * At(cx, cy) - box / (kSide * kSide));
            }
        }
    }

    const T* src_;
    T* dst_;
    int width_;
    int height_;
    int rowLength_;
};

template <typename T>
void Run(int strength, const void* source, void* target, int width, int height, int rowLength)
{
    Filter<T>(static_cast<const T*>(source), static_cast<T*>(target), width, height, rowLength).Run(strength);
}

}  // namespace

void SharpenPixels(int strength, const void* source, void* target, int width, int height, int rowLength,
                   int bitsPerSample, bool isSigned)
{
    if (strength < 1 || strength > 4 || source == nullptr || target == nullptr || width <= 0 || height <= 0 ||
        rowLength < width || bitsPerSample < 1 || bitsPerSample > 16)
        return;
    if (bitsPerSample <= 8) {
        if (isSigned)
            Run<std::int8_t>(strength, source, target, width, height, rowLength);
        else
            Run<std::uint8_t>(strength, source, target, width, height, rowLength);
    } else {
        if (isSigned)
            Run<std::int16_t>(strength, source, target, width, height, rowLength);
        else
            Run<std::uint16_t>(strength, source, target, width, height, rowLength);
    }
}

void MakeValuePlane(const std::uint8_t* colour, std::int16_t* plane, std::uint64_t pixelCount)
{
    for (std::uint64_t i = 0; i < pixelCount; ++i) {
        const std::uint8_t* p = colour + 3 * i;
        // The largest result, 255 * 128 = 32640, still fits in 16 signed bits.
        plane[i] = static_cast<std::int16_t>(std::max({p[0], p[1], p[2]}) * 128);
    }
}

void ApplyValuePlane(const std::int16_t* plane, std::uint8_t* colour, std::uint64_t pixelCount)
{
    for (std::uint64_t i = 0; i < pixelCount; ++i) {
        std::uint8_t* p = colour + 3 * i;
        // Hue by the hexcone model, the third byte taken as red, the first as blue; the same
        // roles going back keep the colour whatever the byte order.
        const float red = p[2];
        const float green = p[1];
        const float blue = p[0];
        const float v = std::max({red, green, blue});
        const float delta = v - std::min({red, green, blue});
        float saturation = 0;
        float hue = 0;
        // Grey and black pixels keep saturation 0, which avoids dividing by zero and makes the
        // rebuilt pixel grey.
        if (!(delta < 0.00001f || v == 0)) {
            saturation = delta / v;
            if (red == v)
                hue = 60 * (green - blue) / delta;
            else if (green == v)
                hue = 60 * (2 + (blue - red) / delta);
            else
                hue = 60 * (4 + (red - green) / delta);
            if (hue < 0)
                hue += 360;
        }
        float value = static_cast<float>(plane[i]) / 128;
        if (value > 255)
            value = 255;
        // The filter's fill for signed 16-bit samples, -32768, arrives here as -256, so border
        // pixels take back their own brightness, as does any other negative result.
        if (value < 0)
            value = v;
        float r = value, g = value, b = value;
        if (saturation != 0) {
            if (hue >= 360)
                hue = 0;
            // Example with bytes 50, 100, 200: v = 200, saturation 0.75 and hue 20, so sector 0
            // and f = 1/3. At a sharpened value of 240 the factors 1, 0.5 and 0.25 give about 240,
            // 120 and 60 for red, green and blue, the old proportions.
            const float h = hue / 60;
            const int sector = static_cast<int>(h);
            const float f = h - static_cast<float>(sector);
            const float pp = value * (1 - saturation);
            const float q = value * (1 - saturation * f);
            const float t = value * (1 - saturation * (1 - f));
            switch (sector) {
            case 0: r = value, g = t, b = pp; break;
            case 1: r = q, g = value, b = pp; break;
            case 2: r = pp, g = value, b = t; break;
            case 3: r = pp, g = q, b = value; break;
            case 4: r = t, g = pp, b = value; break;
            default: r = value, g = pp, b = q; break;
            }
        }
        p[2] = static_cast<std::uint8_t>(r);
        p[1] = static_cast<std::uint8_t>(g);
        p[0] = static_cast<std::uint8_t>(b);
    }
}
