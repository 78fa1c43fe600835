// The frame's patient lists against an archive test server: the empty list of a refused
// request, the list refreshes asked for meanwhile collapsed into one request, the list's
// "Refresh" command, the filter dialog, the study-status change with its audit line, the
// delivery mark of a completely downloaded study, the cache verification's repeated searches,
// and the extra studies the image frame's patient receives from the study list.

#include "browser/EditFilterOptions.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "cache/GlobbItem.h"
#include "config/DataFromINI.h"
#include "frames/FrameSearchMessages.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "net/DownloadManager.h"
#include "net/DownloadThread.h"
#include "platform/Window.h"
#include "platform/ui/EnterKeyEdit.h"
#include "platform/ui/ModalScript.h"
#include "tests/frames/FrameSearchSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

TEST_F(SearchFrameTest, ALoadedListSelectsThePatientTheAnswerNames)
{
    UseServers({"A"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
    CPatientFormView& view = *frame_->GetPatientView();
    ASSERT_GE(view.GetPatients()->patients.size(), 2u);
    const std::unique_ptr<APatient> wanted = view.GetPatients()->patients.back()->Clone(false);
    ASSERT_NE(view.List().GetSelectedPatient()->id.GetKey(), wanted->id.GetKey());
    platform::SendMessage(frame_->Messages().Handle(), RWM_LOAD_PATIENT_LIST_MSG(), 0,
                          reinterpret_cast<platform::LPARAM>(wanted.get()));
    ASSERT_NE(view.List().GetSelectedPatient(), nullptr);
    EXPECT_EQ(view.List().GetSelectedPatient()->id.GetKey(), wanted->id.GetKey());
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

TEST_F(SearchFrameTest, AFilterDialogConfirmedUnchangedReloadsTheListAndKeepsTheSelectedPatient)
{
    UseServers({"A"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
    CPatientFormView& view = *frame_->GetPatientView();
    ASSERT_GE(view.GetPatients()->patients.size(), 2u);
    APatient* chosen = view.GetPatients()->patients.back().get();
    view.SelectPatient(chosen);
    ASSERT_EQ(view.List().GetSelectedPatient(), chosen);
    const std::set<std::string> listed = ListedPatients();

    platform::ui::ScriptedDialogAnswerer answers;
    answers.Press(CEditFilterOptions::IDD, platform::IDOK);
    frame_->OnCommand(34174);
    EXPECT_EQ(answers.Shown(), std::vector<int>{CEditFilterOptions::IDD});
    // The dialog gives back its four state bits only (the image-count bit of the first list
    // is not kept), and the list is filled again under them.
    EXPECT_EQ(view.GetPatients()->FilterFlags, 0x0F);
    EXPECT_EQ(view.List().GetSelectedPatient(), chosen);
    EXPECT_EQ(ListedPatients(), listed);

    // Cancel changes nothing.
    view.GetPatients()->FilterFlags = 0x03;
    frame_->OnCommand(34174);
    EXPECT_EQ(view.GetPatients()->FilterFlags, 0x03);
}

// The notice that all images of a study are in: a JSON server's study that is new and assigned
// to the logged-in radiologist is marked "DELIVERED" (the status change writes its audit line);
// the same study on a server where the user is no radiologist, and a notice of state 0, mark
// nothing. A frame searching locally repeats its search after a notice of state 1 or more only.
TEST_F(SearchFrameTest, AStudyCompleteNoticeMarksItDeliveredOnlyForTheRadiologistOfAJsonServer)
{
    UseServers({"A"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
    const AStudy* selected = frame_->GetPatientView()->List().GetSelectedStudy();
    ASSERT_NE(selected, nullptr);
    ASSERT_NE(selected->patient, nullptr);
    const std::string studyUid = selected->id.GetUID();
    const std::string patientId = selected->patient->id.GetUID();
    const CFacility facility = selected->id.GetFacility();
    for (const auto& [nickname, radiologist] : {std::pair{"J", true}, std::pair{"K", false}}) {
        ServerInfo record = Record(0, nickname);
        record.type = SERVER_TYPE_JSON;
        record.extraText1 = "rad7";
        record.roles.Reset();
        record.roles.Set(3, radiologist);
        ASSERT_TRUE(NetManager::AddServer(&record, "demo", "demo"));
    }
    const std::string database = gDataFromINI->GetDatabaseFullFileName();

    struct Case {
        const char* server;
        int state;
        bool marked;
    };
    const Case cases[] = {{"J", 1, true}, {"K", 2, false}, {"J", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " state " + std::to_string(c.state));
        // The study's rows as that server would have delivered them: new, assigned to rad7.
        int status = -1;
        vqtest::AppFolders::Sqlite3(database,
                                    "UPDATE TEMP_GLOBA SET ServerNick='" + std::string(c.server) +
                                        "', StudyStatus='NEWSTUDY', Radiologist='rad7' WHERE StudyUID='" + studyUid +
                                        "';",
                                    &status);
        ASSERT_EQ(status, 0);
        frame_->SetLocalSearchMode(true);
        const std::string line = "Server nickname:" + std::string(c.server) + " Server:";
        const std::size_t before = vqframesearch::CountOf(folders_.ActivityText(), line);
        frame_->OnStudyListDownloadedAllCallback(
            c.state,
            std::make_unique<CGlobbItem>(frame_->Messages().Handle(), frame_, CObjID(c.server, facility, studyUid),
                                         CObjID(c.server, facility, patientId), false));
        EXPECT_EQ(vqframesearch::CountOf(folders_.ActivityText(), line), before + (c.marked ? 1 : 0));
        EXPECT_EQ(frame_->IsSearchingNow(), c.state >= 1) << "only a complete study repeats the local search";
        ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
    }
}

TEST_F(SearchFrameTest, AVerificationRepeatsTheSearchOnlyOnFramesThatSearchedOutsideDicomDirMode)
{
    UseServers({"A"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
    struct Case {
        const char* name;
        int command;
        bool dicomdir;
        bool searched;
        std::size_t requests;
    };
    const Case cases[] = {
        {"verify after a search", 34198, false, true, 1},
        {"scan after a search", 34199, false, true, 1},
        {"in DICOMDIR mode", 34198, true, true, 0},
        {"before any search", 34198, false, false, 0},
    };
    platform::ScriptedNoticeAnswerer boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        servers_[0]->ClearLog();
        frame_->SetDicomdirMode(c.dicomdir, false);
        if (!c.searched)
            frame_->ClearHasSearchedServer();
        frame_->OnCommand(static_cast<platform::UINT>(c.command));
        ASSERT_TRUE(WaitFor([&] { return frame_->GetPendingSearches() == 0; }));
        vqframesearch::WaitFor([] { return false; }, 300);
        EXPECT_EQ(StudyListRequests(0), c.requests);
        frame_->SetDicomdirMode(false, false);
    }
    EXPECT_TRUE(boxes.Requests().empty()) << "a frame that never searched is left alone";
}

// The image frame's full patient T built from patient P of the study list receives the studies
// of the study list's other patients, and nothing when P is not listed there or is alone.
TEST(BaseFramePatientLists, ThePatientOfTheImageFrameReceivesTheOtherPatientsStudies)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0);
    ASSERT_NE(frame, nullptr);
    auto patientOf = [](const std::string& id, int studies) {
        auto patient = std::make_unique<APatient>(CObjID("A", std::string(), id), "", "");
        for (int i = 0; i < studies; ++i) {
            auto study = std::make_unique<AStudy>();
            study->id = CObjID("A", std::string(), id + ".s" + std::to_string(i));
            study->MonitorIndex = 0;
            patient->AddStudy(std::move(study));
        }
        return patient;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> listed;  // the study list's patients
        std::size_t added;
    };
    const Case cases[] = {
        {"P not listed", {{"Q", 2}}, 0},
        {"P alone", {{"P", 1}}, 0},
        {"P with Q and R", {{"Q", 2}, {"P", 1}, {"R", 1}}, 3},
    };
    const std::unique_ptr<APatient> p = patientOf("P", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Allpatients& shown = frame->GetStudyView()->GetPatients();
        shown.patients.clear();
        for (const auto& [id, studies] : c.listed)
            shown.AddPatient(patientOf(id, studies));
        std::unique_ptr<APatient> target = p->Clone(true);
        platform::SendMessage(frame->Messages().Handle(), RWM_ADD_EXTRA_STUDIES_FROM_STUDY_LIST_MSG(),
                              reinterpret_cast<platform::WPARAM>(target.get()),
                              reinterpret_cast<platform::LPARAM>(p.get()));
        ASSERT_EQ(target->studies.size(), 1 + c.added);
        for (std::size_t i = 1; i < target->studies.size(); ++i) {
            const AStudy& added = *target->studies[i];
            EXPECT_EQ(added.patient, target.get());
            ASSERT_NE(added.SourcePatient, nullptr);
            EXPECT_TRUE(added.SourcePatient->studies.empty());
            EXPECT_EQ(added.id.GetUID(), added.SourcePatient->id.GetUID() + (i == 2 ? ".s1" : ".s0"));
        }
        shown.patients.clear();
    }
}

// The lists' reload request from outside: the sender's record is marked done and the pending
// flag is cleared, with or without a patient to show.
TEST(BaseFramePatientLists, AReloadRequestMarksItsRecordDone)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0);
    ASSERT_NE(frame, nullptr);
    frame->SetReloadListsPending();
    FrameReloadListsRecord record;
    platform::SendMessage(frame->Messages().Handle(), RWM_RELOAD_LISTS_MSG(),
                          reinterpret_cast<platform::WPARAM>(&record), 0);
    EXPECT_TRUE(record.done);
    EXPECT_FALSE(frame->IsReloadListsPending());

    frame->SetReloadListsPending();
    platform::SendMessage(frame->Messages().Handle(), RWM_RELOAD_LISTS_MSG(), 0, 0);
    EXPECT_FALSE(frame->IsReloadListsPending());
}

}  // namespace
