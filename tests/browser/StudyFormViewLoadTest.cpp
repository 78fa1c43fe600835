// Loading a patient into the study view: the command batches it hands to the frame for each
// state of the working table and each setting (a table of cases over a real cache database),
// and the whole way from a search of the archive test server through the patient list, the
// series lists, thumbnails and a report fetched by the network layer, to the filled study list.
// Series descriptions are checked against dcmdump of the archive's files.

#include "browser/StudyFormView.h"

#include "browser/PatientFormView.h"
#include "browser/StudyListPictures.h"
#include "cache/DownloadTables.h"
#include "config/AppState.h"
#include "config/GlobaQueryParameters.h"
#include "foundation/ScreenDepth.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/GLOBBFile.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/browser/StandInFrame.h"
#include "tests/common/MessageWait.h"
#include "tests/common/Screenshot.h"
#include "tests/net/NetManagerFixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using K = FrameCommandKind;
// Order counts, since the tests compare whole vectors. The first step asks for the series list,
// and the other seven are the same steps, in the same order, as fromTable in the first test.
const std::vector<K> kLoadAllSteps = {
    K::GetStudyGlobB,           K::UpdateThumbnails,   K::UpdateKeyObjects, K::UpdatePSObjects,
    K::UpdateStructuredReports, K::UpdateAttachements, K::GetReportFile,    K::GetOrderFile};

// The frame: records the batches and the queries it is sent (the query records are the sender's
// and gone after the send).
class LoadRecordingFrame : public vqtest::FakeFrame {
public:
    std::vector<std::pair<std::string, bool>> queries;  // PatientID, local search

protected:
    // The query arrives as a pointer in wParam, so both values are copied before the call returns.
    // The message then still goes to FakeFrame, which keeps its own handling of it.
    platform::LRESULT WindowProc(platform::UINT id, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        if (id == platform::RegisterMessage("RWM_SET_SEARCH_QUERY_MSG")) {
            const auto* query = reinterpret_cast<const GlobaQueryParameters*>(wParam);
            queries.emplace_back(query->PatientID, query->SearchLocal);
        }
        return FakeFrame::WindowProc(id, wParam, lParam);
    }
};

// One patient with three studies lives in frameList_, and the tests drive the study view directly
// against a recording frame. No server is involved: the series lists are written straight into the
// working table.
class StudyFormViewLoadTest : public vqtest::StudyListDatabaseTest {
protected:
    void SetUp() override
    {
        // The base comes first because dir_ is used below, and CreateDataFromINI has to run before
        // anything is written through gDataFromINI.
        StudyListDatabaseTest::SetUp();
        CreateDataFromINI();
        gDeviceScreenBits = 32;
        InitStudyDownloadedStates();
        gDataFromINI->ImageDirectory = (dir_ / "images").string();
        gDataFromINI->TempPath = (dir_ / "tmp").string();
        // AddPatient takes over the object, so patient_ is only a borrowed pointer and stays
        // usable as long as frameList_ keeps the patient.
        patient_ = frameList_.AddPatient(
            std::make_unique<APatient>(CObjID("SRV", CFacility("Site", ""), "PID"), (dir_ / "p").string() + "/", ""));
        for (int s = 0; s < 3; ++s) {
            auto study = std::make_unique<AStudy>();
            // The loop gives UIDs 1.9.0, 1.9.1 and 1.9.2 with the dates 20200101, 20210101 and
            // 20200103, so the default study is neither the first nor the last in the list.
            study->id = CObjID("SRV", CFacility("Site", ""), "1.9." + std::to_string(s));
            // The middle study is the newest: the patient's default.
            study->StudyDate = s == 1 ? "20210101" : "2020010" + std::to_string(s + 1);
            patient_->AddStudy(std::move(study));
        }
    }
    void TearDown() override
    {
        // The view is destroyed first and messages still queued are run next, while the download
        // states and settings still exist. Only then are those freed, and the base fixture is torn
        // down last.
        view_.reset();
        platform::ProcessPostedMessages();
        FreeStudyDownloadedStates();
        DestroyDataFromINI();
        StudyListDatabaseTest::TearDown();
    }
    // Gives each case a view without state from the one before. The records are cleared last, so
    // whatever the view sends during its set-up is not counted as part of the load under test.
    void NewView()
    {
        view_ = std::make_unique<CStudyFormView>();
        view_->SetFrame(&frame_);
        view_->SetMonitorIndex(1);
        view_->resize(500, 600);
        view_->OnInitialUpdate();
        frame_.batches.clear();
        frame_.messages.clear();
        frame_.queries.clear();
    }
    // The series lists of every study in the monitor's working table.
    void StoreSeriesLists()
    {
        for (const auto& study : patient_->studies) {
            GLOBBFile list("", CObjID("SRV", CFacility("Site", ""), ""), study->id.GetUID());
            GLOBBFile::Series* series = list.FindOrAddSeries(study->id.GetUID() + ".1", "Axial");
            GLOBBFile::Image* image =
                list.AddImage(series, study->id.GetUID() + ".1.1", "1.2.840.10008.5.1.4.1.1.4", "1", "IM1");
            image->ImageSopClassType = 1;
            ASSERT_TRUE(list.StoreToDB(1)) << list.ErrorText;
        }
    }
    // Compares keys rather than pointers, because the batches refer to the view's copies of the
    // studies. A null or unknown study gives -1, which matches no expected index.
    int StudyIndex(const AStudy* study) const
    {
        for (std::size_t i = 0; i < patient_->studies.size(); ++i)
            if (study != nullptr && patient_->studies[i]->id.GetKey() == study->id.GetKey())
                return static_cast<int>(i);
        return -1;
    }

    // Owns the patient behind patient_. The view is declared after it and the frame, so it would
    // also be destroyed before them if TearDown had not already released it.
    Allpatients frameList_;
    APatient* patient_ = nullptr;
    LoadRecordingFrame frame_;
    std::unique_ptr<CStudyFormView> view_;
};

// Each case prepares the working table and the settings, builds a new view, loads the patient once
// and compares the recorded batches and queries. The load is then repeated to show that an
// unchanged selection causes no further work.
TEST_F(StudyFormViewLoadTest, TheBatchesHoldTheStepsTheSelectionNeeds)
{
    // With the series lists at hand the request for them falls away; reports and orders are still
    // fetched.
    const std::vector<K> fromTable = {
        K::UpdateThumbnails,   K::UpdateKeyObjects, K::UpdatePSObjects, K::UpdateStructuredReports,
        K::UpdateAttachements, K::GetReportFile,    K::GetOrderFile};
    // In DICOMDIR mode the report and order files are left out as well, which leaves the five
    // update steps.
    const std::vector<K> onMedium = {K::UpdateThumbnails, K::UpdateKeyObjects, K::UpdatePSObjects,
                                     K::UpdateStructuredReports, K::UpdateAttachements};
    // The defaults describe the plainest load, so a case names only what differs. Designated
    // initialisers must follow the order of declaration, so a new field has to be placed with the
    // existing cases in mind.
    struct Case {
        const char* name;
        bool seriesInTable = false;
        bool dicomdir = false;
        bool force = false;
        bool linePerStudy = true;
        int givenStudy = -1;  // -1: an identity without UID
        bool loadAll = false;
        bool refresh = false;
        bool ccowOnline = true;
        bool open = false;
        // Per batch: the study's index and its steps.
        std::vector<std::pair<int, std::vector<K>>> batches;
        // How many search queries the frame should receive. With two, one request for the
        // study-list files is expected too.
        int queries = 0;
    };
    std::vector<Case> cases;
    auto add = [&](Case c) { cases.push_back(std::move(c)); };
    // The given identity has no UID, so the view falls back to the newest study, index 1.
    add({.name = "series lists missing", .batches = {{1, kLoadAllSteps}}});
    add({.name = "series lists in the working table", .seriesInTable = true, .batches = {{1, fromTable}}});
    // Refresh is set here on purpose: in DICOMDIR mode no query may go out, and the series list is
    // not requested even though the table is empty.
    add({.name = "DICOMDIR mode", .dicomdir = true, .refresh = true, .batches = {{1, onMedium}}});
    // Force outweighs the lists in the table, so the full set of steps comes back, including the
    // series list request.
    add({.name = "forced reload", .seriesInTable = true, .force = true, .batches = {{1, kLoadAllSteps}}});
    // This case and the next give the same study, index 2. Only the line-per-study setting decides
    // whether it is used or the newest study, index 1, is taken instead.
    add({.name = "one line per study with a given study", .givenStudy = 2, .batches = {{2, kLoadAllSteps}}});
    add({.name = "one line per patient", .linePerStudy = false, .givenStudy = 2, .batches = {{1, kLoadAllSteps}}});
    // The selected study comes first, then the others in list order: 1, 0, 2.
    add({.name = "every study loaded",
         .loadAll = true,
         .batches = {{1, kLoadAllSteps}, {0, kLoadAllSteps}, {2, kLoadAllSteps}}});
    // The other studies need no batch when their series lists are already in the table, so only
    // the selected one remains.
    add({.name = "every study loaded, lists at hand",
         .seriesInTable = true,
         .loadAll = true,
         .batches = {{1, fromTable}}});
    // A batch is still handed over for the selected study, but without steps. With ccowOnline
    // false a second, local query follows the first.
    add({.name = "servers asked again", .refresh = true, .ccowOnline = false, .batches = {{1, {}}}, .queries = 2});
    // With the lists in the table and ccowOnline true, a single non-local query goes out and the
    // batch keeps its usual steps.
    add({.name = "servers asked for other servers only",
         .seriesInTable = true,
         .refresh = true,
         .batches = {{1, fromTable}},
         .queries = 1});
    // The opening step is appended last, after the steps that load the study's contents. The
    // lambda runs at once and only extends a copy of fromTable.
    add({.name = "a study to open", .seriesInTable = true, .open = true, .batches = {{1, [&] {
                                                                                          auto steps = fromTable;
                                                                                          steps.push_back(K::StudyOpen);
                                                                                          return steps;
                                                                                      }()}}});

    const ServerInfo server;  // an HTTP server
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows stored by an earlier case would otherwise make this one look as if its series lists
        // were at hand.
        Exec("DELETE FROM TEMP_GLOBB;");
        if (c.seriesInTable)
            StoreSeriesLists();
        // Both settings are written for each case, before its view is built, so none carries over
        // from the case before.
        gDataFromINI->LinePerStudyPatientList = c.linePerStudy;
        gDataFromINI->LoadAllStudies = c.loadAll;
        NewView();
        // Tells the view which study to open before the load. SendMessage returns only after the
        // message is handled, so passing the address of a local is enough.
        if (c.open) {
            const CObjID study = patient_->studies[1]->id;
            platform::SendMessage(view_->Handle(), RWM_STUDY_OPEN_MSG(), 1, reinterpret_cast<platform::LPARAM>(&study));
        }
        // The same server and site but an empty UID names the patient without choosing a study.
        const CObjID given = c.givenStudy >= 0 ? patient_->studies[static_cast<std::size_t>(c.givenStudy)]->id
                                               : CObjID("SRV", CFacility("Site", ""), "");
        // Passed by address because the load both reads the flag and resets it; the check below
        // expects false whatever the case put in.
        bool force = c.force;
        EXPECT_TRUE(
            view_->OnLoadPatientThumbnails(patient_, given, c.refresh, &force, c.dicomdir, 1, &server, c.ccowOnline));
        EXPECT_FALSE(force) << "the flag is cleared";
        // Ends the test on a mismatch, because the loop below indexes the recorded batches by the
        // expected count.
        ASSERT_EQ(frame_.batches.size(), c.batches.size());
        for (std::size_t b = 0; b < c.batches.size(); ++b) {
            EXPECT_EQ(StudyIndex(frame_.batches[b].study), c.batches[b].first) << b;
            EXPECT_EQ(frame_.batches[b].steps, c.batches[b].second) << b;
            EXPECT_NE(frame_.batches[b].study->patient, patient_) << "the view's own copy";
        }
        ASSERT_EQ(frame_.queries.size(), static_cast<std::size_t>(c.queries));
        for (std::size_t q = 0; q < frame_.queries.size(); ++q) {
            EXPECT_EQ(frame_.queries[q].first, "PID");
            // Only the second query may be a local search, and only when ccowOnline is false. In
            // the case with one query, index 0 must therefore be non-local.
            EXPECT_EQ(frame_.queries[q].second, q == 1 && !c.ccowOnline);
        }
        EXPECT_EQ(frame_.Of(platform::RegisterMessage("RWM_GET_GLOBA_FILES_MSG")).size(), c.queries == 2 ? 1u : 0u);
        // The forced case is left out: its lists are requested again rather than taken from the
        // table.
        if (c.seriesInTable && !c.force)
            EXPECT_TRUE(view_->GetCurrentPatient()->AllStudiesHaveSeries()) << "loaded from the working table";
        // Also holds for the case that named a study to open: the load uses the request up, so a
        // later load does not open the study again.
        EXPECT_EQ(view_->GetStudyToOpen(), "");

        // The same call again, nothing changed in between: nothing to do.
        frame_.batches.clear();
        // Refresh is now false and force was cleared by the first call, so neither can trigger a
        // load. False means there was nothing to do, even in the cases whose series lists are
        // still missing.
        EXPECT_FALSE(
            view_->OnLoadPatientThumbnails(patient_, given, false, &force, c.dicomdir, 1, &server, c.ccowOnline));
        EXPECT_TRUE(frame_.batches.empty());
    }
    gDataFromINI->LinePerStudyPatientList = true;
    gDataFromINI->LoadAllStudies = false;
}

// ---- from the archive test server to the filled list -------------------------------------------

// The stand-in frame with a study view: a click in the patient list loads the combined patient
// as the frame's OnLoadPatientThumbnails will; the batches are kept for the test to run.
class LoadStandInFrame : public vqtest::StandInFrame {
public:
    // The lambda keeps a reference to the patient view and the member one to the study view, so
    // both must outlive this frame.
    LoadStandInFrame(CPatientFormView& patients, CStudyFormView& studies) : StandInFrame(patients), studies_(studies)
    {
        // lParam carries the clicked row. A missing row or patient answers 0; otherwise the answer
        // is 1 if the study view started a load and 0 if it had nothing to do.
        OnMessage(RWM_LOAD_PATIENT_THUMBNAILS_MSG(), [this, &patients](platform::WPARAM, platform::LPARAM l) {
            const auto* row = reinterpret_cast<const LS_item*>(l);
            if (row == nullptr || row->patient == nullptr)
                return platform::LRESULT(0);
            // The patient and study are kept as members so that the fixture's Reload can later ask
            // for exactly the same selection.
            shown = patients.BuildCombinedPatient(row->patient);
            shownStudy = CObjID(row->studyKey);
            bool force = false;
            // Uses servers.front(), so at least one server has to be in the list before a row is
            // clicked; SetUp adds it.
            return platform::LRESULT(
                studies_.OnLoadPatientThumbnails(shown, shownStudy, false, &force, false, 1, &servers.front(), false)
                    ? 1
                    : 0);
        });
    }
    // StandInFrame returns null here; a recording batch is needed for the steps to be captured.
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy* study) override
    {
        return std::make_unique<vqtest::FakeFrame::Batch>(study);
    }
    void HandOverBatch(std::unique_ptr<FrameCommandBatch> batch) override
    {
        // The cast holds because StartBatch above creates no other type. The record is copied out,
        // since the batch itself is destroyed when this function returns.
        batches.push_back(static_cast<vqtest::FakeFrame::Batch&>(*batch).record);
    }

    APatient* shown = nullptr;
    CObjID shownStudy;
    std::vector<vqtest::RecordedBatch> batches;

private:
    CStudyFormView& studies_;
};

// dcmdump prints a text value in square brackets. For "LO [Axial]" the brackets are at 3 and 9, so
// five characters from position 4 give "Axial". Without brackets, as for an empty value, the
// result is an empty string.
std::string LoadDumpValue(const std::filesystem::path& file, const char* keyword)
{
    const std::string dump = vqtest::RunAndCapture({"dcmdump", "-q", "+P", keyword, file.string()});
    const auto open = dump.find('[');
    const auto close = dump.find(']');
    return open == std::string::npos || close == std::string::npos ? std::string()
                                                                   : dump.substr(open + 1, close - open - 1);
}

// Joins a real test server, the network layer and both views through LoadStandInFrame. The test
// plays the frame's part of running the batches: Fetch sends one request and waits for it, and
// Reload lets the study view take in the results.
class StudyFormViewServerTest : public vqtest::NetManagerFixture {
protected:
    void SetUp() override
    {
        NetManagerFixture::SetUp();
        gIsOnline = true;
        gDeviceScreenBits = 32;
        gDataFromINI->ImageDirectory = images_;
        gDataFromINI->TempPath = (dir_ / "tmp").string();
        // Makes the click produce a batch for each of the patient's studies, not just the chosen
        // one. TearDown sets it back.
        gDataFromINI->LoadAllStudies = true;
        server_ = &StartServer();
        archive_ = Record("Archive", *server_, false);
        StartServices(&archive_);
        patients_ = std::make_unique<CPatientFormView>();
        studies_ = std::make_unique<CStudyFormView>();
        // The views come first because the frame's constructor takes references to them and
        // already calls into the patient view.
        frame_ = std::make_unique<LoadStandInFrame>(*patients_, *studies_);
        frame_->servers.push_back(archive_);
        patients_->SetFrame(frame_.get());
        patients_->SetStudyView(studies_->Handle());
        studies_->SetFrame(frame_.get());
        studies_->SetMonitorIndex(1);
        studies_->SetCanRequestFromServer(true);
        patients_->resize(900, 300);
        studies_->resize(600, 1400);
        patients_->show();
        studies_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(studies_.get()));
        patients_->OnInitialUpdate();
        studies_->OnInitialUpdate();
    }
    void TearDown() override
    {
        // The frame refers to both views, so it is destroyed while they still exist.
        frame_.reset();
        studies_.reset();
        patients_.reset();
        gDataFromINI->LoadAllStudies = false;
        gIsOnline = false;
        NetManagerFixture::TearDown();
    }

    // Pushes the item told to the test window and waits for its completion.
    void Fetch(std::unique_ptr<CDownloadItem> item)
    {
        // Counted before the push, so that completions of earlier requests do not satisfy the wait
        // and a very quick answer is not missed.
        const std::size_t before = window_.Count(done_);
        // Built now because the item is moved away by the push and can no longer be read if the
        // wait fails.
        const std::string what = StrFormat("request %d %s %s %s", item->CommandCode, item->SeriesUID.c_str(),
                                           item->ImageSopUID.c_str(), item->ImageFilename.c_str());
        item->MonitorIndex = 1;
        // Replaces the requester a new item already has, so the completion reaches the test window
        // instead. Calling front() relies on that entry being there.
        item->Requesters.front() = DownloadNotifyRecord(window_.Handle(), done_, 1);
        ASSERT_EQ(NetManager::Push("Archive", std::move(item), 1, false), 0u);
        ASSERT_TRUE(vqtest::WaitFor([&] { return window_.Count(done_) > before; }, std::chrono::seconds(20))) << what;
    }
    // What the frame does after the downloads: the lists are loaded again.
    void Reload()
    {
        // Passes the same patient and study as the click. The load must return true here, although
        // an unchanged repeat returns false in the test above.
        studies_->RefreshList();
        bool force = false;
        ASSERT_TRUE(studies_->OnLoadPatientThumbnails(frame_->shown, frame_->shownStudy, false, &force, false, 1,
                                                      &archive_, false));
    }

    vqserver::ArchiveTestServer* server_ = nullptr;
    ServerInfo archive_;
    std::unique_ptr<CPatientFormView> patients_;
    std::unique_ptr<CStudyFormView> studies_;
    std::unique_ptr<LoadStandInFrame> frame_;
};

// Follows the data from the search to the cells: search, click, series lists, reload, thumbnails
// and report, second reload. The finished list is then compared with the server's catalogue and
// with the files themselves.
TEST_F(StudyFormViewServerTest, APatientClickFillsTheStudyListWithWhatTheArchiveSends)
{
    // A patient with an accession number on a study with image series.
    const vqserver::CatalogueStudy* chosen = nullptr;
    // Takes the first study that fits: once chosen is set, later studies are passed over. The
    // inner conditional keeps the choice when further objects of the same study are not images.
    for (const vqserver::CatalogueStudy& study : server_->Holdings().Studies())
        if (chosen == nullptr && !study.accessionNumber.empty())
            for (const vqserver::CatalogueSeries& series : study.series)
                for (const vqserver::CatalogueObject& object : series.objects)
                    chosen = object.kind == 1 ? &study : chosen;
    ASSERT_NE(chosen, nullptr) << "the catalogue has a study with an accession number and images";
    // Stored on the server before anything is requested. The last line and the CRLF line ends
    // matter for the final check of the report text.
    server_->AddReport(chosen->studyUID, "Chest\r\nNo acute findings.\r\nSigned\r\n");

    GlobaQueryParameters search("Search");
    search.PatientID = chosen->patientID;
    // Search returns the number of requests still pending, one for the single server, so exactly
    // one completion is awaited.
    ASSERT_EQ(frame_->Search(search), 1);
    ASSERT_TRUE(vqtest::WaitFor([&] { return frame_->completions.size() == 1; }));
    int row = -1;
    for (int r = 0; r < patients_->List().GetItemCount(); ++r)
        if (CObjID(patients_->List().GetItemData(r)->studyKey).GetUID() == chosen->studyUID)
            row = r;
    ASSERT_GE(row, 0);

    // The click: the patient list asks the frame, which loads the study view.
    patients_->List().SelectRow(row);
    // The selection may reach the frame through posted messages, so these are run first. If the
    // frame has still not been asked, the load is started directly.
    platform::ProcessPostedMessages();
    if (frame_->shown == nullptr)
        patients_->List().LoadSelectedPatient();
    APatient* shown = studies_->GetCurrentPatient();
    ASSERT_NE(shown, nullptr);
    std::set<std::string> patientStudies;
    for (const vqserver::CatalogueStudy& study : server_->Holdings().Studies())
        if (study.patientID == chosen->patientID)
            patientStudies.insert(study.studyUID);
    // One batch per study the catalogue holds for this patient, which follows from LoadAllStudies
    // and the still empty working table.
    ASSERT_EQ(frame_->batches.size(), patientStudies.size()) << "the chosen study, then every other";
    EXPECT_EQ(frame_->batches.front().study->id.GetUID(), chosen->studyUID);
    for (const vqtest::RecordedBatch& batch : frame_->batches)
        EXPECT_EQ(batch.steps, kLoadAllSteps);

    // The frame runs the batches: the series lists first, then thumbnails and reports.
    for (const vqtest::RecordedBatch& batch : frame_->batches) {
        auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBB);
        item->ServerNickname = "Archive";
        item->PatientID = chosen->patientID;
        item->StudyUID = batch.study->id.GetUID();
        Fetch(std::move(item));
    }
    // Done only after the loop has read the study UIDs from the records. The first reload then
    // brings the series into the view, which the thumbnail requests below need.
    frame_->batches.clear();
    Reload();
    ASSERT_TRUE(studies_->GetCurrentPatient()->AllStudiesHaveSeries()) << "from the working table";
    for (const auto& patient : studies_->GetPatients().patients)
        for (const auto& study : patient->studies) {
            for (const auto& series : study->series) {
                // The first image object stands for the whole series; a series without one gets no
                // request and, further down, no expected cell.
                const AImage* first = nullptr;
                for (const auto& image : series->images)
                    first = first == nullptr && image->objectKind == kObjectImage ? image.get() : first;
                if (first == nullptr)
                    continue;
                auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_THUMBNAIL);
                item->ServerNickname = "Archive";
                item->PatientID = chosen->patientID;
                item->StudyUID = study->id.GetUID();
                item->SeriesUID = series->SeriesInstanceUID;
                item->ImageSopUID = first->ImageSopUID;
                item->ImageFilename = first->relativePath;  // the archive's object name
                item->ImageType = "tinyjpg";
                item->OutputFileName = series->SeriesInstanceUID + ".jpg";
                Fetch(std::move(item));
            }
            if (study->id.GetUID() == chosen->studyUID) {
                auto item = std::make_unique<CDownloadItem>(REQUEST_REPORT);
                item->ServerNickname = "Archive";
                item->PatientID = chosen->patientID;
                item->StudyUID = study->id.GetUID();
                item->StudyAccessionNumber = study->AccessionNumber;
                Fetch(std::move(item));
            }
        }
    // The second reload lets the view pick up the thumbnails and the report, which arrived after
    // the first one.
    Reload();
    vqtest::SaveScreenshot("study-view-from-the-archive", *studies_);

    // One block per study, each with a thumbnail per image series and its information rows.
    const QImage placeholder = StudyListPictures::Picture(StudyListPictures::kImagePlaceholder);
    const auto& items = studies_->List().Items();
    std::set<std::string> listed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CS_item* header = items[i].get();
        // A study's header is recognised by its click message. The items after it hold, in order,
        // the thumbnails, description, accession number, status and report, at i + 1 to i + 5.
        if (header->clickMessage != platform::RegisterMessage("RWM_EXPAND_MORE_STUDY_MSG"))
            continue;
        const AStudy* study = header->study;
        listed.insert(study->id.GetUID());
        const vqserver::CatalogueStudy* source = server_->Holdings().FindStudy(study->id.GetUID());
        ASSERT_NE(source, nullptr);
        SCOPED_TRACE(study->id.GetUID());
        // Guards the highest index used below, i + 5.
        ASSERT_LT(i + 5, items.size());
        // The first thumbnail cell is the item itself and the rest are its children: three series
        // give one item with two children.
        std::vector<const CS_item*> cells{items[i + 1].get()};
        for (const auto& child : items[i + 1]->children)
            cells.push_back(child.get());
        std::vector<std::string> expected;
        // Expected texts come from the files in catalogue order, so the comparison below checks
        // the order of the cells as well as their wording.
        for (const vqserver::CatalogueSeries& series : source->series) {
            bool image = false;
            for (const vqserver::CatalogueObject& object : series.objects)
                image = image || object.kind == 1;
            if (!image)
                continue;
            const std::string description = LoadDumpValue(series.objects.front().file, "SeriesDescription");
            expected.push_back(description.empty() ? "No Data" : description);
        }
        std::vector<std::string> shownTexts;
        for (const CS_item* cell : cells) {
            shownTexts.push_back(cell->text.toStdString());
            EXPECT_NE(cell->thumbnail, placeholder) << "the thumbnail arrived";
            EXPECT_EQ(cell->thumbnail.size(), QSize(85, 85));
        }
        EXPECT_EQ(shownTexts, expected);
        EXPECT_EQ(items[i + 2]->children[0]->text.toStdString(),
                  study->StudyDescription.empty() ? "No Data" : study->StudyDescription);
        EXPECT_EQ(items[i + 3]->children[0]->text.toStdString(),
                  source->accessionNumber.empty() ? "No Data" : source->accessionNumber);
        EXPECT_EQ(items[i + 4]->children[0]->text.toStdString(),
                  study->StudyStatus.empty() ? "No Data" : study->StudyStatus);
        // Only the chosen study had its report fetched. The stored text comes back with plain line
        // feeds and without its last line, "Signed".
        if (study->id.GetUID() == chosen->studyUID)
            EXPECT_EQ(items[i + 5]->children[0]->text.toStdString(), "Chest\nNo acute findings.\n");
    }
    // Catches a study of the patient without a block as well as a block for a study that is not
    // the patient's.
    EXPECT_EQ(listed, patientStudies);
}

}  // namespace
