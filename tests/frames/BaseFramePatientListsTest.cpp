// The frame's patient lists against an archive test server: the empty list of a refused
// request, the list refreshes asked for meanwhile collapsed into one request, the list's
// "Refresh" command, and the study-status change with its audit line.

#include "browser/PatientFormView.h"
#include "frames/FrameSearchMessages.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "net/DownloadManager.h"
#include "net/DownloadThread.h"
#include "platform/Window.h"
#include "platform/ui/EnterKeyEdit.h"
#include "tests/frames/FrameSearchSupport.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using vqframesearch::SearchFrameTest;
using vqframesearch::WaitFor;

TEST_F(SearchFrameTest, ARefusedRequestShowsAnEmptyListAndEndsTheSearch)
{
    UseServers({"A"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
    ASSERT_FALSE(ListedPatients().empty());

    // A new search whose answer is a refusal (wParam -1).
    frame_->OnRepeatLastSearch();
    ASSERT_TRUE(frame_->IsSearchingNow());
    platform::SendMessage(frame_->Messages().Handle(), RWM_LOAD_PATIENT_LIST_MSG(), static_cast<platform::WPARAM>(-1),
                          0);
    EXPECT_TRUE(ListedPatients().empty());
    EXPECT_FALSE(frame_->IsSearchingNow());
    EXPECT_TRUE(frame_->IsSearchEnabled());
    EXPECT_EQ(frame_->GetPatientCount(), 0);
    ASSERT_TRUE(WaitFor([&] { return StudyListRequests(0) == 2; }));
}

TEST_F(SearchFrameTest, RefreshesAskedForMeanwhileAreAnsweredByOneMoreRequest)
{
    UseServers({"A"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
    servers_[0]->ClearLog();

    // One reload running, two asked for meanwhile.
    frame_->AddListRefreshPending(3);
    platform::SendMessage(frame_->Messages().Handle(), RWM_RELOAD_PATIENT_LIST_MSG(), 0, 0);
    EXPECT_EQ(frame_->GetListRefreshPending(), 1);
    ASSERT_TRUE(WaitFor([&] { return frame_->GetListRefreshPending() == 0; }));
    vqframesearch::WaitFor([] { return false; }, 300);
    EXPECT_EQ(StudyListRequests(0), 1u) << "the two collapse into one request, its answer asks nothing more";
    EXPECT_EQ(ListedPatients(), HeldBy({0}));
}

TEST_F(SearchFrameTest, TheListsRefreshCommandSearchesAgainWithTheCurrentQuery)
{
    UseServers({"A"});
    Bar().Field(CSearchToolBar::IDC_PATIENT_ID)->setText("4MR1");
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
    frame_->OnCommand(35074);
    ASSERT_TRUE(WaitFor([&] { return StudyListRequests(0) == 2; }));
    std::string options;
    for (const vqserver::LogEntry& entry : servers_[0]->RequestLog())
        if (entry.command == vqframesearch::kStudyListCommand)
            options = entry.options;
    EXPECT_NE(options.find("4MR1"), std::string::npos) << options;
}

TEST_F(SearchFrameTest, AStatusChangeGoesToTheStudysServerWithItsAuditLine)
{
    UseServers({"A"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
    const AStudy* study = frame_->GetPatientView()->List().GetSelectedStudy();
    ASSERT_NE(study, nullptr);
    EXPECT_TRUE(frame_->OnChangeStudyStatus(frame_->GetServerList().front(), *study, "DELIVERED", true, 62));
    const std::string activity = folders_.ActivityText();
    EXPECT_NE(activity.find("Server nickname:A Server:"), std::string::npos) << activity;
    // The status record comes back as the completion's payload and is freed with it (the leak
    // check of the build sees it otherwise).
    ASSERT_TRUE(WaitFor([] { return NetManager::GetQueuedCount("A") == 0; }));
    vqframesearch::WaitFor([] { return false; }, 300);
}

}  // namespace
