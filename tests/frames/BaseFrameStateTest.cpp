// A study's new status reaching every frame's lists and viewers, the question about a study
// changed on the server, the cache thread's answers and a prefetch completion from elsewhere.

#include "browser/UpdateStudyStatusParameters.h"
#include "browser/BrowserMessages.h"
#include "browser/CS_item.h"
#include "browser/VostList1.h"
#include "cache/CacheProcessThread.h"
#include "cache/DownloadTables.h"
#include "cache/GlobbItem.h"
#include "display/AScreen.h"
#include "net/StudyPrefetch.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "tests/frames/FrameStateSupport.h"

#include <gtest/gtest.h>

namespace {

using vqbaseframe::FrameEnvironment;

using BaseFrameState = BaseFrameShown;

// Looks a patient up by the id of `like`, not by pointer, so a test can hold the fixture's patient
// and find whatever object a frame's list has for it. Gives the patient's first study, or null for
// a null list, a patient that is not listed or one without studies. A null answer is a result the
// tests use: it shows that a frame does not list the patient.
AStudy* StateStudyIn(Allpatients* patients, const APatient* like)
{
    APatient* patient = patients != nullptr ? patients->FindPatient(like->id, nullptr) : nullptr;
    return patient != nullptr && !patient->studies.empty() ? patient->studies[0].get() : nullptr;
}

// Builds the status record for the patient's first study. The server nickname, patient id and
// study id say which study is meant, and only the status is set besides them, so a test that needs
// other marks fills them in afterwards. The patient must have at least one study, because the
// first one is read without a check. The caller owns the result until it is posted.
std::unique_ptr<UpdateStudyStatusParameters> StateRecord(const APatient* patient, const std::string& status)
{
    auto record = std::make_unique<UpdateStudyStatusParameters>();
    record->serverNickname = patient->studies[0]->id.GetServerNick();
    record->patient = patient->id;
    record->study = patient->studies[0]->id;
    record->studyStatus = status;
    return record;
}

// The message goes to frame three, which does not list the study, so the changes seen in frames
// one and two prove that the receiving frame passes the status on to the others. Three layers are
// compared: the patient list, the study list and the viewer's study.
TEST_F(BaseFrameState, AJsonStatusUpdateReachesTheListsAndViewersOfEveryFrameShowingTheStudy)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* one = env.Make(0, 700, 500);
    CBaseFrame* two = env.Make(1, 700, 500);
    CBaseFrame* three = env.Make(2, 700, 500);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(three, nullptr);
    MakeTwoPatients();
    // One lists and shows the study; two lists it but shows the other patient; three has
    // nothing of it.
    ListPatients(*one, {first, second});
    ListPatients(*two, {first, second});
    ListPatients(*three, {second});
    // The study list is filled from the frame's own list entry, whose front is the first patient
    // because it was listed first. Frame three gets no patient here, so its study list takes no
    // part in the checks.
    for (CBaseFrame* frame : {one, two})
        frame->GetStudyView()->SetPatient(frame->GetPatientView()->GetPatients()->patients.front().get());
    ASSERT_TRUE(ShowPatient(*one, first));
    ASSERT_TRUE(ShowPatient(*two, second));
    ASSERT_TRUE(ShowPatient(*three, second));

    // The record is the message's: whoever receives it frees it (the sanitizer sees a leak).
    ASSERT_TRUE(platform::PostMessage(three->GetWindowHandle(),
                                      platform::RegisterMessage("RWM_UPDATE_STUDY_JSON_STATUS_MSG"), 1,
                                      StateRecord(first, "READ")));
    // A posted message waits for the event loop, so nothing has changed before this call. The
    // checks below must come after it.
    PumpFrames();
    for (CBaseFrame* frame : {one, two}) {
        SCOPED_TRACE(frame->GetMonitorIndex());
        AStudy* listed = StateStudyIn(frame->GetPatientView()->GetPatients(), first);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->StudyStatus, "READ");
        // The cell's text is asked for as well as the field, so a list that stored the new status
        // but displayed another one would fail here.
        EXPECT_EQ(frame->GetPatientView()->CellText(14, listed->patient, listed), "READ");
        AStudy* inStudyList = StateStudyIn(&frame->GetStudyView()->GetPatients(), first);
        ASSERT_NE(inStudyList, nullptr);
        EXPECT_EQ(inStudyList->StudyStatus, "READ");
    }
    // This pointer is read again after the second message, so the test also relies on a status
    // update changing the study in place and not rebuilding the list.
    AStudy* listed = StateStudyIn(one->GetPatientView()->GetPatients(), first);
    AScreen* screen = one->GetImageFrame()->GetActiveScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(screen->viewers.empty());
    EXPECT_EQ(screen->viewers[0]->study->StudyStatus, "READ");
    // What does not show that study is unchanged.
    EXPECT_NE(StateStudyIn(two->GetPatientView()->GetPatients(), second)->StudyStatus, "READ");
    // Frames two and three show the second patient, whose status must stay as it was. Two is the
    // telling case: its lists took the new status while its viewer, which holds another study, did
    // not.
    for (CBaseFrame* frame : {two, three})
        EXPECT_NE(frame->GetImageFrame()->GetActiveScreen()->viewers[0]->study->StudyStatus, "READ");
    EXPECT_EQ(StateStudyIn(three->GetPatientView()->GetPatients(), first), nullptr);
    EXPECT_NE(StateStudyIn(three->GetPatientView()->GetPatients(), second)->StudyStatus, "READ");

    // wParam 0: the record is only freed.
    ASSERT_TRUE(platform::PostMessage(one->GetWindowHandle(),
                                      platform::RegisterMessage("RWM_UPDATE_STUDY_JSON_STATUS_MSG"), 0,
                                      StateRecord(first, "UNREAD")));
    PumpFrames();
    // The second record carried UNREAD for the same study, so READ still standing here shows that
    // the record was not applied.
    EXPECT_EQ(listed->StudyStatus, "READ");
}

// Calls the update directly, without a message, so the record stays with its unique_ptr. Two
// things are kept apart: the study takes over its marks in each case, while the row is redrawn
// only for a mark that changes what the row shows. The discordance-action flag alone is stored
// without a redraw.
TEST_F(BaseFrameState, OnlyTheShownMarksOfAStatusChangeRedrawTheRow)
{
    VQ_REQUIRE_TESTDATA();
    const struct {
        const char* name;
        unsigned char urgent;
        unsigned char discordanceAction;
        int discordance;
        const char* hold;
        bool redrawn;
    } cases[] = {
        {"the discordance-action flag alone", 0, 1, 0, "", false},
        {"urgent action", 1, 0, 0, "", true},
        {"a discordance value", 0, 0, 3, "", true},
        {"a hold", 0, 0, 0, "held by A", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected redraw counts are absolute, 0 or 1, so each case needs a new frame whose
        // counter has not moved. The fixture's file tree is replaced along with it, before the
        // patients are made again.
        files = vqframe::FileTree();
        FrameEnvironment env;
        CBaseFrame* frame = env.Make(0, 700, 500);
        ASSERT_NE(frame, nullptr);
        MakeTwoPatients();
        ListPatients(*frame, {first});
        // The same status goes into each record, so a difference between the cases can come only
        // from the four fields set below.
        std::unique_ptr<UpdateStudyStatusParameters> record = StateRecord(first, "UNREAD");
        record->urgentActionNeeded = c.urgent;
        record->discordanceActionNeeded = c.discordanceAction;
        record->discordanceCode = c.discordance;
        record->holdText = c.hold;
        // True is expected even in the case without a redraw, so the result must not be read as a
        // sign that the row was drawn again.
        EXPECT_TRUE(frame->UpdateStudyInAllPatients(frame->GetPatientView()->GetPatients(), record.get(),
                                                    frame->GetPatientView()));
        EXPECT_EQ(frame->GetRowRedrawCount(), c.redrawn ? 1 : 0);
        AStudy* study = StateStudyIn(frame->GetPatientView()->GetPatients(), first);
        EXPECT_EQ(study->DiscordanceActionNeeded, c.discordanceAction != 0);
        EXPECT_EQ(study->DiscordanceCode, c.discordance);
        EXPECT_EQ(study->Held, c.hold);
    }
}

// Status 0 leads to the question and status 1 does not. Only a Yes to the question raises the
// frame's update request count, so the three cases give 0, 0 and 1 requests.
TEST_F(BaseFrameState, TheCacheStatusQuestionIsAskedOnlyForAStudyNoLongerCachedAndNoRequestsNothing)
{
    VQ_REQUIRE_TESTDATA();
    const struct {
        const char* name;
        platform::WPARAM status;
        int answer;
        std::size_t asked;
        int requests;
    } cases[] = {
        {"still cached", 1, platform::IDYES, 0, 0},
        {"new files, No", 0, platform::IDNO, 1, 0},
        {"new files, Yes", 0, platform::IDYES, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files = vqframe::FileTree();
        FrameEnvironment env;
        CBaseFrame* frame = env.Make(0, 700, 500);
        ASSERT_NE(frame, nullptr);
        MakeTwoPatients();
        // The still cached case scripts a Yes as well, though no question is expected. If one were
        // asked by mistake, the Yes would show up twice: in the number of questions and in the
        // number of requests.
        platform::ScriptedNoticeAnswerer answers({c.answer});
        AStudy* study = first->studies[0].get();
        EXPECT_EQ(frame->OnStudyCacheStatusChanged(c.status, reinterpret_cast<platform::LPARAM>(study)), 0);
        // This has to be an ASSERT, since the first request is indexed right after it. The
        // handler's own result is 0 for both answers, so only the counts tell Yes from No.
        ASSERT_EQ(answers.Requests().size(), c.asked);
        if (c.asked != 0) {
            EXPECT_EQ(answers.Requests()[0].caption, "Information");
            EXPECT_NE(answers.Requests()[0].text.find(study->id.GetUID()), std::string::npos);
        }
        EXPECT_EQ(frame->GetUpdateRequestCount(), c.requests);
    }
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 700, 500);
    ASSERT_NE(frame, nullptr);
    // A null study is answered with -1, which sets it apart from the 0 of a handled message. No
    // answers are scripted at this point, as no question is expected.
    EXPECT_EQ(frame->OnStudyCacheStatusChanged(0, 0), -1);
}

// One list is outside DICOMDIR mode and one is in it, both with the same patient. The answer is
// posted to frame one with state 2, and only frame one's study may take that state.
TEST_F(BaseFrameState, TheCacheThreadsAnswerSetsTheStateInEveryPatientListOutsideDicomdirMode)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* one = env.Make(0, 700, 500);
    CBaseFrame* two = env.Make(1, 700, 500);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    MakeTwoPatients();
    // Entering DICOMDIR mode changes the frame's lists: the patient is listed in the mode.
    two->SetDicomdirMode(true, false);
    ListPatients(*one, {first});
    ListPatients(*two, {first});
    // Without this check the comparison for frame two further down could dereference null, or say
    // nothing about the mode because the study was simply not listed.
    ASSERT_NE(StateStudyIn(two->GetPatientView()->GetPatients(), first), nullptr);
    const AStudy* study = first->studies[0].get();
    // The record names the window and frame that asked, then the study and the patient the answer
    // is about. The new state is not in the record: it travels as wParam, here 2, and ends up in
    // DownloadState.
    auto record = std::make_unique<CGlobbItem>(one->GetWindowHandle(), one, study->id, first->id, false);
    ASSERT_TRUE(
        platform::PostMessage(one->GetWindowHandle(), RWM_REFRESH_PATIENT_STUDY_STATUS_MSG(), 2, std::move(record)));
    PumpFrames();
    EXPECT_EQ(StateStudyIn(one->GetPatientView()->GetPatients(), first)->DownloadState, 2);
    EXPECT_NE(StateStudyIn(two->GetPatientView()->GetPatients(), first)->DownloadState, 2);
    // A message without a record is answered with 1 and must not be dereferenced.
    EXPECT_EQ(one->OnRefreshPatientStudyStatus(2, 0), 1);
}

TEST_F(BaseFrameState, TheCacheWritersAnswerRedrawsTheStudyListsCircleFromTheDownloadState)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    // The download state table is shared by the process. It has to exist before
    // SetStudyDownloadedState is called in the loop, and the matching free at the end drops it for
    // the next test.
    InitStudyDownloadedStates();
    CBaseFrame* frame = env.Make(0, 700, 500);
    ASSERT_NE(frame, nullptr);
    MakeTwoPatients();
    ListPatients(*frame, {first});
    CStudyFormView* view = frame->GetStudyView();
    view->SetPatient(frame->GetPatientView()->GetPatients()->patients.front().get());
    view->show();
    PumpFrames();
    CVostList1& list = view->List();
    list.SetContentReady(true);
    ASSERT_FALSE(list.Items().empty());
    ASSERT_TRUE(list.Items()[0]->progressCircle);
    // The circle's centre is measured within the rows, but the grabbed picture includes the header
    // above them, so the header's height is added to reach the same point.
    const QPoint centre = list.Items()[0]->progressCircle->center() + QPoint(0, list.Header()->height());
    // Each call grabs the list anew, so it sees the present drawing. The conversion to RGB32 makes
    // the pixel opaque, so that comparing it with a status colour depends on the colour alone.
    auto pixel = [&] { return list.grab().toImage().convertToFormat(QImage::Format_RGB32).pixelColor(centre); };
    const QColor before = pixel();
    const AStudy* study = first->studies[0].get();
    const struct {
        const char* name;
        int cached;
        int state;
        QColor colour;
    } cases[] = {
        {"downloaded", 10, 1, list.StatusColourOf(CVostList1::kCached)},
        {"partly cached", 4, 0, list.StatusColourOf(CVostList1::kPartlyCachedBackground)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What the cache writer sets before it answers.
        SetStudyDownloadedState(study->id.GetKey(), study->id.GetServerNick(), first->id.GetKey(), 10, c.cached, 0,
                                c.state);
        auto record = std::make_unique<CGlobbItem>(frame->GetWindowHandle(), frame, study->id, first->id, false);
        // The state is given twice, in the table and as wParam, and the two must agree. For the
        // first case that is 10 of 10 objects with state 1, for the second 4 of 10 with state 0.
        ASSERT_TRUE(platform::PostMessage(frame->GetWindowHandle(), RWM_REFRESH_PATIENT_STUDY_STATUS_MSG(),
                                          static_cast<platform::WPARAM>(c.state), std::move(record)));
        PumpFrames();
        const QColor now = pixel();
        EXPECT_NE(now, before);
        // The partly cached circle is a pie from 12 o'clock; its centre shows the pie's colour.
        if (c.state == 1)
            EXPECT_EQ(now, c.colour);
    }
    FreeStudyDownloadedStates();
}

// The answer is 1 only when three conditions hold together: a study is given, it has a patient,
// and the frame is not in DICOMDIR mode. The other cases break one condition at a time and expect
// 0.
TEST_F(BaseFrameState, TheListsCacheInfoRequestIsAnsweredOutsideDicomdirModeForAStudyOfAPatient)
{
    VQ_REQUIRE_TESTDATA();
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 700, 500);
    ASSERT_NE(frame, nullptr);
    MakeTwoPatients();
    AStudy orphan;
    const struct {
        const char* name;
        bool dicomdir;
        AStudy* study;
        platform::LRESULT result;
    } cases[] = {
        {"a study of a patient", false, first->studies[0].get(), 1},
        {"DICOMDIR mode", true, first->studies[0].get(), 0},
        {"no study", false, nullptr, 0},
        {"a study without its patient", false, &orphan, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode stays on the frame between cases, so it is set each time. Left on after the
        // second case, it would explain the 0 of the last two, and they would no longer test the
        // missing study and patient.
        frame->SetDicomdirMode(c.dicomdir, false);
        EXPECT_EQ(platform::SendMessage(frame->GetWindowHandle(), RWM_UPDATE_CACHE_GLOB_INFO_MSG(), 0,
                                        reinterpret_cast<platform::LPARAM>(c.study)),
                  c.result);
    }
}

TEST_F(BaseFrameState, APrefetchCompletionOfAThreadThatIsNotTheFramesIsRefused)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 700, 500);
    ASSERT_NE(frame, nullptr);
    // The step is freed by the refusal (the sanitizer sees a leak otherwise), by the method and
    // by the frame's handler of the message.
    auto step = std::make_unique<BatchLoadingStep>();
    // The call takes over the released step. The number stands for a thread the frame has not
    // started, and the refusal is reported as 1, the same result as for a null step below.
    EXPECT_EQ(frame->OnBatchLoadingGotGlobb(static_cast<platform::WPARAM>(12345),
                                            reinterpret_cast<platform::LPARAM>(step.release())),
              1);
    EXPECT_EQ(frame->OnBatchLoadingGotGlobb(0, 0), 1);
    EXPECT_EQ(platform::SendMessage(frame->GetWindowHandle(), RWM_BATCH_LOADING_GOT_GLOBB_GUI_MSG(), 12345,
                                    reinterpret_cast<platform::LPARAM>(std::make_unique<BatchLoadingStep>().release())),
              1);
}

}  // namespace
