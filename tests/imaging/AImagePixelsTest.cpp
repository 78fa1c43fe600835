/*
 * Checks what LoadPixelData leaves in an image's buffer against independent decoders and
 * hand-computed values. Frames from files are compared with the output of DCMTK's command-line
 * tools or OpenJPEG; fixtures written on the spot cover bit layouts, rescaling, palettes, YCbCr
 * and overlays. Most colour tests go through ExpectColourLikeDcmj2pnm, which reloads one image
 * frame by frame and allows a given difference. Other tests check the memory budget, sharpened
 * copies, and input that must be refused. Fixtures and tool output go into temporary folders.
 */
#include "imaging/AImage.h"

#include "imaging/ImageFilters.h"
#include "imaging/MemoryManager.h"
#include "imaging/TransferSyntax.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Chooses the reference decoder: the DCMTK tools used below do not decode JPEG 2000, so these four
// syntaxes go to OpenJPEG.
bool IsJpeg2000(int number)
{
    return number == TransferSyntax::kJPEG2000LosslessOnly || number == TransferSyntax::kJPEG2000 ||
           number == TransferSyntax::kJPEG2000MulticomponentLosslessOnly ||
           number == TransferSyntax::kJPEG2000Multicomponent;
}

// The toolkit's own decode of every frame, written as a native file and read back with dcmdump +W.
bool ToolkitDecode(const fs::path& file, int transferSyntax, const fs::path& folder, Bytes& out)
{
    // The name is fixed, so two calls with the same folder would overwrite each other's result.
    const fs::path native = folder / "native.dcm";
    std::vector<std::string> argv;
    // The range test relies on the JPEG process constants being numbered without a foreign syntax
    // between the first and the last. Whatever matches no branch goes to dcmconv, which rewrites
    // implicit or big-endian data as explicit little endian.
    if (transferSyntax >= TransferSyntax::kJPEGProcess1 && transferSyntax <= TransferSyntax::kJPEGProcess14SV1)
        argv = {"dcmdjpeg", file.string(), native.string()};
    else if (transferSyntax == TransferSyntax::kJPEGLSLossless || transferSyntax == TransferSyntax::kJPEGLSLossy)
        argv = {"dcmdjpls", file.string(), native.string()};
    else if (transferSyntax == TransferSyntax::kRLELossless)
        argv = {"dcmdrle", file.string(), native.string()};
    else
        argv = {"dcmconv", "+te", file.string(), native.string()};
    if (imgtest::Run(argv) != 0)
        return false;
    out = imgtest::DumpPixelData(native, folder / "raw");
    // An empty dump counts as a failure. Otherwise the frame size would be 0 and comparing empty
    // ranges would succeed for each frame.
    return !out.empty();
}

// The parameter is a path relative to the test data folder.
class AImagePixelsFileTest : public ::testing::TestWithParam<std::string> {};

TEST_P(AImagePixelsFileTest, EveryFrameDecodesAsTheToolkitDecodes)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / GetParam();
    auto image = imgtest::OpenImage(file);
    ASSERT_TRUE(image);
    vqtest::TempDir dir;
    Bytes reference;
    const std::string twin = imgtest::UncompressedTwin(GetParam());
    // A file with an uncompressed twin is compared with the twin's samples, before its own syntax
    // is considered. Without a twin, JPEG 2000 goes to OpenJPEG and the rest to the DCMTK tools.
    const bool haveReference =
        !twin.empty()
            ? ToolkitDecode(vqtest::TestDataDir() / twin, TransferSyntax::kLittleEndianExplicit, dir.path(), reference)
        : IsJpeg2000(image->transferSyntax)
            ? imgtest::OpenJpegDecode(file, dir.path(), image->sampsperpix, image->BytesPerSample(), reference)
            : ToolkitDecode(file, image->transferSyntax, dir.path(), reference);
    ASSERT_TRUE(haveReference);
    // The reference holds all frames end to end. With two or more frames, a single pad byte at the
    // end vanishes in the integer division.
    const std::size_t frameSize = reference.size() / static_cast<std::size_t>(image->numberOfFrames);
    for (int frame = 0; frame < image->numberOfFrames; ++frame) {
        Bytes decoded;
        const bool ok = imgtest::DecodeFrame(*image, frame, decoded);
        EXPECT_TRUE(ok) << "frame " << frame;
        // A frame that failed to decode has nothing to compare, and the failure is already
        // recorded.
        if (!ok)
            break;
        // The decoded frame may be longer than the reference, for instance by padding, so only the
        // reference's length is compared.
        ASSERT_GE(decoded.size(), frameSize);
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(frameSize),
                               reference.begin() + static_cast<std::ptrdiff_t>(frameSize * frame)))
            << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(TestData, AImagePixelsFileTest, ::testing::ValuesIn(imgtest::ImageFiles()),
                         imgtest::FileTestName);
// Without test data the list of files is empty, which googletest would otherwise report as a
// failure of its own.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AImagePixelsFileTest);

// Made here: a copy of a file whose one JPEG stream lies in a fragment of its own (explicit
// little endian, undefined-length pixel data), with the two bytes of a TEM marker (FF 01)
// inserted at `offset` in that stream and the fragment's length raised to match.
void WithTemMarker(const fs::path& from, const fs::path& to, std::size_t offset)
{
    std::string bytes = vqtest::ReadFile(from);
    // Finds the start-of-image marker and the FF of the marker after it. This takes the first
    // match in the file, so the header must not contain these bytes.
    const std::size_t start = bytes.find("\xFF\xD8\xFF");
    ASSERT_NE(start, std::string::npos);
    // Item tag and length take the 8 bytes before the stream; without them the reads below would
    // start before the file.
    ASSERT_GE(start, 8u);
    // The item tag (FFFE,E000) in little endian. Finding it here also proves that the stream
    // starts at the beginning of its fragment. The explicit count is needed because the tag
    // contains a zero byte.
    ASSERT_EQ(bytes.compare(start - 8, 4, "\xFE\xFF\x00\xE0", 4), 0);
    std::uint32_t length = 0;
    // The length is copied as it lies in the file, which assumes a little-endian host. Adding 2
    // keeps it even, as DICOM requires of fragments.
    std::memcpy(&length, bytes.data() + start - 4, 4);
    length += 2;
    std::memcpy(bytes.data() + start - 4, &length, 4);
    // The insertion comes behind the length field, so start stays valid. The offset counts from
    // the first byte of the stream.
    bytes.insert(start + offset, "\xFF\x01", 2);
    vqtest::WriteFile(to, bytes);
}

TEST(AImagePixelsTest, AJpegFrameTheToolkitsDecoderWouldNeverEndOnIsRefused)
{
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir dir;
    const fs::path source = vqtest::TestDataDir() / "SC_rgb_jpeg_dcmtk.dcm";
    const std::string bytes = vqtest::ReadFile(source);
    const std::size_t start = bytes.find("\xFF\xD8\xFF");
    // The baseline frame header, searched from the start of the stream so that earlier bytes in
    // the file cannot match.
    const std::size_t frame = bytes.find("\xFF\xC0", start);
    ASSERT_NE(frame, std::string::npos);
    // Offset just past the frame header, from the stream's start: two marker bytes plus the
    // big-endian length, which counts its own two bytes. With three components the length is 8 + 3
    // x 3 = 17, so the offset is 19 past the header's marker.
    const std::size_t afterFrame =
        frame - start + 2 +
        ((static_cast<unsigned char>(bytes[frame + 2]) << 8) | static_cast<unsigned char>(bytes[frame + 3]));

    // Right after SOI the toolkit's precision scan meets the marker and never leaves it: its own
    // tool spins until it is stopped.
    WithTemMarker(source, dir / "stalls.dcm", 2);
    // The timeout command returns 124 when it had to stop the program, so this shows that the tool
    // hangs. The limit keeps the test itself from hanging.
    EXPECT_EQ(imgtest::Run({"timeout", "1", "dcmdjpeg", (dir / "stalls.dcm").string(), (dir / "out.dcm").string()}),
              124);
    auto stalls = imgtest::OpenImage(dir / "stalls.dcm");
    ASSERT_TRUE(stalls);
    // The load has to return false instead of entering the decoder, and no buffer may remain
    // afterwards.
    EXPECT_FALSE(stalls->LoadPixelData());
    EXPECT_EQ(stalls->GetPixelBufferSize(), 0u);

    // After the frame header the scan has ended, and the decoder passes over the marker.
    WithTemMarker(source, dir / "passes.dcm", afterFrame);
    EXPECT_EQ(imgtest::Run({"dcmdjpeg", (dir / "passes.dcm").string(), (dir / "out.dcm").string()}), 0);
    auto passes = imgtest::OpenImage(dir / "passes.dcm");
    auto original = imgtest::OpenImage(source);
    ASSERT_TRUE(passes && original);
    Bytes decoded;
    Bytes expected;
    // The marker carries no image data, so the samples must equal those of the unchanged file.
    ASSERT_TRUE(imgtest::DecodeFrame(*passes, 0, decoded));
    ASSERT_TRUE(imgtest::DecodeFrame(*original, 0, expected));
    EXPECT_EQ(decoded, expected);
}

TEST(AImagePixelsTest, BuffersComeFromTheBudgetAndGoBack)
{
    VQ_REQUIRE_TESTDATA();
    auto image = imgtest::OpenImage(vqtest::TestDataDir() / "OT-PAL-8-face.dcm");
    ASSERT_TRUE(image);
    // The budget is shared by the whole process and may already be in use, so the test compares
    // differences from the starting value.
    const CMemoryManager* budget = CMemoryManager::GetInstance();
    ASSERT_NE(budget, nullptr);
    const std::uint64_t before = budget->GetUsed();
    ASSERT_TRUE(image->LoadPixelData());
    // The palette result replaced the frame: only its n x 3 bytes are counted.
    EXPECT_EQ(budget->GetUsed() - before, image->GetPixelBufferSize());
    EXPECT_EQ(image->GetPixelBufferSize(), 3u * image->width * image->height);
    // The sharpened copy is as large as the pixel buffer and counts in addition to it, so usage
    // doubles.
    image->GetSharpenedPixels(2);
    EXPECT_EQ(budget->GetUsed() - before, 2 * image->GetPixelBufferSize());
    // Frees the pixels and the sharpened copy together; usage must return exactly to its starting
    // value.
    image->FreePixelBuffers();
    EXPECT_EQ(budget->GetUsed(), before);
    EXPECT_FALSE(image->ArePixelsLoaded());
}

TEST(AImagePixelsTest, TheSixMrSmallFilesGiveTheSameBuffer)
{
    VQ_REQUIRE_TESTDATA();
    // One picture in six encodings. The first file's buffer becomes the reference for the others,
    // so byte order and compression must leave no trace.
    const char* files[] = {"MR_small.dcm",     "MR_small_implicit.dcm",         "MR_small_bigendian.dcm",
                           "MR_small_RLE.dcm", "MR_small_jpeg_ls_lossless.dcm", "MR_small_jp2klossless.dcm"};
    Bytes first;
    for (const char* name : files) {
        auto image = imgtest::OpenImage(vqtest::TestDataDir() / name);
        ASSERT_TRUE(image) << name;
        ASSERT_TRUE(image->LoadPixelData()) << name;
        const Bytes pixels(image->GetPixels(), image->GetPixels() + image->GetPixelBufferSize());
        if (first.empty())
            first = pixels;
        EXPECT_EQ(pixels, first) << name;
        EXPECT_EQ(image->issigned, 1) << name;
    }
}

TEST(AImagePixelsTest, DicomdirCTsHoldStoredValueMinus1024)
{
    VQ_REQUIRE_TESTDATA();
    int checked = 0;
    for (const std::string& relative : imgtest::ImageFiles()) {
        // Keeps the CT files of the dicomdir folder; rfind with position 0 tests whether the path
        // starts with the prefix.
        if (relative.rfind("dicomdir/", 0) != 0 || relative.find("/CT") == std::string::npos)
            continue;
        SCOPED_TRACE(relative);
        vqtest::TempDir dir;
        // The stored words as dumped, before any rescale.
        const Bytes stored = imgtest::DumpPixelData(vqtest::TestDataDir() / relative, dir.path());
        auto image = imgtest::OpenImage(vqtest::TestDataDir() / relative);
        ASSERT_TRUE(image);
        ASSERT_TRUE(image->LoadPixelData());
        EXPECT_EQ(image->issigned, 1);
        const std::size_t n = stored.size() / 2;
        // The buffer may be longer than the samples, so the loop below stays within the stored
        // count.
        ASSERT_GE(image->GetPixelBufferSize(), n * 2);
        for (std::size_t i = 0; i < n; ++i) {
            std::int16_t in;
            std::int16_t out;
            std::memcpy(&in, &stored[2 * i], 2);
            std::memcpy(&out, image->GetPixels() + 2 * i, 2);
            // A stored 0 becomes -1024. The subtraction is done in int and clipped at the lower
            // end: -32000 would give -33024 and must become -32768, not wrap to a positive value.
            ASSERT_EQ(out, std::max(-32768, in - 1024)) << i;
        }
        ++checked;
    }
    // Makes sure that the path filter matched files; with none, the loop would check nothing.
    EXPECT_GE(checked, 9);
}

// dcmj2pnm's rendering of every frame of a colour image.
std::vector<imgtest::Pnm> Dcmj2pnm(const fs::path& file, const fs::path& folder, int frames)
{
    std::vector<imgtest::Pnm> images;
    const fs::path base = folder / "frame";
    // With +Fa the tool writes one file for each frame, named with the base and the frame number
    // from 0. On failure the list is empty, and callers notice this by comparing its size with the
    // number of frames.
    if (imgtest::Run({"dcmj2pnm", "+Fa", file.string(), base.string()}) != 0)
        return images;
    for (int f = 0; f < frames; ++f) {
        imgtest::Pnm pnm;
        if (!imgtest::ReadPnm(folder / ("frame." + std::to_string(f) + ".ppm"), pnm))
            break;
        images.push_back(std::move(pnm));
    }
    return images;
}

// Largest difference between two bytes at the same place, over the length of b. The first buffer
// must hold at least that many bytes, so check its size before calling.
int LargestDifference(const std::uint8_t* a, const Bytes& b)
{
    int largest = 0;
    for (std::size_t i = 0; i < b.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return largest;
}

// Compares each frame with dcmj2pnm's rendering and lets no byte differ by more than the
// tolerance. Use 0 where no colour conversion is involved, and a small number where rounding may
// differ.
void ExpectColourLikeDcmj2pnm(const fs::path& file, int tolerance)
{
    SCOPED_TRACE(file.string());
    auto image = imgtest::OpenImage(file);
    ASSERT_TRUE(image);
    vqtest::TempDir dir;
    const auto expected = Dcmj2pnm(file, dir.path(), image->numberOfFrames);
    // A frame that could not be read makes the list shorter, so this also guards the indexing
    // below.
    ASSERT_EQ(static_cast<int>(expected.size()), image->numberOfFrames);
    for (int frame = 0; frame < image->numberOfFrames; ++frame) {
        // Dropping the previous frame's buffers before currentFrame changes makes each load start
        // from the file again.
        image->FreePixelBuffers();
        image->currentFrame = frame;
        ASSERT_TRUE(image->LoadPixelData()) << "frame " << frame;
        EXPECT_EQ(image->sampsperpix, 3);
        ASSERT_EQ(expected[frame].channels, 3);
        ASSERT_GE(image->GetPixelBufferSize(), expected[frame].data.size());
        EXPECT_LE(LargestDifference(image->GetPixels(), expected[frame].data), tolerance) << "frame " << frame;
    }
}

TEST(AImagePixelsTest, PaletteAndPlanarColourEqualDcmj2pnm)
{
    VQ_REQUIRE_TESTDATA();
    // Palette lookup and reordering of planes involve no rounding, hence the tolerance of 0.
    for (const char* name : {"OT-PAL-8-face.dcm", "OBXXXX1A.dcm", "US-PAL-8-10x-echo.dcm", "color-pl.dcm"})
        ExpectColourLikeDcmj2pnm(vqtest::TestDataDir() / name, 0);
    // RLE colour made here from the planar file.
    vqtest::TempDir dir;
    const fs::path rle = dir / "color-rle.dcm";
    ASSERT_EQ(imgtest::Run({"dcmcrle", (vqtest::TestDataDir() / "color-pl.dcm").string(), rle.string()}), 0);
    ExpectColourLikeDcmj2pnm(rle, 0);
    // And from an interleaved one (PlanarConfiguration 0 in the file).
    const fs::path rgb = dir / "rgb.dcm";
    const fs::path rgbRle = dir / "rgb-rle.dcm";
    ASSERT_EQ(imgtest::Run({"dcmdjpeg", (vqtest::TestDataDir() / "SC_rgb_jpeg_dcmtk.dcm").string(), rgb.string()}), 0);
    ASSERT_EQ(imgtest::Run({"dcmcrle", rgb.string(), rgbRle.string()}), 0);
    // RLE stores each colour plane in a segment of its own, even when this attribute says
    // interleaved. The check makes sure that the fixture has that combination, which a decoder
    // trusting the attribute would get wrong.
    ASSERT_EQ(imgtest::DumpAttributes(rgbRle)["(0028,0006)"], "0");
    ExpectColourLikeDcmj2pnm(rgbRle, 0);
}

TEST(AImagePixelsTest, YCbCrFilesComeWithinTwoLevelsOfDcmj2pnm)
{
    VQ_REQUIRE_TESTDATA();
    for (const char* name : {"SC_rgb_jpeg_dcmtk.dcm", "SC_rgb_dcmtk_+eb+cy+np.dcm"})
        ExpectColourLikeDcmj2pnm(vqtest::TestDataDir() / name, 2);
    // An uncompressed YBR_FULL file made here from the JPEG one, its samples left in YCbCr.
    vqtest::TempDir dir;
    const fs::path ybr = dir / "ybr_full.dcm";
    // By default dcmdjpeg converts to RGB; this option leaves the samples as they are. The next
    // assertion confirms it, because an RGB file would not test the conversion.
    ASSERT_EQ(imgtest::Run({"dcmdjpeg", "--conv-never", (vqtest::TestDataDir() / "SC_rgb_jpeg_dcmtk.dcm").string(),
                            ybr.string()}),
              0);
    ASSERT_EQ(imgtest::DumpAttributes(ybr)["(0028,0004)"], "YBR_FULL");
    ExpectColourLikeDcmj2pnm(ybr, 2);
    auto image = imgtest::OpenImage(ybr);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->LoadPixelData());
    // The colour model still names the file's encoding after loading, although the buffer holds
    // RGB. Code that reads it must not convert a second time.
    EXPECT_EQ(AImageTestAccess::ColourModel(*image), "YBR_FULL");
}

TEST(AImagePixelsTest, YCbCrUsesTheFullRangeEquations)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage synthetic;
    synthetic.rows = 1;
    synthetic.columns = 4;
    synthetic.samplesPerPixel = 3;
    synthetic.photometric = "YBR_FULL";
    // Four pixels of Y, Cb, Cr. Grey 235 stays 235, where video-range equations would make it
    // white. For 81, 90, 240: R = 81 + 1.402 x 112 = 238, G = 81 + 13.1 - 80.0 = 14 and B = 81 -
    // 1.772 x 38 = 14. For 0, 200, 200 green would be about -76 and is clipped to 0.
    synthetic.pixels = {128, 128, 128, 235, 128, 128, 81, 90, 240, 0, 200, 200};
    imgtest::WriteSyntheticImage(dir / "ybr.dcm", synthetic);
    auto image = imgtest::OpenImage(dir / "ybr.dcm");
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->LoadPixelData());
    const Bytes rgb(image->GetPixels(), image->GetPixels() + 12);
    EXPECT_EQ(rgb, (Bytes{128, 128, 128, 235, 235, 235, 238, 14, 14, 101, 0, 128}));
}

TEST(AImagePixelsTest, Jpeg2000ColourEqualsOpenJpeg)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / "GDCMJ2K_TextGBR.dcm";
    auto image = imgtest::OpenImage(file);
    ASSERT_TRUE(image);
    vqtest::TempDir dir;
    Bytes expected;
    // Three samples per pixel of one byte each. The image's buffer may be longer, so only the
    // length OpenJPEG delivers is compared.
    ASSERT_TRUE(imgtest::OpenJpegDecode(file, dir.path(), 3, 1, expected));
    ASSERT_TRUE(image->LoadPixelData());
    ASSERT_GE(image->GetPixelBufferSize(), expected.size());
    EXPECT_EQ(Bytes(image->GetPixels(), image->GetPixels() + expected.size()), expected);
}

// Grey fixtures made here: stored bits, rescale and signedness.
TEST(AImagePixelsTest, GreySamplesKeepTheirStoredBitsAndRescale)
{
    const auto word = [](int value) { return static_cast<std::uint16_t>(value); };
    // In 12 bits -1000 is 0xC18. Low-aligned with junk it is stored as 0xAC18, and the top four
    // bits must be dropped before the sign is extended. High-aligned it is 0xC185, and the shift
    // by 4 removes the low junk. An intercept of -1024 turns an unsigned 0 into -1024, so the
    // result must become signed. 60000 + 10000 exceeds 16 bits and is clipped to 65535. A negative
    // slope sets the invert flag.
    const struct {
        const char* what;
        int bitsStored;
        int highBit;
        int representation;
        const char* slope;
        const char* intercept;
        std::uint16_t stored;
        int expected;
        int isSigned;
        int invert;
    } cases[] = {
        {"signed 12 bits, low-aligned, junk above", 12, 11, 1, "1", "0", word((-1000 & 0xFFF) | 0xA000), -1000, 1, 0},
        {"signed 12 bits, high-aligned", 12, 15, 1, "1", "0", word(((-1000 & 0xFFF) << 4) | 0x5), -1000, 1, 0},
        {"unsigned 12 bits, high-aligned", 12, 15, 0, "1", "0", word((3000 << 4) | 0xF), 3000, 0, 0},
        {"unsigned 12 bits CT-like", 12, 11, 0, "1", "-1024", 0, -1024, 1, 0},
        {"unsigned 16 bits clipped", 16, 15, 0, "1", "10000", 60000, 65535, 0, 0},
        {"negative slope", 12, 11, 0, "-1", "0", 100, 0, 0, 1},
    };
    vqtest::TempDir dir;
    int index = 0;
    for (const auto& c : cases) {
        imgtest::SyntheticImage synthetic;
        synthetic.rows = synthetic.columns = 4;
        synthetic.bitsAllocated = 16;
        synthetic.bitsStored = c.bitsStored;
        synthetic.highBit = c.highBit;
        synthetic.pixelRepresentation = c.representation;
        // 4 x 4 pixels of two bytes, all with the same stored value, so looking at the first pixel
        // is enough.
        synthetic.pixels.resize(32);
        for (int i = 0; i < 16; ++i)
            std::memcpy(&synthetic.pixels[static_cast<std::size_t>(2 * i)], &c.stored, 2);
        synthetic.extra = [&c](DcmDataset& data) {
            data.putAndInsertString(DCM_RescaleSlope, c.slope);
            data.putAndInsertString(DCM_RescaleIntercept, c.intercept);
        };
        const fs::path file = dir / ("grey" + std::to_string(index++) + ".dcm");
        imgtest::WriteSyntheticImage(file, synthetic);
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image) << c.what;
        ASSERT_TRUE(image->LoadPixelData()) << c.what;
        // The word has to be read with the signedness the image reports: 65535 read as signed
        // would be -1.
        const int value = image->issigned
                              ? static_cast<int>(*reinterpret_cast<const std::int16_t*>(image->GetPixels()))
                              : static_cast<int>(*reinterpret_cast<const std::uint16_t*>(image->GetPixels()));
        EXPECT_EQ(value, c.expected) << c.what;
        EXPECT_EQ(image->issigned, c.isSigned) << c.what;
        EXPECT_EQ(image->isinvertcontrast, c.invert) << c.what;
    }
}

TEST(AImagePixelsTest, PaletteWithFirstMappedValueEqualsDcmj2pnm)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage synthetic;
    synthetic.rows = 16;
    synthetic.columns = 16;
    synthetic.photometric = "PALETTE COLOR";
    synthetic.extra = [](DcmDataset& data) {
        // 200 entries, the first for stored value 10, each of 16 bits. Values 10 to 209 therefore
        // have their own entry.
        const Uint16 descriptor[3] = {200, 10, 16};
        std::vector<Uint16> red(200), green(200), blue(200);
        for (int i = 0; i < 200; ++i) {
            // The three tables fill the low byte differently: zero for red, a repeat of the high
            // byte for green, 0x80 for blue. Rounding instead of taking the high byte would show
            // in blue.
            red[static_cast<std::size_t>(i)] = static_cast<Uint16>((i + 40) * 256);
            green[static_cast<std::size_t>(i)] = static_cast<Uint16>((255 - i) * 257);
            blue[static_cast<std::size_t>(i)] = static_cast<Uint16>((i * 7 % 256) * 256 + 0x80);
        }
        for (const DcmTagKey& tag :
             {DCM_RedPaletteColorLookupTableDescriptor, DCM_GreenPaletteColorLookupTableDescriptor,
              DCM_BluePaletteColorLookupTableDescriptor})
            data.putAndInsertUint16Array(tag, descriptor, 3);
        data.putAndInsertUint16Array(DCM_RedPaletteColorLookupTableData, red.data(), 200);
        data.putAndInsertUint16Array(DCM_GreenPaletteColorLookupTableData, green.data(), 200);
        data.putAndInsertUint16Array(DCM_BluePaletteColorLookupTableData, blue.data(), 200);
    };
    const fs::path file = dir / "palette.dcm";
    imgtest::WriteSyntheticImage(file, synthetic);
    ExpectColourLikeDcmj2pnm(file, 0);
    auto image = imgtest::OpenImage(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->paletteFirstMapped, 10);
    ASSERT_TRUE(image->LoadPixelData());
    // Value 0 lies below the first mapped value: the first entry. Value 255 beyond the table: the last.
    EXPECT_EQ(image->GetPixels()[0], 40);
    // The last entry is number 199, whose red is 199 + 40 = 239.
    EXPECT_EQ(image->GetPixels()[3 * 255], 239);
    // Value 15 is entry 15 - 10 = 5, so red is 5 + 40 = 45. Ignoring the first mapped value would
    // give 55.
    EXPECT_EQ(image->GetPixels()[3 * 15], 45);
}

// An overlay group of `frames` frames over a 16 x 16 image, the bits at the given pixels of
// every frame, plus a pad byte when asked.
void AddOverlay(DcmDataset& data, Uint16 group, int frames, std::vector<int> pixels, bool pad, int side = 16)
{
    const int n = side * side;
    // The size is rounded up to whole bytes for each frame, while the bit index below runs on
    // without gaps. With 16 x 16 pixels the two agree, at 32 bytes a frame; 9 x 9 needs 11 bytes
    // and is used with one frame.
    Bytes bits(static_cast<std::size_t>((n + 7) / 8 * frames + (pad ? 1 : 0)), 0);
    for (int f = 0; f < frames; ++f)
        for (int p : pixels) {
            // For p = 5 the frames get pixels 5, 6 and 7. A pixel near the end of a frame would
            // spill into the next, so p + f must stay below n.
            const int bit = f * n + p + f;  // a different pixel in every frame
            bits[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1 << (bit % 8));
        }
    data.putAndInsertUint16(DcmTagKey(group, 0x0010), static_cast<Uint16>(side));
    data.putAndInsertUint16(DcmTagKey(group, 0x0011), static_cast<Uint16>(side));
    data.putAndInsertString(DcmTagKey(group, 0x0040), "G");
    // One bit allocated at position 0 describes an overlay with bits of its own, in contrast to
    // those embedded in the pixels.
    data.putAndInsertUint16(DcmTagKey(group, 0x0100), 1);
    data.putAndInsertUint16(DcmTagKey(group, 0x0102), 0);
    data.putAndInsertString(DcmTagKey(group, 0x0015), std::to_string(frames).c_str());
    data.putAndInsertUint8Array(DcmTagKey(group, 0x3000), bits.data(), static_cast<unsigned long>(bits.size()));
}

TEST(AImagePixelsTest, OverlayGroupsOfOneAndThreeFramesMergeIntoOnePlane)
{
    vqtest::TempDir dir;
    // Both orders, because the plane must have room for three frames whichever group is read
    // first.
    for (const bool threeFirst : {false, true}) {
        imgtest::SyntheticImage synthetic;
        synthetic.rows = synthetic.columns = 16;
        synthetic.extra = [threeFirst](DcmDataset& data) {
            AddOverlay(data, 0x6000, threeFirst ? 3 : 1, {5}, false);
            AddOverlay(data, 0x6002, threeFirst ? 1 : 3, {200}, false);
        };
        const fs::path file = dir / (threeFirst ? "three_one.dcm" : "one_three.dcm");
        imgtest::WriteSyntheticImage(file, synthetic);
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image);
        const auto& plane = image->GetOverlayPlane();
        // The plane has one byte for each pixel, and the larger frame count decides its length.
        ASSERT_EQ(plane.size(), 3u * 256u);
        std::vector<std::size_t> set;
        for (std::size_t i = 0; i < plane.size(); ++i)
            if (plane[i])
                set.push_back(i);
        const int three = threeFirst ? 5 : 200;
        const int one = threeFirst ? 200 : 5;
        // The single frame appears in frame 0 only and is not repeated. With the three-frame group
        // at pixel 5 the set bytes are 5, 200, 256 + 6 = 262 and 512 + 7 = 519. The first two are
        // sorted because the plane is scanned in ascending order.
        std::vector<std::size_t> expected = {
            static_cast<std::size_t>(std::min(one, three)), static_cast<std::size_t>(std::max(one, three)),
            static_cast<std::size_t>(256 + three + 1), static_cast<std::size_t>(512 + three + 2)};
        EXPECT_EQ(set, expected) << (threeFirst ? "three frames first" : "one frame first");
    }
}

TEST(AImagePixelsTest, PaddedOverlayDataLoadsAndWrongLengthsAreRefused)
{
    vqtest::TempDir dir;
    for (const bool pad : {true, false}) {
        imgtest::SyntheticImage synthetic;
        synthetic.rows = synthetic.columns = 9;  // 81 bits: 11 bytes, 12 with the pad
        // The first and the last pixel: bit 80 is the lowest bit of byte 10, so losing the last,
        // partly filled byte would show.
        synthetic.extra = [pad](DcmDataset& data) { AddOverlay(data, 0x6000, 1, {0, 80}, pad, 9); };
        const fs::path file = dir / (pad ? "padded.dcm" : "exact.dcm");
        imgtest::WriteSyntheticImage(file, synthetic);
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->GetOverlayPlane().size(), 81u);
        EXPECT_EQ(image->GetOverlayPlane()[0], 1);
        EXPECT_EQ(image->GetOverlayPlane()[80], 1);
    }
    AImage image;
    image.width = image.height = 9;
    image.overlayBitsAllocated = 1;
    const Bytes bits(13, 0xFF);
    // 81 bits need 11 bytes, and 12 are accepted because of the pad. 13 is too long and 10 too
    // short; a null pointer is refused even with a correct length.
    EXPECT_FALSE(image.LoadOverlay(bits.data(), 13));
    EXPECT_FALSE(image.LoadOverlay(bits.data(), 10));
    EXPECT_FALSE(image.LoadOverlay(nullptr, 11));
}

TEST(AImagePixelsTest, AnOverlayCarriedInThePixelsBecomesThePlane)
{
    vqtest::TempDir dir;
    for (const bool pure : {true, false}) {
        imgtest::SyntheticImage synthetic;
        synthetic.rows = synthetic.columns = 16;
        synthetic.pixels.assign(256, 0);
        // The group below declares 8 bits allocated at position 2 and has no data of its own, so
        // the overlay is bit 2 of the pixels.
        synthetic.pixels[17] = synthetic.pixels[200] = 4;  // bit 2
        if (!pure)
            synthetic.pixels[30] = 77;  // an image, not a one-bit plane
        synthetic.extra = [](DcmDataset& data) {
            data.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 16);
            data.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), 16);
            data.putAndInsertString(DcmTagKey(0x6000, 0x0040), "G");
            data.putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 8);
            data.putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 2);
        };
        const fs::path file = dir / (pure ? "pure.dcm" : "image.dcm");
        imgtest::WriteSyntheticImage(file, synthetic);
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image);
        // Before loading there is no plane, because its bits are in the pixel data that has not
        // been read yet.
        EXPECT_TRUE(image->GetOverlayPlane().empty());
        ASSERT_TRUE(image->LoadPixelData());
        if (pure) {
            ASSERT_EQ(image->GetOverlayPlane().size(), 256u);
            EXPECT_EQ(image->GetOverlayPlane()[17], 1);
            EXPECT_EQ(image->GetOverlayPlane()[200], 1);
            // Exactly the two marked pixels are set, and the pixels themselves become 0: the bits
            // move to the plane instead of being shown twice.
            EXPECT_EQ(std::count(image->GetOverlayPlane().begin(), image->GetOverlayPlane().end(), 1), 2);
            EXPECT_EQ(Bytes(image->GetPixels(), image->GetPixels() + 256), Bytes(256, 0));
        } else {
            EXPECT_TRUE(image->GetOverlayPlane().empty());
            // 77 is 64 + 8 + 4 + 1. It includes bit 2, but the other bits show that this is a
            // picture, so it must be left alone and give no plane.
            EXPECT_EQ(image->GetPixels()[30], 77);
        }
    }
}

TEST(AImagePixelsTest, OverlayBitsAtAnotherPositionThanStored)
{
    vqtest::TempDir logDir;
    // Created before the load, so that the message about the bit position is captured.
    vqtest::LogCapture log(logDir);
    AImage image;
    image.width = image.height = 4;
    image.overlayBitsAllocated = 8;
    // The declared position is 0, but the value 8 has only bit 3 set. As the non-zero values agree
    // on one bit, LoadOverlay takes that one and stores the corrected position.
    image.overlayBitPosition = 0;
    Bytes values(16, 0);
    values[3] = 8;
    values[9] = 8;
    EXPECT_TRUE(image.LoadOverlay(values.data(), values.size()));
    EXPECT_EQ(image.overlayBitPosition, 3);
    EXPECT_EQ(image.GetOverlayPlane()[3], 1);
    EXPECT_EQ(image.GetOverlayPlane()[9], 1);
    EXPECT_EQ(image.GetOverlayPlane()[4], 0);
    EXPECT_TRUE(log.Has("AImage::LoadOverlay - Real overlay bit position differs from stored in file."));
    // 9 has bits 0 and 3 set, so no single position fits and the load is refused.
    values[10] = 9;  // not a one-bit plane
    AImage other;
    other.width = other.height = 4;
    other.overlayBitsAllocated = 8;
    EXPECT_FALSE(other.LoadOverlay(values.data(), values.size()));
}

TEST(AImagePixelsTest, SiemensOverlayPlaneIsItsOverlayDataAndTheIconIsNotTheImage)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / "MR-SIEMENS-DICOM-WithOverlays.dcm";
    // Must outlive the use of bits, which points into the data set's own memory.
    DcmFileFormat format;
    ASSERT_TRUE(format.loadFile(file.c_str()).good());
    const Uint8* bits = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(format.getDataset()->findAndGetUint8Array(DcmTagKey(0x6000, 0x3000), bits, &count).good());
    Uint16 rows = 0, columns = 0;
    format.getDataset()->findAndGetUint16(DCM_Rows, rows);
    format.getDataset()->findAndGetUint16(DCM_Columns, columns);
    const std::size_t n = static_cast<std::size_t>(rows) * columns;
    Bytes unpacked(n);
    // Unpacks the file's overlay independently, lowest bit first, into one byte for each pixel as
    // the image's plane has it.
    for (std::size_t i = 0; i < n; ++i)
        unpacked[i] = (bits[i / 8] >> (i % 8)) & 1;

    auto image = imgtest::OpenImage(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->height, rows);
    EXPECT_EQ(image->GetOverlayPlane(), unpacked);
    vqtest::TempDir dir;
    const Bytes stored = imgtest::DumpPixelData(file, dir.path());
    Bytes decoded;
    ASSERT_TRUE(imgtest::DecodeFrame(*image, 0, decoded));
    // Two bytes for each pixel of the full matrix. The icon has pixel data too, nested in its
    // sequence, and picking it up would give a different size.
    EXPECT_EQ(decoded.size(), n * 2);
    EXPECT_EQ(decoded, stored);
}

TEST(AImagePixelsTest, SharpenedCopiesOfGreyAndColourImages)
{
    VQ_REQUIRE_TESTDATA();
    for (const char* name : {"MR_small.dcm", "gsps-lut/imageForPrLUTs.dcm", "dicomdir/77654033/CR3/6278"}) {
        auto image = imgtest::OpenImage(vqtest::TestDataDir() / name);
        ASSERT_TRUE(image) << name;
        ASSERT_TRUE(image->LoadPixelData());
        const std::size_t size = image->GetPixelBufferSize();
        for (int strength = 1; strength <= 4; ++strength) {
            Bytes expected(size);
            // The expected copy comes straight from the filter, with the image's own width, bit
            // depth and signedness. This tests that GetSharpenedPixels passes the right values,
            // not the filter's arithmetic.
            SharpenPixels(strength, image->GetPixels(), expected.data(), image->width, image->height, image->width,
                          image->bitsallocated, image->issigned != 0);
            const std::uint8_t* sharpened = image->GetSharpenedPixels(strength);
            // The sharpened pixels must have a buffer of their own, or the next strength would be
            // applied to an already sharpened image.
            ASSERT_NE(sharpened, image->GetPixels());
            EXPECT_EQ(0,
                      std::memcmp(sharpened, expected.data(), image->width * image->height * image->BytesPerSample()))
                << name << " strength " << strength;
            // Asking again for the same strength returns the same buffer.
            EXPECT_EQ(image->GetSharpenedPixels(strength), sharpened);
        }
        // Strength 0 means no sharpening and returns the original pixels, not a copy.
        EXPECT_EQ(image->GetSharpenedPixels(0), image->GetPixels());
    }
    auto colour = imgtest::OpenImage(vqtest::TestDataDir() / "color-pl.dcm");
    ASSERT_TRUE(colour);
    ASSERT_TRUE(colour->LoadPixelData());
    const std::size_t n = static_cast<std::size_t>(colour->width) * colour->height;
    for (int strength = 1; strength <= 4; ++strength) {
        // Starts as a copy of the original colours, because ApplyValuePlane changes them in place.
        Bytes expected(colour->GetPixels(), colour->GetPixels() + 3 * n);
        std::vector<std::int16_t> plane(n), sharpenedPlane(n);
        // Colour is sharpened through one 16-bit value plane: extract it, sharpen it, then write
        // it back into the RGB pixels. The three steps must use the same pixel count and this
        // order.
        MakeValuePlane(expected.data(), plane.data(), n);
        SharpenPixels(strength, plane.data(), sharpenedPlane.data(), colour->width, colour->height, colour->width, 16,
                      false);
        ApplyValuePlane(sharpenedPlane.data(), expected.data(), n);
        const std::uint8_t* sharpened = colour->GetSharpenedPixels(strength);
        EXPECT_EQ(Bytes(sharpened, sharpened + 3 * n), expected) << "strength " << strength;
    }
}

// Made here with the toolkit: native YBR_FULL_422 (Y1 Y2 Cb Cr for every pair of pixels, the
// pairs running on through each frame), of even and odd width and of two frames.
TEST(AImagePixelsTest, NativeYbr422ComesWithinTwoLevelsOfDcmj2pnm)
{
    struct Case {
        int columns;
        int rows;
        int frames;
    };
    // The odd width matters: with 15 columns a pair can start at the end of one row and finish in
    // the next, so decoding row by row would shift the colours.
    for (const Case c : {Case{16, 8, 1}, Case{15, 8, 1}, Case{12, 10, 2}}) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " x " + std::to_string(c.frames));
        vqtest::TempDir dir;
        imgtest::SyntheticImage synthetic;
        synthetic.columns = c.columns;
        synthetic.rows = c.rows;
        synthetic.samplesPerPixel = 3;
        synthetic.photometric = "YBR_FULL_422";
        // Pixels of one frame divided by two and rounded up: 15 x 8 = 120 pixels make 60 pairs.
        const std::size_t pairs = static_cast<std::size_t>(c.columns * c.rows + 1) / 2;
        for (int f = 0; f < c.frames; ++f)
            for (std::size_t p = 0; p < pairs; ++p) {
                // The shift of 37 gives the second frame other values, so showing frame 0 twice
                // would be noticed.
                const int k = static_cast<int>(p) + 37 * f;
                synthetic.pixels.push_back(static_cast<std::uint8_t>(40 + (k * 7) % 180));    // Y1
                synthetic.pixels.push_back(static_cast<std::uint8_t>(60 + (k * 11) % 170));   // Y2
                synthetic.pixels.push_back(static_cast<std::uint8_t>((k * 29) % 256));        // Cb
                synthetic.pixels.push_back(static_cast<std::uint8_t>(255 - (k * 13) % 256));  // Cr
            }
        const int frames = c.frames;
        synthetic.extra = [frames](DcmDataset& data) {
            // Single-frame files are written without the attribute.
            if (frames > 1)
                data.putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
        };
        const fs::path file = dir / "ybr422.dcm";
        imgtest::WriteSyntheticImage(file, synthetic);
        ExpectColourLikeDcmj2pnm(file, 2);
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image);
        ASSERT_TRUE(image->LoadPixelData());
        // The buffer holds one frame of RGB, rounded up to an even size: 15 x 8 x 3 = 360 bytes,
        // and 360 also for the 12 x 10 file with two frames.
        EXPECT_EQ(image->GetPixelBufferSize(), static_cast<std::uint64_t>(c.columns * c.rows * 3 + 1) / 2 * 2);
    }
}

// Made here with the toolkit: 12 of 16 bits stored, and an overlay group without Overlay Data
// whose bit 12 of every stored word is the overlay (the older form of overlays).
TEST(AImagePixelsTest, AnOverlayInTheUnusedHighBitsIsWhatDcmj2pnmDraws)
{
    vqtest::TempDir dir;
    constexpr int kSide = 32;
    imgtest::SyntheticImage synthetic;
    synthetic.rows = synthetic.columns = kSide;
    synthetic.bitsAllocated = 16;
    synthetic.bitsStored = 12;
    synthetic.highBit = 11;
    std::vector<std::uint16_t> words(kSide * kSide);
    std::vector<std::uint8_t> overlay(words.size(), 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * kSide + x);
            // Kept below 4096, so the picture itself uses bits 0 to 11 and leaves the upper four
            // free.
            words[i] = static_cast<std::uint16_t>((x * 97 + y * 41) % 4096);
            // A frame and a diagonal, as an annotation would be.
            overlay[i] = (x == 3 || y == 28 || x == y) ? 1 : 0;
            if (overlay[i] != 0)
                words[i] = static_cast<std::uint16_t>(words[i] | 0x1000);
            // Bit 15 is set on every fifth pixel. Treating any unused high bit as overlay would
            // therefore draw too many pixels.
            if (i % 5 == 0)
                words[i] = static_cast<std::uint16_t>(words[i] | 0x8000);  // another unused bit, no overlay
        }
    synthetic.pixels.resize(words.size() * 2);
    std::memcpy(synthetic.pixels.data(), words.data(), synthetic.pixels.size());
    synthetic.extra = [](DcmDataset& data) {
        data.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), kSide);
        data.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), kSide);
        data.putAndInsertString(DcmTagKey(0x6000, 0x0040), "G");
        data.putAndInsertString(DcmTagKey(0x6000, 0x0050), "1\\1");
        // The allocated size equals that of the pixels and the position is 12, above the high bit
        // 11. No Overlay Data is written.
        data.putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 16);
        data.putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 12);
    };
    const fs::path file = dir / "overlay-bit12.dcm";
    imgtest::WriteSyntheticImage(file, synthetic);

    // The toolkit's drawing: a window that keeps every pixel below white, so the overlay's
    // white pixels are the ones it drew.
    const fs::path with = dir / "with.pgm";
    const fs::path without = dir / "without.pgm";
    // The window runs from about -4096 to 12288, so stored values 0 to 4095 come out as dark to
    // medium grey and cannot be mistaken for a white overlay.
    ASSERT_EQ(imgtest::Run({"dcmj2pnm", "+O", "0", "+Ww", "4096", "16384", file.string(), with.string()}), 0);
    ASSERT_EQ(imgtest::Run({"dcmj2pnm", "--no-overlays", "+Ww", "4096", "16384", file.string(), without.string()}), 0);
    imgtest::Pnm drawn, plain;
    ASSERT_TRUE(imgtest::ReadPnm(with, drawn));
    ASSERT_TRUE(imgtest::ReadPnm(without, plain));
    ASSERT_EQ(drawn.data.size(), overlay.size());
    Bytes toolkitOverlay(overlay.size());
    // The two drawings differ only in the overlay option, so differing pixels are the overlay's.
    for (std::size_t i = 0; i < overlay.size(); ++i)
        toolkitOverlay[i] = drawn.data[i] != plain.data[i] ? 1 : 0;
    // Checked before the image is opened, so that a mistake in the fixture is not taken for one in
    // AImage.
    ASSERT_EQ(toolkitOverlay, overlay) << "the fixture's overlay as the toolkit reads it";

    auto image = imgtest::OpenImage(file);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->LoadPixelData());
    EXPECT_EQ(image->GetOverlayPlane(), toolkitOverlay);
    // The group gives no number of frames, which counts as one.
    EXPECT_EQ(image->overlayFrames, 1);
    // The pixel values keep their 12 stored bits only.
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint16_t value;
        std::memcpy(&value, image->GetPixels() + 2 * i, 2);
        // Both the overlay bit and the extra bit 15 must be removed from the pixel values.
        ASSERT_EQ(value, words[i] & 0x0FFF) << i;
    }
}

// Made here with the toolkit: a palette image whose tables come in segments (discrete, linear
// and indirect), and the same image with the tables written out in full.
TEST(AImagePixelsTest, ASegmentedPaletteEqualsThePaletteWrittenOutPlainly)
{
    vqtest::TempDir dir;
    // red: 0, then 100 .. 12700 in 127 even steps, then the linear segment (at byte 6) once more,
    // from 12700 to 12700, then 65535.
    const std::vector<Uint16> red = {0, 1, 0, 1, 127, 12700, 2, 1, 6, 0, 0, 1, 65535};
    // green: 65535 falling to 0 in 255 steps of 257.
    const std::vector<Uint16> green = {0, 1, 65535, 1, 255, 0};
    // blue: 128 values i x 256, then those 128 once more through an indirect segment.
    std::vector<Uint16> blue = {0, 128};
    for (int i = 0; i < 128; ++i)
        blue.push_back(static_cast<Uint16>(i * 256));
    // An indirect segment: repeat one segment, found at byte offset 0, given as low word and then
    // high word. The 128 values become 256.
    for (Uint16 w : {2, 1, 0, 0})
        blue.push_back(w);
    std::vector<Uint16> plain[3];
    for (int i = 0; i < 256; ++i) {
        // Entry 0 is the single discrete value and 1 to 127 the rising line. 128 to 254 come from
        // the repeated line, which starts and ends at 12700 and so stays flat. Entry 255 is the
        // last value: 1 + 127 + 127 + 1 = 256.
        plain[0].push_back(static_cast<Uint16>(i == 0 ? 0 : i <= 127 ? 100 * i : i <= 254 ? 12700 : 65535));
        plain[1].push_back(static_cast<Uint16>(65535 - 257 * i));
        plain[2].push_back(static_cast<Uint16>((i % 128) * 256));
    }
    imgtest::SyntheticImage synthetic;
    synthetic.rows = synthetic.columns = 16;
    synthetic.photometric = "PALETTE COLOR";
    // Both files use the same descriptors and pixels, so the form of the table data is the only
    // difference between them.
    const auto descriptors = [](DcmDataset& data) {
        for (const DcmTagKey& tag :
             {DCM_RedPaletteColorLookupTableDescriptor, DCM_GreenPaletteColorLookupTableDescriptor,
              DCM_BluePaletteColorLookupTableDescriptor})
            imgtest::PutTableDescriptor(data, tag, 256, 0, 16);
    };
    synthetic.extra = [&](DcmDataset& data) {
        descriptors(data);
        data.putAndInsertUint16Array(DCM_SegmentedRedPaletteColorLookupTableData, red.data(), red.size());
        data.putAndInsertUint16Array(DCM_SegmentedGreenPaletteColorLookupTableData, green.data(), green.size());
        data.putAndInsertUint16Array(DCM_SegmentedBluePaletteColorLookupTableData, blue.data(), blue.size());
    };
    imgtest::WriteSyntheticImage(dir / "segmented.dcm", synthetic);
    // Replaces the earlier function, so the second file gets the plain tables without the
    // segmented ones.
    synthetic.extra = [&](DcmDataset& data) {
        descriptors(data);
        data.putAndInsertUint16Array(DCM_RedPaletteColorLookupTableData, plain[0].data(), 256);
        data.putAndInsertUint16Array(DCM_GreenPaletteColorLookupTableData, plain[1].data(), 256);
        data.putAndInsertUint16Array(DCM_BluePaletteColorLookupTableData, plain[2].data(), 256);
    };
    imgtest::WriteSyntheticImage(dir / "plain.dcm", synthetic);

    auto segmented = imgtest::OpenImage(dir / "segmented.dcm");
    auto written = imgtest::OpenImage(dir / "plain.dcm");
    ASSERT_TRUE(segmented && written);
    ASSERT_TRUE(segmented->LoadPixelData());
    ASSERT_TRUE(written->LoadPixelData());
    ASSERT_EQ(segmented->sampsperpix, 3);
    ASSERT_EQ(written->sampsperpix, 3);
    // The plain file is the reference. The fixed numbers for pixel 200, bytes 600 to 602, make
    // sure that the two files do not agree on a wrong result.
    const Bytes expected(written->GetPixels(), written->GetPixels() + 256 * 3);
    EXPECT_EQ(Bytes(segmented->GetPixels(), segmented->GetPixels() + 256 * 3), expected);
    // Pixel 200: red 12700 >> 8, green (65535 - 257 x 200) >> 8, blue 72 x 256 >> 8.
    EXPECT_EQ(expected[600], 49);
    // 65535 - 51400 = 14135, and its high byte is 55.
    EXPECT_EQ(expected[601], 55);
    EXPECT_EQ(expected[602], 72);
}

// Segments that do not give the table: the palette is refused (the image stays grey) rather
// than read beyond its data.
TEST(AImagePixelsTest, MalformedSegmentsLeaveNoPalette)
{
    // The first number of a segment is its type and the second its length. An indirect segment
    // gives a byte offset: 40 lies beyond the 14 bytes of data, and 6 is the fourth word, where
    // that same segment begins. The last case is well formed but fills 2 of 256 entries.
    const std::vector<std::vector<Uint16>> cases = {
        {1, 10, 500},            // linear with no value before it
        {0, 300},                // discrete longer than its data
        {0, 1, 7, 2, 1, 40, 0},  // indirect beyond the data
        {0, 1, 7, 2, 1, 6, 0},   // indirect at itself, nesting without end
        {0, 1, 7, 0, 0},         // a segment of no values
        {0, 1, 7, 5, 1, 9},      // an unknown segment type
        {0, 2, 1, 2},            // two values for a table of 256
    };
    vqtest::TempDir dir;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        imgtest::SyntheticImage synthetic;
        synthetic.photometric = "PALETTE COLOR";
        const std::vector<Uint16>& segments = cases[k];
        synthetic.extra = [&](DcmDataset& data) {
            for (const DcmTagKey& tag :
                 {DCM_RedPaletteColorLookupTableDescriptor, DCM_GreenPaletteColorLookupTableDescriptor,
                  DCM_BluePaletteColorLookupTableDescriptor})
                imgtest::PutTableDescriptor(data, tag, 256, 0, 16);
            // All three colours get the same bad segments, so no channel has a usable table.
            for (const DcmTagKey& tag :
                 {DCM_SegmentedRedPaletteColorLookupTableData, DCM_SegmentedGreenPaletteColorLookupTableData,
                  DCM_SegmentedBluePaletteColorLookupTableData})
                data.putAndInsertUint16Array(tag, segments.data(), segments.size());
        };
        const fs::path file = dir / ("bad" + std::to_string(k) + ".dcm");
        imgtest::WriteSyntheticImage(file, synthetic);
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image);
        // The palette is already rejected when the file is opened, and the image still opens.
        EXPECT_EQ(image->paletteEntries, 0);
        // Loading succeeds without the palette and leaves the stored values as one grey sample for
        // each pixel, not three.
        ASSERT_TRUE(image->LoadPixelData());
        EXPECT_EQ(image->sampsperpix, 1);
    }
}

}  // namespace
