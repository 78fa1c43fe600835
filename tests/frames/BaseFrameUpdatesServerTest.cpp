// Update messages of an HTTP archive on loopback: every login asks the archive once for its
// changes, never twice at once, and a study the archive marks changed after a search is
// reloaded into the frame's list from the working table, without a new search.

#include "frames/BaseFrame.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "tests/frames/FrameSearchSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kUpdatesServerCheckCommand = 112;  // the archive's web command of the update check

class UpdatesServerTest : public vqframesearch::SearchFrameTest {
protected:
    std::size_t Requests(int command) const
    {
        std::size_t n = 0;
        for (const vqserver::LogEntry& entry : servers_[0]->RequestLog())
            n += entry.command == command ? 1 : 0;
        return n;
    }
    std::string ListedStatus(const std::string& studyUID) const
    {
        if (const Allpatients* patients = frame_->GetPatientView()->GetPatients())
            for (const auto& patient : patients->patients)
                for (const auto& study : patient->studies)
                    if (study->id.GetUID() == studyUID)
                        return study->StudyStatus;
        return "(not listed)";
    }
};

}  // namespace

TEST_F(UpdatesServerTest, EachLoginAsksOnceAndAChangedStudyIsReloadedAfterASearch)
{
    ASSERT_TRUE(vqframesearch::WaitFor([&] { return !frame_->IsUpdateRequestPending("A"); }));
    servers_[0]->ClearLog();

    // A second login: one more request, and no other while it is outstanding.
    ASSERT_TRUE(app_->ReLogin(frame_, true));
    EXPECT_TRUE(frame_->IsUpdateRequestPending("A"));
    EXPECT_EQ(frame_->StartUpdateMessages(), 0);
    ASSERT_TRUE(vqframesearch::WaitFor([&] { return !frame_->IsUpdateRequestPending("A"); }));
    EXPECT_EQ(Requests(kUpdatesServerCheckCommand), 1u);

    // A search lists the archive's studies; the archive then changes one.
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(
        vqframesearch::WaitFor([&] { return frame_->GetPendingSearches() == 0 && frame_->HasSearchedServer(); }));
    const vqserver::CatalogueStudy& study = servers_[0]->Holdings().Studies().front();
    ASSERT_NE(ListedStatus(study.studyUID), "(not listed)");
    ASSERT_NE(ListedStatus(study.studyUID), "CHANGED-STATUS");
    servers_[0]->SetStudyStatus(study.studyUID, "CHANGED-STATUS");
    servers_[0]->MarkStudyChanged(study.studyUID);
    servers_[0]->ClearLog();

    EXPECT_EQ(frame_->StartUpdateMessages(), 1);
    EXPECT_TRUE(vqframesearch::WaitFor([&] { return ListedStatus(study.studyUID) == "CHANGED-STATUS"; }));
    EXPECT_TRUE(vqframesearch::WaitFor([&] { return !frame_->IsUpdateRequestPending("A"); }));
    EXPECT_EQ(Requests(kUpdatesServerCheckCommand), 1u) << "an HTTP answer starts no new request";
    EXPECT_EQ(Requests(vqframesearch::kStudyListCommand), 0u) << "the list was reloaded, not searched again";
}

TEST_F(UpdatesServerTest, ALocalUpdateRefreshesFramesWhoseOwnServerDoesNotReportIt)
{
    UseServers({"A"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(
        vqframesearch::WaitFor([&] { return frame_->GetPendingSearches() == 0 && frame_->HasSearchedServer(); }));
    servers_[0]->ClearLog();

    // The frame's own updating server names the change: it tells the frame itself.
    auto named = std::make_unique<CBaseFrame::LocalUpdateRecord>();
    named->serverNames = {"a"};
    EXPECT_EQ(frame_->OnLocalUpdateMessage(1, std::move(named)), 0);
    EXPECT_EQ(frame_->GetListRefreshPending(), 0);
    // No names: every frame after a server search asks again and reloads.
    EXPECT_EQ(frame_->OnLocalUpdateMessage(1, std::make_unique<CBaseFrame::LocalUpdateRecord>()), 0);
    EXPECT_EQ(frame_->GetListRefreshPending(), 1);
    EXPECT_TRUE(vqframesearch::WaitFor([&] { return frame_->GetListRefreshPending() == 0; }));
    EXPECT_EQ(Requests(vqframesearch::kStudyListCommand), 1u);
    // Flags 0 only free the record.
    EXPECT_EQ(frame_->OnLocalUpdateMessage(0, std::make_unique<CBaseFrame::LocalUpdateRecord>()), 0);
    EXPECT_EQ(frame_->GetListRefreshPending(), 0);
}
