#pragma once
// JPEG compression into memory and JPEG decoding into a QImage, on libjpeg. Each call has its
// own error exit, so calls may run on several threads at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QImage;

// Compresses rows of `width` x `components` bytes (components 1: grey, 3: R, G, B), each
// sample at most `maximum` (1..255; samples below 255 are scaled up to 0..255), at `quality`
// kept inside 5..95. Returns the JPEG's length (the output padded with 0xFF to an even
// length), or 0 with an empty output for a refused input or a library error.
std::size_t jpegCompress(const std::uint8_t* pixels, std::vector<std::uint8_t>& out, int width, int height,
                         int components, int maximum, int quality);

// Decodes a baseline or progressive JPEG file into a 24-bit image (grey files give equal
// channels); 0 when the file cannot be read or decoded.
int DecodeJPEG(QImage& bitmap, const std::string& path);
