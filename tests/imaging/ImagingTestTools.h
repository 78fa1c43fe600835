#pragma once
// Helpers of the imaging tests: running the DICOM toolkit's and OpenJPEG's command-line tools
// as oracles, reading what they write, and opening test files as images.

#include "imaging/AImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DcmDataset;
class DcmItem;
class DcmTagKey;

namespace imgtest {

// Runs a program with an argument vector (no shell); its standard output goes to `output`
// when given, else is dropped. The exit status, -1 when it could not start.
int Run(const std::vector<std::string>& argv, const std::filesystem::path& output = {});
// True when the program is on PATH.
bool HaveTool(const std::string& name);

// A binary PGM (P5) or PPM (P6) image; 16-bit samples (maxval above 255) are turned from the
// format's big-endian order into host order.
struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;
    int maxval = 0;
    std::vector<std::uint8_t> data;
};
bool ReadPnm(const std::filesystem::path& path, Pnm& image);

// What `dcmdump -q -Un +L file` prints of a file. The files of the test-data folder are dumped
// together by one run of the tool (+F heads each file's part with its name) the first time one
// of them is asked for, and the parts are kept for the process; any other file, or every file
// when that run fails, gets a run of its own. False when the tool fails (on that file).
bool DumpText(const std::filesystem::path& file, std::string& text);

// The top-level attributes as dcmdump prints them: tag "(gggg,eeee)" to value text (brackets
// removed, "(no value available)" as empty).
// With `within` (a sequence's tag, "(5200,9229)"), the attributes at any depth inside that
// top-level sequence instead, the first occurrence of each.
std::map<std::string, std::string> DumpAttributes(const std::filesystem::path& file, const std::string& within = {});

// The pixel data dcmdump +W writes of a native file: the top-level Pixel Data's bytes.
std::vector<std::uint8_t> DumpPixelData(const std::filesystem::path& nativeFile, const std::filesystem::path& folder);

// A small image file made here with the toolkit: Secondary Capture, explicit little endian.
struct SyntheticImage {
    int rows = 12;
    int columns = 12;
    int bitsAllocated = 8;
    int bitsStored = 8;
    int highBit = 7;
    int pixelRepresentation = 0;
    int samplesPerPixel = 1;
    std::string photometric = "MONOCHROME2";
    std::vector<std::uint8_t> pixels;  // as stored; filled with the index when empty
    std::function<void(DcmDataset&)> extra;
};
void WriteSyntheticImage(const std::filesystem::path& file, const SyntheticImage& image);
// Writes a lookup table descriptor (entries, first mapped value, bits per entry) as three US values.
void PutTableDescriptor(DcmItem& item, const DcmTagKey& tag, int entries, int firstMapped, int bits);

// Every file of the test-data folder, relative to it, in name order; none without the test data.
std::vector<std::string> TestDataFiles();

// Every file of the test data that holds an image (not the structured report, the
// presentation state, the key objects or the DICOMDIR), relative to the test-data folder;
// none without the test data.
std::vector<std::string> ImageFiles();

// The uncompressed twin of a test file whose code stream the tools read differently from its
// dataset (relative to the test-data folder, as the file is named), else empty: the twin is the
// reference for its decode and its display.
std::string UncompressedTwin(const std::string& relative);

// The name generator of a suite over the test-data files: a case's name is the file's relative
// path with every character other than a letter or a digit as "_" ("dicomdir/77654033/CR1/6154"
// gives "dicomdir_77654033_CR1_6154").
std::string FileTestName(const ::testing::TestParamInfo<std::string>& info);

// The file's bytes with every whole 8-byte block enciphered under the key, as a medium holds them.
void WriteEnciphered(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& key);

// Registers the image decoders and creates the image memory budget, as start-up does.
void RegisterDecoders();

// The SOP instance UID the series list gives an image whose file has none.
inline constexpr const char* kSeriesListUID = "1.2.826.0.1.3680043.2.1143.999";

// An image on a plain file, attributes read (bSimpleCheck: no series needed); null on failure.
std::unique_ptr<AImage> OpenImage(const std::filesystem::path& file);

// OpenJPEG's decode of the first frame of a JPEG 2000 file as interleaved samples of 1 or 2
// bytes (host order).
bool OpenJpegDecode(const std::filesystem::path& file, const std::filesystem::path& folder, int components,
                    int bytesPerSample, std::vector<std::uint8_t>& out);

// The decoded frame before any post-processing.
bool DecodeFrame(AImage& image, int frame, std::vector<std::uint8_t>& out);

}  // namespace imgtest

// Reaches the image's private decoding step for the oracle comparisons.
class AImageTestAccess {
public:
    static bool Decode(AImage& image) { return image.DecodeCurrentFrame(); }
    static const std::string& ColourModel(const AImage& image) { return image.decodedColorModel_; }
};
