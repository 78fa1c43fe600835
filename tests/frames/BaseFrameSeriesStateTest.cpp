/*
 * Sends the frame's series state message with chosen codes and checks what follows in the monitor
 * groups, the seen counts of a study and the warning about unseen series; a last test checks the
 * copying of updated studies. Studies are opened through the display message, and the resulting
 * windows are then found through screen and viewer. Those pointers go back to the frame in lParam,
 * with the code in wParam. The code alone tells the frame whether the pointer is a window, a
 * viewer or a screen, so the two must match in each table row.
 */
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/MultiMonitorGroups.h"
#include "frames/FrameOpenMessages.h"
#include "model/Allpatients.h"
#include "platform/Notice.h"
#include "tests/frames/OpenPathTestSupport.h"

#include <gtest/gtest.h>

namespace {

using vqopen::OpenPathTest;

// Two frames are needed because a monitor group joins windows of different frames. Each test opens
// its own studies.
class FrameSeriesState : public OpenPathTest {
protected:
    void SetUp() override
    {
        OpenPathTest::SetUp();
        frames_ = MakeFrames(2);
        ASSERT_EQ(frames_.size(), 2u);
        env_.settings.LargeImagesDownloadingWarning = -1;
    }
    void TearDown() override
    {
        // The groups live in one shared object and hold pointers to windows, so they are emptied
        // before the base class takes the frames down.
        MultiMonitorSeries::Instance().Clear();
        OpenPathTest::TearDown();
    }
    // The study on both frames; the first window of each frame.
    std::vector<AWindow*> OpenOnBoth(AStudy* study)
    {
        std::vector<AWindow*> windows;
        for (CBaseFrame* frame : frames_) {
            // A fatal check cannot be used here, because it returns without a value and this
            // function returns a vector.
            EXPECT_EQ(platform::SendMessage(frame->Messages().Handle(), RWM_DISPLAY_STUDY_MSG(), 0,
                                            reinterpret_cast<platform::LPARAM>(study)),
                      1);
            AScreen* screen = frame->GetImageFrame()->GetFirstScreen();
            // A frame without a window adds a null pointer, so that windows[i] still belongs to
            // frames_[i]; callers must check for it.
            windows.push_back(screen != nullptr && !screen->viewers.empty() && !screen->viewers[0]->windows.empty()
                                  ? screen->viewers[0]->windows[0].get()
                                  : nullptr);
        }
        return windows;
    }
    std::vector<CBaseFrame*> frames_;
};

TEST_F(FrameSeriesState, ClosingCodesTakeWindowsOutOfTheirMonitorGroup)
{
    enum class Param { Window, Viewer, Screen, None };
    // Codes 1 and 6 take a window, 2 and 7 a viewer, 3 and 8 a screen. Codes 0 and 9 must leave
    // the group alone.
    const struct {
        platform::WPARAM code;
        Param param;
        int groupAfter;
    } cases[] = {
        {1, Param::Window, 0}, {6, Param::Window, 0}, {2, Param::Viewer, 0}, {7, Param::Viewer, 0},
        {3, Param::Screen, 0}, {8, Param::Screen, 0}, {0, Param::None, 2},   {9, Param::Window, 2},
    };
    APatient* patient = MakePatient({2}, true);
    for (const auto& c : cases) {
        const std::vector<AWindow*> windows = OpenOnBoth(patient->studies[0].get());
        ASSERT_TRUE(windows[0] != nullptr && windows[1] != nullptr);
        MultiMonitorSeries& groups = MultiMonitorSeries::Instance();
        // Windows added between these two calls form one group.
        groups.BeginGroup();
        groups.AddWindow(frames_[0], windows[0]);
        groups.AddWindow(frames_[1], windows[1]);
        groups.EndGroup();
        ASSERT_EQ(groups.GetGroupSize(windows[1]), 2);
        const void* param = nullptr;
        switch (c.param) {
        case Param::Window: param = windows[0]; break;
        case Param::Viewer: param = windows[0]->viewer; break;
        case Param::Screen: param = windows[0]->viewer->screen; break;
        case Param::None: break;
        }
        // Nothing is closed here; the message only reports it, so the windows can still be used
        // afterwards.
        platform::SendMessage(frames_[0]->Messages().Handle(), RWM_CHANGE_SERIES_STATE(), c.code,
                              reinterpret_cast<platform::LPARAM>(param));
        // Asked through the window that was not reported. Once its partner is taken out, one
        // window is left, and that counts as no group: 0, not 1.
        EXPECT_EQ(groups.GetGroupSize(windows[1]), c.groupAfter) << "code " << c.code;
        groups.Clear();
    }
}

TEST_F(FrameSeriesState, SeenAndClosedCodesCountTheWindowsOfASeries)
{
    APatient* patient = MakePatient({1}, true);
    AStudy* study = patient->studies[0].get();
    const std::vector<AWindow*> windows = OpenOnBoth(study);
    ASSERT_NE(windows[0], nullptr);
    CWorkspaces& workspaces = env_.app.GetWorkspaces();
    // The image frames' own reports of the shown series reached the frames.
    EXPECT_TRUE(workspaces.AreAllSeriesSeen(study->id.GetUID()));
    // The pointer is kept through the loop, so each check reads the live count.
    const CStudyCounter* counter = workspaces.FindStudyCounter(study->id.GetUID());
    ASSERT_NE(counter, nullptr);
    const int shown = counter->series.at(0).shownCount;
    enum class Param { Window, Viewer };
    // The changes add up to +1, 0, +1, 0, -1, 0, 0 against the starting count. The viewer codes
    // also move it by one, as the study has one series and so the viewer one window of it.
    const struct {
        platform::WPARAM code;
        Param param;
        int change;
    } cases[] = {{4, Param::Window, 1},  {1, Param::Window, -1}, {5, Param::Viewer, 1}, {2, Param::Viewer, -1},
                 {6, Param::Window, -1}, {4, Param::Window, 1},  {9, Param::Window, 0}};
    int expected = shown;
    for (const auto& c : cases) {
        // The cast gives both branches a common type; a window pointer and a viewer pointer have
        // none of their own.
        const void* param = c.param == Param::Window ? static_cast<const void*>(windows[0]) : windows[0]->viewer;
        platform::SendMessage(frames_[0]->Messages().Handle(), RWM_CHANGE_SERIES_STATE(), c.code,
                              reinterpret_cast<platform::LPARAM>(param));
        expected += c.change;
        EXPECT_EQ(counter->series.at(0).shownCount, expected) << "code " << c.code;
    }
}

TEST_F(FrameSeriesState, OnlyAClosedWindowWarnsOfUnseenSeriesAndOnlyWithTheSetting)
{
    APatient* patient = MakePatient({1, 1}, true);
    AStudy* study = patient->studies[0].get();
    ASSERT_EQ(platform::SendMessage(frames_[0]->Messages().Handle(), RWM_DISPLAY_STUDY_MSG(), 0,
                                    reinterpret_cast<platform::LPARAM>(study)),
              1);
    AScreen* screen = frames_[0]->GetImageFrame()->GetFirstScreen();
    ASSERT_TRUE(screen != nullptr && !screen->viewers.empty() && screen->viewers[0]->windows.size() == 2u);
    AWindow* first = screen->viewers[0]->windows[0].get();
    AWindow* second = screen->viewers[0]->windows[1].get();
    const platform::WindowHandle frame = frames_[0]->Messages().Handle();
    auto send = [&](platform::WPARAM code, AWindow* window) {
        platform::SendMessage(frame, RWM_CHANGE_SERIES_STATE(), code, reinterpret_cast<platform::LPARAM>(window));
    };
    // Both windows reported gone without the setting: the study's counts start again, nothing seen.
    env_.settings.HaventSeenSeriesWarning = false;
    // Sent with the setting off, since no answerer exists yet to take a notice.
    send(1, first);
    send(1, second);
    // Codes 1 and 6 both report a window gone, but only code 1 may warn, and only with the setting
    // on.
    const struct {
        bool setting;
        platform::WPARAM code;
        bool warned;
    } cases[] = {{true, 1, true}, {true, 6, false}, {false, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        env_.settings.HaventSeenSeriesWarning = c.setting;
        // Made anew in each round, so the requests counted below belong to this case alone.
        platform::ScriptedNoticeAnswerer answers({platform::IDOK});
        // Only the first series is seen, then its last window goes.
        send(4, first);
        send(c.code, first);
        const std::vector<platform::NoticeRequest> asked = answers.Requests();
        ASSERT_EQ(asked.size(), c.warned ? 1u : 0u);
        // rfind from position 0 can match only at the very start, so this tests how the text
        // begins.
        if (c.warned)
            EXPECT_EQ(asked[0].text.rfind("You haven't seen some series in study", 0), 0u) << asked[0].text;
    }
}

TEST_F(FrameSeriesState, UpdatedStudiesAreCopiesUnderOnePatient)
{
    APatient* patient = MakePatient({1}, true, "srv", "4.1");
    for (const char* uid : {"4.2", "4.3"}) {
        AStudy* study = patient->AddStudy(std::make_unique<AStudy>());
        study->id = CObjID("srv", "site", uid);
        study->StudyKey = study->id.GetKey();
    }
    // The third study links another patient.
    AStudy* linked = patient->studies[2].get();
    linked->SourcePatient = std::make_unique<APatient>(CObjID("srv", "site", "OTHER"), "", "", nullptr);
    const std::string k1 = patient->studies[0]->id.GetKey();
    const std::string k2 = patient->studies[1]->id.GetKey();
    const std::string k3 = linked->id.GetKey();
    // An unknown key is skipped, and the order of the keys is kept: k2, k1 gives 4.2, 4.1. The
    // linked study is the exception: k3, k1 gives 4.1, 4.3, so it comes last.
    const struct {
        std::vector<std::string> keys;
        std::vector<std::string> studies;
    } cases[] = {
        {{}, {}},
        {{k1}, {"4.1"}},
        {{k1, CObjID("srv", "site", "9.9").GetKey()}, {"4.1"}},
        {{k2, k1}, {"4.2", "4.1"}},
        {{k3, k1}, {"4.1", "4.3"}},
    };
    for (const auto& c : cases) {
        Allpatients list;
        frames_[0]->GetUpdatedStudies(list, patient, c.keys);
        // Without a study to copy, not even the patient may be added.
        if (c.studies.empty()) {
            EXPECT_TRUE(list.patients.empty());
            continue;
        }
        // One patient is expected even for the study that links another one.
        ASSERT_EQ(list.patients.size(), 1u);
        APatient* copy = list.patients[0].get();
        EXPECT_NE(copy, patient);
        EXPECT_EQ(copy->id, patient->id);
        std::vector<std::string> uids;
        for (const auto& study : copy->studies) {
            uids.push_back(study->id.GetUID());
            // The copied study must point to the copied patient, not back to the original.
            EXPECT_EQ(study->patient, copy);
            EXPECT_NE(study.get(), patient->FindStudy(study->id, nullptr)) << "a copy";
        }
        EXPECT_EQ(uids, c.studies);
    }
}

}  // namespace
