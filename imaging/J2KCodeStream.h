#pragma once
// One JPEG 2000 code stream in memory, decoded with OpenJPEG into the sample layout of a
// DICOM frame. Fragments come from outside (downloaded or cached files), so every read here
// stays inside the bytes it is given and a stream that does not fit its frame fails before
// OpenJPEG allocates for it.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace J2KCodeStream {

struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Where the code stream lies in the bytes: all of them for a raw stream (SOC, SIZ), the
// contents of the first top-level code-stream box ("jp2c") of a JP2 file. None otherwise.
// A box that claims more bytes than there are is cut to the bytes there are.
std::optional<Span> Locate(const std::uint8_t* data, std::size_t length);

// The first component's precision (Ssiz & 0x7F, plus 1) from the SIZ segment of the code
// stream in the bytes; 0 when the stream is 48 bytes or shorter, does not begin with SOC and
// SIZ, or ends inside its SIZ segment.
int ReadPrecision(const std::uint8_t* data, std::size_t length);

enum class Colour { Monochrome2, RGB, YBRFull };

// What the frame buffer expects. With columns 0 any geometry is taken that fits the buffer.
struct FrameLayout {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t samples = 0;
    unsigned bytesPerSample = 1;  // 1, or 2 (host-order words)
    bool signedSamples = false;   // sign-extends narrow streams written as words
    bool isYBR = false;           // three components are reported as YBR_FULL, else RGB
};

// OpenJPEG's worker threads for one decode: up to 4 (several images decode at once), 1
// when the library was built without threads.
int DefaultThreadCount();

// Decodes the code stream (raw or inside a JP2 file) into `out`. Three components of
// equal size and precision are interleaved; otherwise the first component alone is written
// as monochrome. Samples are the low 8 bits (1 byte) or the low 16 bits (2 bytes) of
// OpenJPEG's values; a stream of 8 bits or fewer written as words is zero- or sign-extended
// from its low byte. Returns the bytes written, 0 on failure: no image, more than 16 bits,
// a geometry or component count other than the layout's, or more bytes than `outSize`.
std::size_t Decode(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t outSize,
                   const FrameLayout& layout, int threads, Colour& colour);

}  // namespace J2KCodeStream
