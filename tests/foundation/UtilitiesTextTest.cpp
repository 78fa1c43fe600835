/*
 * Checks exact string comparison and the in-place rewriting of MM/DD/YYYY text to YYYYMMDD.
 */
#include "foundation/UtilitiesText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UtilitiesText, EqualStringsNeedsSameLengthAndBytes)
{
    EXPECT_TRUE(CUtilities::EqualStrings("1.2.840.10008.1", "1.2.840.10008.1"));
    EXPECT_TRUE(CUtilities::EqualStrings("", ""));
    EXPECT_FALSE(CUtilities::EqualStrings("1.2.3", "1.2.4"));
    // Differences in the first and the last character are both covered, as is a string that is a
    // prefix of the other.
    EXPECT_FALSE(CUtilities::EqualStrings("2.2.3", "1.2.3"));
    EXPECT_FALSE(CUtilities::EqualStrings("1.2.3", "1.2.3.4"));
    EXPECT_FALSE(CUtilities::EqualStrings("abc", "ABC"));
}

TEST(UtilitiesText, FormatDateTurnsDisplayDatesIntoDicomDates)
{
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{{"01/31/2024", "20240131"},
                                           {" 01/31/2024 ", "20240131"},
                                           {"1/31/2024", "1/31/2024"},    // nine characters: unchanged
                                           {"2024013100", "2024013100"},  // no slash: unchanged
                                           {"", ""}}) {
        // FormatDate changes its argument, so each row works on a copy and keeps the input for the
        // failure text. Outer blanks do not count towards the ten characters.
        std::string text = c.in;
        CUtilities::FormatDate(text);
        EXPECT_EQ(text, c.out) << "[" << c.in << "]";
    }
}

}  // namespace
