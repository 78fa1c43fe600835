#include "browser/BrowserMessages.h"
#include "frames/FrameOpenMessages.h"
#include "model/HangingData.h"
#include "tests/frames/OpenPathTestSupport.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(platform::SendMessage(window, RWM_DISPLAY_STUDY_KEY_IMAGES_MSG(), 0, 0), 0);
    frame->SetViewMode(4);
    EXPECT_EQ(platform::SendMessage(window, RWM_DISPLAY_STUDY_KEY_IMAGES_MSG(), 0,
                                    reinterpret_cast<platform::LPARAM>(patient->studies[0].get())),
              0);
    EXPECT_EQ(ShownSeries(frame), 0u);
    EXPECT_EQ(frame->GetViewMode(), 1);
}

TEST_F(OpenPathTest, HangingSeriesOfTheImageFrameAreSpreadOverTheFrames)
{
    std::vector<CBaseFrame*> frames = MakeFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    APatient* patient = MakePatient({1, 1, 1}, true);
    CHangingSeriesDataArray entries(3);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].series = patient->studies[0]->series[i].get();
    const CFrameWndArray targets{frames[1], frames[2]};
    platform::SendMessage(frames[0]->Messages().Handle(), RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG(),
                          reinterpret_cast<platform::WPARAM>(&entries), reinterpret_cast<platform::LPARAM>(&targets));
    EXPECT_EQ(ShownSeries(frames[1]), 2u);
    EXPECT_EQ(ShownSeries(frames[2]), 1u);
    EXPECT_EQ(ShownSeries(frames[0]), 0u);
}

}  // namespace
