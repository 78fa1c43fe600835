/*
 * Checks the JPEG 2000 decoding that DCMTK reaches through its codec list, by comparing decoded
 * frames byte for byte with references obtained another way. The references are opj_decompress
 * output, the pixels of an uncompressed file, or a computed sample pattern that opj_compress turns
 * into a stream. Most tests wrap a stream in a dataset, fetch frame 0 through DcmPixelData and
 * look at the status text, the pixels and the reported colour model. One test also drives the
 * decompressor directly to see it suspend between fragments. The codecs have to be registered
 * before a frame is fetched, which the fixture does once for the suite.
 */
#include "imaging/DJDecoder2000.h"

#include "imaging/ImageDecoders.h"
#include "imaging/ToolkitLog.h"
#include "imaging/J2KCodeStream.h"
#include "tests/common/LogCapture.h"
#include "tests/imaging/ImagingTestSupport.h"

#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmjpeg/djcparam.h"
#include "dcmtk/dcmjpeg/djutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// DCMTK's codec list is global to the process, so registration belongs to the suite and not to the
// single test. The temporary folder is a member and therefore new for each test, which lets tests
// reuse file names.
class DJDecoder2000Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ImageDecoders::Register(); }
    static void TearDownTestSuite() { ImageDecoders::Cleanup(); }

    vqtest::TempDir temp_;
};

// The outcome of one getUncompressedFrame call. startFragment goes in as the pixel item to start
// at and comes out as the item after the frame; item 0 is the offset table, so a frame in one
// fragment ends with 2.
struct FrameResult {
    OFCondition status;
    Bytes pixels;
    std::string colorModel;
    Uint32 startFragment = 0;
};

// Decodes frame 0 through the toolkit's codec list, as the image loader does.
FrameResult DecodeFrame(DcmItem& dataset, std::size_t bufferSize)
{
    FrameResult result;
    DcmElement* element = nullptr;
    // Without pixel data the result goes back with the bad status and empty pixels, before element
    // is used.
    result.status = dataset.findAndGetElement(DCM_PixelData, element);
    if (result.status.bad())
        return result;
    // The filler 0xEE makes bytes that the decoder leaves unwritten show up in the comparison.
    result.pixels.assign(bufferSize, 0xEE);
    OFString colorModel;
    result.status = static_cast<DcmPixelData*>(element)->getUncompressedFrame(
        &dataset, 0, result.startFragment, result.pixels.data(), static_cast<Uint32>(bufferSize), colorModel);
    result.colorModel = colorModel.c_str();
    return result;
}

Bytes NativePixels(const fs::path& file)
{
    DcmFileFormat format;
    EXPECT_TRUE(format.loadFile(file.c_str()).good());
    const Uint8* data = nullptr;
    unsigned long count = 0;
    EXPECT_TRUE(format.getDataset()->findAndGetUint8Array(DCM_PixelData, data, &count).good());
    // The array belongs to format, which is destroyed on return, so the bytes are copied out here.
    return Bytes(data, data + count);
}

// opj_decompress's samples of a stream, interleaved as a frame holds them (its raw output
// is planar, little endian).
Bytes OpenJpegSamples(const fs::path& stream, const fs::path& folder, unsigned components, unsigned bytesPerSample)
{
    // The extension rawl selects raw output in little-endian order, the order of the words in the
    // decoded frames.
    const fs::path out = folder / (stream.filename().string() + ".rawl");
    const std::vector<std::string> arguments = {"-quiet", "-i", stream.string(), "-o", out.string()};
    // A failed run gives an empty result, which the caller has to test before using it as a
    // reference.
    if (vqtest::RunToolToFile("opj_decompress", arguments, "/dev/null") != 0)
        return {};
    const Bytes planar = vqtest::ReadBytes(out);
    // The size of one plane in samples; for three components of one byte, 192 bytes give 64
    // pixels.
    const std::size_t pixels = planar.size() / components / bytesPerSample;
    Bytes interleaved(planar.size());
    for (std::size_t p = 0; p < pixels; ++p) {
        for (unsigned c = 0; c < components; ++c) {
            // Sample p of plane c moves from index c * pixels + p to p * components + c. With 64
            // pixels and three components, the second component of pixel 2 goes from index 66 to
            // index 7.
            std::memcpy(&interleaved[(p * components + c) * bytesPerSample], &planar[(c * pixels + p) * bytesPerSample],
                        bytesPerSample);
        }
    }
    return interleaved;
}

TEST_F(DJDecoder2000Test, TestFilesEqualOpenJpegsSamplesOfTheirStreams)
{
    VQ_REQUIRE_TESTDATA();
    struct Case {
        const char* file;
        const char* streamName;  // the extension tells opj_decompress the format
        unsigned components;
        unsigned bytesPerSample;
        const char* colorModel;
    };
    const Case cases[] = {
        {"JPEG2000.dcm", "lossy.j2k", 1, 2, "MONOCHROME2"},
        {"MR_small_jp2klossless.dcm", "mr.j2k", 1, 2, "MONOCHROME2"},
        {"GDCMJ2K_TextGBR.dcm", "text.jp2", 3, 1, "RGB"},  // a JP2 file in the fragment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = vqtest::TestDataDir() / c.file;
        const auto items = vqtest::DumpPixelItems(file, temp_.path());
        ASSERT_EQ(items.size(), 2u);  // offset table and one fragment
        const fs::path stream = temp_ / c.streamName;
        fs::copy_file(items[1], stream);
        const Bytes expected = OpenJpegSamples(stream, temp_.path(), c.components, c.bytesPerSample);
        ASSERT_FALSE(expected.empty());

        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile(file.c_str()).good());
        // The buffer has the size of the reference, so a frame that needs more room fails instead
        // of being cut off silently.
        const FrameResult frame = DecodeFrame(*format.getDataset(), expected.size());
        ASSERT_TRUE(frame.status.good()) << frame.status.text();
        EXPECT_EQ(frame.pixels, expected);
        EXPECT_EQ(frame.colorModel, c.colorModel);
        EXPECT_EQ(frame.startFragment, 2u);
    }
}

// Lossless compression has to return the exact bytes, so the uncompressed file serves as a
// reference that involves no JPEG 2000 software at all.
TEST_F(DJDecoder2000Test, LosslessFileEqualsItsNativeOriginal)
{
    VQ_REQUIRE_TESTDATA();
    const Bytes native = NativePixels(vqtest::TestDataDir() / "MR_small.dcm");
    DcmFileFormat format;
    ASSERT_TRUE(format.loadFile((vqtest::TestDataDir() / "MR_small_jp2klossless.dcm").c_str()).good());
    const FrameResult frame = DecodeFrame(*format.getDataset(), native.size());
    ASSERT_TRUE(frame.status.good()) << frame.status.text();
    EXPECT_EQ(frame.pixels, native);
}

// The fragment of MR_small_jp2klossless.dcm split in three, the end-of-codestream marker in
// the third, then a fragment of a next frame.
TEST_F(DJDecoder2000Test, FrameOverThreeFragmentsDecodesAfterTheThird)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / "MR_small_jp2klossless.dcm";
    const auto items = vqtest::DumpPixelItems(file, temp_.path());
    ASSERT_EQ(items.size(), 2u);
    Bytes stream = vqtest::ReadBytes(items[1]);
    // A code stream ends with the marker FF D9, so zeros behind it can only be padding and may be
    // removed without touching data.
    while (!stream.empty() && stream.back() == 0)
        stream.pop_back();  // the even-length pad
    ASSERT_GT(stream.size(), 3000u);
    // The division rounds down and the last part takes the remainder: 3002 bytes split into 1000,
    // 1000 and 1002.
    const std::size_t third = stream.size() / 3;
    const std::vector<Bytes> parts = {Bytes(stream.begin(), stream.begin() + third),
                                      Bytes(stream.begin() + third, stream.begin() + 2 * third),
                                      Bytes(stream.begin() + 2 * third, stream.end())};
    // The first two parts must not contain the bytes FF D9, because the worker is expected to wait
    // until it has seen the end marker. A chance match inside the data would make the suspensions
    // below meaningless.
    for (int i = 0; i < 2; ++i) {
        for (std::size_t k = 1; k < parts[i].size(); ++k)
            ASSERT_FALSE(parts[i][k - 1] == 0xFF && parts[i][k] == 0xD9) << "split holds an EOC";
    }

    // The worker itself: two suspensions, then the frame.
    DJCodecParameter parameter(ECC_lossyYCbCr, EDC_photometricInterpretation, EUC_default, EPC_default);
    DJDecompressIJG2000 worker(parameter, false, 2);
    Bytes out(64 * 64 * 2);
    for (int i = 0; i < 3; ++i) {
        // parts is const, so the worker gets a copy it can take through a plain pointer.
        Bytes part = parts[i];
        // The worker gathers the pieces itself: each call passes the next part alone, with the
        // same output buffer, and the frame is there after the third call.
        const OFCondition status = worker.decode(part.data(), static_cast<Uint32>(part.size()), out.data(),
                                                 static_cast<Uint32>(out.size()), true);
        if (i < 2)
            EXPECT_EQ(status, EJ_Suspension) << i;
        else
            EXPECT_TRUE(status.good()) << status.text();
    }
    EXPECT_EQ(worker.getDecompressedColorModel(), EPI_Monochrome2);

    vqtest::ImageAttributes attributes;
    attributes.rows = 64;
    attributes.columns = 64;
    attributes.bitsAllocated = 16;
    attributes.bitsStored = 16;
    attributes.pixelRepresentation = 1;
    // Frame 0 takes three fragments and frame 1 the whole stream in a fourth, so the decoder has
    // to stop at the end marker and not simply use up all the items.
    attributes.numberOfFrames = 2;
    auto dataset =
        vqtest::MakeEncapsulatedDataset(attributes, EXS_JPEG2000LosslessOnly, {parts[0], parts[1], parts[2], stream});
    FrameResult frame;
    // Item 0 is the offset table, so the first fragment of frame 0 is item 1.
    frame.startFragment = 1;
    DcmElement* element = nullptr;
    ASSERT_TRUE(dataset->findAndGetElement(DCM_PixelData, element).good());
    frame.pixels.resize(64 * 64 * 2);
    OFString colorModel;
    frame.status = static_cast<DcmPixelData*>(element)->getUncompressedFrame(
        dataset.get(), 0, frame.startFragment, frame.pixels.data(), static_cast<Uint32>(frame.pixels.size()),
        colorModel);
    ASSERT_TRUE(frame.status.good()) << frame.status.text();
    EXPECT_EQ(frame.startFragment, 4u);  // the fragment after the third
    // Fetching through the dataset has to give the same bytes as the worker fed by hand; the
    // native file then confirms that both are right.
    EXPECT_EQ(frame.pixels, out);
    EXPECT_EQ(frame.pixels, NativePixels(vqtest::TestDataDir() / "MR_small.dcm"));
}

// ---- streams made here with opj_compress from raw samples --------------------------------

struct RawImage {
    unsigned width = 8;
    unsigned height = 8;
    unsigned components = 1;
    unsigned bits = 8;
    bool isSigned = false;
    std::string subsampling;  // opj_compress's "@dxxdy:..." suffix
};

// The sample of component c at (x, y), within the precision.
int Sample(const RawImage& raw, unsigned c, unsigned x, unsigned y)
{
    // For signed samples the range is shifted down by half. With 8 bits, component 1 at (3, 2) has
    // 21 + 26 + 50 = 97, or 97 - 128 = -31 when signed. The fourth component can exceed 255 and
    // wraps around.
    const int range = 1 << raw.bits;
    int value = static_cast<int>((x * 7 + y * 13 + c * 50) % static_cast<unsigned>(range));
    if (raw.isSigned)
        value -= range / 2;
    return value;
}

// A lossless code stream of the pattern above (planar raw input, big endian words).
Bytes MakeStream(const RawImage& raw, const fs::path& folder, const std::string& name)
{
    Bytes input;
    for (unsigned c = 0; c < raw.components; ++c) {
        // Any non-empty suffix is taken to mean half width and half height for the components
        // after the first, which matches "@1x1:2x2:2x2". Another suffix would need other plane
        // sizes here, or the raw file would not fit the format string.
        const unsigned dx = (c > 0 && !raw.subsampling.empty()) ? 2 : 1;
        for (unsigned y = 0; y < raw.height / dx; ++y) {
            for (unsigned x = 0; x < raw.width / dx; ++x) {
                const int v = Sample(raw, c, x, y);
                // Above 8 bits a sample takes two bytes, high byte first. The masks keep the two's
                // complement pattern of negative values, so -31 in 8 bits is written as E1.
                if (raw.bits > 8)
                    input.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
                input.push_back(static_cast<std::uint8_t>(v & 0xFF));
            }
        }
    }
    const fs::path in = folder / (name + ".raw");
    const fs::path out = folder / (name + ".j2k");
    vqtest::WriteFile(in, std::string(input.begin(), input.end()));
    // Width, height, components, bits and sign in the order opj_compress expects, for example
    // "8,8,3,8,u@1x1:2x2:2x2".
    const std::string format = std::to_string(raw.width) + "," + std::to_string(raw.height) + "," +
                               std::to_string(raw.components) + "," + std::to_string(raw.bits) + "," +
                               (raw.isSigned ? "s" : "u") + raw.subsampling;
    // Two resolutions mean a single halving, which suits pictures of 8 by 8 and chroma planes of 4
    // by 4. No rate is passed, so the compression stays lossless.
    if (vqtest::RunToolToFile("opj_compress", {"-i", in.string(), "-o", out.string(), "-n", "2", "-F", format},
                              "/dev/null") != 0)
        return {};
    return vqtest::ReadBytes(out);
}

// The frame the pattern gives with the first `components` components interleaved.
Bytes ExpectedFrame(const RawImage& raw, unsigned components, unsigned bytesPerSample)
{
    // components may be smaller than raw.components, which gives the frame expected when a
    // stream's first component alone is used.
    Bytes frame;
    for (unsigned y = 0; y < raw.height; ++y) {
        for (unsigned x = 0; x < raw.width; ++x) {
            for (unsigned c = 0; c < components; ++c) {
                const int v = Sample(raw, c, x, y);
                if (bytesPerSample == 1) {
                    frame.push_back(static_cast<std::uint8_t>(v & 0xFF));
                } else {
                    // The conversion keeps the sign: -31 becomes FFE1 and is stored as E1 FF,
                    // while an unsigned 97 becomes 61 00. This is the sign or zero extension
                    // expected for 8-bit samples in 16 allocated bits.
                    const auto word = static_cast<std::uint16_t>(v);
                    frame.push_back(static_cast<std::uint8_t>(word & 0xFF));
                    frame.push_back(static_cast<std::uint8_t>(word >> 8));
                }
            }
        }
    }
    return frame;
}

// Turns a frame of three one-byte samples per pixel into three planes, the layout of a dataset
// whose planar configuration is 1. With 64 pixels, byte 7 moves to byte 66.
Bytes Planes(const Bytes& interleaved)
{
    const std::size_t pixels = interleaved.size() / 3;
    Bytes planes(interleaved.size());
    for (std::size_t p = 0; p < pixels; ++p) {
        for (int c = 0; c < 3; ++c)
            planes[c * pixels + p] = interleaved[p * 3 + c];
    }
    return planes;
}

// Each case pairs a stream with the dataset around it, which may disagree. Rows and columns have
// to match exactly, and the sample width follows the allocated bits. A monochrome dataset takes
// the first component of a stream that has more, but a colour dataset needs three components of
// full size.
TEST_F(DJDecoder2000Test, StreamsAgainstTheirDatasets)
{
    struct Case {
        const char* name;
        RawImage raw;
        vqtest::ImageAttributes dataset;
        const char* status;  // "Normal" or the toolkit's failure text
        // Empty in the cases that must fail. Calling an empty function would throw, so it is
        // called after a good status and not before.
        std::function<Bytes(const RawImage&)> expected;
        const char* colorModel;
    };
    const auto mono8 = [](const RawImage& r) { return ExpectedFrame(r, 1, 1); };
    const auto mono16 = [](const RawImage& r) { return ExpectedFrame(r, 1, 2); };
    const auto rgb8 = [](const RawImage& r) { return ExpectedFrame(r, 3, 1); };
    const char* normal = "Normal";
    const char* illegal = "Illegal parameter";
    // The reported colour model describes the decoded samples and can differ from the dataset:
    // MONOCHROME1 comes back as MONOCHROME2, and YBR_FULL_422 as YBR_FULL because the stream holds
    // three whole components.
    const Case cases[] = {
        {"16-bit monochrome",
         {8, 8, 1, 16, true, ""},
         {8, 8, 1, 16, 16, 1, "MONOCHROME2"},
         normal,
         mono16,
         "MONOCHROME2"},
        {"MONOCHROME1 reported as decoded",
         {8, 8, 1, 12, false, ""},
         {8, 8, 1, 16, 12, 0, "MONOCHROME1"},
         normal,
         mono16,
         "MONOCHROME2"},
        {"YBR_FULL_422 three components",
         {8, 8, 3, 8, false, ""},
         {8, 8, 3, 8, 8, 0, "YBR_FULL_422"},
         normal,
         rgb8,
         "YBR_FULL"},
        {"RGB three components", {8, 8, 3, 8, false, ""}, {8, 8, 3, 8, 8, 0, "RGB"}, normal, rgb8, "RGB"},
        {"RGB planar",
         {8, 8, 3, 8, false, ""},
         {8, 8, 3, 8, 8, 0, "RGB", 1},
         normal,
         [](const RawImage& r) { return Planes(ExpectedFrame(r, 3, 1)); },
         "RGB"},
        {"four components: the first alone",
         {8, 8, 4, 8, false, ""},
         {8, 8, 1, 8, 8, 0, "MONOCHROME2"},
         normal,
         mono8,
         "MONOCHROME2"},
        {"subsampled chroma: the first alone",
         {8, 8, 3, 8, false, "@1x1:2x2:2x2"},
         {8, 8, 1, 8, 8, 0, "MONOCHROME2"},
         normal,
         mono8,
         "MONOCHROME2"},
        {"subsampled chroma in a colour dataset",
         {8, 8, 3, 8, false, "@1x1:2x2:2x2"},
         {8, 8, 3, 8, 8, 0, "RGB"},
         illegal,
         nullptr,
         ""},
        {"12 bits: two bytes a sample",
         {8, 8, 1, 12, false, ""},
         {8, 8, 1, 16, 12, 0, "MONOCHROME2"},
         normal,
         mono16,
         "MONOCHROME2"},
        {"8 bits in 16 allocated: zero-extended words",
         {8, 8, 1, 8, false, ""},
         {8, 8, 1, 16, 8, 0, "MONOCHROME2"},
         normal,
         mono16,
         "MONOCHROME2"},
        {"8 bits signed in 16 allocated: sign-extended words",
         {8, 8, 1, 8, true, ""},
         {8, 8, 1, 16, 8, 1, "MONOCHROME2"},
         normal,
         mono16,
         "MONOCHROME2"},
        {"12 bits in 8 allocated", {8, 8, 1, 12, false, ""}, {8, 8, 1, 8, 8, 0, "MONOCHROME2"}, illegal, nullptr, ""},
        {"stream larger than the dataset",
         {16, 16, 1, 8, false, ""},
         {8, 8, 1, 8, 8, 0, "MONOCHROME2"},
         illegal,
         nullptr,
         ""},
        {"stream smaller than the dataset",
         {8, 8, 1, 8, false, ""},
         {16, 16, 1, 8, 8, 0, "MONOCHROME2"},
         illegal,
         nullptr,
         ""},
        {"one component in a colour dataset", {8, 8, 1, 8, false, ""}, {8, 8, 3, 8, 8, 0, "RGB"}, illegal, nullptr, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The running index gives each case its own files, as they all share the test's folder.
        const Bytes stream = MakeStream(c.raw, temp_.path(), "s" + std::to_string(index++));
        ASSERT_FALSE(stream.empty());
        auto dataset = vqtest::MakeEncapsulatedDataset(c.dataset, EXS_JPEG2000LosslessOnly, {stream});
        // The frame size by the dataset and not by the stream: 8 * 8 * 3 = 192 bytes for 8-bit
        // colour, 8 * 8 * 2 = 128 for 12-bit samples in 16 allocated bits.
        const std::size_t size = std::size_t{c.dataset.rows} * c.dataset.columns * c.dataset.samplesPerPixel *
                                 (c.dataset.bitsAllocated > 8 ? 2 : 1);
        const FrameResult frame = DecodeFrame(*dataset, size);
        EXPECT_STREQ(frame.status.text(), c.status);
        // A failure that was not expected is already reported by the status check, so the pixels
        // are compared for decoded frames alone.
        if (frame.status.good()) {
            EXPECT_EQ(frame.pixels, c.expected(c.raw));
            EXPECT_EQ(frame.colorModel, c.colorModel);
        }
    }
}

// The status texts tell three stages apart. A header that cannot be read refuses the change of
// representation, a precision above 16 is an illegal parameter, and a good header without the end
// of the stream, or with too small a buffer, is an illegal call.
TEST_F(DJDecoder2000Test, HeadersThatCannotBeRead)
{
    const Bytes stream = MakeStream({8, 8, 1, 12, false, ""}, temp_.path(), "p12");
    ASSERT_GT(stream.size(), 48u);
    EXPECT_EQ(J2KCodeStream::ReadPrecision(stream.data(), stream.size()), 12);
    vqtest::ImageAttributes attributes{8, 8, 1, 16, 16, 0, "MONOCHROME2"};

    Bytes precision17 = stream;
    // The field holds the precision minus one, so 16 stands for 17 bits, one more than the decoder
    // accepts.
    precision17[42] = 16;  // Ssiz of the first component
    EXPECT_EQ(J2KCodeStream::ReadPrecision(precision17.data(), precision17.size()), 17);
    Bytes notJ2k = stream;
    // A code stream starts with the marker FF 4F; changing its second byte leaves the rest intact
    // but unrecognised.
    notJ2k[1] = 0x4E;
    Bytes longSiz(stream.begin(), stream.begin() + 60);
    // Bytes 4 and 5 hold the segment length, high byte first. They now say 200, while the fragment
    // ends after 60 bytes.
    longSiz[4] = 0;
    longSiz[5] = 200;
    struct Case {
        const char* name;
        Bytes fragment;
        const char* status;
    };
    // The two cut streams lie on either side of the limit for reading the header: 48 bytes are
    // refused, 50 are enough for the precision and fail later, for want of the end marker.
    const Case cases[] = {
        {"precision 17", precision17, "Illegal parameter"},
        {"48 bytes", Bytes(stream.begin(), stream.begin() + 48), "Pixel representation cannot be changed"},
        {"no SOC", notJ2k, "Pixel representation cannot be changed"},
        {"SIZ segment longer than the fragment", longSiz, "Pixel representation cannot be changed"},
        // The header is whole but no fragment holds the end of the code stream.
        {"cut after the SIZ segment", Bytes(stream.begin(), stream.begin() + 50),
         "Illegal call, perhaps wrong parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dataset = vqtest::MakeEncapsulatedDataset(attributes, EXS_JPEG2000LosslessOnly, {c.fragment});
        EXPECT_STREQ(DecodeFrame(*dataset, 8 * 8 * 2).status.text(), c.status);
    }
    // A buffer below the frame size.
    auto dataset = vqtest::MakeEncapsulatedDataset(attributes, EXS_JPEG2000LosslessOnly, {stream});
    // One byte short of the 128 that the frame needs.
    EXPECT_STREQ(DecodeFrame(*dataset, 8 * 8 * 2 - 1).status.text(), "Illegal call, perhaps wrong parameters");
}

// The stream is compressed without loss although the transfer syntax allows loss, so the exact
// pattern can still be expected.
TEST_F(DJDecoder2000Test, LossySyntaxTakesTheSameStreams)
{
    const RawImage raw{8, 8, 1, 16, false, ""};
    const Bytes stream = MakeStream(raw, temp_.path(), "lossy");
    auto dataset = vqtest::MakeEncapsulatedDataset({8, 8, 1, 16, 16, 0, "MONOCHROME2"}, EXS_JPEG2000, {stream});
    const FrameResult frame = DecodeFrame(*dataset, 8 * 8 * 2);
    ASSERT_TRUE(frame.status.good()) << frame.status.text();
    EXPECT_EQ(frame.pixels, ExpectedFrame(raw, 1, 2));
}

TEST_F(DJDecoder2000Test, ColourWarningGoesIntoOurLog)
{
    const RawImage raw{8, 8, 3, 12, false, ""};
    const Bytes stream = MakeStream(raw, temp_.path(), "ybr12");
    // The folder is declared before the log that writes into it, so it is destroyed after it.
    vqtest::TempDir logDir;
    vqtest::LogCapture log(logDir);
    // DCMTK's messages have to be routed before the frame is decoded, or the warning would not
    // reach the captured log.
    ToolkitLog::RouteIntoLog();
    // The warning needs both conditions: a YCbCr colour model and fewer bits stored than
    // allocated, here 12 of 16.
    auto dataset = vqtest::MakeEncapsulatedDataset({8, 8, 3, 16, 12, 0, "YBR_FULL"}, EXS_JPEG2000, {stream});
    const FrameResult frame = DecodeFrame(*dataset, 8 * 8 * 3 * 2);
    // It is a warning and no more: the frame still decodes and keeps its colour model.
    ASSERT_TRUE(frame.status.good()) << frame.status.text();
    EXPECT_EQ(frame.colorModel, "YBR_FULL");
    EXPECT_TRUE(log.Has("BitsStored < BitsAllocated for JPEG compressed image with YCbCr color model, color space "
                        "conversion will probably not work properly"))
        << log.Text();
    EXPECT_TRUE(log.Has("workaround: use option --conv-never (for command line tools) or EDC_never (for the "
                        "DJDecoderRegistration::registerCodecs() call)"));
}

}  // namespace
