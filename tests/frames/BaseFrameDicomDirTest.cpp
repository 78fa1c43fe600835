// The DICOMDIR modes on the frames. Export: a second frame the test makes holds the export list;
// the first frame's mode commands are disabled meanwhile and its command 33883 sends the selected
// series to that list, which queues one copy request (51) per series (the queue records them:
// the copies themselves are the export list's own tests). Media: the test data's disc
// (../shared/testdata/dicomdir, 31 images of two patients) read through the real network layer's DICOMDIR
// thread; leaving the mode repeats the last search only after a server search.

#include "browser/CS_item.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "browser/VostList1.h"
#include "cache/DicomDir.h"
#include "cache/DicomDirDownloads.h"
#include "cache/DicomDirInfoFormView.h"
#include "cache/DicomDirMediaSession.h"
#include "cache/DicomDirSession.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "frames/BaseFrame.h"
#include "frames/FrameUpdateMessages.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "net/DicomDirNetDownloads.h"
#include "net/NetManager.h"
#include "tests/common/LogCapture.h"
#include "tests/common/Screenshot.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/FrameSearchSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Command ids: the tests send them through OnCommand and ask the router for their state.
constexpr platform::UINT kDicomDirTestExport = 33881;
constexpr platform::UINT kDicomDirTestAdd = 33883;
constexpr platform::UINT kDicomDirTestMedia = 34205;
constexpr platform::UINT kDicomDirTestRemove = 33884;
constexpr platform::UINT kDicomDirTestSaveContent = 35082;
// Unlike the ids above, this is a command number in the test server's request log, not one a frame
// receives.
constexpr int kDicomDirTestStudyList = 262;
// The disc's DICOMDIR holds two patient records (dcmdump: Doe^Archibald and Doe^Peter).
constexpr std::size_t kDicomDirTestDiscPatients = 2;

// Takes the place of the real queue: it accepts each request, notes it and carries none out, so a
// test sees exactly what a frame asked for and in which order.
class DicomDirTestDownloads : public IDicomDirDownloads {
public:
    bool PushMediaRequest(std::unique_ptr<CDownloadItem> item) override
    {
        // The counter only goes up here, since no request is ever finished. SetUp, TearDown and
        // the remove test put it back to 0.
        SetMonitorCounter(item->MonitorIndex, GetMonitorCounter(item->MonitorIndex) + 1);
        // The item is destroyed when this call returns, so the values are copied out of it and no
        // pointer is kept.
        requests.push_back({item->CommandCode, item->MonitorIndex, item->GetSeriesUID()});
        return true;
    }
    struct Request {
        int code;
        int monitor;
        std::string series;
    };
    std::vector<Request> requests;
};

// A frame with the real study list; the name dialog of an export is answered as a user keeps
// the patient's name.
class DicomDirTestFrame : public CBaseFrame {
public:
    using CBaseFrame::CBaseFrame;
    // Returns at once with the name it was given, so an export in a test never waits for an
    // answer.
    std::optional<PatientNameAnswer> AskPatientName(const std::string& currentName) override
    {
        return PatientNameAnswer{currentName, true};
    }

protected:
    // Only the study view is replaced; the other kinds go to the base class. The tests can
    // therefore cast GetStudyView to CStudyFormView and reach its list.
    QWidget* CreateFormView(FrameView kind, QWidget* parent) override
    {
        if (kind != FrameView::Study)
            return CBaseFrame::CreateFormView(kind, parent);
        // Owned by the parent widget through Qt's parent and child rule, hence the plain pointer.
        auto* view = new CStudyFormView(parent);
        view->SetFrame(this);
        return view;
    }
};

// A patient of one study with two image series.
std::unique_ptr<APatient> DicomDirTestPatient(const std::string& patientId, const std::string& name,
                                              const std::string& studyUid)
{
    auto patient = std::make_unique<APatient>(CObjID("Archive", "", patientId), "", "");
    patient->PatientName = name;
    auto study = std::make_unique<AStudy>();
    study->id = CObjID("Archive", "", studyUid);
    // The patient owns the study from here on; the returned pointer serves to add the series.
    AStudy* s = patient->AddStudy(std::move(study));
    for (const char* suffix : {".1", ".2"}) {
        auto series = std::make_unique<ASeries>();
        series->SeriesInstanceUID = studyUid + suffix;
        series->ObjectKind = kObjectImage;
        s->AddSeries(std::move(series));
    }
    return patient;
}

// Shows the patient and selects the study's first selectable line: its series go with it.
void DicomDirTestSelectStudy(CStudyFormView& view, APatient* patient)
{
    view.SetPatient(patient);
    CVostList1::Position position = 0;
    bool chosen = false;
    for (CS_item* item = view.List().GetFirstCSItem(position); item != nullptr;
         item = view.List().GetNextCSItem(position)) {
        // A study line has a study but no series and may be dragged. The first such line is
        // selected and the flag is cleared on the rest, so nothing stays selected from an earlier
        // call.
        item->selected = !chosen && item->study != nullptr && item->series == nullptr && !item->noDrag;
        chosen = chosen || item->selected;
    }
}

class BaseFrameDicomDirExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The remembered names outlive a single test, so they are dropped to keep one test's
        // answers out of the next.
        CDicomDir::ForgetRememberedNames();
        // The registered pointer leads to a member of this fixture, so TearDown must take it back
        // before the fixture is destroyed.
        SetDicomDirDownloads(&downloads_);
        env_.app.m_bOnline = true;
        for (int monitor : {0, 1})
            SetMonitorCounter(monitor, 0);
    }
    void TearDown() override
    {
        SetDicomDirDownloads(nullptr);
        // The counters are global too, and the recorder leaves them raised.
        for (int monitor : {0, 1})
            SetMonitorCounter(monitor, 0);
    }
    // Gives the state a menu would show for the command. Enabled and Text are optionals, so the
    // tests compare with a filled optional: a state no handler has set fails the check for true as
    // well as the one for false.
    static platform::ui::CmdUI Update(CBaseFrame& frame, platform::UINT id)
    {
        return frame.GetCommandRouter()->Update(id);
    }

    // Declared before env_ and so destroyed after it.
    DicomDirTestDownloads downloads_;
    vqbaseframe::FrameEnvironment env_;
};

}  // namespace

TEST_F(BaseFrameDicomDirExport, AnotherFramesExportListTakesTheSeriesAndDisablesTheModeCommandsHere)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    CBaseFrame* first = env_.Make<DicomDirTestFrame>(0);
    CBaseFrame* second = env_.Make<DicomDirTestFrame>(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Neither frame is in the mode yet, so the export command is open to the first one.
    EXPECT_EQ(Update(*first, kDicomDirTestExport).Enabled(), std::optional<bool>(true));
    EXPECT_EQ(Update(*first, kDicomDirTestExport).Text(), std::optional<std::string>("&Show CD/DVD export content"));
    EXPECT_EQ(Update(*first, kDicomDirTestMedia).Text(), std::optional<std::string>("&View PDI-compliant CD or DVD"));

    second->OnCommand(static_cast<int>(kDicomDirTestExport));
    ASSERT_TRUE(second->IsDicomDirMode());
    EXPECT_FALSE(second->IsDicomDirMedia());
    ASSERT_EQ(downloads_.requests.size(), 1u) << "entering reads the export folder";
    EXPECT_EQ(downloads_.requests[0].code, DICOMDIR_GET_GLOBS);
    EXPECT_EQ(Update(*first, kDicomDirTestExport).Enabled(), std::optional<bool>(false));
    EXPECT_EQ(Update(*first, kDicomDirTestMedia).Enabled(), std::optional<bool>(false));
    // The frame in the mode keeps this command, as it is also the way out; only the text changes
    // from Show to Hide. The media command is closed to both frames meanwhile.
    EXPECT_EQ(Update(*second, kDicomDirTestExport).Enabled(), std::optional<bool>(true));
    EXPECT_EQ(Update(*second, kDicomDirTestExport).Text(), std::optional<std::string>("&Hide CD/DVD export content"));
    EXPECT_EQ(Update(*second, kDicomDirTestMedia).Enabled(), std::optional<bool>(false));

    // Two series selected on the first frame go to the second frame's list.
    const std::unique_ptr<APatient> patient = DicomDirTestPatient("PAT1", "DOE^JANE", "1.2.3");
    // A pointer into the patient, which the test keeps until its end.
    AStudy* s = patient->studies.front().get();
    auto* view = dynamic_cast<CStudyFormView*>(first->GetStudyView());
    ASSERT_NE(view, nullptr);
    DicomDirTestSelectStudy(*view, patient.get());
    // Drops the folder read noted on entering, so that what follows comes from the add command
    // alone.
    downloads_.requests.clear();
    first->OnCommand(static_cast<int>(kDicomDirTestAdd));
    std::vector<std::string> copied;
    for (const auto& request : downloads_.requests)
        if (request.code == DICOMDIR_COPY_SERIES) {
            copied.push_back(request.series);
            // The command was given on frame 0, yet the request must carry the index of the frame
            // that holds the export list.
            EXPECT_EQ(request.monitor, 1) << "the export frame's list";
        }
    EXPECT_EQ(copied, (std::vector<std::string>{"1.2.3.1", "1.2.3.2"}));

    // Sent to a frame: an empty array does nothing at all, a frame outside the mode logs.
    downloads_.requests.clear();
    const CASeriesArray none;
    CASeriesArray one{s->series[0].get()};
    // WPARAM carries the address of the series array and LPARAM names the export frame. The
    // messages are sent, not posted, so their effect can be checked on the next line without
    // pumping events.
    const platform::WindowHandle window = first->Messages().Handle();
    platform::SendMessage(window, RWM_SEND_SERIES_TO_DICOMDIR_MSG(), reinterpret_cast<platform::WPARAM>(&none),
                          reinterpret_cast<platform::LPARAM>(first));
    // The first frame is outside the mode, so a missing log line shows that an empty array is
    // dropped before the mode is looked at.
    EXPECT_FALSE(log.Has("Can't export to CD/DVD. Frame is not in dicomdir mode"));
    platform::SendMessage(window, RWM_SEND_SERIES_TO_DICOMDIR_MSG(), reinterpret_cast<platform::WPARAM>(&one),
                          reinterpret_cast<platform::LPARAM>(first));
    EXPECT_TRUE(log.Has("Can't export to CD/DVD. Frame is not in dicomdir mode"));
    EXPECT_TRUE(downloads_.requests.empty());
    // The lists name the export frame by its frame link.
    platform::SendMessage(window, RWM_SEND_SERIES_TO_DICOMDIR_MSG(), reinterpret_cast<platform::WPARAM>(&one),
                          reinterpret_cast<platform::LPARAM>(static_cast<FrameLink*>(second)));
    // The window is still the first frame's: LPARAM alone decides whose list takes the series.
    ASSERT_FALSE(downloads_.requests.empty());
    EXPECT_EQ(downloads_.requests[0].code, DICOMDIR_COPY_SERIES);
    EXPECT_EQ(downloads_.requests[0].series, "1.2.3.1");
    downloads_.requests.clear();

    // The same mode again changes the media flag only; leaving enables the commands again.
    second->SetDicomdirMode(true, true);
    EXPECT_TRUE(second->IsDicomDirMedia());
    EXPECT_TRUE(downloads_.requests.empty());
    EXPECT_TRUE(second->IsDicomDirReadOnly());
    // Back to the export list, so that the export command below finds its own mode and leaves it.
    second->SetDicomdirMode(true, false);
    second->OnCommand(static_cast<int>(kDicomDirTestExport));
    EXPECT_FALSE(second->IsDicomDirMode());
    EXPECT_EQ(Update(*first, kDicomDirTestExport).Enabled(), std::optional<bool>(true));
    // In and out of the media mode: the media flag stays, but outside the mode nothing is a disc.
    second->OnCommand(static_cast<int>(kDicomDirTestMedia));
    EXPECT_TRUE(second->IsDicomDirReadOnly());
    second->OnCommand(static_cast<int>(kDicomDirTestMedia));
    EXPECT_FALSE(second->IsDicomDirMode());
    EXPECT_TRUE(second->IsDicomDirMedia());
    EXPECT_FALSE(second->IsDicomDirReadOnly());
    EXPECT_EQ(Update(*first, kDicomDirTestExport).Enabled(), std::optional<bool>(true));
}

TEST_F(BaseFrameDicomDirExport, TheExportFramesRemoveTakesItsSelectedSeriesOffTheList)
{
    CBaseFrame* frame = env_.Make<DicomDirTestFrame>(1);
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<APatient> patient = DicomDirTestPatient("PAT2", "DOE^JOHN", "1.2.4");
    auto* view = dynamic_cast<CStudyFormView*>(frame->GetStudyView());
    ASSERT_NE(view, nullptr);
    auto selectStudy = [&](APatient* shown) { DicomDirTestSelectStudy(*view, shown); };
    // Outside the mode the command removes nothing.
    selectStudy(patient.get());
    // The series are selected at this point, so it is the mode that stops the command and not an
    // empty selection.
    frame->OnCommand(static_cast<int>(kDicomDirTestRemove));
    EXPECT_TRUE(downloads_.requests.empty());

    frame->OnCommand(static_cast<int>(kDicomDirTestExport));
    ASSERT_TRUE(frame->IsDicomDirMode());
    // The export folder lists the patient, as its read would.
    auto listed = std::make_unique<Allpatients>();
    // The list owns the patient now and the local pointer is null, so the address is taken from
    // the list before the view gets it. It stays valid, because handing over the list moves a
    // pointer and not the patient.
    listed->patients.push_back(std::move(patient));
    APatient* shown = listed->patients.back().get();
    frame->GetPatientView()->SetPatients(std::move(listed));
    selectStudy(shown);
    downloads_.requests.clear();
    // Entering the mode queued a read that the recorder never finishes. Clearing the requests and
    // the counter lets the removal start as if that read were done.
    SetMonitorCounter(1, 0);
    frame->OnCommand(static_cast<int>(kDicomDirTestRemove));
    std::vector<std::string> removed;
    bool readAgain = false;
    for (const auto& request : downloads_.requests) {
        if (request.code == DICOMDIR_REMOVE_SERIES)
            removed.push_back(request.series);
        // The new read may stand anywhere among the requests; only its presence is checked.
        readAgain = readAgain || request.code == DICOMDIR_GET_GLOBS;
    }
    EXPECT_EQ(removed, (std::vector<std::string>{"1.2.4.1", "1.2.4.2"}));
    EXPECT_TRUE(readAgain) << "the export folder is read again";
}

TEST_F(BaseFrameDicomDirExport, RunFromADiscTheModeChangeKeepsTheLayout)
{
    CBaseFrame* frame = env_.Make<DicomDirTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    // Both passes use the same frame. Each ends outside the mode, so the second starts like the
    // first.
    for (const bool disc : {false, true}) {
        SCOPED_TRACE(disc ? "CD mode" : "installed");
        env_.settings.CDMode = disc;
        // Only growth counts, not by how much: entering and leaving must each raise the number
        // when installed and leave it alone in CD mode.
        const int arranged = frame->GetArrangeCount();
        frame->SetDicomdirMode(true, false);
        EXPECT_TRUE(frame->IsDicomDirMode());
        EXPECT_EQ(frame->GetArrangeCount() > arranged, !disc);
        const int again = frame->GetArrangeCount();
        frame->SetDicomdirMode(false, false);
        EXPECT_EQ(frame->GetArrangeCount() > again, !disc);
    }
    env_.settings.CDMode = false;
}

TEST_F(BaseFrameDicomDirExport, TheSizeArrivesInTwoHalvesAndIsShownWhole)
{
    CBaseFrame* frame = env_.Make<DicomDirTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    struct Case {
        platform::WPARAM high;
        platform::LPARAM low;
        std::uint64_t size;
    };
    // The size is high times 4294967296 plus low: 1 and 705032704 make 5000000000, 2 and 1 make
    // 8589934593. The case with 4294967295 fills the low half completely; read as a signed 32-bit
    // number it would turn into -1.
    for (const Case& c : {Case{1, 705032704, 5000000000ull}, Case{0, 0, 0}, Case{0, 4294967295, 4294967295ull},
                          Case{2, 1, 8589934593ull}}) {
        // Posted, so the frame sees it only once the events are pumped.
        platform::PostMessage(frame->Messages().Handle(), RWM_DICOMDIR_INFOSIZE_MSG(), c.high, c.low);
        vqbaseframe::PumpFrames();
        EXPECT_EQ(frame->GetDicomdirShownSize(), c.size);
        // Where no such view exists, the frame's own number is the only check.
        if (auto* info = dynamic_cast<CDicomDirInfoFormView*>(frame->GetDicomdirInfoView()))
            EXPECT_EQ(info->Size(), c.size);
    }
}

namespace {

// The logged-in application of the search tests with the disc reader on its DICOMDIR thread.
class BaseFrameDicomDirMedia : public vqframesearch::SearchFrameTest {
protected:
    void SetUp() override
    {
        // Set before the base class builds the application, so whatever it starts already finds
        // the disc session and the queue.
        SetDicomDirSessionFactory(CreateDicomDirMediaSession);
        SetDicomDirDownloads(&downloads_);
        vqframesearch::SearchFrameTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function only. Without
        // this check the lines below would go on with an application that may not be there.
        if (HasFatalFailure() || IsSkipped())
            return;
        // A copy of the settings is changed and handed back whole, so the fields not named here
        // keep their values.
        CDataFromINI::CExportToCDData exportData = gDataFromINI->GetExportToCDData();
        exportData.importFolder = (vqtest::TestDataDir() / "dicomdir").string();
        exportData.exportFolder = (dir_ / "export").string();
        std::filesystem::create_directories(exportData.exportFolder);
        exportData.addViewer = false;
        ASSERT_TRUE(NetManager::UpdateCDExportData(exportData, true));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the application goes first, while the queue and the session
        // factory are still registered, and then the pointer to downloads_ is taken back before
        // that member dies.
        vqframesearch::SearchFrameTest::TearDown();
        SetDicomDirDownloads(nullptr);
        SetDicomDirSessionFactory({});
    }
    // Counts the patients of the view's data, with 0 also when the view has no list yet.
    std::size_t Listed() const
    {
        const Allpatients* patients = frame_->GetPatientView()->GetPatients();
        return patients != nullptr ? patients->patients.size() : 0;
    }
    // Joins the patients' keys for the message of a failed wait, to show which ones did arrive.
    std::string Describe() const
    {
        std::string text;
        if (const Allpatients* patients = frame_->GetPatientView()->GetPatients())
            for (const auto& patient : patients->patients)
                text += patient->id.GetKey() + "; ";
        return text;
    }
    // Counts since the last ClearLog, so the test clears the log before each step it wants to
    // measure.
    std::size_t StudyListRequests() const
    {
        std::size_t n = 0;
        for (const vqserver::LogEntry& entry : servers_[0]->RequestLog())
            n += entry.command == kDicomDirTestStudyList ? 1 : 0;
        return n;
    }

    // The real queue this time and not the recorder, because the disc has to be read for its
    // patients to appear.
    CDicomDirNetDownloads downloads_;
    vqtest::TempDir dir_;
};

}  // namespace

TEST_F(BaseFrameDicomDirMedia, TheDiscShowsItsPatientsAndLeavingRepeatsOnlyAServerSearch)
{
    UseServers({"A"});
    // Sets the starting point for the first half: as far as the frame knows, no server search has
    // been made.
    frame_->ClearHasSearchedServer();
    frame_->OnCommand(static_cast<int>(kDicomDirTestMedia));
    ASSERT_TRUE(frame_->IsDicomDirMode());
    EXPECT_TRUE(frame_->IsDicomDirMedia());
    // The disc is read on another thread, so the count is waited for.
    EXPECT_TRUE(vqframesearch::WaitFor([&] { return Listed() == kDicomDirTestDiscPatients; })) << Describe();
    EXPECT_EQ(frame_->GetCommandRouter()->Update(kDicomDirTestExport).Enabled(), std::optional<bool>(false));
    EXPECT_EQ(frame_->GetCommandRouter()->Update(kDicomDirTestMedia).Text(),
              std::optional<std::string>("&Hide PDI-compliant CD or DVD"));
    EXPECT_EQ(frame_->GetCommandRouter()->Update(kDicomDirTestSaveContent).Enabled(), std::optional<bool>(true));
    vqtest::SaveScreenshot("frames_dicomdir_media", *frame_);

    // No search before: leaving shows the empty server list and searches nothing.
    servers_[0]->ClearLog();
    frame_->OnCommand(static_cast<int>(kDicomDirTestMedia));
    EXPECT_FALSE(frame_->IsDicomDirMode());
    EXPECT_EQ(frame_->GetCommandRouter()->Update(kDicomDirTestSaveContent).Enabled(), std::optional<bool>(false));
    // The condition never holds, so this waits out its limit of 300 and gives an unwanted search
    // time to reach the server before the log is counted.
    vqframesearch::WaitFor([] { return false; }, 300);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_EQ(StudyListRequests(), 0u);

    // After a server search the list comes back by the same search.
    QTest::mouseClick(Bar().SearchButton(), Qt::LeftButton);
    // Both conditions are needed: no search is pending before the click takes effect either, and
    // only the flag, cleared above, tells that one has been made.
    ASSERT_TRUE(
        vqframesearch::WaitFor([&] { return frame_->GetPendingSearches() == 0 && frame_->HasSearchedServer(); }));
    const std::size_t found = Listed();
    // At least two patients are needed, as the second gets selected. A list that merely picked its
    // first row after the return would then fail the last check.
    ASSERT_GT(found, 1u);
    frame_->GetPatientView()->SelectPatient(frame_->GetPatientView()->GetPatients()->patients[1].get());
    const APatient* selected = frame_->GetPatientView()->List().GetSelectedPatient();
    ASSERT_NE(selected, nullptr);
    // Kept as text, because the disc's list takes the place of this one and the patient object may
    // go with it.
    const std::string selectedKey = selected->id.GetKey();
    frame_->OnCommand(static_cast<int>(kDicomDirTestMedia));
    EXPECT_TRUE(vqframesearch::WaitFor([&] { return Listed() == kDicomDirTestDiscPatients; }));
    // Entering the mode clears the flag. Leaving sets it again at once, before the repeated search
    // has answered, so the frame has kept in mind that there was a search.
    EXPECT_FALSE(frame_->HasSearchedServer());
    servers_[0]->ClearLog();
    frame_->OnCommand(static_cast<int>(kDicomDirTestMedia));
    EXPECT_TRUE(frame_->HasSearchedServer());
    // Exactly one request: the search is repeated once.
    EXPECT_TRUE(vqframesearch::WaitFor([&] { return StudyListRequests() == 1 && frame_->GetPendingSearches() == 0; }));
    EXPECT_TRUE(vqframesearch::WaitFor([&] { return Listed() == found; }));
    // The list was filled anew, so the patient is recognised by key and not by address.
    const APatient* again = frame_->GetPatientView()->List().GetSelectedPatient();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id.GetKey(), selectedKey) << "the patient selected before";
}
