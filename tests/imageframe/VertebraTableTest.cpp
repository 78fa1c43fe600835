// The vertebra table: its names and groups, and the selection modes (replace, Shift range, Ctrl
// add) for single vertebrae and whole groups.

#include "imageframe/VertebraTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The names of the selected entries, in order.
std::string VertebraSelection(const CVertebraTable& table)
{
    // Joins the names with one blank, so entries 0 and 19 give "C1 L1"; a table with nothing
    // selected gives an empty string.
    std::string out;
    for (int i = 0; i < CVertebraTable::kCount; ++i)
        if (table[i].selected)
            out += (out.empty() ? "" : " ") + table[i].name;
    return out;
}

TEST(VertebraTable, NamesTheVertebraeInSpinalOrder)
{
    const CVertebraTable table;
    // The checks sit on the group borders: cervical 0 to 6, thoracic 7 to 18, lumbar 19 to 23,
    // sacral 24 to 28.
    EXPECT_EQ(table[0].name, "C1");
    EXPECT_EQ(table[6].name, "C7");
    EXPECT_EQ(table[7].name, "T1");
    EXPECT_EQ(table[18].name, "T12");
    EXPECT_EQ(table[19].name, "L1");
    EXPECT_EQ(table[23].name, "L5");
    EXPECT_EQ(table[24].name, "S1");
    EXPECT_EQ(table[28].name, "S5");
    EXPECT_EQ(table[18].group, CVertebraTable::kThoracic);
    EXPECT_EQ(table[24].group, CVertebraTable::kSacral);
    EXPECT_EQ(table.GetFirstSelected(), -1);
}

TEST(VertebraTable, SelectsByModeAndGroup)
{
    // The index counts through the whole table, not within the group, and -1 stands for the whole
    // group.
    struct Step {
        int group;
        int mode;
        int index;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string selected;
    };
    constexpr int C = CVertebraTable::kCervical;
    constexpr int T = CVertebraTable::kThoracic;
    constexpr int L = CVertebraTable::kLumbar;
    constexpr int S = CVertebraTable::kSacral;
    constexpr int replace = CVertebraTable::kReplace;
    constexpr int range = CVertebraTable::kRange;
    constexpr int add = CVertebraTable::kAdd;
    // Each text is the selection after the last step. Going backwards, 21 (L3) and then 17 (T11)
    // fills 17 to 21 across the group border. A range to a single vertebra needs an earlier
    // selection and otherwise selects nothing, while a range to a whole group selects that group
    // even without one. From 5 (C6), the thoracic group extends the range to its far end, 18
    // (T12).
    const std::vector<Case> cases = {
        {"one", {{C, replace, 2}}, "C3"},
        {"another replaces it", {{C, replace, 2}, {T, replace, 8}}, "T2"},
        {"shift range", {{C, replace, 2}, {C, range, 5}}, "C3 C4 C5 C6"},
        {"shift range backwards", {{L, replace, 21}, {T, range, 17}}, "T11 T12 L1 L2 L3"},
        {"shift with nothing selected", {{L, range, 20}}, ""},
        {"shift group with nothing selected", {{S, range, -1}}, "S1 S2 S3 S4 S5"},
        {"shift group from a vertebra",
         {{C, replace, 5}, {T, range, -1}},
         "C6 C7 T1 T2 T3 T4 T5 T6 T7 T8 T9 T10 T11 T12"},
        {"ctrl adds", {{C, replace, 0}, {L, add, 19}}, "C1 L1"},
        {"ctrl keeps a selected one", {{C, replace, 0}, {C, add, 0}}, "C1"},
        {"ctrl adds a group", {{S, replace, 28}, {C, add, -1}}, "C1 C2 C3 C4 C5 C6 C7 S5"},
        {"group replaces", {{C, replace, 0}, {L, replace, -1}}, "L1 L2 L3 L4 L5"},
    };
    for (const Case& c : cases) {
        // A new table for each case, so no selection carries over from the one before.
        CVertebraTable table;
        for (const Step& step : c.steps)
            table.SetSelected(step.group, step.mode, step.index);
        EXPECT_EQ(VertebraSelection(table), c.selected) << c.what;
    }
}

TEST(VertebraTable, AGroupIsCheckedOnlyWhileWhollySelected)
{
    CVertebraTable table;
    table.SetSelected(CVertebraTable::kLumbar, CVertebraTable::kReplace, -1);
    EXPECT_TRUE(table.GetButtonState(CVertebraTable::kLumbar, -1));
    EXPECT_TRUE(table.GetButtonState(CVertebraTable::kLumbar, 21));
    EXPECT_FALSE(table.GetButtonState(CVertebraTable::kSacral, -1));
    // Clears L3 directly in the entry, without SetSelected. The group's state must follow from its
    // entries and not from a remembered group choice.
    table[21].selected = false;
    EXPECT_FALSE(table.GetButtonState(CVertebraTable::kLumbar, -1));
    table.Init();
    EXPECT_EQ(table.GetFirstSelected(), -1);
}

}  // namespace
