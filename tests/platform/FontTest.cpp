/*
 * Checks how a font description becomes a Qt font: which installed family stands in for a
 * requested face, and how a height or a point size turns into a pixel size. The parameterised
 * suite runs one body for each face, looking first at the substitution alone and then at the font
 * Qt resolves. The plain test covers signed heights and resolution arithmetic.
 */
#include "platform/ui/Font.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

using namespace platform;
using namespace platform::ui;

struct FaceCase {
    const char* face;
    const char* family;
};

class FontFaces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(FontFaces, TheNamedFaceIsDrawnInItsInstalledSubstitute)
{
    // The build machine has the Liberation fonts (scripts/install-deps).
    EXPECT_EQ(SubstituteFontFamily(GetParam().face), GetParam().family);
    FontDescription description;
    description.face = GetParam().face;
    description.height = -14;
    // QFontInfo reports the family Qt really matched, not the one asked for, so a machine without
    // the substitute fails here even if the name lookup above is right.
    EXPECT_EQ(QFontInfo(MakeFont(description)).family().toStdString(), GetParam().family);
}

INSTANTIATE_TEST_SUITE_P(Faces, FontFaces,
                         ::testing::Values(FaceCase{"MS Sans Serif", "Liberation Sans"},
                                           FaceCase{"Arial", "Liberation Sans"}, FaceCase{"calibri", "Liberation Sans"},
                                           FaceCase{"Tahoma", "Liberation Sans"},
                                           FaceCase{"Courier New", "Liberation Mono"},
                                           FaceCase{"Times New Roman", "Liberation Serif"},
                                           FaceCase{"", "Liberation Sans"}));

TEST(Font, HeightsInPixelsAndPoints)
{
    FontDescription description;
    description.face = "Arial";
    description.height = -14;
    description.weight = 600;
    description.antialiased = false;
    const QFont character = MakeFont(description);
    EXPECT_EQ(character.pixelSize(), 14);
    EXPECT_EQ(character.weight(), QFont::DemiBold);
    EXPECT_EQ(character.styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);

    // A positive height is the cell: the largest font whose lines fit it.
    description.height = 20;
    const QFont cell = MakeFont(description);
    EXPECT_LE(QFontMetrics(cell).height(), 20);
    QFont larger = cell;
    larger.setPixelSize(cell.pixelSize() + 1);
    // One pixel more must overflow the cell. Without this check, a tiny font would pass as well.
    EXPECT_GT(QFontMetrics(larger).height(), 20);

    // Sizes count tenths of a point: 80 at 96 dpi is 8 * 96 / 72 = 10.67, rounded to 11.
    EXPECT_EQ(MakePointFont("MS Sans Serif", 80, 96).pixelSize(), 11);
    EXPECT_EQ(MakePointFont("MS Sans Serif", 80, 144).pixelSize(), 16);
    EXPECT_EQ(MakePointFont("Arial", 100, 120).pixelSize(), 17);
}
