// One study from the archive to the cache through NetManager::Push, as a frame asks for it:
// the study list, its series list and every image, each image handed by the requesting window
// to the cache process thread as the frame does once the image's header is read.

#include "cache/CacheProcessThread.h"
#include "cache/GlobbItem.h"
#include "imaging/AImage.h"
#include "tests/net/NetManagerFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

using namespace vqtest;

class NetManagerEndToEndTest : public NetManagerFixture {};

// The three stages run strictly one after another: each list is pushed, waited for and checked in
// its table before the next request goes out. The image stage has two ends, the files in the
// patient folder and the later work of the cache process thread, and each is waited for
// separately.
TEST_F(NetManagerEndToEndTest, StudyListSeriesListAndEveryImageLandInTheTablesTreeAndCache)
{
    vqserver::ArchiveTestServer& server = StartServer();
    ServerInfo archive = Record("Archive", server, false);
    // Record sets 1; the higher value lets images share a request, which the request count near
    // the end depends on.
    archive.multipleImageDownload = 4;
    const vqserver::CatalogueSeries* chosen = nullptr;
    // At least three images in one series, so there is something to group. The result is null if
    // the catalogue has no such study.
    const vqserver::CatalogueStudy* found = StudyWithSeries(server.Holdings(), 3, &chosen);
    ASSERT_NE(found, nullptr);
    const vqserver::CatalogueStudy& study = *found;
    StartServices(&archive);

    // The study list.
    RecordingWindow frame;
    // Listening comes before the Push, so the message finds a handler and Count can see it.
    frame.Listen(RWM_LOAD_PATIENT_LIST_MSG());
    auto list = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
    list->ServerNickname = "Archive";
    list->PatientID = study.patientID;
    list->Requesters.front() = DownloadNotifyRecord(frame.Handle(), RWM_LOAD_PATIENT_LIST_MSG(), 1, 0);
    ASSERT_EQ(NetManager::Push("Archive", std::move(list), 0, false), 0u);
    ASSERT_TRUE(WaitFor([&] { return frame.Count(RWM_LOAD_PATIENT_LIST_MSG()) == 1; }));
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA WHERE StudyUID = '" + study.studyUID +
                      "' AND ServerNick = 'Archive';"),
              "1\n");

    // Its series list.
    const platform::UINT seriesDone = platform::RegisterMessage("RWM_TEST_SERIES_LIST_DONE");
    frame.Listen(seriesDone);
    auto seriesList = std::make_unique<CDownloadItem>(REQUEST_GLOBB);
    seriesList->ServerNickname = "Archive";
    seriesList->PatientID = study.patientID;
    seriesList->StudyUID = study.studyUID;
    seriesList->Requesters.front() = DownloadNotifyRecord(frame.Handle(), seriesDone, 1, 0);
    ASSERT_EQ(NetManager::Push("Archive", std::move(seriesList), 1, false), 0u);
    ASSERT_TRUE(WaitFor([&] { return frame.Count(seriesDone) == 1; }));
    // TEMP_GLOBB is expected to hold one row per object, so objects of every kind are counted
    // here, not just images.
    std::size_t objects = 0;
    for (const vqserver::CatalogueSeries& series : study.series)
        objects += series.objects.size();
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBB WHERE StudyUID = '" + study.studyUID + "';"),
              std::to_string(objects) + "\n");

    // Every image; the window reads each arrived image's header and hands it to the cache
    // process thread.
    std::vector<std::pair<const vqserver::CatalogueSeries*, const vqserver::CatalogueObject*>> images;
    // The position in this list is the tag of the image's request and comes back as wParam, so the
    // list must not change once requests are out. It holds pointers into the server's catalogue,
    // not copies.
    for (const vqserver::CatalogueSeries& series : study.series)
        for (const vqserver::CatalogueObject& object : series.objects)
            if (object.kind == 1)
                images.emplace_back(&series, &object);
    ASSERT_FALSE(images.empty());
    const std::filesystem::path folder = PatientFolder(study.patientID);
    const CObjID studyID("Archive", CFacility(), study.studyUID);
    int handedOver = 0;
    // Listens to done_ again, now with a handler that does the frame's part for the image named by
    // index.
    window_.Listen(done_, [&](platform::WPARAM index, platform::LPARAM) {
        const auto& [series, object] = images[index];
        const std::string file = FileNameOf(object->objectName);
        auto image = std::make_unique<AImage>();
        image->fullLocalPath = (folder / file).string();
        image->fileName = file;
        image->objectKind = kObjectImage;
        // A failed ASSERT leaves only this lambda, before handedOver is raised, so the wait below
        // then runs out and stops the test.
        ASSERT_TRUE(image->LoadImageMetaInfo(true)) << file;
        auto record = std::make_unique<CCacheImageRecord>();
        record->image = std::move(image);
        record->item = std::make_unique<CGlobbItem>(study.patientID, study.studyUID, series->seriesUID,
                                                    object->sopInstanceUID, object->objectName);
        record->item->m_strServerNick = "Archive";
        record->item->m_nCacheStatus = 2;
        // The record owns both the image and the item. It is passed without std::move, so whatever
        // the call leaves in it is freed when the lambda ends.
        ASSERT_TRUE(NetManager::PostCacheThreadMessage(RWM_SEND_IMAGE_TO_CACHE_PROCESS_THREAD_MSG(), 1, record));
        ++handedOver;
    });
    // All images are queued before the test waits for any, which gives the manager the chance to
    // combine them.
    for (std::size_t i = 0; i < images.size(); ++i)
        ASSERT_EQ(
            NetManager::Push("Archive", Image("Archive", study, *images[i].first, *images[i].second, i), 0, false), 0u);
    ASSERT_TRUE(WaitFor([&] { return handedOver == static_cast<int>(images.size()); }, 120s));
    for (const auto& [series, object] : images) {
        const std::filesystem::path file = folder / FileNameOf(object->objectName);
        // Compares the whole content with the file the archive serves, so a cut or mixed-up image
        // shows even when its header could be read.
        EXPECT_EQ(ReadFile(file), ReadFile(object->file)) << file;
    }
    // Images of one series went several to a request.
    EXPECT_LT(Requests(server, kWebImage).size(), images.size());

    // The cache process thread wrote every header and found the study complete.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Polled, because handing over an image does not mean it has been processed. Both
            // conditions must hold in the same round: one IMAGE_INFO row per image and a local
            // status of 1 for the study.
            return Sqlite3("SELECT COUNT(*) FROM IMAGE_INFO;") == std::to_string(images.size()) + "\n" &&
                   Sqlite3("SELECT StudyLocalStatus FROM CACHE_GLOBA WHERE StudyUID = '" + study.studyUID + "';") ==
                       "1\n";
        },
        60s));
    // The same outcome is then asked of NetManager rather than of the database file.
    int total = 0;
    int cached = 0;
    ASSERT_TRUE(NetManager::GetStudyGlobbStats(studyID, 1, total, cached));
    EXPECT_EQ(cached, total);
    // Starts at -1, so a call that reports success without filling it in cannot pass for status 1.
    int status = -1;
    ASSERT_TRUE(NetManager::GetLocalStudyStatus(studyID, 0, status));
    EXPECT_EQ(status, 1);
}

}  // namespace
