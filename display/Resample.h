#pragma once
// The resamplers of the image cell: they turn a source rectangle of an image's stored samples
// into screen pixels at their final size, in a buffer whose rows are padded to 4 pixels (BGR
// or BGRX). Every output row goes through the image's window/level lookup
// (AImage::ConvertRowToDisplay); the magnifications 2, 3 and 4 average in integers, the
// shrink works on raw samples with 4-bit fixed-point weights and converts only its output.

#include <cstdint>

class AImage;

struct CellResampleJob {
    const AImage* image = nullptr;         // converts rows and gives columns, rows and sample layout
    const std::uint8_t* pixels = nullptr;  // the image's (sharpened) stored samples
    int bytesPerPixel = 1;
    int stride = 0;                     // bytes per image row
    const std::uint8_t* lut = nullptr;  // the window/level lookup for `depth`
    int depth = 32;                     // output bits per pixel: 24 or 32
    int srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    float zoom = 1;
    std::uint8_t* out = nullptr;
    int outWidth = 0;  // pixels per output row (a multiple of 4)
    int outHeight = 0;
    // For 16-bit grey into 32 bits: the lookup spread into whole pixels (grey in the three
    // colour bytes, the fourth 0), so a sample converts with one load and one store.
    const std::uint32_t* greyPixels = nullptr;
    // What the resampler wrote, from the top-left corner; the rest of the buffer is cleared.
    mutable int writtenWidth = 0;
    mutable int writtenHeight = 0;

    int columns() const;
    int rows() const;
    const std::uint8_t* Row(int imageRow) const { return pixels + static_cast<std::int64_t>(imageRow) * stride; }
    std::uint8_t* OutRow(int row) const { return out + static_cast<std::int64_t>(row) * outWidth * (depth / 8); }
    // Converts `count` pixels of stored samples into the output layout.
    void Convert(const std::uint8_t* source, std::uint8_t* target, int count) const;
};

namespace CellResample {

// Which resampler a zoom takes.
enum class Kind { CopyRows, Magnify2, Magnify3, Magnify4, Bilinear, Shrink, None };
Kind Choose(float zoom, bool scaleToDestination, int samplesPerPixel, bool allowAnyShrink);
// Runs the resampler of that kind (AImagearea::CopyRows ... AImagearea::Shrink).
bool Run(Kind kind, const CellResampleJob& job);
// Output rows of large pictures are computed in bands on this many threads at most (1: on
// the calling thread only); the pixels are the same either way.
void SetBandThreads(int threads);
int GetBandThreads();

}  // namespace CellResample
