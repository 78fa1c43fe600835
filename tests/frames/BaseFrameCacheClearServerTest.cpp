// The deletion of locally cached images against the real cache: two patients downloaded from the
// archive test server into the test's spool root, then deleted from the frame's Utilities
// commands. The files, the folders and the activity log are checked on disk.

#include "browser/CS_item.h"
#include "browser/StudyFormView.h"
#include "browser/VostList1.h"
#include "foundation/UserActivityLog.h"
#include "platform/Notice.h"
#include "tests/frames/FrameServerSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

class BaseFrameCacheClearServer : public FrameServerShown {
protected:
    void SetUp() override
    {
        FrameServerShown::SetUp();
        std::filesystem::create_directories(dir_ / "activity");
        ASSERT_TRUE(log_.Create("activity", (dir_ / "activity").string(), (dir_ / "activity-backup").string()));
    }

    std::string LogText() const
    {
        std::ifstream in(log_.GetLogFileName());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Both patients' images in the cache; the other patient is shown.
    void DownloadBoth()
    {
        ASSERT_NO_FATAL_FAILURE(StartArchiveAndFrame());
        ASSERT_NO_FATAL_FAILURE(OpenAndWait(Loaded(kFirstPatient)));
        frame_->OnCommand(CBaseFrame::ID_CLOSEALL);
        ASSERT_NO_FATAL_FAILURE(OpenAndWait(Loaded(kOtherPatient)));
        ASSERT_EQ(ShownPatientID(), kOtherPatient);
        ASSERT_FALSE(CachedFiles(kFirstPatient).empty());
        ASSERT_FALSE(CachedFiles(kOtherPatient).empty());
        for (const char* patient : {kFirstPatient, kOtherPatient})
            Listed(patient)->studies[0]->DownloadState = 1;
    }

    UserActivityLog log_;
};

TEST_F(BaseFrameCacheClearServer, APatientsDeleteTakesItsWholeFolderButNoLinkTargetAndNoOtherPatient)
{
    ASSERT_NO_FATAL_FAILURE(DownloadBoth());
    // A file the cache's index does not name, and a link to a file outside the spool root.
    const std::filesystem::path folder = PatientFolder(kFirstPatient);
    std::ofstream(folder / "stray.txt") << "not in the index";
    const std::filesystem::path outside = dir_ / "outside.dcm";
    std::filesystem::copy_file(vqtest::TestDataDir() / "MR_small.dcm", outside);
    std::filesystem::create_symlink(outside, folder / "link.dcm");

    frame_->GetPatientView()->SelectPatient(Listed(kFirstPatient));
    platform::ScriptedNoticeAnswerer answers({});
    frame_->OnCommand(CBaseFrame::ID_CACHE_CLEAR_PATIENT);
    platform::ProcessPostedMessages();

    EXPECT_TRUE(answers.Requests().empty());  // no question for a patient
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_EQ(vqtest::RunAndCapture({"md5sum", outside.string()}).substr(0, 32),
              vqtest::RunAndCapture({"md5sum", (vqtest::TestDataDir() / "MR_small.dcm").string()}).substr(0, 32));
    EXPECT_FALSE(CachedFiles(kOtherPatient).empty());
    // The monitor shows the other patient: it keeps its images.
    EXPECT_EQ(ShownPatientID(), kOtherPatient);
    EXPECT_EQ(Listed(kFirstPatient)->studies[0]->DownloadState, 0);
    EXPECT_EQ(Listed(kOtherPatient)->studies[0]->DownloadState, 1);
    const std::string text = LogText();
    const std::size_t line = text.find("DeleteLocalImagesFor");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(text.find("PatientName:" + Listed(kFirstPatient)->PatientName + " PatientId:", line), std::string::npos);
}

TEST_F(BaseFrameCacheClearServer, AllLocalImagesGoOnlyAfterYes)
{
    ASSERT_NO_FATAL_FAILURE(DownloadBoth());
    {
        platform::ScriptedNoticeAnswerer answers({platform::IDNO});
        frame_->OnCommand(CBaseFrame::ID_CACHE_CLEAR_ALL);
        platform::ProcessPostedMessages();
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].caption, "Are You Sure?");
    }
    EXPECT_FALSE(CachedFiles(kFirstPatient).empty());
    EXPECT_FALSE(CachedFiles(kOtherPatient).empty());
    EXPECT_EQ(ShownPatientID(), kOtherPatient);
    EXPECT_EQ(LogText().find("DeleteAllLocalImages"), std::string::npos);

    platform::ScriptedNoticeAnswerer answers({platform::IDYES});
    frame_->OnCommand(CBaseFrame::ID_CACHE_CLEAR_ALL);
    platform::ProcessPostedMessages();
    EXPECT_TRUE(FilesBelow(images_).empty());
    EXPECT_EQ(ShownPatientID(), "");
    for (const char* patient : {kFirstPatient, kOtherPatient}) {
        ASSERT_NE(Listed(patient), nullptr);
        EXPECT_LE(Listed(patient)->studies[0]->DownloadState, 0);
    }
    EXPECT_NE(LogText().find("DeleteAllLocalImages"), std::string::npos);
}

TEST_F(BaseFrameCacheClearServer, AStudyOpenedRightAfterTheDeletionOfAllImagesArrivesWhole)
{
    ASSERT_NO_FATAL_FAILURE(DownloadBoth());
    // Each round deletes everything and at once opens a study again: the download threads are
    // idle when the deletion empties their queues, and the new study's image must still come.
    for (const char* patient : {kFirstPatient, kOtherPatient, kFirstPatient}) {
        const std::size_t requests = ImageRequests();
        {
            platform::ScriptedNoticeAnswerer answers({platform::IDYES});
            frame_->OnCommand(CBaseFrame::ID_CACHE_CLEAR_ALL);
            platform::ProcessPostedMessages();
        }
        ASSERT_TRUE(FilesBelow(images_).empty());
        ASSERT_EQ(ShownPatientID(), "");
        ASSERT_NO_FATAL_FAILURE(OpenAndWait(Loaded(patient))) << patient;
        EXPECT_EQ(ShownPatientID(), patient);
        EXPECT_GT(ImageRequests(), requests) << "the image came from the archive again";
        EXPECT_FALSE(CachedFiles(patient).empty()) << patient;
    }
}

TEST_F(BaseFrameCacheClearServer, AStudysDeleteTakesThePatientsLastStudyAndWritesTheFallbackText)
{
    ASSERT_NO_FATAL_FAILURE(DownloadBoth());
    // The study list shows the shown patient's study, selected.
    CStudyFormView* view = frame_->GetStudyView();
    view->SetPatient(Listed(kOtherPatient));
    platform::ProcessPostedMessages();
    CVostList1& list = view->List();
    ASSERT_FALSE(list.Items().empty());
    list.SelectCSItem(list.Items()[0].get(), Qt::NoModifier);
    ASSERT_NE(view->GetFirstSelectedStudy(), nullptr);
    frame_->OnCommand(CBaseFrame::ID_CACHE_CLEAR_STUDY);
    platform::ProcessPostedMessages();
    // The patient's only study went, and with it the patient's folder; the monitor showing the
    // patient closed.
    EXPECT_FALSE(std::filesystem::exists(PatientFolder(kOtherPatient)));
    EXPECT_FALSE(CachedFiles(kFirstPatient).empty());
    EXPECT_EQ(ShownPatientID(), "");
    const std::string text = LogText();
    // The action table has no text for this action: its fallback text stands.
    const std::size_t line = text.find("Unknown");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.find("PatientName:" + Listed(kOtherPatient)->PatientName + " PatientId:", line), std::string::npos);
    EXPECT_NE(text.find(" StudyId:", line), std::string::npos);
}

}  // namespace
