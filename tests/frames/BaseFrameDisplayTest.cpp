/*
 * Drives real frames through their window messages and send methods, then reads back what each
 * image frame shows, mostly with ShownSeries. The tests follow a study's way to the screen:
 * deciding which update steps it needs, splitting its series over target frames, asking the
 * download question, and displaying it at once or queuing a batch of commands. Studies are built
 * in memory by the fixture, and missing files are imitated by paths that the tests do not create.
 * Frames keep their images between sends, so tests that reuse a frame reset its image data first.
 * Batches are inspected by walking their steps, which leaves the display unchanged.
 */
#include "config/DataFromINI.h"
#include "browser/BrowserMessages.h"
#include "browser/IconTextButton.h"
#include "browser/MonitorSelectionFormView.h"
#include "browser/PatientFormView.h"
#include "model/Allpatients.h"
#include "display/MultiMonitorGroups.h"
#include "foundation/SystemInfo.h"
#include "frames/BaseFrameCommands.h"
#include "frames/FrameOpenMessages.h"
#include "model/HangingData.h"
#include "platform/Notice.h"
#include "tests/frames/OpenPathTestSupport.h"
#include "cache/CacheTableDefs.h"
#include "foundation/SQLiteProvider.h"
#include "model/GLOBBFile.h"
#include "display/AScreen.h"
#include "display/AViewer.h"

#include <gtest/gtest.h>

namespace {

using vqopen::OpenPathTest;

// The quotient goes to each frame and the remainder is handed out one by one from the front: 7
// items over 3 frames give 2 each with 1 left over, so {3, 2, 2}. With fewer items than frames the
// last shares are 0, and with no frames the result is an empty vector, so the quotient must not be
// computed for that case.
TEST(BaseFrameSplit, SharesGoToTheFirstFramesFirst)
{
    const struct {
        int items;
        int frames;
        std::vector<int> shares;
    } cases[] = {
        {5, 2, {3, 2}},       {7, 3, {3, 2, 2}}, {2, 3, {1, 1, 0}}, {10, 3, {4, 3, 3}},
        {1, 4, {1, 0, 0, 0}}, {0, 2, {0, 0}},    {3, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBaseFrame::SplitCounts(c.items, c.frames), c.shares) << c.items << " over " << c.frames;
}

using Kind = FrameCommandKind;

// A batch is needed when the series list is not loaded or when a listed object's file is absent.
// The study built here is complete except for one key object, so a loaded study can ask for
// nothing beyond UpdateKeyObjects.
TEST_F(OpenPathTest, TheStudysStateDecidesTheUpdateSteps)
{
    // A key object whose file has not arrived yet.
    APatient* patient = MakePatient({2}, true);
    AStudy* study = patient->studies[0].get();
    auto keyObject = std::make_unique<AImage>();
    keyObject->objectKind = kObjectKeyObject;
    keyObject->fileName = "KO.dcm";
    // The path lies in the test's own folder and no file is written there, which is what makes the
    // key object count as missing.
    keyObject->fullLocalPath = (folder_.path() / "KO.dcm").string();
    ASeries* keySeries = study->AddSeries(std::make_unique<ASeries>());
    keySeries->SeriesInstanceUID = "1.2.3.99";
    // The parent pointer is set by hand while keyObject still holds the image; the move into
    // AddImage on the next step leaves keyObject empty.
    keyObject->parentSeries = keySeries;
    keySeries->AddImage(std::move(keyObject));

    // The order matters, because Steps() is compared as a sequence: the series list comes first,
    // as the later steps work on what it brings.
    const std::vector<Kind> all = {Kind::GetStudyGlobB,   Kind::UpdateThumbnails,        Kind::UpdateKeyObjects,
                                   Kind::UpdatePSObjects, Kind::UpdateStructuredReports, Kind::UpdateAttachements};
    // An unloaded study gets the full list on-line and off-line alike. For a loaded one the
    // missing key object is asked for on-line, while off-line routine 0 and 1 ask for nothing and
    // only routine 2 still does.
    const struct {
        bool loaded;
        bool online;
        int routine;
        bool batch;
        std::vector<Kind> steps;
    } cases[] = {
        {false, true, 0, true, all},
        {false, false, 0, true, all},
        {true, true, 0, true, {Kind::UpdateKeyObjects}},
        {true, false, 0, false, {}},
        {true, false, 1, false, {}},
        {true, true, 1, true, {Kind::UpdateKeyObjects}},
        // A series sent to several monitors asks also off-line.
        {true, false, 2, true, {Kind::UpdateKeyObjects}},
    };
    // One study serves all the cases; only its SeriesLoaded flag is switched, so the missing key
    // object stays the same throughout.
    for (const auto& c : cases) {
        study->SeriesLoaded = c.loaded;
        const CBaseFrame::StudyNeeds needs = CBaseFrame::DecideStudyNeeds(*study, c.online, c.routine);
        EXPECT_EQ(needs.NeedsBatch(), c.batch) << c.loaded << c.online << c.routine;
        EXPECT_EQ(needs.Steps(), c.steps) << c.loaded << c.online << c.routine;
    }
    // Everything present: no batch.
    APatient* cached = MakePatient({3}, true, "srv", "1.2.4");
    // The counterpart to the cases above: on-line and loaded, but with no file missing, so being
    // on-line alone does not cause a batch.
    EXPECT_FALSE(CBaseFrame::DecideStudyNeeds(*cached->studies[0], true, 0).NeedsBatch());
}

// The message answers 0 for a study it refuses and 1 for one it shows. The broken studies go
// first, while the frame is still empty, so a partial display would be seen as a count above 0.
TEST_F(OpenPathTest, DisplayStudyRefusesBrokenStudiesAndShowsAGoodOne)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    CBaseFrame* frame = frames[0];
    const platform::WindowHandle window = frame->Messages().Handle();

    APatient* patient = MakePatient({1, 1}, true);
    AStudy* study = patient->studies[0].get();
    // This study has a patient and an ID but no series, whereas the orphan further down has a
    // series but no patient. Each fails a different precondition of the display.
    AStudy empty;
    empty.patient = patient;
    empty.id = CObjID("srv", "site", "9.9");
    // A null series entry.
    APatient* holed = MakePatient({1}, true, "srv", "1.2.5");
    // The null entry follows a good series, so the study must be refused as a whole; showing the
    // good series and stopping at the hole would give a count of 1.
    holed->studies[0]->series.push_back(nullptr);
    AStudy orphan;
    orphan.AddSeries(std::make_unique<ASeries>());

    // The cast gives the null entry the type AStudy*. A bare nullptr has its own type, and the
    // element type of the braced list could not be deduced.
    for (AStudy* refused : {static_cast<AStudy*>(nullptr), &empty, holed->studies[0].get(), &orphan}) {
        EXPECT_EQ(
            platform::SendMessage(window, RWM_DISPLAY_STUDY_MSG(), 0, reinterpret_cast<platform::LPARAM>(refused)), 0);
        EXPECT_EQ(ShownSeries(frame), 0u);
    }
    EXPECT_EQ(platform::SendMessage(window, RWM_DISPLAY_STUDY_MSG(), 0, reinterpret_cast<platform::LPARAM>(study)), 1);
    EXPECT_EQ(ShownSeries(frame), 2u);
    EXPECT_TRUE(CUtilities::IsLightBoxMode(frame->GetViewMode()));
}

// Applies the split rule to real frames: the series keep their order, and the first targets take
// the larger shares. With 2 series over 3 frames the last target stays empty.
TEST_F(OpenPathTest, SeriesAreSpreadOverTheTargetFramesInOrder)
{
    const struct {
        int series;
        int frames;
        std::vector<std::size_t> shown;
    } cases[] = {{5, 2, {3, 2}}, {7, 3, {3, 2, 2}}, {2, 3, {1, 1, 0}}};
    std::vector<CBaseFrame*> frames = MakeFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    // The sender shows the study as it is (a DICOMDIR frame reads no working table).
    CBaseFrame* sender = frames[0];
    sender->SetDicomdirMode(true, false);
    int made = 0;
    for (const auto& c : cases) {
        // The four frames are reused by all the cases, so each case starts by emptying them;
        // otherwise the series of the case before would be counted too, or would change how the
        // new ones are opened.
        for (CBaseFrame* frame : frames)
            frame->GetImageFrame()->ResetImageData();
        // The counter gives every case its own identifier, \"7.1\", \"7.2\" and \"7.3\", so no
        // case can be taken for the study shown before it. The vector asks for c.series series of
        // one image each.
        APatient* patient = MakePatient(std::vector<int>(static_cast<std::size_t>(c.series), 1), true, "srv",
                                        "7." + std::to_string(++made));
        CASeriesArray series;
        for (const auto& each : patient->studies[0]->series)
            series.push_back(each.get());
        // Targets start at the second frame, so the sender is not among them. Three targets plus
        // the sender is why four frames are made.
        const std::vector<CBaseFrame*> targets(frames.begin() + 1, frames.begin() + 1 + c.frames);
        const CFrameWndArray array = Targets(targets);
        sender->SendSeriesToFrames(&series, &array, false, true);
        for (std::size_t k = 0; k < targets.size(); ++k)
            EXPECT_EQ(ShownSeries(targets[k]), c.shown[k]) << c.series << " series, frame " << k;
    }
}

// Two series over two empty monitors: the first shows its series, and the second receives a
// hanging message carrying the first one's columns and rows, so that both screens are divided
// alike.
TEST_F(OpenPathTest, ASecondEmptyMonitorTakesTheFirstMonitorsLayout)
{
    std::vector<CBaseFrame*> frames = MakeFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    CBaseFrame* sender = frames[0];
    sender->SetDicomdirMode(true, false);
    // The second monitor's hanging message is recorded, then handled as the frame handles it.
    std::vector<std::pair<int, int>> layouts;
    std::vector<std::size_t> entries;
    CBaseFrame* second = frames[2];
    // The recorder takes the place of the frame's own handler, so it has to pass the message on to
    // OnOpenHangingData; without that call the second monitor would show nothing and the count
    // below would fail.
    second->Messages().OnMessage(RWM_OPEN_HANGING_DATA_MSG(), [&](platform::WPARAM wParam, platform::LPARAM lParam) {
        // The message carries a pointer to the sender's data, so the values needed later are
        // copied out during the call rather than keeping the pointer.
        const auto* data = reinterpret_cast<const HangingData*>(lParam);
        layouts.emplace_back(data->studies.at(0).columns, data->studies.at(0).rows);
        entries.push_back(data->studies.at(0).series.size());
        return second->OnOpenHangingData(wParam, lParam);
    });
    APatient* patient = MakePatient({1, 1}, true);
    CASeriesArray series{patient->studies[0]->series[0].get(), patient->studies[0]->series[1].get()};
    const CFrameWndArray both = Targets({frames[1], frames[2]});
    sender->SendSeriesToFrames(&series, &both, false, true);
    // The expected layout is read back from the first monitor instead of being written as numbers,
    // so the test holds whatever grid the frame picks for one series.
    HangingData first;
    frames[1]->GetImageFrame()->GetHangingData(first, false);
    ASSERT_EQ(layouts.size(), 1u);
    ASSERT_FALSE(first.studies.empty());
    EXPECT_EQ(layouts[0], std::make_pair(first.studies[0].columns, first.studies[0].rows));
    // The second monitor's message lists one series, its own share of the two, and not the whole
    // study.
    EXPECT_EQ(entries[0], 1u);
    EXPECT_EQ(ShownSeries(frames[1]), 1u);
    EXPECT_EQ(ShownSeries(frames[2]), 1u);

    // With a patient already shown on one of them, every monitor shows its series directly.
    frames[1]->GetImageFrame()->ResetImageData();
    // Only the first monitor was emptied, so the second still shows a patient. That is enough to
    // drop the layout message for both, and the recorded count stays at 1.
    sender->SendSeriesToFrames(&series, &both, false, true);
    EXPECT_EQ(layouts.size(), 1u);
    EXPECT_EQ(ShownSeries(frames[1]), 1u);
}

// The message returns 1 to stop the opening and 0 to go on. The question needs both an on-line
// application and a setting of 0: a setting of -1 or an off-line application gives 0 with no
// question, even though the scripted answer is No.
TEST_F(OpenPathTest, TheDownloadQuestionIsAskedOnlyOnLineWithTheSettingSet)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    const platform::WindowHandle window = frames[0]->Messages().Handle();
    APatient* patient = MakePatient({3, 2}, false);
    AStudy* study = patient->studies[0].get();
    CASeriesArray array{study->series[0].get()};
    // The kind sent as wParam decides what lParam points to: 0 a series array, 1 a study, 2 a
    // single series, 3 a study again. The table is indexed by kind, so its order must match; a
    // wrong entry would be cast to the wrong type.
    const platform::LPARAM params[] = {
        reinterpret_cast<platform::LPARAM>(&array), reinterpret_cast<platform::LPARAM>(study),
        reinterpret_cast<platform::LPARAM>(study->series[1].get()), reinterpret_cast<platform::LPARAM>(study)};
    const struct {
        bool online;
        int setting;
        int answer;
        platform::WPARAM kind;
        platform::LRESULT result;
        std::size_t questions;
    } cases[] = {
        {true, 0, platform::IDNO, 0, 1, 1},  {true, 0, platform::IDYES, 0, 0, 1}, {true, 0, platform::IDNO, 1, 1, 1},
        {true, 0, platform::IDNO, 2, 1, 1},  {true, 0, platform::IDNO, 3, 0, 0},  {false, 0, platform::IDNO, 1, 0, 0},
        {true, -1, platform::IDNO, 1, 0, 0},
    };
    for (const auto& c : cases) {
        env_.app.m_bOnline = c.online;
        env_.settings.LargeImagesDownloadingWarning = c.setting;
        // A new answerer for each case starts with an empty request list, so the number of
        // questions belongs to this case alone.
        platform::ScriptedNoticeAnswerer answers({c.answer});
        EXPECT_EQ(platform::SendMessage(window, RWM_NOTIFY_OPEN_SERIES_MSG(), c.kind, params[c.kind]), c.result)
            << c.kind << " online " << c.online << " setting " << c.setting;
        EXPECT_EQ(answers.Requests().size(), c.questions) << c.kind;
    }
}

TEST_F(OpenPathTest, SeriesSentWithoutImageRequestsAskNothingAndTheSettingComesBack)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    // With the setting at 0 the question would normally be possible, so the silence checked below
    // comes from the call's last argument and not from the setting.
    env_.settings.LargeImagesDownloadingWarning = 0;
    APatient* patient = MakePatient({2}, false);
    CASeriesArray series{patient->studies[0]->series[0].get()};
    const CFrameWndArray one = Targets(frames);
    // The answer No is scripted on purpose: were the question asked, it would be recorded and the
    // series would not open.
    platform::ScriptedNoticeAnswerer answers({platform::IDNO});
    frames[0]->SetDicomdirMode(true, false);
    frames[0]->SendSeriesToFrames(&series, &one, false, false);
    EXPECT_TRUE(answers.Requests().empty());
    // The setting is shared by the whole application, so whatever the send does to keep quiet, the
    // user's value must be back when it returns.
    EXPECT_EQ(env_.settings.LargeImagesDownloadingWarning.load(), 0);
    EXPECT_EQ(ShownSeries(frames[0]), 1u);
}

TEST_F(OpenPathTest, AStudyWithoutImageSeriesShowsTheWarningAndOpensNothing)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    // With balloon tips off the warning is expected as a notice box, which the answerer can
    // record.
    env_.settings.EnableBalloonTips = false;
    APatient* patient = MakePatient({}, true);
    const CFrameWndArray one = Targets(frames);
    platform::ScriptedNoticeAnswerer answers;
    platform::SendMessage(frames[0]->Messages().Handle(), RWM_SEND_STUDY_TO_FRAMES_MSG(),
                          reinterpret_cast<platform::WPARAM>(patient->studies[0].get()),
                          reinterpret_cast<platform::LPARAM>(&one));
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].caption, "Warning");
    EXPECT_EQ(answers.Requests()[0].text, "The study has no image series to display.");
    EXPECT_EQ(ShownSeries(frames[0]), 0u);
}

// The study is sent through the second frame but aimed at the first, so the target array decides
// where it appears and the sending frame stays empty.
TEST_F(OpenPathTest, AStudySentToOneFrameIsDisplayedThere)
{
    std::vector<CBaseFrame*> frames = MakeFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    env_.settings.LargeImagesDownloadingWarning = -1;
    APatient* patient = MakePatient({2, 1}, false);
    const CFrameWndArray one = Targets({frames[0]});
    frames[1]->SendStudyToFramesByDefault(patient->studies[0].get(), &one, false, false);
    EXPECT_EQ(ShownSeries(frames[0]), 2u);
    EXPECT_EQ(ShownSeries(frames[1]), 0u);
}

}  // namespace

namespace {

using vqopen::OpenPathWithSeriesList;

TEST_F(OpenPathWithSeriesList, OneSeriesOfTwoImagesOverFourMonitorsUsesTwo)
{
    std::vector<CBaseFrame*> frames = MakeFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    APatient* patient = MakePatient({2}, true);
    AStudy* study = patient->studies[0].get();
    // The send looks the series up in the working table, so the study must be listed first; the
    // unlisted study at the end of this test shows the refusal.
    ListSeries(*study, 0);
    const CFrameWndArray all = Targets(frames);
    EXPECT_TRUE(frames[0]->SendOneSeriesToFrames(study->series[0].get(), &all, false));
    const std::vector<std::size_t> shown = {ShownSeries(frames[0]), ShownSeries(frames[1]), ShownSeries(frames[2]),
                                            ShownSeries(frames[3])};
    // A monitor needs at least one image, so two images fill two of the four monitors and the rest
    // stay empty.
    EXPECT_EQ(shown, (std::vector<std::size_t>{1, 1, 0, 0}));
    // The two windows form one group over the monitors.
    const AWindow* window = frames[0]->GetImageFrame()->GetFirstScreen()->viewers.at(0)->windows.at(0).get();
    EXPECT_EQ(MultiMonitorSeries::Instance().GetGroupSize(window), 2);
    // The groups are held in a single shared instance, so they are cleared here to keep them from
    // reaching the checks and tests that follow.
    MultiMonitorSeries::Instance().Clear();

    // One frame only, or a series the working table does not list: not taken.
    const CFrameWndArray one = Targets({frames[0]});
    // A return of false means that nothing was taken over, and the caller has to open the series
    // in another way.
    EXPECT_FALSE(frames[0]->SendOneSeriesToFrames(study->series[0].get(), &one, false));
    APatient* unlisted = MakePatient({2}, true, "srv", "1.2.9");
    EXPECT_FALSE(frames[0]->SendOneSeriesToFrames(unlisted->studies[0]->series[0].get(), &all, false));
}

}  // namespace

namespace {

TEST_F(OpenPathWithSeriesList, AStudyChosenInTheListOpensOnTheSelectedMonitor)
{
    // What the study list sends its frame for a double click on a study.
    std::vector<CBaseFrame*> frames = MakeFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    env_.settings.LargeImagesDownloadingWarning = -1;
    APatient* patient = MakePatient({2, 1}, true);
    AStudy* study = patient->studies[0].get();
    ListSeries(*study, 1);
    CMonitorSelectionFormView* view = frames[1]->GetMonitorView();
    // The buttons must exist before one can be marked as selected, so a failed InitButtons ends
    // the test here.
    ASSERT_TRUE(view != nullptr && view->InitButtons());
    view->Button(0)->m_bSelected = true;  // monitor 0 chosen on monitor 1's selection
    const platform::WindowHandle own = frames[1]->Messages().Handle();
    // The reply is a pointer to an array that passes to the caller, carried in the message result;
    // the unique_ptr frees it at the end of the test, after the send that reads it.
    std::unique_ptr<CFrameWndArray> targets(
        reinterpret_cast<CFrameWndArray*>(platform::SendMessage(own, RWM_MONITOR_GET_SELECTED_MSG(), 0, 0)));
    ASSERT_NE(targets, nullptr);
    ASSERT_EQ(*targets, CFrameWndArray{frames[0]});
    platform::SendMessage(own, RWM_SEND_STUDY_TO_FRAMES_MSG(), reinterpret_cast<platform::WPARAM>(study),
                          reinterpret_cast<platform::LPARAM>(targets.get()));
    EXPECT_EQ(ShownSeries(frames[0]), 2u);
    EXPECT_EQ(ShownSeries(frames[1]), 0u);
    // The image frame shows a copy of the study, not the list's own.
    const APatient* shown = frames[0]->GetImageFrame()->GetActivePatient();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown->studies.at(0).get(), study);
}

}  // namespace

namespace {

TEST_F(OpenPathTest, ThePushedStudyQuestionGivesTheUsersAnswer)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    // Registering a name again yields the same message number, so the test reaches the frame's
    // handler through the name alone.
    const platform::UINT question = platform::RegisterMessage("RWM_STUDY_OPENED_QUESTION_FOR_STUDY");
    for (const int answer : {platform::IDYES, platform::IDNO, platform::IDCANCEL}) {
        platform::ScriptedNoticeAnswerer boxes({answer});
        // The box's answer comes back unchanged, so the sender can tell Cancel from No. Whichever
        // answer is given, the pushed study notice must not be left suspended.
        EXPECT_EQ(platform::SendMessage(frames[0]->Messages().Handle(), question, 0, 0), answer);
        EXPECT_EQ(boxes.Requests().size(), 1u);
        EXPECT_FALSE(env_.app.GetPushedStudyNotice().IsSuspended());
    }
    // Without a study ID the study list is not asked.
    EXPECT_EQ(platform::SendMessage(frames[0]->Messages().Handle(),
                                    platform::RegisterMessage("RWM_OPEN_STUDY_FROM_STUDY_LIST"), 0, 0),
              0);
}

}  // namespace

namespace {

// The steps of the batch `id`, walked without running it, then freed.
std::vector<std::string> OpenPathBatchSteps(CBaseFrame* frame, std::uint64_t id)
{
    std::vector<std::string> names;
    // An unknown id yields an empty list, which then fails the caller's comparison instead of
    // crashing.
    CBaseFrameCommands* batch = CBaseFrameCommands::Find(id);
    if (batch == nullptr)
        return names;
    while (batch->MoveNext() && batch->GetCurrent() != nullptr)
        names.push_back(batch->GetCurrent()->Name());
    // The names are copied before this call, because the batch must not be used once it is freed.
    frame->FreeCommands(id);
    return names;
}

TEST_F(OpenPathTest, AnUnloadedStudyGetsTheFullBatchAndALoadedOneNone)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    env_.settings.LargeImagesDownloadingWarning = -1;
    frames[0]->SetDicomdirMode(true, false);
    const CFrameWndArray one = Targets(frames);
    APatient* patient = MakePatient({2}, true);
    AStudy* study = patient->studies[0].get();

    // Loaded and complete: shown at once, no batch.
    frames[0]->SendStudyToFrames(study, &one, false, true, false);
    EXPECT_TRUE(frames[0]->GetPendingCommands().empty());
    EXPECT_EQ(ShownSeries(frames[0]), 1u);

    frames[0]->GetImageFrame()->ResetImageData();
    // Clearing this flag alone forces the full batch, although the study still holds its series
    // and images.
    study->SeriesLoaded = false;
    frames[0]->SendStudyToFrames(study, &one, false, true, true);
    ASSERT_EQ(frames[0]->GetPendingCommands().size(), 1u);
    // Pending batches are kept by id and looked up through Find, so the test holds the number
    // rather than a pointer.
    const std::uint64_t id = frames[0]->GetPendingCommands().front();
    ASSERT_NE(CBaseFrameCommands::Find(id), nullptr);
    EXPECT_TRUE(CBaseFrameCommands::Find(id)->GetSecondDisplay());
    // The six update steps are followed by the finishing step and, last, the display step, so the
    // study is shown only after its data has been brought up to date.
    EXPECT_EQ(OpenPathBatchSteps(frames[0], id),
              (std::vector<std::string>{"CCmdGetStudyGlobB", "CCmdUpdateThumbnails", "CCmdUpdateKeyObjects",
                                        "CCmdUpdatePSObjects", "CCmdUpdateStructuredReports", "CCmdUpdateAttachements",
                                        "CCmdFinishStudyUpdate", "CCmdDisplayStudy"}));
    EXPECT_EQ(ShownSeries(frames[0]), 0u) << "nothing is shown before the batch's display step";
}

TEST_F(OpenPathTest, AStudyNamedAtCreationIsSelectedAndOpened)
{
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    CBaseFrame* frame = frames[0];
    env_.settings.LargeImagesDownloadingWarning = -1;
    // The list gets clones of the fixture's patients, so that it can own them; first and second
    // point into the list.
    auto list = std::make_unique<Allpatients>();
    APatient* first = list->AddPatient(MakePatient({1}, true, "srv", "4.1", "PATA")->Clone(true));
    APatient* second = list->AddPatient(MakePatient({1, 1}, true, "srv", "4.2", "PATB")->Clone(true));
    // A presentation state whose file has not arrived yet.
    AStudy* withState = second->AddStudy(first->studies[0]->Clone(false));
    // The clone gets an ID of its own so that its key differs from that of the study it was made
    // from, and its patient is set to the one that now holds it.
    withState->id = CObjID("srv", "site", "4.3");
    withState->patient = second;
    ASeries* stateSeries = withState->AddSeries(std::make_unique<ASeries>());
    auto state = std::make_unique<AImage>();
    state->objectKind = kObjectPresentationState;
    state->fullLocalPath = (folder_.path() / "PS.dcm").string();
    state->parentSeries = stateSeries;
    stateSeries->AddImage(std::move(state));
    // The keys are taken as strings before the list is handed to the patient view, so the cases
    // below do not depend on the objects.
    const std::string firstKey = first->id.GetKey();
    const std::string secondKey = second->id.GetKey();
    const std::string stateKey = withState->id.GetKey();
    const std::string studyOfSecond = second->studies[0]->id.GetKey();
    const std::string studyOfFirst = first->studies[0]->id.GetKey();
    frame->GetPatientView()->SetPatients(std::move(list));

    // An empty patient key matches by study alone, which is how the last case finds PATA. A
    // patient key that is given must own the study: the second patient's key with the first
    // patient's study opens nothing, and neither does a patient without a study.
    const struct {
        std::string patient;
        std::string study;
        std::string shown;
    } cases[] = {
        {"", "", ""},
        {"nobody", studyOfSecond, ""},
        {secondKey, "", ""},
        {secondKey, studyOfFirst, ""},  // a study of another patient
        {secondKey, studyOfSecond, "PATB"},
        {"", studyOfFirst, "PATA"},
    };
    for (const auto& c : cases) {
        frame->GetImageFrame()->ResetImageData();
        frame->SelectStudyById(c.patient, c.study);
        EXPECT_EQ(ShownPatient(frame), c.shown) << c.patient << " / " << c.study;
        EXPECT_TRUE(frame->GetPendingCommands().empty());
    }

    // A study whose presentation states are not all here is updated first.
    frame->GetImageFrame()->ResetImageData();
    frame->SelectStudyById(secondKey, stateKey);
    EXPECT_EQ(ShownPatient(frame), "");
    ASSERT_EQ(frame->GetPendingCommands().size(), 1u);
    // The study is loaded and lacks just the presentation state's file, so one update step is
    // enough before the finishing and display steps.
    EXPECT_EQ(OpenPathBatchSteps(frame, frame->GetPendingCommands().front()),
              (std::vector<std::string>{"CCmdUpdatePSObjects", "CCmdFinishStudyUpdate", "CCmdDisplayStudy"}));
}

}  // namespace
