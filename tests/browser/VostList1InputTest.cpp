// The study list's input: QTest mouse, wheel and key events on a real list filled as the study
// view fills it, with frames that record every message they get and answer from a script.

#include "browser/VostList1.h"

#include "browser/SortHeaderCtrl.h"
#include "config/AppState.h"
#include "foundation/LastActivity.h"
#include "imaging/AImage.h"
#include "platform/Notice.h"
#include "platform/ui/RichTextView.h"
#include "tests/browser/StudyListTestSupport.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace vqbrowser;

namespace {

// One message as it arrived. The parameters are kept raw and may hold pointers, so a test casts
// them back while the objects are still alive; what may not last is read in Record instead.
struct Sent {
    std::string name;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
};

// A frame records the messages named here and no others. A message missing from this table would
// leave no trace in the log, and a test of the exact sequence would not notice it.
const char* const kNames[] = {
    "RWM_IS_SEARCHING_NOW_MSG",
    "RWM_CHECK_FOR_STUDY_MSG",
    "RWM_STUDY_LIST_SELECTION_CHANGED_MSG",
    "RWM_START_PROCESS_COMMANDS_MSG",
    "RWM_SHOW_REPORT_MSG",
    "RWM_SHOW_ORDER_MSG",
    "RWM_CLOSE_ORDER_MSG",
    "RWM_VIEW_ALL_STUDIES_MSG",
    "RWM_UPDATE_CACHE_GLOB_INFO_MSG",
    "RWM_MONITOR_GET_SELECTED_MSG",
    "RWM_SEND_STUDY_TO_FRAMES_MSG",
    "RWM_SEND_STUDY_TO_DICOMDIR_MSG",
    "RWM_SEND_SERIES_TO_FRAMES_MSG",
    "RWM_SEND_SERIES_TO_DICOMDIR_MSG",
    "RWM_NOTIFY_OPEN_SERIES_MSG",
    "RWM_DISPLAY_STUDY_MSG",
    "RWM_DISPLAY_SERIES_MSG",
    "RWM_GET_STUDY_DICOM_FILES_MSG",
    "RWM_GET_SERIES_DICOM_FILES_MSG",
    "RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG",
    "RWM_DISPLAY_STUDY_KEY_IMAGES_MSG",
};

class RecordingFrame;

// A batch that tells its frame its steps when the frame takes it.
class RecordingBatch : public FrameCommandBatch {
public:
    void Append(FrameCommandKind kind) override { steps.push_back(kind); }
    void AppendDisplayKeyImages(FrameLink* target, bool ctrl) override
    {
        steps.push_back(FrameCommandKind::DisplayKeyImages);
        displayTarget = target;
        displayCtrl = ctrl;
    }
    std::vector<FrameCommandKind> steps;
    FrameLink* displayTarget = nullptr;
    // Starts as true so that the false expected by the link test can come only from a call of
    // AppendDisplayKeyImages.
    bool displayCtrl = true;
};

// A monitor frame: records every message with its arguments (and what the arrays held during
// the send) and answers the search, selected-monitor and notify-open queries from its fields.
class RecordingFrame : public platform::MessageWindow, public FrameLink {
public:
    RecordingFrame()
    {
        for (const char* name : kNames) {
            // The handler keeps its own copy of the name, which Record then compares and logs.
            const std::string text = name;
            OnMessage(Msg(name), [this, text](platform::WPARAM w, platform::LPARAM l) { return Record(text, w, l); });
        }
    }
    // The handlers write into this object's fields, so the handle goes while those fields still
    // exist.
    ~RecordingFrame() override { DestroyHandle(); }

    platform::WindowHandle GetWindowHandle() const override { return Handle(); }
    bool IsCDExportMode() const override { return cdExport; }
    bool ShowsExportContent() const override { return false; }
    CImageFrame* GetImageFrame() const override { return nullptr; }
    void KeepPatientCopy(APatient* patient) override { keptPatient = patient; }
    // Remembers the study and hands out an empty batch. The list fills it and returns it through
    // HandOverBatch, where the cast relies on the batch having come from here.
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy* study) override
    {
        batchStudy = study;
        return std::make_unique<RecordingBatch>();
    }
    void HandOverBatch(std::unique_ptr<FrameCommandBatch> batch) override
    {
        // The real frame posts RWM_START_PROCESS_COMMANDS_MSG to itself with the batch.
        batches.push_back(std::unique_ptr<RecordingBatch>(static_cast<RecordingBatch*>(batch.release())));
        // Logged like a message, so the tests can see where the batch stands among the sends.
        log.push_back({"RWM_START_PROCESS_COMMANDS_MSG", 0, 0});
    }

    // The messages of the log without the search queries.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // The search query is a question the list asks before it acts on input. It is left out
        // here so that the expected sequences show just what the input caused.
        for (const Sent& sent : log)
            if (sent.name != "RWM_IS_SEARCHING_NOW_MSG")
                names.push_back(sent.name);
        return names;
    }
    // The first entry of that name, or null. The pointer leads into the log and must not be used
    // after the log grows or is cleared.
    const Sent* Find(const std::string& name) const
    {
        for (const Sent& sent : log)
            if (sent.name == name)
                return &sent;
        return nullptr;
    }

    bool cdExport = false;
    bool searching = false;
    bool answerSelected = true;
    CFrameWndArray selected;
    // 0 lets the opening of a series go on; the double click test uses 1 for a declined download.
    platform::LRESULT notifyOpenAnswer = 0;
    std::vector<Sent> log;
    std::vector<std::unique_ptr<RecordingBatch>> batches;
    std::vector<std::size_t> sentFrameCounts;   // of each RWM_SEND_*_TO_FRAMES_MSG
    std::vector<std::size_t> sentSeriesCounts;  // of each RWM_SEND_SERIES_*
    std::vector<std::string> checkedStudyKeys;  // read from the study during the send
    APatient* keptPatient = nullptr;
    AStudy* batchStudy = nullptr;

private:
    platform::LRESULT Record(const std::string& name, platform::WPARAM w, platform::LPARAM l)
    {
        // Logged before any answer is worked out, so even queries that get a 0 appear in the log.
        log.push_back({name, w, l});
        if (name == "RWM_IS_SEARCHING_NOW_MSG")
            return searching ? 1 : 0;
        // The answer is a pointer to a fresh heap copy, so nothing the asker does with it changes
        // the `selected` array of this frame. With answerSelected off the reply is 0, that is no
        // array.
        if (name == "RWM_MONITOR_GET_SELECTED_MSG")
            return answerSelected ? reinterpret_cast<platform::LRESULT>(new CFrameWndArray(selected)) : 0;
        if (name == "RWM_NOTIFY_OPEN_SERIES_MSG")
            return notifyOpenAnswer;
        // The array is counted now because its pointer is known to be good only while the message
        // is being handled.
        if (name == "RWM_SEND_STUDY_TO_FRAMES_MSG" || name == "RWM_SEND_SERIES_TO_FRAMES_MSG")
            sentFrameCounts.push_back(reinterpret_cast<const CFrameWndArray*>(l)->size());
        // The prefix matches both the TO_FRAMES and the TO_DICOMDIR message. The series array
        // comes in the first parameter and the frame array in the second, so one message can add
        // to both count lists.
        if (name.rfind("RWM_SEND_SERIES_", 0) == 0)
            sentSeriesCounts.push_back(reinterpret_cast<const CASeriesArray*>(w)->size());
        // Reading the key here uses the study through the pointer, so the test sees which study it
        // was and that it was still there during the send.
        if (name == "RWM_CHECK_FOR_STUDY_MSG")
            checkedStudyKeys.push_back(reinterpret_cast<const AStudy*>(l)->id.GetKey());
        return 0;
    }
};

// A view whose on-line state and first selected study the tests set directly. The list asks it for
// both when it decides what to send.
class OnLineView : public FakeStudyListView {
public:
    bool IsOnLine() const override { return online; }
    AStudy* GetFirstSelectedStudy() const override { return firstSelected; }
    void ClearEnsureVisibleStudyKey() override { ++ensureCleared; }
    bool online = true;
    AStudy* firstSelected = nullptr;
    int ensureCleared = 0;
};

// A shown list of 600 x 500 whose owner is the view and whose messages go to the recording frame.
// Tests fill it, take the click points from the laid-out items and send events to the viewport,
// then compare the frame's log with the expected sequence.
class StudyListInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareListEnvironment();
        view.frame = &frame;
        list = std::make_unique<CVostList1>();
        list->SetScheme(1);
        list->SetOwner(&view);
        // This number comes back as the first parameter of the report, order and view-all
        // messages, which is how the tests recognise their sender.
        list->SetControlId(77);
        list->Init();
        list->SetColumns({"", "Date", "Modality"});
        list->resize(600, 500);
        list->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The list goes first, then the messages it may still have posted are handled while the
        // frame and the view exist, and the environment is released last.
        list.reset();
        platform::ProcessPostedMessages();
        ReleaseListEnvironment();
    }

    // Two studies with report, order and key links; the first expanded with three series.
    void FillTwoStudies(ModelFixture& model, bool firstExpanded = true)
    {
        const QImage mr = ThumbnailOf("MR_small.dcm");
        ASSERT_FALSE(mr.isNull());
        list->SetPatient(model.patient);
        const StudyIcons icons{SolidIcon(Qt::red), SolidIcon(Qt::green), SolidIcon(Qt::blue), {}};
        // The expanded block takes two places in the item list, the header and a row with its
        // series, and the second study's header follows. Header and SeriesPoint rely on these
        // positions.
        AddStudyBlock(*list, model.studies[0], firstExpanded,
                      {{model.series[0][0], mr, 4, 4, "T1"},
                       {model.series[0][1], mr, 4, 4, "T2"},
                       {model.series[0][2], mr, 4, 4, "T3"}},
                      {}, icons);
        AddStudyBlock(*list, model.studies[1], false, {}, {}, icons);
        // Marks the list as complete before it is drawn; the click areas the tests read are taken
        // after that drawing.
        list->SetContentReady(true);
        Render();
    }
    void Render()
    {
        // The picture is thrown away: grab is called because it paints at once, without waiting
        // for the event loop.
        static_cast<void>(list->grab());
        // Posts caused by the drawing are handled here, so they do not turn up later in a test's
        // log.
        platform::ProcessPostedMessages();
    }
    // A content point in the list's viewport.
    QPoint At(const QPoint& content) const { return content - list->ScrollOffset(); }
    void Click(const QPoint& content, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sends the press and the release at the same spot, after turning the content point into a
        // viewport point. With the list scrolled down by 50, a content y of 200 is clicked at 150.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, At(content));
    }
    void DoubleClick(const QPoint& content)
    {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, At(content));
    }
    // Item 1 is the series row of the first study, so the second header is item 2.
    CS_item* Header(int block) const { return list->Items()[block == 0 ? 0 : 2].get(); }
    // The link child of a header: 3 key images, 4 report, 5 order.
    QPoint LinkPoint(int block, int child) const { return Header(block)->children[child]->selectableArea->center(); }
    QPoint SeriesPoint(int index) const
    {
        const CS_item* row = list->Items()[1].get();
        // The row item is itself the cell of the first series and the other series are its
        // children, hence the shift by one: index 2 is child 1.
        const CS_item* cell = index == 0 ? row : row->children[index - 1].get();
        return cell->selectableArea->center();
    }

    RecordingFrame frame;
    OnLineView view;
    std::unique_ptr<CVostList1> list;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(StudyListInputTest, LinkClicksSendTheirSequences)
{
    ModelFixture model(2);
    FillTwoStudies(model);
    RecordingFrame target;
    target.selected = {};
    // Another study than the one clicked, so that the cache message can be seen to carry the
    // view's first selected study and not the clicked one.
    view.firstSelected = model.studies[1];

    struct Case {
        const char* name;
        int child;
        bool online;
        bool seriesLoaded;
        Names sequence;
        std::vector<FrameCommandKind> steps;  // of the one batch, when there is one
    };
    using K = FrameCommandKind;
    // On-line, a batch that fetches the file goes out before the show message; off-line the show
    // message goes alone. Key images of a study that is not yet updated get one batch of nine
    // steps that ends with the display, while an updated study needs no batch.
    const Case cases[] = {
        {"report on-line",
         4,
         true,
         false,
         {"RWM_START_PROCESS_COMMANDS_MSG", "RWM_SHOW_REPORT_MSG", "RWM_UPDATE_CACHE_GLOB_INFO_MSG",
          "RWM_STUDY_LIST_SELECTION_CHANGED_MSG"},
         {K::GetReportFile}},
        {"report off-line",
         4,
         false,
         false,
         {"RWM_SHOW_REPORT_MSG", "RWM_UPDATE_CACHE_GLOB_INFO_MSG", "RWM_STUDY_LIST_SELECTION_CHANGED_MSG"},
         {}},
        {"order on-line",
         5,
         true,
         false,
         {"RWM_START_PROCESS_COMMANDS_MSG", "RWM_SHOW_ORDER_MSG", "RWM_UPDATE_CACHE_GLOB_INFO_MSG",
          "RWM_STUDY_LIST_SELECTION_CHANGED_MSG"},
         {K::GetOrderFile}},
        {"key images, study not updated",
         3,
         true,
         false,
         {"RWM_MONITOR_GET_SELECTED_MSG", "RWM_START_PROCESS_COMMANDS_MSG", "RWM_UPDATE_CACHE_GLOB_INFO_MSG",
          "RWM_STUDY_LIST_SELECTION_CHANGED_MSG"},
         {K::GetStudyGlobB, K::UpdateThumbnails, K::UpdateKeyObjects, K::UpdatePSObjects, K::UpdateStructuredReports,
          K::UpdateAttachements, K::GetReportFile, K::GetOrderFile, K::DisplayKeyImages}},
        {"key images, study updated",
         3,
         true,
         true,
         {"RWM_MONITOR_GET_SELECTED_MSG", "RWM_UPDATE_CACHE_GLOB_INFO_MSG", "RWM_STUDY_LIST_SELECTION_CHANGED_MSG"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.online = c.online;
        // Decides between the two key image cases: false leads to the batch, true to messages sent
        // straight to the target frame.
        model.studies[0]->SeriesLoaded = c.seriesLoaded;
        frame.selected = {&target};
        // The frames live through all the cases, so their records are emptied before each click.
        frame.log.clear();
        frame.batches.clear();
        target.log.clear();
        target.keptPatient = nullptr;
        Click(LinkPoint(0, c.child));
        // The selection notice is posted: it follows the sends.
        platform::ProcessPostedMessages();
        EXPECT_EQ(frame.Names(), c.sequence);
        // For key images this looks up a message that is not expected; the result is used just for
        // the report and order cases.
        const Sent* show = frame.Find(c.child == 4 ? "RWM_SHOW_REPORT_MSG" : "RWM_SHOW_ORDER_MSG");
        if (c.child != 3) {
            ASSERT_NE(show, nullptr);
            EXPECT_EQ(show->wParam, 77u);
            EXPECT_EQ(reinterpret_cast<AStudy*>(show->lParam), model.studies[0]);
        }
        const Sent* glob = frame.Find("RWM_UPDATE_CACHE_GLOB_INFO_MSG");
        ASSERT_NE(glob, nullptr);
        EXPECT_EQ(reinterpret_cast<AStudy*>(glob->lParam), model.studies[1]) << "the view's first selected study";
        if (c.steps.empty()) {
            EXPECT_TRUE(frame.batches.empty());
        } else {
            ASSERT_EQ(frame.batches.size(), 1u);
            EXPECT_EQ(frame.batches[0]->steps, c.steps);
            EXPECT_EQ(frame.batchStudy, model.studies[0]);
            if (c.child == 3) {
                EXPECT_EQ(frame.batches[0]->displayTarget, &target);
                // The click was made without a modifier key.
                EXPECT_FALSE(frame.batches[0]->displayCtrl);
            }
        }
        // With the study already updated the target frame is addressed directly: it keeps the
        // patient, is asked for the key image files and is then told to display them.
        if (c.child == 3 && c.seriesLoaded) {
            EXPECT_EQ(target.Names(),
                      (Names{"RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG", "RWM_DISPLAY_STUDY_KEY_IMAGES_MSG"}));
            EXPECT_EQ(target.keptPatient, model.patient);
        }
    }
}

TEST_F(StudyListInputTest, KeyImagesOnAnotherExportFrameAreRefused)
{
    ModelFixture model(2);
    FillTwoStudies(model);
    // Takes the direct way to the target frame, where the export check is met without a batch.
    model.studies[0]->SeriesLoaded = true;
    RecordingFrame exporting;
    exporting.cdExport = true;
    frame.selected = {&exporting};
    // Catches the message box and records its text, so no real box opens and waits for a user.
    platform::ScriptedNoticeAnswerer boxes;
    Click(LinkPoint(0, 3));
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Can't show key images on CD/DVD export window!");
    // The files are still asked for, but the display message does not follow.
    EXPECT_EQ(exporting.Names(), Names{"RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG"});
}

TEST_F(StudyListInputTest, DoubleClickTargets)
{
    ModelFixture model(2);
    FillTwoStudies(model);
    RecordingFrame other;
    RecordingFrame third;
    RecordingFrame exporting;
    exporting.cdExport = true;

    struct Case {
        const char* name;
        // Chooses the point to double click, which in turn decides between the series and the
        // study messages.
        bool onSeries;  // else on the study's date text
        CFrameWndArray targets;
        platform::LRESULT notifyOpen;
        Names sequence;
        std::size_t frames;  // of the array sent
        bool box;
    };
    // Without a target a series opens in the frame itself, unless the answer to the notify message
    // is not 0; then nothing further is sent. One or more ordinary targets get one message with
    // all of them in its array. A single export frame gets the DICOMDIR message, and a mix of both
    // kinds gets a box and no send. A study without a target still goes out with an array of one
    // frame.
    const Case cases[] = {
        {"series, no target",
         true,
         {},
         0,
         {"RWM_MONITOR_GET_SELECTED_MSG", "RWM_NOTIFY_OPEN_SERIES_MSG", "RWM_DISPLAY_SERIES_MSG",
          "RWM_GET_SERIES_DICOM_FILES_MSG"},
         0,
         false},
        {"series, no target, download declined",
         true,
         {},
         1,
         {"RWM_MONITOR_GET_SELECTED_MSG", "RWM_NOTIFY_OPEN_SERIES_MSG"},
         0,
         false},
        {"series, one target",
         true,
         {&other},
         0,
         {"RWM_MONITOR_GET_SELECTED_MSG", "RWM_SEND_SERIES_TO_FRAMES_MSG"},
         1,
         false},
        {"series, two targets",
         true,
         {&other, &third},
         0,
         {"RWM_MONITOR_GET_SELECTED_MSG", "RWM_SEND_SERIES_TO_FRAMES_MSG"},
         2,
         false},
        {"series, an export frame",
         true,
         {&exporting},
         0,
         {"RWM_MONITOR_GET_SELECTED_MSG", "RWM_SEND_SERIES_TO_DICOMDIR_MSG"},
         0,
         false},
        {"series, two with one exporting", true, {&other, &exporting}, 0, {"RWM_MONITOR_GET_SELECTED_MSG"}, 0, true},
        {"study text, no target",
         false,
         {},
         0,
         {"RWM_MONITOR_GET_SELECTED_MSG", "RWM_SEND_STUDY_TO_FRAMES_MSG"},
         1,
         false},
        {"study text, two targets",
         false,
         {&other, &third},
         0,
         {"RWM_MONITOR_GET_SELECTED_MSG", "RWM_SEND_STUDY_TO_FRAMES_MSG"},
         2,
         false},
        {"study text, an export frame",
         false,
         {&exporting},
         0,
         {"RWM_MONITOR_GET_SELECTED_MSG", "RWM_SEND_STUDY_TO_DICOMDIR_MSG"},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.selected = c.targets;
        frame.notifyOpenAnswer = c.notifyOpen;
        // The selection of the previous case is removed and the list drawn again before the point
        // is read, so every case starts from the same layout.
        list->unSelectCSItems(nullptr);
        Render();
        const QPoint point = c.onSeries ? SeriesPoint(1) : Header(0)->children[0]->selectableArea->center();
        platform::ScriptedNoticeAnswerer boxes;
        // Cleared after Render, so the log holds nothing but what the double click brings.
        frame.log.clear();
        frame.sentFrameCounts.clear();
        frame.sentSeriesCounts.clear();
        // Only the double click itself: its press and release are clicks of their own.
        list->unSelectCSItems(nullptr);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, At(point), list->viewport()->mapToGlobal(At(point)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &dbl);
        EXPECT_EQ(frame.Names(), c.sequence);
        EXPECT_EQ(boxes.Requests().size(), c.box ? 1u : 0u);
        if (c.box)
            EXPECT_EQ(boxes.Requests()[0].text, "You can't open series and export them to CD/DVD at the same time!");
        // 0 stands for the cases that send no frame array, so there is nothing to count.
        if (c.frames > 0) {
            ASSERT_EQ(frame.sentFrameCounts.size(), 1u);
            EXPECT_EQ(frame.sentFrameCounts[0], c.frames);
        }
        // The length is tested before the second name is read, since the refused mix has a
        // sequence of one. Where a series message was sent, its array must hold just the series
        // that was clicked.
        if (c.onSeries && c.sequence.size() > 1 && c.sequence[1].rfind("RWM_SEND_SERIES_", 0) == 0) {
            ASSERT_EQ(frame.sentSeriesCounts.size(), 1u);
            EXPECT_EQ(frame.sentSeriesCounts[0], 1u);
        }
        if (const Sent* get = frame.Find("RWM_GET_SERIES_DICOM_FILES_MSG")) {
            // The request kind for a double click on a series is 3. The circle asks with 5 and 6
            // in the test below, and a right click with 5.
            EXPECT_EQ(get->wParam, 3u);
            EXPECT_EQ(reinterpret_cast<ASeries*>(get->lParam), model.series[0][1]);
        }
        if (const Sent* dicomdir = frame.Find("RWM_SEND_STUDY_TO_DICOMDIR_MSG"))
            EXPECT_EQ(reinterpret_cast<FrameLink*>(dicomdir->lParam), &exporting);
    }
}

TEST_F(StudyListInputTest, DoubleClickOnTheProgressCircleRequestsEverySeriesTwice)
{
    ModelFixture model(2);
    model.studies[0]->Modality = "CR";
    FillTwoStudies(model);
    // Gives the study a download state, which the progress circle depends on; the list is then
    // drawn again before the circle's place is read.
    SetStudyDownloadedState(model.studies[0]->id.GetKey(), "SRV", "PID", 10, 2, 0, 0);
    Render();
    const QPoint circle = Header(0)->progressCircle->center();

    struct Case {
        const char* name;
        int warning;               // [GUI] LargeImagesDownloadingWarning
        std::vector<int> answers;  // of the download-size question
        std::size_t questions;
        bool requested;
    };
    // The threshold -1 switches the question off and 0 makes it appear. Answering no must stop all
    // the requests, not just some of them.
    const Case cases[] = {
        {"no question", -1, {}, 0, true},
        // A threshold of 0 asks even for series without missing files.
        {"question answered yes", 0, {platform::IDYES}, 1, true},
        {"question answered no", 0, {platform::IDNO}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDataFromINI->LargeImagesDownloadingWarning = c.warning;
        // Created anew for each case with that case's answers, so the count of questions starts at
        // zero as well.
        platform::ScriptedNoticeAnswerer boxes(c.answers);
        frame.log.clear();
        QMouseEvent dbl(QEvent::MouseButtonDblClick, At(circle), list->viewport()->mapToGlobal(At(circle)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &dbl);
        EXPECT_EQ(boxes.Requests().size(), c.questions);
        std::vector<std::pair<platform::WPARAM, ASeries*>> requests;
        // Other messages in the log are passed over; what matters is which series were asked for,
        // with what kind and in what order.
        for (const Sent& sent : frame.log)
            if (sent.name == "RWM_GET_SERIES_DICOM_FILES_MSG")
                requests.emplace_back(sent.wParam, reinterpret_cast<ASeries*>(sent.lParam));
        if (!c.requested) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        const auto& s = model.series[0];
        // Two complete rounds, first all three series with 5 and then all three with 6, not 5 and
        // 6 in turn for each series.
        const std::vector<std::pair<platform::WPARAM, ASeries*>> expected = {{5, s[0]}, {5, s[1]}, {5, s[2]},
                                                                             {6, s[0]}, {6, s[1]}, {6, s[2]}};
        EXPECT_EQ(requests, expected);
    }
}

TEST_F(StudyListInputTest, HitTestEdgeCases)
{
    ModelFixture model(2);
    FillTwoStudies(model);
    CS_item* text = Header(0)->children[0].get();
    QRect area;
    CS_item* hit = nullptr;

    // A selected, non-sticky record without a selected look hits nothing.
    auto look = std::move(text->selectedLook);
    // The selected look was moved out just before, so the record claims to be selected but has no
    // areas for that state.
    text->selected = true;
    const QPoint textPoint = text->selectableArea->center();
    EXPECT_EQ(list->getItemRectFromPoint(&area, &textPoint, 2, &hit, false), 0u);
    EXPECT_TRUE(area.isEmpty());
    // Look and flag are put back, because the checks below use the same header and expect this
    // record as a hit.
    text->selectedLook = std::move(look);
    text->selected = false;

    // Drags from a link (no drag) fall through to the circle test.
    const QPoint link = LinkPoint(0, 4);
    // The number after the point is the gesture: 2 is a click, 1 a drag and 3 a double click. The
    // same link answers the click here and nothing to the drag that follows.
    EXPECT_EQ(list->getItemRectFromPoint(&area, &link, 2, &hit, false), Msg("RWM_SHOW_REPORT_MSG"));
    // Cleared after the click's hit, so that null afterwards shows that the drag stored nothing.
    hit = nullptr;
    EXPECT_EQ(list->getItemRectFromPoint(&area, &link, 1, &hit, false), 0u);
    EXPECT_EQ(hit, nullptr);
    SetStudyDownloadedState(model.studies[0]->id.GetKey(), "SRV", "PID", 10, 2, 0, 0);
    const QPoint circle = Header(0)->progressCircle->center();
    EXPECT_EQ(list->getItemRectFromPoint(&area, &circle, 1, &hit, false), Msg("RWM_CIRCULAR_GRAPH_MSG"));
    EXPECT_EQ(hit, text) << "the study's first show-study record";
    // The area returned is that of the circle, although the record returned is the text beside it.
    EXPECT_EQ(area, *Header(0)->progressCircle);

    // The header band answers double clicks only.
    const QRect band = *Header(1)->headerBand;
    // Two pixels in from the right and top edges of the band, away from the texts and links that
    // would answer first.
    const QPoint bandPoint(band.right() - 2, band.top() + 2);
    EXPECT_EQ(list->getItemRectFromPoint(&area, &bandPoint, 2, &hit, false), 0u);
    EXPECT_EQ(list->getItemRectFromPoint(&area, &bandPoint, 3, &hit, false), Msg("RWM_STUDY_HEADER_MSG"));
    EXPECT_EQ(hit, Header(1));
    // Without a place for the area or without a point the answer is 0, even where the double click
    // above had a hit.
    EXPECT_EQ(list->getItemRectFromPoint(nullptr, &bandPoint, 3, &hit, false), 0u);
    EXPECT_EQ(list->getItemRectFromPoint(&area, nullptr, 3, &hit, false), 0u);
    platform::ProcessPostedMessages();
}

TEST_F(StudyListInputTest, ExpandingAStudyChecksTheLiveStudyOnceThePostIsHandled)
{
    ModelFixture model(2);
    FillTwoStudies(model);
    // Read once and used in all the cases: each one rebuilds the same content, so the toggle
    // stands in the same place.
    const QPoint toggle = Header(1)->selectableArea->center();

    struct Case {
        const char* name;
        bool loadAll;
        bool rebuild;  // the list is rebuilt before the posted message is handled
        bool checked;
    };
    // A plain expansion posts a message that makes the frame check the study. With LoadAllStudies
    // on there is no check, and when the list was emptied before the post is handled the study
    // must not be touched any more.
    const Case cases[] = {
        {"plain", false, false, true},
        {"LoadAllStudies on", true, false, false},
        {"list rebuilt in between", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDataFromINI->LoadAllStudies = c.loadAll;
        // The list of the previous case is emptied and its patient taken away before the same
        // model is filled in again; otherwise the blocks would pile up.
        list->DeleteAllCSItems();
        list->SetPatient(nullptr);
        FillTwoStudies(model);
        ASSERT_FALSE(Header(1)->selected);
        frame.log.clear();
        frame.checkedStudyKeys.clear();
        QMouseEvent dbl(QEvent::MouseButtonDblClick, At(toggle), list->viewport()->mapToGlobal(At(toggle)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &dbl);
        EXPECT_TRUE(Header(1)->selected) << "expanded";
        // The check is posted and not sent, which opens the gap that the rebuild case uses.
        EXPECT_TRUE(frame.checkedStudyKeys.empty()) << "only once the post is handled";
        if (c.rebuild) {
            // Empties the list while the message still waits, so handling it meets a list without
            // the study.
            list->DeleteAllCSItems();
            list->SetPatient(nullptr);
        }
        platform::ProcessPostedMessages();
        if (c.checked)
            EXPECT_EQ(frame.checkedStudyKeys, std::vector<std::string>{model.studies[1]->id.GetKey()});
        else
            EXPECT_TRUE(frame.checkedStudyKeys.empty());
    }
    // Off again for the collapse below, so that a missing check there cannot be put down to this
    // setting.
    gDataFromINI->LoadAllStudies = false;

    // On an expanded study the double click collapses it and nothing reaches the frame.
    list->DeleteAllCSItems();
    FillTwoStudies(model);
    // An expanded header is hit through the areas of its selected look, not through those of the
    // plain one.
    const QPoint collapse = Header(0)->selectedLook->selectableArea->center();
    frame.checkedStudyKeys.clear();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, At(collapse), list->viewport()->mapToGlobal(At(collapse)),
                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dbl);
    platform::ProcessPostedMessages();
    EXPECT_FALSE(Header(0)->selected);
    EXPECT_TRUE(frame.checkedStudyKeys.empty());
}

TEST_F(StudyListInputTest, InputIsDroppedWhileTheFrameSearches)
{
    ModelFixture model(2);
    FillTwoStudies(model);
    frame.searching = true;
    frame.log.clear();
    Click(LinkPoint(0, 4));
    // A click, a double click and a key: each way in must ask the frame whether it is searching
    // before it does anything.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, At(SeriesPoint(0)));
    QTest::keyClick(list->viewport(), Qt::Key_Down);
    platform::ProcessPostedMessages();
    for (const Sent& sent : frame.log)
        EXPECT_EQ(sent.name, "RWM_IS_SEARCHING_NOW_MSG");
    // Needed beside the loop, which would also pass on an empty log: the list has to have asked at
    // least once for each of the three inputs.
    EXPECT_GE(frame.log.size(), 3u);
    // The Down key would have scrolled by 50 if it had got through.
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

TEST_F(StudyListInputTest, WheelArrowsAndPanningMoveTheList)
{
    ModelFixture model(8);
    list->SetPatient(model.patient);
    for (AStudy* study : model.studies)
        AddStudyBlock(*list, study, true, {{study->series[0].get(), ThumbnailOf("MR_small.dcm"), 4, 4, "T1"}}, {});
    list->SetContentReady(true);
    Render();
    QScrollBar* bar = list->verticalScrollBar();
    // The furthest position reached below is 150, so with this much room no step is cut short by
    // the end of the list.
    ASSERT_GT(bar->maximum(), 300);

    QTest::keyClick(list->viewport(), Qt::Key_Down);
    EXPECT_EQ(bar->value(), 50);
    QTest::keyClick(list->viewport(), Qt::Key_Up);
    // The first Up returns from 50 to 0 and this second one has nowhere left to go.
    QTest::keyClick(list->viewport(), Qt::Key_Up);
    EXPECT_EQ(bar->value(), 0) << "not above the top";

    // An angle of -120, one notch towards the user, scrolls down by 120 pixels: one pixel for each
    // unit.
    QWheelEvent wheel(QPointF(100, 100), list->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_EQ(bar->value(), 120);
    EXPECT_TRUE(wheel.isAccepted());

    // Panning: a press on nothing, then moves; steps below 10 px do nothing.
    const QPoint empty(590, 5);
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    // A move event with the left button held. It is built by hand so that the held button is part
    // of the event.
    auto move = [&](const QPoint& to) {
        QMouseEvent event(QEvent::MouseMove, to, list->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    };
    move(empty + QPoint(0, 1));  // the first move finds nothing at the press point: panning
    EXPECT_TRUE(list->IsPanning());
    move(empty - QPoint(0, 6));
    EXPECT_EQ(bar->value(), 120) << "6 px is below the step";
    // The distance is measured from the press point: from y = 5 to y = -25 is 30 pixels, so the
    // bar goes from 120 to 150. The move of 6 before it did not change the starting point.
    move(empty - QPoint(0, 30));
    EXPECT_EQ(bar->value(), 150) << "the content follows the pointer up";
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, empty - QPoint(0, 30));
}

TEST_F(StudyListInputTest, MovementStampsTheLastActivityWhenIdleLogoutIsOn)
{
    ModelFixture model(2);
    FillTwoStudies(model);
    // An hour back, so any stamp made by the movement is clearly later and equal times cannot
    // confuse the comparison.
    const auto past = CVostViewAppActivity::Clock::now() - std::chrono::hours(1);
    for (const int seconds : {0, 600}) {
        SCOPED_TRACE(seconds);
        gIdleLogoutSeconds = seconds;
        // While the frame searches, input is dropped, yet the user's movement must still count as
        // activity.
        frame.searching = true;
        CVostViewAppActivity::SetLastActivityTime(past);
        // The x value is 50 in the first round and 56 in the second, so the pointer really moves
        // each time.
        QTest::mouseMove(list->viewport(), QPoint(50 + seconds / 100, 50));
        QMouseEvent event(QEvent::MouseMove, QPointF(60, 60), list->viewport()->mapToGlobal(QPointF(60, 60)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
        // With 0 seconds idle logout is off and the old time must stay; with 600 it must have been
        // replaced.
        EXPECT_EQ(CVostViewAppActivity::GetLastActivityTime() > past, seconds > 0);
    }
    // This is a global and outlives the fixture, so it is put back for the tests that follow.
    gIdleLogoutSeconds = 0;
}

TEST_F(StudyListInputTest, ComparisonStudiesHaveTheirTip)
{
    ModelFixture model(2);
    model.patient->PatientName = "DOE^JANE";
    model.patient->PatientDOB = "19700102";
    model.studies[1]->Comparison = "compare";
    // Set before the list is filled. The tip names the second part of the facility, "North
    // Clinic", and not "Main".
    model.studies[1]->id = CObjID("SRV", CFacility("Main", "North Clinic"), "1.2.3.1");
    FillTwoStudies(model);
    const QPoint first = Header(0)->children[0]->selectableArea->center();
    const QPoint second = Header(1)->children[0]->selectableArea->center();
    // The first study has no comparison text and so gives an empty tip, though it belongs to the
    // same patient.
    EXPECT_EQ(list->ToolTipTextAt(first), "") << "no comparison text";
    EXPECT_EQ(list->ToolTipTextAt(second),
              "Name:  DOE^JANE\nDOB:     19700102\nID:         PID\nfrom Site North Clinic");
}

// ---- additional information ----------------------------------------------------------------

namespace {

// The value dcmdump prints for the first element of `tag` anywhere in the file (sequences too).
std::string DcmdumpValue(const std::string& file, const std::string& tag)
{
    // The file name stands in single quotes for the shell, and messages on the error output are
    // dropped so that they cannot be taken for a value.
    const std::string command = "dcmdump +P " + tag + " '" + file + "' 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    // dcmdump puts text values in square brackets. An element that is missing, or printed without
    // brackets, gives an empty result, which the calling test treats as a failure.
    const auto open = output.find('[');
    const auto close = output.find(']', open);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    std::string value = output.substr(open + 1, close - open - 1);
    std::string joined;
    // The backslash separates the values of one DICOM element, and the list shows them with a
    // comma: 1.5\2.5 becomes "1.5, 2.5".
    for (char c : value)
        joined += c == '\\' ? std::string(", ") : std::string(1, c);
    return joined;
}

// One configured line. The tags form a path from the outermost sequence down to the element, so a
// single tag is an element at the top level; the level must match the one asked for, or the entry
// is not shown.
CDataFromINI::AdditionalInfoItem Entry(std::vector<std::uint32_t> tags, int level, const std::string& label)
{
    CDataFromINI::AdditionalInfoItem item;
    item.tags = std::move(tags);
    item.level = level;
    item.label = label;
    return item;
}

// The fixed frame around every information text. Its colour table has red as the first entry.
std::string Wrapped(const std::string& body)
{
    return "{\\rtf1\\ansi {\\colortbl ;\\red255\\green0\\blue0;}" + body + "}";
}

}  // namespace

TEST_F(StudyListInputTest, AdditionalInformationShowsTheValuesDcmdumpShows)
{
    // Some entries must leave no trace at level 1: the element no file here shows, the one for
    // level 0 and the one without tags. The comparisons below are of the whole text, so a stray
    // title would be noticed.
    gDataFromINI->AdditionalInfoItems = {
        Entry({0x00080070}, 1, "Maker"),
        Entry({0x00180087}, 1, "Field"),
        Entry({0x00280030}, 1, "Spacing"),
        Entry({0x00109999}, 1, "Missing"),
        Entry({0x00080060}, 0, "Study kind only"),
        Entry({0x52009229, 0x00189329, 0x00089007}, 1, "Frame type"),
        Entry({}, 1, "an invalid line keeps its place"),
    };
    struct Case {
        std::string path;
        std::vector<std::pair<std::string, std::string>> shown;  // title, tag for dcmdump
    };
    const Case cases[] = {
        {(vqtest::TestDataDir() / "MR_small.dcm").string(), {{"Maker", "0008,0070"}, {"Spacing", "0028,0030"}}},
        {(vqtest::TestDataDir() / "emri_small.dcm").string(), {{"Field", "0018,0087"}}},
        // The frame type lies inside the shared functional groups: the path goes through the
        // first item of each sequence.
        {(vqtest::TestDataMoreDir() / "eCT_Supplemental.dcm").string(),
         {{"Maker", "0008,0070"}, {"Frame type", "0008,9007"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string body;
        // Titles and values are joined in the order of the configured entries, which is the order
        // the text must have.
        for (const auto& [title, tag] : c.shown) {
            const std::string value = DcmdumpValue(c.path, tag);
            // An empty value would mean that dcmdump gave nothing to compare with, for example
            // because it could not be run.
            ASSERT_FALSE(value.empty()) << tag;
            body += "{\\b " + title + "}\\par " + value + "\\par";
        }
        EXPECT_EQ(CVostList1::AdditionalInfoText(c.path, 1), Wrapped(body));
    }
    // At level 0 the other entries drop out in turn and just the modality remains.
    EXPECT_EQ(CVostList1::AdditionalInfoText((vqtest::TestDataDir() / "MR_small.dcm").string(), 0),
              Wrapped("{\\b Study kind only}\\par MR\\par"));
    EXPECT_EQ(CVostList1::AdditionalInfoText("/nonexistent/file.dcm", 1), Wrapped("{\\b No extra data found}"))
        << "the closing brace is there";
}

TEST_F(StudyListInputTest, AdditionalInformationValuesCannotBreakTheRichText)
{
    // The fixture is MR_small.dcm with its maker changed by DCMTK's dcmodify.
    const std::string copy = (std::filesystem::temp_directory_path() / "vq_info_escape.dcm").string();
    // A copy left over from an interrupted run is replaced instead of making the call throw.
    std::filesystem::copy_file(vqtest::TestDataDir() / "MR_small.dcm", copy,
                               std::filesystem::copy_options::overwrite_existing);
    // The single quotes keep the shell from touching the backslashes. DICOM then reads them as
    // separators, so the maker has three values: an opening brace, "b x" with a closing brace, and
    // "A" with an e acute.
    const std::string command = "dcmodify -nb -i '(0008,0070)={\\b x}\\A\xc3\xa9' '" + copy + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    gDataFromINI->AdditionalInfoItems = {Entry({0x00080070}, 1, "Maker")};
    EXPECT_EQ(CVostList1::AdditionalInfoText(copy, 1), Wrapped("{\\b Maker}\\par \\{, b x\\}, A\\u233?\\par"));
    std::filesystem::remove(copy);
}

TEST_F(StudyListInputTest, RightClickShowsTheSeriesInformationOrWhyNot)
{
    ModelFixture model(2);
    FillTwoStudies(model);
    gDataFromINI->AdditionalInfoItems = {Entry({0x00080070}, 1, "Maker")};
    auto addImage = [](ASeries* series, const std::string& path) {
        auto image = std::make_unique<AImage>();
        image->fileName = "image.dcm";
        image->fullLocalPath = path;
        series->AddImage(std::move(image));
    };
    const std::string present = (vqtest::TestDataDir() / "MR_small.dcm").string();
    // The three series differ in their file: one that exists, one that does not and one with
    // another content. That decides what a right click can show.
    addImage(model.series[0][0], present);
    addImage(model.series[0][1], "/nonexistent/missing.dcm");
    addImage(model.series[0][2], (vqtest::TestDataDir() / "emri_small.dcm").string());

    auto shownText = [&] {
        // The window pointer is null after a close, so "(closed)" can be compared like any other
        // text.
        QWidget* window = list->InfoWindow().Window();
        return window != nullptr && list->InfoWindow().TextControl() != nullptr
                   ? list->InfoWindow().TextControl()->toPlainText().toStdString()
                   : std::string("(closed)");
    };
    // The kinds of all the file requests so far, so that an empty list means that nothing was
    // asked for.
    auto requests = [&] {
        std::vector<platform::WPARAM> kinds;
        for (const Sent& sent : frame.log)
            if (sent.name == "RWM_GET_SERIES_DICOM_FILES_MSG")
                kinds.push_back(sent.wParam);
        return kinds;
    };
    struct Case {
        const char* name;
        int series;
        bool online;
        std::string text;  // contained in the shown text
        std::vector<platform::WPARAM> requested;
    };
    // The same missing file leads to a request of kind 5 and a waiting text on-line, but off-line
    // to a plain notice and no request.
    const Case cases[] = {
        {"present file", 0, true, "TOSHIBA_MEC", {}},
        {"missing file on-line", 1, true, "Information downloading...", {5}},
        {"missing file off-line", 1, false, "Image file not found.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.online = c.online;
        frame.log.clear();
        QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, At(SeriesPoint(c.series)));
        // The request is sent: the frame has it before any posted message is handled.
        EXPECT_EQ(requests(), c.requested) << "before the posted messages";
        platform::ProcessPostedMessages();
        EXPECT_NE(shownText().find(c.text), std::string::npos) << shownText();
        EXPECT_EQ(requests(), c.requested);
        // The list remembers the series even when its file is missing; RefreshAdditionalInfo goes
        // by it when the files arrive.
        EXPECT_EQ(list->InfoSeries(), model.series[0][c.series]);
    }
    // The red of the off-line notice.
    const QImage note = list->InfoWindow().Window()->grab().toImage();
    bool red = false;
    // Both loops stop at the first red pixel. The low green limit keeps the note's yellow ground
    // from counting, as yellow has much green in it.
    for (int y = 0; y < note.height() && !red; ++y)
        for (int x = 0; x < note.width() && !red; ++x)
            red = note.pixelColor(x, y).red() > 200 && note.pixelColor(x, y).green() < 60;
    EXPECT_TRUE(red);

    // A refresh for the shown series: available shows it again, not available closes it.
    view.online = true;
    // Opens the window on the series with a file, which is the state all the refreshes below start
    // from.
    QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, At(SeriesPoint(0)));
    // The third series has a file of its own, yet the window must stay with the text of the first.
    list->RefreshAdditionalInfo(model.series[0][2], true);
    EXPECT_NE(shownText().find("TOSHIBA_MEC"), std::string::npos) << "another series: the shown text again";
    list->RefreshAdditionalInfo(model.series[0][0], true);
    EXPECT_NE(shownText().find("TOSHIBA_MEC"), std::string::npos);
    // Not available for the very series on show: the window closes, and the refresh after it must
    // not bring it back.
    list->RefreshAdditionalInfo(model.series[0][0], false);
    EXPECT_EQ(shownText(), "(closed)");
    list->RefreshAdditionalInfo(nullptr, true);
    EXPECT_EQ(shownText(), "(closed)") << "nothing opens a closed window";

    // A right click on a study header without series opens nothing.
    for (auto& one : model.studies[1]->series)
        one->images.clear();
    QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, At(Header(1)->headerBand->center()));
    EXPECT_EQ(shownText(), "(closed)");
}

TEST_F(StudyListInputTest, ViewAllAndCloseOrderLinks)
{
    ModelFixture model(2);
    FillTwoStudies(model);
    // The study view's last line: a link of its own.
    auto link = NewItem();
    link->clickable = true;
    link->text = QStringLiteral("View all studies");
    link->clickMessage = Msg("RWM_VIEW_ALL_STUDIES_MSG");
    // The list takes the item over, so from here on it is reached through Items() by its position
    // from the end.
    list->InsertCSItem(std::move(link));
    auto close = NewItem();
    close->clickable = true;
    close->text = QStringLiteral("Close order");
    close->clickMessage = Msg("RWM_CLOSE_ORDER_MSG");
    list->InsertCSItem(std::move(close));
    list->InvalidateList();
    Render();
    // Text lines get no click area from the layout; these two are placed below the studies.
    const auto& items = list->Items();
    // The two areas cover y = 400 to 415 and 420 to 435, so they do not overlap and a click meets
    // just one of them.
    const QRect viewAll(10, 400, 120, 16);
    const QRect closeOrder(10, 420, 120, 16);
    list->setSelectableArea(&viewAll, items[items.size() - 2].get(), false);
    list->setSelectableArea(&closeOrder, items.back().get(), false);
    // Makes sure both areas were set before they are dereferenced for the click points.
    ASSERT_TRUE(items[items.size() - 2]->selectableArea);
    ASSERT_TRUE(items.back()->selectableArea);

    frame.log.clear();
    Click(items[items.size() - 2]->selectableArea->center());
    platform::ProcessPostedMessages();
    // The link's own message is sent first, with the cache message and the selection notice after
    // it, as for the other links.
    EXPECT_EQ(frame.Names(), (Names{"RWM_VIEW_ALL_STUDIES_MSG", "RWM_UPDATE_CACHE_GLOB_INFO_MSG",
                                    "RWM_STUDY_LIST_SELECTION_CHANGED_MSG"}));
    ASSERT_NE(frame.Find("RWM_VIEW_ALL_STUDIES_MSG"), nullptr);
    EXPECT_EQ(frame.Find("RWM_VIEW_ALL_STUDIES_MSG")->wParam, 77u);
    // This link belongs to no study, so the second parameter is 0 where the report and order links
    // pass their study.
    EXPECT_EQ(frame.Find("RWM_VIEW_ALL_STUDIES_MSG")->lParam, 0);

    frame.log.clear();
    const QPoint closePoint = At(items.back()->selectableArea->center());
    QMouseEvent dbl(QEvent::MouseButtonDblClick, closePoint, list->viewport()->mapToGlobal(closePoint), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dbl);
    // Checked before the posted messages are handled: the double click alone sends the close
    // message, without the two notices that follow a click.
    EXPECT_EQ(frame.Names(), Names{"RWM_CLOSE_ORDER_MSG"});
    platform::ProcessPostedMessages();
}

TEST_F(StudyListInputTest, TheInformationWindowMovesWithTheList)
{
    // Eight expanded studies make the content taller than the viewport, so there is something to
    // scroll.
    ModelFixture model(8);
    list->SetPatient(model.patient);
    for (AStudy* study : model.studies)
        AddStudyBlock(*list, study, true, {{study->series[0].get(), ThumbnailOf("MR_small.dcm"), 4, 4, "T1"}}, {});
    list->SetContentReady(true);
    Render();
    gDataFromINI->AdditionalInfoItems = {Entry({0x00080070}, 1, "Maker")};
    auto image = std::make_unique<AImage>();
    image->fileName = "image.dcm";
    image->fullLocalPath = (vqtest::TestDataDir() / "MR_small.dcm").string();
    model.studies[0]->series[0]->AddImage(std::move(image));
    // Item 1 is the series row of the first study, the one that just got a real file.
    const QPoint cell = list->Items()[1]->selectableArea->center();
    QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, At(cell));
    QWidget* info = list->InfoWindow().Window();
    ASSERT_NE(info, nullptr);
    const QPoint before = info->pos();
    QTest::keyClick(list->viewport(), Qt::Key_Down);
    ASSERT_EQ(list->verticalScrollBar()->value(), 50);
    // The window goes up by the same 50 pixels as the content, so it stays beside the series it
    // describes.
    EXPECT_EQ(info->pos(), before - QPoint(0, 50));
    QWheelEvent wheel(QPointF(100, 100), list->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 30),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    // The wheel turned the other way by 30 takes the list from 50 back to 20, and the window is
    // again off its first place by just the scroll position.
    EXPECT_EQ(info->pos(), before - QPoint(0, 20));
}
