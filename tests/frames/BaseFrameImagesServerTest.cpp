// A study chosen on the frame against the real network layer and the archive test server on
// loopback: opening MR_small.dcm's study asks for its image, which lands in the cache folder of
// the test's spool root and reaches the image frame's cell; a second open asks nothing.

#include "app/VostViewApp.h"
#include "config/AppState.h"
#include "foundation/ScreenDepth.h"
#include "frames/BaseFrame.h"
#include "frames/FrameOpenMessages.h"
#include "imageframe/Workspaces.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "tests/imaging/ImagingTestTools.h"
#include "tests/net/NetManagerFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace vqtest;

class FrameImagesServerTest : public NetManagerFixture {
protected:
    static void SetUpTestSuite() { imgtest::RegisterDecoders(); }
    void TearDown() override
    {
        frame_.reset();
        app_.reset();
        gIsOnline = false;
        NetManagerFixture::TearDown();
    }

    // The series list and the study of the archive's one study, read as the lists read them.
    AStudy* LoadStudy(const vqserver::CatalogueStudy& study)
    {
        RecordingWindow lists;
        lists.Listen(RWM_LOAD_PATIENT_LIST_MSG());
        const platform::UINT seriesDone = platform::RegisterMessage("RWM_TEST_FRAME_SERIES_LIST_DONE");
        lists.Listen(seriesDone);
        auto list = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
        list->ServerNickname = "Archive";
        list->PatientID = study.patientID;
        list->Requesters.front() = DownloadNotifyRecord(lists.Handle(), RWM_LOAD_PATIENT_LIST_MSG(), 1, 0);
        EXPECT_EQ(NetManager::Push("Archive", std::move(list), 0, false), 0u);
        EXPECT_TRUE(WaitFor([&] { return lists.Count(RWM_LOAD_PATIENT_LIST_MSG()) == 1; }));
        auto series = std::make_unique<CDownloadItem>(REQUEST_GLOBB);
        series->ServerNickname = "Archive";
        series->PatientID = study.patientID;
        series->StudyUID = study.studyUID;
        series->Requesters.front() = DownloadNotifyRecord(lists.Handle(), seriesDone, 1, 0);
        EXPECT_EQ(NetManager::Push("Archive", std::move(series), 1, false), 0u);
        EXPECT_TRUE(WaitFor([&] { return lists.Count(seriesDone) == 1; }));
        if (!patients_.OpenPatientListByGlobA(0, nullptr, "", {"Archive"}, CObjID(), true) ||
            patients_.patients.size() != 1 || patients_.patients[0]->studies.size() != 1)
            return nullptr;
        APatient* patient = patients_.patients[0].get();
        AStudy* loaded = patient->studies[0].get();
        if (!patient->LoadStudySeriesFromGlobb(loaded, 0))
            return nullptr;
        loaded->SeriesLoaded = true;
        return loaded;
    }

    // The image frame's copy of the study's first image.
    AImage* ShownFirstImage() const
    {
        const APatient* patient = frame_->GetImageFrame()->GetActivePatient();
        if (patient == nullptr || patient->studies.empty() || patient->studies[0]->series.empty() ||
            patient->studies[0]->series[0]->images.empty())
            return nullptr;
        return patient->studies[0]->series[0]->images[0].get();
    }

    void Open(AStudy* study)
    {
        const platform::WindowHandle window = frame_->Messages().Handle();
        ASSERT_EQ(platform::SendMessage(window, RWM_DISPLAY_STUDY_MSG(), 0, reinterpret_cast<platform::LPARAM>(study)),
                  1);
        ASSERT_EQ(platform::SendMessage(window, RWM_GET_STUDY_DICOM_FILES_MSG(), 0,
                                        reinterpret_cast<platform::LPARAM>(study)),
                  0);
    }

    Allpatients patients_;
    std::unique_ptr<CVostViewApp> app_;
    std::unique_ptr<CBaseFrame> frame_;
};

TEST_F(FrameImagesServerTest, AnOpenedStudysImageArrivesInTheCacheAndIsShownOnce)
{
    const std::filesystem::path data = dir_ / "holdings";
    std::filesystem::create_directories(data);
    std::filesystem::copy_file(TestDataDir() / "MR_small.dcm", data / "MR_small.dcm");
    vqserver::ServerOptions options;
    options.dataFolder = data;
    vqserver::ArchiveTestServer& server = StartServer(options);
    ASSERT_EQ(server.Holdings().Studies().size(), 1u);
    const vqserver::CatalogueStudy& catalogued = server.Holdings().Studies().front();
    gDataFromINI->ImageDirectory = images_;
    gDataFromINI->LargeImagesDownloadingWarning = -1;
    gDataFromINI->resize = true;
    gDataFromINI->minsize = {100, 100};
    ServerInfo archive = Record("Archive", server, false);
    StartServices(&archive);
    AStudy* study = LoadStudy(catalogued);
    ASSERT_NE(study, nullptr);
    ASSERT_EQ(study->series.size(), 1u);
    ASSERT_EQ(study->series[0]->images.size(), 1u);

    app_ = std::make_unique<CVostViewApp>(std::vector<std::string>{});
    app_->m_bOnline = true;
    gIsOnline = true;
    gDeviceScreenBits = 32;
    frame_ = std::make_unique<CBaseFrame>(0);
    ASSERT_EQ(frame_->OnCreate(), 0);
    frame_->Place(0, 0, 900, 700, true);
    app_->GetWorkspaces().SetFrames({frame_.get()});

    Open(study);
    ASSERT_NE(ShownFirstImage(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return ShownFirstImage() != nullptr && ShownFirstImage()->IsMetaInfoLoaded(); }, 60s));
    const std::filesystem::path cached =
        PatientFolder(catalogued.patientID) / FileNameOf(catalogued.series[0].objects[0].objectName);
    bool found = false;
    const std::string stored = AImage::CheckLocalFileName(cached.string(), kObjectImage, found, false);
    ASSERT_TRUE(found) << cached;
    EXPECT_EQ(stored.rfind(images_, 0), 0u) << stored;
    EXPECT_GT(ShownFirstImage()->width, 0);
    const std::size_t asked = Requests(server, kWebImage).size();
    EXPECT_EQ(asked, 1u);

    // Opened again: the image is in the cache and nothing is asked.
    frame_->GetImageFrame()->ResetImageData();
    Open(study);
    WaitFor([] { return false; }, 300ms);
    EXPECT_EQ(Requests(server, kWebImage).size(), asked);
    ASSERT_NE(ShownFirstImage(), nullptr);
}

}  // namespace
