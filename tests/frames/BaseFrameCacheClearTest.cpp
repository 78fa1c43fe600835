// The deletion of locally cached images from the Utilities menu, as the frames take it: the
// question, the monitors that close, the cached state cleared in every patient list, the items
// of DICOMDIR mode and the activity-log lines.

#include "foundation/UserActivityLog.h"
#include "platform/Notice.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/FrameStateSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using vqbaseframe::FrameEnvironment;

class BaseFrameCacheClear : public BaseFrameShown {
protected:
    // Three monitors with the two patients in every patient list, each study marked cached:
    // monitors 0 and 2 show the first patient, monitor 1 the second.
    void MakeMonitors(FrameEnvironment& env)
    {
        for (int monitor = 0; monitor < 3; ++monitor) {
            frames[monitor] = env.Make(monitor, 600, 500);
            ASSERT_NE(frames[monitor], nullptr);
        }
        MakeTwoPatients();
        // A second study of the first patient (dcmodify gave the copy another study and series).
        files.Add(
            Modified("MR_small.dcm", {"-m", "(0020,000D)=1.2.826.0.1.54.3", "-m", "(0020,000E)=1.2.826.0.1.54.4"}));
        ASSERT_EQ(first->studies.size(), 2u);
        for (CBaseFrame* frame : frames) {
            ListPatients(*frame, {first, second});
            for (const auto& patient : frame->GetPatientView()->GetPatients()->patients)
                for (const auto& study : patient->studies)
                    study->DownloadState = 1;
        }
        ASSERT_TRUE(ShowPatient(*frames[0], first));
        ASSERT_TRUE(ShowPatient(*frames[1], second));
        ASSERT_TRUE(ShowPatient(*frames[2], first));
    }

    // The cached state of the patient's study `index` in the frame's patient list.
    static int CachedState(CBaseFrame& frame, const APatient* like, std::size_t index)
    {
        APatient* patient = frame.GetPatientView()->GetPatients()->FindPatient(like->id, nullptr);
        return patient->studies[index]->DownloadState;
    }

    static std::string ReadLog(const UserActivityLog& log)
    {
        std::ifstream in(log.GetLogFileName());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    CBaseFrame* frames[3] = {};
    vqtest::TempDir logs;
};

TEST_F(BaseFrameCacheClear, NoToAreYouSureClosesAndLogsNothingAndYesClearsEveryMonitor)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    env.app.m_bOnline = true;
    MakeMonitors(env);
    UserActivityLog log;
    ASSERT_TRUE(log.Create("activity", logs.path().string(), (logs.path() / "backup").string()));
    {
        platform::ScriptedNoticeAnswerer answers({platform::IDNO});
        frames[1]->OnCommand(CBaseFrame::ID_CACHE_CLEAR_ALL);
        PumpFrames();
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].caption, "Are You Sure?");
    }
    for (CBaseFrame* frame : frames)
        EXPECT_EQ(frame->GetCloseAllCount(), 0);
    EXPECT_EQ(CachedState(*frames[0], first, 0), 1);
    EXPECT_EQ(ReadLog(log).find("DeleteAllLocalImages"), std::string::npos);

    // Monitor 1's study list shows the second patient: its reloaded patient list selects it.
    frames[1]->GetStudyView()->SetPatient(frames[1]->GetPatientView()->GetPatients()->FindPatient(second->id, nullptr));
    PumpFrames();
    platform::ScriptedNoticeAnswerer answers({platform::IDYES});
    frames[1]->OnCommand(CBaseFrame::ID_CACHE_CLEAR_ALL);
    PumpFrames();
    const APatient* selected = frames[1]->GetPatientView()->List().GetSelectedPatient();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->id.GetKey(), second->id.GetKey());
    for (CBaseFrame* frame : frames) {
        EXPECT_EQ(ShownPatientKey(*frame), "");
        // Not cached any more (the reloaded lists read "none yet" from the emptied states).
        EXPECT_LE(CachedState(*frame, first, 0), 0);
        EXPECT_LE(CachedState(*frame, second, 0), 0);
    }
    EXPECT_NE(ReadLog(log).find("DeleteAllLocalImages"), std::string::npos);
}

TEST_F(BaseFrameCacheClear, APatientsDeleteClosesTheMonitorsShowingItAndClearsItsStudiesInEveryList)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    env.app.m_bOnline = true;
    MakeMonitors(env);
    UserActivityLog log;
    ASSERT_TRUE(log.Create("activity", logs.path().string(), (logs.path() / "backup").string()));
    // Monitor 1's list has the first patient selected too: the command takes it from there.
    frames[1]->OnCommand(CBaseFrame::ID_CACHE_CLEAR_PATIENT);
    PumpFrames();
    EXPECT_EQ(ShownPatientKey(*frames[0]), "");
    EXPECT_EQ(ShownPatientKey(*frames[2]), "");
    // Monitor 1 lists the patient but shows another: its images stay, its list forgets the cache.
    EXPECT_EQ(ShownPatientKey(*frames[1]), second->id.GetKey());
    for (CBaseFrame* frame : frames) {
        EXPECT_EQ(CachedState(*frame, first, 0), 0);
        EXPECT_EQ(CachedState(*frame, first, 1), 0);
        EXPECT_EQ(CachedState(*frame, second, 0), 1);
    }
    const std::string text = ReadLog(log);
    EXPECT_NE(text.find("DeleteLocalImagesFor"), std::string::npos) << text;
    const std::size_t line = text.find("PatientName:" + first->PatientName + " PatientId:");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_EQ(text.find(first->id.GetUID(), line), text.find('\n', line) - first->id.GetUID().size()) << text;
}

TEST_F(BaseFrameCacheClear, OneStudysDeleteKeepsTheOtherStudysStateButClosesTheMonitorsShowingThePatient)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    env.app.m_bOnline = true;
    MakeMonitors(env);
    frames[0]->PostClearCache(first->id.GetKey(), first->studies[0]->id.GetKey());
    PumpFrames();
    EXPECT_EQ(ShownPatientKey(*frames[0]), "");
    EXPECT_EQ(ShownPatientKey(*frames[1]), second->id.GetKey());
    EXPECT_EQ(ShownPatientKey(*frames[2]), "");
    EXPECT_EQ(CachedState(*frames[0], first, 0), 0);
    EXPECT_EQ(CachedState(*frames[0], first, 1), 1);
    EXPECT_EQ(CachedState(*frames[2], first, 1), 1);
}

TEST_F(BaseFrameCacheClear, ThePatientAndStudyItemsAreDisabledInDicomdirMode)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    MakeMonitors(env);
    const struct {
        int id;
        const char* disabledText;
    } items[] = {{CBaseFrame::ID_CACHE_CLEAR_PATIENT, "Delete local images &for selected patient"},
                 {CBaseFrame::ID_CACHE_CLEAR_STUDY, "Delete local images for selected &study"}};
    const platform::ui::CmdUI patient = frames[0]->GetCommandRouter()->Update(CBaseFrame::ID_CACHE_CLEAR_PATIENT);
    EXPECT_EQ(patient.Enabled(), std::optional<bool>(true));
    EXPECT_EQ(patient.Text(), std::optional<std::string>("Delete local images &for patient " + first->PatientName));
    frames[0]->SetDicomdirMode(true, false);
    for (const auto& item : items) {
        SCOPED_TRACE(item.id);
        const platform::ui::CmdUI ui = frames[0]->GetCommandRouter()->Update(static_cast<platform::UINT>(item.id));
        EXPECT_EQ(ui.Enabled(), std::optional<bool>(false));
        EXPECT_EQ(ui.Text(), std::optional<std::string>(item.disabledText));
    }
}

TEST_F(BaseFrameCacheClear, ThePostedClearTakesOnlyTheClearingActions)
{
    VQ_REQUIRE_TESTDATA();
    // 22 clears everything; 23 and 24 follow a patient's or a study's clear; any other value,
    // 37 included, is no clearing action of this message.
    const platform::WPARAM cases[] = {22, 23, 24, 37, 19, 0};
    for (const platform::WPARAM action : cases) {
        SCOPED_TRACE(action);
        files = vqframe::FileTree();
        FrameEnvironment env;
        env.app.m_bOnline = true;
        MakeMonitors(env);
        // The clear of all images closes every monitor; the clears of one patient or study
        // have closed the monitors showing it before they post.
        platform::SendMessage(frames[0]->GetWindowHandle(), platform::RegisterMessage("RWM_POST_CLEARCACHEALL"), action,
                              0);
        PumpFrames();
        EXPECT_EQ(ShownPatientKey(*frames[1]).empty(), action == 22);
        EXPECT_EQ(frames[1]->GetCloseAllCount(), action == 22 ? 1 : 0);
    }
}

TEST_F(BaseFrameCacheClear, OffLineEveryFrameThatListsPatientsSearchesAgain)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    env.app.m_bOnline = false;
    MakeMonitors(env);
    // Monitor 2 lists nothing: it has nothing to search for again.
    frames[2]->GetPatientView()->SetPatients(std::make_unique<Allpatients>());
    // The searches of the frames' start are forgotten.
    for (CBaseFrame* frame : frames)
        frame->GetPatientView()->SetLastSearch(GlobaQueryParameters(), 0);
    frames[0]->OnCommand(CBaseFrame::ID_CACHE_CLEAR_PATIENT);
    PumpFrames();
    EXPECT_NE(frames[0]->GetPatientView()->GetLastSearch().searchTime, 0);
    EXPECT_NE(frames[1]->GetPatientView()->GetLastSearch().searchTime, 0);
    EXPECT_EQ(frames[2]->GetPatientView()->GetLastSearch().searchTime, 0);
    // Off-line the monitor showing the other patient keeps it too.
    EXPECT_EQ(ShownPatientKey(*frames[1]), second->id.GetKey());
}

TEST_F(BaseFrameCacheClear, TheDeleteOfOldStudiesLogsItsDaysAndClearsEveryMonitor)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    env.app.m_bOnline = true;
    MakeMonitors(env);
    UserActivityLog log;
    ASSERT_TRUE(log.Create("activity", logs.path().string(), (logs.path() / "backup").string()));
    frames[0]->OldCachedStudiesClear(5);
    PumpFrames();
    for (CBaseFrame* frame : frames)
        EXPECT_EQ(ShownPatientKey(*frame), "");
    const std::string text = ReadLog(log);
    const std::size_t line = text.find("Deleted images older than");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.find("5 days", line), std::string::npos) << text;
}

}  // namespace
