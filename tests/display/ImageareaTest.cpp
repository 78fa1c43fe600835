// Image cells drawn into a back buffer and read back from its pixels: real files against the
// toolkit's renderer (dcmj2pnm, dcml2pnm), synthetic images made here with the toolkit
// against the resampling rules, and the coordinate conversions against the picture.

#include "display/AImagearea.h"
#include "display/AWindow.h"
#include "display/Resample.h"

#include "app/ScreenDepth.h"
#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"
#include "foundation/Thumbnails.h"
#include "imaging/AImage.h"
#include "imaging/MemoryManager.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct CellOnImage {
    APatient patient;
    AStudy* study = nullptr;
    ASeries* series = nullptr;
    AImage* image = nullptr;
    AWindow window;
    AImagearea cell;

    // The cell's image area becomes areaWidth x areaHeight at (left, top).
    void Place(int left, int top, int areaWidth, int areaHeight)
    {
        cell.x = left;
        cell.y = top;
        cell.width = areaWidth + 2 * cell.borderWidth;
        cell.height = areaHeight + cell.borderWidth;
        ASSERT_TRUE(cell.SetLayout(14));
        ASSERT_EQ(cell.imageWidth, areaWidth);
        ASSERT_EQ(cell.imageHeight, areaHeight);
    }

    QImage Draw(int bufferWidth, int bufferHeight)
    {
        QImage buffer(bufferWidth, bufferHeight, QImage::Format_RGB32);
        buffer.fill(QColor(10, 20, 30));
        QPainter painter(&buffer);
        rendered = cell.RenderToBuffer(painter, true, false);
        painter.end();
        return buffer;
    }
    int rendered = -1;
};

std::unique_ptr<CellOnImage> OpenCell(const fs::path& file)
{
    auto opened = imgtest::OpenImage(file);
    if (!opened)
        return nullptr;
    auto tree = std::make_unique<CellOnImage>();
    tree->study = tree->patient.AddStudy(std::make_unique<AStudy>());
    tree->series = tree->study->AddSeries(std::make_unique<ASeries>());
    tree->image = tree->series->AddImage(std::move(opened));
    tree->cell.window = &tree->window;
    tree->cell.SetImage(tree->image);
    return tree;
}

std::unique_ptr<CellOnImage> SyntheticCell(const fs::path& folder, const imgtest::SyntheticImage& spec)
{
    const fs::path file = folder / "synthetic.dcm";
    imgtest::WriteSyntheticImage(file, spec);
    return OpenCell(file);
}

bool IsJpegLs(const std::string& name)
{
    return name == "JPEG-LL.dcm" ? false : name.find("jpeg_ls") != std::string::npos;
}

// The toolkit's picture of the file at the window in force of the image; extra options first.
bool ToolkitPicture(const fs::path& file, const AImage& image, const fs::path& folder,
                    const std::vector<std::string>& options, imgtest::Pnm& out)
{
    const fs::path output = folder / "toolkit.pnm";
    std::vector<std::string> argv{IsJpegLs(file.filename().string()) ? "dcml2pnm" : "dcmj2pnm", "--no-overlays"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (image.sampsperpix == 1)
        argv.insert(argv.end(), {"+Ww", StrFormat("%.1f", (image.winlevMin + image.winlevMax) / 2.0),
                                 std::to_string(image.winlevMax - image.winlevMin)});
    argv.push_back(file.string());
    argv.push_back(output.string());
    return imgtest::Run(argv) == 0 && imgtest::ReadPnm(output, out);
}

int PnmValue(const imgtest::Pnm& pnm, int x, int y, int channel)
{
    return pnm.data[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pnm.width) + static_cast<std::size_t>(x)) *
                        static_cast<std::size_t>(pnm.channels) +
                    static_cast<std::size_t>(channel)];
}

int Channel(QRgb pixel, int channel)
{
    return channel == 0 ? qRed(pixel) : (channel == 1 ? qGreen(pixel) : qBlue(pixel));
}

int Tolerance(const AImage& image)
{
    if (image.sampsperpix == 3)
        return 2;
    const int w = std::max(image.winlevMax - image.winlevMin, 1);
    return 1 + (w < 256 ? 256 / w : 0);
}

// Largest difference between the buffer region at (left, top) and the toolkit's picture.
int LargestDifference(const QImage& buffer, int left, int top, const imgtest::Pnm& pnm, int originX = 0,
                      int originY = 0, int w = -1, int h = -1)
{
    if (w < 0)
        w = pnm.width;
    if (h < 0)
        h = pnm.height;
    int largest = 0;
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            const QRgb p = buffer.pixel(left + xx, top + yy);
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(Channel(p, c) - PnmValue(pnm, originX + xx, originY + yy,
                                                                               pnm.channels == 3 ? c : 0)));
        }
    return largest;
}

class CellEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        imgtest::RegisterDecoders();
        gDeviceScreenBits = 32;
    }
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new CellEnvironment);

struct RealFile {
    std::string name;
};
void PrintTo(const RealFile& file, std::ostream* os)
{
    *os << file.name;
}

class CellZoomOneTest : public ::testing::TestWithParam<RealFile> {};

}  // namespace

// ---- real files at zoom 1 -------------------------------------------------------------------

TEST_P(CellZoomOneTest, TheImageRegionIsTheDisplayBufferAndTheToolkitPicture)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / GetParam().name;
    auto tree = OpenCell(file);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    tree->window.zoom = 1;
    const int areaWidth = image.width + 40;
    const int areaHeight = image.height + 30;
    tree->Place(5, 7, areaWidth, areaHeight);
    const QImage buffer = tree->Draw(areaWidth + 20, areaHeight + 20);
    ASSERT_EQ(tree->rendered, 1);
    EXPECT_TRUE(tree->cell.HasDisplayCache());
    const AImage::RenderMapping& m = image.renderMapping;
    EXPECT_EQ(m.zoom, 1.0f);
    EXPECT_EQ(m.screenOriginX, 5 + (areaWidth - image.width) / 2);
    EXPECT_EQ(m.screenOriginY, 7 + (areaHeight - image.height) / 2);

    // Bit for bit the display buffer of the whole image.
    std::vector<std::uint8_t> bits;
    const QImage full = image.CreateDisplayBitmap(32, bits);
    ASSERT_FALSE(full.isNull());
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            ASSERT_EQ(buffer.pixel(m.screenOriginX + x, m.screenOriginY + y) & 0xFFFFFF, full.pixel(x, y) & 0xFFFFFF)
                << x << "," << y;
    // Black bands around it, inside the image area.
    EXPECT_EQ(buffer.pixel(m.screenOriginX - 1, m.screenOriginY + 3) & 0xFFFFFF, 0u);
    EXPECT_EQ(buffer.pixel(m.screenOriginX + image.width, m.screenOriginY + 3) & 0xFFFFFF, 0u);
    EXPECT_EQ(buffer.pixel(m.screenOriginX + 3, m.screenOriginY - 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(buffer.pixel(m.screenOriginX + 3, m.screenOriginY + image.height) & 0xFFFFFF, 0u);
    // Outside the cell nothing was touched.
    EXPECT_EQ(buffer.pixel(areaWidth + 15, areaHeight + 15) & 0xFFFFFF, qRgb(10, 20, 30) & 0xFFFFFFu);

    vqtest::TempDir dir;
    imgtest::Pnm expected;
    ASSERT_TRUE(ToolkitPicture(file, image, dir.path(), {}, expected));
    ASSERT_EQ(expected.width, image.width);
    EXPECT_LE(LargestDifference(buffer, m.screenOriginX, m.screenOriginY, expected), Tolerance(image));
}

INSTANTIATE_TEST_SUITE_P(RealFiles, CellZoomOneTest,
                         ::testing::Values(RealFile{"MR_small.dcm"}, RealFile{"JPEG-LL.dcm"},
                                           RealFile{"JPGExtended.dcm"}, RealFile{"image_dfl.dcm"},
                                           RealFile{"OT-PAL-8-face.dcm"}, RealFile{"color-pl.dcm"}),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                             std::string n = info.param.name;
                             std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return n;
                         });

TEST(ImageareaTest, APannedViewIsTheToolkitsClipOfTheSameSourceRectangle)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / "JPEG-LL.dcm";
    auto tree = OpenCell(file);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    ASSERT_GT(image.width, 200);
    ASSERT_GT(image.height, 200);
    tree->window.zoom = 1;
    tree->window.panColumn = static_cast<float>(image.width) * 0.6f;
    tree->window.panRow = static_cast<float>(image.height) * 0.4f;
    tree->Place(0, 0, 200, 200);
    const QImage buffer = tree->Draw(202, 201);
    ASSERT_EQ(tree->rendered, 1);
    const AImage::RenderMapping& m = image.renderMapping;
    EXPECT_EQ(m.screenOriginX, 0);
    EXPECT_EQ(m.sourceOriginX, static_cast<int>(tree->window.panColumn) - 100);
    EXPECT_EQ(m.sourceOriginY, static_cast<int>(tree->window.panRow) - 100);

    vqtest::TempDir dir;
    imgtest::Pnm clip;
    ASSERT_TRUE(ToolkitPicture(file, image, dir.path(),
                               {"+C", std::to_string(m.sourceOriginX), std::to_string(m.sourceOriginY), "200", "200"},
                               clip));
    ASSERT_EQ(clip.width, 200);
    ASSERT_EQ(clip.height, 200);
    EXPECT_LE(LargestDifference(buffer, 0, 0, clip), Tolerance(image));
}

namespace {

struct OrientationCase {
    int pending;
    std::vector<std::string> toolkit;  // the toolkit's options for the same picture
    int afterwards;                    // 1: mirror the toolkit picture left-right, 2: top-bottom
    std::string name;
};
void PrintTo(const OrientationCase& c, std::ostream* os)
{
    *os << c.name;
}

class CellOrientationTest : public ::testing::TestWithParam<OrientationCase> {};

imgtest::Pnm Mirrored(const imgtest::Pnm& in, int how)
{
    imgtest::Pnm out = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const int sx = how == 1 ? in.width - 1 - x : x;
            const int sy = how == 2 ? in.height - 1 - y : y;
            for (int c = 0; c < in.channels; ++c)
                out.data[(static_cast<std::size_t>(y) * in.width + x) * in.channels + c] = static_cast<std::uint8_t>(
                    PnmValue(in, sx, sy, c));
        }
    return out;
}

}  // namespace

TEST_P(CellOrientationTest, EachOrientationStateIsTheToolkitsTurnedPicture)
{
    VQ_REQUIRE_TESTDATA();
    const OrientationCase& c = GetParam();
    const fs::path file = vqtest::TestDataDir() / "MR_small.dcm";
    auto tree = OpenCell(file);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    tree->window.zoom = 1;
    tree->Place(0, 0, 100, 100);
    // The pending changes are what the orientation commands leave for the next render.
    ASSERT_TRUE(tree->cell.PrepareImage());
    image.pendingOrientation = c.pending;
    const QImage buffer = tree->Draw(102, 101);
    ASSERT_EQ(tree->rendered, 1);
    EXPECT_EQ(image.pendingOrientation, 0);
    EXPECT_EQ(image.GetEffectiveFlip(), image.orientationCode);

    vqtest::TempDir dir;
    imgtest::Pnm expected;
    ASSERT_TRUE(ToolkitPicture(file, image, dir.path(), c.toolkit, expected));
    if (c.afterwards != 0)
        expected = Mirrored(expected, c.afterwards);
    ASSERT_EQ(expected.width, image.width);
    const AImage::RenderMapping& m = image.renderMapping;
    EXPECT_LE(LargestDifference(buffer, m.screenOriginX, m.screenOriginY, expected), Tolerance(image));
}

INSTANTIATE_TEST_SUITE_P(
    States, CellOrientationTest,
    ::testing::Values(OrientationCase{0, {}, 0, "State0"}, OrientationCase{1, {"+Lh"}, 0, "State1MirrorLeftRight"},
                      OrientationCase{2, {"+Lv"}, 0, "State2MirrorTopBottom"},
                      OrientationCase{3, {"+Rtd"}, 0, "State3HalfTurn"},
                      OrientationCase{4, {"+Rr"}, 0, "State4QuarterTurnRight"},
                      OrientationCase{5, {"+Rr"}, 1, "State5TurnedThenMirrored"},
                      OrientationCase{6, {"+Rr"}, 2, "State6TurnedThenFlipped"},
                      OrientationCase{7, {"+Rl"}, 0, "State7QuarterTurnLeft"}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) { return info.param.name; });

TEST(ImageareaTest, ThePictureAgreesWithTheScreenToImageMappingInEveryStateAtZoomOneAndTwo)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / "MR_small.dcm";
    vqtest::TempDir dir;
    imgtest::Pnm plain;
    {
        auto probe = OpenCell(file);
        ASSERT_TRUE(probe);
        ASSERT_TRUE(probe->cell.PrepareImage());
        probe->image->LevelsReset(0);
        std::vector<std::uint8_t> bits;
        probe->image->CreateDisplayBitmap(32, bits);
        ASSERT_TRUE(ToolkitPicture(file, *probe->image, dir.path(), {}, plain));
    }
    for (int state = 0; state < 8; ++state)
        for (const float zoom : {1.0f, 2.0f}) {
            SCOPED_TRACE(StrFormat("state %d zoom %.0f", state, zoom));
            auto tree = OpenCell(file);
            ASSERT_TRUE(tree);
            tree->window.zoom = zoom;
            tree->Place(3, 4, 180, 160);
            ASSERT_TRUE(tree->cell.PrepareImage());
            tree->image->pendingOrientation = state;
            const QImage buffer = tree->Draw(200, 200);
            ASSERT_EQ(tree->rendered, 1);
            const AImage::RenderMapping& m = tree->image->renderMapping;
            const int step = static_cast<int>(zoom);
            int largest = 0, checked = 0;
            for (int sy = m.screenOriginY; sy < m.screenOriginY + tree->image->height * step; sy += step)
                for (int sx = m.screenOriginX; sx < m.screenOriginX + tree->image->width * step; sx += step) {
                    QPoint display, pixel;
                    ASSERT_TRUE(tree->cell.ScreenPointToImagePixel(QPoint(sx, sy), display, pixel));
                    ASSERT_GE(pixel.x(), 0);
                    ASSERT_LT(pixel.x(), plain.width);
                    ASSERT_GE(pixel.y(), 0);
                    ASSERT_LT(pixel.y(), plain.height);
                    largest = std::max(largest, std::abs(qRed(buffer.pixel(sx, sy)) - PnmValue(plain, pixel.x(), pixel.y(), 0)));
                    ++checked;
                }
            EXPECT_EQ(checked, plain.width * plain.height);
            EXPECT_LE(largest, Tolerance(*tree->image));
        }
}

// ---- coordinates ----------------------------------------------------------------------------

TEST(ImageareaTest, CoordinateRoundTripsHoldForEveryFlipWordZoomAndPan)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage spec;
    spec.columns = 48;
    spec.rows = 30;
    auto tree = SyntheticCell(dir.path(), spec);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    ASSERT_TRUE(tree->cell.PrepareImage());
    // Display <-> image pixel, exact, for every flip word on a non-square image.
    for (int flip = 0; flip < 8; ++flip) {
        const int W = (flip & 4) ? spec.rows : spec.columns;
        const int H = (flip & 4) ? spec.columns : spec.rows;
        for (int y = 0; y < ((flip & 4) ? spec.columns : spec.rows); ++y)
            for (int x = 0; x < ((flip & 4) ? spec.rows : spec.columns); ++x) {
                int dx = x, dy = y;
                AImagearea::ImagePixelToDisplayPixel(flip, W, H, dx, dy);
                ASSERT_GE(dx, 0);
                ASSERT_LT(dx, W);
                ASSERT_GE(dy, 0);
                ASSERT_LT(dy, H);
                AImagearea::DisplayPixelToImagePixel(flip, W, H, dx, dy);
                ASSERT_EQ(QPoint(dx, dy), QPoint(x, y)) << "flip " << flip;
            }
    }
    int px = 0, py = 0;
    AImagearea::ImagePixelToDisplayPixel(1, 512, 10, px, py);
    EXPECT_EQ(QPoint(px, py), QPoint(511, 0));
    px = 7;
    py = 3;
    AImagearea::ImagePixelToDisplayPixel(4, 40, 50, px, py);
    EXPECT_EQ(QPoint(px, py), QPoint(40 - 1 - 3, 7));

    // Image pixel -> screen -> image pixel through the render mapping, with pan.
    for (int flip = 0; flip < 8; ++flip)
        for (const float zoom : {0.0f, 0.5f, 1.0f, 2.0f, 2.5f, 3.0f, 4.0f})
            for (const bool panned : {false, true}) {
                SCOPED_TRACE(StrFormat("flip %d zoom %.1f pan %d", flip, zoom, panned ? 1 : 0));
                auto cell = SyntheticCell(dir.path(), spec);
                ASSERT_TRUE(cell);
                cell->window.zoom = zoom;
                cell->window.panColumn = panned ? 31.0f : -1.0f;
                cell->window.panRow = panned ? 9.0f : -1.0f;
                cell->Place(10, 20, 70, 50);
                ASSERT_TRUE(cell->cell.PrepareImage());
                cell->image->pendingOrientation = flip;
                cell->Draw(100, 100);
                ASSERT_EQ(cell->rendered, 1);
                AImage& img = *cell->image;
                const float z = img.renderMapping.zoom;
                int exact = 0, total = 0;
                for (int y = 0; y < spec.rows; ++y)
                    for (int x = 0; x < spec.columns; ++x) {
                        int dx = x, dy = y;
                        cell->cell.ImagePixelToDisplayPixel(dx, dy);
                        QPoint screen;
                        bool inside = false;
                        ASSERT_TRUE(cell->cell.ImagePointToScreen(dx, dy, screen, inside));
                        if (!inside)
                            continue;
                        QPoint display, back;
                        cell->cell.ScreenPointToImagePixel(screen, display, back);
                        ++total;
                        if (back == QPoint(x, y))
                            ++exact;
                        else if (z >= 1)
                            ADD_FAILURE() << x << "," << y << " came back as " << back.x() << "," << back.y();
                        // The window's own mapping agrees with the render's within one pixel.
                        QPoint view;
                        cell->cell.ViewPoint2ImagePoint(screen, view);
                        EXPECT_LE(std::abs(view.x() - display.x()), 1) << x << "," << y;
                        EXPECT_LE(std::abs(view.y() - display.y()), 1) << x << "," << y;
                    }
                EXPECT_GT(total, 0);
                if (z >= 1)
                    EXPECT_EQ(exact, total);
            }
    (void)image;
}

TEST(ImageareaTest, WithoutAWindowOrARenderTheConversionsAnswerFalse)
{
    AImagearea empty;
    QPoint p(5, 5);
    EXPECT_FALSE(empty.ViewPoint2ImagePoint(QPoint(1, 1), p));
    EXPECT_EQ(p, QPoint(-1, -1));
    QPoint d, i;
    EXPECT_FALSE(empty.ScreenPointToImagePixel(QPoint(1, 1), d, i));
    bool inside = true;
    EXPECT_FALSE(empty.ImagePointToScreen(1, 1, d, inside));
    EXPECT_FALSE(inside);

    vqtest::TempDir dir;
    auto tree = SyntheticCell(dir.path(), imgtest::SyntheticImage{});
    ASSERT_TRUE(tree);
    tree->Place(0, 0, 30, 30);
    // Not rendered yet: the mapping's zoom is 0.
    EXPECT_FALSE(tree->cell.ScreenPointToImagePixel(QPoint(3, 3), d, i));
}

TEST(ImageareaTest, ClipPointToRectMovesAlongTheLineOntoTheEdges)
{
    struct Case {
        QPoint point, p1, p2;
        VostRect rect;
        QPoint want;
        bool inside;
    };
    const Case cases[] = {
        {{-10, 5}, {-10, 5}, {10, 5}, {0, 0, 20, 20}, {0, 5}, true},
        {{30, 30}, {0, 0}, {30, 30}, {0, 0, 20, 20}, {19, 19}, true},
        {{5, -10}, {5, -10}, {5, 10}, {20, 20, 0, 0}, {5, 0}, true},   // normalised first
        {{-5, 50}, {-5, 50}, {-5, 60}, {0, 0, 20, 20}, {-5, 19}, false},  // vertical line: x stays outside
        {{10, 10}, {0, 0}, {20, 20}, {0, 0, 20, 20}, {10, 10}, true},
    };
    for (const Case& c : cases) {
        QPoint p = c.point;
        EXPECT_EQ(ClipPointToRect(p, c.p1, c.p2, c.rect), c.inside);
        EXPECT_EQ(p, c.want);
    }
}

// ---- layout and view rectangles -----------------------------------------------------------

TEST(ImageareaTest, LayoutComputesTheImageAreaAndRejectsBadCells)
{
    AWindow window;
    struct Case {
        int x, y, w, h;
        int titleHeight;
        double fraction;
        bool valid;
        int areaW, areaH, title;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, 100, 80, 0, 0, true, 98, 79, 0, "plain"},
        {0, 0, 100, 80, 5, 0, true, 98, 74, 5, "title band of 5"},
        {0, 0, 100, 80, 0, 0.5, true, 98, 79, 1, "fraction below 1 adds no band, border only"},
        {0, 0, 1, 80, 0, 0, false, 0, 0, 0, "narrower than 2"},
        {-1, 0, 100, 80, 0, 0, false, 0, 0, 0, "negative x"},
        {0, 0, 100, 80, 0, 1.0, false, 0, 0, 80, "a title of the whole height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AImagearea cell;
        cell.window = &window;
        cell.x = c.x;
        cell.y = c.y;
        cell.width = c.w;
        cell.height = c.h;
        cell.titleHeight = c.titleHeight;
        cell.titleHeightFraction = c.fraction;
        EXPECT_EQ(cell.SetLayout(14), c.valid);
        EXPECT_EQ(cell.layoutValid, c.valid);
        EXPECT_EQ(cell.imageWidth, c.areaW);
        EXPECT_EQ(cell.imageHeight, c.areaH);
        EXPECT_EQ(cell.titleHeight, c.title);
        if (!c.valid)
            EXPECT_EQ(cell.width, 0);
    }
    AImagearea orphan;
    orphan.width = orphan.height = 50;
    EXPECT_FALSE(orphan.SetLayout(14));
}

TEST(ImageareaTest, ViewRectanglesFitCentreAndKeepThePanInside)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage spec;
    spec.columns = 100;
    spec.rows = 100;
    auto tree = SyntheticCell(dir.path(), spec);
    ASSERT_TRUE(tree);
    tree->Place(0, 0, 150, 150);
    int sx, sy, sw, sh, dx, dy, dw, dh;
    float z;

    // Fit: the whole image, centred, the smaller ratio.
    tree->window.zoom = 0.005f;
    ASSERT_TRUE(tree->cell.ComputeViewRects(sx, sy, sw, sh, dx, dy, dw, dh, z));
    EXPECT_FLOAT_EQ(z, 1.5f);
    EXPECT_EQ(QRect(sx, sy, sw, sh), QRect(0, 0, 100, 100));
    EXPECT_EQ(QRect(dx, dy, dw, dh), QRect(0, 0, 150, 150));
    EXPECT_FLOAT_EQ(tree->cell.GetZoom(), 1.5f);

    // Zoom 2 with the pan at the corner: moved to 37.5, source from 0.
    tree->window.zoom = 2;
    tree->window.panColumn = 0;
    tree->window.panRow = 0;
    ASSERT_TRUE(tree->cell.ComputeViewRects(sx, sy, sw, sh, dx, dy, dw, dh, z));
    EXPECT_EQ(QRect(sx, sy, sw, sh), QRect(0, 0, 75, 75));
    EXPECT_EQ(QRect(dx, dy, dw, dh), QRect(0, 0, 150, 150));
    EXPECT_FLOAT_EQ(tree->window.panColumn, 37.5f);
    EXPECT_FLOAT_EQ(tree->window.panRow, 37.5f);
    EXPECT_TRUE(tree->cell.NeedsScrolling());

    // A pan beyond the right edge shows the last 75 columns.
    tree->window.panColumn = 500;
    ASSERT_TRUE(tree->cell.ComputeViewRects(sx, sy, sw, sh, dx, dy, dw, dh, z));
    EXPECT_EQ(sx, 25);
    EXPECT_EQ(sw, 75);
    EXPECT_FLOAT_EQ(tree->window.panColumn, 62.5f);

    // Zoom 1: centred, no scrolling.
    tree->window.zoom = 1;
    ASSERT_TRUE(tree->cell.ComputeViewRects(sx, sy, sw, sh, dx, dy, dw, dh, z));
    EXPECT_EQ(QRect(dx, dy, dw, dh), QRect(25, 25, 100, 100));
    EXPECT_FALSE(tree->cell.NeedsScrolling());
}

TEST(ImageareaTest, AFitZoomOfAHundredthOrLessDrawsThroughTheFallback)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage spec;
    spec.columns = 4000;
    spec.rows = 20;
    spec.pixels.assign(4000 * 20, 200);
    auto tree = SyntheticCell(dir.path(), spec);
    ASSERT_TRUE(tree);
    tree->window.zoom = 0;
    tree->Place(0, 0, 30, 30);
    EXPECT_LT(tree->cell.GetFitZoom(), 0.01f);
    EXPECT_EQ(CellResample::Choose(tree->cell.GetFitZoom(), true, 1, false), CellResample::Kind::None);
    vqtest::LogCapture log(dir);
    const QImage buffer = tree->Draw(40, 40);
    EXPECT_EQ(tree->rendered, 1);
    EXPECT_FALSE(tree->cell.HasDisplayCache());
    EXPECT_TRUE(log.Has("Using OldWayBlt for rendering of the image"));
    // The fallback drew the image's grey into the destination band.
    const AImage::RenderMapping& m = tree->image->renderMapping;
    EXPECT_GT(qRed(buffer.pixel(15, m.screenOriginY)), 100);
}

TEST(ImageareaTest, TheResamplerTableFollowsTheZoom)
{
    using K = CellResample::Kind;
    struct Case {
        float zoom;
        bool scale;
        int samples;
        bool anyShrink;
        K kind;
    };
    const Case cases[] = {
        {1, true, 1, false, K::CopyRows},      {2.5f, false, 1, false, K::CopyRows}, {2, true, 1, false, K::Magnify2},
        {3, true, 1, false, K::Magnify3},      {3, true, 3, false, K::Bilinear},     {4, true, 3, false, K::Magnify4},
        {1.5f, true, 1, false, K::Bilinear},   {0.5f, true, 1, false, K::Shrink},    {0.011f, true, 1, false, K::Shrink},
        {0.01f, true, 1, false, K::None},      {0.005f, true, 1, true, K::Shrink},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CellResample::Choose(c.zoom, c.scale, c.samples, c.anyShrink), c.kind) << c.zoom;
}
