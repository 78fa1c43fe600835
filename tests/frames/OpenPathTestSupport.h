#pragma once
// What the tests of the open path share: monitor frames made as the application makes them,
// entered in the workspaces, a study of as many series and images as a case needs (every image a
// copy of a real test file, cached or not), and a scripted network layer that keeps every push.

#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "cache/CacheTableDefs.h"
#include "config/AppState.h"
#include "foundation/SQLiteProvider.h"
#include "model/GLOBBFile.h"
#include "config/DisplayConstants.h"
#include "foundation/ScreenDepth.h"
#include "frames/BaseFrame.h"
#include "imageframe/Workspaces.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vqopen {

// The network layer as the frame sees it: every push is kept (the chain of an item too);
// pushes numbered in `refusing` (from 0) are refused as a full queue refuses them.
class ScriptedPushes {
public:
    struct Push {
        std::string server;
        int priority = 0;
        bool head = false;
        std::vector<std::string> images;  // the SOP instance UIDs of the chain, in order
    };
    unsigned operator()(const std::string& server, std::unique_ptr<CDownloadItem> item, int priority, bool head)
    {
        Push push{server, priority, head, {}};
        for (const CDownloadItem* i = item.get(); i != nullptr; i = i->GetNext())
            push.images.push_back(i->ImageSopUID);
        const bool refused = refusing.count(pushes.size()) != 0;
        pushes.push_back(push);
        if (refused)
            return 1;
        items.push_back(std::move(item));
        return 0;
    }
    // Every image asked for, in push order.
    std::vector<std::string> Images() const
    {
        std::vector<std::string> all;
        for (const Push& push : pushes)
            all.insert(all.end(), push.images.begin(), push.images.end());
        return all;
    }

    std::set<std::size_t> refusing;
    std::vector<Push> pushes;
    std::vector<std::unique_ptr<CDownloadItem>> items;
};

class OpenPathTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { imgtest::RegisterDecoders(); }
    void SetUp() override
    {
        VQ_REQUIRE_TESTDATA();
        env_.app.m_bOnline = true;
        gIsOnline = true;
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
    }
    void TearDown() override
    {
        gIsOnline = false;
        for (auto& frame : env_.frames)
            if (CImageFrame* images = frame->GetImageFrame())
                images->ResetImageData();
        vqbaseframe::PumpFrames();
    }

    // Frames for monitors 0 .. count-1 in the images mode, entered in the workspaces.
    std::vector<CBaseFrame*> MakeFrames(int count)
    {
        std::vector<CBaseFrame*> made;
        std::vector<CImageFrameOwner*> owners;
        for (int i = 0; i < count; ++i) {
            CBaseFrame* frame = env_.Make(i, 600, 400);
            EXPECT_NE(frame, nullptr);
            if (frame == nullptr)
                return made;
            frame->SetPushFunction([this](const std::string& server, std::unique_ptr<CDownloadItem> item, int priority,
                                          bool head) { return pushes(server, std::move(item), priority, head); });
            made.push_back(frame);
        }
        for (const auto& frame : env_.frames)
            owners.push_back(frame.get());
        env_.app.GetWorkspaces().SetFrames(owners);
        return made;
    }

    static CFrameWndArray Targets(const std::vector<CBaseFrame*>& frames)
    {
        return CFrameWndArray(frames.begin(), frames.end());
    }

    // A patient with one study on `server` of `imagesPerSeries.size()` series; image i of series s
    // is "s.i" in UID and a copy of MR_small.dcm when `cached`, else a file still to come.
    APatient* MakePatient(const std::vector<int>& imagesPerSeries, bool cached, const std::string& server = "srv",
                          const std::string& studyUid = "1.2.3", const std::string& patientUid = "PAT1")
    {
        patients_.push_back(std::make_unique<APatient>(CObjID(server, "site", patientUid),
                                                       (folder_.path() / "").string(), "", nullptr));
        APatient* patient = patients_.back().get();
        patient->PatientName = "DOE^JANE";
        AStudy* study = patient->AddStudy(std::make_unique<AStudy>());
        study->id = CObjID(server, "site", studyUid);
        study->StudyKey = study->id.GetKey();
        study->Modality = "MR";
        study->SeriesLoaded = true;
        for (std::size_t s = 0; s < imagesPerSeries.size(); ++s) {
            ASeries* series = study->AddSeries(std::make_unique<ASeries>());
            series->SeriesInstanceUID = studyUid + "." + std::to_string(s + 1);
            series->SeriesClass = "1";
            for (int i = 0; i < imagesPerSeries[s]; ++i) {
                auto image = std::make_unique<AImage>();
                image->ImageSopUID = series->SeriesInstanceUID + "." + std::to_string(i + 1);
                image->fileName = "IM" + std::to_string(s + 1) + "_" + std::to_string(i + 1) + ".dcm";
                image->relativePath = studyUid + "/" + image->fileName;
                image->fullLocalPath = (folder_.path() / image->fileName).string();
                image->objectKind = kObjectImage;
                if (cached)
                    std::filesystem::copy_file(vqtest::TestDataDir() / "MR_small.dcm", image->fullLocalPath,
                                               std::filesystem::copy_options::overwrite_existing);
                image->parentSeries = series;
                series->AddImage(std::move(image));
            }
        }
        return patient;
    }

    // The number of series the frame's image frame shows.
    static std::size_t ShownSeries(CBaseFrame* frame)
    {
        const APatient* patient =
            frame->GetImageFrame() != nullptr ? frame->GetImageFrame()->GetActivePatient() : nullptr;
        std::size_t count = 0;
        if (patient != nullptr)
            for (const auto& study : patient->studies)
                count += study->series.size();
        return count;
    }

    // The UID of the patient the frame's image frame shows; empty for none.
    static std::string ShownPatient(CBaseFrame* frame)
    {
        const APatient* patient =
            frame->GetImageFrame() != nullptr ? frame->GetImageFrame()->GetActivePatient() : nullptr;
        return patient != nullptr ? patient->id.GetUID() : std::string();
    }

    vqbaseframe::FrameEnvironment env_;
    ScriptedPushes pushes;
    vqtest::TempDir folder_;
    std::vector<std::unique_ptr<APatient>> patients_;
};

// The frames read the series of a study from the monitor's series-list working table: here a
// cache database of the test's own with the rows of the study.
class OpenPathWithSeriesList : public OpenPathTest {
protected:
    void SetUp() override
    {
        OpenPathTest::SetUp();
        dbPath_ = (database_.path() / "cache.dat").string();
        SQLiteProvider::CreateInstance(dbPath_, (database_.path() / "users.dat").string(), true);
        GLOBBFile series("", CObjID(), "");
        ASSERT_TRUE(series.CreateGlobbTable()) << series.ErrorText;
        for (const char* sql : {CACHE_DB_SQL_CREATE_CACHE_GLOBA_TBL, CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL,
                                CACHE_DB_SQL_CREATE_CHANGED_GLOBB_TBL, CACHE_DB_SQL_CREATE_IMAGE_INFO_TBL}) {
            SQLiteSlotCommand command(kCacheDatabaseSlot);
            ASSERT_TRUE(command);
            command->SetCommandText(sql);
            command->ExecuteNonQuery(true);
        }
    }
    void TearDown() override
    {
        OpenPathTest::TearDown();
        SQLiteProvider::DestroyAll();
    }
    // The working-table rows of every image of the study, for the monitor.
    void ListSeries(const AStudy& study, int monitor)
    {
        int order = 0;
        for (const auto& series : study.series)
            for (const auto& image : series->images) {
                SQLiteSlotCommand command(kCacheDatabaseSlot);
                ASSERT_TRUE(command);
                command->SetCommandText(
                    "INSERT INTO TEMP_GLOBB (MonitorIdx, StudyUID, SeriesUID, SeriesDescription, SeriesClass, "
                    "ImageSopUID, ImageFilename, ImageSopClass, ImageSopClassType, ImageNumber, Facility, AETitle, "
                    "ServerNick, SortOrder, IsItemCached, IsLocal, IsRemote, ObjectKey) VALUES (" +
                    std::to_string(monitor) + ", '" + study.id.GetUID() + "', '" + series->SeriesInstanceUID +
                    "', 'Axial', '1', '" + image->ImageSopUID + "', '" + image->relativePath +
                    "', '1.2.840.10008.5.1.4.1.1.4', 1, '1', 'site', 'AE', '" + study.id.GetServerNick() + "', " +
                    std::to_string(order++) + ", 1, 1, 0, 'K-" + image->ImageSopUID + "')");
                command->ExecuteNonQuery(true);
            }
    }

    vqtest::TempDir database_;
    std::string dbPath_;
};

}  // namespace vqopen
