// Close all on one frame, on every monitor and for one patient, and the off-line question about
// pushed studies that may keep the images open.

#include "app/VostViewApp.h"
#include "platform/Notice.h"
#include "tests/frames/FrameStateSupport.h"

#include <gtest/gtest.h>

namespace {

using vqbaseframe::FrameEnvironment;

using BaseFrameClose = BaseFrameShown;

TEST_F(BaseFrameClose, CloseAllClosesUnlessTheOfflineReopenQuestionIsCancelled)
{
    VQ_REQUIRE_TESTDATA();
    const struct {
        const char* name;
        bool online;
        bool moving;  // the images go to another frame
        bool pushed;
        int answer;  // to "A study was sent to this workstation"
        bool asked;
        bool closed;
    } cases[] = {
        {"off-line, pushed objects, Cancel", false, false, true, platform::IDCANCEL, true, false},
        {"off-line, pushed objects, No", false, false, true, platform::IDNO, true, true},
        {"off-line, nothing pushed", false, false, false, platform::IDCANCEL, false, true},
        {"on-line, pushed objects", true, false, true, platform::IDCANCEL, false, true},
        {"off-line, pushed objects, images moving away", false, true, true, platform::IDCANCEL, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files = vqframe::FileTree();
        FrameEnvironment env;
        CBaseFrame* frame = env.Make(0, 800, 600);
        ASSERT_NE(frame, nullptr);
        MakeTwoPatients();
        ASSERT_TRUE(ShowPatient(*frame, first));
        env.app.m_bOnline = c.online;
        env.app.SetHasPushedFiles(c.pushed);
        frame->GetImageFrame()->movingStudies = c.moving;
        platform::ScriptedNoticeAnswerer answers({c.answer});
        frame->OnCommand(CBaseFrame::ID_CLOSEALL);
        PumpFrames();
        EXPECT_EQ(answers.Requests().size(), c.asked ? 1u : 0u);
        EXPECT_EQ(ShownPatientKey(*frame).empty(), c.closed);
        EXPECT_EQ(frame->GetCloseAllCount(), c.closed ? 1 : 0);
        // The notice is resumed on every way out.
        EXPECT_FALSE(env.app.GetPushedStudyNotice().IsSuspended());
        if (c.closed)
            EXPECT_EQ(frame->GetViewMode(), 1);
    }
}

TEST_F(BaseFrameClose, ClosePatientClosesTheMonitorsShowingThatPatientOnly)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    env.app.m_bOnline = true;
    CBaseFrame* frames[] = {env.Make(0, 600, 500), env.Make(1, 600, 500), env.Make(2, 600, 500)};
    for (CBaseFrame* frame : frames)
        ASSERT_NE(frame, nullptr);
    MakeTwoPatients();
    ASSERT_TRUE(ShowPatient(*frames[0], first));
    ASSERT_TRUE(ShowPatient(*frames[1], second));
    ASSERT_TRUE(ShowPatient(*frames[2], first));
    frames[2]->OnCommand(CBaseFrame::ID_PATIENTCLOSE);
    PumpFrames();
    EXPECT_EQ(ShownPatientKey(*frames[0]), "");
    EXPECT_EQ(ShownPatientKey(*frames[1]), second->id.GetKey());
    EXPECT_EQ(ShownPatientKey(*frames[2]), "");

    // Close All of the menu (offered by a frame that shows images) closes every monitor.
    frames[1]->OnCommand(CBaseFrame::ID_CLOSE_ALL_MONITORS);
    PumpFrames();
    for (CBaseFrame* frame : frames)
        EXPECT_EQ(ShownPatientKey(*frame), "");
    EXPECT_EQ(frames[1]->GetCloseAllCount(), 1);
}

}  // namespace
