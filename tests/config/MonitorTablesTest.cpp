// The per-monitor tables for frames beyond the monitor limit: the default is read, a write is
// ignored.

#include "config/DataFromINI.h"
#include "config/MonitorTables.h"

#include <gtest/gtest.h>

namespace {

TEST(MonitorTables, AnIndexBeyondTheLimitReadsTheDefaultAndIgnoresAWrite)
{
    StudyListSortTable<kMonitorLimit> sort{};
    sort[0] = 7;
    EXPECT_EQ(StudyListSortAt<kMonitorLimit>(sort, 0), 7);
    EXPECT_EQ(StudyListSortAt<kMonitorLimit>(sort, kMonitorLimit), kDefaultStudyListSort);
    EXPECT_FALSE(SetStudyListSortAt<kMonitorLimit>(sort, kMonitorLimit, 9));
    // The range check covers both ends: an index below zero is refused like one at the limit, and
    // slot 0 keeps its 7.
    EXPECT_FALSE(SetStudyListSortAt<kMonitorLimit>(sort, -1, 9));
    EXPECT_EQ(sort[0].load(), 7);
    MonitorSelectionTable<kMonitorLimit> selection{};
    EXPECT_TRUE(SetMonitorSelectedAt<kMonitorLimit>(selection, 0, 0, true));
    // This passes only with a limit of one monitor, where row 0, column 0 is the sole cell.
    // Raising the limit means adapting these two refused cases.
    EXPECT_FALSE(SetMonitorSelectedAt<kMonitorLimit>(selection, 1, 0, true));
    EXPECT_TRUE(MonitorSelectedAt<kMonitorLimit>(selection, 0, 0));
    EXPECT_FALSE(MonitorSelectedAt<kMonitorLimit>(selection, 0, 1));
}

}  // namespace
