// A study chosen on the frame against the real network layer and the archive test server on
// loopback: opening MR_small.dcm's study asks for its image, which lands in the cache folder of
// the test's spool root and reaches the image frame's cell; a second open asks nothing. A series
// of copies that dcmodify wrote under new UIDs, as the download benchmarks make their holdings,
// with a JPEG-LS colour image second: each transfer form of it is drawn in its cell with the
// colours dcml2pnm (dcmj2pnm for the lossy JPEG form) gives the file the cache holds.

#include "app/VostViewApp.h"
#include "config/AppState.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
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

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

    // Images go to the test's cache folder, with no size warning, shown at least 100 pixels wide.
    void UseTheTestCache()
    {
        gDataFromINI->ImageDirectory = images_;
        gDataFromINI->LargeImagesDownloadingWarning = -1;
        gDataFromINI->resize = true;
        gDataFromINI->minsize = {100, 100};
    }

    // An on-line application and its frame of monitor 0, on a screen of that depth.
    void MakeFrame(int screenBits)
    {
        app_ = std::make_unique<CVostViewApp>(std::vector<std::string>{});
        app_->m_bOnline = true;
        gIsOnline = true;
        gDeviceScreenBits = screenBits;
        frame_ = std::make_unique<CBaseFrame>(0);
        ASSERT_EQ(frame_->OnCreate(), 0);
        frame_->Place(0, 0, 900, 700, true);
        app_->GetWorkspaces().SetFrames({frame_.get()});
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
    UseTheTestCache();
    ServerInfo archive = Record("Archive", server, false);
    StartServices(&archive);
    AStudy* study = LoadStudy(catalogued);
    ASSERT_NE(study, nullptr);
    ASSERT_EQ(study->series.size(), 1u);
    ASSERT_EQ(study->series[0]->images.size(), 1u);

    ASSERT_NO_FATAL_FAILURE(MakeFrame(32));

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

namespace {

// The series window of the image frame that shows images, or null.
AWindow* FramesImagesShownWindow(CImageFrame& images)
{
    const Allscreens* tree = images.GetTree();
    if (tree == nullptr)
        return nullptr;
    for (const auto& screen : tree->screens)
        for (const auto& viewer : screen->viewers)
            for (const auto& window : viewer->windows)
                if (window != nullptr && window->series != nullptr && !window->cells.empty())
                    return window.get();
    return nullptr;
}

struct FramesImagesTransferCase {
    int transfer;  // 0 the file as stored, 1 lossless JPEG, 2 lossy JPEG
    int depth;     // of the screen: an X server at depth 24 gets 3-byte screen pixels
    const char* name;
};

class FrameImagesColourSeriesTest : public FrameImagesServerTest,
                                    public ::testing::WithParamInterface<FramesImagesTransferCase> {
protected:
    void TearDown() override
    {
        FrameImagesServerTest::TearDown();
        gDeviceScreenBits = 32;
    }
};

}  // namespace

TEST_P(FrameImagesColourSeriesTest, TheJpegLsColourImageOfADcmodifiedSeriesIsDrawnInItsColours)
{
    // The holdings as the benchmarks make them: copies written by dcmodify under new instance
    // UIDs (-gin), one patient, study and series, the modality set to MR.
    const std::filesystem::path data = dir_ / "holdings";
    std::filesystem::create_directories(data);
    std::vector<std::string> modify{"dcmodify", "-q", "-nb", "-gin"};
    for (const char* value :
         {"(0010,0020)=JLSCOPY", "(0010,0010)=Copy^Colour", "(0020,000D)=1.2.826.0.1.3680043.9.7777.82",
          "(0020,000E)=1.2.826.0.1.3680043.9.7777.82.1", "(0008,0060)=MR"}) {
        modify.push_back("-i");
        modify.push_back(value);
    }
    int n = 0;
    for (const char* name : {"GDCMJ2K_TextGBR.dcm", "JLSN_RGB_ILV0.dcm"}) {
        const std::filesystem::path copy = data / ("img" + std::to_string(n++) + ".dcm");
        std::filesystem::copy_file(TestDataDir() / name, copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        modify.push_back(copy.string());
    }
    ASSERT_EQ(imgtest::Run(modify), 0);
    vqserver::ServerOptions options;
    options.dataFolder = data;
    vqserver::ArchiveTestServer& server = StartServer(options);
    ASSERT_EQ(server.Holdings().Studies().size(), 1u);
    const vqserver::CatalogueStudy& catalogued = server.Holdings().Studies().front();
    UseTheTestCache();
    gDataFromINI->ImageTransferFormat = GetParam().transfer;
    gDataFromINI->LossyQuality = 1;
    ServerInfo archive = Record("Archive", server, false);
    StartServices(&archive);
    AStudy* study = LoadStudy(catalogued);
    ASSERT_NE(study, nullptr);
    ASSERT_EQ(study->series.size(), 1u);
    ASSERT_EQ(study->series[0]->images.size(), 2u);

    ASSERT_NO_FATAL_FAILURE(MakeFrame(GetParam().depth));
    frame_->show();
    Open(study);
    CImageFrame& images = *frame_->GetImageFrame();
    QWidget* view = images.GetView();
    ASSERT_NE(view, nullptr);
    AWindow* window = nullptr;
    const auto arrived = [&] {
        window = FramesImagesShownWindow(images);
        if (window == nullptr || window->series->images.size() != 2u)
            return false;
        return std::all_of(window->series->images.begin(), window->series->images.end(),
                           [](const auto& image) { return image->IsMetaInfoLoaded(); });
    };
    ASSERT_TRUE(WaitFor(arrived, 60s));

    // The colour copy's cell brought into view as the user brings it, with the mouse wheel.
    const auto colourIndex = [&] {
        for (std::size_t i = 0; i < window->cells.size(); ++i) {
            const AImage* image = window->cells[i] != nullptr ? window->cells[i]->GetImage() : nullptr;
            if (image != nullptr && image->width == 256 && image->height == 256)
                return static_cast<int>(i);
        }
        return -1;
    };
    const int colour = colourIndex();
    ASSERT_GE(colour, 0);
    for (int step = 0; step < 4 && colour >= window->firstVisible + window->cellsPerPage; ++step) {
        const QPointF at(view->width() / 2.0, view->height() / 2.0);
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        WaitFor([] { return false; }, 100ms);
    }
    ASSERT_LT(colour, window->firstVisible + window->cellsPerPage);
    ASSERT_GE(colour, window->firstVisible);
    WaitFor([] { return false; }, 300ms);
    AImagearea& cell = *window->cells[static_cast<std::size_t>(colour)];
    AImage& image = *cell.GetImage();

    // The toolkit's picture of the file the cache holds.
    bool found = false;
    const std::string cached = image.GetFullLocalFileName(found);
    ASSERT_TRUE(found) << image.fileName;
    std::string dump;
    ASSERT_TRUE(imgtest::DumpText(cached, dump)) << cached;
    const bool jpegLs = dump.find("JPEG-LS") != std::string::npos;
    const std::filesystem::path picture = dir_ / "toolkit.ppm";
    ASSERT_EQ(imgtest::Run({jpegLs ? "dcml2pnm" : "dcmj2pnm", "--no-overlays", cached, picture.string()}), 0);
    imgtest::Pnm expected;
    ASSERT_TRUE(imgtest::ReadPnm(picture, expected));
    ASSERT_EQ(expected.channels, 3);
    ASSERT_EQ(expected.width, 256);

    // The painted pixels of the smooth lower-left quarter, where the cell's magnification
    // changes little: the toolkit's colours at the same image pixel.
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
        shot.save(QString::fromStdString(std::string(keep) + "/frames-jpegls-colour-" + GetParam().name + ".png"));
    int compared = 0, close = 0;
    for (int y = 144; y < 248; y += 4)
        for (int x = 8; x < 120; x += 4) {
            QPoint at;
            // A cell that never drew its image has no mapping to the screen.
            ASSERT_TRUE(cell.ImagePixelToScreen(x, y, at)) << "the cell has not drawn its image";
            at -= view->pos();
            ASSERT_TRUE(shot.rect().contains(at)) << "the cell has not drawn its image: " << at.x() << "," << at.y();
            const QRgb painted = shot.pixel(at);
            const std::size_t k = (static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)) * 3;
            const int difference =
                std::max({std::abs(qRed(painted) - expected.data[k]), std::abs(qGreen(painted) - expected.data[k + 1]),
                          std::abs(qBlue(painted) - expected.data[k + 2])});
            ++compared;
            close += difference <= 8 ? 1 : 0;
        }
    EXPECT_GE(close * 100, compared * 99) << close << " of " << compared << " pixels within 8";
}

INSTANTIATE_TEST_SUITE_P(TransferForms, FrameImagesColourSeriesTest,
                         ::testing::Values(FramesImagesTransferCase{0, 32, "Stored"},
                                           FramesImagesTransferCase{1, 32, "Lossless"},
                                           FramesImagesTransferCase{2, 32, "Lossy"},
                                           FramesImagesTransferCase{0, 24, "StoredOnADepth24Screen"}),
                         [](const ::testing::TestParamInfo<FramesImagesTransferCase>& info) {
                             return std::string(info.param.name);
                         });
