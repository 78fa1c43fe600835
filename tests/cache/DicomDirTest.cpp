// The export list's requests: what each action queues (read back from a recording download
// queue, the one stand-in here: the queue of the network layer is installed by the program),
// the names remembered for the medium across exports, and which series a removal takes out.

#include "cache/DicomDir.h"
#include "cache/DicomDirDownloads.h"
#include "cache/DicomDirProgressDlg.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadTables.h"
#include "cache/EditPatientName.h"
#include "config/DataFromINI.h"
#include "foundation/UserActivityLog.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/common/TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vqtest {
namespace {

// Drives CDicomDir and CDicomDirProgressDlg without a network: a queue that only stores the
// requests pushed to it, and a frame that replays prepared name answers and notes what it was
// asked. The fixture wires both to one CDicomDir and builds a patient with one study, to which
// each test adds the series it needs. Monitor counter 2 is the state they share: a push raises it,
// the tests lower it by hand as if a request had been taken, and the progress dialog follows it.
// Dialog tests queue their steps with a zero timer before DoModal, so that those steps run inside
// the modal loop.
class RecordingDownloads : public IDicomDirDownloads {
public:
    bool PushMediaRequest(std::unique_ptr<CDownloadItem> item) override
    {
        // The queue counts what waits for the monitor, as the download queue does.
        SetMonitorCounter(item->MonitorIndex, GetMonitorCounter(item->MonitorIndex) + 1);
        // Must come after the counter line, because item is null once it has been moved from.
        items.push_back(std::move(item));
        return true;
    }
    // Owns the requests in push order; the tests rely on that order when they index into it.
    std::vector<std::unique_ptr<CDownloadItem>> items;
};

// Frame whose state the tests set directly: mode and readOnly switch what it reports, answers
// feeds the name prompts, and asked, errors and resets record the calls made on it.
class TestFrame : public IDicomDirFrame {
public:
    bool IsDicomDirMode() const override { return mode; }
    bool IsDicomDirReadOnly() const override { return readOnly; }
    const Allpatients* GetDicomDirPatients() const override { return &patients; }
    platform::WindowHandle GetDicomDirWindow() const override { return window.Handle(); }
    // Has to agree with the counter index used in SetUp, TearDown and RunRequest; with another
    // number the tests would lower a counter that the requests never raised.
    int GetMonitorIndex() const override { return 2; }
    std::string GetLoginPassword() const override { return "login"; }
    std::optional<PatientNameAnswer> AskPatientName(const std::string& current) override
    {
        // Recorded before the choice between dialog and prepared answers, so asked counts the
        // prompt in both cases.
        asked.push_back(current);
        if (useDialog)
            return AskPatientNameByDialog(current, nullptr);
        // Running out of answers looks the same as a prepared nullopt, a cancel. It also keeps
        // front() from being called on an empty deque, which is undefined.
        if (answers.empty())
            return std::nullopt;
        // Taken as a copy, since pop_front destroys the element that front() refers to.
        const std::optional<PatientNameAnswer> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowPatientNameError(const std::string& text) override { errors.push_back(text); }
    platform::WindowHandle GetMainWindow() const override { return mainWindow.Handle(); }
    // Borrowed pointer, not owned. RunRequest reaches the running dialog through it, and it is
    // expected to be null again after DoModal returns.
    void SetOpenProgressDialog(CDicomDirProgressDlg* dialog) override { openDialog = dialog; }
    void ResetDicomDirListState() override { ++resets; }

    Allpatients patients;
    platform::MessageWindow window;
    platform::MessageWindow mainWindow;
    bool mode = true;
    bool readOnly = false;
    bool useDialog = false;  // ask through the real rename dialog
    CDicomDirProgressDlg* openDialog = nullptr;
    int resets = 0;
    std::deque<std::optional<PatientNameAnswer>> answers;
    std::vector<std::string> asked;
    std::vector<std::string> errors;
};

class DicomDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The remembered names belong to the class and not to dir_, so without this a name kept by
        // one test would suppress the prompt in the next.
        CDicomDir::ForgetRememberedNames();
        SetMonitorCounter(2, 0);
        // Installs a plain pointer to a fixture member; TearDown takes it out again because
        // downloads_ is destroyed with the fixture.
        SetDicomDirDownloads(&downloads_);
        dir_.Attach(&frame_);
        APatient* patient =
            frame_.patients.AddPatient(std::make_unique<APatient>(CObjID("", "", "PID-1"), "/m/PID-1/", "/m/PID-1/"));
        // The name that answers are compared with: answering DOE^JANE leaves
        // TargetPatientIDChanged false, while ROE^JANE or DOE^J sets it.
        patient->PatientName = "DOE^JANE";
        auto study = std::make_unique<AStudy>();
        study->id = CObjID("", "", "1.2.3");
        // The patient takes ownership of the study; study_ only borrows it and stays usable as
        // long as frame_.patients holds the patient.
        study_ = patient->AddStudy(std::move(study));
    }
    void TearDown() override
    {
        SetDicomDirDownloads(nullptr);
        SetMonitorCounter(2, 0);
    }
    // Adds a series to the fixture's study, which owns it, and returns a borrowed pointer. The
    // images are default objects without files, so they matter for their number and for the check
    // on uncached series.
    ASeries* AddSeries(const std::string& uid, int kind, int images = 1)
    {
        auto series = std::make_unique<ASeries>();
        series->SeriesInstanceUID = uid;
        series->ObjectKind = kind;
        for (int i = 0; i < images; ++i)
            series->images.push_back(std::make_unique<AImage>());
        return study_->AddSeries(std::move(series));
    }

    // Members are destroyed in reverse order, so dir_ goes before the frame it was attached to.
    // Keep dir_ declared after frame_.
    RecordingDownloads downloads_;
    TestFrame frame_;
    CDicomDir dir_;
    AStudy* study_ = nullptr;
};

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int CountOccurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(DicomDirTest, CopyAsksOnceAndRemembersTheKeptName)
{
    ASeries* first = AddSeries("1.2.3.1", kObjectImage, 3);
    ASeries* second = AddSeries("1.2.3.2", kObjectImage);
    // One CopySeries call uses up all three answers: the empty name and the 65-character name, one
    // over the limit, are each reported and asked for again, and the third is accepted with the
    // keep option set.
    frame_.answers = {IDicomDirFrame::PatientNameAnswer{"", false},
                      IDicomDirFrame::PatientNameAnswer{std::string(65, 'A'), false},
                      IDicomDirFrame::PatientNameAnswer{"ROE^JANE", true}};
    ASSERT_TRUE(dir_.CopySeries(first, false));
    EXPECT_EQ(frame_.errors, (std::vector<std::string>{"Patient name cannot be empty!",
                                                       "Patient name cannot have length more than 64 characters!"}));
    EXPECT_EQ(frame_.asked.size(), 3u);
    // The kept name is used without asking again, also by a later export.
    ASSERT_TRUE(dir_.CopySeries(second, false));
    EXPECT_EQ(frame_.asked.size(), 3u);
    ASSERT_EQ(downloads_.items.size(), 2u);
    for (const auto& item : downloads_.items) {
        EXPECT_EQ(item->CommandCode, DICOMDIR_COPY_SERIES);
        EXPECT_EQ(item->MonitorIndex, 2);
        EXPECT_EQ(item->PatientName, "ROE^JANE");
        // Only the flag and the name show the renaming; the request still carries the original
        // patient ID, PID-1.
        EXPECT_TRUE(item->TargetPatientIDChanged);
        EXPECT_EQ(item->GetPatientID(), "PID-1");
        EXPECT_EQ(item->GetStudyUID(), "1.2.3");
        ASSERT_EQ(item->Requesters.size(), 1u);
        EXPECT_EQ(item->Requesters[0].message, RWM_DICOMDIR_ADD_SERIES_MSG());
        EXPECT_EQ(item->Requesters[0].window, frame_.window.Handle());
    }
    EXPECT_EQ(downloads_.items[0]->GetSeriesUID(), "1.2.3.1");
    EXPECT_EQ(downloads_.items[1]->GetSeriesUID(), "1.2.3.2");
    // The image count has a field of its own; the series number is not misused for it.
    EXPECT_EQ(downloads_.items[0]->ImageCount, 3);
    EXPECT_EQ(downloads_.items[1]->ImageCount, 1);
    EXPECT_EQ(downloads_.items[0]->SeriesNumber, 0);
}

TEST_F(DicomDirTest, EachQueuedCopyIsRecordedInTheActivityLog)
{
    TempDir dir;
    UserActivityLog log;
    ASSERT_TRUE(log.Create("VostQuil", dir.str(), (dir / "old").string()));
    CDataFromINI settings;
    // Looked for in the log text below, to show that the entry names the user from the settings.
    settings.LastUserID = "jdoe";
    CDataFromINI* saved = gDataFromINI;
    gDataFromINI = &settings;
    ASeries* series = AddSeries("1.2.3.7", kObjectImage, 2);
    series->ImageSeriesNumber = 4;
    series->SeriesDescription = "AX T2";
    study_->StudyDescription = "BRAIN";
    // The first answer cancels and the second accepts, so two calls must leave exactly one log
    // entry.
    frame_.answers = {std::nullopt, IDicomDirFrame::PatientNameAnswer{"DOE^JANE", false}};
    EXPECT_FALSE(dir_.CopySeries(series, false));  // cancelled: nothing queued, nothing recorded
    ASSERT_TRUE(dir_.CopySeries(series, false));
    gDataFromINI = saved;
    // Read while the log is still open, so the entry must already have reached the file without
    // waiting for Close.
    const std::string text = ReadFile(log.GetLogFileName());
    log.Close();
    EXPECT_EQ(CountOccurrences(text, "Export series to CD"), 1) << text;
    EXPECT_NE(text.find("jdoe"), std::string::npos) << text;
    EXPECT_NE(text.find("BRAIN"), std::string::npos) << text;
    EXPECT_NE(text.find("SeriesUID:1.2.3.7 SeriesNumber:4 seriesDescription:AX T2"), std::string::npos) << text;
}

TEST_F(DicomDirTest, TheRenameDialogsNameIsKeptForTheNextExport)
{
    frame_.useDialog = true;
    platform::ui::ScriptedDialogAnswerer answerer;
    answerer.Answer(CEditPatientName::IDD, [](platform::ui::Dialog& dialog) {
        // Only the family name is typed. The expected result ROE^JANE shows that the given name is
        // carried over from the current name DOE^JANE.
        platform::GetDlgItemAs<QLineEdit>(dialog, CEditPatientName::IDC_FAMILY)->setText("ROE");
        platform::GetDlgItemAs<QCheckBox>(dialog, CEditPatientName::IDC_KEEP)->setChecked(true);
        dialog.PressButton(platform::IDOK);
    });
    ASSERT_TRUE(dir_.CopySeries(AddSeries("1.2.3.1", kObjectImage), false));
    ASSERT_TRUE(dir_.CopySeries(AddSeries("1.2.3.2", kObjectImage), false));
    EXPECT_EQ(answerer.Shown(), std::vector<int>{CEditPatientName::IDD}) << "asked once: the name is kept";
    ASSERT_EQ(downloads_.items.size(), 2u);
    for (const auto& item : downloads_.items) {
        EXPECT_EQ(item->PatientName, "ROE^JANE");
        EXPECT_TRUE(item->TargetPatientIDChanged);
    }
    // Cancel in the dialog queues nothing.
    CDicomDir::ForgetRememberedNames();
    answerer.Press(CEditPatientName::IDD, platform::IDCANCEL);
    EXPECT_FALSE(dir_.CopySeries(AddSeries("1.2.3.3", kObjectImage), false));
    EXPECT_EQ(downloads_.items.size(), 2u);
}

TEST_F(DicomDirTest, CancelAndNotKeptNames)
{
    ASeries* series = AddSeries("1.2.3.1", kObjectImage);
    frame_.answers = {std::nullopt};
    EXPECT_FALSE(dir_.CopySeries(series, false));
    EXPECT_TRUE(downloads_.items.empty());
    // Without the keep option a new export asks again, a series inside one export (reuse) not.
    frame_.answers = {IDicomDirFrame::PatientNameAnswer{"DOE^JANE", false},
                      IDicomDirFrame::PatientNameAnswer{"DOE^J", false}};
    ASSERT_TRUE(dir_.CopySeries(series, false));
    ASSERT_TRUE(dir_.CopySeries(series, true));
    ASSERT_TRUE(dir_.CopySeries(series, false));
    // One prompt for the cancelled copy, one for the first accepted copy, none for the reusing
    // copy, and one for the last: three in all.
    EXPECT_EQ(frame_.asked.size(), 3u);
    ASSERT_EQ(downloads_.items.size(), 3u);
    EXPECT_FALSE(downloads_.items[0]->TargetPatientIDChanged);
    EXPECT_EQ(downloads_.items[1]->PatientName, "DOE^JANE");
    EXPECT_EQ(downloads_.items[2]->PatientName, "DOE^J");
    EXPECT_TRUE(downloads_.items[2]->TargetPatientIDChanged);
    // Only image series are copied.
    EXPECT_FALSE(dir_.CopySeries(AddSeries("1.2.3.9", kObjectPresentationState), true));
}

TEST_F(DicomDirTest, RemovalTakesTheNonImageSeriesWithTheLastImageSeries)
{
    ASeries* a = AddSeries("1.2.3.1", kObjectImage);
    ASeries* pr = AddSeries("1.2.3.2", kObjectPresentationState);
    ASeries* b = AddSeries("1.2.3.3", kObjectImage);
    ASeries* sr = AddSeries("1.2.3.4", kObjectStructuredReport);
    using Plan = std::vector<std::pair<const ASeries*, bool>>;
    // With b still in the study an image series remains, so nothing is added to the plan.
    EXPECT_EQ(CDicomDir::PlanRemoval({a}), (Plan{{a, true}}));
    // Removing both image series leaves none, so pr and sr follow the chosen ones in study order.
    // The chosen ones carry true; of the added ones only the last does.
    EXPECT_EQ(CDicomDir::PlanRemoval({b, a}), (Plan{{b, true}, {a, true}, {pr, false}, {sr, true}}));

    ASSERT_TRUE(dir_.RemoveSeries(a, true));
    // With false the request is queued all the same, but its requester message is 0 instead of the
    // removal message.
    ASSERT_TRUE(dir_.RemoveSeries(pr, false));
    ASSERT_EQ(downloads_.items.size(), 2u);
    EXPECT_EQ(downloads_.items[0]->CommandCode, DICOMDIR_REMOVE_SERIES);
    EXPECT_EQ(downloads_.items[0]->Requesters[0].message, RWM_DICOMDIR_REMOVE_SERIES_MSG());
    EXPECT_EQ(downloads_.items[1]->Requesters[0].message, 0u);
    EXPECT_EQ(downloads_.items[0]->ImageCount, 1);
    // A series of a patient the frame does not list is not removed.
    APatient other(CObjID("", "", "PID-2"), "/m/PID-2/", "/m/PID-2/");
    AStudy* otherStudy = other.AddStudy(std::make_unique<AStudy>());
    ASeries* foreign = otherStudy->AddSeries(std::make_unique<ASeries>());
    // Made an image series so that its kind cannot be the cause of the refusal; what differs is
    // the patient, PID-2, which was never added to the frame.
    foreign->ObjectKind = kObjectImage;
    EXPECT_FALSE(dir_.RemoveSeries(foreign, true));
}

TEST_F(DicomDirTest, ReadRequestsCarryTheLoginKey)
{
    dir_.SetMediaFolder("/media/cd");
    ASSERT_TRUE(dir_.RequestGlobs(true));
    // The flag works as in RemoveSeries: true above gives the request its answer message, false
    // here leaves it at 0.
    ASSERT_TRUE(dir_.RequestImportGlobs(false));
    ASSERT_EQ(downloads_.items.size(), 2u);
    EXPECT_EQ(downloads_.items[0]->CommandCode, DICOMDIR_GET_GLOBS);
    EXPECT_EQ(downloads_.items[0]->GetMediaKey(), "login");
    EXPECT_EQ(downloads_.items[0]->Requesters[0].message, RWM_DICOMDIR_GET_GLOBS_MSG());
    EXPECT_EQ(downloads_.items[1]->CommandCode, DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS);
    EXPECT_EQ(downloads_.items[1]->GetMediaFolder(), "/media/cd");
    EXPECT_EQ(downloads_.items[1]->Requesters[0].message, 0u);
    // Without an installed queue nothing is pushed.
    SetDicomDirDownloads(nullptr);
    EXPECT_FALSE(dir_.RequestGlobs(true));
}

// The download thread's side of one request, as the frame hands it on: start, then finish.
void RunRequest(TestFrame& frame, const std::string& key)
{
    // A failed ASSERT leaves only this helper, not the test that called it; the check keeps the
    // lines below from using a null dialog.
    ASSERT_NE(frame.openDialog, nullptr);
    frame.openDialog->SetCurrentItem(key);
    // Lowered before StepDone, so that when the dialog handles the finished step the request no
    // longer counts as waiting.
    SetMonitorCounter(2, GetMonitorCounter(2) - 1);
    frame.openDialog->StepDone();
}

std::string LabelText(CDicomDirProgressDlg& dialog, int id)
{
    // The cast is unchecked, so id must name a control that really is a QLabel.
    return static_cast<QLabel*>(dialog.Control(id))->text().toStdString();
}

TEST_F(DicomDirTest, ProgressCountsTheRequestsAndClosesByItsTimer)
{
    std::vector<const ASeries*> list = {AddSeries("1.2.3.1", kObjectImage, 2), AddSeries("1.2.3.2", kObjectImage, 3)};
    frame_.answers = {IDicomDirFrame::PatientNameAnswer{"DOE^JANE", false}};
    CDicomDirProgressDlg dialog(CDicomDirProgressDlg::kExport, &frame_);
    dialog.SetDicomDir(&dir_);
    dialog.SetSeriesList(&list);
    dialog.SetPatientText("", false);
    std::string images;
    // Queued before DoModal but run only once its event loop turns, when the dialog is already
    // open and has pushed its requests.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Copying study to the CD export directory");
        // The total counts images, 2 + 3 = 5, while Queued counts requests, one for each of the
        // two series.
        EXPECT_EQ(dialog.Total(), 5);
        EXPECT_EQ(dialog.Queued(), 2);
        RunRequest(frame_, "1.2.3.1");
        dialog.OnTimer();
        // Copied at this point because the label describes a running export; the second request
        // has not finished yet.
        images = LabelText(dialog, CDicomDirProgressDlg::IDC_IMAGES);
        RunRequest(frame_, "1.2.3.2");  // a failed request finishes all the same
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    // "done of total", done counted from the monitor's pending counter.
    EXPECT_NE(images.find(" of 5"), std::string::npos) << images;
    EXPECT_EQ(dialog.Finished(), 2);
    EXPECT_EQ(frame_.openDialog, nullptr);
    // The patient text was set empty before the start, so the name shown here comes from the
    // answer given during the export.
    EXPECT_EQ(LabelText(dialog, CDicomDirProgressDlg::IDC_PATIENT), "DOE^JANE");
}

TEST_F(DicomDirTest, CancelPopsTheWaitingSeriesAndClosesAfterTheRunningOne)
{
    std::vector<const ASeries*> list;
    for (int i = 1; i <= 5; ++i)
        list.push_back(AddSeries("1.2.3." + std::to_string(i), kObjectImage));
    std::vector<std::string> popped;
    // Plays the upload manager's part: every popped series lowers the counter by one, as it no
    // longer waits. The record arrives as an address inside WPARAM, and the UID is copied out
    // during the call.
    frame_.mainWindow.OnMessage(RWM_UPLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(),
                                [&](platform::WPARAM record, platform::LPARAM) {
                                    const auto* key = reinterpret_cast<const SeriesQueueKey*>(record);
                                    popped.push_back(key->seriesUID);
                                    SetMonitorCounter(2, GetMonitorCounter(2) - 1);
                                    return 0;
                                });
    frame_.answers = {IDicomDirFrame::PatientNameAnswer{"DOE^JANE", false}};
    CDicomDirProgressDlg dialog(CDicomDirProgressDlg::kExport, &frame_);
    dialog.SetDicomDir(&dir_);
    dialog.SetSeriesList(&list);
    bool stillOpen = false;
    QTimer::singleShot(0, [&] {
        RunRequest(frame_, "1.2.3.1");
        // Starts the second series without finishing it. Five were pushed, the first is done and
        // the second taken, so the counter stands at 3 when the button is clicked.
        frame_.openDialog->SetCurrentItem("1.2.3.2");
        SetMonitorCounter(2, GetMonitorCounter(2) - 1);
        static_cast<QPushButton*>(dialog.Control(CDicomDirProgressDlg::IDC_BUTTON))->click();
        EXPECT_EQ(LabelText(dialog, CDicomDirProgressDlg::IDC_STATUS), "Finishing the last series...");
        EXPECT_FALSE(dialog.Control(CDicomDirProgressDlg::IDC_BUTTON)->isEnabled());
        // The pops have brought the counter to 0, yet the second series is still running. The
        // timer must therefore not close the dialog before StepDone arrives.
        dialog.OnTimer();
        stillOpen = dialog.isVisible();
        frame_.openDialog->StepDone();
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(popped, (std::vector<std::string>{"1.2.3.3", "1.2.3.4", "1.2.3.5"}));
    EXPECT_EQ(GetMonitorCounter(2), 0);
}

TEST_F(DicomDirTest, ReadingTheExportFolderShowsTheCompactLayout)
{
    CDicomDirProgressDlg dialog(CDicomDirProgressDlg::kReadExportFolder, &frame_);
    dialog.SetDicomDir(&dir_);
    bool compact = false;
    QTimer::singleShot(0, [&] {
        // Sampled while the dialog is open: once it has closed, isVisible is false for its
        // controls in either layout and the check would prove nothing.
        compact = !dialog.Control(CDicomDirProgressDlg::IDC_PROGRESS)->isVisible() &&
                  LabelText(dialog, CDicomDirProgressDlg::IDC_LARGE_TEXT) ==
                      "Please wait while Patient List is being loaded..." &&
                  dialog.size() == QSize(260, 90);
        // Emptying the counter is enough to end this dialog; unlike the export tests, no StepDone
        // is sent.
        SetMonitorCounter(2, 0);  // the read finished
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(compact);
    EXPECT_EQ(frame_.resets, 1);
    ASSERT_EQ(downloads_.items.size(), 1u);
    EXPECT_EQ(downloads_.items[0]->CommandCode, DICOMDIR_GET_GLOBS);
}

std::vector<int> Commands(const RecordingDownloads& downloads)
{
    std::vector<int> codes;
    for (const auto& item : downloads.items)
        codes.push_back(item->CommandCode);
    return codes;
}

TEST_F(DicomDirTest, AddAndRemoveRunTheirDialogsThenReadTheFolder)
{
    // Created without images, so the check for uncached series finds no image lacking a file and
    // the export goes ahead.
    ASeries* a = AddSeries("1.2.3.1", kObjectImage, 0);
    ASeries* pr = AddSeries("1.2.3.2", kObjectPresentationState, 0);
    ASeries* b = AddSeries("1.2.3.3", kObjectImage, 0);
    frame_.answers = {IDicomDirFrame::PatientNameAnswer{"DOE^JANE", false}};
    ASSERT_TRUE(dir_.OnSendStudyToDicomDir(study_));
    // The presentation state is left out of the copy, and the folder is read once, after the last
    // copy.
    EXPECT_EQ(Commands(downloads_), (std::vector<int>{DICOMDIR_COPY_SERIES, DICOMDIR_COPY_SERIES, DICOMDIR_GET_GLOBS}));
    EXPECT_EQ(downloads_.items[0]->GetSeriesUID(), "1.2.3.1");
    EXPECT_EQ(downloads_.items[1]->GetSeriesUID(), "1.2.3.3");

    downloads_.items.clear();
    // Drops what the add left pending, so the removal starts counting from zero.
    SetMonitorCounter(2, 0);
    dir_.RemoveSeriesList({a, b});
    // Two series are listed but three are removed: a and b are the last image series, so pr goes
    // with them and comes after them, at index 2.
    EXPECT_EQ(Commands(downloads_), (std::vector<int>{DICOMDIR_REMOVE_SERIES, DICOMDIR_REMOVE_SERIES,
                                                      DICOMDIR_REMOVE_SERIES, DICOMDIR_GET_GLOBS}));
    EXPECT_EQ(downloads_.items[2]->GetSeriesUID(), pr->SeriesInstanceUID);
}

TEST_F(DicomDirTest, AddIsRefusedOutsideTheModeAndForUncachedSeries)
{
    ASeries* series = AddSeries("1.2.3.1", kObjectImage, 1);  // its image has no file
    frame_.mode = false;
    EXPECT_FALSE(dir_.OnSendSeriesToDicomDir({series}));
    frame_.mode = true;
    frame_.readOnly = true;
    EXPECT_FALSE(dir_.OnSendSeriesToDicomDir({series}));
    frame_.readOnly = false;
    platform::ScriptedNoticeAnswerer boxes;
    // Returns true although nothing is queued. The false results above mark the refusals by mode;
    // here the user gets a notice, and gets it before any name is asked for.
    EXPECT_TRUE(dir_.OnSendSeriesToDicomDir({series}));
    EXPECT_TRUE(downloads_.items.empty());
    EXPECT_TRUE(frame_.asked.empty());
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Can't export uncached series to CD/DVD!");
    EXPECT_EQ(boxes.Requests()[0].caption, "Information");
}

}  // namespace
}  // namespace vqtest
