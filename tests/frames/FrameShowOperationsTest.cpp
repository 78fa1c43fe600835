/*
 * Checks that a study or series handed to a frame's show operations really appears on the target
 * frame and is also recorded as a call.
 */
#include "frames/FrameShowOperations.h"
#include "tests/frames/OpenPathTestSupport.h"

#include <gtest/gtest.h>

namespace {

using vqopen::OpenPathTest;

TEST_F(OpenPathTest, ABatchsDisplayStepShowsOnTheFramesAndIsRecorded)
{
    std::vector<CBaseFrame*> frames = MakeFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    env_.settings.LargeImagesDownloadingWarning = -1;
    frames[0]->SetDicomdirMode(true, false);
    APatient* patient = MakePatient({1, 1}, true);
    AStudy* study = patient->studies[0].get();
    CRecordingShowOperations& show = frames[0]->GetShowOperations();

    // The patient has two series of one image each, so the whole study gives 2 on frames[1], while
    // series[1] alone gives 1 on frames[2].
    show.SendStudyToFramesByDefault(study, CBatchFrameArray{frames[1]}, false, false);
    EXPECT_EQ(ShownSeries(frames[1]), 2u);
    show.SendSeriesToFrames({study->series[1].get()}, CBatchFrameArray{frames[2]}, false, true);
    EXPECT_EQ(ShownSeries(frames[2]), 1u);
    EXPECT_EQ(show.calls, (std::vector<std::string>{"SendStudyToFramesByDefault 1.2.3 frames=1 ctrl=0 second=0",
                                                    "SendSeriesToFrames 1.2.3.2 frames=1 ctrl=0 images=1"}));
}

}  // namespace
