/*
 * Tests how the QCEditAttrs section becomes a list of edit attribute records. Most tests go
 * through CVostViewIni and check Data(), while others build an EditTable on a file and look at its
 * target list and status text. The last one checks the two text helpers, SplitAt and TrimBlanks,
 * by themselves.
 */
#include "config/EditTable.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

using vqtest::Joined;

namespace {

class QCEditAttributesTest : public vqtest::ConfigTest {
protected:
    // Adds the section header itself, so callers pass just the lines below it. Each call replaces
    // the file, but the settings in Data() stay from one call to the next.
    void ReadQC(const std::string& section)
    {
        WriteIni("[QCEditAttrs]\n" + section);
        CVostViewIni ini;
        ASSERT_TRUE(ini.getINIfile());
        ini.GetQCAttributes();
    }
};

// The last three numbers say where a default comes from: 0 for none, 1 for CD and 2 for SRV, as
// the cases below show.
CEditAttributeInfo Record(const char* label, const char* type, const char* key, bool var, bool opt, const char* value,
                          int mwl, int study, int def)
{
    return {label, type, key, var, opt, value, mwl, study, def};
}

}  // namespace

TEST_F(QCEditAttributesTest, EveryLineWithAKeyBecomesARecord)
{
    struct Case {
        const char* line;
        std::vector<CEditAttributeInfo> expected;
    };
    // Fields are split at "/" and blanks around them are dropped. Keywords match in either case,
    // but their values don't: "VAR C" sets the flag and "VAR c" doesn't, and "DEF_MWL cd" counts
    // as none. A repeated KEY takes the last value, an unknown field is skipped, and a line
    // without KEY gives no record.
    const Case cases[] = {
        {"Attr1=LAB Patient name/TYP EDIT/KEY PatientName/OPT R/DEF_MWL SRV",
         {Record("Patient name", "EDIT", "PatientName", false, true, "", 2, 0, 0)}},
        {"A2=lab Study date / key StudyDate / def CD",
         {Record("Study date", "", "StudyDate", false, false, "", 0, 0, 1)}},
        {"A3=LAB No key", {}},
        {"A4=KEY X/VAR c", {Record("", "", "X", false, false, "", 0, 0, 0)}},
        {"A5=KEY X/VAR C/VAL 12/DEF_STUDY SRV/DEF_MWL cd/KEY Y/OTHER z",
         {Record("", "", "Y", true, false, "12", 0, 2, 0)}},
        {"A6=KEY X/LAB Ende\xC3\xA9", {Record("Ende\xC3\xA9", "", "X", false, false, "", 0, 0, 0)}},
        {"CDPatientFormat=PatientName,PatientID", {}},
    };
    for (const Case& c : cases) {
        ReadQC(std::string(c.line) + "\n");
        EXPECT_EQ(Data().QCEditAttributes, c.expected) << c.line;
    }
}

TEST_F(QCEditAttributesTest, ALineWithoutValueStopsTheTableAndKeepsTheRecordsBefore)
{
    std::vector<CEditAttributeInfo> target;
    WriteIni("[QCEditAttrs]\nA1=KEY One\nSetStudyStatusTo=\nA2=KEY Two\n");
    // The constructor does all the reading, so the target and the status are final once it
    // returns. The empty SetStudyStatusTo ends the table, and A2 is never reached.
    EditTable table(IniPath(), "QCEditAttrs", target);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].key, "One");
    EXPECT_EQ(table.Status(), "ERR: Bad format in data string:\nSetStudyStatusTo=");

    struct Case {
        std::string file;
        std::string section;
        std::string status;
    };
    const Case failures[] = {
        {(dir_ / "none.ini").string(), "QCEditAttrs", "ERR: No READ access of file:\n" + (dir_ / "none.ini").string()},
        {IniPath(), "", "ERR: Zero length section name."},
        {IniPath(), "Missing", "FYI: Zero bytes read from:\n" + IniPath()},
    };
    for (const Case& c : failures) {
        // Starts with one record to show that a failed read doesn't clear the caller's list.
        std::vector<CEditAttributeInfo> untouched{CEditAttributeInfo{}};
        EditTable failed(c.file, c.section, untouched);
        EXPECT_EQ(failed.Status(), c.status);
        EXPECT_EQ(untouched.size(), 1u);
    }
}

TEST_F(QCEditAttributesTest, DiscFormatListsEndAtTheFirstEmptyNameAndTheStatusIsKeptWhenMissing)
{
    Data().SetStudyStatusTo = "KEEP";
    // The empty item between the two commas ends the list, so "b" is lost. SetStudyStatusTo isn't
    // in this file and keeps the value set before.
    ReadQC("CDPatientFormat=a,,b\nA1=KEY K\n");
    EXPECT_EQ(Joined(Data().CDPatientFormat), "a");
    EXPECT_TRUE(Data().CDStudyFormat.empty());
    EXPECT_EQ(Data().SetStudyStatusTo.get(), "KEEP");
    ASSERT_EQ(Data().QCEditAttributes.size(), 1u);

    ReadQC("CDStudyFormat=StudyDate,Modality\nSetStudyStatusTo=QC DONE\n");
    EXPECT_EQ(Joined(Data().CDStudyFormat), "StudyDate|Modality");
    EXPECT_EQ(Data().SetStudyStatusTo.get(), "QC DONE");
}

TEST(EditTableSplit, SplitAtAndTrimBlanks)
{
    struct Case {
        char separator;
        const char* text;
        const char* head;
        const char* rest;
        bool more;
    };
    // The cut is at the first separator, so "a=b=c" leaves "b=c". The result tells whether text
    // remains, not whether a separator was found: "a=" gives false.
    const Case cases[] = {
        {'=', "a=b=c", "a", "b=c", true},
        {'=', "abc", "abc", "", false},
        {'=', "a=", "a", "", false},
        {'/', "/x", "", "x", true},
    };
    for (const Case& c : cases) {
        std::string head;
        std::string rest = c.text;
        EXPECT_EQ(EditTable::SplitAt(c.separator, head, rest), c.more) << c.text;
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(rest, c.rest);
    }
    // Tabs, blanks and line ends go from both ends, while the blank inside stays.
    std::string text = "\t x y \r\n";
    EditTable::TrimBlanks(text);
    EXPECT_EQ(text, "x y");
}
