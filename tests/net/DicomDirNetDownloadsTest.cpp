// The export list's queue on the network manager: without a running manager the request is
// refused (and freed), so the export list sees the push fail instead of waiting for nothing;
// with one, the export list's requests run on its DICOMDIR download thread.

#include "net/DicomDirNetDownloads.h"

#include "cache/DicomDir.h"
#include "cache/DicomDirMediaSession.h"
#include "cache/DicomDirProgressDlg.h"
#include "cache/DicomDirSession.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadTables.h"
#include "foundation/UtilitiesFiles.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/net/NetManagerFixture.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

namespace vqtest {
namespace {

namespace fs = std::filesystem;

TEST(DicomDirNetDownloads, RefusedWithoutTheManager)
{
    CDicomDirNetDownloads downloads;
    EXPECT_FALSE(downloads.PushMediaRequest(std::make_unique<CDownloadItem>(DICOMDIR_GET_GLOBS)));
}

// The export list over the real network layer: the frame's series go as requests 51 and 52
// through the network manager to its DICOMDIR download thread, whose media session writes the
// export folder; the progress dialog follows the thread's start and finish messages through
// the frame's open-dialog slot and closes by its timer. The cached files are copies of
// MR_small.dcm given a series of their own with dcmodify, made here.
class DicomDirExportFlowTest : public NetManagerFixture {
protected:
    class Frame : public IDicomDirFrame {
    public:
        Frame()
        {
            window.OnMessage(RWM_START_DICOMDIR_PROCESS_SERIES(), [this](platform::WPARAM w, platform::LPARAM) {
                started.push_back(*reinterpret_cast<const std::string*>(w));
                if (openDialog != nullptr)
                    openDialog->SetCurrentItem(started.back());
                if (onStart)
                    onStart();
                return platform::LRESULT(0);
            });
            window.OnMessage(RWM_FINISH_DICOMDIR_PROCESS_SERIES(), [this](platform::WPARAM w, platform::LPARAM) {
                finished.push_back(*reinterpret_cast<const std::string*>(w));
                if (openDialog != nullptr)
                    openDialog->StepDone();
                return platform::LRESULT(0);
            });
            window.OnMessage(RWM_DICOMDIR_GET_GLOBS_MSG(), [this](platform::WPARAM w, platform::LPARAM) {
                listsRead.push_back(static_cast<int>(w));
                return platform::LRESULT(0);
            });
        }
        bool IsDicomDirMode() const override { return true; }
        bool IsDicomDirReadOnly() const override { return false; }
        const Allpatients* GetDicomDirPatients() const override { return &patients; }
        platform::WindowHandle GetDicomDirWindow() const override { return window.Handle(); }
        int GetMonitorIndex() const override { return 0; }
        std::string GetLoginPassword() const override { return "demo"; }
        std::optional<PatientNameAnswer> AskPatientName(const std::string& current) override
        {
            return PatientNameAnswer{current, true};
        }
        void ShowPatientNameError(const std::string&) override {}
        platform::WindowHandle GetMainWindow() const override { return mainWindow.Handle(); }
        void SetOpenProgressDialog(CDicomDirProgressDlg* dialog) override
        {
            openDialog = dialog;
            if (dialog != nullptr)
                ++dialogs;
        }
        void ResetDicomDirListState() override {}

        Allpatients patients;
        RecordingWindow window;
        RecordingWindow mainWindow;
        CDicomDirProgressDlg* openDialog = nullptr;
        int dialogs = 0;
        std::vector<std::string> started;
        std::vector<std::string> finished;
        std::vector<int> listsRead;
        // Runs while the download thread waits for the start message to be handled.
        std::function<void()> onStart;
    };

    void SetUp() override
    {
        NetManagerFixture::SetUp();
        if (IsSkipped())
            return;
        SetDicomDirSessionFactory(CreateDicomDirMediaSession);
        SetDicomDirDownloads(&downloads_);
        ServerInfo archive = Record("Archive", StartServer(), false);
        StartServices(&archive);
        CDataFromINI::CExportToCDData exportData;
        exportData.exportFolder = (dir_ / "export").string();
        fs::create_directories(exportData.exportFolder);
        exportData.addViewer = false;
        ASSERT_TRUE(NetManager::UpdateCDExportData(exportData, true));
        patient_ = frame_.patients.AddPatient(std::make_unique<APatient>(CObjID("Archive", "", "P1"), "", "", nullptr));
        patient_->PatientName = "DOE^JOHN";
        study_ = patient_->AddStudy(std::make_unique<AStudy>());
        study_->id = CObjID("Archive", "", kStudy);
        study_->StudyKey = study_->id.GetKey();
        exportList_.Attach(&frame_);
    }
    void TearDown() override
    {
        SetDicomDirDownloads(nullptr);
        SetDicomDirSessionFactory({});
        NetManagerFixture::TearDown();
    }

    // A cached series of `count` copies of MR_small.dcm in the study of patient P1.
    ASeries* CachedSeries(const std::string& seriesUid, int count)
    {
        const std::string folder = CUtilities::GetCacheFolder(images_, CObjID("Archive", "", "P1"));
        fs::create_directories(folder);
        ASeries* series = study_->AddSeries(std::make_unique<ASeries>());
        series->SeriesInstanceUID = seriesUid;
        series->ObjectKind = kObjectImage;
        for (int i = 0; i < count; ++i) {
            const fs::path path = fs::path(folder) / (seriesUid + "-" + std::to_string(i) + ".dcm");
            fs::copy_file(TestDataDir() / "MR_small.dcm", path);
            EXPECT_EQ(RunToolToFile("dcmodify",
                                    {"-nb", "-gin", "-m", "(0020,000e)=" + seriesUid, "-m",
                                     std::string("(0020,000d)=") + kStudy, "-m", "(0010,0020)=P1", "-m",
                                     "(0010,0010)=DOE^JOHN", path.string()},
                                    "/dev/null"),
                      0);
            AImage* image = series->AddImage(std::make_unique<AImage>());
            image->fullLocalPath = path.string();
            image->fileName = path.filename().string();
            image->objectKind = kObjectImage;
            image->parentSeries = series;
        }
        return series;
    }

    // The test data's files as they are, cached under their own patient, study and series; the
    // key objects form series of their own kind. The frame lists each patient.
    AStudy* CachedStudyOf(const std::vector<fs::path>& files)
    {
        AStudy* study = nullptr;
        for (const fs::path& file : files) {
            DcmFileFormat format;
            if (format.loadFile(file.c_str()).bad())
                return nullptr;
            DcmDataset* data = format.getDataset();
            const auto text = [data](const DcmTagKey& tag) {
                OFString value;
                data->findAndGetOFString(tag, value);
                return std::string(value.c_str());
            };
            const CObjID patientId("Archive", "", text(DCM_PatientID));
            APatient* patient = frame_.patients.FindPatient(patientId, nullptr);
            if (patient == nullptr) {
                patient = frame_.patients.AddPatient(std::make_unique<APatient>(patientId, "", "", nullptr));
                patient->PatientName = text(DCM_PatientName);
            }
            const CObjID studyId("Archive", "", text(DCM_StudyInstanceUID));
            study = patient->FindStudy(studyId, nullptr);
            if (study == nullptr) {
                study = patient->AddStudy(std::make_unique<AStudy>());
                study->id = studyId;
                study->StudyKey = studyId.GetKey();
            }
            const bool keyObject = text(DCM_Modality) == "KO";
            ASeries* series = study->FindSeries(text(DCM_SeriesInstanceUID), nullptr);
            if (series == nullptr) {
                series = study->AddSeries(std::make_unique<ASeries>());
                series->SeriesInstanceUID = text(DCM_SeriesInstanceUID);
                series->ObjectKind = keyObject ? kObjectKeyObject : kObjectImage;
            }
            const std::string folder = CUtilities::GetCacheFolder(images_, patientId);
            fs::create_directories(folder);
            const fs::path cached = fs::path(folder) / (text(DCM_SOPInstanceUID) + ".dcm");
            fs::copy_file(file, cached, fs::copy_options::overwrite_existing);
            AImage* image = series->AddImage(std::make_unique<AImage>());
            image->fullLocalPath = cached.string();
            image->fileName = cached.filename().string();
            image->ImageSopUID = text(DCM_SOPInstanceUID);
            image->objectKind = keyObject ? kObjectKeyObject : kObjectImage;
            image->parentSeries = series;
        }
        return study;
    }

    // The series instance UIDs the export folder's DICOMDIR lists (dcmdump's reading).
    std::set<std::string> ExportedSeries() const
    {
        std::set<std::string> uids;
        int code = -1;
        const std::string dump =
            RunAndCapture({"dcmdump", "-q", "+P", "SeriesInstanceUID", (dir_ / "export" / "DICOMDIR").string()}, &code);
        std::istringstream lines(dump);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t open = line.find('[');
            if (open != std::string::npos)
                uids.insert(line.substr(open + 1, line.find(']') - open - 1));
        }
        return uids;
    }

    static constexpr const char* kStudy = "1.2.826.0.1.3680043.2.1125.9.7";
    CDicomDirNetDownloads downloads_;
    Frame frame_;
    CDicomDir exportList_;
    APatient* patient_ = nullptr;
    AStudy* study_ = nullptr;
};

TEST_F(DicomDirExportFlowTest, SeriesGoThroughTheDownloadThreadIntoTheExportFolderAndOutAgain)
{
    ASeries* first = CachedSeries("1.2.826.0.1.3680043.2.1125.9.7.1", 2);
    ASeries* second = CachedSeries("1.2.826.0.1.3680043.2.1125.9.7.2", 1);
    // A stuck thread would leave the dialog open: the watchdog closes whatever is modal.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
        ADD_FAILURE() << "the dialog did not close";
        if (frame_.openDialog != nullptr)
            frame_.openDialog->done(QDialog::Rejected);
    });
    watchdog.start(60000);

    ASSERT_TRUE(exportList_.OnSendSeriesToDicomDir({first, second}));
    // The export dialog, then the read of the export folder.
    EXPECT_EQ(frame_.dialogs, 2);
    EXPECT_EQ(frame_.openDialog, nullptr);
    EXPECT_EQ(frame_.started, (std::vector<std::string>{first->SeriesInstanceUID, second->SeriesInstanceUID, ""}));
    EXPECT_EQ(frame_.finished, frame_.started);
    // The read of the export folder tells the frame once (the frame loads its list whatever the wParam).
    EXPECT_EQ(frame_.listsRead.size(), 1u);
    EXPECT_EQ(GetMonitorCounter(0), 0);
    EXPECT_EQ(ExportedSeries(), (std::set<std::string>{first->SeriesInstanceUID, second->SeriesInstanceUID}));

    frame_.started.clear();
    frame_.finished.clear();
    exportList_.RemoveSeriesList({first});
    EXPECT_EQ(frame_.started.front(), first->SeriesInstanceUID);
    EXPECT_EQ(ExportedSeries(), std::set<std::string>{second->SeriesInstanceUID});
    EXPECT_EQ(GetMonitorCounter(0), 0);
    watchdog.stop();
}

TEST_F(DicomDirExportFlowTest, CancelTakesTheWaitingSeriesOffTheQueueAndTheRunningOneEnds)
{
    std::vector<ASeries*> series;
    for (int i = 1; i <= 4; ++i)
        series.push_back(CachedSeries("1.2.826.0.1.3680043.2.1125.9.7." + std::to_string(i), 1));
    // The main window's part until the main frame has it: the waiting series leave the queues.
    std::vector<std::string> popped;
    int removed = 0;
    frame_.mainWindow.OnMessage(RWM_UPLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(), [&](platform::WPARAM w, platform::LPARAM) {
        const auto* key = reinterpret_cast<const SeriesQueueKey*>(w);
        popped.push_back(key->seriesUID);
        int monitor = -1;
        NetManager::PopAllForSeries(key->seriesUID, key->serverNickname, key->facilityKey, removed, monitor, true);
        return platform::LRESULT(0);
    });
    // The user presses Cancel while the first series is being copied: the thread waits in its
    // start message meanwhile, so the other three are still queued.
    bool pressed = false;
    frame_.onStart = [&] {
        if (pressed || frame_.openDialog == nullptr)
            return;
        pressed = true;
        QEventLoop wait;
        QTimer::singleShot(0, [&] {
            static_cast<QPushButton*>(frame_.openDialog->Control(CDicomDirProgressDlg::IDC_BUTTON))->click();
            wait.quit();
        });
        wait.exec();
    };
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
        ADD_FAILURE() << "the dialog did not close";
        if (frame_.openDialog != nullptr)
            frame_.openDialog->done(QDialog::Rejected);
    });
    watchdog.start(60000);
    ASSERT_TRUE(exportList_.OnSendSeriesToDicomDir({series[0], series[1], series[2], series[3]}));
    watchdog.stop();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(popped, (std::vector<std::string>{series[1]->SeriesInstanceUID, series[2]->SeriesInstanceUID,
                                                series[3]->SeriesInstanceUID}));
    // What the thread had not yet taken left the real queue and never ran; a request it had
    // already taken with the first one still runs. The folder holds exactly what ran.
    EXPECT_GE(removed, 1);
    ASSERT_FALSE(frame_.started.empty());
    EXPECT_EQ(frame_.started.back(), "") << "the folder is read again at the end";
    std::set<std::string> ran(frame_.started.begin(), frame_.started.end() - 1);
    EXPECT_EQ(ran.size(), 1u + (3u - static_cast<unsigned>(removed)));
    EXPECT_EQ(ran.count(series[0]->SeriesInstanceUID), 1u);
    EXPECT_EQ(ExportedSeries(), ran);
    EXPECT_EQ(GetMonitorCounter(0), 0);
}

TEST_F(DicomDirExportFlowTest, StudiesOfTheTestDataGoOneRequestPerImageSeries)
{
    AStudy* mr = CachedStudyOf({TestDataDir() / "MR_small.dcm"});
    std::vector<fs::path> pet;
    for (const auto& entry : fs::recursive_directory_iterator(TestDataDir() / "kos-pet"))
        if (entry.is_regular_file() && entry.path().extension() == ".dcm")
            pet.push_back(entry.path());
    std::sort(pet.begin(), pet.end());
    AStudy* kosPet = CachedStudyOf(pet);
    ASSERT_NE(mr, nullptr);
    ASSERT_NE(kosPet, nullptr);
    ASSERT_EQ(kosPet->series.size(), 3u);  // the PET images and two key-object series

    ASSERT_TRUE(exportList_.OnSendStudyToDicomDir(mr));
    ASSERT_TRUE(exportList_.OnSendStudyToDicomDir(kosPet));
    // One copy per image series, in order, then a read of the folder after each study.
    std::string petSeries;
    for (const auto& series : kosPet->series)
        if (series->ObjectKind == kObjectImage)
            petSeries = series->SeriesInstanceUID;
    EXPECT_EQ(frame_.started, (std::vector<std::string>{mr->series.front()->SeriesInstanceUID, "", petSeries, ""}));
    EXPECT_EQ(frame_.finished, frame_.started);
    EXPECT_EQ(ExportedSeries(), (std::set<std::string>{mr->series.front()->SeriesInstanceUID, petSeries}));
    EXPECT_EQ(GetMonitorCounter(0), 0);
}

}  // namespace
}  // namespace vqtest
