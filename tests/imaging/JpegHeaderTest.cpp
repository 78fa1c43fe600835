/*
 * Checks the reading of JPEG headers, the colour spaces derived from them, and the walk that
 * predicts whether the toolkit's precision scan stalls. A builder assembles each byte sequence
 * marker by marker, so a case differs from a good header in just the bytes it is about. The tests
 * are tables: each row's bytes go to the function under test, and the row's name is put in the
 * trace to identify a failure. Rows are independent of each other, so new ones can go anywhere in
 * a table.
 */
#include "imaging/JpegHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A header built marker by marker.
class Builder {
public:
    // Each built header begins with SOI. A case that needs other leading bytes spells them out
    // without the builder.
    Builder() { bytes_ = {0xFF, 0xD8}; }
    Builder& Segment(std::uint8_t marker, const Bytes& contents)
    {
        // The length field counts its own two bytes but not the marker's: 65 bytes of contents
        // give 67, stored high byte first as 0x00 0x43. Contents above 65533 bytes would not fit,
        // as the casts drop the higher bits.
        const std::size_t length = contents.size() + 2;
        bytes_.insert(bytes_.end(),
                      {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)});
        bytes_.insert(bytes_.end(), contents.begin(), contents.end());
        return *this;
    }
    Builder& JFIF() { return Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}); }
    Builder& Adobe(std::uint8_t transform)
    {
        // The transform is the last of the twelve content bytes.
        return Segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform});
    }
    Builder& Frame(std::uint8_t marker, const Bytes& ids, std::uint8_t precision = 8)
    {
        // The frame is 16 lines of 24 samples, and each component takes three bytes: its id, 1 by
        // 1 sampling (0x11) and table 0. One component gives 6 + 3 = 9 bytes of contents, hence a
        // length of 11.
        Bytes contents = {precision, 0, 16, 0, 24, static_cast<std::uint8_t>(ids.size())};
        for (std::uint8_t id : ids)
            contents.insert(contents.end(), {id, 0x11, 0});
        return Segment(marker, contents);
    }
    Builder& Scan(std::uint8_t count = 1)
    {
        // The scan names components 1 to count whatever ids the frame declared, so a frame with
        // the ids R, G and B is followed by a scan of component 1. The colour cases expect such
        // headers to be read, so a check that matches the ids would break them.
        Bytes contents = {count};
        for (std::uint8_t i = 0; i < count; ++i)
            contents.insert(contents.end(), {static_cast<std::uint8_t>(i + 1), 0});
        contents.insert(contents.end(), {0, 63, 0});
        return Segment(0xDA, contents);
    }
    // Adds bytes with no marker or length of their own, for fill bytes, lone markers and broken
    // segments.
    Builder& Raw(const Bytes& raw)
    {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }
    // The reference points into the builder, which in the chained calls is a temporary that dies
    // with the statement. Callers must copy the bytes, as the Bytes members and variables here do;
    // a reference kept to them would dangle.
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// Text instead of enumerators lets a failed comparison print the colour space.
const char* Name(JpegColorSpace space)
{
    switch (space) {
    case JpegColorSpace::Grayscale: return "grey";
    case JpegColorSpace::RGB: return "RGB";
    case JpegColorSpace::YCbCr: return "YCbCr";
    case JpegColorSpace::CMYK: return "CMYK";
    case JpegColorSpace::YCCK: return "YCCK";
    default: return "unknown";
    }
}

TEST(JpegHeaderTest, ColourSpacesAsTheLibraryDecides)
{
    struct Case {
        const char* name;
        Bytes header;
        const char* stream;
        const char* output;
    };
    // With three components, JFIF or an Adobe transform overrides the ids; without them the ids R,
    // G, B mean RGB and other ids YCbCr. With four, only transform 2 gives YCCK. The output
    // differs from the stream in two cases: YCbCr becomes RGB, and YCCK becomes CMYK.
    const Case cases[] = {
        {"one component", Builder().Frame(0xC0, {1}).Scan().bytes(), "grey", "grey"},
        {"JFIF wins over RGB ids", Builder().JFIF().Frame(0xC0, {'R', 'G', 'B'}).Scan().bytes(), "YCbCr", "RGB"},
        {"Adobe transform 0", Builder().Adobe(0).Frame(0xC0, {1, 2, 3}).Scan().bytes(), "RGB", "RGB"},
        {"Adobe transform 1", Builder().Adobe(1).Frame(0xC0, {'R', 'G', 'B'}).Scan().bytes(), "YCbCr", "RGB"},
        {"Adobe transform 7", Builder().Adobe(7).Frame(0xC0, {'R', 'G', 'B'}).Scan().bytes(), "YCbCr", "RGB"},
        {"ids 1 2 3", Builder().Frame(0xC1, {1, 2, 3}).Scan().bytes(), "YCbCr", "RGB"},
        {"ids R G B", Builder().Frame(0xC2, {'R', 'G', 'B'}).Scan().bytes(), "RGB", "RGB"},
        {"other ids", Builder().Frame(0xC0, {0, 1, 2}).Scan().bytes(), "YCbCr", "RGB"},
        {"four components", Builder().Frame(0xC0, {1, 2, 3, 4}).Scan(4).bytes(), "CMYK", "CMYK"},
        {"four with Adobe 2", Builder().Adobe(2).Frame(0xC0, {1, 2, 3, 4}).Scan(4).bytes(), "YCCK", "CMYK"},
        {"four with Adobe 1", Builder().Adobe(1).Frame(0xC0, {1, 2, 3, 4}).Scan(4).bytes(), "CMYK", "CMYK"},
        {"two components", Builder().Frame(0xC0, {1, 2}).Scan(2).bytes(), "unknown", "unknown"},
        {"short APP0 is no JFIF",
         Builder().Segment(0xE0, {'J', 'F', 'I', 'F', 0}).Frame(0xC0, {'R', 'G', 'B'}).Scan().bytes(), "RGB", "RGB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegHeader header;
        ASSERT_TRUE(ReadJpegHeader(c.header.data(), c.header.size(), header));
        EXPECT_STREQ(Name(header.StreamColorSpace()), c.stream);
        EXPECT_STREQ(Name(header.OutputColorSpace()), c.output);
    }
}

TEST(JpegHeaderTest, FrameFieldsAndProcesses)
{
    const Bytes lossless = Builder().Frame(0xC3, {1}, 16).Scan().bytes();
    JpegHeader header;
    ASSERT_TRUE(ReadJpegHeader(lossless.data(), lossless.size(), header));
    EXPECT_TRUE(header.IsLossless());
    EXPECT_EQ(header.precision, 16);
    EXPECT_EQ(header.height, 16);
    EXPECT_EQ(header.width, 24);
    // Asserted, not just expected, because the next line indexes the first component.
    ASSERT_EQ(header.components.size(), 1u);
    EXPECT_EQ(header.components[0].horizontalSampling, 1);
    for (std::uint8_t marker : {0xC7, 0xCB, 0xCF}) {
        const Bytes b = Builder().Frame(marker, {1}).Scan().bytes();
        ASSERT_TRUE(ReadJpegHeader(b.data(), b.size(), header)) << int(marker);
        EXPECT_TRUE(header.IsLossless());
    }
    // 0xC4, 0xC8 and 0xCC are in neither list: they mark Huffman tables, a reserved extension and
    // arithmetic conditioning, not frames. The header object still holds a lossless frame from the
    // loop above, so the first pass also shows that a read replaces the old process.
    for (std::uint8_t marker : {0xC0, 0xC1, 0xC2, 0xC5, 0xC6, 0xC9, 0xCA, 0xCD, 0xCE}) {
        const Bytes b = Builder().Frame(marker, {1}).Scan().bytes();
        ASSERT_TRUE(ReadJpegHeader(b.data(), b.size(), header)) << int(marker);
        EXPECT_FALSE(header.IsLossless());
    }
}

TEST(JpegHeaderTest, HeadersThatFail)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
    };
    // The first row is the one that must succeed; each later row has one defect. The mismatched
    // frame declares two components, which need a length of 8 + 2 * 3 = 14, but carries one and
    // has 11. A length below 2 cannot cover the length field itself, and 0x4000 promises 16384
    // bytes where a handful follow.
    const Case cases[] = {
        {"table segments, comments and fill bytes are passed over",
         Builder()
             .Segment(0xDB, Bytes(65, 0))
             .Segment(0xFE, {'h', 'i'})
             .Raw({0xFF, 0xFF})
             .Frame(0xC0, {1})
             .Segment(0xC4, Bytes(20, 0))
             .Segment(0xDD, {0, 4})
             .Raw({0x12, 0xFF, 0x00})
             .Scan()
             .bytes(),
         true},
        {"JPEG-LS SOF55", Builder().Frame(0xF7, {1}).Scan().bytes(), false},
        {"JPEG-LS LSE", Builder().Segment(0xF8, {1, 2}).Frame(0xC0, {1}).Scan().bytes(), false},
        {"JPG marker", Builder().Frame(0xC8, {1}).Scan().bytes(), false},
        {"JPEG 2000", {0xFF, 0x4F, 0xFF, 0x51, 0, 0x29}, false},
        {"not JPEG", {'D', 'I', 'C', 'M'}, false},
        {"only SOI", {0xFF, 0xD8}, false},
        {"scan before frame", Builder().Scan().Frame(0xC0, {1}).bytes(), false},
        {"end of image before any scan", Builder().Frame(0xC0, {1}).Raw({0xFF, 0xD9}).bytes(), false},
        {"two frames", Builder().Frame(0xC0, {1}).Frame(0xC0, {1}).Scan().bytes(), false},
        {"second SOI", Builder().Raw({0xFF, 0xD8}).Frame(0xC0, {1}).Scan().bytes(), false},
        {"frame length not matching its components",
         Builder().Segment(0xC0, {8, 0, 1, 0, 1, 2, 1, 0x11, 0}).Scan().bytes(), false},
        {"zero width", Builder().Segment(0xC0, {8, 0, 1, 0, 0, 1, 1, 0x11, 0}).Scan().bytes(), false},
        {"scan of five components", Builder().Frame(0xC0, {1}).Scan(5).bytes(), false},
        {"segment length below 2", Builder().Raw({0xFF, 0xE1, 0x00, 0x01}).Frame(0xC0, {1}).Scan().bytes(), false},
        {"segment longer than the data", Builder().Raw({0xFF, 0xE1, 0x40, 0x00, 1, 2, 3}).bytes(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegHeader header;
        EXPECT_EQ(ReadJpegHeader(c.bytes.data(), c.bytes.size(), header), c.ok);
    }
    JpegHeader header;
    // A null pointer is refused even when the size claims ten bytes.
    EXPECT_FALSE(ReadJpegHeader(nullptr, 10, header));
}

TEST(JpegHeaderTest, WalksOnWhichTheToolkitsPrecisionScanStalls)
{
    // TEM stands alone: no length field follows it, so a walk that takes the next two bytes as a
    // length goes wrong here.
    const Bytes tem = {0xFF, 0x01};
    struct Case {
        const char* name;
        Bytes bytes;
        bool stalls;
    };
    // A stall needs the walk to reach TEM: a frame header, bytes that are no marker, FF 02 or an
    // overlong segment before it end the walk first. It also needs room: TEM at offset 2 stalls
    // with three bytes after it (7 in all) but not with two (6 in all).
    const Case cases[] = {
        {"a whole header", Builder().JFIF().Segment(0xDB, Bytes(65, 0)).Frame(0xC0, {1, 2, 3}).Scan().bytes(), false},
        {"TEM right after SOI", Builder().Raw(tem).Frame(0xC0, {1}).bytes(), true},
        {"TEM after segments of every stepped kind",
         Builder()
             .JFIF()
             .Segment(0xC4, Bytes(20, 0))
             .Segment(0xC8, {0, 0})
             .Segment(0xCC, {0, 1})
             .Raw({0xFF, 0xD0, 0xFF, 0xFF, 0xFF, 0x05})
             .Segment(0xFE, {'h', 'i'})
             .Raw(tem)
             .Frame(0xC0, {1})
             .bytes(),
         true},
        {"TEM after a progressive frame header", Builder().Frame(0xC2, {1}).Raw(tem).Scan().bytes(), false},
        {"TEM after a lossless frame header", Builder().Frame(0xC3, {1}).Raw(tem).Scan().bytes(), false},
        {"TEM after bytes that are no marker", Builder().Raw({0x12, 0x34}).Raw(tem).Frame(0xC0, {1}).bytes(), false},
        {"TEM after FF 02, which ends the walk", Builder().Raw({0xFF, 0x02}).Raw(tem).Frame(0xC0, {1}).bytes(), false},
        {"TEM followed by three bytes", Builder().Raw(tem).Raw({0, 0, 0}).bytes(), true},
        {"TEM followed by two bytes, past the walk's end", Builder().Raw(tem).Raw({0, 0}).bytes(), false},
        {"a segment that reaches past the end", Builder().Raw({0xFF, 0xE1, 0x40, 0x00}).Raw(tem).bytes(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size copy, so that a read past the bytes is caught.
        const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[c.bytes.size()]);
        // The vector's own buffer may have spare capacity, in which an overrun would go unnoticed.
        std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
        EXPECT_EQ(ToolkitPrecisionScanStalls(copy.get(), c.bytes.size()), c.stalls);
    }
    EXPECT_FALSE(ToolkitPrecisionScanStalls(nullptr, 10));
}

}  // namespace
