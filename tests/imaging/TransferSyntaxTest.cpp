/*
 * Checks the two-way mapping between integer syntax numbers and DICOM transfer syntax UIDs, along
 * with the flags computed from the numbers. A number is turned into its UID and back, and the UID
 * is also handed to DCMTK's DcmXfer, whose name and enumeration value serve as an outside witness.
 * The expected names and sets are written out by hand here, so a shifted row shows up even when
 * both directions of the mapping agree with each other. The tests share constant data only and can
 * run in any order.
 */
#include "imaging/TransferSyntax.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace TransferSyntax;

// The fixed numbers of the stored cache rows, with the name the installed toolkit gives
// each UID (an independent check that every number sits on the right syntax).
struct Named {
    int number;
    const char* toolkitName;
};

// Numbers 1, 6 to 10 and 13 to 17 have no row here; the distinctness loop in the first test still
// covers all of those but 1. Names are compared as whole strings, so a toolkit that words one
// differently fails that row.
const Named kNamed[] = {
    {0, "Little Endian Implicit"},
    {2, "Little Endian Explicit"},
    {3, "Big Endian Explicit"},
    {4, "JPEG Baseline"},
    {5, "JPEG Extended, Process 2+4"},
    {11, "JPEG Lossless, Non-hierarchical, Process 14"},
    {12, "JPEG Lossless, Non-hierarchical, Process 15"},
    {18, "JPEG Full Progression, Hierarchical, Process 25+27"},
    {19, "JPEG Lossless, Hierarchical, Process 28"},
    {20, "JPEG Lossless, Hierarchical, Process 29"},
    {21, "JPEG Lossless, Non-hierarchical, 1st Order Prediction"},
    {22, "RLE Lossless"},
    {23, "JPEG-LS Lossless"},
    {24, "JPEG-LS Lossy (Near-lossless)"},
    {25, "Deflated Explicit VR Little Endian"},
    {26, "JPEG 2000 (Lossless only)"},
    {27, "JPEG 2000 (Lossless or Lossy)"},
    {28, "MPEG2 Main Profile @ Main Level"},
    {29, "MPEG2 Main Profile @ High Level"},
    {30, "JPEG 2000 Part 2 Multicomponent Image Compression (Lossless only)"},
    {31, "JPEG 2000 Part 2 Multicomponent Image Compression (Lossless or Lossy)"},
    {32, "JPIP Referenced"},
    {33, "JPIP Referenced Deflate"},
};

TEST(TransferSyntaxTest, NumbersSitOnTheSyntaxesTheToolkitNames)
{
    for (const Named& named : kNamed) {
        const std::string uid(UIDFromNumber(named.number));
        // Stops the test at the first number without a UID, so the checks below never run on an
        // empty string.
        ASSERT_FALSE(uid.empty()) << named.number;
        EXPECT_EQ(NumberFromUID(uid), named.number);
        EXPECT_STREQ(DcmXfer(uid.c_str()).getXferName(), named.toolkitName) << named.number;
    }
    // Every number in 0..33 but the virtual big-endian implicit one has a distinct UID.
    std::set<std::string> uids;
    // insert().second is false for a UID already in the set, so two numbers sharing one UID fail
    // here with the later number printed.
    for (int n = 0; n < kCount; ++n) {
        if (n != kBigEndianImplicit) {
            EXPECT_TRUE(uids.insert(std::string(UIDFromNumber(n))).second) << n;
        }
    }
    // 34 numbers, 0 to 33, less the one skipped above.
    EXPECT_EQ(uids.size(), 33u);
}

TEST(TransferSyntaxTest, FlagsFollowTheFixedSets)
{
    const std::set<int> encapsulated = {4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 23, 24, 26, 27, 28, 29, 30, 31};
    // JPEG processes 1-13 and 16-27, JPEG-LS near-lossless, JPEG 2000 lossy, MPEG-2.
    const std::set<int> lossy = {4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 18, 24, 27, 28, 29, 31};
    // Runs one step past both ends: at -1 and at kCount each flag must be false.
    for (int n = -1; n <= kCount; ++n) {
        // Wider than the encapsulated set: 22, 25, 32 and 33 count as compressed too but are
        // absent from that set.
        EXPECT_EQ(IsCompressed(n), n > 3 && n < kCount) << n;
        EXPECT_EQ(IsEncapsulatedNotRLE(n), encapsulated.count(n) == 1) << n;
        EXPECT_EQ(IsLossy(n), lossy.count(n) == 1) << n;
        EXPECT_EQ(IsEncapsulated(n), encapsulated.count(n) == 1 || n == kRLELossless) << n;
    }
}

TEST(TransferSyntaxTest, UnknownAndPaddedUIDs)
{
    EXPECT_EQ(NumberFromUID(""), kUnknown);
    EXPECT_EQ(NumberFromUID("1.2.840.10008.1.2.4.102"), kUnknown);  // MPEG-4, not in the table
    EXPECT_EQ(NumberFromUID("1.2.840.113619.5.2"), kUnknown);
    // The whole UID has to match. This one is only a prefix of known UIDs, and the next one
    // extends a known UID by a digit.
    EXPECT_EQ(NumberFromUID("1.2.840.10008.1.2.4"), kUnknown);
    EXPECT_EQ(NumberFromUID("1.2.840.10008.1.2.4.900"), kUnknown);
    // The explicit length of 23 keeps the NUL that pads the 22 characters to an even length; built
    // from the bare literal, the string would end before it.
    EXPECT_EQ(NumberFromUID(std::string("1.2.840.10008.1.2.4.90\0", 23)), kJPEG2000LosslessOnly);
    EXPECT_EQ(NumberFromUID("1.2.840.10008.1.2.1 "), kLittleEndianExplicit);
    EXPECT_EQ(UIDFromNumber(kBigEndianImplicit), "");
    EXPECT_EQ(UIDFromNumber(kUnknown), "");
    EXPECT_EQ(UIDFromNumber(kCount), "");
    EXPECT_EQ(FindRow(kCount), nullptr);
}

TEST(TransferSyntaxTest, ToolkitEnumerationMapsThroughTheUID)
{
    // The installed toolkit numbers deflate, JPEG-LS, JPEG 2000 and MPEG-2 differently.
    EXPECT_EQ(NumberFromToolkit(EXS_DeflatedLittleEndianExplicit), kDeflatedLittleEndianExplicit);
    EXPECT_EQ(NumberFromToolkit(EXS_JPEGLSLossless), kJPEGLSLossless);
    EXPECT_EQ(NumberFromToolkit(EXS_JPEG2000LosslessOnly), kJPEG2000LosslessOnly);
    EXPECT_EQ(NumberFromToolkit(EXS_MPEG2MainProfileAtHighLevel), kMPEG2MainProfileHighLevel);
    EXPECT_EQ(NumberFromToolkit(EXS_JPIPReferencedDeflate), kJPIPReferencedDeflate);
    // This number has no UID to go through, as the test above shows, yet it must still come back
    // as itself and not as kUnknown.
    EXPECT_EQ(NumberFromToolkit(EXS_BigEndianImplicit), kBigEndianImplicit);
    EXPECT_EQ(NumberFromToolkit(EXS_Unknown), kUnknown);
    EXPECT_EQ(NumberFromToolkit(EXS_MPEG4HighProfileLevel4_1), kUnknown);
    EXPECT_EQ(NumberFromToolkit(EXS_PrivateGE_LEI_WithBigEndianPixelData), kUnknown);
    for (int n = 0; n < kCount; ++n) {
        if (n == kBigEndianImplicit)
            continue;
        const std::string uid(UIDFromNumber(n));
        // Full circle: number to UID, UID to the toolkit's enumeration value, and that value back
        // to the same number.
        EXPECT_EQ(NumberFromToolkit(DcmXfer(uid.c_str()).getXfer()), n) << uid;
    }
}

}  // namespace
