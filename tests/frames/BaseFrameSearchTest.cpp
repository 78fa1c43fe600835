// The frame's searches against archive test servers on loopback through the real network layer:
// the quick search and its fields, the local-only box, one request per visible server with the
// progress window counting the answers (also failed and refused ones), the hidden server asked
// only by the patient refresh, the refresh of wParam 1, the searches that send nothing, and the
// uncached filter.

#include "browser/BrowserMessages.h"
#include "browser/PatientFormView.h"
#include "browser/SearchProgressDlg.h"
#include "browser/SearchToolBar.h"
#include "config/GlobaQueryParameters.h"
#include "foundation/StringUtils.h"
#include "frames/FrameSearchMessages.h"
#include "model/APatient.h"
#include "net/NetManager.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "platform/ui/EnterKeyEdit.h"
#include "tests/frames/FrameSearchSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

using vqframesearch::SearchFrameTest;
using vqframesearch::WaitFor;

// Also true before any search has begun, so it says something only after a step that starts one.
bool SearchEnded(const CBaseFrame& frame)
{
    return frame.GetPendingSearches() == 0;
}

TEST_F(SearchFrameTest, TheQuickSearchSendsTheRecordOfTheToolbarsFields)
{
    struct Case {
        const char* name;
        const char* patientName;
        const char* patientId;
        const char* initialAndId;
        const char* accession;
    };
    // The third case fills all four fields to see which one takes precedence. The expected record
    // comes from QueryFromFields itself, so the test proves that the frame passes that record on,
    // not that its rules are right.
    const Case cases[] = {
        {"all empty", "", "", "", ""},
        {"name and ID", "Smith^J", "12*", "", ""},
        {"initial plus ID wins", "Smith", "77", "S1234", "ACC9"},
        {"accession only", "", "", "", "ACC9"},
    };
    UseServers({"A"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts from zero; without this the check for exactly one request would fail
        // from the second case on.
        servers_[0]->ClearLog();
        Bar().Field(CSearchToolBar::IDC_PATIENT_NAME)->setText(c.patientName);
        Bar().Field(CSearchToolBar::IDC_PATIENT_ID)->setText(c.patientId);
        Bar().Field(CSearchToolBar::IDC_INT_ID)->setText(c.initialAndId);
        Bar().Field(CSearchToolBar::IDC_ACCESSION)->setText(c.accession);
        const QuickSearchQuery expected =
            CSearchToolBar::QueryFromFields(c.patientName, c.patientId, c.initialAndId, c.accession);
        QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
        // Checked before WaitFor, while the answer is still outstanding.
        EXPECT_FALSE(frame_->IsSearchEnabled()) << "a search runs";
        const GlobaQueryParameters& sent = frame_->GetCurrentQuery();
        EXPECT_EQ(sent.PatientNameLike, expected.query.PatientNameLike);
        EXPECT_EQ(sent.PatientIDLike, expected.query.PatientIDLike);
        EXPECT_EQ(sent.StudyAccessionNumberLike, expected.query.StudyAccessionNumberLike);
        // The limit is text, and it is the same in every case, even with all fields empty.
        EXPECT_EQ(sent.MaximumResults, "100");
        // A second press while the first search runs sends nothing more.
        QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
        // The argument is the server's position in the list given to UseServers. Two presses were
        // made, but one request is expected.
        ASSERT_EQ(StudyListRequests(0), 1u);
        EXPECT_TRUE(frame_->IsSearchEnabled());
        EXPECT_TRUE(Bar().SearchButton()->isEnabled());
    }
}

TEST_F(SearchFrameTest, TheLocalOnlyBoxSearchesTheCacheWhenTickedAndTheServersWhenNot)
{
    UseServers({"A"});
    frame_->ShowLocalOnlyCheck(true);
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
    ASSERT_EQ(StudyListRequests(0), 1u);

    // Ticked: the same search again, from the cache; the server is not asked.
    QTest::mouseClick(Bar().LocalOnlyCheck(), Qt::LeftButton);
    // No press of the search button follows: the click on the box starts the search by itself.
    ASSERT_TRUE(Bar().LocalOnlyCheck()->isChecked());
    EXPECT_TRUE(frame_->IsSearchLocal());
    EXPECT_TRUE(frame_->GetCurrentQuery().SearchLocal);
    ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
    // Still the one request from before the tick, so the second search did not reach the server.
    EXPECT_EQ(StudyListRequests(0), 1u);
    // With the local mode on, a study in state 0 is filtered out, which the answer 1 says.
    EXPECT_EQ(platform::SendMessage(frame_->Messages().Handle(), RWM_DO_FILTER_UNCACHED(), 0, 0), 1);

    // Unticked after a server search: the servers are asked again.
    QTest::mouseClick(Bar().LocalOnlyCheck(), Qt::LeftButton);
    EXPECT_FALSE(frame_->IsSearchLocal());
    ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
    // One request from the first search and one from removing the tick; the local search between
    // them added none.
    EXPECT_EQ(StudyListRequests(0), 2u);
    EXPECT_FALSE(frame_->GetCurrentQuery().SearchLocal);
}

TEST_F(SearchFrameTest, TwoVisibleServersGiveTwoRequestsAndTheListAfterTheSecondAnswer)
{
    UseServers({"A", "B"});
    // B answers late, then (second round) fails.
    vqserver::FaultRule delay;
    delay.kind = vqserver::FaultKind::Delay;
    delay.command = vqframesearch::kStudyListCommand;
    // Holds B's answer back long enough for the search to be seen half answered, with the progress
    // window open.
    delay.milliseconds = 1500;
    servers_[1]->AddFault(delay);
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    EXPECT_TRUE(ProgressWindowOpen());
    ASSERT_TRUE(WaitFor([&] { return StudyListRequests(0) == 1 && StudyListRequests(1) == 1; }));
    ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
    EXPECT_FALSE(ProgressWindowOpen());
    // HeldBy takes server positions and gives the patients those servers hold, so this expects the
    // union of A and B.
    EXPECT_EQ(ListedPatients(), HeldBy({0, 1}));

    // The delay rule would otherwise stay in force beside the new one.
    servers_[1]->ClearFaults();
    vqserver::FaultRule failure;
    failure.kind = vqserver::FaultKind::Status;
    failure.command = vqframesearch::kStudyListCommand;
    failure.status = 500;
    servers_[1]->AddFault(failure);
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    // This ends only if the failed answer is counted like a good one; otherwise one search would
    // stay pending until the time limit.
    ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
    EXPECT_FALSE(ProgressWindowOpen());
    EXPECT_EQ(ListedPatients(), HeldBy({0})) << "the failed server's rows are gone, the other's show";
}

TEST_F(SearchFrameTest, AHiddenServerIsAskedOnlyByThePatientRefresh)
{
    // The second list names servers without a download manager, none here; the third names the
    // hidden ones.
    UseServers({"A", "B"}, {}, {"B"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    EXPECT_FALSE(ProgressWindowOpen()) << "one visible server: no progress window";
    ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
    EXPECT_EQ(StudyListRequests(0), 1u);
    EXPECT_EQ(StudyListRequests(1), 0u);

    // Nothing was clicked in the list: the search itself must leave a patient and a study
    // selected, and the refresh needs that patient.
    APatient* patient = frame_->GetPatientView()->List().GetSelectedPatient();
    ASSERT_NE(patient, nullptr);
    ASSERT_NE(frame_->GetPatientView()->List().GetSelectedStudy(), nullptr);
    EXPECT_EQ(platform::SendMessage(frame_->Messages().Handle(), RWM_GET_GLOBA_FILES_FOR_SECONDARY_SERVERS_MSG(), 0,
                                    reinterpret_cast<platform::LPARAM>(patient)),
              1);
    // The refresh brings B from 0 to 1 and A from 1 to 2. Each count has its own wait, as the
    // order in which the two servers are reached is not fixed.
    ASSERT_TRUE(WaitFor([&] { return StudyListRequests(1) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return StudyListRequests(0) == 2; })) << "hidden or not, every server is asked";
}

TEST_F(SearchFrameTest, ARefreshOutsideAPatientLoadSearchesAgainWithTheLastQuery)
{
    UseServers({"A"});
    // The query is read from text with one name=value pair per line, each ended by a carriage
    // return and a line feed.
    GlobaQueryParameters last("Last", "PatientIDLike=LAST*\r\nMaximumResults=7\r\n");
    platform::SendMessage(frame_->Messages().Handle(), RWM_SET_SEARCH_QUERY_MSG(),
                          reinterpret_cast<platform::WPARAM>(&last), 1);
    // No patient goes with the message in lParam, and none is being loaded, so the frame has to
    // fall back on the query set above.
    EXPECT_EQ(platform::SendMessage(frame_->Messages().Handle(), RWM_GET_GLOBA_FILES_MSG(), 1, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return StudyListRequests(0) == 1; }));
    // The loop does not stop at the first match, so this ends up with the options of the latest
    // study list request.
    std::string options;
    for (const vqserver::LogEntry& entry : servers_[0]->RequestLog())
        if (entry.command == vqframesearch::kStudyListCommand)
            options = entry.options;
    // The toolbar's fields are empty, so this text can have come only from the stored query.
    EXPECT_NE(options.find("LAST*"), std::string::npos) << options;
    EXPECT_TRUE(frame_->HasSearchedServer());
}

// The study view asks for a refresh while the list loads its selected patient: only that
// patient is asked for again, from its study's server, and the list keeps every patient.
TEST_F(SearchFrameTest, ARefreshDuringAPatientLoadRefreshesOnlyThatPatient)
{
    UseServers({"A"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
    const std::set<std::string> all = ListedPatients();
    // With a single patient, refreshing that one and refreshing the whole list could not be told
    // apart.
    ASSERT_GE(all.size(), 2u);
    CPatientFormView& view = *frame_->GetPatientView();
    APatient* selected = view.List().GetSelectedPatient();
    ASSERT_NE(selected, nullptr);
    const std::string id = selected->id.GetUID();
    GlobaQueryParameters last;
    last.PatientID = id;
    platform::SendMessage(frame_->Messages().Handle(), RWM_SET_SEARCH_QUERY_MSG(),
                          reinterpret_cast<platform::WPARAM>(&last), 1);

    // The study view's ask, sent from inside the load as it does with the refresh setting.
    const platform::UINT load = RWM_LOAD_PATIENT_THUMBNAILS_MSG();
    // Differs from the expected 1, so the check below also fails if the load never reaches the
    // handler.
    platform::LRESULT answer = -1;
    // Takes the place of the frame's own handler for a moment. The refresh is sent from inside it,
    // so it arrives while LoadSelectedPatient is still running.
    frame_->Messages().OnMessage(load, [&](platform::WPARAM, platform::LPARAM) {
        answer = platform::SendMessage(frame_->Messages().Handle(), RWM_GET_GLOBA_FILES_MSG(), 1,
                                       reinterpret_cast<platform::LPARAM>(selected));
        return platform::LRESULT{0};
    });
    // Drops the request of the first search, so the wait below sees the refresh alone.
    servers_[0]->ClearLog();
    view.List().LoadSelectedPatient();
    // Puts the frame's handler back. This must happen before the test ends, because the temporary
    // one refers to local variables.
    frame_->Messages().OnMessage(load, [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return frame_->OnLoadPatientThumbnails(wParam, lParam);
    });
    EXPECT_EQ(answer, 1);
    ASSERT_TRUE(WaitFor([&] { return StudyListRequests(0) == 1; }));
    std::string options;
    for (const vqserver::LogEntry& entry : servers_[0]->RequestLog())
        if (entry.command == vqframesearch::kStudyListCommand)
            options = entry.options;
    EXPECT_NE(options.find(id), std::string::npos) << options;
    ASSERT_TRUE(WaitFor([] { return NetManager::GetQueuedCount("A") == 0; }));
    // The condition is never met, so this simply lets events run for the full time limit. An empty
    // queue does not yet mean that the answer has reached the list, and the next check must come
    // after that.
    WaitFor([] { return false; }, 500);
    // The stored query names one patient, so an ordinary repeat of the search would have cut the
    // list down to that one.
    EXPECT_EQ(ListedPatients(), all);
    EXPECT_FALSE(ProgressWindowOpen());
}

TEST_F(SearchFrameTest, ADicomDirSearchSendsNothingButKeepsTheQueryAndTheAuditLine)
{
    UseServers({"A"});
    frame_->SetDicomdirMode(true, false);
    Bar().Field(CSearchToolBar::IDC_PATIENT_ID)->setText("DISC1");
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    EXPECT_EQ(frame_->GetCurrentQuery().PatientIDLike, "DISC1");
    EXPECT_FALSE(frame_->IsSearchingNow()) << "nothing was sent, so the search is over";
    // Gives a request sent by mistake the chance to reach the server; without it the count of 0
    // would prove little.
    vqbaseframe::PumpFrames();
    EXPECT_EQ(StudyListRequests(0), 0u);
    // The line is written although nothing was sent. It has the two criteria that hold a value,
    // each followed by a space, and leaves the empty ones out.
    EXPECT_NE(folders_.ActivityText().find("StringForAudit:PatientIDLike=DISC1 MaximumResults=100 "), std::string::npos)
        << folders_.ActivityText();
}

TEST_F(SearchFrameTest, RefusedPushesCountAsAnswersAndTheOtherServersStillGetTheirs)
{
    // B has no download manager: the network layer refuses (and deletes) its request.
    UseServers({"A", "B", "C"}, {"B"});
    // One refused request is enough for the answer false, although A and C accept theirs.
    EXPECT_FALSE(frame_->GetGlobAFiles(nullptr, false, -1, false));
    EXPECT_TRUE(ProgressWindowOpen());
    // The window waits for three answers but just two servers can give one. It closes only because
    // the refusal counts as the third.
    ASSERT_TRUE(WaitFor([&] { return !ProgressWindowOpen(); }));
    ASSERT_TRUE(WaitFor([&] { return ListedPatients() == HeldBy({0, 2}); })) << "A and C answered; the list shows both";
    EXPECT_EQ(StudyListRequests(0), 1u);
    EXPECT_EQ(StudyListRequests(2), 1u);

    // The only server refuses: the search ends at once, no window stays.
    UseServers({"B"}, {"B"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
    EXPECT_FALSE(ProgressWindowOpen());
    // The rows of A and C from the first half must be gone too, not just none added.
    EXPECT_TRUE(ListedPatients().empty());
    EXPECT_TRUE(frame_->IsSearchEnabled());
}

TEST_F(SearchFrameTest, AQuickSearchOverThreeArchivesListsAllAndSurvivesAFailingOne)
{
    UseServers({"A", "B", "C"});
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
    EXPECT_EQ(ListedPatients(), HeldBy({0, 1, 2}));
    EXPECT_FALSE(ProgressWindowOpen());
    // The picture is taken while the rows of all three archives are listed; without the variable
    // nothing is saved.
    if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
        frame_->grab().toImage().save(QString(keep) + "/frame-three-archives.png");

    vqserver::FaultRule failure;
    failure.kind = vqserver::FaultKind::Status;
    failure.command = vqframesearch::kStudyListCommand;
    failure.status = 500;
    // The failing server is the middle one, so the list must keep rows from servers both before
    // and after it.
    servers_[1]->AddFault(failure);
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return SearchEnded(*frame_); }));
    EXPECT_EQ(ListedPatients(), HeldBy({0, 2}));
    EXPECT_FALSE(ProgressWindowOpen());
}

// The searches of a frame without a log-in, and the uncached filter.
TEST(BaseFrameSearch, LoggedOffSearchesSendNothingAndRepeatNeedsAPriorSearch)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0);
    ASSERT_NE(frame, nullptr);
    // Must exist before the frame is asked to repeat: it records the notice and answers it, so no
    // box waits for a user.
    platform::ScriptedNoticeAnswerer boxes;
    frame->OnRepeatLastSearch();
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests().front().text, "No prior search has been performed.");

    frame->GetSearchToolBar()->Field(CSearchToolBar::IDC_PATIENT_NAME)->setText("Doe");
    frame->OnSearchbutton();
    // The query is kept even though no server can be asked; the two checks below show that the
    // search went no further.
    EXPECT_EQ(frame->GetCurrentQuery().PatientNameLike,
              CSearchToolBar::QueryFromFields("Doe", "", "", "").query.PatientNameLike);
    EXPECT_FALSE(frame->HasSearchedServer());
    EXPECT_FALSE(frame->IsSearchingNow());
}

TEST(BaseFrameSearch, TheUncachedFilterHidesUncachedStudiesOnlyInLocalSearchMode)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0);
    ASSERT_NE(frame, nullptr);
    struct Case {
        int state;
        bool local;
        int expected;
    };
    // With the local mode on, states 1, 2 and 3 give 0, while -1, 0 and 4 give 1, which means hide
    // the study. With the mode off the answer is 0 for every state tried.
    const Case cases[] = {{-1, true, 1}, {0, true, 1},   {4, true, 1},  {1, true, 0},  {2, true, 0},
                          {3, true, 0},  {-1, false, 0}, {0, false, 0}, {4, false, 0}, {2, false, 0}};
    for (const Case& c : cases) {
        frame->SetLocalSearchMode(c.local);
        // The state travels as an unsigned wParam, so -1 arrives as the largest value of that
        // type.
        EXPECT_EQ(platform::SendMessage(frame->Messages().Handle(), RWM_DO_FILTER_UNCACHED(),
                                        static_cast<platform::WPARAM>(c.state), 0),
                  c.expected)
            << "state " << c.state << " local " << c.local;
    }
}

}  // namespace
