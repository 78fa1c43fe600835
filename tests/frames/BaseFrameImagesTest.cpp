/*
 * Checks which image downloads a frame asks for, in what order and with what priority, and how it
 * takes in a finished one. The fixture records pushes instead of fetching anything, so a test can
 * read the requests, refuse one by its number, or play the download thread by writing the file and
 * notifying the requesters. Patients are made either with their images cached or without, and only
 * missing images lead to requests. Most tests open a study first, because the frame treats series
 * it does not show differently.
 */
#include "browser/BrowserMessages.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "frames/FrameOpenMessages.h"
#include "model/KeyObject.h"
#include "net/StudyPrefetch.h"
#include "platform/Notice.h"
#include "tests/frames/OpenPathTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using vqopen::OpenPathTest;
using Strings = std::vector<std::string>;

class FrameImageRequests : public OpenPathTest {
protected:
    // The base set-up must be called explicitly, since this override replaces it. A failed frame
    // count ends the set-up before the first element is read, and the test body is then skipped.
    // The value -1 turns off the warning about large downloads.
    void SetUp() override
    {
        OpenPathTest::SetUp();
        frames_ = MakeFrames(1);
        ASSERT_EQ(frames_.size(), 1u);
        frame_ = frames_[0];
        env_.settings.LargeImagesDownloadingWarning = -1;
    }
    // The pointer travels untyped, so the caller must pass the kind of object the message expects:
    // a study, a series or an array of series.
    platform::LRESULT Send(platform::UINT message, platform::WPARAM wParam, const void* object)
    {
        return platform::SendMessage(frame_->Messages().Handle(), message, wParam,
                                     reinterpret_cast<platform::LPARAM>(object));
    }
    // Shows the study in the frame's image frame.
    void Open(AStudy* study, bool add = false)
    {
        // With add set, the study joins those already shown, which the tests with two studies rely
        // on.
        ASSERT_EQ(Send(RWM_DISPLAY_STUDY_MSG(), add ? 1 : 0, study), 1);
        vqbaseframe::PumpFrames();
    }
    // The image frame's copy of the image of that file (shown in a cell or not; a loaded image
    // has the file's own UID).
    AImage* ShownImage(const std::string& fileName)
    {
        // Searches the image frame's own copies, not the patient the test made. The result is null
        // both when no patient is active and when no image has that file name.
        const APatient* patient = frame_->GetImageFrame()->GetActivePatient();
        if (patient != nullptr)
            for (const auto& study : patient->studies)
                for (const auto& series : study->series)
                    for (const auto& image : series->images)
                        if (image->fileName == fileName)
                            return image.get();
        return nullptr;
    }

    std::vector<CBaseFrame*> frames_;
    CBaseFrame* frame_ = nullptr;
};

TEST_F(FrameImageRequests, EachModeAsksForItsImagesOfAnOpenSeries)
{
    // The images are not cached, so each one that a mode selects has to be asked for.
    APatient* patient = MakePatient({3}, false);
    APatient* other = MakePatient({3}, false, "srv", "5.5");
    ASeries* open = patient->studies[0]->series[0].get();
    ASeries* closed = other->studies[0]->series[0].get();
    Open(patient->studies[0].get());
    const Strings all = {"1.2.3.1.1", "1.2.3.1.2", "1.2.3.1.3"};
    const Strings rest = {"1.2.3.1.2", "1.2.3.1.3"};
    const Strings firstClosed = {"5.5.1.1"};
    // Modes 0 and 5 ask for the first image at priority 1, modes 1 and 6 for the rest at 0, and
    // modes 2, 3 and 4 for all at 0. For a series that is not open, modes 0 and 1 fail with 1 and
    // ask nothing, while mode 5 still asks for its first image. A null series fails too.
    const struct {
        ASeries* series;
        platform::WPARAM mode;
        platform::LRESULT result;
        Strings images;
        int priority;
    } cases[] = {
        {open, 0, 0, {"1.2.3.1.1"}, 1}, {open, 5, 0, {"1.2.3.1.1"}, 1}, {open, 1, 0, rest, 0},  {open, 6, 0, rest, 0},
        {open, 2, 0, all, 0},           {open, 3, 0, all, 0},           {open, 4, 0, all, 0},   {closed, 0, 1, {}, 0},
        {closed, 1, 1, {}, 0},          {closed, 5, 0, firstClosed, 1}, {nullptr, 0, 1, {}, 0},
    };
    for (const auto& c : cases) {
        // Only the list of pushes is emptied for each case. The items stay, so the front item read
        // after the loop is still the request of the first case, image 1 in mode 0.
        pushes.pushes.clear();
        EXPECT_EQ(Send(RWM_GET_SERIES_DICOM_FILES_MSG(), c.mode, c.series), c.result) << "mode " << c.mode;
        EXPECT_EQ(pushes.Images(), c.images) << "mode " << c.mode;
        for (const auto& push : pushes.pushes) {
            EXPECT_EQ(push.priority, c.priority) << "mode " << c.mode;
            EXPECT_FALSE(push.head) << "mode " << c.mode;
        }
    }
    // What one request carries: the study's server, the file to write and the completion.
    const CDownloadItem& item = *pushes.items.front();
    EXPECT_EQ(item.CommandCode, REQUEST_IMAGE_REGULAR);
    EXPECT_EQ(item.ServerNickname, "srv");
    EXPECT_EQ(item.ImageFilename, "1.2.3/IM1_1.dcm");
    // Only the beginning of the local name is fixed: the cache folder followed by the file name.
    // More may follow it.
    EXPECT_EQ(item.LocalFileName.rfind((folder_.path() / "IM1_1.dcm").string(), 0), 0u) << item.LocalFileName;
    ASSERT_EQ(item.Requesters.size(), 1u);
    EXPECT_EQ(item.Requesters[0].window, frame_->Messages().Handle());
    EXPECT_EQ(item.Requesters[0].message, RWM_UPDATE_DICOM_FILES_MSG());
    EXPECT_NE(item.Requesters[0].wParam, 0u);
    // The completion message carries a record in its second parameter, naming the series and the
    // same local file as the request, so that the frame can find the image when the file arrives.
    const auto* record = reinterpret_cast<const CGlobbItem*>(item.Requesters[0].lParam);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_strSeriesUID, "1.2.3.1");
    EXPECT_EQ(record->m_strLocalFileName, item.LocalFileName);
}

TEST_F(FrameImageRequests, NothingIsAskedOffLineOrForCachedImages)
{
    APatient* patient = MakePatient({3}, false);
    APatient* cached = MakePatient({2, 1}, true, "srv", "6.6");
    Open(patient->studies[0].get());
    Open(cached->studies[0].get(), true);
    CASeriesArray array{patient->studies[0]->series[0].get()};
    // Off line, all three messages still succeed with 0 although none of these images is cached.
    env_.app.m_bOnline = false;
    EXPECT_EQ(Send(RWM_GET_SERIES_DICOM_FILES_MSG(), 2, array[0]), 0);
    EXPECT_EQ(Send(RWM_GET_SERIES_DICOM_FILES_FIRST_ONLY_MSG(), 0, &array), 0);
    EXPECT_EQ(Send(RWM_GET_STUDY_DICOM_FILES_MSG(), 0, patient->studies[0].get()), 0);
    EXPECT_TRUE(pushes.pushes.empty());
    // Back on line, so that the empty list below is due to the cache and not to the connection.
    env_.app.m_bOnline = true;
    EXPECT_EQ(Send(RWM_GET_STUDY_DICOM_FILES_MSG(), 0, cached->studies[0].get()), 0);
    // A series of one image asked for "all but the first" asks nothing and succeeds.
    EXPECT_EQ(Send(RWM_GET_SERIES_DICOM_FILES_MSG(), 1, cached->studies[0]->series[1].get()), 0);
    EXPECT_TRUE(pushes.pushes.empty());
}

TEST_F(FrameImageRequests, TheWholeStudyAsksEveryFirstImageBeforeTheRest)
{
    APatient* patient = MakePatient({2, 3}, false);
    Open(patient->studies[0].get());
    EXPECT_EQ(Send(RWM_GET_STUDY_DICOM_FILES_MSG(), 0, patient->studies[0].get()), 0);
    // With series of 2 and 3 images, both first images lead, then image 2 of the first series and
    // images 2 and 3 of the second. Push 0 is thus a first image at priority 1 and push 2 belongs
    // to the rest at priority 0.
    EXPECT_EQ(pushes.Images(), (Strings{"1.2.3.1.1", "1.2.3.2.1", "1.2.3.1.2", "1.2.3.2.2", "1.2.3.2.3"}));
    EXPECT_EQ(pushes.pushes[0].priority, 1);
    EXPECT_EQ(pushes.pushes[2].priority, 0);
}

TEST_F(FrameImageRequests, FirstImagesAreChainedPerServerInSeriesOrder)
{
    APatient* patient = MakePatient({2, 2}, false, "north");
    // A second study of the same patient kept by another server.
    AStudy* second = patient->AddStudy(std::make_unique<AStudy>());
    APatient* source = MakePatient({1}, false, "south", "8.8");
    // Taking over the source's identity and series gives the patient a study whose images are kept
    // by the other server.
    second->id = source->studies[0]->id;
    second->StudyKey = second->id.GetKey();
    second->SeriesLoaded = true;
    // Ownership of the series moves to the second study, so the source must not be used for it
    // afterwards.
    second->AddSeries(std::move(source->studies[0]->series[0]));
    Open(patient->studies[0].get());
    Open(second, true);
    AStudy* first = patient->studies[0].get();
    // The order north, south, north shows the grouping: two pushes result, the first holding both
    // northern images in series order, the second the southern one.
    CASeriesArray array{first->series[0].get(), second->series[0].get(), first->series[1].get()};
    EXPECT_EQ(Send(RWM_GET_SERIES_DICOM_FILES_FIRST_ONLY_MSG(), 0, &array), 0);
    ASSERT_EQ(pushes.pushes.size(), 2u);
    EXPECT_EQ(pushes.pushes[0].server, "north");
    EXPECT_EQ(pushes.pushes[0].images, (Strings{"1.2.3.1.1", "1.2.3.2.1"}));
    EXPECT_EQ(pushes.pushes[1].server, "south");
    EXPECT_EQ(pushes.pushes[1].images, (Strings{"8.8.1.1"}));
    EXPECT_EQ(pushes.pushes[0].priority, 1);
    // A refused chain is reported.
    pushes.refusing = {2};
    // Pushes are numbered from 0, and two were made above, so number 2 is the first chain of this
    // second request.
    EXPECT_EQ(Send(RWM_GET_SERIES_DICOM_FILES_FIRST_ONLY_MSG(), 0, &array), 1);
}

TEST_F(FrameImageRequests, ARefusedPushEndsTheSeriesRequest)
{
    APatient* patient = MakePatient({4}, false);
    Open(patient->studies[0].get());
    pushes.refusing = {1};
    // Push 1, the second, is refused. It is still recorded, so two images are listed, and images 3
    // and 4 are never asked for.
    EXPECT_FALSE(frame_->RequestSeriesImages(patient->studies[0]->series[0].get(), 0, 0, 4));
    EXPECT_EQ(pushes.Images(), (Strings{"1.2.3.1.1", "1.2.3.1.2"}));
    // Bounds outside the series are refused; an empty range succeeds.
    EXPECT_FALSE(frame_->RequestSeriesImages(patient->studies[0]->series[0].get(), 0, 2, 3));
    // The last two arguments are a start and a count. Start 2 with count 3 would reach 5 in a
    // series of 4 and is refused like a negative start, while start 4 with count 0 is allowed.
    EXPECT_FALSE(frame_->RequestSeriesImages(patient->studies[0]->series[0].get(), 0, -1, 1));
    EXPECT_TRUE(frame_->RequestSeriesImages(patient->studies[0]->series[0].get(), 0, 4, 0));
}

TEST_F(FrameImageRequests, ACompletionFillsItsOwnCellOnly)
{
    APatient* patient = MakePatient({2}, false);
    Open(patient->studies[0].get());
    // Mode 2 asks for both images, and the recorded items let the test complete them one at a
    // time.
    EXPECT_EQ(Send(RWM_GET_SERIES_DICOM_FILES_MSG(), 2, patient->studies[0]->series[0].get()), 0);
    ASSERT_EQ(pushes.items.size(), 2u);
    ASSERT_NE(ShownImage("IM1_1.dcm"), nullptr);
    EXPECT_FALSE(ShownImage("IM1_1.dcm")->IsMetaInfoLoaded());
    // The download thread has written the first file and tells its requester.
    CDownloadItem& arrived = *pushes.items[0];
    // The file has to be in place before the requesters are told, because the frame loads it on
    // that notice.
    std::filesystem::copy_file(vqtest::TestDataDir() / "MR_small.dcm", arrived.LocalFileName);
    arrived.NotifyRequesters();
    // Lets the frame handle the notice before the images are checked.
    vqbaseframe::PumpFrames();
    EXPECT_TRUE(ShownImage("IM1_1.dcm")->IsMetaInfoLoaded());
    EXPECT_FALSE(ShownImage("IM1_2.dcm")->IsMetaInfoLoaded());

    // The series closes before its second image arrives: the completion changes nothing.
    frame_->GetImageFrame()->ResetImageData();
    // This item was requested while the series was open, so its record now refers to a series the
    // frame no longer shows.
    CDownloadItem& late = *pushes.items[1];
    std::filesystem::copy_file(vqtest::TestDataDir() / "MR_small.dcm", late.LocalFileName);
    late.NotifyRequesters();
    vqbaseframe::PumpFrames();
    EXPECT_EQ(ShownImage("IM1_2.dcm"), nullptr);
    // A completion without its record touches nothing.
    EXPECT_EQ(frame_->OnUpdateDicomFiles(1, 0), 1);
}

TEST_F(FrameImageRequests, KeyImagesAreAskedAtTheHeadOfTheQueue)
{
    APatient* patient = MakePatient({3, 2}, false);
    AStudy* study = patient->studies[0].get();
    auto keyObject = std::make_unique<CKeyObject>();
    // The references name image 2 of the first series and image 1 of the second. The latter is put
    // in the cache below, which leaves 1.2.3.1.2 as the one image to ask for.
    keyObject->ReferencedUIDs = {"IM1_2", "IM2_1"};
    study->keyObjects.push_back(std::move(keyObject));
    // A referenced image that is cached already is not asked again.
    APatient* cachedCopy = MakePatient({1}, true, "srv", "1.2.4");
    std::filesystem::copy_file(cachedCopy->studies[0]->series[0]->images[0]->fullLocalPath,
                               study->series[1]->images[0]->fullLocalPath);
    // Being off line, or having a study restored from the local cache, is not an error: the answer
    // stays 0 and nothing is asked. The study is not opened first, so key images do not need it to
    // be shown.
    const struct {
        bool online;
        std::string origin;
        platform::LRESULT result;
        Strings images;
    } cases[] = {{true, "", 0, {"1.2.3.1.2"}}, {false, "", 0, {}}, {true, "RestoredFromLocalCache", 0, {}}};
    for (const auto& c : cases) {
        env_.app.m_bOnline = c.online;
        study->Origin = c.origin;
        pushes.pushes.clear();
        EXPECT_EQ(Send(RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG(), 0, study), c.result) << c.online << c.origin;
        EXPECT_EQ(pushes.Images(), c.images) << c.online << c.origin;
        for (const auto& push : pushes.pushes)
            EXPECT_TRUE(push.head);
    }
    // Both conditions are put back, so the failures below come from the null study and the refused
    // push alone.
    env_.app.m_bOnline = true;
    study->Origin.clear();
    EXPECT_EQ(Send(RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG(), 0, nullptr), 1);
    // The last case emptied the list and asked nothing, so its size, 0, is the number of the next
    // push.
    pushes.refusing = {pushes.pushes.size()};
    EXPECT_EQ(Send(RWM_GET_STUDY_DICOM_KEYIMAGE_FILES_MSG(), 0, study), 1);
}

TEST_F(FrameImageRequests, AStudyFromTwoServersIsReported)
{
    // Must exist before the message is sent, so that it catches the box and records its caption
    // and text.
    platform::ScriptedNoticeAnswerer boxes;
    platform::SendMessage(frame_->Messages().Handle(), RWM_GLOBB_CONFLICT_FOR_VARIOUS_SERVERS_MSG(), 0, 0);
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].caption, "Warning");
    EXPECT_EQ(boxes.Requests()[0].text, "This study has been already downloaded from different server.");
}

}  // namespace
