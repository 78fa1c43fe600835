// The display steps: what they hand to the show operations, the study lists they refresh, a
// study gone, and the key images refused on another frame in disc mode.

#include "frames/BaseFrameCommands.h"
#include "frames/FrameSteps.h"
#include "platform/Notice.h"
#include "tests/frames/BatchTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Runs single steps in a batch on frame_ and reads the outcome from the calls that the two test
// frames record. SetUp gives frame_ the study 1.2.3 with three series; other_ starts empty and
// serves as a second target.
class FrameStepsDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { made_ = vqtest::MakeBatchTestStudy(frame_, dir_.str() + "/", 3); }
    // The batch is moved into the runner, so its id is all that is left to ask about it. Drain
    // handles the posted messages before the checks.
    std::uint64_t Run(std::unique_ptr<CBaseFrameCommand> step)
    {
        auto batch = std::make_unique<CBaseFrameCommands>(made_.study);
        batch->Add(std::move(step));
        const std::uint64_t id = frame_.runner.StartProcessCommands(std::move(batch));
        vqtest::BatchTestFrame::Drain();
        return id;
    }

    vqtest::TempDir dir_;
    vqtest::BatchTestFrame frame_;
    vqtest::BatchTestFrame other_;
    vqtest::BatchTestStudy made_;
};

}  // namespace

TEST_F(FrameStepsDisplayTest, TheStudyGoesToTheTargetsAndLightBoxListsReload)
{
    // View mode 3 is the case where the lists must reload. Both frames are targets, so the empty
    // call list of frame_ below comes from its mode alone.
    other_.viewMode = 3;
    vqtest::MakeBatchTestStudy(other_, dir_.str() + "/", 1);
    frame_.viewMode = 4;  // images alone: no list to refresh
    Run(std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{&frame_, &other_}, true, false));
    EXPECT_EQ(frame_.show.calls, std::vector<std::string>{"SendStudyToFrames 1.2.3 frames=2 ctrl=1 open=0 second=0"});
    EXPECT_EQ(other_.calls, (std::vector<std::string>{"ReloadStudyList", "LoadPatientThumbnails"}));
    EXPECT_TRUE(frame_.calls.empty());
}

TEST_F(FrameStepsDisplayTest, SeriesAreShownInListOrderAndOneLongSeriesIsSpreadOverTheFrames)
{
    struct Case {
        std::vector<std::string> uids;
        std::size_t frames;
        std::string expected;
    };
    // In the first case 9.9 is not in the study and drops out, while the other two keep the order
    // asked for, 3 before 1. The last two cases differ only in the number of frames, which decides
    // between spreading one series and sending it normally.
    const Case cases[] = {
        {{"1.2.3.3", "9.9", "1.2.3.1"}, 1, "SendSeriesToFrames 1.2.3.3,1.2.3.1 frames=1 ctrl=0 images=1"},
        {{"1.2.3.2"}, 2, "SendOneSeriesToFrames 1.2.3.2 frames=2 ctrl=0"},
        {{"1.2.3.2"}, 1, "SendSeriesToFrames 1.2.3.2 frames=1 ctrl=0 images=1"},
    };
    for (const Case& c : cases) {
        // The recorder adds to its list, so each case has to start from an empty one.
        frame_.show.calls.clear();
        CBatchFrameArray frames{&frame_};
        if (c.frames == 2)
            frames.push_back(&other_);
        Run(std::make_unique<CCmdDisplaySeries>(frames, false, c.uids));
        EXPECT_EQ(frame_.show.calls, std::vector<std::string>{c.expected});
    }
}

TEST_F(FrameStepsDisplayTest, AStudyThatLeftTheListEndsTheBatchAndShowsNothing)
{
    auto batch = std::make_unique<CBaseFrameCommands>(made_.study);
    batch->Add(std::make_unique<CCmdDisplayStudyDefault>(CBatchFrameArray{&frame_}, false));
    batch->Add(std::make_unique<CCmdStudyOpen>());
    // The batch is built while the study exists, and the view is emptied before the start. The
    // first step then finds no study, and the open step behind it must not run either.
    frame_.studyView.clear();
    const std::uint64_t id = frame_.runner.StartProcessCommands(std::move(batch));
    vqtest::BatchTestFrame::Drain();
    EXPECT_TRUE(frame_.show.calls.empty());
    EXPECT_TRUE(frame_.calls.empty());
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
}

TEST_F(FrameStepsDisplayTest, KeyImagesAreRefusedOnlyOnAnotherFrameInDiscMode)
{
    // Answers the notice box in place of a user and keeps its text for the checks below.
    platform::ScriptedNoticeAnswerer boxes;
    Run(std::make_unique<CCmdDisplayKeyImages>(nullptr, true));
    EXPECT_EQ(frame_.show.calls,
              (std::vector<std::string>{"GetStudyKeyImageFiles 1.2.3", "DisplayStudyKeyImages 1.2.3 ctrl=1"}));
    frame_.show.calls.clear();
    // Disc mode is set on the target, not on the frame that runs the batch. The key image files
    // are still fetched; only the display call is missing.
    other_.dicomDir = true;
    Run(std::make_unique<CCmdDisplayKeyImages>(&other_, false));
    EXPECT_EQ(frame_.show.calls, std::vector<std::string>{"GetStudyKeyImageFiles 1.2.3"});
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Can't show key images on CD/DVD export window!");
    EXPECT_EQ(boxes.Requests()[0].caption, "Information");
}
