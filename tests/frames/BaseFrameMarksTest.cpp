// The frame's answers about marks: the question when a series closes, the CAD-mark options kept
// equal over the viewers of one study, and the urgent-findings request.

#include "config/DataFromINI.h"
#include "display/AScreen.h"
#include "display/Allscreens.h"
#include "foundation/UserActivityLog.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/FrameStateSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using vqbaseframe::FrameEnvironment;

using BaseFrameMarks = BaseFrameShown;

// Null when there is no screen or the screen has no viewers, so callers check it before use. The
// screen keeps the ownership of the viewer. The frame must have an image frame.
AViewer* MarksFirstViewer(CBaseFrame& frame)
{
    AScreen* screen = frame.GetImageFrame()->GetFirstScreen();
    return screen != nullptr && !screen->viewers.empty() ? screen->viewers[0].get() : nullptr;
}

// A file that cannot be opened gives an empty text and no error.
std::string MarksReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(BaseFrameMarks, ClosingASeriesAsksTheFrameWhichKeepsTheMarksAndSendsNothing)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    env.app.m_bOnline = true;
    CBaseFrame* frame = env.Make(0, 700, 500);
    ASSERT_NE(frame, nullptr);
    // Messages registered under the same name get the same number, so the test reaches the frame's
    // handler through the name alone.
    const platform::UINT question = platform::RegisterMessage("RWM_SAVE_PS_AND_KO_QUESTION_FOR_SERIES_MSG");
    // Without a series the frame answers 0x20000. With the series of a shown window, as asked
    // further down, it answers 0, which lets the closing go on with nothing to send.
    EXPECT_EQ(platform::SendMessage(frame->GetWindowHandle(), question, 0, 0), 0x20000);
    MakeTwoPatients();
    ASSERT_TRUE(ShowPatient(*frame, first));
    AViewer* viewer = MarksFirstViewer(*frame);
    ASSERT_NE(viewer, nullptr);
    ASSERT_FALSE(viewer->windows.empty());
    EXPECT_EQ(platform::SendMessage(frame->GetWindowHandle(), question, 0,
                                    reinterpret_cast<platform::LPARAM>(viewer->windows[0]->series)),
              0);

    // The log is created only after the patient is shown, so it covers the closing of the series
    // and not what came before.
    vqtest::TempDir folder;
    UserActivityLog log;
    ASSERT_TRUE(log.Create("activity", folder.path().string(), (folder.path() / "backup").string()));
    frame->GetImageFrame()->GetTree()->CloseSeries();
    PumpFrames();
    // The view tree asked and was told "nothing to do": no send was logged. Its last series
    // closed through the frame's close-all.
    EXPECT_EQ(MarksReadAll(log.GetLogFileName()).find("SendPresentationStatesToServer"), std::string::npos);
    EXPECT_EQ(frame->GetCloseAllCount(), 1);
    EXPECT_EQ(ShownPatientKey(*frame), "");
}

TEST_F(BaseFrameMarks, TheAnnotationFontSizesGoToTheUsersProfile)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 700, 500);
    ASSERT_NE(frame, nullptr);
    vqtest::TempDir profiles;
    // Set after the frame was made: the handler reads the settings when the message arrives. The
    // folder and the two sizes are this test's own, so the values in the file can only come from
    // here.
    env.settings.UsersProfilesPath = profiles.path().string();
    env.settings.LastUserID = "jdoe";
    env.settings.TextFont = 17;
    env.settings.LengthFont = 9;
    EXPECT_EQ(platform::SendMessage(frame->GetWindowHandle(),
                                    platform::RegisterMessage("RWM_SAVE_ANNOTATION_FONT_SIZE"), 0, 0),
              1);
    // The name of the file is not assumed. The user's folder is listed and must hold exactly one
    // file, which is then read. Listing a folder that does not exist throws, which also fails the
    // test.
    std::vector<std::filesystem::path> written;
    for (const auto& entry : std::filesystem::directory_iterator(profiles.path() / "jdoe"))
        written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(platform::ReadProfileString(written[0].string(), "AnnotationFontSize", "TextFont"), "17");
    EXPECT_EQ(platform::ReadProfileString(written[0].string(), "AnnotationFontSize", "LengthFont"), "9");
}

// Two monitors show the first patient and a third shows the second, so one message tests both that
// the options spread and that they stop at the study.
TEST_F(BaseFrameMarks, ACadMarkOptionReachesTheViewersOfTheSameStudyOnEveryMonitorOnly)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frames[] = {env.Make(0, 600, 500), env.Make(1, 600, 500), env.Make(2, 600, 500)};
    for (CBaseFrame* frame : frames)
        ASSERT_NE(frame, nullptr);
    MakeTwoPatients();
    ASSERT_TRUE(ShowPatient(*frames[0], first));
    ASSERT_TRUE(ShowPatient(*frames[1], first));
    ASSERT_TRUE(ShowPatient(*frames[2], second));
    AViewer* source = MarksFirstViewer(*frames[0]);
    AViewer* same = MarksFirstViewer(*frames[1]);
    AViewer* other = MarksFirstViewer(*frames[2]);
    ASSERT_TRUE(source != nullptr && same != nullptr && other != nullptr);
    // The values differ from the 2 and 1 that the untouched viewer is expected to have at the end,
    // so a viewer that was not reached can be told from one that was.
    source->cadOutlines = true;
    source->cadMarkingsShown = true;
    source->cadDensityShape = 5;
    source->cadClusterShape = 4;
    // Sent and not posted, so the handler has finished when the call returns and the viewers can
    // be checked without running the event loop.
    platform::SendMessage(frames[0]->GetWindowHandle(),
                          platform::RegisterMessage("RWM_COPY_CADMARK_OPT_TO_OTHER_VIEWERS_WITH_SAME_STUDY_MSG"), 1,
                          reinterpret_cast<platform::LPARAM>(source));
    EXPECT_TRUE(same->cadOutlines);
    EXPECT_TRUE(same->cadMarkingsShown);
    EXPECT_EQ(same->cadDensityShape, 5);
    EXPECT_EQ(same->cadClusterShape, 4);
    EXPECT_FALSE(other->cadOutlines);
    EXPECT_FALSE(other->cadMarkingsShown);
    EXPECT_EQ(other->cadDensityShape, 2);
    EXPECT_EQ(other->cadClusterShape, 1);
}

TEST_F(BaseFrameMarks, OneUrgentFindingsRequestPerStudyAndNoneWhileTheManagementIsOff)
{
    VQ_REQUIRE_TESTDATA();
    const struct {
        const char* name;
        bool allowed;
        bool urgent;
        // Whether the first request is taken: both the setting and the study's urgent flag are
        // needed.
        bool firstTaken;
    } cases[] = {
        {"allowed, urgent study", true, true, true},
        {"management off", false, true, false},
        {"study not urgent", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file tree for each case, as MakeTwoPatients fills it again.
        files = vqframe::FileTree();
        FrameEnvironment env;
        env.settings.AllowUrgentFindingsManagement = c.allowed;
        CBaseFrame* one = env.Make(0, 600, 500);
        CBaseFrame* two = env.Make(1, 600, 500);
        ASSERT_TRUE(one != nullptr && two != nullptr);
        MakeTwoPatients();
        ASSERT_TRUE(ShowPatient(*one, first));
        ASSERT_TRUE(ShowPatient(*two, first));
        AViewer* mine = MarksFirstViewer(*one);
        AViewer* theirs = MarksFirstViewer(*two);
        ASSERT_TRUE(mine != nullptr && theirs != nullptr);
        // The flag is set through both viewers, so that the second request is not turned down
        // merely because its own study is not urgent.
        mine->study->UrgentActionNeeded = c.urgent;
        theirs->study->UrgentActionNeeded = c.urgent;
        const platform::UINT request = RwmOpenUrgentFindingsDlgRequest();
        // The request is posted, so nothing happens until PumpFrames lets the event loop deliver
        // it.
        platform::PostMessage(one->GetWindowHandle(), request, 0, reinterpret_cast<platform::LPARAM>(mine));
        PumpFrames();
        EXPECT_EQ(mine->urgentRequestSent, c.firstTaken);
        // A second request for the same study, from the other monitor, finds the first open.
        platform::PostMessage(two->GetWindowHandle(), request, 0, reinterpret_cast<platform::LPARAM>(theirs));
        PumpFrames();
        // False in all three cases: in the first because the study already has an open request, in
        // the others because the setting or the flag rules it out.
        EXPECT_FALSE(theirs->urgentRequestSent);
    }
}

}  // namespace
