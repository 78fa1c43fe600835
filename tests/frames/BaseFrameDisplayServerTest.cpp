// A study sent to the frame before its series list is known, against the real network layer and
// the archive test server on loopback: the frame's update batch reads the series list, its
// display step shows the study on the real frame, and the study's image arrives in the shown cell.
// The study view's study is not held across the batch: the series list replaces the view's
// patient.

#include "app/VostViewApp.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "config/AppState.h"
#include "foundation/ScreenDepth.h"
#include "frames/BaseFrame.h"
#include "frames/BaseFrameCommands.h"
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

class FrameDisplayServerTest : public NetManagerFixture {
protected:
    static void SetUpTestSuite() { imgtest::RegisterDecoders(); }
    void TearDown() override
    {
        frame_.reset();
        app_.reset();
        gIsOnline = false;
        NetManagerFixture::TearDown();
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

    std::unique_ptr<CVostViewApp> app_;
    std::unique_ptr<CBaseFrame> frame_;
};

TEST_F(FrameDisplayServerTest, AStudyWithoutItsSeriesListIsShownAfterTheFramesBatch)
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

    // The patient list as a search fills it: the study without its series.
    RecordingWindow lists;
    lists.Listen(RWM_LOAD_PATIENT_LIST_MSG());
    auto request = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
    request->ServerNickname = "Archive";
    request->PatientID = catalogued.patientID;
    request->Requesters.front() = DownloadNotifyRecord(lists.Handle(), RWM_LOAD_PATIENT_LIST_MSG(), 1, 0);
    ASSERT_EQ(NetManager::Push("Archive", std::move(request), 0, false), 0u);
    ASSERT_TRUE(WaitFor([&] { return lists.Count(RWM_LOAD_PATIENT_LIST_MSG()) == 1; }));

    app_ = std::make_unique<CVostViewApp>(std::vector<std::string>{});
    app_->m_bOnline = true;
    gIsOnline = true;
    gDeviceScreenBits = 32;
    frame_ = std::make_unique<CBaseFrame>(0);
    ASSERT_EQ(frame_->OnCreate(), 0);
    frame_->SetOnline(true);
    frame_->GetServerList().push_back(archive);
    frame_->Place(0, 0, 900, 700, true);
    app_->GetWorkspaces().SetFrames({frame_.get()});
    auto patients = std::make_unique<Allpatients>();
    ASSERT_TRUE(patients->OpenPatientListByGlobA(0, nullptr, "", {"Archive"}, CObjID(), true));
    ASSERT_EQ(patients->patients.size(), 1u);
    frame_->GetPatientView()->SetPatients(std::move(patients));
    frame_->GetPatientView()->loadDataIntoListCtrl();
    while (platform::ProcessPostedMessages() > 0) {}
    // The study view takes the patient, as a click on its row gives it.
    APatient* listed = frame_->GetPatientView()->GetPatients()->patients.front().get();
    frame_->GetStudyView()->SetPatient(listed);
    APatient* patient = frame_->GetStudyView()->GetCurrentPatient();
    ASSERT_NE(patient, nullptr);
    ASSERT_EQ(patient->studies.size(), 1u);
    AStudy* study = patient->studies.front().get();
    ASSERT_FALSE(study->SeriesLoaded);

    const CFrameWndArray targets{frame_.get()};
    platform::SendMessage(frame_->Messages().Handle(), RWM_SEND_STUDY_TO_FRAMES_MSG(),
                          reinterpret_cast<platform::WPARAM>(study), reinterpret_cast<platform::LPARAM>(&targets));
    EXPECT_EQ(ShownFirstImage(), nullptr) << "nothing is shown before the batch's display step";
    ASSERT_EQ(frame_->GetPendingCommands().size(), 1u);

    ASSERT_TRUE(WaitFor([&] { return ShownFirstImage() != nullptr && frame_->GetPendingCommands().empty(); }, 60s));
    EXPECT_EQ(Requests(server, kWebSeriesList).size(), 1u);
    AStudy* shown = frame_->GetImageFrame()->GetActivePatient()->studies[0].get();
    EXPECT_EQ(shown->id.GetUID(), catalogued.studyUID);
    ASSERT_EQ(shown->series.size(), 1u) << "the series the batch read";
    // No user logged on here, so the frame does not ask for the images itself; asked as the
    // display step asks, the image arrives in the shown cell.
    ASSERT_EQ(platform::SendMessage(frame_->Messages().Handle(), RWM_GET_STUDY_DICOM_FILES_MSG(), 0,
                                    reinterpret_cast<platform::LPARAM>(shown)),
              0);
    ASSERT_TRUE(WaitFor([&] { return ShownFirstImage()->IsMetaInfoLoaded(); }, 60s));
    EXPECT_GT(ShownFirstImage()->width, 0);
}

}  // namespace
