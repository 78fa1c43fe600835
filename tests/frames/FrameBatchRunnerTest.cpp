// The frame's batch handlers: a batch runs on its messages, suspends on a download, resumes on
// the completion, ends freed; late completions of freed batches, cancelled batches, the display
// of pending batches at once, and a step that throws.

#include "frames/FrameBatchRunner.h"
#include "frames/FrameSteps.h"
#include "tests/common/LogCapture.h"
#include "tests/frames/BatchTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <tuple>

namespace {

// A step that writes "<name> <wParam>" to the log and returns its result; kThrow throws.
class RunnerTestStep : public CBaseFrameCommand {
public:
    // Marks a step that must fail: ProcessCommand writes its log line first and then throws, so
    // the log still proves that the step was reached.
    static constexpr int kThrow = -1;
    RunnerTestStep(std::string name, int result, std::vector<std::string>& log)
        : name_(std::move(name)), result_(result), log_(log)
    {}
    const char* Name() const override { return "RunnerTestStep"; }
    int ProcessCommand(BatchFrame*, CBaseFrameCommands*, platform::WPARAM wParam) override
    {
        log_.push_back(name_ + " " + std::to_string(wParam));
        if (result_ == kThrow)
            throw std::runtime_error("step failed");
        return result_;
    }

private:
    std::string name_;
    int result_;
    // Refers to the fixture's log_. The fixture declares that vector after frame_, so it is
    // destroyed before the frame frees its remaining batches; a step must not write here from its
    // destructor.
    std::vector<std::string>& log_;
};

class FrameBatchRunnerTest : public ::testing::Test {
protected:
    // One image series is enough, since these steps never look at the study. The frame's study
    // view owns the patient, so the pointers in made_ are valid only as long as frame_ is.
    void SetUp() override { made_ = vqtest::MakeBatchTestStudy(frame_, dir_.str() + "/", 1); }

    // Builds a batch whose steps run in the order given. A step's result steers the runner: 0 goes
    // on to the next step, 1 suspends until a completion arrives, 2 and 3 end the batch.
    std::unique_ptr<CBaseFrameCommands> Batch(const std::vector<std::pair<std::string, int>>& steps)
    {
        auto batch = std::make_unique<CBaseFrameCommands>(made_.study);
        for (const auto& [name, result] : steps)
            batch->Add(std::make_unique<RunnerTestStep>(name, result, log_));
        return batch;
    }
    // A completion of the batch as a download's record posts it.
    void Complete(std::uint64_t id, platform::WPARAM wParam)
    {
        // The notice is made from the batch's number and not from a pointer, so a test can also
        // post one for a batch that has been freed.
        std::unique_ptr<FailureMarkedNotice> notice = std::make_unique<BatchNotice>(id);
        platform::PostMessage(frame_.Handle(), CBaseFrameCommands::ProcessCommandsMessage(), wParam, std::move(notice));
        // Draining here means that the resumed steps, and whatever messages they post in turn, are
        // done before the caller checks the log.
        vqtest::BatchTestFrame::Drain();
    }

    vqtest::TempDir dir_;
    vqtest::BatchTestFrame frame_;
    vqtest::BatchTestStudy made_;
    std::vector<std::string> log_;
};

}  // namespace

TEST_F(FrameBatchRunnerTest, AnEmptyBatchIsFreedByItsFirstMessage)
{
    const std::uint64_t id = frame_.runner.StartProcessCommands(Batch({}));
    // The id is listed as soon as the start call returns, while the batch itself runs only when
    // its posted message is delivered. That is why this check stands before the drain.
    EXPECT_EQ(frame_.pending, std::vector<std::uint64_t>{id});
    vqtest::BatchTestFrame::Drain();
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    EXPECT_TRUE(frame_.pending.empty());
    EXPECT_TRUE(log_.empty());
}

TEST_F(FrameBatchRunnerTest, ASuspendedBatchResumesWithTheCompletionsWParamAndEndsFreed)
{
    // Step "a" returns 1 and suspends the batch, so the first drain logs one line. The start
    // message carries wParam 0; the 7 sent later differs from it, which shows whose value the
    // resumed steps receive.
    const std::uint64_t id = frame_.runner.StartProcessCommands(Batch({{"a", 1}, {"b", 0}, {"c", 0}}));
    vqtest::BatchTestFrame::Drain();
    EXPECT_EQ(log_, std::vector<std::string>{"a 0"});
    ASSERT_TRUE(CBaseFrameCommands::IsAlive(id));
    Complete(id, 7);
    // The suspending step is not run again; every step of one run gets the same wParam.
    EXPECT_EQ(log_, (std::vector<std::string>{"a 0", "b 7", "c 7"}));
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    EXPECT_TRUE(frame_.pending.empty());
    // A second completion for the freed batch does nothing.
    Complete(id, 7);
    // Still the three lines "a 0", "b 7" and "c 7".
    EXPECT_EQ(log_.size(), 3u);
}

TEST_F(FrameBatchRunnerTest, AStaleCompletionDoesNotDriveANewBatch)
{
    // Both batches suspend in their first step, so a completion that reached the wrong one would
    // show up as an extra "-next" line in the log.
    const std::uint64_t old = frame_.runner.StartProcessCommands(Batch({{"old", 1}, {"old-next", 0}}));
    vqtest::BatchTestFrame::Drain();
    frame_.runner.FreeCommands(old);  // the batch ended otherwise while its request was out
    const std::uint64_t fresh = frame_.runner.StartProcessCommands(Batch({{"new", 1}, {"new-next", 0}}));
    vqtest::BatchTestFrame::Drain();
    // Carries the number of the freed batch. It must find nothing, although another batch of the
    // same frame and study is waiting for a completion at this moment.
    Complete(old, 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"old 0", "new 0"}));
    ASSERT_TRUE(CBaseFrameCommands::IsAlive(fresh));
    Complete(fresh, 1);
    // The new batch was not disturbed: its own completion still resumes it at the second step.
    EXPECT_EQ(log_.back(), "new-next 1");
}

TEST_F(FrameBatchRunnerTest, ACancelledBatchIsFreedByItsCompletionWithoutRunningAStep)
{
    const std::uint64_t id = frame_.runner.StartProcessCommands(Batch({{"a", 1}, {"b", 0}}));
    vqtest::BatchTestFrame::Drain();
    // The lookup result is used without a check, which relies on "a" having suspended the batch
    // and so kept it alive. Cancelling only marks the batch; the next message for it does the
    // freeing.
    CBaseFrameCommands::Find(id)->Cancel();
    Complete(id, 1);
    EXPECT_EQ(log_, std::vector<std::string>{"a 0"});
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
}

TEST_F(FrameBatchRunnerTest, ResultsTwoAndThreeEndTheBatchAndAThrowingStepToo)
{
    vqtest::TempDir logDir;
    // Captures the program's log, where the frame's handler reports exceptions; log_ holds the
    // lines of the test steps. The directory is declared first so that it outlives the capture
    // built on it.
    vqtest::LogCapture log(logDir);
    for (const int result : {2, 3, RunnerTestStep::kThrow}) {
        // The three rounds share one vector, so without this the second round would compare
        // against "a 0" twice.
        log_.clear();
        const std::uint64_t id = frame_.runner.StartProcessCommands(Batch({{"a", result}, {"b", 0}}));
        vqtest::BatchTestFrame::Drain();
        // "b" is missing for all three results: the batch ends at "a" instead of going on or
        // waiting.
        EXPECT_EQ(log_, std::vector<std::string>{"a 0"}) << result;
        EXPECT_FALSE(CBaseFrameCommands::IsAlive(id)) << result;
    }
    // The exception must not skip the cleanup either: the batch that threw has left the pending
    // list like the other two.
    EXPECT_TRUE(frame_.pending.empty());
    EXPECT_TRUE(log.Has("Exception in CBaseFrame::OnProcessCommands(WPARAM wParam, LPARAM lParam)\n"));
    EXPECT_TRUE(log.Has("Return from CBaseFrame::OnProcessCommands(WPARAM wParam, LPARAM lParam)"));
}

TEST_F(FrameBatchRunnerTest, AMessageWithoutABatchIsLoggedAndIgnored)
{
    vqtest::TempDir logDir;
    vqtest::LogCapture log(logDir);
    // An LPARAM of 0 carries no notice, so the handler has no batch number to look up.
    platform::PostMessage(frame_.Handle(), CBaseFrameCommands::ProcessCommandsMessage(), 1, 0);
    vqtest::BatchTestFrame::Drain();
    EXPECT_TRUE(log.Has("commands is NULL"));
}

TEST_F(FrameBatchRunnerTest, CancellingPendingBatchesShowsEachNowTheLaterStartedFirst)
{
    vqtest::BatchTestStudy second = vqtest::MakeBatchTestStudy(frame_, dir_.str() + "/", 1, {}, "4.5.6");
    // The helper gives every patient the id PAT1, and the frame's patient lookup returns the first
    // match. Without a new id the second study's patient would be taken for the first one.
    second.patient->id = CObjID("Archive", "", "PAT2");
    // The leading step returns 1, so the batch waits in front of its display step, as it would
    // during a download. The second batch is built the same way.
    auto first = Batch({{"a", 1}});
    first->Add(std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{&frame_}, false, true));
    auto later = std::make_unique<CBaseFrameCommands>(second.study);
    later->Add(std::make_unique<RunnerTestStep>("b", 1, log_));
    later->Add(std::make_unique<CCmdDisplayStudyDefault>(CBatchFrameArray{&frame_}, false));
    const std::uint64_t one = frame_.runner.StartProcessCommands(std::move(first));
    const std::uint64_t two = frame_.runner.StartProcessCommands(std::move(later));
    vqtest::BatchTestFrame::Drain();
    // Runs the display steps of both waiting batches right here, without the completions they were
    // waiting for and without a message being delivered.
    frame_.runner.CancelPendingDisplayCommands();
    EXPECT_EQ(frame_.show.calls, (std::vector<std::string>{"SendStudyToFramesByDefault 4.5.6 frames=1 ctrl=0 second=0",
                                                           "SendStudyToFrames 1.2.3 frames=1 ctrl=0 open=1 second=0"}));
    // Leaving the pending list and being freed are separate events: the list is empty now, yet
    // both batches are still alive below.
    EXPECT_TRUE(frame_.pending.empty());
    // Cancelled, not freed: each goes with its next message, running nothing more.
    ASSERT_TRUE(CBaseFrameCommands::IsAlive(one));
    ASSERT_TRUE(CBaseFrameCommands::IsAlive(two));
    Complete(one, 1);
    Complete(two, 1);
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(one));
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(two));
    // Still two calls, so the completions did not show either study a second time.
    EXPECT_EQ(frame_.show.calls.size(), 2u);
}

// Uses no fixture because the frame has to be destroyed in the middle of the test, at the end of
// the inner scope.
TEST(FrameBatchRunner, AFrameClosedWhileARequestIsOutFreesItsBatchesAndTheLateCompletionIsDropped)
{
    vqtest::TempDir dir;
    // The count is compared with its value at the start instead of zero, so batches from elsewhere
    // in the process do not matter.
    const std::size_t before = CBaseFrameCommands::LiveCount();
    // Declared outside the scope so that it outlives the frame whose window it posts to.
    DownloadNotifyRecord late;
    std::uint64_t id = 0;
    {
        vqtest::BatchTestFrame frame;
        // Keeps the pushed request unanswered, so the batch is still suspended when the frame goes
        // away.
        frame.downloads.instant = false;
        const vqtest::BatchTestStudy made = vqtest::MakeBatchTestStudy(frame, dir.str() + "/", 1);
        // The helper sets this to "false"; the report step has to find a report to request.
        made.study->Reports = "true";
        auto batch = std::make_unique<CBaseFrameCommands>(made.study);
        batch->Add(std::make_unique<CCmdGetReportFile>());
        batch->Add(std::make_unique<CCmdStudyOpen>());
        id = frame.runner.StartProcessCommands(std::move(batch));
        vqtest::BatchTestFrame::Drain();
        // Must be an assertion that stops the test, since the next statement reads the first item.
        ASSERT_EQ(frame.downloads.items.size(), 1u);
        // The request stays with the download layer beyond the frame.
        late = std::move(frame.downloads.items[0]->GetRequesters().front());
    }
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    EXPECT_EQ(CBaseFrameCommands::LiveCount(), before);
    EXPECT_FALSE(late.PostNotice(0));  // the window is gone; the record keeps and frees its notice
}

// The batches the frames build to open a study or series, run to their open step with every
// request answered at once, failing, or answered in reverse order.
struct FrameBatchCase {
    const char* name;
    std::vector<int> objects;  // object kinds in the study
    bool reportAndOrder;
    // Adds the steps to an empty batch. The frame is passed in because the display steps need it
    // as their target.
    std::function<void(CBaseFrameCommands&, BatchFrame*)> build;
    const char* opened;  // the show operation's line, or the study view's
};

// Found by GoogleTest through the argument's type, so a failing case is reported by its name.
void PrintTo(const FrameBatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameBatchTable : public ::testing::TestWithParam<std::tuple<FrameBatchCase, int>> {};

void AddFullStudySteps(CBaseFrameCommands& batch)
{
    batch.Add(std::make_unique<CCmdGetStudyGlobB>());
    batch.Add(std::make_unique<CCmdUpdateThumbnails>());
    batch.Add(std::make_unique<CCmdUpdateKeyObjects>());
    batch.Add(std::make_unique<CCmdUpdatePSObjects>());
    batch.Add(std::make_unique<CCmdUpdateStructuredReports>());
    batch.Add(std::make_unique<CCmdUpdateAttachements>());
}

const FrameBatchCase kFrameBatchCases[] = {
    {"StudyWithReportAndOrder",
     {kObjectKeyObject, kObjectStructuredReport},
     true,
     [](CBaseFrameCommands& b, BatchFrame*) {
         AddFullStudySteps(b);
         b.Add(std::make_unique<CCmdGetReportFile>());
         b.Add(std::make_unique<CCmdGetOrderFile>());
         b.Add(std::make_unique<CCmdSendGlobbFinished>());
         // This step ends in the frame's NotifyStudyOpen, so its line appears in the frame's own
         // calls and not among the show operations.
         b.Add(std::make_unique<CCmdStudyOpen>());
     },
     "StudyOpen 1.2.3"},
    {"FullStudy",
     {kObjectKeyObject, kObjectPresentationState, kObjectStructuredReport, kObjectEncapsulatedDocument},
     false,
     [](CBaseFrameCommands& b, BatchFrame* f) {
         AddFullStudySteps(b);
         b.Add(std::make_unique<CCmdFinishStudyUpdate>());
         b.Add(std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{f}, false, true));
     },
     "SendStudyToFrames 1.2.3 frames=1 ctrl=0 open=1 second=0"},
    {"KeyObjectsOn",
     {kObjectKeyObject, kObjectKeyObject},
     false,
     [](CBaseFrameCommands& b, BatchFrame* f) {
         b.Add(std::make_unique<CCmdUpdateKeyObjects>());
         b.Add(std::make_unique<CCmdFinishStudyUpdate>());
         b.Add(std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{f}, false, true));
     },
     "SendStudyToFrames 1.2.3 frames=1 ctrl=0 open=1 second=0"},
    {"PresentationStatesOn",
     {kObjectPresentationState, kObjectPresentationState},
     false,
     [](CBaseFrameCommands& b, BatchFrame* f) {
         b.Add(std::make_unique<CCmdUpdatePSObjects>());
         b.Add(std::make_unique<CCmdFinishStudyUpdate>());
         // The flag set to true here is the ctrl=1 of the expected line.
         b.Add(std::make_unique<CCmdDisplayStudyDefault>(CBatchFrameArray{f}, true));
     },
     "SendStudyToFramesByDefault 1.2.3 frames=1 ctrl=1 second=0"},
    {"SingularSeries",
     {kObjectKeyObject},
     false,
     [](CBaseFrameCommands& b, BatchFrame* f) {
         b.Add(std::make_unique<CCmdGetStudyGlobB>());
         b.Add(std::make_unique<CCmdUpdateThumbnails>());
         b.Add(std::make_unique<CCmdUpdateKeyObjects>());
         b.Add(std::make_unique<CCmdDisplaySeries>(CBatchFrameArray{f}, false, std::vector<std::string>{"1.2.3.1"}));
     },
     "SendSeriesToFrames 1.2.3.1 frames=1 ctrl=0 images=1"},
    {"SeriesWithAttachments",
     {kObjectEncapsulatedDocument, kObjectEncapsulatedDocument},
     false,
     [](CBaseFrameCommands& b, BatchFrame* f) {
         b.Add(std::make_unique<CCmdGetStudyGlobB>());
         b.Add(std::make_unique<CCmdUpdateAttachements>());
         // The second series is named first on purpose: the expected line has the same order, so
         // sorting the list would fail the case.
         b.Add(std::make_unique<CCmdDisplaySeries>(CBatchFrameArray{f}, false,
                                                   std::vector<std::string>{"1.2.3.2", "1.2.3.1"}));
     },
     "SendSeriesToFrames 1.2.3.2,1.2.3.1 frames=1 ctrl=0 images=1"},
};

// The values also index the name table in FrameBatchCaseName, so both must keep the same order.
enum FrameBatchAnswers { kAnsweredAtOnce, kAllFailing, kReverseOrder };

// Test names must be unique and made of letters, digits and underscores, for example
// FullStudy_Reversed. Case names therefore must not contain spaces.
std::string FrameBatchCaseName(const ::testing::TestParamInfo<std::tuple<FrameBatchCase, int>>& info)
{
    static const char* const answers[] = {"AtOnce", "Failing", "Reversed"};
    return std::string(std::get<0>(info.param).name) + "_" + answers[std::get<1>(info.param)];
}

// Six cases with three ways of answering give 18 tests.
INSTANTIATE_TEST_SUITE_P(Batches, FrameBatchTable,
                         ::testing::Combine(::testing::ValuesIn(kFrameBatchCases),
                                            ::testing::Values(kAnsweredAtOnce, kAllFailing, kReverseOrder)),
                         FrameBatchCaseName);

TEST_P(FrameBatchTable, TheBatchReachesItsOpenStep)
{
    const FrameBatchCase& c = std::get<0>(GetParam());
    const int answers = std::get<1>(GetParam());
    vqtest::TempDir dir;
    const std::size_t live = CBaseFrameCommands::LiveCount();
    {
        vqtest::BatchTestFrame frame;
        const vqtest::BatchTestStudy made = vqtest::MakeBatchTestStudy(frame, dir.str() + "/", 2, c.objects);
        if (c.reportAndOrder) {
            made.study->Reports = "true";
            made.study->Orders = "true";
        }
        // In the other two modes requests pile up in items for the loop below. Failures are then
        // chosen by the argument to Complete, because the frame's failing set is consulted only
        // for instant answers.
        frame.downloads.instant = answers == kAnsweredAtOnce;
        auto batch = std::make_unique<CBaseFrameCommands>(made.study);
        c.build(*batch, &frame);
        const std::uint64_t id = frame.runner.StartProcessCommands(std::move(batch));
        vqtest::BatchTestFrame::Drain();
        // Answer what is out, newest first (reversed) or all failing, until the batch ends.
        std::size_t answered = 0;
        // The limit turns a batch that never ends into a failed check below instead of a hanging
        // test. A batch already finished by the first drain skips the loop.
        for (int round = 0; round < 50 && CBaseFrameCommands::IsAlive(id); ++round) {
            auto& items = frame.downloads.items;
            std::vector<std::size_t> open;
            for (std::size_t i = answered; i < items.size(); ++i)
                open.push_back(i);
            // Items are never removed, so the old size marks where new requests begin. With three
            // items out, the first round answers 0 to 2; a request pushed by the resumed steps
            // becomes item 3 and belongs to the next round.
            answered = items.size();
            if (answers == kReverseOrder)
                std::reverse(open.begin(), open.end());
            for (const std::size_t i : open)
                frame.downloads.Complete(i, answers != kAllFailing);
            // Delivers the completions, which resumes the batch and lets its next steps push
            // further requests.
            vqtest::BatchTestFrame::Drain();
        }
        EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
        const std::vector<std::string>& shown = frame.show.calls;
        // Searched for anywhere in both lists, since other steps record calls of their own around
        // the open step.
        const bool opened = std::find(shown.begin(), shown.end(), c.opened) != shown.end() ||
                            std::find(frame.calls.begin(), frame.calls.end(), c.opened) != frame.calls.end();
        EXPECT_TRUE(opened) << c.opened;
        if (c.reportAndOrder) {
            // A failed download must not stop the batch: the pane shows a message in place of the
            // report, and the study is opened all the same.
            const char* report =
                answers == kAllFailing ? "ReportPane The report could not be downloaded." : "LoadStudyReport 1.2.3";
            EXPECT_NE(std::find(frame.calls.begin(), frame.calls.end(), report), frame.calls.end());
        }
        // Frames freed at the end of the scope free the thumbnails' batches still out.
    }
    EXPECT_EQ(CBaseFrameCommands::LiveCount(), live);
}
