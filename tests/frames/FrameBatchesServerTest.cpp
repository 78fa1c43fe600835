// A whole batch against the real network layer and the archive test server on loopback: a
// study with a report, an order, one key object and one presentation state runs from its
// series list to its open step, each request asked once; a failed key-object download still
// opens the study, and its later retry changes nothing.
//
// The fixture folder holds the key-object study of the test data and the presentation state
// of another study of it, moved into the key-object study with DCMTK (study and patient
// identity, a series of its own).

#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "app/VostViewApp.h"
#include "browser/VostListCtrlCustom.h"
#include "frames/BaseFrame.h"
#include "frames/BaseFrameCommands.h"
#include "frames/FrameSteps.h"
#include "model/Allpatients.h"
#include "net/DownloadManager.h"
#include "net/DownloadThread.h"
#include "tests/frames/BatchTestSupport.h"
#include "tests/net/NetManagerFixture.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

constexpr int kWebOrder = 1027;

class FrameBatchesServerTest : public vqtest::NetManagerFixture {
protected:
    void SetUp() override
    {
        NetManagerFixture::SetUp();
        if (IsSkipped())
            return;
        const std::filesystem::path source = vqtest::TestDataDir();
        data_ = dir_ / "holdings";
        std::filesystem::create_directories(data_);
        for (const auto& entry : std::filesystem::directory_iterator(source / "kos-pet" / "images"))
            std::filesystem::copy_file(entry.path(), data_ / entry.path().filename());
        std::filesystem::copy_file(source / "kos-pet" / "kos" / "kos.dcm", data_ / "kos.dcm");
        MovePresentationState(source / "gsps-lut" / "prLUTs.dcm", data_ / "ps.dcm");
    }

    // The state joins the key-object study: its study and patient identity and a new series.
    void MovePresentationState(const std::filesystem::path& from, const std::filesystem::path& to)
    {
        DcmFileFormat kos;
        ASSERT_TRUE(kos.loadFile((data_ / "kos.dcm").c_str()).good());
        DcmFileFormat state;
        ASSERT_TRUE(state.loadFile(from.c_str()).good());
        DcmDataset* target = state.getDataset();
        for (const DcmTagKey& key : {DCM_StudyInstanceUID, DCM_PatientID, DCM_PatientName, DCM_AccessionNumber,
                                     DCM_StudyDate, DCM_StudyTime}) {
            OFString value;
            kos.getDataset()->findAndGetOFString(key, value);
            ASSERT_TRUE(target->putAndInsertString(key, value.c_str()).good());
        }
        ASSERT_TRUE(target->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.10.1351.5").good());
        ASSERT_TRUE(state.saveFile(to.c_str(), EXS_LittleEndianExplicit).good());
    }

    // The archive with a report and an order for the study, the network layer logged on, the
    // study list read into the frame's study view.
    void StartArchive()
    {
        vqserver::ServerOptions options;
        options.dataFolder = data_;
        vqserver::ArchiveTestServer& server = StartServer(options);
        ASSERT_EQ(server.Holdings().Studies().size(), 1u);
        const vqserver::CatalogueStudy& study = server.Holdings().Studies().front();
        ASSERT_TRUE(study.HasKind(kObjectKeyObject));
        ASSERT_TRUE(study.HasKind(kObjectPresentationState));
        study_ = &study;
        server.AddReport(study.studyUID, "Findings: none.");
        server.AddOrder(study.studyUID, study.accessionNumber, "Order text");
        // The patient list finds its folders where the network layer writes.
        gDataFromINI->ImageDirectory = images_;
        archive_ = Record("Archive", server, false);
        StartServices(&archive_);

        vqtest::RecordingWindow lists;
        lists.Listen(RWM_LOAD_PATIENT_LIST_MSG());
        auto list = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
        list->ServerNickname = "Archive";
        list->PatientID = study.patientID;
        list->MonitorIndex = frame_.monitor;
        list->Requesters.front() = DownloadNotifyRecord(lists.Handle(), RWM_LOAD_PATIENT_LIST_MSG(), 1, 0);
        ASSERT_EQ(NetManager::Push("Archive", std::move(list), 0, false), 0u);
        ASSERT_TRUE(vqtest::WaitFor([&] { return lists.Count(RWM_LOAD_PATIENT_LIST_MSG()) == 1; }));
        Allpatients patients;
        ASSERT_TRUE(patients.OpenPatientListByGlobA(frame_.monitor, nullptr, "", {"Archive"}, CObjID(), true));
        ASSERT_EQ(patients.patients.size(), 1u);
        frame_.studyView.push_back(std::move(patients.patients.front()));
        patient_ = frame_.studyView.front().get();
        ASSERT_EQ(patient_->studies.size(), 1u);
        ASSERT_EQ(patient_->studies.front()->Reports, "true");
        ASSERT_EQ(patient_->studies.front()->Orders, "true");
        frame_.realNetwork = true;
    }

    // Without `objects` the batch asks for no key object or presentation state, so that the
    // thumbnails are its only image requests.
    std::uint64_t RunBatch(bool objects = true)
    {
        auto batch = std::make_unique<CBaseFrameCommands>(patient_->studies.front().get());
        batch->Add(std::make_unique<CCmdGetStudyGlobB>());
        batch->Add(std::make_unique<CCmdUpdateThumbnails>());
        if (objects) {
            batch->Add(std::make_unique<CCmdUpdateKeyObjects>());
            batch->Add(std::make_unique<CCmdUpdatePSObjects>());
        }
        batch->Add(std::make_unique<CCmdUpdateStructuredReports>());
        batch->Add(std::make_unique<CCmdUpdateAttachements>());
        batch->Add(std::make_unique<CCmdGetReportFile>());
        batch->Add(std::make_unique<CCmdGetOrderFile>());
        batch->Add(std::make_unique<CCmdFinishStudyUpdate>());
        batch->Add(std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{&frame_}, false, true));
        return frame_.runner.StartProcessCommands(std::move(batch));
    }
    bool Opened() const { return !frame_.show.calls.empty(); }
    std::size_t Called(const std::string& call) const
    {
        return static_cast<std::size_t>(std::count(frame_.calls.begin(), frame_.calls.end(), call));
    }
    // The image requests naming the object.
    std::size_t ImageRequestsOf(const std::string& sop) const
    {
        std::size_t n = 0;
        for (const vqserver::LogEntry& entry : Requests(*server_, vqtest::kWebImage))
            n += (entry.options + entry.body + entry.target).find(sop) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string SopOfKind(int kind) const
    {
        for (const vqserver::CatalogueSeries& series : study_->series)
            for (const vqserver::CatalogueObject& object : series.objects)
                if (object.kind == kind)
                    return object.sopInstanceUID;
        return {};
    }

    // The thumbnail files of every catalogue series but `missing`, so that no other is asked.
    void PlaceThumbnails(const std::string& missing = {})
    {
        std::filesystem::create_directories(patient_->PatientFolder);
        for (const vqserver::CatalogueSeries& series : study_->series)
            if (series.seriesUID != missing)
                std::ofstream(patient_->PatientFolder + series.seriesUID + ".jpg") << "jpeg";
    }
    std::string SeriesOfKind(int kind) const
    {
        for (const vqserver::CatalogueSeries& series : study_->series)
            for (const vqserver::CatalogueObject& object : series.objects)
                if (object.kind == kind)
                    return series.seriesUID;
        return {};
    }
    // The failed requests the archive's download threads keep for a retry.
    static std::size_t ErrorListCount()
    {
        std::size_t count = 0;
        NetManager::WithManager("Archive", [&](CDownloadManager& manager) {
            count += manager.GetCommandThread()->GetErrorListCount();
            for (int i = 0; i < manager.GetImageThreadCount(); ++i)
                count += manager.GetImageThread(i)->GetErrorListCount();
        });
        return count;
    }
    // The user's "load again" of every failed request of the archive; the number loaded again.
    static int LoadEverythingAgain()
    {
        int loaded = 0;
        NetManager::WithManager("Archive", [&](CDownloadManager& manager) {
            std::vector<CDownloadThread*> threads{manager.GetCommandThread()};
            for (int i = 0; i < manager.GetImageThreadCount(); ++i)
                threads.push_back(manager.GetImageThread(i));
            for (CDownloadThread* thread : threads) {
                int count = 0;
                int monitor = -1;
                thread->LoadAgainSeries("", "", "", count, monitor);
                loaded += count;
            }
        });
        return loaded;
    }

    std::filesystem::path data_;
    ServerInfo archive_;
    const vqserver::CatalogueStudy* study_ = nullptr;
    vqtest::BatchTestFrame frame_;
    APatient* patient_ = nullptr;
};

}  // namespace

TEST_F(FrameBatchesServerTest, AStudyWithReportOrderKeyObjectAndStateRunsToItsOpenStep)
{
    StartArchive();
    const std::uint64_t id = RunBatch();
    ASSERT_TRUE(vqtest::WaitFor([&] { return Opened(); })) << ::testing::PrintToString(frame_.calls);
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    EXPECT_EQ(frame_.show.calls.front().rfind("SendStudyToFrames " + study_->studyUID, 0), 0u);
    AStudy* study = patient_->studies.front().get();
    EXPECT_TRUE(study->SeriesLoaded);
    EXPECT_EQ(study->keyObjects.size(), 1u);
    EXPECT_EQ(study->presentationStates.size(), 1u);
    EXPECT_EQ(Called("LoadStudyReport " + study_->studyUID), 1u);
    EXPECT_EQ(Called("LoadStudyOrder " + study_->studyUID), 1u);

    // The thumbnails' own batches end as their files arrive.
    ASSERT_TRUE(vqtest::WaitFor([&] { return CBaseFrameCommands::LiveCount() == 0; }));
    std::size_t imageSeries = 0;
    for (const auto& series : study->series) {
        const bool viewable = !series->images.empty() && IsImageObjectKind(series->images.front()->objectKind);
        imageSeries += viewable ? 1 : 0;
        EXPECT_EQ(series->ThumbnailArrived, viewable) << series->SeriesInstanceUID;
    }
    // Each request once.
    EXPECT_EQ(Requests(*server_, vqtest::kWebSeriesList).size(), 1u);
    EXPECT_EQ(Requests(*server_, vqtest::kWebReport).size(), 1u);
    EXPECT_EQ(Requests(*server_, kWebOrder).size(), 1u);
    EXPECT_EQ(ImageRequestsOf(SopOfKind(kObjectKeyObject)), 1u);
    EXPECT_EQ(ImageRequestsOf(SopOfKind(kObjectPresentationState)), 1u);
    EXPECT_EQ(Requests(*server_, vqtest::kWebImage).size(), 2u + imageSeries);
}

TEST_F(FrameBatchesServerTest, AFailedKeyObjectStillOpensTheStudyAndItsRetryDoesNothing)
{
    StartArchive();
    // No thumbnail to ask: the first image request is the key object's.
    for (const vqserver::CatalogueSeries& series : study_->series) {
        std::filesystem::create_directories(patient_->PatientFolder);
        std::ofstream(patient_->PatientFolder + series.seriesUID + ".jpg") << "jpeg";
    }
    AddFault(*server_, vqserver::FaultKind::Status, vqtest::kWebImage, 1, 0, 500);
    const std::uint64_t id = RunBatch();
    ASSERT_TRUE(vqtest::WaitFor([&] { return Opened(); })) << ::testing::PrintToString(frame_.calls);
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    AStudy* study = patient_->studies.front().get();
    EXPECT_TRUE(study->keyObjects.empty());
    EXPECT_EQ(study->presentationStates.size(), 1u);
    EXPECT_EQ(ImageRequestsOf(SopOfKind(kObjectKeyObject)), 1u);

    // The failed request waits in the error list; loaded again it is answered, and its
    // completion finds no batch.
    int count = 0;
    int monitor = -1;
    std::string keySeries;
    for (const vqserver::CatalogueSeries& series : study_->series)
        for (const vqserver::CatalogueObject& object : series.objects)
            if (object.kind == kObjectKeyObject)
                keySeries = series.seriesUID;
    const std::vector<std::string> before = frame_.calls;
    const std::size_t shown = frame_.show.calls.size();
    NetManager::LoadAgainSeries(keySeries, "Archive", "", count, monitor, false);
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(vqtest::WaitFor([&] { return ImageRequestsOf(SopOfKind(kObjectKeyObject)) == 2; }));
    vqtest::WaitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(frame_.calls, before);
    EXPECT_EQ(frame_.show.calls.size(), shown);
    EXPECT_TRUE(study->keyObjects.empty());
}

TEST_F(FrameBatchesServerTest, AClickedPatientRowLoadsItsStudyThroughTheFramesOwnBatch)
{
    StartArchive();
    CVostViewApp app({});
    auto frame = std::make_unique<CBaseFrame>(frame_.monitor);
    ASSERT_EQ(frame->OnCreate(), 0);
    frame->SetOnline(true);
    frame->GetServerList().push_back(archive_);
    auto patients = std::make_unique<Allpatients>();
    ASSERT_TRUE(patients->OpenPatientListByGlobA(frame_.monitor, nullptr, "", {"Archive"}, CObjID(), true));
    frame->GetPatientView()->SetPatients(std::move(patients));
    frame->GetPatientView()->loadDataIntoListCtrl();
    // What the new list tells the study view (its clear) arrives before the click.
    while (platform::ProcessPostedMessages() > 0) {}
    APatient* clicked = frame->GetPatientView()->GetPatients()->patients.front().get();
    LS_item row;
    row.patient = clicked;
    row.studyKey = clicked->studies.front()->id.GetKey();
    frame->OnLoadPatientThumbnails(1, reinterpret_cast<platform::LPARAM>(&row));

    CStudyFormView* view = frame->GetStudyView();
    ASSERT_NE(view->GetCurrentPatient(), nullptr);
    // The study view's batch runs on the frame: the series list, then the thumbnails.
    ASSERT_TRUE(vqtest::WaitFor([&] {
        return frame->GetPendingCommands().empty() && CBaseFrameCommands::LiveCount() == 0 &&
               !Requests(*server_, vqtest::kWebSeriesList).empty();
    }));
    EXPECT_EQ(Requests(*server_, vqtest::kWebSeriesList).size(), 1u);
    const AStudy* study = view->GetCurrentPatient()->studies.front().get();
    ASSERT_FALSE(study->series.empty());
    std::size_t arrived = 0;
    for (const auto& series : study->series) {
        if (series->ThumbnailArrived) {
            ++arrived;
            EXPECT_TRUE(
                std::filesystem::exists(view->GetCurrentPatient()->PatientFolder + series->SeriesInstanceUID + ".jpg"));
        }
    }
    EXPECT_GT(arrived, 0u);
    frame.reset();
}

// Each request a batch waits for fails once at the archive (a status 500): the download layer
// posts the step's record with its failure mark, the batch goes on to its open step, and the
// failed request waits in the error list; loaded again it is answered, and that completion
// finds no batch. (The key object's failure is the test above.)
struct FrameBatchFault {
    const char* name;
    int command;
    int faultedRequest;  // the n-th request of that web command fails
    bool thumbnail;      // one image series lacks its thumbnail, and no object is asked
};

class FrameBatchesServerFaultTest : public FrameBatchesServerTest,
                                    public ::testing::WithParamInterface<FrameBatchFault> {};

TEST_P(FrameBatchesServerFaultTest, TheFailureIsToldToItsStepAndTheStudyStillOpens)
{
    const FrameBatchFault& c = GetParam();
    StartArchive();
    const std::string missing = c.thumbnail ? SeriesOfKind(kObjectImage) : std::string();
    PlaceThumbnails(missing);
    vqserver::FaultRule rule;
    rule.kind = vqserver::FaultKind::Status;
    rule.command = c.command;
    rule.firstRequest = c.faultedRequest;
    rule.times = 1;
    rule.status = 500;
    server_->AddFault(rule);

    const std::uint64_t id = RunBatch(!c.thumbnail);
    ASSERT_TRUE(vqtest::WaitFor([&] { return Opened() && CBaseFrameCommands::LiveCount() == 0; }))
        << ::testing::PrintToString(frame_.calls);
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    EXPECT_EQ(frame_.show.calls.front().rfind("SendStudyToFrames " + study_->studyUID, 0), 0u);
    AStudy* study = patient_->studies.front().get();
    EXPECT_TRUE(study->SeriesLoaded);
    const bool reportFailed = c.command == vqtest::kWebReport;
    const bool orderFailed = c.command == kWebOrder;
    const bool stateFailed = c.command == vqtest::kWebImage && !c.thumbnail;
    EXPECT_EQ(Called("ReportPane " + std::string(kReportDownloadFailedText)), reportFailed ? 1u : 0u);
    EXPECT_EQ(Called("LoadStudyReport " + study_->studyUID), reportFailed ? 0u : 1u);
    EXPECT_EQ(Called("OrderPane " + std::string(kOrderDownloadFailedText)), orderFailed ? 1u : 0u);
    EXPECT_EQ(Called("LoadStudyOrder " + study_->studyUID), orderFailed ? 0u : 1u);
    if (!c.thumbnail) {
        EXPECT_EQ(study->keyObjects.size(), 1u);
        EXPECT_EQ(study->presentationStates.size(), stateFailed ? 0u : 1u);
    } else {
        ASSERT_NE(study->FindSeries(missing, nullptr), nullptr);
        EXPECT_FALSE(study->FindSeries(missing, nullptr)->ThumbnailArrived);
    }
    ASSERT_TRUE(vqtest::WaitFor([&] { return ErrorListCount() == 1; }));

    const std::size_t asked = Requests(*server_, c.command).size();
    const std::vector<std::string> before = frame_.calls;
    const std::size_t shown = frame_.show.calls.size();
    EXPECT_EQ(LoadEverythingAgain(), 1);
    ASSERT_TRUE(vqtest::WaitFor([&] { return Requests(*server_, c.command).size() == asked + 1; }));
    ASSERT_TRUE(vqtest::WaitFor([&] { return ErrorListCount() == 0; }));
    vqtest::WaitFor([] { return false; }, std::chrono::milliseconds(300));
    vqtest::BatchTestFrame::Drain();
    EXPECT_EQ(frame_.calls, before);
    EXPECT_EQ(frame_.show.calls.size(), shown);
    if (!c.thumbnail) {
        EXPECT_EQ(study->presentationStates.size(), stateFailed ? 0u : 1u);
    } else {
        EXPECT_TRUE(std::filesystem::exists(patient_->PatientFolder + missing + ".jpg"));
        EXPECT_FALSE(study->FindSeries(missing, nullptr)->ThumbnailArrived);
    }
}

INSTANTIATE_TEST_SUITE_P(FrameBatchesServer, FrameBatchesServerFaultTest,
                         ::testing::Values(FrameBatchFault{"Report", vqtest::kWebReport, 1, false},
                                           FrameBatchFault{"Order", kWebOrder, 1, false},
                                           // The key object's image request is the first, the
                                           // state's the second.
                                           FrameBatchFault{"PresentationState", vqtest::kWebImage, 2, false},
                                           FrameBatchFault{"Thumbnail", vqtest::kWebImage, 1, true}),
                         [](const ::testing::TestParamInfo<FrameBatchFault>& info) { return info.param.name; });
