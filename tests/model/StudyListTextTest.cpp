/*
 * Checks the helpers that take study-list text apart: cutting a buffer into lines, splitting a
 * line into key and value, and finding a key's index in the name table. A line keeps its carriage
 * return when it is read, and the splitters then strip it with other control characters. Two
 * splitters run on the same lines because their rules differ.
 */
#include "model/StudyListText.h"

#include "tests/model/StudyListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StudyListTextTest, ReadTextLineStopsAtEachLineFeedAndAtTheEnd)
{
    const std::string text = "A=1\r\n\nB=2\nlast";
    const vqtest::ExactBuffer buffer(text);
    std::size_t pos = 0;
    std::string_view line;
    std::vector<std::string> lines;
    std::vector<bool> answers;
    for (int i = 0; i < 5; ++i) {
        answers.push_back(ReadTextLine(buffer.view(), pos, line));
        lines.emplace_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"A=1\r", "", "B=2", "last", ""}));
    // False does not by itself mean the end: the empty second line gives false as well, and
    // reading then goes on with B=2. The fifth call is the one past the end.
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true, true, false}));
    EXPECT_EQ(pos, text.size());
}

TEST(StudyListTextTest, SplitRulesOfBothTexts)
{
    struct Case {
        std::string line;
        bool globa;
        bool globb;
        std::string key;
        std::string value;
    };
    // A second equals sign is refused by the first splitter, while the other cuts at the first
    // one. An equals sign at position 0 is refused, but one after a space gives an empty key. In
    // the last case the length 11 takes in the literal's closing zero byte, which is trimmed while
    // the inner zeros stay.
    const std::vector<Case> cases = {
        {"PatientID = 123", true, true, "PatientID", "123"},
        {"PatientID=123\r", true, true, "PatientID", "123"},
        {"\t StudyDate\v=\x01 20200101 \x1f", true, true, "StudyDate", "20200101"},
        {"=123", false, false, "", ""},
        {"no equals sign", false, false, "", ""},
        {"\r", false, false, "", ""},
        {"StudyDescription=A=B", false, true, "StudyDescription", "A=B"},
        {"Key=", true, true, "Key", ""},
        {" =value", true, true, "", "value"},
        {std::string("Na\0me=v\xe9\0x", 11), true, true, std::string("Na\0me", 5), std::string("v\xe9\0x", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string key = "old";
        std::string value = "old";
        EXPECT_EQ(SplitKeyValueLine(c.line, key, value), c.globa);
        if (c.globa) {
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(SplitGlobbKeyValueLine(c.line, key, value), c.globb);
        if (c.globb) {
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(StudyListTextTest, KeyLookupIgnoresCaseAndSurroundingControlCharacters)
{
    // Index 0 is a valid hit and -1 means unknown; a space inside a name is not ignored.
    const std::vector<std::pair<std::string, int>> cases = {
        {"patientid", 18}, {"  PatientID\t", 18}, {"PATIENTID", 18},  {"Patient ID", -1},  {" \t \t", -1},
        {"", -1},          {"\aStudyUID\b", 8},   {"imagesopuid", 0}, {"StudyRefPhy", 52}, {"AETITLE", 37},
        {"Glob", -1},      {"HeaderSize", -1},
    };
    for (const auto& [key, index] : cases)
        EXPECT_EQ(GetGlobKeyIndex(key), index) << key;

    // Every name of the table finds its own index.
    for (int index = 0; index < kGlobKeyCount; ++index)
        EXPECT_EQ(GetGlobKeyIndex(GlobKeyName(index)), index) << GlobKeyName(index);
    EXPECT_TRUE(GlobKeyName(53).empty());
    EXPECT_TRUE(GlobKeyName(-1).empty());

    // The seven control characters become spaces rather than being removed, so the length stays 8.
    std::string key = "\a\b\f\n\r\t\vX";
    EXPECT_EQ(CleanGlobKeyText(key), 8);
    EXPECT_EQ(key, "       X");
}

}  // namespace
