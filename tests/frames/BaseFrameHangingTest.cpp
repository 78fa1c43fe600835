/*
 * Drives frames through their window messages and checks how images are hung afterwards: key
 * images, series spread over several frames, inversion states, the split of a series shared by two
 * monitors, and the link items of the command router. The tests pass pointers to their own objects
 * in the message parameters and then read the viewers, windows and series the frame holds. A study
 * has to be shown before hanging data or link items can apply to it, so those tests display one
 * first.
 */
#include "browser/BrowserMessages.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/MultiMonitorGroups.h"
#include "display/ScoutLinks.h"
#include "frames/FrameOpenMessages.h"
#include "model/HangingData.h"
#include "tests/frames/OpenPathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using vqopen::OpenPathTest;
using vqopen::OpenPathWithSeriesList;

TEST_F(OpenPathWithSeriesList, KeyImagesOfAStudyWithoutKeyObjectsShowNothingAndReturnToTheLists)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    CBaseFrame* frame = frames[0];
    APatient* patient = MakePatient({2}, true);
    ListSeries(*patient->studies[0], 0);
    const platform::WindowHandle window = frame->Messages().Handle();
    // Without a study the message answers 0, just as it does for a study without key objects, so
    // the result alone cannot tell the cases apart.
    EXPECT_EQ(platform::SendMessage(window, RWM_DISPLAY_STUDY_KEY_IMAGES_MSG(), 0, 0), 0);
    // Mode 4 is set beforehand so that the mode 1 read at the end shows a real switch.
    frame->SetViewMode(4);
    EXPECT_EQ(platform::SendMessage(window, RWM_DISPLAY_STUDY_KEY_IMAGES_MSG(), 0,
                                    reinterpret_cast<platform::LPARAM>(patient->studies[0].get())),
              0);
    EXPECT_EQ(ShownSeries(frame), 0u);
    EXPECT_EQ(frame->GetViewMode(), 1);
}

// Three entries over two targets give 2 and 1 series. The counts are checked, not which series
// went where, and the frame that receives the message stays empty because it is not among the
// targets.
TEST_F(OpenPathTest, HangingSeriesOfTheImageFrameAreSpreadOverTheFrames)
{
    std::vector<CBaseFrame*> frames = MakeFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    APatient* patient = MakePatient({1, 1, 1}, true);
    CHangingSeriesDataArray entries(3);
    // The entries borrow the series; the patient keeps owning them.
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].series = patient->studies[0]->series[i].get();
    const CFrameWndArray targets{frames[1], frames[2]};
    platform::SendMessage(frames[0]->Messages().Handle(), RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG(),
                          reinterpret_cast<platform::WPARAM>(&entries), reinterpret_cast<platform::LPARAM>(&targets));
    EXPECT_EQ(ShownSeries(frames[1]), 2u);
    EXPECT_EQ(ShownSeries(frames[2]), 1u);
    EXPECT_EQ(ShownSeries(frames[0]), 0u);
}

// Gives the first viewer of the frame's first screen, or null when there is no screen or no
// viewer. The image frame itself is not checked, so the frame must already have one.
AViewer* HangingTestViewer(CBaseFrame* frame)
{
    AScreen* screen = frame->GetImageFrame()->GetFirstScreen();
    return screen != nullptr && !screen->viewers.empty() ? screen->viewers.front().get() : nullptr;
}

TEST_F(OpenPathTest, SimpleHangingDataGoesToTheWindowsOfTheShownStudyInOrder)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    CBaseFrame* frame = frames[0];
    APatient* patient = MakePatient({1, 1}, true);
    AStudy* study = patient->studies[0].get();
    ASSERT_EQ(frame->OnDisplayStudy(0, reinterpret_cast<platform::LPARAM>(study)), 1);
    AViewer* viewer = HangingTestViewer(frame);
    // Two series must have given two windows, since the checks below index windows 0 and 1
    // directly.
    ASSERT_TRUE(viewer != nullptr && viewer->GetWindowCount() == 2);

    // Three entries for two windows: the third has no window and is left out; the entries name
    // no series of their own, they take the series of the window they land on.
    HangingData data;
    HangingStudyData entry;
    entry.study = study;
    entry.series.resize(3);
    // Neighbouring entries differ, so states applied in the wrong order would fail the checks:
    // window 0 must get 1 and window 1 must get 0.
    entry.series[0].invertState = 1;
    entry.series[1].invertState = 0;
    entry.series[2].invertState = 1;
    data.studies.push_back(entry);
    const platform::WindowHandle window = frame->Messages().Handle();
    EXPECT_EQ(platform::SendMessage(window, RWM_OPEN_SIMPLE_HANGING_DATA_MSG(), 0, 0), 0);
    platform::SendMessage(window, RWM_OPEN_SIMPLE_HANGING_DATA_MSG(), 0, reinterpret_cast<platform::LPARAM>(&data));
    EXPECT_EQ(viewer->windows[0]->series->InvertState, 1);
    EXPECT_EQ(viewer->windows[1]->series->InvertState, 0);

    // A study the frame does not show: nothing is applied.
    APatient* other = MakePatient({1}, true, "srv", "5.5");
    // The same data now names the other study and carries state 0. Window 0 holds 1 from before,
    // so finding 1 again shows that nothing was written.
    data.studies[0].study = other->studies[0].get();
    data.studies[0].series[0].invertState = 0;
    platform::SendMessage(window, RWM_OPEN_SIMPLE_HANGING_DATA_MSG(), 0, reinterpret_cast<platform::LPARAM>(&data));
    EXPECT_EQ(viewer->windows[0]->series->InvertState, 1);
}

TEST_F(OpenPathWithSeriesList, TheSplitGivesLaterWindowsTheInstanceNumbersOfTheFirst)
{
    std::vector<CBaseFrame*> frames = MakeFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    APatient* patient = MakePatient({4}, true);
    AStudy* study = patient->studies[0].get();
    ListSeries(*study, 0);
    const CFrameWndArray both = Targets(frames);
    // Sending one series to both frames puts their windows in a group of two, which the split
    // needs.
    ASSERT_TRUE(frames[0]->SendOneSeriesToFrames(study->series[0].get(), &both, false));
    AViewer* firstViewer = HangingTestViewer(frames[0]);
    AViewer* secondViewer = HangingTestViewer(frames[1]);
    ASSERT_TRUE(firstViewer != nullptr && secondViewer != nullptr);
    AWindow* first = firstViewer->windows.at(0).get();
    AWindow* second = secondViewer->windows.at(0).get();
    ASSERT_EQ(MultiMonitorSeries::Instance().GetGroupSize(first), 2);
    ASSERT_NE(first->series, second->series) << "each monitor shows its own copy";
    // The first monitor knows the numbers, the second has not read them yet.
    int number = 11;
    // The first copy gets 11, 12, 13, 14 in image order.
    for (const auto& image : first->series->images)
        image->imgnum = number++;
    for (const auto& image : second->series->images)
        image->imgnum = 0;
    // With the second copy reversed, copying by position would give 11, 12, 13, 14, while matching
    // each image gives 14, 13, 12, 11.
    std::reverse(second->series->images.begin(), second->series->images.end());
    // Set by hand so that the false read after the split shows that the message cleared it.
    frames[1]->GetImageFrame()->drawingInProgress = true;

    // The first split answers 1 and dissolves the group, which is why the same message for the
    // same window answers 0 further down.
    EXPECT_EQ(platform::SendMessage(frames[0]->Messages().Handle(), RwmSplitMultimonitorSeries(),
                                    reinterpret_cast<platform::WPARAM>(first), 0),
              1);
    std::vector<int> numbers;
    for (const auto& image : second->series->images)
        numbers.push_back(image->imgnum);
    EXPECT_EQ(numbers, (std::vector<int>{14, 13, 12, 11})) << "matched by image, not by place";
    EXPECT_FALSE(frames[1]->GetImageFrame()->drawingInProgress);
    // A window of no group is not split.
    EXPECT_EQ(platform::SendMessage(frames[0]->Messages().Handle(), RwmSplitMultimonitorSeries(),
                                    reinterpret_cast<platform::WPARAM>(first), 0),
              0);
    // The group register is one shared instance, so it is emptied for the tests that follow.
    MultiMonitorSeries::Instance().Clear();
}

TEST_F(OpenPathTest, TheAutomaticLinkItemsNeedTwoImageSeriesOfTheSelectedStudy)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    CBaseFrame* frame = frames[0];
    platform::ui::CommandRouter* router = frame->GetCommandRouter();
    ASSERT_NE(router, nullptr);
    // An item nobody enabled or disabled counts as enabled, and one without a check state as
    // unchecked. An expected false for enabled therefore needs the frame to have disabled the item
    // explicitly.
    auto state = [&](platform::UINT id) {
        const platform::ui::CmdUI ui = router->Update(id);
        return std::make_pair(ui.Enabled().value_or(true), ui.Checked().value_or(false));
    };
    // Nothing shown: both off.
    EXPECT_EQ(state(34108), std::make_pair(false, false));
    EXPECT_EQ(state(34995), std::make_pair(false, false));

    APatient* one = MakePatient({1}, true, "srv", "3.1");
    ASSERT_EQ(frame->OnDisplayStudy(0, reinterpret_cast<platform::LPARAM>(one->studies[0].get())), 1);
    EXPECT_EQ(state(34108), std::make_pair(false, false)) << "one series: nothing to link";

    // The single-series study is taken away first, so the items are judged on the study with two
    // series of two images.
    frame->GetImageFrame()->ResetImageData();
    APatient* two = MakePatient({2, 2}, true, "srv", "3.2");
    ASSERT_EQ(frame->OnDisplayStudy(0, reinterpret_cast<platform::LPARAM>(two->studies[0].get())), 1);
    EXPECT_EQ(state(34108), std::make_pair(true, false));
    EXPECT_EQ(state(34995), std::make_pair(true, false));
}

}  // namespace
