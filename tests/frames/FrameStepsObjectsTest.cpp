// The object steps with the scripted download manager: one request and one singular step per
// missing object, each completion taking one object in, failed downloads skipped, completions
// out of order, and nothing asked off-line.

#include "frames/BaseFrameCommands.h"
#include "frames/FrameSteps.h"
#include "tests/common/LogCapture.h"
#include "tests/frames/BatchTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Each test runs one update step at the head of a real batch against the scripted download
// manager. The finish and open steps queued behind it show whether the batch got through, is still
// waiting or was ended early.
class FrameStepsObjectsTest : public ::testing::Test {
protected:
    // Each entry of kinds gives the study one object of that kind. The batch moves into the
    // runner, so the returned id is what a test has left to ask IsAlive with. The final drain
    // handles what the start posted, so a batch with nothing to wait for has already finished on
    // return.
    std::uint64_t Start(const std::vector<int>& kinds, std::unique_ptr<CBaseFrameCommand> plural)
    {
        made_ = vqtest::MakeBatchTestStudy(*frame_, dir_.str() + "/", 1, kinds);
        auto batch = std::make_unique<CBaseFrameCommands>(made_.study);
        batch->Add(std::move(plural));
        batch->Add(std::make_unique<CCmdFinishStudyUpdate>());
        batch->Add(std::make_unique<CCmdStudyOpen>());
        const std::uint64_t id = frame_->runner.StartProcessCommands(std::move(batch));
        vqtest::BatchTestFrame::Drain();
        return id;
    }
    bool Opened() const
    {
        // The open step is queued last, so its call in the record means the steps before it no
        // longer hold the batch.
        return std::find(frame_->calls.begin(), frame_->calls.end(), "StudyOpen 1.2.3") != frame_->calls.end();
    }
    // Declared before the frame and the study so that it is destroyed after them.
    vqtest::TempDir dir_;
    std::unique_ptr<vqtest::BatchTestFrame> frame_ = std::make_unique<vqtest::BatchTestFrame>();
    vqtest::BatchTestStudy made_;
};

}  // namespace

TEST_F(FrameStepsObjectsTest, ThreeMissingKeyObjectsAreAskedAndTakenInOneCompletionEach)
{
    vqtest::TempDir logDir;
    vqtest::LogCapture log(logDir);
    // Must be set before Start: downloads then stay pending until the test calls Complete.
    frame_->downloads.instant = false;
    const std::uint64_t id =
        Start({kObjectKeyObject, kObjectKeyObject, kObjectKeyObject}, std::make_unique<CCmdUpdateKeyObjects>());
    ASSERT_EQ(frame_->downloads.items.size(), 3u);
    // Asked from the last to the first, each at the head of the queue with high priority.
    EXPECT_EQ(frame_->downloads.items[0]->ImageSopUID, "1.2.3.93.1");
    EXPECT_EQ(frame_->downloads.items[2]->ImageSopUID, "1.2.3.91.1");
    for (const auto& push : frame_->downloads.pushes) {
        EXPECT_EQ(push.code, REQUEST_IMAGE_KEY);
        EXPECT_EQ(push.priority, 1);
        EXPECT_TRUE(push.head);
    }
    const CDownloadItem& item = *frame_->downloads.items[0];
    EXPECT_EQ(item.ImageType, "dcm");
    EXPECT_EQ(item.TransferSetting, 4);
    EXPECT_EQ(item.ImageFilename, "study/1.2.3.93.1.dcm");
    EXPECT_NE(log.Text().find("Insert command 'CCmdUpdateKeyObject' before next"), std::string::npos);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(Opened()) << i;
        ASSERT_TRUE(CBaseFrameCommands::IsAlive(id)) << i;
        // Complete takes a push index, and pushes run backwards: i = 0 completes push 2, object
        // 1.2.3.91.1, and i = 2 completes push 0, object 1.2.3.93.1.
        frame_->downloads.Complete(2 - i, true);  // the objects' order
        vqtest::BatchTestFrame::Drain();
    }
    EXPECT_TRUE(Opened());
    EXPECT_TRUE(made_.study->SeriesLoaded);
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
}

TEST_F(FrameStepsObjectsTest, AFailedObjectIsSkippedAndTheBatchGoesOnInAnyOrder)
{
    struct Case {
        const char* name;
        // With three objects, push 0 is the third object and push 2 the first, so {2, 1, 0}
        // completes them in object order.
        std::vector<std::size_t> order;  // pushes completed in this order
        std::size_t failing;             // this push fails
    };
    const Case cases[] = {
        {"third fails last", {2, 1, 0}, 0},
        {"first fails first", {2, 1, 0}, 2},
        {"out of order", {0, 2, 1}, 1},
    };
    for (const Case& c : cases) {
        // A new frame gives each case empty push, call and error lists; otherwise an earlier
        // StudyOpen would satisfy Opened.
        frame_ = std::make_unique<vqtest::BatchTestFrame>();
        frame_->downloads.instant = false;
        const std::uint64_t id = Start({kObjectPresentationState, kObjectPresentationState, kObjectPresentationState},
                                       std::make_unique<CCmdUpdatePSObjects>());
        ASSERT_EQ(frame_->downloads.items.size(), 3u) << c.name;
        for (const std::size_t index : c.order) {
            frame_->downloads.Complete(index, index != c.failing);
            vqtest::BatchTestFrame::Drain();
        }
        EXPECT_TRUE(Opened()) << c.name;
        EXPECT_FALSE(CBaseFrameCommands::IsAlive(id)) << c.name;
        // The error list holds push indexes, so the failed push alone must be in it, although the
        // batch has ended.
        EXPECT_EQ(frame_->downloads.errorList, std::vector<std::size_t>{c.failing}) << c.name;
        // The retry comes after the batch is gone, so it must cope without one.
        frame_->downloads.Retry(c.failing);
        vqtest::BatchTestFrame::Drain();
        frame_->studyView.clear();
    }
}

TEST_F(FrameStepsObjectsTest, ReportsAndAttachmentsRefreshTheReportPane)
{
    for (const int kind : {kObjectStructuredReport, kObjectEncapsulatedDocument}) {
        frame_ = std::make_unique<vqtest::BatchTestFrame>();
        std::unique_ptr<CBaseFrameCommand> plural;
        if (kind == kObjectStructuredReport)
            plural = std::make_unique<CCmdUpdateStructuredReports>();
        else
            plural = std::make_unique<CCmdUpdateAttachements>();
        // Downloads are left instant here, so the object arrives within Start and no Complete call
        // is needed.
        Start({kind}, std::move(plural));
        EXPECT_EQ(frame_->downloads.Count(REQUEST_IMAGE_PS), 1u) << kind;
        // Once by the plural step, once by the singular step after its object arrived.
        EXPECT_EQ(std::count(frame_->calls.begin(), frame_->calls.end(), "LoadReportPane 1.2.3"), 2) << kind;
        EXPECT_EQ(std::count(frame_->calls.begin(), frame_->calls.end(), "SelectRow 1.2.3"), 2) << kind;
        EXPECT_TRUE(Opened()) << kind;
        frame_->studyView.clear();
    }
}

TEST_F(FrameStepsObjectsTest, OffLineOnlyWhatIsCachedIsAppliedAndNothingIsAsked)
{
    // Set before Start, because the step runs there.
    frame_->online = false;
    Start({kObjectKeyObject, kObjectPresentationState}, std::make_unique<CCmdUpdateKeyObjects>());
    EXPECT_TRUE(frame_->downloads.pushes.empty());
    EXPECT_TRUE(Opened());
}

TEST_F(FrameStepsObjectsTest, ASingularStepWithoutItsArgumentEndsTheBatch)
{
    vqtest::TempDir logDir;
    vqtest::LogCapture log(logDir);
    // The singular step is queued directly, with no plural step to hand it an object.
    const std::uint64_t id = Start({}, std::make_unique<CCmdUpdateKeyObject>());
    EXPECT_FALSE(Opened());
    // Not opened and no longer alive together mean the batch was ended, not left waiting.
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    EXPECT_TRUE(log.Has("pUpdateObjArg is NULL"));
}
