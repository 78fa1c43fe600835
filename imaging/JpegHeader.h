#pragma once
// A reader of JPEG (ITU-T T.81) headers in memory, up to the first scan: frame type,
// precision, size, components and the markers that decide the colour space. It accepts
// every coding process's frame header (baseline, extended, progressive, lossless,
// hierarchical, arithmetic), reads only inside the bytes it is given, and fails on a header
// cut short, on JPEG-LS data and on anything that is not JPEG. Colour spaces are decided
// as the IJG library does by default.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class JpegColorSpace { Unknown, Grayscale, RGB, YCbCr, CMYK, YCCK };

struct JpegComponent {
    std::uint8_t id = 0;
    std::uint8_t horizontalSampling = 0;
    std::uint8_t verticalSampling = 0;
    std::uint8_t quantTable = 0;
};

struct JpegHeader {
    std::uint8_t frameMarker = 0;  // the SOFn marker's second byte, 0xC0 to 0xCF
    int precision = 0;
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    std::vector<JpegComponent> components;
    bool sawJFIF = false;
    bool sawAdobe = false;
    std::uint8_t adobeTransform = 0;

    // Lossless coding (SOF3, SOF7, SOF11, SOF15).
    bool IsLossless() const;
    // The colour space the stream is coded in.
    JpegColorSpace StreamColorSpace() const;
    // The colour space the library decodes into by default (YCbCr to RGB, YCCK to CMYK).
    JpegColorSpace OutputColorSpace() const;
};

// Reads the header from the start of the data (SOI) to the first start-of-scan. False when
// the data ends first, a marker segment is malformed, the data is not JPEG, the frame
// marker is missing, doubled or not one of T.81's, or a marker no T.81 header holds (such as
// JPEG-LS's SOF55) appears.
bool ReadJpegHeader(const std::uint8_t* data, std::size_t length, JpegHeader& header);

// Whether the DICOM toolkit's JPEG decoder would never end its search for the sample precision
// in this fragment. Before it decodes a frame, the decoder walks the frame's first fragment
// from marker to marker; a frame header ends the walk, and so does anything that is not a
// marker. A TEM marker (FF 01) on that walk is never stepped over, and the decoder then spins
// for good. Conforming data reaches its frame header first.
bool ToolkitPrecisionScanStalls(const std::uint8_t* data, std::size_t length);
