// Image cells inside a view tree drawn into a frame's pictures: the window bitmap copy, the
// arrival of a downloaded file, true size on two monitors, and the resamplers' row bands on
// several threads.

#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Resample.h"
#include "display/ScoutLinks.h"
#include "display/WindowBitmap.h"

#include "foundation/ScreenDepth.h"
#include "config/DataFromINI.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "imaging/MemoryManager.h"
#include "platform/Notice.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A frame of the given client size whose client area sits in a real top-level widget.
class PictureFrame : public CImageFrame {
public:
    // Both pictures start dark green, so a pixel that drawing never reached can be told from a
    // drawn one. The widget is only sized here; it serves for mapping coordinates and not for
    // painting.
    PictureFrame(int w, int h) : window(w, h, QImage::Format_RGB32), buffer(w, h, QImage::Format_RGB32)
    {
        window.fill(Qt::darkGreen);
        buffer.fill(Qt::darkGreen);
        host.resize(w, h);
    }
    // The caller gets a pointer to a member, so it stays valid only as long as this frame.
    QImage* GetFrameDC() override { return &window; }
    QImage* GetBufferDC() override { return &buffer; }
    // The mapping goes through the real widget, so moving host is enough to carry the client area
    // to another monitor.
    QPoint ClientToScreen(const QPoint& point) const override { return host.mapToGlobal(point); }

    QImage window;
    QImage buffer;
    QWidget host;
};

// One screen, one viewer, one window with a cell per image file, laid out over the frame.
struct Tree {
    // Members are destroyed in reverse order, so frame and patient must stay above screen, which
    // keeps plain pointers to both.
    PictureFrame frame;
    APatient patient;
    // This pointer and series, viewer and window below are borrowed. The objects themselves are
    // handed over as unique pointers to the patient and screen trees.
    AStudy* study = nullptr;
    ASeries* series = nullptr;
    AScreen screen;
    AViewer* viewer = nullptr;
    AWindow* window = nullptr;

    // Screen, viewer and window all get the full client size and the window sits at 0,0. Window
    // coordinates therefore equal picture coordinates, and the tests read pixels without any
    // offset.
    Tree(int w, int h) : frame(w, h)
    {
        study = patient.AddStudy(std::make_unique<AStudy>());
        series = study->AddSeries(std::make_unique<ASeries>());
        screen.frame = &frame;
        screen.patient = &patient;
        screen.outerWidth = screen.innerWidth = w;
        screen.outerHeight = screen.innerHeight = h;
        viewer = screen.AddViewer(std::make_unique<AViewer>());
        viewer->study = study;
        viewer->outerWidth = viewer->innerWidth = w;
        viewer->outerHeight = viewer->innerHeight = h;
        window = viewer->AddWindow(std::make_unique<AWindow>());
        window->series = series;
        window->x = 0;
        window->y = 0;
        window->width = w;
        window->height = h;
    }

    // Without loadAttributes the image is known by path and name only, like one whose file is
    // still to come. If the attributes can't be read the result is null; the image is then already
    // in the series but has no cell, so callers check the result before they go on.
    AImage* AddCell(const fs::path& file, bool loadAttributes)
    {
        AImage* image = series->AddImage(std::make_unique<AImage>());
        image->fullLocalPath = file.string();
        image->fileName = file.filename().string();
        image->objectKind = kObjectImage;
        if (loadAttributes && !image->LoadImageMetaInfo(true))
            return nullptr;
        auto cell = std::make_unique<AImagearea>();
        // The cell gets a plain pointer, while the series was handed the image itself. The series
        // therefore has to outlive the cell.
        cell->SetImage(image);
        window->AddImagearea(std::move(cell));
        return image;
    }
};

// Writes a grey ramp that wraps at 256 and returns its path. With shift 40 the pixel at x 10, y 20
// is 50 + 60 + 40 = 150. Different shifts give files of one size with different contents.
fs::path Synthetic(const fs::path& folder, const std::string& name, int columns, int rows, int shift)
{
    imgtest::SyntheticImage spec;
    spec.columns = columns;
    spec.rows = rows;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            spec.pixels.push_back(static_cast<std::uint8_t>((x * 5 + y * 3 + shift) % 256));
    const fs::path file = folder / name;
    imgtest::WriteSyntheticImage(file, spec);
    return file;
}

}  // namespace

// Draws the window into the frame first, then asks for the bitmap and compares the two pixel by
// pixel. Matching sizes alone would not show a shifted or partly drawn copy.
TEST(CellTreeTest, TheWindowBitmapCopyIsTheWindowsRectangleOfThePicture)
{
    imgtest::RegisterDecoders();
    gDeviceScreenBits = 32;
    // Declared before the tree, so the folder outlives the images that refer to its files.
    vqtest::TempDir dir;
    Tree tree(300, 240);
    // The shifts 0, 40, 80 and 120 make the four images differ, so cells drawn in each other's
    // places would show up as different pixels.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(tree.AddCell(Synthetic(dir.path(), "image" + std::to_string(i) + ".dcm", 90, 70, 40 * i), true));
    ASSERT_TRUE(tree.window->SetLayout(5, 2, 2, 4, 1));
    tree.window->zoom = 0;
    ASSERT_EQ(tree.window->Render(2, true, true, false), 1);
    // A deep copy, taken before the bitmap is made. The last check compares it with the frame's
    // picture to see that making the bitmap drew nothing there.
    const QImage picture = tree.frame.window.copy();
    const QImage copy = RenderWindowToBitmap(tree.window);
    ASSERT_EQ(copy.size(), QSize(300, 240));
    int different = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 300; ++x)
            if ((copy.pixel(x, y) & 0xFFFFFF) != (picture.pixel(x, y) & 0xFFFFFF)) {
                // Only the first five differing pixels are printed and the rest are counted, since
                // a wholly wrong copy would otherwise report up to 300 * 240 = 72000 failures.
                if (different < 5)
                    ADD_FAILURE() << x << "," << y << " " << std::hex << copy.pixel(x, y) << " " << picture.pixel(x, y);
                ++different;
            }
    EXPECT_EQ(different, 0);
    // All four cells are in it, and the frame's pictures did not change.
    for (const auto& cell : tree.window->cells) {
        const AImage::RenderMapping& m = cell->GetImage()->renderMapping;
        EXPECT_NE(copy.pixel(m.screenOriginX + 10, m.screenOriginY + 10) & 0xFFFFFF, 0u);
    }
    EXPECT_EQ(tree.frame.window, picture);
}

// The file is on disk from the start, but its image is added without attributes. Only the arrival
// call with the matching name may load it, which the checks before and after that call show.
TEST(CellTreeTest, ADownloadedFileOfAShownSeriesIsLoadedPlacedAndDrawn)
{
    imgtest::RegisterDecoders();
    gDeviceScreenBits = 32;
    vqtest::TempDir dir;
    Tree tree(200, 200);
    const fs::path file = Synthetic(dir.path(), "arrived.dcm", 64, 64, 7);
    AImage* image = tree.AddCell(file, false);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(tree.window->SetLayout(5, 1, 1, 1, 1));
    EXPECT_FALSE(image->IsMetaInfoLoaded());
    // Another file's arrival does nothing.
    EXPECT_FALSE(tree.screen.RefreshFromServerData("other.dcm", nullptr));
    EXPECT_FALSE(image->IsMetaInfoLoaded());
    // Painted over again just before the call, so any other colour found afterwards was drawn by
    // the refresh itself.
    tree.frame.window.fill(Qt::darkGreen);
    // The name is in capitals while the image holds it in small letters, so the match has to
    // ignore case.
    EXPECT_TRUE(tree.screen.RefreshFromServerData("ARRIVED.DCM", nullptr));
    EXPECT_TRUE(image->IsMetaInfoLoaded());
    EXPECT_EQ(image->width, 64);
    const AImage::RenderMapping& m = image->renderMapping;
    // The mapping has to be filled in by the draw before its origin can be used to pick a pixel
    // below.
    ASSERT_GT(m.zoom, 0.0f);
    // Drawn into the window picture.
    EXPECT_NE(tree.frame.window.pixel(m.screenOriginX + 20, m.screenOriginY + 20), QColor(Qt::darkGreen).rgb());
}

TEST(CellTreeTest, ADownloadedMultiFrameFileExpandsIntoFrames)
{
    imgtest::RegisterDecoders();
    gDeviceScreenBits = 32;
    VQ_REQUIRE_TESTDATA();
    fs::path multi;
    for (const std::string& name : imgtest::ImageFiles()) {
        auto probe = imgtest::OpenImage(vqtest::TestDataDir() / name);
        // The first file with more than one frame and fewer than 1024 columns is taken. If none
        // fits, multi stays empty and the test is skipped.
        if (probe && probe->numberOfFrames > 1 && probe->width < 1024) {
            multi = vqtest::TestDataDir() / name;
            break;
        }
    }
    if (multi.empty())
        GTEST_SKIP() << "no multi-frame file in the test data";
    CDataFromINI data;
    CDataFromINI* saved = gDataFromINI;
    gDataFromINI = &data;
    data.SplitSeries = false;  // the frames become cells of the same window
    Tree tree(200, 200);
    AImage* image = tree.AddCell(multi, false);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(tree.window->SetLayout(5, 1, 1, 1, 1));
    EXPECT_TRUE(tree.screen.RefreshFromServerData(multi.filename().string(), nullptr));
    // The window starts with a single cell, so the count can reach the number of frames only if
    // the arrival added the others.
    EXPECT_EQ(tree.window->GetCellCount(), image->numberOfFrames);
    // The settings object is a local, so the global must not go on pointing to it after the test
    // returns.
    gDataFromINI = saved;
}

// The expected zoom is the image's pixel spacing divided by the size of a screen pixel on the
// monitor under the cell's corner. One cell is moved over two monitors of different pixel size,
// then off both.
TEST(CellTreeTest, TrueSizeFollowsTheMonitorUnderTheCell)
{
    imgtest::RegisterDecoders();
    vqtest::TempDir dir;
    Tree tree(100, 100);
    AImage* image = tree.AddCell(Synthetic(dir.path(), "spacing.dcm", 20, 20, 0), true);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(tree.window->SetLayout(5, 1, 1, 1, 1));
    // Replaces whatever the file gave, so the expected zooms follow from this number alone.
    image->fileXSpacing = image->fileYSpacing = 0.2;
    CDataFromINI data;
    CDataFromINI* saved = gDataFromINI;
    gDataFromINI = &data;
    CDataFromINI::CMonitorDimensions left, right;
    // The rectangles hold left, top, right and bottom edges. This monitor has 300 / 1200 = 0.25
    // per pixel in both directions, which gives 0.2 / 0.25 = 0.8.
    left.screenRect = {0, 0, 1200, 900};
    left.physicalWidth = 300;
    left.physicalHeight = 225;
    // Starts where the first monitor ends and is also 1200 pixels wide: 480 / 1200 = 0.4 per
    // pixel, which gives 0.2 / 0.4 = 0.5.
    right.screenRect = {1200, 0, 2400, 900};
    right.physicalWidth = 480;
    right.physicalHeight = 360;
    data.MonitorDimensions = {left, right};
    AImagearea* cell = tree.window->cells[0].get();
    tree.frame.host.move(100, 50);
    const QPoint onFirst = tree.frame.ClientToScreen(QPoint(cell->x, cell->y));
    // Checks that the widget really went where it was moved; otherwise the zoom would be measured
    // on the wrong monitor.
    ASSERT_LT(onFirst.x(), 1200);
    EXPECT_FLOAT_EQ(cell->GetTrueSizeZoom(), 0.8f);
    tree.frame.host.move(1500, 50);
    ASSERT_GE(tree.frame.ClientToScreen(QPoint(cell->x, cell->y)).x(), 1200);
    EXPECT_FLOAT_EQ(cell->GetTrueSizeZoom(), 0.5f);
    tree.frame.host.move(5000, 50);  // on no configured monitor
    // Zero is the answer when no monitor contains the cell, so a caller has to test for it before
    // scaling.
    EXPECT_FLOAT_EQ(cell->GetTrueSizeZoom(), 0.0f);
    gDataFromINI = saved;
}

namespace {

// A large synthetic image (made here with the toolkit) and a resampling of it whose output rows
// the resampler computes in bands on several threads.
struct BandCase {
    std::string name;
    int bitsAllocated;
    int bitsStored;
    // As in DICOM, 0 means unsigned and 1 means signed samples.
    int pixelRepresentation;
    int samplesPerPixel;
    // Also chooses the source: below 1 the whole image is shrunk, otherwise a 600 by 450 corner is
    // enlarged.
    float zoom;
    int depth;
};
// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const BandCase& c, std::ostream* os)
{
    *os << c.name;
}

class CellRowBandsTest : public ::testing::TestWithParam<BandCase> {};

}  // namespace

// Scales the same source once with one thread and once with four, then compares the two buffers
// byte for byte. A seam or a wrong start row at a band's edge would make them differ.
TEST_P(CellRowBandsTest, SeveralThreadsGiveThePixelsOfOne)
{
    const BandCase& c = GetParam();
    imgtest::RegisterDecoders();
    vqtest::TempDir dir;
    imgtest::SyntheticImage spec;
    spec.columns = 1500;
    spec.rows = 1100;
    spec.bitsAllocated = c.bitsAllocated;
    spec.bitsStored = c.bitsStored;
    spec.highBit = c.bitsStored - 1;
    spec.pixelRepresentation = c.pixelRepresentation;
    spec.samplesPerPixel = c.samplesPerPixel;
    if (c.samplesPerPixel == 3)
        spec.photometric = "RGB";
    // Keeps each sample within the stored bits: 4095 for 12 bits, 255 for 8.
    const int mask = (1 << c.bitsStored) - 1;
    for (int i = 0; i < spec.columns * spec.rows * c.samplesPerPixel; ++i) {
        // The added 7 per 1500 samples varies the pattern further down the image. The largest i is
        // 4949999, and 31 times that is about 153 million, which fits in an int.
        const int v = (i * 31 + i / 1500 * 7) & mask;
        // Low byte first: 0x0ABC is stored as BC, then 0A.
        spec.pixels.push_back(static_cast<std::uint8_t>(v & 0xFF));
        if (c.bitsAllocated == 16)
            spec.pixels.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    Tree tree(800, 600);
    const fs::path file = dir / "large.dcm";
    imgtest::WriteSyntheticImage(file, spec);
    AImage* image = tree.AddCell(file, true);
    ASSERT_NE(image, nullptr);
    AImagearea* cell = tree.window->cells[0].get();
    ASSERT_TRUE(cell->PrepareImage());
    const QRect source(0, 0, c.zoom < 1 ? 1500 : 600, c.zoom < 1 ? 1100 : 450);
    // The cast drops any fraction. Zoom 0.5 turns 1500 by 1100 into 750 by 550, and 2.5 turns 600
    // by 450 into 1500 by 1125.
    const QRect destination(0, 0, static_cast<int>(c.zoom * static_cast<float>(source.width())),
                            static_cast<int>(c.zoom * static_cast<float>(source.height())));
    // The thread count is not tied to a cell, so the old value is kept and put back for the tests
    // that follow.
    const int saved = CellResample::GetBandThreads();
    CellResample::SetBandThreads(1);
    ASSERT_GT(cell->MakeScaledDisplayBuffer(image, source, destination, true, c.zoom, c.depth, false, 0), 0);
    // Copied out because the second run uses the same cell's scratch buffer.
    const std::vector<std::uint8_t> single(cell->Scratch().bits, cell->Scratch().bits + cell->Scratch().size);
    CellResample::SetBandThreads(4);
    ASSERT_GT(cell->MakeScaledDisplayBuffer(image, source, destination, true, c.zoom, c.depth, false, 0), 0);
    const std::vector<std::uint8_t> banded(cell->Scratch().bits, cell->Scratch().bits + cell->Scratch().size);
    CellResample::SetBandThreads(saved);
    EXPECT_TRUE(single == banded);
    // Something was drawn: the picture is not all black.
    EXPECT_NE(std::count(single.begin(), single.end(), std::uint8_t{0}), static_cast<std::ptrdiff_t>(single.size()));
}

// Shrinking and enlarging are each run with 16-bit grey, 8-bit grey, colour and a 24-bit target.
// The last argument turns the case name into the test name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Resamplers, CellRowBandsTest,
                         ::testing::Values(BandCase{"ShrinkGrey16", 16, 12, 0, 1, 0.5f, 32},
                                           BandCase{"ShrinkGrey16Signed", 16, 12, 1, 1, 0.7f, 32},
                                           BandCase{"ShrinkGrey16Into24", 16, 12, 0, 1, 0.5f, 24},
                                           BandCase{"ShrinkGrey8", 8, 8, 0, 1, 0.9f, 32},
                                           BandCase{"ShrinkColour", 8, 8, 0, 3, 0.5f, 32},
                                           BandCase{"BilinearGrey16", 16, 12, 0, 1, 1.3f, 32},
                                           BandCase{"BilinearGrey8Into24", 8, 8, 0, 1, 1.7f, 24},
                                           BandCase{"BilinearColour", 8, 8, 0, 3, 2.5f, 32}),
                         [](const ::testing::TestParamInfo<BandCase>& info) { return info.param.name; });

namespace {

// Gives out nothing: every display cache allocation fails.
class EmptyHeap : public CMemoryManager::Heap {
public:
    std::uint8_t* Allocate(std::size_t) override { return nullptr; }
    // Deleting null does nothing, so the result of Allocate may be passed back here.
    void Release(std::uint8_t* buffer) override { delete[] buffer; }
};

}  // namespace

// Lets four cells fail in one redraw and counts the boxes. The request must come through the event
// loop, after Render has returned, and only once for all of them.
TEST(CellTreeTest, FailingCellsRaiseOneRenderErrorBoxAfterTheRedraw)
{
    imgtest::RegisterDecoders();
    gDeviceScreenBits = 32;
    vqtest::TempDir dir;
    Tree tree(300, 240);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(tree.AddCell(Synthetic(dir.path(), "image" + std::to_string(i) + ".dcm", 90, 70, 9 * i), true));
    ASSERT_TRUE(tree.window->SetLayout(5, 2, 2, 4, 1));
    // The pixels have to be loaded while memory can still be had, so that the failure comes from
    // the display caches and not from reading the images.
    for (const auto& cell : tree.window->cells)
        ASSERT_TRUE(cell->PrepareImage());
    // Must exist before the redraw, because it records the requests that are checked below.
    platform::ScriptedNoticeAnswerer boxes;
    // The image pixels are loaded; from now on the budget gives out nothing.
    CMemoryManager::Create(CMemoryManager::kDefaultPercent);
    CMemoryManager::GetInstance()->SetHeap(std::make_unique<EmptyHeap>());
    tree.window->Render(2, true, true, false);
    // Nothing is shown while the redraw runs; the event loop raises one box for all four cells.
    EXPECT_TRUE(boxes.Requests().empty());
    QCoreApplication::processEvents();
    const std::vector<platform::NoticeRequest> raised = boxes.Requests();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].caption, "Render Error");
    EXPECT_NE(raised[0].style & platform::MB_ICONERROR, 0u);
    for (const auto& cell : tree.window->cells)
        EXPECT_FALSE(cell->HasDisplayCache());
    // A fresh manager replaces the one with the empty heap, so later tests in this process can
    // allocate again.
    CMemoryManager::Create(CMemoryManager::kDefaultPercent);
}

// The own image is flat at 200 and the partner's at 40, so brightness alone tells which of them
// was drawn at a point.
TEST(CellTreeTest, TheLensShowsThePartnerCellsInsideItsEllipseOnly)
{
    imgtest::RegisterDecoders();
    gDeviceScreenBits = 32;
    vqtest::TempDir dir;
    Tree tree(200, 200);
    const auto flat = [&](const std::string& name, std::uint8_t value) {
        imgtest::SyntheticImage spec;
        spec.columns = spec.rows = 100;
        spec.pixels.assign(100 * 100, value);
        // These two pixels give each file the full range from 0 to 255; a wholly flat image would
        // have no range at all.
        spec.pixels[0] = 255;
        spec.pixels[1] = 0;
        const fs::path file = dir / name;
        imgtest::WriteSyntheticImage(file, spec);
        return file;
    };
    ASSERT_TRUE(tree.AddCell(flat("own.dcm", 200), true));
    tree.series->SeriesInstanceUID = "1.2.3.1";
    // The partner window in the same viewer, with a series of its own.
    ASeries* otherSeries = tree.study->AddSeries(std::make_unique<ASeries>());
    otherSeries->SeriesInstanceUID = "1.2.3.2";
    AWindow* other = tree.viewer->AddWindow(std::make_unique<AWindow>());
    other->series = otherSeries;
    other->x = other->y = 0;
    other->width = other->height = 200;
    AImage* partnerImage = otherSeries->AddImage(std::make_unique<AImage>());
    partnerImage->fullLocalPath = flat("partner.dcm", 40).string();
    partnerImage->fileName = "partner.dcm";
    partnerImage->objectKind = kObjectImage;
    ASSERT_TRUE(partnerImage->LoadImageMetaInfo(true));
    auto partnerCell = std::make_unique<AImagearea>();
    partnerCell->SetImage(partnerImage);
    other->AddImagearea(std::move(partnerCell));
    // Both windows are in one link list; the overlay key names the partner's series.
    std::vector<tagLinkedSeries_struct*> links;
    tagLinkedSeries_struct ownRecord, otherRecord;
    ownRecord.window = tree.window;
    otherRecord.window = other;
    // List and records point to each other, so both directions have to be set before the windows
    // get their records.
    ownRecord.owner = otherRecord.owner = &links;
    ownRecord.state = otherRecord.state = 2;
    links = {&ownRecord, &otherRecord};
    tree.window->linkRecord = &ownRecord;
    other->linkRecord = &otherRecord;
    tree.window->overlayMode = 2;
    tree.window->overlayKey = otherSeries->SeriesInstanceUID;
    tree.viewer->layoutType = 5;
    ASSERT_TRUE(tree.window->SetLayout(5, 1, 1, 1, 1));
    ASSERT_TRUE(other->SetLayout(5, 1, 1, 1, 1));
    tree.window->zoom = other->zoom = 0;
    // Only the own window is rendered, so the partner's dark grey can reach the picture only
    // through the lens.
    ASSERT_EQ(tree.window->Render(2, true, true, false), 1);
    const QImage& picture = tree.frame.window;
    // The lens rectangle is relative to its window and is moved into picture coordinates here.
    const QRect lens = tree.window->lensRect.translated(tree.window->x, tree.window->y);
    ASSERT_FALSE(lens.isEmpty());
    const QPoint centre = lens.center();
    const int inside = qRed(picture.pixel(centre));
    // A corner of the lens square lies outside its ellipse: the own image.
    const QPoint corner = lens.topLeft() + QPoint(4, 4);
    const int outside = qRed(picture.pixel(corner));
    // The files differ by 160, so a margin of 50 leaves room for the display's grey mapping.
    EXPECT_LT(inside + 50, outside);
    // Far from the lens, the own image too.
    const AImage::RenderMapping& m = tree.window->cells[0]->GetImage()->renderMapping;
    // Three pixels in keeps clear of the 255 and 0 in the first row; at zoom 2 this is already
    // source row 1.
    EXPECT_EQ(qRed(picture.pixel(m.screenOriginX + 3, m.screenOriginY + 3)), outside);
    // The outline: white on the ellipse's leftmost point.
    EXPECT_EQ(picture.pixel(lens.left(), centre.y()) & 0xFFFFFF, 0xFFFFFFu);
}
