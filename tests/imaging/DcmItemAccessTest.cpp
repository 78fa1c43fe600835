/*
 * Checks the reading of whole DICOM items, mainly by comparing it with the text dcmdump prints for
 * the same files. DumpedFiles picks the files, ParseDump turns a dump into elements with keyword
 * paths, IsCompared and IsNamed filter them, and Compare reads each one through the item access
 * and describes the first difference. The remaining tests use chosen files and small data sets
 * built in memory for paths, orientation labels, frame sizes and the JPEG colour check. A loaded
 * or built data set must stay alive while its access is in use.
 */
#include "imaging/DcmItemAccess.h"
#include "imaging/JpegHeader.h"

#include "tests/imaging/ImagingTestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- values against dcmdump --------------------------------------------------------------

// One element line of dcmdump's output with the keyword path that leads to it.
struct DumpedElement {
    std::string path;  // "Keyword" or "Sequence/1/Keyword"
    DcmTagKey tag;
    std::string vr;
    std::string value;  // the text dcmdump shows (bracketed strings without brackets)
    bool empty = false;
    // Decides the lookup: top-level elements are found by tag, nested ones need their path.
    bool topLevel = true;
};

// One line "(0008,0020) DA [20040119]   #   8, 1 StudyDate" taken apart; false for others.
bool SplitLine(const std::string& text, std::size_t& depth, unsigned& group, unsigned& element, std::string& vr,
               std::string& value, std::string& keyword)
{
    // Counts leading blanks first; the halving at the end turns them into indentation steps of two
    // blanks.
    depth = 0;
    while (depth < text.size() && text[depth] == ' ')
        ++depth;
    const std::string rest = text.substr(depth);
    // The columns are fixed: the tag fills 0 to 10, the VR 12 and 13, and the value starts at 15.
    // Requiring 16 characters keeps every index and substr below in range.
    if (rest.size() < 16 || rest[0] != '(' || rest[5] != ',' || rest[10] != ')' || rest[11] != ' ')
        return false;
    group = static_cast<unsigned>(std::strtoul(rest.substr(1, 4).c_str(), nullptr, 16));
    element = static_cast<unsigned>(std::strtoul(rest.substr(6, 4).c_str(), nullptr, 16));
    vr = rest.substr(12, 2);
    // Searches from the right because a value may itself contain a number sign. The second search
    // covers a sign with no blank before it, and mark ends up on the sign itself in both cases.
    const std::size_t hash = rest.rfind(" # ");
    const std::size_t hashAlt = rest.rfind("# ");
    const std::size_t mark = hash != std::string::npos ? hash + 1 : hashAlt;
    if (mark == std::string::npos || mark < 15)
        return false;
    // In the sample line above this gives "[20040119]" once the padding before the number sign is
    // removed. The check that mark is at least 15 keeps the unsigned subtraction from wrapping.
    value = rest.substr(15, mark - 15);
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    keyword = rest.substr(rest.find_last_of(' ') + 1);
    depth /= 2;
    return true;
}

// Rebuilds the nesting from indentation alone. levels[n] holds the path prefix of the item open at
// nesting n, and sequenceAt[n] the sequence last seen there. ViewCodeSequence at step 0 is stored
// in sequenceAt[0], its first item at step 1 sets the prefix of levels[1] to
// "ViewCodeSequence/0/", and CodeMeaning at step 2 gets the path "ViewCodeSequence/0/CodeMeaning".
std::vector<DumpedElement> ParseDump(const std::string& dump)
{
    std::vector<DumpedElement> elements;
    struct Level {
        std::string prefix;  // path of the enclosing item, ending with "/"
        int item = -1;       // the last item index of the sequence opened at this level
    };
    std::vector<Level> levels(1);
    std::vector<std::string> sequenceAt(1);
    std::istringstream in(dump);
    std::string text;
    while (std::getline(in, text)) {
        std::size_t depth = 0;
        unsigned group = 0;
        unsigned element = 0;
        std::string vr, value, keyword;
        if (!SplitLine(text, depth, group, element, vr, value, keyword))
            continue;
        // Group FFFE carries item starts and delimiters, not attributes. An item start (element
        // E000) opens a level; the delimiters are skipped, since indentation already shows where
        // things end.
        if (group == 0xFFFE) {
            // Items sit one step in from their sequence, their elements two steps.
            const std::size_t level = depth / 2;
            if (element == 0xE000 && depth % 2 == 1 && level < levels.size()) {
                // Counts from -1, so the first item gets index 0, as in the paths. The index is
                // copied out before the resize, which may move the levels in memory.
                const int index = ++levels[level].item;
                // Drops levels left over from deeper items and makes room for this one. A level
                // that already existed keeps its old contents through the resize, so prefix and
                // item are set again below.
                levels.resize(level + 2);
                sequenceAt.resize(level + 2);
                levels[level + 1].prefix = sequenceAt[level] + "/" + std::to_string(index) + "/";
                levels[level + 1].item = -1;
            }
            continue;
        }
        // Elements stand on even steps; a line on an odd step, or deeper than the items opened so
        // far, has no known parent and is skipped.
        if (depth % 2 != 0 || depth / 2 >= levels.size())
            continue;
        // A second halving, because each nested item adds two steps: one for the item line and one
        // for its elements.
        depth /= 2;
        DumpedElement e;
        e.path = levels[depth].prefix + keyword;
        e.tag = DcmTagKey(static_cast<Uint16>(group), static_cast<Uint16>(element));
        e.vr = vr;
        e.topLevel = depth == 0;
        // A new sequence at this level becomes the parent of the items that follow, and their
        // numbering starts over.
        if (vr == "SQ") {
            sequenceAt[depth] = e.path;
            levels[depth].item = -1;
        }
        // dcmdump prints this phrase instead of a value; the flag keeps it from being compared as
        // if it were text.
        if (value == "(no value available)") {
            e.empty = true;
        } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
            value = value.substr(1, value.size() - 2);
        }
        e.value = value;
        elements.push_back(e);
    }
    return elements;
}

// Applied to both the dumped and the read text, so blank padding around a value does not count as
// a difference. An empty text gives one empty value, and "1.5 \2" gives "1.5" and "2".
std::vector<std::string> SplitValues(const std::string& text)
{
    std::vector<std::string> values;
    std::string current;
    for (char c : text) {
        if (c == '\\') {
            values.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The part after the last backslash has no separator to close it, so it is added here, even
    // when empty.
    values.push_back(current);
    for (std::string& v : values) {
        while (!v.empty() && v.back() == ' ')
            v.pop_back();
        while (!v.empty() && v.front() == ' ')
            v.erase(0, 1);
    }
    return values;
}

// VRs in none of the three lists, such as OB, OW or UN, are not compared.
bool IsTextVR(const std::string& vr)
{
    static const char* kText[] = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                  "PN", "SH", "ST", "TM", "UI", "UT", "UC", "UR"};
    for (const char* t : kText) {
        if (vr == t)
            return true;
    }
    return false;
}

bool IsIntegerVR(const std::string& vr)
{
    return vr == "US" || vr == "SS" || vr == "UL" || vr == "SL";
}
bool IsFloatVR(const std::string& vr)
{
    return vr == "FL" || vr == "FD";
}

// The element as the viewer reads it, compared with dcmdump's text; empty when they agree.
std::string Compare(const DcmElementAccess& access, const DumpedElement& e)
{
    if (access.IsNull())
        return "not found";
    if (IsTextVR(e.vr)) {
        const std::vector<std::string> expected = SplitValues(e.value);
        const std::vector<std::string> actual = SplitValues(access.GetString());
        // In these VRs a backslash is part of the text, so index 0 must return all of it. Both
        // sides are still split, which only serves to trim the blanks the same way.
        if (e.vr == "LT" || e.vr == "ST" || e.vr == "UT")
            return SplitValues(access.GetStringValue(0)) == expected ? "" : "text differs: " + access.GetString();
        return actual == expected ? "" : "values differ: " + access.GetString();
    }
    const std::vector<std::string> expected = SplitValues(e.value);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        bool found = false;
        if (IsIntegerVR(e.vr)) {
            // stoll throws on text that is not a number, so empty elements must be filtered out by
            // IsCompared first.
            const long long want = std::stoll(expected[i]);
            // UL goes through the unsigned getter, since values above 2147483647 would turn
            // negative as Sint32. long long holds both ranges.
            const long long got = e.vr == "UL" ? static_cast<long long>(access.GetUint32(i, &found))
                                               : static_cast<long long>(access.GetSint32(i, &found));
            if (!found || got != want)
                return "integer " + std::to_string(i) + " differs: " + std::to_string(got);
        } else {
            const double want = std::strtod(expected[i].c_str(), nullptr);
            const double got = access.GetFloat64(i, &found);
            // The tolerance allows for rounding in the printed decimals: relative above 1, so 2000
            // allows 0.002, and a fixed 0.000001 below that.
            if (!found || std::fabs(got - want) > 1e-6 * std::max(1.0, std::fabs(want)))
                return "number " + std::to_string(i) + " differs: " + std::to_string(got);
        }
    }
    // Reads one index past the last dumped value. It must not be found, otherwise the element
    // holds more values than the dump and the loop above would have missed them.
    bool found = true;
    access.GetFloat64(expected.size(), &found);
    return found ? "more values than dcmdump shows" : "";
}

// Every file of the test data but the DICOMDIR, relative to the test-data folder.
std::vector<std::string> DumpedFiles()
{
    std::vector<std::string> files;
    for (const std::string& relative : imgtest::TestDataFiles()) {
        const fs::path path(relative);
        const std::string name = path.filename().string();
        const std::string extension = path.extension().string();
        // Notes, pictures and XML files are left out too, as they are no DICOM files. The
        // extension comparison is case-sensitive.
        if (name != "SOURCES.md" && name != "DICOMDIR" && extension != ".png" && extension != ".xml")
            files.push_back(relative);
    }
    return files;
}

// The elements of a dump that are compared with the viewer's reading: the values of a text, an
// integer or a floating-point VR, top-level ones by tag, nested ones by their keyword path.
bool IsCompared(const DumpedElement& e)
{
    // The file meta header, group 0002, is part of the dump but not of the data set being read, so
    // it could not be found there.
    if (e.empty || e.vr == "SQ" || e.tag.getGroup() == 0x0002 || e.tag.getElement() == 0x0000)
        return false;
    return IsTextVR(e.vr) || IsIntegerVR(e.vr) || IsFloatVR(e.vr);
}
// Whether the element's path is made of dictionary keywords (no private, unknown or repeating group).
bool IsNamed(const DumpedElement& e)
{
    // Odd groups are private. The mask catches whole families of repeating groups: 0x6002 & 0xFF00
    // is 0x6000. "Unknown" is searched in the entire path, so elements below an unnamed sequence
    // are dropped as well.
    return e.path.find("Unknown") == std::string::npos && e.tag.getGroup() % 2 == 0 &&
           (e.tag.getGroup() & 0xFF00) != 0x5000 && (e.tag.getGroup() & 0xFF00) != 0x6000;
}

// The parameter is a file path relative to the test-data folder.
class DcmItemAccessFileTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DcmItemAccessFileTest, ReadsAsDcmdumpShowsIt)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / GetParam();
    std::string dump;
    // -q quiet, -Un UID numbers instead of names, +L long values whole.
    ASSERT_TRUE(imgtest::DumpText(file, dump));
    const std::vector<DumpedElement> elements = ParseDump(dump);
    // Without this check an unparsable dump would leave the loop below with nothing to compare,
    // and the test would pass.
    ASSERT_FALSE(elements.empty());
    DcmFileFormat format;
    ASSERT_TRUE(format.loadFile(file.c_str()).good());
    const DcmItemAccess dataset(format.getDataset());
    for (const DumpedElement& e : elements) {
        if (!IsCompared(e))
            continue;
        const bool named = IsNamed(e);
        if (e.topLevel) {
            // Compare returns an empty text on agreement, so a failure prints the difference
            // itself.
            EXPECT_EQ(Compare(dataset.FindElement(e.tag), e), "") << "by tag " << e.tag.toString() << " " << e.path;
            if (named) {
                // Compares pointers: the path and the tag must lead to the very same element, not
                // merely to equal values.
                EXPECT_EQ(dataset.FindElementByPath(e.path).Get(), dataset.FindElement(e.tag).Get()) << e.path;
            }
        } else if (named) {
            EXPECT_EQ(Compare(dataset.FindElementByPath(e.path), e), "") << "by path " << e.path;
        }
    }
    // Absent attributes and broken paths read as not found.
    bool found = true;
    EXPECT_EQ(dataset.GetSint32(DcmTagKey(0x0009, 0x10FE), 0, &found), 0);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(dataset.GetStringByTagName("NoSuchKeywordAnywhere", &found), "");
    EXPECT_FALSE(found);
    EXPECT_TRUE(dataset.FindElementByPath("ReferencedImageSequence/99/ReferencedSOPInstanceUID").IsNull());
    // PatientName is no sequence, so stepping into an item of it must fail instead of returning
    // the name.
    EXPECT_TRUE(dataset.FindElementByPath("PatientName/0/PatientName").IsNull());
}

// The file list is built while tests are registered, before any test body and its test-data check
// run.
INSTANTIATE_TEST_SUITE_P(TestData, DcmItemAccessFileTest, ::testing::ValuesIn(DumpedFiles()), imgtest::FileTestName);
// With an empty file list there is no instance of the suite, which GoogleTest would otherwise
// report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DcmItemAccessFileTest);

// The comparisons above cover enough files, values and paths into sequences.
TEST(DcmItemAccessTest, TheTestFilesGiveEnoughValuesToCompare)
{
    VQ_REQUIRE_TESTDATA();
    int compared = 0;
    int nested = 0;
    int files = 0;
    for (const std::string& relative : DumpedFiles()) {
        ++files;
        SCOPED_TRACE(relative);
        std::string dump;
        ASSERT_TRUE(imgtest::DumpText(vqtest::TestDataDir() / relative, dump));
        for (const DumpedElement& e : ParseDump(dump)) {
            if (!IsCompared(e))
                continue;
            ++compared;
            // Uses the same condition as the path branch of the file test, so it counts the
            // comparisons that go through nested paths.
            nested += !e.topLevel && IsNamed(e) ? 1 : 0;
        }
    }
    // Lower bounds, not exact counts: they catch a parser or filter that silently drops most
    // elements, which would leave the file tests passing on very little.
    EXPECT_GT(files, 40);
    EXPECT_GT(compared, 1000);
    EXPECT_GT(nested, 200);
    std::cout << files << " files, " << compared << " values, " << nested << " through paths\n";
}

TEST(DcmItemAccessTest, PathsIntoNestedSequencesOfRealFiles)
{
    VQ_REQUIRE_TESTDATA();
    DcmFileFormat us;
    ASSERT_TRUE(us.loadFile((vqtest::TestDataDir() / "OBXXXX1A.dcm").c_str()).good());
    bool found = false;
    const DcmItemAccess regions(us.getDataset());
    // Item indexes start at 0, so this is the second region. The expected text has 17 significant
    // digits, enough to identify a double exactly.
    EXPECT_EQ(regions.GetStringValueByPath("SequenceOfUltrasoundRegions/1/PhysicalDeltaX", 0, &found),
              "0.0096427366086495336");
    EXPECT_TRUE(found);
    DcmFileFormat pr;
    ASSERT_TRUE(pr.loadFile((vqtest::TestDataDir() / "gsps-lut" / "prLUTs.dcm").c_str()).good());
    EXPECT_EQ(DcmItemAccess(pr.getDataset())
                  .GetStringByTagName("ReferencedSeriesSequence/0/ReferencedImageSequence/0/ReferencedSOPInstanceUID"),
              "1.2.276.0.7230010.3.200.6.3.1");
}

// ---- paths -------------------------------------------------------------------------------

TEST(DcmItemAccessTest, PathsThatFail)
{
    DcmDataset dataset;
    DcmItem* item = nullptr;
    // Creates the sequence and its item 0 in one call; the data set owns both, so item is just
    // borrowed.
    ASSERT_TRUE(dataset.findOrCreateSequenceItem(DCM_ViewCodeSequence, item, 0).good());
    item->putAndInsertString(DCM_CodeMeaning, "cranio-caudal");
    dataset.putAndInsertString(DCM_PatientName, "Doe^Jane");
    const DcmItemAccess access(&dataset);
    EXPECT_EQ(access.GetStringByTagName("ViewCodeSequence/0/CodeMeaning"), "cranio-caudal");
    // Keywords are also accepted with blanks between their words.
    EXPECT_EQ(access.GetStringByTagName("View Code Sequence/0/Code Meaning"), "cranio-caudal");
    EXPECT_EQ(access.GetStringByTagName("ViewCodeSequence/ 0/CodeMeaning"), "cranio-caudal");  // "%d" skips blanks
    // Covers an empty path, a path that stops at an item, a negative, too large, non-numeric or
    // missing index, a parent that is no sequence, and unknown names at either end.
    for (const char* path :
         {"", "ViewCodeSequence/0", "ViewCodeSequence/0/", "ViewCodeSequence/-1/CodeMeaning",
          "ViewCodeSequence/1/CodeMeaning", "ViewCodeSequence/x/CodeMeaning", "PatientName/0/CodeMeaning",
          "NoSuchName/0/CodeMeaning", "ViewCodeSequence/0/NoSuchName", "ViewCodeSequence//CodeMeaning"}) {
        EXPECT_TRUE(access.FindElementByPath(path).IsNull()) << path;
    }
    EXPECT_NE(access.FindSequence(DCM_ViewCodeSequence), nullptr);
    // The attribute exists but is no sequence, so the result is null just as for a missing one.
    EXPECT_EQ(access.FindSequence(DCM_PatientName), nullptr);
    EXPECT_EQ(access.FindSequence(DCM_CodeMeaning), nullptr);  // only this item is searched
}

// ---- orientation labels ------------------------------------------------------------------

TEST(DcmItemAccessTest, OrientationLabels)
{
    // A null position leaves that attribute out of the data set.
    struct Case {
        const char* orientation;
        const char* position;
        const char* right;
        const char* left;
        const char* bottom;
        const char* top;
    };
    // Patient axes grow towards left, posterior and head. A row of 1,0,0 therefore puts L at the
    // right edge and R at the left, and a column of 0,1,0 puts P at the bottom. For oblique rows
    // the larger component comes first: 0,0.6,0.8 gives HP. The labels stay empty for a missing
    // position, for five instead of six orientation values, and for a vector too far from unit
    // length.
    const Case cases[] = {
        {"1\\0\\0\\0\\1\\0", "0\\0\\0", "L!", "R!", "P!", "A!"},
        {"0.8\\0.6\\0\\0\\0\\-1", "0\\0\\0", "LP!", "RA!", "F!", "H!"},
        {"0\\0.6\\0.8\\0\\0\\-1", "1\\2\\3", "HP!", "FA!", "F!", "H!"},
        {"0.707\\0.707\\0\\0\\0\\1", "0\\0\\0", "LP!", "RA!", "H!", "F!"},
        {"0.92195\\0\\0\\0\\1\\0", "0\\0\\0", "", "", "", ""},  // squared length 0.85
        {"1\\0\\0\\0\\1\\0", nullptr, "", "", "", ""},
        {"1\\0\\0\\0\\1", "0\\0\\0", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        DcmDataset dataset;
        dataset.putAndInsertString(DCM_ImageOrientationPatient, c.orientation);
        if (c.position != nullptr)
            dataset.putAndInsertString(DCM_ImagePositionPatient, c.position);
        const DcmItemAccess access(&dataset);
        EXPECT_EQ(access.GetOrientationLabelRight(), c.right);
        EXPECT_EQ(access.GetOrientationLabelLeft(), c.left);
        EXPECT_EQ(access.GetOrientationLabelBottom(), c.bottom);
        EXPECT_EQ(access.GetOrientationLabelTop(), c.top);
    }
    double position[3], row[3], column[3];
    DcmDataset plane;
    plane.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    plane.putAndInsertString(DCM_ImagePositionPatient, "-10.5\\2\\7");
    ASSERT_TRUE(DcmItemAccess(&plane).GetImagePlane(position, row, column));
    // Exact comparison is fine here because -10.5 and 1 have exact binary representations.
    EXPECT_EQ(position[0], -10.5);
    EXPECT_EQ(column[1], 1.0);
}

// ---- frame size --------------------------------------------------------------------------

TEST(DcmItemAccessTest, UncompressedFrameSize)
{
    struct Case {
        const char* name;
        Uint16 rows, columns, samples, bitsAllocated;
        E_TransferSyntax xfer;  // EXS_Unknown: native pixel data
        const char* status;
        Uint32 size;
    };
    // Bits are multiplied out first and then rounded up to bytes: 3 x 3 x 1 bit is 9 bits, so 2
    // bytes, and 512 x 512 x 12 bits is 393216 bytes. The JPEG colour case counts 4 bits as 8,
    // giving 300, while RLE keeps 4 and gives 150. 65535 x 65535 x 2 is 8589672450, far above the
    // limit of 2147483647.
    const Case cases[] = {
        {"12 bits allocated", 512, 512, 1, 12, EXS_Unknown, "Normal", 393216},
        {"16-bit", 512, 512, 1, 16, EXS_Unknown, "Normal", 524288},
        {"RGB 8-bit", 3, 5, 3, 8, EXS_Unknown, "Normal", 45},
        {"1 bit", 3, 3, 1, 1, EXS_Unknown, "Normal", 2},
        {"colour below 8 bits in JPEG", 10, 10, 3, 4, EXS_JPEGProcess1, "Normal", 300},
        {"colour below 8 bits in RLE", 10, 10, 3, 4, EXS_RLELossless, "Normal", 150},
        {"2^31 - 1 bytes at most", 65535, 65535, 1, 16, EXS_Unknown, "Illegal call, perhaps wrong parameters", 0},
        {"wider than 32 bits", 65535, 65535, 3, 32, EXS_Unknown, "Illegal call, perhaps wrong parameters", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DcmDataset> dataset;
        vqtest::ImageAttributes a;
        a.rows = c.rows;
        a.columns = c.columns;
        a.samplesPerPixel = c.samples;
        a.bitsAllocated = c.bitsAllocated;
        a.bitsStored = c.bitsAllocated;
        if (c.xfer == EXS_Unknown) {
            dataset = std::make_unique<DcmDataset>();
            dataset->putAndInsertUint16(DCM_Rows, c.rows);
            dataset->putAndInsertUint16(DCM_Columns, c.columns);
            dataset->putAndInsertUint16(DCM_SamplesPerPixel, c.samples);
            dataset->putAndInsertUint16(DCM_BitsAllocated, c.bitsAllocated);
            // The pixel data element is left without a value, so the size has to come from the
            // attributes. The data set takes ownership of it.
            dataset->insert(new DcmPixelData(DCM_PixelData));
        } else {
            // Two bytes of fragment are enough, since the expected size follows from the
            // attributes and the transfer syntax.
            dataset = vqtest::MakeEncapsulatedDataset(a, c.xfer, {{0xFF, 0xD8}});
        }
        // A nonzero start value shows that the failing cases really set the size to 0.
        Uint32 size = 7;
        EXPECT_STREQ(DcmItemAccess(dataset.get()).GetUncompressedFrameSize(size).text(), c.status);
        EXPECT_EQ(size, c.size);
    }
    Uint32 size = 7;
    DcmDataset noPixels;
    noPixels.putAndInsertUint16(DCM_Rows, 2);
    // Missing pixel data and a null item count as an illegal call, whereas pixel data without the
    // size attributes is reported as a tag not found.
    EXPECT_EQ(DcmItemAccess(&noPixels).GetUncompressedFrameSize(size), EC_IllegalCall);
    EXPECT_EQ(DcmItemAccess(nullptr).GetUncompressedFrameSize(size), EC_IllegalCall);
    DcmDataset noColumns;
    noColumns.insert(new DcmPixelData(DCM_PixelData));
    EXPECT_EQ(DcmItemAccess(&noColumns).GetUncompressedFrameSize(size), EC_TagNotFound);
    EXPECT_EQ(size, 0u);
}

// ---- YCbCr -------------------------------------------------------------------------------

TEST(DcmItemAccessTest, JpegColourOfTheTestFiles)
{
    VQ_REQUIRE_TESTDATA();
    struct Case {
        const char* file;
        const char* status;
        bool isYCbCr;
    };
    // Three outcomes are told apart: a readable JPEG header with a colour answer, compressed data
    // whose header is not accepted, and data on which the question is an illegal call.
    const Case cases[] = {
        {"SC_rgb_jpeg_dcmtk.dcm", "Normal", true},
        {"SC_rgb_dcmtk_+eb+cy+np.dcm", "Normal", true},
        {"JPGExtended.dcm", "Normal", false},
        {"JPEG-LL.dcm", "Normal", false},
        {"MR_small_jpeg_ls_lossless.dcm", "Corrupted data", false},
        {"JLSN_RGB_ILV0.dcm", "Corrupted data", false},
        {"JPEG2000.dcm", "Corrupted data", false},
        {"GDCMJ2K_TextGBR.dcm", "Corrupted data", false},
        {"MR_small.dcm", "Illegal call, perhaps wrong parameters", false},
        {"MR_small_bigendian.dcm", "Illegal call, perhaps wrong parameters", false},
        {"image_dfl.dcm", "Illegal call, perhaps wrong parameters", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DcmFileFormat format;
        ASSERT_TRUE(format.loadFile((vqtest::TestDataDir() / c.file).c_str()).good());
        bool isYCbCr = !c.isYCbCr;
        const OFCondition status = DcmItemAccess(format.getDataset()).IsJpegYCbCr(isYCbCr);
        EXPECT_STREQ(status.text(), c.status);
        // The flag is compared on success alone; after an error this test expects nothing of its
        // value.
        if (status.good()) {
            EXPECT_EQ(isYCbCr, c.isYCbCr);
        }
    }
    DcmDataset noPixels;
    bool isYCbCr = false;
    EXPECT_EQ(DcmItemAccess(&noPixels).IsJpegYCbCr(isYCbCr), EC_IllegalCall);
}

// The first fragment of a baseline file cut at every length up to its first scan: each is a
// fragment of its own (ASan checks that no read leaves it).
TEST(DcmItemAccessTest, CutFragmentsNeverReadPastTheirEnd)
{
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir temp;
    for (const char* file : {"SC_rgb_jpeg_dcmtk.dcm", "JPEG-LL.dcm"}) {
        SCOPED_TRACE(file);
        const auto items = vqtest::DumpPixelItems(vqtest::TestDataDir() / file, temp.path());
        // The first item of encapsulated pixel data is the offset table, so the first fragment is
        // item 1 and two items are needed.
        ASSERT_GE(items.size(), 2u);
        const std::vector<std::uint8_t> fragment = vqtest::ReadBytes(items[1]);
        std::size_t sos = 0;
        // Starts at 2 to step over the start-of-image marker and stops at the first FF DA, the
        // start of scan. An sos of 0 means that none was found.
        for (std::size_t i = 2; i + 1 < fragment.size(); ++i) {
            if (fragment[i] == 0xFF && fragment[i + 1] == 0xDA) {
                sos = i;
                break;
            }
        }
        ASSERT_GT(sos, 0u);
        // The end of the scan header: two marker bytes plus the big-endian segment length, which
        // counts its own two bytes. With sos at 100 and length bytes 00 0C the header ends at 100
        // + 2 + 12 = 114.
        const std::size_t header = sos + 2 + ((fragment[sos + 2] << 8) | fragment[sos + 3]);
        // Goes one byte past the header, so both sides of the limit are tried, unless the fragment
        // ends sooner.
        for (std::size_t length = 1; length <= header + 1 && length <= fragment.size(); ++length) {
            // Exactly `length` bytes on the heap: an item keeps an even length, so read the
            // header from a copy as the item access does.
            std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[length]);
            std::memcpy(cut.get(), fragment.data(), length);
            JpegHeader parsed;
            // Parsing must succeed exactly from the length that holds the complete scan header;
            // one byte less has to fail.
            EXPECT_EQ(ReadJpegHeader(cut.get(), length, parsed), length >= header) << length;
            // DICOM items have an even length, so odd cuts are checked through the direct call
            // above alone.
            if (length % 2 == 0) {
                vqtest::ImageAttributes a{8, 8, 3, 8, 8, 0, "YBR_FULL"};
                auto dataset = vqtest::MakeEncapsulatedDataset(
                    a, EXS_JPEGProcess1, {std::vector<std::uint8_t>(fragment.begin(), fragment.begin() + length)});
                bool isYCbCr = false;
                // The item access must switch from failure to success at the same length as the
                // parser.
                EXPECT_EQ(DcmItemAccess(dataset.get()).IsJpegYCbCr(isYCbCr).good(), length >= header) << length;
            }
        }
    }
}

}  // namespace
