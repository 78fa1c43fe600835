/*
 * Checks the patient list's column table and the functions that search it. One test walks the
 * whole table and compares each row with both lookups, the next checks chosen rows and failed
 * lookups, and the last sweeps ids through the server column test. Ids start at 1 while the array
 * starts at 0, so row i must hold id i + 1.
 */
#include "browser/PatientListColumns.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(PatientListColumnsTest, TwentyColumnsInIdOrderWithUniqueKeys)
{
    std::set<std::string> keys;
    for (int i = 0; i < kPatientListColumnCount; ++i) {
        const PatientListColumn& column = PatientListColumns[i];
        EXPECT_EQ(column.id, i + 1);
        EXPECT_TRUE(keys.insert(column.key).second) << column.key;
        // Comparing addresses shows that both lookups return the table's own row, not a copy or an
        // earlier row with the same id or key.
        EXPECT_EQ(FindPatientListColumn(column.id), &column);
        EXPECT_EQ(FindColumnByKey(column.key), &column);
        EXPECT_GT(column.widthShare, 0.0);
        // The three mark columns are never wider than their images need.
        EXPECT_EQ(column.maxWidth, column.id <= 3 ? 30 : kNoMaximumColumnWidth) << column.key;
    }
}

TEST(PatientListColumnsTest, LookupsByIdAndKey)
{
    struct Case {
        int id;
        const char* key;
        const char* shortTitle;
        const char* title;
        double share;
    };
    for (const Case& c : {Case{1, "KEYIMAGES", "Keys", "Key Images", 0.02}, Case{7, "SEX", "S", "Sex", 0.03},
                          Case{8, "MODALITY", "Mod", "Mod", 0.0295}, Case{12, "SERVER", "Server", "Server", 0.03025},
                          Case{15, "STATUS", "Loc/Rem", "Local/Remote", 0.04},
                          Case{20, "REFPHYS", "Referring Physician", "Referring Physician", 0.15}}) {
        const PatientListColumn* column = FindPatientListColumn(c.id);
        ASSERT_NE(column, nullptr) << c.id;
        EXPECT_STREQ(column->key, c.key);
        EXPECT_STREQ(column->shortTitle, c.shortTitle);
        EXPECT_STREQ(column->title, c.title);
        EXPECT_DOUBLE_EQ(column->widthShare, c.share);
    }
    // The ids next to each end of 1 to 20, and a negative one, must give null.
    for (int id : {0, 21, -1})
        EXPECT_EQ(FindPatientListColumn(id), nullptr) << id;
    // Keys compare byte by byte.
    for (const char* key : {"name", "NAME ", "", "Name"})
        EXPECT_EQ(FindColumnByKey(key), nullptr) << key;
}

TEST(PatientListColumnsTest, ServerColumnsAreTheFourStateColumns)
{
    // The sweep includes 0 and 21, so ids without a column must answer false too.
    std::set<int> server;
    for (int id = 0; id <= 21; ++id)
        if (IsServerColumn(id))
            server.insert(id);
    EXPECT_EQ(server, (std::set<int>{12, 14, 15, 19}));
}
