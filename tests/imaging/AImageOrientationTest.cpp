/*
 * Checks the eight orientation codes and the automatic flips of mammograms. The first tests
 * compute each code's result twice, once from coordinates in ByAngle and once with the production
 * steps in BySteps, and compare the two. ByAngle then serves as the reference for AImage, which
 * must turn its pixels and its overlay plane together and reset its codes. The mammography tests
 * edit copies of one file with dcmodify, open them, and compare the view code and flip bits that
 * the image derived from the attributes.
 */
#include "imaging/AImage.h"
#include "imaging/MammoView.h"
#include "imaging/PixelTransforms.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"

#include <gtest/gtest.h>

#include <vector>

namespace fs = std::filesystem;

namespace {

using Pixels = std::vector<std::uint8_t>;

// The table's own description of a code: a counter-clockwise turn by its angle, then a
// horizontal mirror when it is mirrored. Written from coordinates, not from the pixel steps.
Pixels ByAngle(const Pixels& in, int w, int h, int code, int& outW, int& outH)
{
    Pixels cur = in;
    int cw = w;
    int ch = h;
    // One pass for each 90 degrees, so the angle must be a multiple of 90. The sizes swap after
    // each pass, and the next pass indexes with the new ones.
    for (int turn = 0; turn < PixelTransforms::AngleOfCode(code) / 90; ++turn) {
        Pixels next(cur.size());
        // Counter-clockwise: new (row i, column j) = old (row j, column cw - 1 - i); sides swap.
        for (int i = 0; i < cw; ++i)
            for (int j = 0; j < ch; ++j)
                next[static_cast<std::size_t>(i * ch + j)] = cur[static_cast<std::size_t>(j * cw + cw - 1 - i)];
        cur.swap(next);
        std::swap(cw, ch);
    }
    // The mirror comes after the turn, because the two do not commute. Stopping at half the width
    // leaves a middle column in place and avoids swapping pairs back.
    if (PixelTransforms::IsCodeMirrored(code))
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw / 2; ++c)
                std::swap(cur[static_cast<std::size_t>(r * cw + c)],
                          cur[static_cast<std::size_t>(r * cw + cw - 1 - c)]);
    outW = cw;
    outH = ch;
    return cur;
}

// Applies a code as the production code does: at most one clockwise quarter turn, then the
// mirrors. The turn needs a second buffer, and the sizes must be swapped before Mirror, which
// works on the turned picture.
Pixels BySteps(const Pixels& in, int w, int h, int code, int& outW, int& outH)
{
    const auto steps = PixelTransforms::StepsForCode(code);
    Pixels cur = in;
    outW = w;
    outH = h;
    if (steps.quarterTurn) {
        Pixels rotated(cur.size());
        PixelTransforms::RotateClockwise(cur.data(), rotated.data(), w, h, 1);
        cur.swap(rotated);
        std::swap(outW, outH);
    }
    PixelTransforms::Mirror(cur.data(), outW, outH, 1, steps.horizontal, steps.vertical);
    return cur;
}

TEST(AImageOrientationTest, EveryCodeTransformsAFourByFourPatternAsItsTableSays)
{
    // Sixteen different values, so a single misplaced pixel makes the comparison fail.
    Pixels pattern(16);
    for (int i = 0; i < 16; ++i)
        pattern[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    for (int code = 0; code < 8; ++code) {
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        EXPECT_EQ(BySteps(pattern, 4, 4, code, w1, h1), ByAngle(pattern, 4, 4, code, w2, h2)) << "code " << code;
        // A 4 x 2 pattern shows the sides swapping too.
        const Pixels wide(pattern.begin(), pattern.begin() + 8);
        EXPECT_EQ(BySteps(wide, 4, 2, code, w1, h1), ByAngle(wide, 4, 2, code, w2, h2)) << "code " << code;
        EXPECT_EQ(w1, w2);
        // The code after the steps' own code changes is 0: the steps reach the code.
        int reached = code;
        const auto steps = PixelTransforms::StepsForCode(code);
        // The codes change in the same order as the pixels in BySteps: turn first, then mirrors.
        if (steps.quarterTurn)
            reached = PixelTransforms::CodeAfterQuarterTurn(reached);
        reached = PixelTransforms::CodeAfterMirror(reached, steps.horizontal, steps.vertical);
        EXPECT_EQ(reached, 0) << "code " << code;
    }
    // The vertical mirror of 4 rows exchanges rows 0 and 3, 1 and 2.
    Pixels rows = pattern;
    PixelTransforms::Mirror(rows.data(), 4, 4, 1, false, true);
    // Row 0 now holds old row 3, which starts with 12, and row 1 holds old row 2, which starts
    // with 8.
    EXPECT_EQ(rows[0], 12);
    EXPECT_EQ(rows[4], 8);
}

TEST(AImageOrientationTest, CodesCombineWithPendingChangesAndFlips)
{
    AImage image;
    image.orientationCode = 0;
    image.pendingOrientation = 4 | 1;
    EXPECT_EQ(image.GetOrientationCode(), 5);  // M[0] = 4, then XOR 1
    image.orientationCode = 4;
    image.pendingOrientation = 0;
    EXPECT_EQ(image.GetRelativeOrientation(7), 3);  // 90 to 270: 180, not mirrored
    // The same code on both sides needs no change. From code 0, as checked next, the relative code
    // is the target itself.
    EXPECT_EQ(image.GetRelativeOrientation(4), 0);
    image.orientationCode = 0;
    EXPECT_EQ(image.GetRelativeOrientation(6), 6);
    image.autoFlip = 3;
    EXPECT_EQ(image.GetEffectiveFlip(), 3);
}

TEST(AImageOrientationTest, ApplyingACodeTurnsTheBufferAndClearsTheCode)
{
    vqtest::TempDir dir;
    const fs::path file = dir / "pattern.dcm";
    imgtest::SyntheticImage synthetic;
    // Unequal sides make a swap of width and height visible. Both are at least 10, because smaller
    // images are refused, as the test after this one shows.
    synthetic.rows = 10;
    synthetic.columns = 12;
    synthetic.extra = [](DcmDataset& data) {
        // An overlay bit at row 1, column 2 follows the pixels.
        std::vector<std::uint8_t> bits(15, 0);
        // Pixel 1 x 12 + 2 = 14, packed with the lowest bit first. The 120 pixels fill 15 bytes
        // exactly.
        bits[14 / 8] |= 1 << (14 % 8);
        data.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 10);
        data.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), 12);
        data.putAndInsertString(DcmTagKey(0x6000, 0x0040), "G");
        data.putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 1);
        data.putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 0);
        data.putAndInsertUint8Array(DcmTagKey(0x6000, 0x3000), bits.data(), 15);
    };
    imgtest::WriteSyntheticImage(file, synthetic);
    for (int code = 0; code < 8; ++code) {
        // Opened again for each code, because applying a code changes the buffer and resets the
        // codes.
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image);
        ASSERT_TRUE(image->LoadPixelData());
        // Copies of the pixels and the plane are taken first, since ApplyOrientationToPixels
        // changes both.
        const Pixels stored(image->GetPixels(), image->GetPixels() + 120);
        const Pixels plane = image->GetOverlayPlane();
        ASSERT_EQ(plane.size(), 120u);
        image->orientationCode = code;
        // The expected pixels follow orientationCode alone: a pending change is not applied to the
        // buffer, yet it is cleared with the code.
        image->pendingOrientation = 2;
        ASSERT_TRUE(image->ApplyOrientationToPixels());
        int w = 0, h = 0;
        EXPECT_EQ(Pixels(image->GetPixels(), image->GetPixels() + 120), ByAngle(stored, 12, 10, code, w, h))
            << "code " << code;
        EXPECT_EQ(image->GetOverlayPlane(), ByAngle(plane, 12, 10, code, w, h)) << "code " << code;
        // ByAngle has set w and h above. For codes with a quarter turn, 12 x 10 becomes 10 wide
        // and 12 high.
        EXPECT_EQ(image->width, w);
        EXPECT_EQ(image->height, h);
        EXPECT_EQ(image->orientationCode, 0);
        EXPECT_EQ(image->pendingOrientation, 0);
    }
}

TEST(AImageOrientationTest, ImagesUnderTenByTenKeepTheirCode)
{
    vqtest::TempDir dir;
    const fs::path file = dir / "small.dcm";
    imgtest::SyntheticImage synthetic;
    synthetic.rows = 9;
    synthetic.columns = 9;
    imgtest::WriteSyntheticImage(file, synthetic);
    auto image = imgtest::OpenImage(file);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->LoadPixelData());
    const Pixels stored(image->GetPixels(), image->GetPixels() + 81);
    image->orientationCode = 6;
    image->pendingOrientation = 1;
    // All three calls refuse a 9 x 9 image. The code, the pending change and the 81 pixels must
    // then be untouched, so that the orientation is not lost.
    EXPECT_FALSE(image->ApplyOrientationToPixels());
    EXPECT_FALSE(image->TransposePixels(true));
    EXPECT_FALSE(image->FlipPixels(true, true, true));
    EXPECT_EQ(image->orientationCode, 6);
    EXPECT_EQ(image->pendingOrientation, 1);
    EXPECT_EQ(Pixels(image->GetPixels(), image->GetPixels() + 81), stored);
}

// Mammography fixtures made here from MR_small.dcm with dcmodify.
class MammographyTest : public ::testing::Test {
protected:
    // Builds one test file and returns its path. The edits come after the default class and
    // modality on the command line, so an edit of the same attribute replaces the default.
    fs::path Make(const std::vector<std::string>& edits)
    {
        const fs::path file = dir_ / ("mammo" + std::to_string(count_++) + ".dcm");
        fs::copy_file(vqtest::TestDataDir() / "MR_small.dcm", file);
        // The copy may inherit read-only permissions from the test data, and dcmodify writes in
        // place.
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        std::vector<std::string> argv = {"dcmodify", "-nb",           "-i", "(0008,0016)=1.2.840.10008.5.1.4.1.1.1.2",
                                         "-i",       "(0008,0060)=MG"};
        for (const std::string& edit : edits) {
            argv.push_back("-i");
            argv.push_back(edit);
        }
        argv.push_back(file.string());
        // EXPECT, since ASSERT cannot be used in a function that returns a value. After a failure
        // the path is still returned.
        EXPECT_EQ(imgtest::Run(argv), 0);
        return file;
    }
    vqtest::TempDir dir_;
    // Numbers the files within one test, so that copy_file does not meet an existing name.
    int count_ = 0;
};

TEST_F(MammographyTest, ViewCodesAndAutomaticFlips)
{
    VQ_REQUIRE_TESTDATA();
    if (!imgtest::HaveTool("dcmodify"))
        GTEST_SKIP() << "dcmodify not installed";
    const std::string view = "(0054,0220)[0].(0008,0100)=";
    const std::string modifier = "(0054,0220)[0].(0054,0222)[0].(0008,0100)=";
    // The code is laterality, view and modifier, with -PROC for FOR PROCESSING; CV and AT drop the
    // laterality. Laterality B counts as R, and (0020,0060) is the fallback. The series
    // description serves when the view code is absent or unknown, but must match exactly: "R CC"
    // gives nothing. Flip bit 1 means the row direction is reversed and bit 2 the column
    // direction: RCC expects P\L, so A\R gives 3 and P\R gives 2.
    const struct {
        std::vector<std::string> edits;
        const char* code;
        int flip;
    } cases[] = {
        {{view + "R-10226", "(0020,0062)=L"}, "LMLO", 0},
        {{view + "R-10226", "(0020,0062)=L", modifier + "R-102D6"}, "LMLO-M", 0},
        {{view + "R-10226", "(0020,0062)=L", modifier + "R-102D6", "(0008,0068)=FOR PROCESSING"}, "LMLO-M-PROC", 0},
        {{view + "R-10242", "(0020,0062)=L", modifier + "R-102D2"}, "CV", 0},
        {{view + "R-10226", "(0020,0062)=R", modifier + "R-102D1", "(0008,0068)=FOR PROCESSING"}, "AT-PROC", 0},
        {{view + "R-10242", "(0020,0062)=B"}, "RCC", 0},
        {{view + "R-10242", "(0020,0060)=L"}, "LCC", 0},
        {{view + "Y-X1770", "(0020,0062)=R", modifier + "R-102D3"}, "RXCCL-RL", 0},
        {{view + "R-10242", "(0020,0062)=R", "(0020,0020)=A\\R"}, "RCC", 3},
        {{view + "R-10242", "(0020,0062)=R", "(0020,0020)=P\\R"}, "RCC", 2},
        {{view + "R-10226", "(0020,0062)=R", "(0020,0020)=P\\F"}, "RMLO", 0},
        {{view + "R-10226", "(0020,0062)=R", "(0020,0020)=A\\F"}, "RMLO", 1},
        {{view + "R-10226", "(0020,0062)=L", "(0020,0020)=P\\H"}, "LMLO", 3},
        {{"(0008,103E)=RCC", "(0020,0020)=A\\R"}, "RCC", 3},
        {{"(0008,103E)=R CC"}, "", 0},
        {{view + "R-99999", "(0008,103E)=LCC"}, "LCC", 0},
    };
    for (const auto& c : cases) {
        const fs::path file = Make(c.edits);
        auto image = imgtest::OpenImage(file);
        ASSERT_TRUE(image) << c.code;
        EXPECT_EQ(image->viewCode, c.code) << c.edits.front();
        EXPECT_EQ(image->autoFlip, c.flip) << c.code;
        EXPECT_EQ(image->autoFlipFirst, c.flip) << c.code;
    }
}

TEST_F(MammographyTest, OtherClassesGetNoFlipAndTheirViewPosition)
{
    VQ_REQUIRE_TESTDATA();
    if (!imgtest::HaveTool("dcmodify"))
        GTEST_SKIP() << "dcmodify not installed";
    // The same orientation and description would give flip 3 on a mammogram. The padding space of
    // "AP " is removed from the view code.
    const fs::path file = Make({"(0008,0016)=1.2.840.10008.5.1.4.1.1.4", "(0008,0060)=MR", "(0018,5101)=AP ",
                                "(0020,0020)=A\\R", "(0008,103E)=RCC"});
    auto image = imgtest::OpenImage(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->viewCode, "AP");
    EXPECT_EQ(image->autoFlip, 0);
    EXPECT_FALSE(image->IsMammographyImage());
    // The class is looked up at each call, so changing classuid on an open image is enough.
    image->classuid = "1.2.840.10008.5.1.4.1.1.13.1.3";
    EXPECT_TRUE(image->IsTomosynthesisImage());
    EXPECT_TRUE(image->IsMammographyImage());
}

TEST(MammoViewTest, StandardOrientationOfViews)
{
    EXPECT_EQ(MakeMammoViewOrientation("RCC"), PatientOrientation('P', 'L'));
    EXPECT_EQ(MakeMammoViewOrientation("LFB"), PatientOrientation('A', 'R'));
    EXPECT_EQ(MakeMammoViewOrientation("RMLO"), PatientOrientation('P', 'F'));
    EXPECT_EQ(MakeMammoViewOrientation("LLM"), PatientOrientation('A', 'F'));
    EXPECT_EQ(MakeMammoViewOrientation("RSIO"), PatientOrientation('P', 'L'));
    // A letter that is no direction, or an empty orientation, gives no flip. Neither does a pair
    // on other axes, as checked last: mirroring cannot turn A into H.
    EXPECT_EQ(GetAutoFlipBits("A\\X", "RCC"), 0);
    EXPECT_EQ(GetAutoFlipBits("", "RCC"), 0);
    EXPECT_EQ(FindFlipBits(PatientOrientation('A', 'R'), PatientOrientation('H', 'F')), 0);
}

}  // namespace
