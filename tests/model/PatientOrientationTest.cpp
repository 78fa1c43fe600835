/*
 * Pins down the two-letter orientation value: how it is parsed from text split by a backslash,
 * flipped and compared.
 */
#include "model/PatientOrientation.h"

#include <gtest/gtest.h>

namespace {

TEST(PatientOrientationTest, ParsesTheAttributeText)
{
    const struct {
        const char* text;
        char row;
        char column;
        bool valid;
    } cases[] = {
        {"R\\F", 'R', 'F', true}, {"LP\\FH", 'L', 'F', true}, {"R", 0, 0, false},        {"RF", 0, 0, false},
        {"R\\", 0, 0, false},     {"\\RF", '\\', 'R', false}, {"A\\O", 'A', 'O', false}, {"", 0, 0, false},
    };
    for (const auto& c : cases) {
        const PatientOrientation orientation{std::string_view(c.text)};
        EXPECT_EQ(orientation.GetRowLetter(), c.row) << c.text;
        EXPECT_EQ(orientation.GetColumnLetter(), c.column) << c.text;
        EXPECT_EQ(orientation.IsValid(), c.valid) << c.text;
    }
}

TEST(PatientOrientationTest, FlipsToOppositeLetters)
{
    // The first argument flips the row letter and the second the column letter, so A turns into P
    // while F stays.
    EXPECT_EQ(PatientOrientation('A', 'F').GetFlipped(true, false), PatientOrientation('P', 'F'));
    EXPECT_EQ(PatientOrientation('L', 'H').GetFlipped(true, true), PatientOrientation('R', 'F'));
    EXPECT_EQ(PatientOrientation('P', 'L').GetFlipped(false, true), PatientOrientation('P', 'R'));
    EXPECT_EQ(PatientOrientation('P', 'L').GetFlipped(false, false), PatientOrientation('P', 'L'));
    // Not valid: comes back unchanged.
    EXPECT_EQ(PatientOrientation('O', 'L').GetFlipped(true, true), PatientOrientation('O', 'L'));
}

TEST(PatientOrientationTest, EqualOnlyWhenBothLettersMatch)
{
    // Two values without letters are equal, although neither came from any text.
    EXPECT_EQ(PatientOrientation(), PatientOrientation());
    EXPECT_FALSE(PatientOrientation('A', 'R') == PatientOrientation('A', 'L'));
    EXPECT_FALSE(PatientOrientation('A', 'R') == PatientOrientation('P', 'R'));
}

}  // namespace
