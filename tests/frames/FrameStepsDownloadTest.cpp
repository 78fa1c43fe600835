// The download and bookkeeping steps with the scripted download manager: what each request
// carries, when a step asks nothing, and how a failed report, order or thumbnail ends.

#include "frames/BaseFrameCommands.h"
#include "frames/FrameSteps.h"
#include "tests/common/LogCapture.h"
#include "tests/frames/BatchTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Runs download steps against a scripted manager that records each push and can answer at once,
// later, with a failure or not accept the request. Each batch made by Run ends with an open step,
// so Opened tells whether the batch got past the steps under test.
class FrameStepsDownloadTest : public ::testing::Test {
protected:
    void SetUp() override { made_ = vqtest::MakeBatchTestStudy(frame_, dir_.str() + "/", 3); }

    // Runs a batch of the steps and then the open step; returns its id.
    std::uint64_t Run(std::vector<std::unique_ptr<CBaseFrameCommand>> steps)
    {
        // The batch refers to made_.study, so a test that empties the study view has to build its
        // batch by hand first.
        auto batch = std::make_unique<CBaseFrameCommands>(made_.study);
        for (auto& step : steps)
            batch->Add(std::move(step));
        batch->Add(std::make_unique<CCmdStudyOpen>());
        const std::uint64_t id = frame_.runner.StartProcessCommands(std::move(batch));
        vqtest::BatchTestFrame::Drain();
        return id;
    }
    // Takes steps of different types and puts them in one list in argument order. The fold pushes
    // them one by one because an initializer list would have to copy the unique_ptrs.
    template <class... Steps>
    std::uint64_t RunSteps(std::unique_ptr<Steps>... steps)
    {
        std::vector<std::unique_ptr<CBaseFrameCommand>> list;
        (list.push_back(std::move(steps)), ...);
        return Run(std::move(list));
    }
    bool Opened() const
    {
        return std::find(frame_.calls.begin(), frame_.calls.end(), "StudyOpen 1.2.3") != frame_.calls.end();
    }
    bool Called(const std::string& call) const
    {
        return std::find(frame_.calls.begin(), frame_.calls.end(), call) != frame_.calls.end();
    }

    vqtest::TempDir dir_;
    vqtest::BatchTestFrame frame_;
    vqtest::BatchTestStudy made_;
};

}  // namespace

TEST_F(FrameStepsDownloadTest, TheSeriesListRequestCarriesTheStudyAndTheOnLineFlag)
{
    vqtest::TempDir logDir;
    vqtest::LogCapture log(logDir);
    // With instant off a request stays open until Complete is called, which lets the test look at
    // the batch while it waits.
    frame_.downloads.instant = false;
    frame_.searchLocal = true;
    made_.study->Origin = "Search";
    const std::uint64_t id = RunSteps(std::make_unique<CCmdGetStudyGlobB>());
    ASSERT_EQ(frame_.downloads.items.size(), 1u);
    const CDownloadItem& item = *frame_.downloads.items[0];
    EXPECT_EQ(item.CommandCode, REQUEST_GLOBB);
    EXPECT_EQ(item.PatientID, "PAT1");
    EXPECT_EQ(item.StudyUID, "1.2.3");
    EXPECT_EQ(item.ServerNickname, "Archive");
    EXPECT_EQ(item.OriginText, "Search");
    EXPECT_EQ(item.MonitorIndex, 1);
    EXPECT_TRUE(item.LocalSearch);
    EXPECT_EQ(item.GetRequesters().front().wParam, 1u);
    // The batch waits for this reply, so a failed download has to be posted to it too.
    EXPECT_TRUE(item.GetRequesters().front().PostsOnFailure());
    EXPECT_EQ(frame_.downloads.pushes[0].server, "Archive");
    // Alive but not opened means that the batch stands at the request. Complete answers it, and
    // Drain delivers the answer that lets the open step run and the batch end.
    EXPECT_TRUE(CBaseFrameCommands::IsAlive(id));
    EXPECT_FALSE(Opened());
    frame_.downloads.Complete(0, true);
    vqtest::BatchTestFrame::Drain();
    EXPECT_TRUE(Opened());
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    EXPECT_TRUE(log.Has("Enter into CCmdGetStudyGlobB::ProcessCommand"));
    EXPECT_TRUE(log.Has("Exit from CCmdGetStudyGlobB::ProcessCommand"));
}

TEST_F(FrameStepsDownloadTest, ASecondDisplayBatchKeepsTheRequestsDefaultLocalFlag)
{
    frame_.downloads.instant = false;
    frame_.searchLocal = true;
    auto batch = std::make_unique<CBaseFrameCommands>(made_.study);
    // searchLocal is on as in the test above, where LocalSearch came out true; the second display
    // flag alone makes it stay false here. The batch is built by hand because RunSteps has no way
    // to set that flag.
    batch->SetSecondDisplay(true);
    batch->Add(std::make_unique<CCmdGetStudyGlobB>());
    frame_.runner.StartProcessCommands(std::move(batch));
    vqtest::BatchTestFrame::Drain();
    ASSERT_EQ(frame_.downloads.items.size(), 1u);
    EXPECT_FALSE(frame_.downloads.items[0]->LocalSearch);
}

TEST_F(FrameStepsDownloadTest, ReportAndOrderAreAskedOnlyWhenTheStudyHasThemAndNeedsThem)
{
    struct Case {
        const char* name;
        std::string reports;
        std::string orders;
        bool online;
        bool orderFileCached;
        std::size_t reportRequests;
        std::size_t orderRequests;
    };
    // An order file on disk saves only the order request, so "order cached" expects 1 report and 0
    // orders. Off-line gives 0 and 0 although the study has both.
    const Case cases[] = {
        {"neither", "false", "false", true, false, 0, 0},
        {"both", "true", "true", true, false, 1, 1},
        {"order cached", "true", "true", true, true, 1, 0},
        {"off-line", "true", "true", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        // A new manager starts with no recorded requests and answers at once, so the counts belong
        // to this case and the batch ends within RunSteps.
        frame_.downloads = vqtest::ScriptedDownloads();
        frame_.calls.clear();
        made_.study->Reports = c.reports;
        made_.study->Orders = c.orders;
        frame_.online = c.online;
        const std::string orderFile = made_.patient->PatientFolder + "ACC1.ord";
        // Removes what the cached case wrote, so the file exists only where the case asks for it.
        std::filesystem::remove(orderFile);
        if (c.orderFileCached)
            std::ofstream(orderFile) << "order";
        RunSteps(std::make_unique<CCmdGetReportFile>(), std::make_unique<CCmdGetOrderFile>());
        EXPECT_EQ(frame_.downloads.Count(REQUEST_REPORT), c.reportRequests) << c.name;
        EXPECT_EQ(frame_.downloads.Count(REQUEST_ORDER), c.orderRequests) << c.name;
        // The load call is expected exactly when a request was made, so an order already on disk
        // is not loaded by this step.
        EXPECT_EQ(Called("LoadStudyReport 1.2.3"), c.reportRequests == 1) << c.name;
        EXPECT_EQ(Called("LoadStudyOrder 1.2.3"), c.orderRequests == 1) << c.name;
        EXPECT_TRUE(Opened()) << c.name;
    }
}

TEST_F(FrameStepsDownloadTest, AFailedReportOrOrderShowsItsTextAndTheBatchGoesOn)
{
    made_.study->Reports = "true";
    made_.study->Orders = "true";
    // These requests are accepted and then answered with a failure, unlike a refused push, which
    // ends the batch.
    frame_.downloads.failing = {REQUEST_REPORT, REQUEST_ORDER};
    const std::uint64_t id = RunSteps(std::make_unique<CCmdGetReportFile>(), std::make_unique<CCmdGetOrderFile>());
    EXPECT_TRUE(Called("ReportPane The report could not be downloaded."));
    EXPECT_TRUE(Called("OrderPane The order could not be downloaded."));
    EXPECT_FALSE(Called("LoadStudyReport 1.2.3"));
    EXPECT_TRUE(Opened());
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    // Both stay in the error list; their later retry finds no batch and changes nothing.
    ASSERT_EQ(frame_.downloads.errorList.size(), 2u);
    // Retrying sends an answer to a batch that has already ended. Comparing the whole call list
    // shows that nothing was loaded or written to a pane a second time.
    const std::vector<std::string> before = frame_.calls;
    for (const std::size_t index : frame_.downloads.errorList)
        frame_.downloads.Retry(index);
    vqtest::BatchTestFrame::Drain();
    EXPECT_EQ(frame_.calls, before);
}

TEST_F(FrameStepsDownloadTest, AStudyGoneFromTheStudyViewEndsTheBatchWithoutARequest)
{
    auto batch = std::make_unique<CBaseFrameCommands>(made_.study);
    batch->Add(std::make_unique<CCmdGetStudyGlobB>());
    batch->Add(std::make_unique<CCmdStudyOpen>());
    // Emptied after the batch was built but before it starts, so the first step already finds no
    // study. Neither a request nor the open call may follow.
    frame_.studyView.clear();
    const std::uint64_t id = frame_.runner.StartProcessCommands(std::move(batch));
    vqtest::BatchTestFrame::Drain();
    EXPECT_TRUE(frame_.downloads.pushes.empty());
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    EXPECT_TRUE(frame_.calls.empty());
}

TEST_F(FrameStepsDownloadTest, ARefusedPushEndsTheBatch)
{
    made_.study->Reports = "true";
    // The push itself is turned down, so no answer will come that could carry the batch on. The
    // attempt is still recorded, hence the count of 1.
    frame_.downloads.refusing = {REQUEST_REPORT};
    const std::uint64_t id = RunSteps(std::make_unique<CCmdGetReportFile>());
    EXPECT_EQ(frame_.downloads.Count(REQUEST_REPORT), 1u);
    EXPECT_FALSE(Opened());
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
}

TEST_F(FrameStepsDownloadTest, ThumbnailsAreAskedForTheNamedSeriesOrEveryMissingOne)
{
    // The second series' thumbnail is on disk already.
    std::ofstream(made_.patient->PatientFolder + "1.2.3.2.jpg") << "jpeg";
    frame_.downloads.instant = false;
    RunSteps(std::make_unique<CCmdUpdateThumbnails>());
    ASSERT_EQ(frame_.downloads.items.size(), 2u);
    EXPECT_EQ(frame_.downloads.items[0]->SeriesUID, "1.2.3.1");
    EXPECT_EQ(frame_.downloads.items[1]->SeriesUID, "1.2.3.3");
    const CDownloadItem& item = *frame_.downloads.items[0];
    EXPECT_EQ(item.CommandCode, REQUEST_IMAGE_THUMBNAIL);
    EXPECT_EQ(item.ImageSopUID, "1.2.3.1.1");
    EXPECT_EQ(item.ImageType, "tinyjpg");
    EXPECT_EQ(item.OutputFileName, "1.2.3.1.jpg");
    // The main batch does not wait for them.
    EXPECT_TRUE(Opened());
    EXPECT_TRUE(Called("RefreshStudyState"));

    // Starts the recording afresh, so the request for the named series is again item 0.
    frame_.downloads = vqtest::ScriptedDownloads();
    frame_.downloads.instant = false;
    RunSteps(std::make_unique<CCmdUpdateThumbnails>("1.2.3.3"));
    ASSERT_EQ(frame_.downloads.items.size(), 1u);
    EXPECT_EQ(frame_.downloads.items[0]->SeriesUID, "1.2.3.3");
    for (std::size_t i = 0; i < frame_.downloads.items.size(); ++i)
        frame_.downloads.Complete(i, true);
    vqtest::BatchTestFrame::Drain();
}

TEST_F(FrameStepsDownloadTest, AnArrivedThumbnailMarksItsSeriesAFailedOneOnlyReloads)
{
    for (const bool fail : {false, true}) {
        frame_.downloads = vqtest::ScriptedDownloads();
        frame_.downloads.instant = false;
        frame_.reloadListsPending = 0;
        // The successful first pass sets the mark, which would otherwise still be there when the
        // failing pass checks for false.
        for (auto& series : made_.study->series)
            series->ThumbnailArrived = false;
        // LiveCount is static and so not limited to this frame; comparing with the number before
        // the run leaves out batches that were alive already.
        const std::size_t live = CBaseFrameCommands::LiveCount();
        RunSteps(std::make_unique<CCmdUpdateThumbnails>("1.2.3.1"));
        ASSERT_EQ(frame_.downloads.items.size(), 1u);
        EXPECT_EQ(CBaseFrameCommands::LiveCount(), live + 1);  // the thumbnail's own batch
        // The first pass answers with success, the second with failure. Both must ask for one list
        // reload and end the thumbnail's batch, but only success may mark series[0].
        frame_.downloads.Complete(0, !fail);
        vqtest::BatchTestFrame::Drain();
        EXPECT_EQ(made_.study->series[0]->ThumbnailArrived, !fail) << fail;
        EXPECT_FALSE(made_.study->series[1]->ThumbnailArrived);
        EXPECT_EQ(frame_.reloadListsPending, 1) << fail;
        // Only an arrived thumbnail's picture is drawn anew at once.
        EXPECT_EQ(std::count(frame_.calls.begin(), frame_.calls.end(), "RedrawThumbnail 1.2.3.1"), fail ? 0 : 1)
            << fail;
        // Clears the redraw call of the first pass, so the failing pass can expect a count of 0.
        frame_.calls.clear();
        EXPECT_EQ(CBaseFrameCommands::LiveCount(), live) << fail;
    }
}

TEST_F(FrameStepsDownloadTest, OffLineOutsideDiscModeNoThumbnailIsAsked)
{
    frame_.online = false;
    RunSteps(std::make_unique<CCmdUpdateThumbnails>(), std::make_unique<CCmdFinishStudyUpdate>());
    // Nothing is pushed, yet the batch does not stop: the steps behind the thumbnails still run,
    // up to the open step.
    EXPECT_TRUE(frame_.downloads.pushes.empty());
    EXPECT_TRUE(made_.study->SeriesLoaded);
    EXPECT_TRUE(Opened());
}

TEST_F(FrameStepsDownloadTest, AThumbnailArrivingForAPatientNoLongerShownIsDropped)
{
    frame_.downloads.instant = false;
    const std::size_t live = CBaseFrameCommands::LiveCount();
    RunSteps(std::make_unique<CCmdUpdateThumbnails>("1.2.3.1"));
    ASSERT_EQ(frame_.downloads.items.size(), 1u);
    // The study view now shows another patient.
    std::unique_ptr<APatient> shown = std::move(frame_.studyView.front());
    // The patient was moved out rather than destroyed, so its series can still be checked at the
    // end. The move left an empty pointer in the view, which is removed here.
    frame_.studyView.clear();
    // The new patient needs an ID of its own, since the study made in SetUp belongs to PAT1 and
    // the same ID would look like the patient still being shown.
    vqtest::MakeBatchTestStudy(frame_, dir_.str() + "/", 1, {}, "7.7.7").patient->id = CObjID("Archive", "", "PAT9");
    // The download itself succeeds, so the missing mark, reload and redraw come only from the
    // change of patient. The thumbnail's batch must end all the same, which the live count shows.
    frame_.downloads.Complete(0, true);
    vqtest::BatchTestFrame::Drain();
    EXPECT_FALSE(shown->studies.front()->series[0]->ThumbnailArrived);
    EXPECT_EQ(frame_.reloadListsPending, 0);
    EXPECT_EQ(std::count(frame_.calls.begin(), frame_.calls.end(), "RedrawThumbnail 1.2.3.1"), 0);
    EXPECT_EQ(CBaseFrameCommands::LiveCount(), live);
}
