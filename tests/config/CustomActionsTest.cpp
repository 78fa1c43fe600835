/*
 * Feeds small INI texts to the reader and checks which of their lines reach the shared settings
 * object. Each test passes a text to Ini, calls one or more section methods of the reader and then
 * looks at Data(), because that is where the results land. Ini comes first, since it writes the
 * file and loads it before handing back the reader.
 */
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

using vqtest::Joined;

namespace {

class CustomActionsTest : public vqtest::ConfigTest {
protected:
    CVostViewIni& Ini(const std::string& text)
    {
        WriteIni(text);
        // The text has to be on disk before getINIfile is called. A failed load is reported, but
        // the test still goes on.
        ini_ = std::make_unique<CVostViewIni>();
        EXPECT_TRUE(ini_->getINIfile());
        return *ini_;
    }
    // Owns the reader behind the reference that Ini returns; a second Ini call would destroy the
    // first reader.
    std::unique_ptr<CVostViewIni> ini_;
};

}  // namespace

TEST_F(CustomActionsTest, CompleteSlotsBecomeActionsInSlotOrder)
{
    // Slot 3 lacks a command, slot 7 a name, slot 6 has an empty command and slot 64 is out of
    // range, which leaves 5 and 63.
    Ini("[CustomAction]\nButtonName_5=Five\nCommandLine_5=five.sh\nButtonName_3=Three\n"
        "CommandLine_7=seven.sh\nButtonName_63=Last\nCommandLine_63=last.sh\nButtonName_64=Never\n"
        "CommandLine_64=never.sh\nButtonName_6=Six\nCommandLine_6=\n")
        .getCustomActionParameters();
    EXPECT_EQ(Joined(Data().CustomActionNames), "Five|Last");
    EXPECT_EQ(Joined(Data().CustomActionCommands), "five.sh|last.sh");
}

TEST_F(CustomActionsTest, HelpItemsEndAtTheFirstMissingCaption)
{
    // Item 3 has no target and is merely skipped, while the gap at 5 ends the list before item 6.
    Ini("[HELP]\nItem_caption_1=separator\nItem_caption_2=Manual\nItem_pdf_2=manual.pdf\n"
        "Item_caption_3=Nothing\nItem_caption_4=Site\nItem_url_4=http://help.local/\n"
        "Item_caption_6=Unreached\nItem_pdf_6=x.pdf\n")
        .getHelpItems();
    const std::vector<CDataFromINI::CHelpItem> expected{
        {"separator", "", "", true}, {"Manual", "manual.pdf", "", false}, {"Site", "", "http://help.local/", false}};
    EXPECT_EQ(Data().HelpItems, expected);
}

TEST_F(CustomActionsTest, InformationTagLinesGiveTagPathsAndLabels)
{
    Ini("[AdditionalStudyInfo]\n0008:0080=Institution\n0040:0275/0040:0007=Requested procedure\n0008:80=X\n"
        "0008-0080=X\n[AdditionalSeriesInfo]\n0080=Element only\n0018:1030\\0008:0104=Protocol meaning\n"
        "0010:0010/0010:0020\n")
        .getAdditionalInfoParameters();
    struct Row {
        std::vector<std::uint32_t> tags;
        int level;
        const char* label;
    };
    // A malformed line still yields an entry, without tags, so entries and lines keep the same
    // numbering.
    const Row rows[] = {
        {{0x00080080}, 0, "Institution"},
        {{0x00400275, 0x00400007}, 0, "Requested procedure"},
        {{}, 0, ""},  // a token of two digits
        {{}, 0, ""},  // a separator outside the grammar
        {{0x00000080}, 1, "Element only"},
        {{0x00181030, 0x00080104}, 1, "Protocol meaning"},
        {{0x00100010}, 1, ""},  // no "=": the last token is not part of the path
    };
    const auto& items = Data().AdditionalInfoItems;
    ASSERT_EQ(items.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(items[i].tags, rows[i].tags) << "line " << i;
        EXPECT_EQ(items[i].tagCount(), static_cast<int>(rows[i].tags.size()));
        EXPECT_EQ(items[i].level, rows[i].tags.empty() ? 0 : rows[i].level) << "line " << i;
        EXPECT_EQ(items[i].label, rows[i].label) << "line " << i;
    }
}

TEST_F(CustomActionsTest, MissingSectionsGiveEmptyLists)
{
    // Old contents show that each method clears its list even when its section is absent.
    Data().CustomActionNames = {"old"};
    Data().HelpItems.resize(2);
    Data().AdditionalInfoItems.resize(2);
    CVostViewIni& ini = Ini("[GUI]\nresize=TRUE\n");
    ini.getCustomActionParameters();
    ini.getHelpItems();
    ini.getAdditionalInfoParameters();
    EXPECT_TRUE(Data().CustomActionNames.empty());
    EXPECT_TRUE(Data().HelpItems.empty());
    EXPECT_TRUE(Data().AdditionalInfoItems.empty());
}
