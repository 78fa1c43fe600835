// The placement rules of the cell's overlay layers: orientation letters under every flip word,
// corners, alignment and vertical fit of overlay-text blocks, key-object note lines, the notes
// box and the compare badge.

#include "display/AImagearea.h"
#include "display/OverlayLayout.h"
#include "imaging/GraphItem.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct LetterCase {
    const char* name;
    int flip;
    OverlayLayout::SideLetters letters;  // for right "L" and bottom "F"
};

void PrintTo(const LetterCase& c, std::ostream* os)
{
    *os << c.name;
}

class TurnLettersTest : public testing::TestWithParam<LetterCase> {};

TEST_P(TurnLettersTest, FollowThePixels)
{
    const LetterCase& c = GetParam();
    EXPECT_EQ(OverlayLayout::TurnLetters("L", "F", c.flip), c.letters);
}

// Order of the fields: left, top, right, bottom. The transpose turns right to bottom and bottom
// to left; the vertical flip then exchanges top and bottom, the horizontal flip left and right.
INSTANTIATE_TEST_SUITE_P(
    AllFlipWords, TurnLettersTest,
    testing::Values(LetterCase{"None", 0, {"", "", "L", "F"}}, LetterCase{"Horizontal", 1, {"L", "", "", "F"}},
                    LetterCase{"Vertical", 2, {"", "F", "L", ""}}, LetterCase{"Both", 3, {"L", "F", "", ""}},
                    LetterCase{"Transpose", 4, {"F", "", "", "L"}},
                    LetterCase{"TransposeHorizontal", 5, {"", "", "F", "L"}},
                    LetterCase{"TransposeVertical", 6, {"F", "L", "", ""}},
                    LetterCase{"TransposeBoth", 7, {"", "L", "F", ""}}),
    [](const testing::TestParamInfo<LetterCase>& info) { return std::string(info.param.name); });

// The letters agree with where the pixel conversion puts the pixels of each side: a pixel on the
// image's right edge and one on its bottom edge land on the edge the letter names.
TEST(TurnLettersTest, AgreeWithThePixelConversion)
{
    const int w = 40, h = 20;
    for (int flip = 0; flip < 8; ++flip) {
        const OverlayLayout::SideLetters letters = OverlayLayout::TurnLetters("R", "B", flip);
        const int dw = (flip & 4) ? h : w;
        const int dh = (flip & 4) ? w : h;
        const auto edge = [&](int px, int py) {
            AImagearea::ImagePixelToDisplayPixel(flip, dw, dh, px, py);
            if (px == 0)
                return std::string("left");
            if (px == dw - 1)
                return std::string("right");
            if (py == 0)
                return std::string("top");
            return std::string(py == dh - 1 ? "bottom" : "inside");
        };
        const auto side = [&](const std::string& letter) {
            if (letters.left == letter)
                return std::string("left");
            if (letters.right == letter)
                return std::string("right");
            if (letters.top == letter)
                return std::string("top");
            return std::string(letters.bottom == letter ? "bottom" : "none");
        };
        EXPECT_EQ(side("R"), edge(w - 1, h / 2)) << "flip " << flip;
        EXPECT_EQ(side("B"), edge(w / 2, h - 1)) << "flip " << flip;
    }
}

TEST(TurnLettersTest, ExclamationMarkBecomesBlank)
{
    EXPECT_EQ(OverlayLayout::TurnLetters("A!P", "", 0).right, "A P");
}

struct CornerCase {
    const char* name;
    int corner;
    int blockWidth;
    QPoint at;
};

void PrintTo(const CornerCase& c, std::ostream* os)
{
    *os << c.name;
}

class CornerPositionTest : public testing::TestWithParam<CornerCase> {};

TEST_P(CornerPositionTest, PlacesTheBlock)
{
    const CornerCase& c = GetParam();
    EXPECT_EQ(OverlayLayout::CornerPosition(c.corner, 300, 200, c.blockWidth, 40), c.at);
}

INSTANTIATE_TEST_SUITE_P(Cases, CornerPositionTest,
                         testing::Values(CornerCase{"TopLeft", 1, 80, {5, 5}}, CornerCase{"TopRight", 2, 80, {215, 5}},
                                         CornerCase{"BottomLeft", 3, 80, {5, 155}},
                                         CornerCase{"BottomRight", 4, 80, {215, 155}},
                                         // Wider than the area: 5 pixels from the left edge.
                                         CornerCase{"TooWideTopRight", 2, 400, {5, 5}}),
                         [](const testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.name); });

TEST(SwapCornerTest, PosteriorOrientationSwapsSides)
{
    EXPECT_EQ(OverlayLayout::SwapCorner(1, true, "P\\F"), 2);
    EXPECT_EQ(OverlayLayout::SwapCorner(4, true, "p"), 3);
    EXPECT_EQ(OverlayLayout::SwapCorner(3, true, "A\\F"), 3);
    EXPECT_EQ(OverlayLayout::SwapCorner(2, false, "P"), 2);
    EXPECT_EQ(OverlayLayout::SwapCorner(0, true, "P"), 0);
}

TEST(ResolveAlignmentTest, AutomaticFollowsTheCorner)
{
    EXPECT_EQ(OverlayLayout::ResolveAlignment(2, 1, 0.9f), 0);
    EXPECT_EQ(OverlayLayout::ResolveAlignment(2, 4, 0.1f), 1);
    EXPECT_EQ(OverlayLayout::ResolveAlignment(2, 0, 0.6f), 1);
    EXPECT_EQ(OverlayLayout::ResolveAlignment(2, 0, 0.5f), 0);
    EXPECT_EQ(OverlayLayout::ResolveAlignment(1, 1, 0.1f), 1);
    EXPECT_EQ(OverlayLayout::ResolveAlignment(0, 2, 0.9f), 0);
}

TEST(FitBlockTopTest, MovesUpByTwiceTheOvershoot)
{
    // 10 lines of 16 anchored 100 pixels above the bottom of a 400-pixel area: up by 120.
    EXPECT_EQ(OverlayLayout::FitBlockTop(300, 10, 16, 0, 400), 180);
    // Fits: unchanged (reaching exactly the bottom is not past it).
    EXPECT_EQ(OverlayLayout::FitBlockTop(240, 10, 16, 0, 400), 240);
    // Would leave the cell: six line heights below its top.
    EXPECT_EQ(OverlayLayout::FitBlockTop(350, 30, 16, 20, 400), 20 + 96);
}

TEST(BreakNoteTextTest, BreaksAfterThirtyCharactersAtABlank)
{
    // 70 characters of words: a line ends at the first blank after the 31st character.
    const std::string text = "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn";
    ASSERT_EQ(text.size(), 69u);
    const auto lines = OverlayLayout::BreakNoteText(text + " o");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], " aaaa bbbb cccc dddd eeee ffff gggg ");
    EXPECT_EQ(lines[1], " hhhh iiii jjjj kkkk llll mmmm nnnn ");
    EXPECT_EQ(lines[2], " o ");
}

TEST(BreakNoteTextTest, ControlCharactersEndLinesAndTabsBecomeBlanks)
{
    EXPECT_EQ(OverlayLayout::BreakNoteText("one\r\ntwo\tthree\x7f" "four"),
              (std::vector<std::string>{" one ", " two three ", " four "}));
    EXPECT_TRUE(OverlayLayout::BreakNoteText("").empty());
}

TEST(BreakNoteTextTest, CountsCharactersOfTheDecodedText)
{
    // Thirty letters of two bytes each and a blank: no break yet (the line holds 30 characters);
    // the letters stay whole.
    std::string word;
    for (int i = 0; i < 30; ++i)
        word += "\xC3\xA9";
    const auto lines = OverlayLayout::BreakNoteText(word + " x");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " " + word + " x ");
    // Windows-1252 bytes are shown decoded.
    EXPECT_EQ(OverlayLayout::BreakNoteText("caf\xE9"), (std::vector<std::string>{" caf\xC3\xA9 "}));
}

TEST(NoteLinesTest, NotesAreSeparatedAndTheLastSeparatorGoes)
{
    GraphKONote first;
    first.observer = "DOE^JOHN";
    first.date = "20240131";
    first.reason = "Teaching";
    first.text = "KO_WITHOUT_TEXT";
    GraphKONote second;
    second.text = "Look here";
    GraphKONote empty;
    const auto lines = OverlayLayout::NoteLines({&first, &empty, &second});
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], " From: DOE^JOHN ");
    EXPECT_EQ(lines[1].rfind(" Date: ", 0), 0u);
    EXPECT_NE(lines[1], " Date: 20240131 ");
    EXPECT_EQ(lines[2], " Reason: Teaching ");
    EXPECT_EQ(lines[3], "--");
    EXPECT_EQ(lines[4], " Look here ");
}

TEST(NotesBoxTest, LossyImagesLiftTheBox)
{
    const QRect lossless = OverlayLayout::NotesBox(10, 20, 400, 300, 100, 50, false);
    const QRect lossy = OverlayLayout::NotesBox(10, 20, 400, 300, 100, 50, true);
    EXPECT_EQ(lossless, QRect(290, 267, 100, 50));
    EXPECT_EQ(lossy.top(), lossless.top() - 15);
    // Cut to the cell.
    EXPECT_EQ(OverlayLayout::NotesBox(10, 20, 100, 60, 200, 100, false), QRect(10, 20, 80, 57));
}

TEST(CompareBadgeBoxTest, AsWideAsTheNumber)
{
    QPoint textAt;
    // Text of 20 x 28: the box is b = 28 wide plus the margins; text centred in it.
    const QRect box = OverlayLayout::CompareBadgeBox(100, 50, 400, QSize(20, 28), textAt);
    EXPECT_EQ(box.topLeft(), QPoint(105, 50 + 400 - 28 - 27));
    EXPECT_EQ(box.right() + 1, 100 + 11 + 28);
    EXPECT_EQ(box.bottom() + 1, 50 + 400 - 21);
    EXPECT_EQ(textAt, QPoint(105 + (28 - 20 + 6) / 2, 50 + 400 - 28 - 24));
    // A wide number: the box follows the text width.
    const QRect wide = OverlayLayout::CompareBadgeBox(0, 0, 100, QSize(40, 28), textAt);
    EXPECT_EQ(wide.right() + 1, 11 + 40);
}

}  // namespace
