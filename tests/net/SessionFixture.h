/*
 * Lets a test run real download requests against a local server and look at the files and records
 * they leave. A test calls StartServer() first, because NewSession() and Run() read the path and
 * port from it. An item then goes from ImageItem() or Prepared() into Run(), and PatientFolder(),
 * FilesBelow() and Copies() show the outcome. The settings, the stored cookies and the copy
 * recorder are shared beyond the fixture, so SetUp() sets them and TearDown() clears them.
 */
#pragma once
// What the session tests against the archive test server share: a cache database with the
// working tables, a temporary image directory and temp folder, a session aimed at the server
// and items prepared as the download threads prepare them.

#include "cache/CacheManager.h"
#include "config/DataFromINI.h"
#include "foundation/UtilitiesFiles.h"
#include "net/BackgroundCopyHook.h"
#include "cache/DownloadItem.h"
#include "net/DownloadManager.h"
#include "net/VostInternetSession.h"
#include "tests/model/StudyListTestSupport.h"
#include "tests/server/ArchiveTestServer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vqtest {

class SessionFixture : public StudyListDatabaseTest {
protected:
    void SetUp() override
    {
        VQ_REQUIRE_TESTDATA();
        StudyListDatabaseTest::SetUp();
        // The settings object has to exist before the lines below assign to it.
        CreateDataFromINI();
        gDataFromINI->RequestTimeout = 10;
        gDataFromINI->UseUserContext = false;
        gDataFromINI->TrustedCertificatesFile = std::string();
        // Cookies are stored by host and user, which are the same in most tests here, so one left
        // over would be found by the next test.
        CVostInternetSession::ForgetAllJSessionIds();
        SetBackgroundCopyRecorder([this](const BackgroundCopyRequest& request) {
            std::lock_guard<std::mutex> lock(copiesMutex_);
            copies_.push_back(request);
        });
        images_ = (dir_ / "images").string();
        temp_ = (dir_ / "tmp").string();
    }
    void TearDown() override
    {
        // The recorder's lambda holds this fixture's address, so it is removed before the fixture
        // goes away.
        SetBackgroundCopyRecorder({});
        CVostInternetSession::ForgetAllJSessionIds();
        // A test that never called StartServer() has no server to stop.
        if (server_ != nullptr)
            server_->Stop();
        DestroyDataFromINI();
        StudyListDatabaseTest::TearDown();
    }

    // Starts a server that knows the account demo/demo, which Run() uses. A second call replaces
    // the server, and references returned earlier are then no longer valid. A failed start is
    // recorded as a test failure, but the reference is still returned.
    vqserver::ArchiveTestServer& StartServer(vqserver::ServerOptions options = {})
    {
        server_ = std::make_unique<vqserver::ArchiveTestServer>(options);
        server_->AddUser(vqserver::Account("demo", "demo"));
        std::string error;
        EXPECT_TRUE(server_->Start(&error)) << error;
        // Remembered so that Run() speaks to the server the way it was started. With TLS the
        // client also needs the server's own CA file to accept its certificate.
        tls_ = options.tls;
        if (tls_)
            gDataFromINI->TrustedCertificatesFile = server_->CaFile().string();
        return *server_;
    }

    // A session as a download thread sets it up.
    std::unique_ptr<CVostInternetSession> NewSession()
    {
        auto session = std::make_unique<CVostInternetSession>();
        session->m_sServerPath = server_->ServletPath();
        session->m_strImageDirectory = images_;
        session->m_strTempFolder = temp_;
        // The session only points to the fixture's cache manager, so it must not outlive the
        // fixture.
        session->m_pCacheManager = &cacheManager_;
        session->m_nMonitorIndex = 0;
        return session;
    }

    // Sends one file request with the chosen verb and returns the session's result. The item may
    // be null; an item from Prepared() should be run with the same verb it was prepared for.
    int Run(CVostInternetSession& session, CDownloadItem* item, bool get, const std::string& text = {})
    {
        // The session needs the local file name only for items that name an image; otherwise it
        // keeps the name it had.
        if (item != nullptr && !item->GetImageName().empty())
            session.m_strJpegFileName = item->GetFileName();
        return get ? session.GetVostFileByGet("VostQuil", "127.0.0.1", "Archive", server_->Port(), text, "demo", "demo",
                                              tls_, false, item)
                   : session.GetVostFileByPost("VostQuil", "127.0.0.1", "Archive", server_->Port(), text, "demo",
                                               "demo", tls_, false, item);
    }

    // The caller's function fills the item before PrepareRequest() runs, because the request is
    // prepared from those fields. If preparation fails, the test is marked as failed but still
    // gets the item.
    static std::unique_ptr<CDownloadItem> Prepared(int code, bool get, const std::function<void(CDownloadItem&)>& fill)
    {
        auto item = std::make_unique<CDownloadItem>(code);
        item->ServerNickname = "Archive";
        fill(*item);
        EXPECT_EQ(CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_HTTP, *item, get ? "GET" : "POST"), PREPARE_OK);
        return item;
    }

    // An image item of the object as the study browser makes it.
    static std::unique_ptr<CDownloadItem> ImageItem(int code, bool get, const vqserver::CatalogueStudy& study,
                                                    const vqserver::CatalogueObject& object,
                                                    const std::string& type = "dcm",
                                                    const std::string& quality = "High")
    {
        // Capturing by reference is fine here, since Prepared() calls the lambda before it
        // returns.
        return Prepared(code, get, [&](CDownloadItem& item) {
            item.PatientID = study.patientID;
            item.StudyUID = study.studyUID;
            item.ImageSopUID = object.sopInstanceUID;
            item.ImageFilename = object.objectName;
            item.ImageType = type;
            item.ImageQuality = quality;
        });
    }

    // The patient's cache folder of the archive's server nickname.
    std::filesystem::path PatientFolder(const std::string& patientID) const
    {
        std::string folder;
        EXPECT_TRUE(CUtilities::GetCacheFolderChecked(images_, CObjID("Archive", CFacility(), patientID), folder));
        return folder;
    }

    // Returns the part after the last slash. Without a slash, rfind() gives npos, adding 1 wraps
    // it to 0, and the whole name is returned.
    static std::string FileNameOf(const std::string& objectName)
    {
        return objectName.substr(objectName.rfind('/') + 1);
    }

    // Every regular file below the folder, as paths relative to it.
    static std::vector<std::string> FilesBelow(const std::filesystem::path& folder)
    {
        std::vector<std::string> files;
        std::error_code error;
        // A folder that was never created counts as empty, so a test can check that nothing was
        // written.
        if (!std::filesystem::exists(folder, error))
            return files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
            if (entry.is_regular_file())
                files.push_back(std::filesystem::relative(entry.path(), folder).string());
        // Directory iteration has no fixed order; sorting lets tests compare the list directly.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Hands out a copy made under the lock, so the caller can walk through it while the recorder
    // adds more.
    std::vector<BackgroundCopyRequest> Copies() const
    {
        std::lock_guard<std::mutex> lock(copiesMutex_);
        return copies_;
    }

    std::unique_ptr<vqserver::ArchiveTestServer> server_;
    bool tls_ = false;
    std::string images_;
    std::string temp_;
    CCacheManager cacheManager_;
    // Mutable because Copies() is const but still has to lock it.
    mutable std::mutex copiesMutex_;
    std::vector<BackgroundCopyRequest> copies_;
};

// The images (not the other objects) of a series of the archive test server's holdings.
inline std::vector<const vqserver::CatalogueObject*> ImagesOf(const vqserver::CatalogueSeries& series)
{
    // The pointers lead into series.objects and are valid only as long as that series exists
    // unchanged.
    std::vector<const vqserver::CatalogueObject*> images;
    for (const vqserver::CatalogueObject& o : series.objects)
        if (o.kind == 1)
            images.push_back(&o);
    return images;
}

}  // namespace vqtest
