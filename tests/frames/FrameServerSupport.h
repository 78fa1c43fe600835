/*
 * Sets up a frame whose studies come from a running archive server, so tests can follow a download
 * from the request to the shown image. StartArchiveAndFrame has to run first: it fills the data
 * folder, starts the server and the services, downloads the study and series lists, reads them
 * into patients_ and gives the frame clones. Each study therefore exists twice, once behind Loaded
 * and once behind Listed. OpenAndWait then sends a study to the frame and returns when its first
 * image has been read, after which the Shown, CachedFiles and ImageRequests helpers tell what the
 * frame, the disk and the server saw.
 */
#pragma once
// One monitor frame against the real network layer and the archive test server on loopback, for
// the tests of closing and cache clearing: the archive holds MR_small.dcm and a copy that
// dcmodify gave another patient, study and series; the frame's patient list holds both patients
// and a study opened on the frame downloads its image into the test's spool root.

#include "app/VostViewApp.h"
#include "browser/PatientFormView.h"
#include "config/AppState.h"
#include "foundation/ScreenDepth.h"
#include "frames/BaseFrame.h"
#include "frames/FrameOpenMessages.h"
#include "imaging/AImage.h"
#include "imageframe/Workspaces.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestTools.h"
#include "tests/model/StudyListTestSupport.h"
#include "tests/net/NetManagerFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class FrameServerShown : public vqtest::NetManagerFixture {
protected:
    static void SetUpTestSuite() { imgtest::RegisterDecoders(); }
    void TearDown() override
    {
        // The frame goes before the app it was created under, and both go before the base fixture
        // is torn down. gIsOnline is a global, so without the reset the next test would start
        // on-line.
        frame_.reset();
        app_.reset();
        gIsOnline = false;
        vqtest::NetManagerFixture::TearDown();
    }

    // The archive with the two patients, the services, the app and one frame listing both.
    void StartArchiveAndFrame()
    {
        const std::filesystem::path data = dir_ / "holdings";
        std::filesystem::create_directories(data);
        std::filesystem::copy_file(vqtest::TestDataDir() / "MR_small.dcm", data / "MR_small.dcm");
        std::filesystem::copy_file(vqtest::TestDataDir() / "MR_small.dcm", data / "other.dcm");
        // copy_file carries over the source's permissions, so a read-only test file would give a
        // copy that dcmodify cannot rewrite. The add option leaves the other permission bits
        // alone.
        std::filesystem::permissions(data / "other.dcm", std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        int exitCode = -1;
        // The -nb option keeps dcmodify from leaving a backup file in the folder that the server
        // reads. The image gets a new instance UID as well, or both patients would share one image
        // identity.
        vqtest::RunAndCapture({"dcmodify", "-q", "-nb", "-m", "(0010,0020)=OTHER-PATIENT", "-m",
                               "(0010,0010)=Other^Patient", "-m", "(0020,000D)=1.2.826.0.1.54.1", "-m",
                               "(0020,000E)=1.2.826.0.1.54.2", "-m", "(0008,0018)=1.2.826.0.1.54.5",
                               (data / "other.dcm").string()},
                              &exitCode);
        ASSERT_EQ(exitCode, 0);
        vqserver::ServerOptions options;
        options.dataFolder = data;
        server_ = &StartServer(options);
        // Two studies show that the changed identifiers took effect; an unmodified copy would fall
        // into the same study as the first file.
        ASSERT_EQ(server_->Holdings().Studies().size(), 2u);
        gDataFromINI->ImageDirectory = images_;
        gDataFromINI->LargeImagesDownloadingWarning = -1;
        gDataFromINI->resize = true;
        gDataFromINI->minsize = {100, 100};
        ServerInfo archive = Record("Archive", *server_, false);
        StartServices(&archive);
        // A failed ASSERT inside LoadStudyList only leaves that method, so the wrapper is needed
        // to stop the setup here as well.
        for (const vqserver::CatalogueStudy& study : server_->Holdings().Studies())
            ASSERT_NO_FATAL_FAILURE(LoadStudyList(study));
        // Reading comes after the loop because LoadStudyList returns only once both lists of a
        // study have been reported as done.
        ASSERT_TRUE(patients_.OpenPatientListByGlobA(0, nullptr, "", {"Archive"}, CObjID(), true));
        ASSERT_EQ(patients_.patients.size(), 2u);
        for (const auto& patient : patients_.patients) {
            ASSERT_EQ(patient->studies.size(), 1u);
            ASSERT_TRUE(patient->LoadStudySeriesFromGlobb(patient->studies[0].get(), 0));
            patient->studies[0]->SeriesLoaded = true;
        }

        app_ = std::make_unique<CVostViewApp>(std::vector<std::string>{});
        app_->m_bOnline = true;
        gIsOnline = true;
        gDeviceScreenBits = 32;
        frame_ = std::make_unique<CBaseFrame>(0);
        ASSERT_EQ(frame_->OnCreate(), 0);
        frame_->Place(0, 0, 900, 700, true);
        // The workspaces get a plain pointer; frame_ remains the owner.
        app_->GetWorkspaces().SetFrames({frame_.get()});
        // SetPatients takes ownership of the list, so the frame is given clones and patients_
        // keeps its own objects.
        auto list = std::make_unique<Allpatients>();
        for (const auto& patient : patients_.patients)
            list->AddPatient(patient->Clone(true));
        frame_->GetPatientView()->SetPatients(std::move(list));
        frame_->GetPatientView()->loadDataIntoListCtrl();
    }

    // The archive's study of the patient and the frame's patient-list copy of it.
    const vqserver::CatalogueStudy& Catalogued(const std::string& patientID) const
    {
        // An unknown patient ID gives the first study, because a reference has to be returned.
        // That needs a non-empty archive, which StartArchiveAndFrame has checked.
        for (const vqserver::CatalogueStudy& study : server_->Holdings().Studies())
            if (study.patientID == patientID)
                return study;
        return server_->Holdings().Studies().front();
    }
    APatient* Listed(const std::string& patientID) const
    {
        for (const auto& patient : frame_->GetPatientView()->GetPatients()->patients)
            if (patient->id.GetUID() == patientID)
                return patient.get();
        return nullptr;
    }
    // Taking studies[0] relies on the check in StartArchiveAndFrame that each patient has exactly
    // one study. An unknown ID gives null, which OpenAndWait turns into a test failure.
    AStudy* Loaded(const std::string& patientID) const
    {
        for (const auto& patient : patients_.patients)
            if (patient->id.GetUID() == patientID)
                return patient->studies[0].get();
        return nullptr;
    }

    // Opens the study on the frame and waits until its image is read from the cache folder.
    void OpenAndWait(AStudy* study)
    {
        ASSERT_NE(study, nullptr);
        // SendMessage returns after the window has handled the message, so the display step is
        // complete before the files are asked for. The study travels as a raw pointer and must
        // stay alive meanwhile.
        const platform::WindowHandle window = frame_->Messages().Handle();
        ASSERT_EQ(platform::SendMessage(window, RWM_DISPLAY_STUDY_MSG(), 0, reinterpret_cast<platform::LPARAM>(study)),
                  1);
        ASSERT_EQ(platform::SendMessage(window, RWM_GET_STUDY_DICOM_FILES_MSG(), 0,
                                        reinterpret_cast<platform::LPARAM>(study)),
                  0);
        // The image is looked up anew on each poll, since there is none until the frame shows the
        // study.
        ASSERT_TRUE(
            vqtest::WaitFor([&] { return ShownFirstImage() != nullptr && ShownFirstImage()->IsMetaInfoLoaded(); },
                            std::chrono::seconds(60)));
    }

    // The files the cache holds for the patient (its image, in the stored quality, and the
    // thumbnail the lists asked for).
    std::vector<std::string> CachedFiles(const std::string& patientID) const
    {
        return FilesBelow(PatientFolder(patientID));
    }

    // Gives null when any level from patient down to image is still empty, so it can be polled
    // while a study is opening.
    AImage* ShownFirstImage() const
    {
        const APatient* patient = frame_->GetImageFrame()->GetActivePatient();
        if (patient == nullptr || patient->studies.empty() || patient->studies[0]->series.empty() ||
            patient->studies[0]->series[0]->images.empty())
            return nullptr;
        return patient->studies[0]->series[0]->images[0].get();
    }
    std::string ShownPatientID() const
    {
        const APatient* patient = frame_->GetImageFrame()->GetActivePatient();
        return patient != nullptr ? patient->id.GetUID() : std::string();
    }

    // Counts what reached the server, so an unchanged number shows that no image was requested
    // again.
    std::size_t ImageRequests() const { return Requests(*server_, vqtest::kWebImage).size(); }

    // The first is the ID that MR_small.dcm carries; the second must stay equal to the (0010,0020)
    // value passed to dcmodify.
    static constexpr const char* kFirstPatient = "4MR1";
    static constexpr const char* kOtherPatient = "OTHER-PATIENT";

    vqserver::ArchiveTestServer* server_ = nullptr;
    Allpatients patients_;
    std::unique_ptr<CVostViewApp> app_;
    std::unique_ptr<CBaseFrame> frame_;

private:
    // The patient list and the series list of one study, as the lists ask for them.
    void LoadStudyList(const vqserver::CatalogueStudy& study)
    {
        vqtest::RecordingWindow lists;
        lists.Listen(RWM_LOAD_PATIENT_LIST_MSG());
        // The series request reports with a message of its own, so its completion is not counted
        // as a patient list's.
        const platform::UINT seriesDone = platform::RegisterMessage("RWM_TEST_FRAME_SERVER_SERIES_DONE");
        lists.Listen(seriesDone);
        auto list = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
        list->ServerNickname = "Archive";
        list->PatientID = study.patientID;
        list->Requesters.front() = DownloadNotifyRecord(lists.Handle(), RWM_LOAD_PATIENT_LIST_MSG(), 1, 0);
        ASSERT_EQ(NetManager::Push("Archive", std::move(list), 0, false), 0u);
        // The window is local to this method, so each request is waited for before the method ends
        // and its handle goes away.
        ASSERT_TRUE(vqtest::WaitFor([&] { return lists.Count(RWM_LOAD_PATIENT_LIST_MSG()) == 1; }));
        auto series = std::make_unique<CDownloadItem>(REQUEST_GLOBB);
        series->ServerNickname = "Archive";
        series->PatientID = study.patientID;
        series->StudyUID = study.studyUID;
        series->Requesters.front() = DownloadNotifyRecord(lists.Handle(), seriesDone, 1, 0);
        ASSERT_EQ(NetManager::Push("Archive", std::move(series), 1, false), 0u);
        ASSERT_TRUE(vqtest::WaitFor([&] { return lists.Count(seriesDone) == 1; }));
    }
};
