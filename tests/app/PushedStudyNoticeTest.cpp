// The pushed-study notice: nested suspensions, the question at the last resume and what each
// answer does.

#include "app/PushedStudyNotice.h"

#include "platform/Notice.h"

#include <gtest/gtest.h>

namespace {

TEST(PushedStudyNotice, TheLastResumeAsksAndYesOpensTheStudy)
{
    const struct {
        int answer;
        bool opened;
        bool stillPending;
    } cases[] = {{CPushedStudyNotice::kYes, true, false},
                 {CPushedStudyNotice::kNo, false, false},
                 {CPushedStudyNotice::kCancel, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        int opened = 0;
        CPushedStudyNotice notice([&] { ++opened; });
        platform::ScriptedNoticeAnswerer boxes({c.answer});
        notice.Suspend();
        notice.Suspend();
        notice.SetPending(true);
        EXPECT_FALSE(notice.Resume());
        EXPECT_TRUE(notice.IsSuspended());
        EXPECT_TRUE(boxes.Requests().empty());
        EXPECT_EQ(notice.Resume(), c.opened);
        EXPECT_FALSE(notice.IsSuspended());
        ASSERT_EQ(boxes.Requests().size(), 1u);
        EXPECT_EQ(opened, c.opened ? 1 : 0);
        EXPECT_EQ(notice.IsPending(), c.stillPending);
    }
    // Nothing pending: no question; a Resume without a Suspend stays at zero.
    CPushedStudyNotice quiet;
    platform::ScriptedNoticeAnswerer boxes;
    EXPECT_FALSE(quiet.Resume());
    EXPECT_FALSE(quiet.IsSuspended());
    EXPECT_TRUE(boxes.Requests().empty());
}

}  // namespace
