// Image cells drawn into a back buffer and read back from its pixels: real files against the
// toolkit's renderer (dcmj2pnm, dcml2pnm), synthetic images made here with the toolkit
// against the resampling rules, and the coordinate conversions against the picture.

#include "display/AImagearea.h"
#include "display/AWindow.h"
#include "display/Resample.h"

#include "foundation/ScreenDepth.h"
#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"
#include "display/Thumbnails.h"
#include "imaging/AImage.h"
#include "imaging/MemoryManager.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/display/ViewTestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace {

// One image cell with the patient tree around it but without a screen or a frame. The order of the
// members matters: they are destroyed from the bottom up, so the cell and the window are gone
// before the patient takes its image away.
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
        // The inverse of the layout calculation: the border takes its width on the left and on the
        // right but only once in the height. With a border of 1, an area of 98 x 79 needs a cell
        // of 100 x 80.
        cell.x = left;
        cell.y = top;
        cell.width = areaWidth + 2 * cell.borderWidth;
        cell.height = areaHeight + cell.borderWidth;
        // The assertions end this method only. A caller goes on after a failed layout, though the
        // test is already marked as failed.
        ASSERT_TRUE(cell.SetLayout(14));
        ASSERT_EQ(cell.imageWidth, areaWidth);
        ASSERT_EQ(cell.imageHeight, areaHeight);
    }

    // Draws the cell into a new buffer of the given size and leaves the result code in the
    // rendered member. The fill colour is one that the greyscale images cannot produce, so
    // untouched pixels can be told from drawn ones.
    QImage Draw(int bufferWidth, int bufferHeight)
    {
        QImage buffer(bufferWidth, bufferHeight, QImage::Format_RGB32);
        buffer.fill(QColor(10, 20, 30));
        QPainter painter(&buffer);
        // The image alone: the layers drawn over it (border, labels) have their own tests.
        rendered = cell.RenderToBuffer(painter, true, true);
        // The painter has to be finished before the image is returned, since an image should not
        // be handed on while a painter is still active on it.
        painter.end();
        return buffer;
    }
    // Stays at -1 until Draw has run; the tests expect 1 for a cell that was drawn.
    int rendered = -1;
};

// Opens the file and connects patient, study, series, image and cell. The result is null when the
// file cannot be opened, so callers check it before they use it.
std::unique_ptr<CellOnImage> OpenCell(const fs::path& file)
{
    auto opened = imgtest::OpenImage(file);
    if (!opened)
        return nullptr;
    auto tree = std::make_unique<CellOnImage>();
    tree->study = tree->patient.AddStudy(std::make_unique<AStudy>());
    tree->series = tree->study->AddSeries(std::make_unique<ASeries>());
    tree->image = tree->series->AddImage(std::move(opened));
    // The cell points at a member of the same object. Holding the whole on the heap keeps that
    // address valid when the unique_ptr is passed on.
    tree->cell.window = &tree->window;
    tree->cell.SetImage(tree->image);
    return tree;
}

// Writes the image under one fixed name, so a second call with the same folder replaces the file
// of the first. Tests that need two files side by side use FlatCell, which takes a name.
std::unique_ptr<CellOnImage> SyntheticCell(const fs::path& folder, const imgtest::SyntheticImage& spec)
{
    const fs::path file = folder / "synthetic.dcm";
    imgtest::WriteSyntheticImage(file, spec);
    return OpenCell(file);
}

// Decides by the file name which of the two toolkit programs can read the file. JPEG-LL.dcm is set
// apart by name as one that is not JPEG-LS.
bool IsJpegLs(const std::string& name)
{
    return name == "JPEG-LL.dcm" ? false : name.find("jpeg_ls") != std::string::npos;
}

// The toolkit's picture of the file at the window in force of the image; extra options first.
bool ToolkitPicture(const fs::path& file, const AImage& image, const fs::path& folder,
                    const std::vector<std::string>& options, imgtest::Pnm& out)
{
    // The same output name is used for each call in a folder, so the picture has to be read before
    // the next call, as is done at the end.
    const fs::path output = folder / "toolkit.pnm";
    std::vector<std::string> argv{IsJpegLs(file.filename().string()) ? "dcml2pnm" : "dcmj2pnm", "--no-overlays"};
    argv.insert(argv.end(), options.begin(), options.end());
    // Greyscale files are windowed with the image's current levels, given as centre and width:
    // levels 100 and 300 become centre 200.0 and width 200. Colour files get no window. The levels
    // must therefore be settled before this is called.
    if (image.sampsperpix == 1)
        argv.insert(argv.end(), {"+Ww", StrFormat("%.1f", (image.winlevMin + image.winlevMax) / 2.0),
                                 std::to_string(image.winlevMax - image.winlevMin)});
    argv.push_back(file.string());
    argv.push_back(output.string());
    return imgtest::Run(argv) == 0 && imgtest::ReadPnm(output, out);
}

// The samples of a pixel lie side by side, row after row. In a picture 4 wide with 3 channels,
// channel 1 of the pixel (1, 2) is at (2 * 4 + 1) * 3 + 1 = 28.
int PnmValue(const imgtest::Pnm& pnm, int x, int y, int channel)
{
    return pnm.data[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pnm.width) + static_cast<std::size_t>(x)) *
                        static_cast<std::size_t>(pnm.channels) +
                    static_cast<std::size_t>(channel)];
}

// Channel 0 is red, as in the toolkit's picture, whatever the byte order in memory. The resampler
// test further down reads the bytes directly and has blue first.
int Channel(QRgb pixel, int channel)
{
    return channel == 0 ? qRed(pixel) : (channel == 1 ? qGreen(pixel) : qBlue(pixel));
}

// A rounding difference in the window limits weighs more the narrower the window is. With a width
// of 64 one stored value covers 4 greys, so 1 + 256 / 64 = 5 is allowed; from 256 upwards the
// bound is 1.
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
    // A negative width or height stands for the whole picture. The buffer must hold the region
    // asked for, since the pixels are read without a check here.
    if (w < 0)
        w = pnm.width;
    if (h < 0)
        h = pnm.height;
    int largest = 0;
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            const QRgb p = buffer.pixel(left + xx, top + yy);
            // A grey picture has a single channel, which is compared with red, green and blue in
            // turn; a colour cast in the buffer is thus found as well.
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(Channel(p, c) - PnmValue(pnm, originX + xx, originY + yy,
                                                                              pnm.channels == 3 ? c : 0)));
        }
    return largest;
}

// Runs once before the first test: the decoders have to be registered before a compressed file is
// opened, and the screen depth is set to the 32 bits that the tests ask for in their own buffers.
class CellEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        imgtest::RegisterDecoders();
        gDeviceScreenBits = 32;
    }
};

// Registered while the globals are initialised, so it is in place when gtest starts the tests. The
// framework takes over the object, so nothing here deletes it.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new CellEnvironment);

// Wraps the name in a type of its own so that gtest prints it through the PrintTo below.
struct RealFile {
    std::string name;
};
// gtest finds this function by the namespace of its argument, so it has to stay in the same
// namespace as the type.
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
    // The area is 40 wider and 30 higher than the image, so at zoom 1 a band of 20 pixels is left
    // on each side and one of 15 above and below.
    const int areaWidth = image.width + 40;
    const int areaHeight = image.height + 30;
    tree->Place(5, 7, areaWidth, areaHeight);
    const QImage buffer = tree->Draw(areaWidth + 20, areaHeight + 20);
    ASSERT_EQ(tree->rendered, 1);
    EXPECT_TRUE(tree->cell.HasDisplayCache());
    const AImage::RenderMapping& m = image.renderMapping;
    EXPECT_EQ(m.zoom, 1.0f);
    // The cell's area starts at (5, 7), so with half of the spare space added the image begins at
    // (25, 22).
    EXPECT_EQ(m.screenOriginX, 5 + (areaWidth - image.width) / 2);
    EXPECT_EQ(m.screenOriginY, 7 + (areaHeight - image.height) / 2);

    // Bit for bit the display buffer of the whole image.
    std::vector<std::uint8_t> bits;
    const QImage full = image.CreateDisplayBitmap(32, bits);
    ASSERT_FALSE(full.isNull());
    // The top byte of a pixel carries no colour in this format, so it is masked out of each
    // comparison.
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
    // The toolkit's picture is made after the draw because it takes over the levels of the image,
    // and these have to be the ones that were used for drawing.
    ASSERT_TRUE(ToolkitPicture(file, image, dir.path(), {}, expected));
    ASSERT_EQ(expected.width, image.width);
    EXPECT_LE(LargestDifference(buffer, m.screenOriginX, m.screenOriginY, expected), Tolerance(image));
}

// The last argument turns a file name into a valid test name: gtest does not accept dots or
// hyphens, so MR_small.dcm becomes MR_small_dcm.
INSTANTIATE_TEST_SUITE_P(RealFiles, CellZoomOneTest,
                         ::testing::Values(RealFile{"MR_small.dcm"}, RealFile{"JPEG-LL.dcm"},
                                           RealFile{"JPGExtended.dcm"}, RealFile{"image_dfl.dcm"},
                                           RealFile{"OT-PAL-8-face.dcm"}, RealFile{"color-pl.dcm"}),
                         [](const ::testing::TestParamInfo<RealFile>& info) {
                             std::string n = info.param.name;
                             std::replace_if(
                                 n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return n;
                         });

TEST(ImageareaTest, APannedViewIsTheToolkitsClipOfTheSameSourceRectangle)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / "JPEG-LL.dcm";
    auto tree = OpenCell(file);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    // The view is 200 x 200. A smaller image would be centred and the pan would have no room to
    // work.
    ASSERT_GT(image.width, 200);
    ASSERT_GT(image.height, 200);
    tree->window.zoom = 1;
    // The pan is the image point shown in the middle of the view. Half of the 200 pixels lie on
    // each side, so at zoom 1 the source starts at the pan, cut to an integer, minus 100.
    tree->window.panX = static_cast<float>(image.width) * 0.6f;
    tree->window.panY = static_cast<float>(image.height) * 0.4f;
    tree->Place(0, 0, 200, 200);
    // The buffer is just as large as the cell: the area of 200 x 200 plus the border, which is
    // counted twice in the width and once in the height.
    const QImage buffer = tree->Draw(202, 201);
    ASSERT_EQ(tree->rendered, 1);
    const AImage::RenderMapping& m = image.renderMapping;
    EXPECT_EQ(m.screenOriginX, 0);
    EXPECT_EQ(m.sourceOriginX, static_cast<int>(tree->window.panX) - 100);
    EXPECT_EQ(m.sourceOriginY, static_cast<int>(tree->window.panY) - 100);

    vqtest::TempDir dir;
    imgtest::Pnm clip;
    // The clip is given to the toolkit as left, top, width and height, taken from the mapping of
    // the render. The two checks above make sure that this mapping is right in itself.
    ASSERT_TRUE(ToolkitPicture(file, image, dir.path(),
                               {"+C", std::to_string(m.sourceOriginX), std::to_string(m.sourceOriginY), "200", "200"},
                               clip));
    ASSERT_EQ(clip.width, 200);
    ASSERT_EQ(clip.height, 200);
    EXPECT_LE(LargestDifference(buffer, 0, 0, clip), Tolerance(image));
}

namespace {

// A way through the commands, the state it must end in, and how the toolkit gets the same picture.
// States 5 and 6 are a turn and a mirror together; for them the toolkit does the turn and the test
// the mirror.
struct OrientationCase {
    std::vector<int> commands;         // the tree's image commands, given to the unturned image
    int state;                         // the orientation state they reach
    std::vector<std::string> toolkit;  // the toolkit's options for the same picture
    int afterwards;                    // 1: mirror the toolkit picture left-right, 2: top-bottom
    std::string name;
};
void PrintTo(const OrientationCase& c, std::ostream* os)
{
    *os << c.name;
}

class CellOrientationTest : public ::testing::TestWithParam<OrientationCase> {};

// Mirrors a picture left to right (1) or top to bottom (2) and leaves it as it is for another
// value. It reads from the input and writes to the copy, so no pixel is fetched after it was
// overwritten.
imgtest::Pnm Mirrored(const imgtest::Pnm& in, int how)
{
    imgtest::Pnm out = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const int sx = how == 1 ? in.width - 1 - x : x;
            const int sy = how == 2 ? in.height - 1 - y : y;
            for (int c = 0; c < in.channels; ++c)
                out.data[(static_cast<std::size_t>(y) * in.width + x) * in.channels + c] =
                    static_cast<std::uint8_t>(PnmValue(in, sx, sy, c));
        }
    return out;
}

// A view tree on a host frame whose selected window shows one real file in one cell.
struct OneFileTree : vqview::ViewFixture {
    // The base fixture starts without images and its window does not know the file. After the
    // image is added the window is replaced by a new one, the screen laid out, and a single cell
    // set, in this order; then the chain of the tree can be found.
    explicit OneFileTree(const fs::path& file) : ViewFixture(0)
    {
        auto opened = imgtest::OpenImage(file);
        if (!opened)
            return;
        // When the file cannot be opened the constructor returns before this point and the image
        // member stays null, which the test asks for first.
        image = series->AddImage(std::move(opened));
        viewer->windows.clear();
        // The base class's window pointer has to be set again, since the window it named was
        // dropped with the line before.
        window = AddWindow(viewer, series);
        screen->ResetLayout(4);
        window->SetLayout(2, 1, 1, 1, 1);
        tree->GetActiveTreeStruct();
    }
    AImage* image = nullptr;
};

}  // namespace

// Drives the whole path from command to pixels: each command changes the orientation and draws,
// and the picture in the frame's buffer is then compared with the one the toolkit turned itself.
TEST_P(CellOrientationTest, EachStateTheCommandsReachIsTheToolkitsTurnedPicture)
{
    VQ_REQUIRE_TESTDATA();
    const OrientationCase& c = GetParam();
    const fs::path file = vqtest::TestDataDir() / "MR_small.dcm";
    OneFileTree f(file);
    ASSERT_NE(f.image, nullptr);
    AImage& image = *f.image;
    // Zoom 1 first (a command of its own, which draws the window), then the orientation
    // commands, each of which draws the window again.
    ASSERT_TRUE(f.tree->ImageTool(36009, nullptr));
    ASSERT_EQ(image.orientationCode, 0);
    for (const int command : c.commands)
        ASSERT_TRUE(f.tree->ImageTool(command, nullptr)) << command;
    // Drawing takes the pending turn over into the image, so afterwards nothing is pending, and
    // the stored code alone is the effective one.
    EXPECT_EQ(image.pendingOrientation, 0);
    EXPECT_EQ(image.orientationCode, c.state);
    EXPECT_EQ(image.GetEffectiveFlip(), c.state);
    const AImage::RenderMapping& m = image.renderMapping;
    ASSERT_EQ(m.zoom, 1.0f);

    vqtest::TempDir dir;
    imgtest::Pnm expected;
    // The options turn or flip the toolkit's picture, which it reads from the unchanged file. The
    // levels come from the image after the commands, so both pictures use the same window.
    ASSERT_TRUE(ToolkitPicture(file, image, dir.path(), c.toolkit, expected));
    if (c.afterwards != 0)
        expected = Mirrored(expected, c.afterwards);
    ASSERT_EQ(expected.width, image.width);
    ASSERT_EQ(expected.height, image.height);
    const QImage& drawn = f.frame.Buffer();
    // The picture must lie wholly inside the buffer before its pixels are read in the comparison.
    ASSERT_LE(m.screenOriginX + expected.width, drawn.width());
    ASSERT_LE(m.screenOriginY + expected.height, drawn.height());
    EXPECT_LE(LargestDifference(drawn, m.screenOriginX, m.screenOriginY, expected), Tolerance(image));
    // The window picture shows what the back buffer holds.
    EXPECT_EQ(f.frame.Window().pixel(m.screenOriginX + 5, m.screenOriginY + 7),
              drawn.pixel(m.screenOriginX + 5, m.screenOriginY + 7));
}

// Flip top/bottom 36004, flip left/right 36005, turn left 36006, turn right 36007; every state
// is reached twice, along two different ways.
INSTANTIATE_TEST_SUITE_P(
    States, CellOrientationTest,
    ::testing::Values(OrientationCase{{36005, 36005}, 0, {}, 0, "State0FlippedTwice"},
                      OrientationCase{{36007, 36007, 36007, 36007}, 0, {}, 0, "State0FourTurnsRight"},
                      OrientationCase{{36005}, 1, {"+Lh"}, 0, "State1MirrorLeftRight"},
                      OrientationCase{{36007, 36005, 36007}, 1, {"+Lh"}, 0, "State1TurnMirrorTurn"},
                      OrientationCase{{36004}, 2, {"+Lv"}, 0, "State2MirrorTopBottom"},
                      OrientationCase{{36006, 36005, 36007}, 2, {"+Lv"}, 0, "State2TurnLeftMirrorTurnRight"},
                      OrientationCase{{36005, 36004}, 3, {"+Rtd"}, 0, "State3BothMirrors"},
                      OrientationCase{{36007, 36007}, 3, {"+Rtd"}, 0, "State3TwoTurnsRight"},
                      OrientationCase{{36007}, 4, {"+Rr"}, 0, "State4QuarterTurnRight"},
                      OrientationCase{{36006, 36006, 36006}, 4, {"+Rr"}, 0, "State4ThreeTurnsLeft"},
                      OrientationCase{{36007, 36005}, 5, {"+Rr"}, 1, "State5TurnedThenMirrored"},
                      OrientationCase{{36004, 36007}, 5, {"+Rr"}, 1, "State5FlippedThenTurned"},
                      OrientationCase{{36007, 36004}, 6, {"+Rr"}, 2, "State6TurnedThenFlipped"},
                      OrientationCase{{36005, 36007}, 6, {"+Rr"}, 2, "State6MirroredThenTurned"},
                      OrientationCase{{36006}, 7, {"+Rl"}, 0, "State7QuarterTurnLeft"},
                      OrientationCase{{36004, 36005, 36007}, 7, {"+Rl"}, 0, "State7HalfTurnThenRight"}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) { return info.param.name; });

// Takes a screen point for each image pixel, asks the cell which pixel lies there, and compares
// the grey drawn at the point with that pixel in the toolkit's unturned picture. Picture and
// mapping must agree in each state, or the values do not match.
TEST(ImageareaTest, ThePictureAgreesWithTheScreenToImageMappingInEveryStateAtZoomOneAndTwo)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path file = vqtest::TestDataDir() / "MR_small.dcm";
    vqtest::TempDir dir;
    imgtest::Pnm plain;
    {
        // The reference is made once, from a cell that is used for nothing else. Its levels are
        // set before the toolkit is called, because they are passed on as the window.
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
            // The state is set as pending after the image was prepared and before the draw, which
            // is the step that applies it.
            tree->image->pendingOrientation = state;
            const QImage buffer = tree->Draw(200, 200);
            ASSERT_EQ(tree->rendered, 1);
            const AImage::RenderMapping& m = tree->image->renderMapping;
            // At zoom 2 an image pixel covers a 2 x 2 block. Stepping by 2 hits its top left
            // point, which holds the pixel's own value, while the others are averages with the
            // neighbours.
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
                    largest = std::max(largest,
                                       std::abs(qRed(buffer.pixel(sx, sy)) - PnmValue(plain, pixel.x(), pixel.y(), 0)));
                    ++checked;
                }
            // The count guards against loops that cover too little: with a picture of 64 x 64
            // pixels it would have to be 4096.
            EXPECT_EQ(checked, plain.width * plain.height);
            EXPECT_LE(largest, Tolerance(*tree->image));
        }
}

// ---- coordinates ----------------------------------------------------------------------------

TEST(ImageareaTest, CoordinateRoundTripsHoldForEveryFlipWordZoomAndPan)
{
    // Checks three conversions: the plain formulas for each flip code, the way through a real
    // render and back, and the window's own mapping against the one of the render.
    vqtest::TempDir dir;
    imgtest::SyntheticImage spec;
    // The sides differ on purpose. With a square image an exchange of width and height would go
    // unnoticed.
    spec.columns = 48;
    spec.rows = 30;
    auto tree = SyntheticCell(dir.path(), spec);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    ASSERT_TRUE(tree->cell.PrepareImage());
    // Display <-> image pixel, exact, for every flip word on a non-square image.
    for (int flip = 0; flip < 8; ++flip) {
        // Bit 4 of the code exchanges the axes, so the displayed picture is then as wide as the
        // image is high: 30 x 48 here. The conversions expect these displayed sizes.
        const int W = (flip & 4) ? spec.rows : spec.columns;
        const int H = (flip & 4) ? spec.columns : spec.rows;
        for (int y = 0; y < spec.rows; ++y)
            for (int x = 0; x < spec.columns; ++x) {
                int dx = x, dy = y;
                // Changes the point in place, so the reverse call below works on the result of the
                // forward one and has to restore it exactly.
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
    // A left/right flip on a width of 512 takes column 0 to 512 - 1 - 0 = 511 and leaves the row.
    AImagearea::ImagePixelToDisplayPixel(1, 512, 10, px, py);
    EXPECT_EQ(QPoint(px, py), QPoint(511, 0));
    px = 7;
    py = 3;
    // With the axes exchanged the old row 3 becomes the column 40 - 1 - 3 = 36, and the old column
    // 7 becomes the row.
    AImagearea::ImagePixelToDisplayPixel(4, 40, 50, px, py);
    EXPECT_EQ(QPoint(px, py), QPoint(40 - 1 - 3, 7));

    // Image pixel -> screen -> image pixel through the render mapping, with pan.
    for (int flip = 0; flip < 8; ++flip)
        for (const float zoom : {0.0f, 0.5f, 1.0f, 2.0f, 2.5f, 3.0f, 4.0f})
            for (const bool panned : {false, true}) {
                SCOPED_TRACE(StrFormat("flip %d zoom %.1f pan %d", flip, zoom, panned ? 1 : 0));
                // A new cell for each combination, since the view calculation writes a corrected
                // pan back into the window and would carry it over to the next round.
                auto cell = SyntheticCell(dir.path(), spec);
                ASSERT_TRUE(cell);
                cell->window.zoom = zoom;
                cell->window.panX = panned ? 31.0f : -1.0f;
                cell->window.panY = panned ? 9.0f : -1.0f;
                cell->Place(10, 20, 70, 50);
                ASSERT_TRUE(cell->cell.PrepareImage());
                cell->image->pendingOrientation = flip;
                cell->Draw(100, 100);
                ASSERT_EQ(cell->rendered, 1);
                AImage& img = *cell->image;
                // The zoom in force is read from the render. For the setting 0 it is the fit, here
                // the smaller of 70 / 48 and 50 / 30, about 1.46, so the exact comparison applies
                // to it as well.
                const float z = img.renderMapping.zoom;
                int exact = 0, total = 0;
                for (int y = 0; y < spec.rows; ++y)
                    for (int x = 0; x < spec.columns; ++x) {
                        int dx = x, dy = y;
                        cell->cell.ImagePixelToDisplayPixel(dx, dy);
                        QPoint screen;
                        bool inside = false;
                        // The answer tells that the point could be converted; whether it lies in
                        // the visible area is the separate flag. At zoom 4 the view of 70 x 50
                        // shows only part of the 48 x 30 image, and the rest is skipped.
                        ASSERT_TRUE(cell->cell.ImagePointToScreen(dx, dy, screen, inside));
                        if (!inside)
                            continue;
                        QPoint display, back;
                        cell->cell.ScreenPointToImagePixel(screen, display, back);
                        ++total;
                        // Below zoom 1 several image pixels share one screen pixel, so not each of
                        // them can come back as itself. From zoom 1 upwards each has to.
                        if (back == QPoint(x, y))
                            ++exact;
                        else if (z >= 1)
                            ADD_FAILURE() << x << "," << y << " came back as " << back.x() << "," << back.y();
                        // The window's own mapping agrees with the render's within one pixel
                        // (one screen pixel, that is 1 / zoom display pixels, below zoom 1: the
                        // two round the centring margin differently).
                        QPoint view;
                        cell->cell.ViewPoint2ImagePoint(screen, view);
                        // At zoom 0.5 one screen pixel is 1 / 0.5 = 2 display pixels, so a
                        // difference of 2 is accepted there, and of 1 from zoom 1 upwards.
                        const int slack = z >= 1 ? 1 : static_cast<int>(std::ceil(1.0f / z));
                        EXPECT_LE(std::abs(view.x() - display.x()), slack) << x << "," << y;
                        EXPECT_LE(std::abs(view.y() - display.y()), slack) << x << "," << y;
                    }
                // Without this a combination in which no pixel counted as visible would pass
                // without a single comparison.
                EXPECT_GT(total, 0);
                if (z >= 1) {
                    EXPECT_EQ(exact, total);
                }
            }
    (void)image;
}

// The conversions must cope with a cell without a window and with one that was laid out but not
// drawn.
TEST(ImageareaTest, WithoutAWindowOrARenderTheConversionsAnswerFalse)
{
    AImagearea empty;
    // Preset to a value other than the expected one, so that the reset to (-1, -1) can be seen.
    // The inside flag below starts as true for the same reason.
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
    // Lays the cell out without drawing it, so the window and the area are there and only the
    // render mapping is missing.
    tree->Place(0, 0, 30, 30);
    // Not rendered yet: the mapping's zoom is 0.
    EXPECT_FALSE(tree->cell.ScreenPointToImagePixel(QPoint(3, 3), d, i));
}

// The point is moved along the line through p1 and p2 until it lies on the rectangle, and the
// answer says whether it ended inside.
TEST(ImageareaTest, ClipPointToRectMovesAlongTheLineOntoTheEdges)
{
    struct Case {
        QPoint point, p1, p2;
        VostRect rect;
        QPoint want;
        bool inside;
    };
    // The right and lower edges are exclusive: on a rectangle of 20 x 20 the diagonal from (30,
    // 30) ends at (19, 19). In the vertical case y is still brought to 19 although x cannot be
    // helped and the answer is false.
    const Case cases[] = {
        {{-10, 5}, {-10, 5}, {10, 5}, {0, 0, 20, 20}, {0, 5}, true},
        {{30, 30}, {0, 0}, {30, 30}, {0, 0, 20, 20}, {19, 19}, true},
        {{5, -10}, {5, -10}, {5, 10}, {20, 20, 0, 0}, {5, 0}, true},      // normalised first
        {{-5, 50}, {-5, 50}, {-5, 60}, {0, 0, 20, 20}, {-5, 19}, false},  // vertical line: x stays outside
        {{10, 10}, {0, 0}, {20, 20}, {0, 0, 20, 20}, {10, 10}, true},
    };
    for (const Case& c : cases) {
        // The function changes its argument, so a copy is passed and the table stays as it is.
        QPoint p = c.point;
        EXPECT_EQ(ClipPointToRect(p, c.p1, c.p2, c.rect), c.inside);
        EXPECT_EQ(p, c.want);
    }
}

// ---- layout and view rectangles -----------------------------------------------------------

TEST(ImageareaTest, LayoutComputesTheImageAreaAndRejectsBadCells)
{
    // A default window is enough here, but there has to be one: the cell without a window at the
    // end is refused in spite of its usable size.
    AWindow window;
    struct Case {
        int x, y, w, h;
        int titleHeight;
        double fraction;
        bool valid;
        int areaW, areaH, title;
        const char* name;
    };
    // With a border of 1 the area is 100 - 2 = 98 wide and 80 - 1 = 79 high; a title band of 5
    // leaves 74. A fraction of 1.0 makes the title 80 high, which leaves no room for the image, so
    // the cell is refused but keeps that title height.
    const Case cases[] = {
        {0, 0, 100, 80, 0, 0, true, 98, 79, 0, "plain"},
        {0, 0, 100, 80, 5, 0, true, 98, 74, 5, "title band of 5"},
        {0, 0, 100, 80, 0, 0.5, true, 98, 78, 1, "fraction below 1 adds no band, the border's width only"},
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
        if (!c.valid) {
            // A refused cell also loses its width, so it cannot be taken for a usable one later.
            EXPECT_EQ(cell.width, 0);
        }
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
    // The call fills these in order: the source rectangle in image pixels, the destination
    // rectangle in the cell, and the zoom really used.
    int sx, sy, sw, sh, dx, dy, dw, dh;
    float z;

    // Fit: the whole image, centred, the smaller ratio.
    tree->window.zoom = 0.005f;
    ASSERT_TRUE(tree->cell.ComputeViewRects(sx, sy, sw, sh, dx, dy, dw, dh, z));
    // A setting as small as 0.005 is not taken as a zoom but as the wish to fit, so the result is
    // 150 / 100 = 1.5.
    EXPECT_FLOAT_EQ(z, 1.5f);
    EXPECT_EQ(QRect(sx, sy, sw, sh), QRect(0, 0, 100, 100));
    EXPECT_EQ(QRect(dx, dy, dw, dh), QRect(0, 0, 150, 150));
    EXPECT_FLOAT_EQ(tree->cell.GetZoom(), 1.5f);

    // Zoom 2 with the pan at the corner: moved to 37.5, source from 0.
    tree->window.zoom = 2;
    tree->window.panX = 0;
    tree->window.panY = 0;
    ASSERT_TRUE(tree->cell.ComputeViewRects(sx, sy, sw, sh, dx, dy, dw, dh, z));
    EXPECT_EQ(QRect(sx, sy, sw, sh), QRect(0, 0, 75, 75));
    EXPECT_EQ(QRect(dx, dy, dw, dh), QRect(0, 0, 150, 150));
    // At zoom 2 the 150 pixels show 75 image columns. The middle of the view can then come no
    // closer to the edge than 75 / 2 = 37.5, and the corrected value is written back into the
    // window.
    EXPECT_FLOAT_EQ(tree->window.panX, 37.5f);
    EXPECT_FLOAT_EQ(tree->window.panY, 37.5f);
    EXPECT_TRUE(tree->cell.NeedsScrolling());

    // A pan beyond the right edge shows the last 75 columns.
    tree->window.panX = 500;
    ASSERT_TRUE(tree->cell.ComputeViewRects(sx, sy, sw, sh, dx, dy, dw, dh, z));
    EXPECT_EQ(sx, 25);
    EXPECT_EQ(sw, 75);
    // The same limit on the other side: 100 - 37.5 = 62.5, from which the source starts at 62.5 -
    // 37.5 = 25.
    EXPECT_FLOAT_EQ(tree->window.panX, 62.5f);

    // Zoom 1: centred, no scrolling.
    tree->window.zoom = 1;
    ASSERT_TRUE(tree->cell.ComputeViewRects(sx, sy, sw, sh, dx, dy, dw, dh, z));
    // The image needs 100 of the 150 pixels, so 50 are spare and 25 lie before it in both
    // directions.
    EXPECT_EQ(QRect(dx, dy, dw, dh), QRect(25, 25, 100, 100));
    EXPECT_FALSE(tree->cell.NeedsScrolling());
}

TEST(ImageareaTest, AFitZoomOfAHundredthOrLessDrawsThroughTheFallback)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage spec;
    // Fitting 4000 columns into 30 pixels gives 30 / 4000 = 0.0075, below the limit of 0.01 under
    // which no resampler is chosen.
    spec.columns = 4000;
    spec.rows = 2000;
    spec.pixels.assign(4000 * 2000, 200);
    // One dark pixel in an otherwise flat image gives the levels two different values to work
    // with.
    spec.pixels[0] = 0;
    auto tree = SyntheticCell(dir.path(), spec);
    ASSERT_TRUE(tree);
    tree->window.zoom = 0;
    tree->Place(0, 0, 30, 30);
    EXPECT_LT(tree->cell.GetFitZoom(), 0.01f);
    EXPECT_EQ(CellResample::Choose(tree->cell.GetFitZoom(), true, 1, false), CellResample::Kind::None);
    // The log has to be captured from before the draw, since the message is written while the
    // fallback runs.
    vqtest::LogCapture log(dir);
    const QImage buffer = tree->Draw(40, 40);
    EXPECT_EQ(tree->rendered, 1);
    // The fallback draws straight to the painter's target and leaves no display cache in the cell,
    // unlike the resamplers.
    EXPECT_FALSE(tree->cell.HasDisplayCache());
    EXPECT_TRUE(log.Has("Using OldWayBlt for rendering of the image"));
    // The fallback drew the image's grey into the destination band.
    const AImage::RenderMapping& m = tree->image->renderMapping;
    // At 0.0075 the 2000 rows become 15 pixels, so the band starts at (30 - 15) / 2 = 7 by integer
    // division.
    EXPECT_EQ(m.screenOriginY, (30 - 15) / 2);
    EXPECT_GT(qRed(buffer.pixel(15, m.screenOriginY + 7)), 100);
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
    // Without scaling the rows are copied whatever the zoom. Factor 3 has its own rule for one
    // sample only, so colour goes to the bilinear one. The lower limit is exclusive: 0.011 still
    // shrinks and 0.01 does not, unless shrinking is allowed at any size.
    const Case cases[] = {
        {1, true, 1, false, K::CopyRows},    {2.5f, false, 1, false, K::CopyRows}, {2, true, 1, false, K::Magnify2},
        {3, true, 1, false, K::Magnify3},    {3, true, 3, false, K::Bilinear},     {4, true, 3, false, K::Magnify4},
        {1.5f, true, 1, false, K::Bilinear}, {0.5f, true, 1, false, K::Shrink},    {0.011f, true, 1, false, K::Shrink},
        {0.01f, true, 1, false, K::None},    {0.005f, true, 1, true, K::Shrink},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CellResample::Choose(c.zoom, c.scale, c.samples, c.anyShrink), c.kind) << c.zoom;
}

// ---- the resamplers against their rules -----------------------------------------------------

namespace {

// Describes the pixel format, the zoom and the part of the 17 x 13 test image to be scaled. The
// resampler itself is not named; it follows from the zoom and the samples, as in the cell.
struct ResampleCase {
    int bits;
    int samples;
    bool isSigned;
    float zoom;
    QRect source;
    std::string name;
};
void PrintTo(const ResampleCase& c, std::ostream* os)
{
    *os << c.name;
}

class CellResampleTest : public ::testing::TestWithParam<ResampleCase> {};

using Pixel = std::array<int, 3>;  // blue, green, red as the buffer holds them
using Row = std::vector<Pixel>;

// The shift drops the half: 5 and 8 give 6. The comparison is exact, so rounding to the nearest
// value here would fail.
Pixel Average(const Pixel& a, const Pixel& b)
{
    return {(a[0] + b[0]) >> 1, (a[1] + b[1]) >> 1, (a[2] + b[2]) >> 1};
}

// Puts the average of two neighbours between them, and repeats the last pixel at the end: 10, 20
// becomes 10, 15, 20, 20. The end is that of the row passed in, even when the image goes on to the
// right.
Row Doubled(const Row& row)
{
    Row out;
    for (std::size_t i = 0; i < row.size(); ++i) {
        out.push_back(row[i]);
        out.push_back(Average(row[i], i + 1 < row.size() ? row[i + 1] : row[i]));
    }
    return out;
}

// Averages two rows pixel by pixel; both must have the same length, as the second is indexed by
// the size of the first.
Row AverageRows(const Row& a, const Row& b)
{
    Row out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = Average(a[i], b[i]);
    return out;
}

}  // namespace

// Scales a patterned image with the cell and works out each output pixel again from the raw
// samples with a plain version of the rule. Both must agree to the last bit, so the order of the
// integer steps below matters as much as the formulas.
TEST_P(CellResampleTest, EveryOutputPixelFollowsTheRule)
{
    const ResampleCase& c = GetParam();
    vqtest::TempDir dir;
    imgtest::SyntheticImage spec;
    // Odd sides make the sizes at most zooms uneven, so that cut-off columns and the padding at
    // the end of a row are tried too.
    spec.columns = 17;
    spec.rows = 13;
    spec.bitsAllocated = c.bits;
    spec.bitsStored = c.bits == 16 ? 12 : 8;
    spec.highBit = spec.bitsStored - 1;
    spec.pixelRepresentation = c.isSigned ? 1 : 0;
    spec.samplesPerPixel = c.samples;
    spec.photometric = c.samples == 3 ? "RGB" : "MONOCHROME2";
    const int count = spec.columns * spec.rows * c.samples;
    for (int i = 0; i < count; ++i) {
        // Neighbouring samples differ strongly in both directions, so a pixel taken from one
        // column or row too far changes the result.
        const int v = (i * 37 + (i / 5) * 11) % 251;
        if (c.bits == 16) {
            // The values fit into 12 bits: up to 250 * 13 = 3250 unsigned, and -800 to 950 signed.
            // They are written as 16 bits with the low byte first.
            int value = c.isSigned ? (v * 7) - 800 : v * 13;
            value &= 0xFFFF;
            spec.pixels.push_back(static_cast<std::uint8_t>(value & 0xFF));
            spec.pixels.push_back(static_cast<std::uint8_t>(value >> 8));
        } else {
            spec.pixels.push_back(static_cast<std::uint8_t>(c.isSigned ? (v - 120) & 0xFF : v));
        }
    }
    auto tree = SyntheticCell(dir.path(), spec);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    // The image has to be prepared before its buffer is made, and the lookup table below must come
    // from the same levels.
    ASSERT_TRUE(tree->cell.PrepareImage());
    // The target size is cut down, not rounded: 17 columns at 2.5 give 42.5 and so 42.
    const int dstW = static_cast<int>(c.zoom * static_cast<float>(c.source.width()));
    const int dstH = static_cast<int>(c.zoom * static_cast<float>(c.source.height()));
    const std::int64_t size =
        tree->cell.MakeScaledDisplayBuffer(&image, c.source, QRect(0, 0, dstW, dstH), true, c.zoom, 32, false, 0);
    ASSERT_GT(size, 0);
    const CellPixelBuffer& out = tree->cell.Scratch();
    // Rows are padded to a multiple of 4 pixels, so 42 becomes 44. The height is not padded.
    EXPECT_EQ(out.width, (dstW + 3) / 4 * 4);
    EXPECT_EQ(out.height, dstH);
    // One byte for each possible stored value. With it the test can convert single samples in the
    // same way as the cell.
    const std::unique_ptr<std::uint8_t[]> lut = image.MakeDisplayBuffer(32);
    ASSERT_TRUE(lut);

    const int W = image.width, H = image.height;
    // Gives sample k of a pixel as a signed or unsigned number. The 16-bit value is copied out
    // because the byte pointer need not be aligned for a direct read.
    const auto raw = [&](int x, int y, int k) -> int {
        const std::size_t i = (static_cast<std::size_t>(y) * W + x) * c.samples + k;
        if (c.bits == 16) {
            std::uint16_t v;
            std::memcpy(&v, image.GetPixels() + 2 * i, 2);
            return c.isSigned ? static_cast<std::int16_t>(v) : v;
        }
        const std::uint8_t v = image.GetPixels()[i];
        return c.isSigned ? static_cast<std::int8_t>(v) : v;
    };
    // The lookup is indexed by the stored bits of a sample.
    const int mask = c.bits == 16 ? 0xFFFF : 0xFF;
    // Masking turns a negative sample into its stored bits: for 8 bits, -1 looks up entry 255.
    const auto level = [&](int value) { return static_cast<int>(lut[static_cast<std::size_t>(value & mask)]); };
    // One source pixel after the lookup, with the samples turned round because the buffer holds
    // blue first and the image red.
    const auto convert = [&](int x, int y) -> Pixel {
        if (c.samples == 3)
            return {level(raw(x, y, 2)), level(raw(x, y, 1)), level(raw(x, y, 0))};
        const int g = level(raw(x, y, 0));
        return {g, g, g};
    };
    const auto regionRow = [&](int y) {
        Row row;
        for (int x = c.source.x(); x <= c.source.right(); ++x)
            row.push_back(convert(x, y));
        return row;
    };
    // For the rules that mix the raw samples and look up the mixed value. The other rules look up
    // first and mix the display values, which gives other results as soon as the levels cut
    // something off.
    const auto fromRaw = [&](int value) -> Pixel { return {level(value), level(value), level(value)}; };

    const CellResample::Kind kind = CellResample::Choose(c.zoom, true, c.samples, false);
    const int sx = c.source.x(), sy = c.source.y(), sw = c.source.width(), sh = c.source.height();
    // The rows start empty. Some rules assign whole rows and others append pixels, so each case
    // has to fill each row in only one of the two ways.
    std::vector<Row> expected(static_cast<std::size_t>(dstH));
    switch (kind) {
    case CellResample::Kind::CopyRows:
        for (int i = 0; i < dstH; ++i)
            expected[i] = regionRow(sy + i);
        break;
    case CellResample::Kind::Magnify2:
        for (int i = 0; 2 * i < dstH; ++i) {
            const Row d = Doubled(regionRow(sy + i));
            // The row below is taken from the image even when it lies outside the source
            // rectangle, and only the last image row repeats itself. In the columns, by contrast,
            // Doubled stops at the rectangle.
            const Row next = Doubled(regionRow(std::min(sy + i + 1, H - 1)));
            expected[2 * i] = d;
            // With an odd target height the last source row has no second output row.
            if (2 * i + 1 < dstH)
                expected[2 * i + 1] = AverageRows(d, next);
        }
        break;
    case CellResample::Kind::Magnify4:
        for (int i = 0; 4 * i < dstH; ++i) {
            const Row d = Doubled(Doubled(regionRow(sy + i)));
            const Row next = Doubled(Doubled(regionRow(std::min(sy + i + 1, H - 1))));
            const Row m = AverageRows(d, next);
            // Four rows between one source row and the next: with 0 above and 100 below they are
            // 0, 25, 50 and 75. The middle row is made first and the quarters from it, so the
            // cut-off halves fall in the same places.
            const Row rows[4] = {d, AverageRows(d, m), m, AverageRows(m, next)};
            for (int k = 0; k < 4 && 4 * i + k < dstH; ++k)
                expected[4 * i + k] = rows[k];
        }
        break;
    case CellResample::Kind::Magnify3:
        for (int i = 0; 3 * i < dstH; ++i) {
            Row rows[3];
            for (int col = 0; col < sw; ++col) {
                const int X = sx + col, Y = sy + i;
                // P is the pixel itself, R the one to the right, D the one below and Q the one
                // diagonally below. At the last column or row of the image the pixel stands in for
                // its missing neighbour.
                const int P = raw(X, Y, 0), R = raw(std::min(X + 1, W - 1), Y, 0);
                const int D = raw(X, std::min(Y + 1, H - 1), 0),
                          Q = raw(std::min(X + 1, W - 1), std::min(Y + 1, H - 1), 0);
                // The nine output values of one source pixel, mixed from the raw samples with
                // integer division. For P = 30 and R = 60 the top row is 30, (60 + 60) / 3 = 40
                // and (30 + 120) / 3 = 50.
                const int block[3][3] = {{P, (R + 2 * P) / 3, (P + 2 * R) / 3},
                                         {(D + 2 * P) / 3, (D + 2 * P + R) / 4, (Q + 2 * R + P) / 4},
                                         {(P + 2 * D) / 3, (D + 2 * Q + P) / 4, (D + 2 * Q + P) / 4}};
                for (int r = 0; r < 3; ++r)
                    for (int k = 0; k < 3; ++k)
                        rows[r].push_back(fromRaw(block[r][k]));
            }
            for (int r = 0; r < 3 && 3 * i + r < dstH; ++r)
                expected[3 * i + r] = rows[r];
        }
        break;
    case CellResample::Kind::Bilinear: {
        // The rule may look up to two columns beyond the source rectangle, but not beyond the
        // image. For a rectangle from column 6 with width 11 in a 17-column image, 11 columns are
        // left.
        const int reach = std::min(sw + 2, W - sx);
        for (int i = 0; i < dstH; ++i) {
            const float v = static_cast<float>(i) / c.zoom + static_cast<float>(sy);
            const int r0 = std::min(static_cast<int>(v), H - 1);
            // On the last image row there is nothing below to mix with, so the weight becomes 0
            // and the row is used as it is.
            const float fy = static_cast<int>(v) >= H - 1 ? 0.0f : v - static_cast<float>(r0);
            const int r1 = std::min(r0 + 1, H - 1);
            // Runs over the padded width, so the expected row is at least as long as the compared
            // part.
            for (int j = 0; j < out.width; ++j) {
                // The position in the source is measured from the left edge: at zoom 2.5 the
                // output column 3 lies at 1.2, which takes 0.8 of column 1 and 0.2 of column 2.
                const float u = static_cast<float>(j) / c.zoom;
                const int k0 = std::min(static_cast<int>(u), reach - 1);
                const float fx = static_cast<int>(u) >= reach - 1 ? 0.0f : u - static_cast<float>(k0);
                const int k1 = std::min(k0 + 1, reach - 1);
                const Pixel a = convert(sx + k0, r0), b = convert(sx + k1, r0);
                const Pixel d = convert(sx + k0, r1), e = convert(sx + k1, r1);
                Pixel p;
                for (int ch = 0; ch < 3; ++ch) {
                    const float value =
                        (1 - fy) * ((1 - fx) * a[ch] + fx * b[ch]) + fy * ((1 - fx) * d[ch] + fx * e[ch]);
                    // The mixed display value is cut down to an integer and limited to 255, so a
                    // rounding error in the float arithmetic cannot run over a byte.
                    p[ch] = std::min(static_cast<int>(value), 255);
                }
                expected[i].push_back(p);
            }
        }
        break;
    }
    case CellResample::Kind::Shrink: {
        const int n = dstW, m = dstH;
        // The neighbour's smallest weight in sixteenths. When shrinking strongly, positions often
        // fall right on a pixel and would ignore the next one; the floor of 8 or 4 keeps part of
        // it in the result.
        const int f = c.zoom < 0.6f ? 8 : (c.zoom < 0.8f ? 4 : 0);
        for (int i = 0; i < m; ++i) {
            // Positions are counted in sixteenths of a source pixel. For 13 rows shrunk to 6, row
            // 1 lies at 1 * 16 * 13 / 6 = 34, that is row 2 with a rest of 2, which the floor of 8
            // raises to equal weights of 8 and 8.
            const int q = i * 16 * sh / m;
            const int r = std::min(q / 16, sh - 1);
            // Here the rectangle is the limit and not the image: the last row and column of the
            // rectangle repeat themselves.
            const int lowerRow = std::min(r + 1, sh - 1);
            const int cw = std::max(q % 16, f), dw = 16 - cw;
            for (int j = 0; j < n; ++j) {
                const int p = j * 16 * sw / n;
                const int k = std::min(p / 16, sw - 1);
                const int next = std::min(k + 1, sw - 1);
                const int a = std::max(p % 16, f), b = 16 - a;
                Pixel px;
                if (c.samples == 3) {
                    int values[3];
                    for (int ch = 0; ch < 3; ++ch) {
                        const auto at = [&](int col, int row) { return raw(sx + col, sy + row, ch); };
                        // The four weights add up to 16 * 16 = 256, hence the division. The raw
                        // samples are mixed for each channel, and the lookup follows.
                        values[ch] = (a * (cw * at(next, lowerRow) + dw * at(next, r)) +
                                      b * (dw * at(k, r) + cw * at(k, lowerRow))) /
                                     256;
                    }
                    // Sample 2 is blue and comes first in the buffer.
                    px = {level(values[2]), level(values[1]), level(values[0])};
                } else {
                    const auto at = [&](int col, int row) { return raw(sx + col, sy + row, 0); };
                    px = fromRaw((a * (cw * at(next, lowerRow) + dw * at(next, r)) +
                                  b * (dw * at(k, r) + cw * at(k, lowerRow))) /
                                 256);
                }
                expected[i].push_back(px);
            }
        }
        break;
    }
    // A case whose zoom leads to no resampler has nothing to compare, so it fails here and does
    // not pass by chance.
    case CellResample::Kind::None: FAIL() << "no resampler";
    }
    int compared = 0;
    for (int i = 0; i < dstH; ++i) {
        // Makes sure that the expected row is long enough before it is indexed below.
        ASSERT_GE(static_cast<int>(expected[i].size()), std::min(dstW, out.width)) << "row " << i;
        for (int j = 0; j < dstW; ++j) {
            // The start of a row is found by the padded row length, not by the target width. A
            // pixel takes 4 bytes, of which the first three are compared.
            const std::uint8_t* pixel = out.bits + static_cast<std::size_t>(i) * out.rowBytes() + 4 * j;
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(pixel[ch], expected[i][j][ch]) << "pixel " << j << "," << i << " channel " << ch;
            ++compared;
        }
    }
    EXPECT_EQ(compared, dstW * dstH);
}

// The cases reach each resampler at least once, with rectangles inside the image and others that
// end at its last row and column: 3 + 14 = 17 and 2 + 11 = 13. Those are the ones that try the
// handling of missing neighbours.
INSTANTIATE_TEST_SUITE_P(
    Rules, CellResampleTest,
    ::testing::Values(ResampleCase{8, 1, false, 1, QRect(2, 1, 11, 9), "Grey8CopyRows"},
                      ResampleCase{8, 1, false, 2, QRect(0, 0, 17, 13), "Grey8Magnify2WholeImage"},
                      ResampleCase{16, 1, false, 2, QRect(3, 2, 14, 11), "Grey16Magnify2ToTheLastRowAndColumn"},
                      ResampleCase{8, 3, false, 2, QRect(1, 1, 9, 7), "Colour24Magnify2"},
                      ResampleCase{8, 1, false, 3, QRect(0, 0, 17, 13), "Grey8Magnify3"},
                      ResampleCase{8, 1, true, 3, QRect(4, 3, 13, 10), "SignedGrey8Magnify3AtTheEdges"},
                      ResampleCase{16, 1, true, 3, QRect(2, 2, 10, 8), "SignedGrey16Magnify3"},
                      ResampleCase{16, 1, false, 4, QRect(5, 4, 12, 9), "Grey16Magnify4AtTheEdges"},
                      ResampleCase{8, 3, false, 4, QRect(0, 0, 8, 6), "Colour24Magnify4"},
                      ResampleCase{8, 3, false, 3, QRect(0, 0, 17, 13), "Colour24AtThreeIsBilinear"},
                      ResampleCase{8, 1, false, 2.5f, QRect(0, 0, 17, 13), "Grey8Bilinear"},
                      ResampleCase{16, 1, false, 1.7f, QRect(6, 3, 11, 10), "Grey16BilinearAtTheEdges"},
                      ResampleCase{8, 1, false, 0.9f, QRect(0, 0, 17, 13), "Grey8Shrink"},
                      ResampleCase{16, 1, true, 0.7f, QRect(1, 1, 16, 12), "SignedGrey16ShrinkWithWeight4"},
                      ResampleCase{16, 1, false, 0.4f, QRect(0, 0, 17, 13), "Grey16ShrinkWithWeight8"},
                      ResampleCase{8, 3, false, 0.5f, QRect(0, 0, 17, 13), "Colour24Shrink"}),
    [](const ::testing::TestParamInfo<ResampleCase>& info) { return info.param.name; });

// With one column there is never a neighbour to the right, so both output columns must be equal.
// At 2.5 the image becomes 2 x 15.
TEST(ImageareaTest, AOneColumnImageIsMagnifiedWithoutReadingOutsideIt)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage spec;
    spec.columns = 1;
    spec.rows = 6;
    spec.pixels = {10, 60, 110, 160, 210, 250};
    auto tree = SyntheticCell(dir.path(), spec);
    ASSERT_TRUE(tree);
    AImage& image = *tree->image;
    ASSERT_TRUE(tree->cell.PrepareImage());
    const std::int64_t size =
        tree->cell.MakeScaledDisplayBuffer(&image, QRect(0, 0, 1, 6), QRect(0, 0, 2, 15), true, 2.5f, 32, false, 0);
    ASSERT_GT(size, 0);
    const CellPixelBuffer& out = tree->cell.Scratch();
    const std::unique_ptr<std::uint8_t[]> lut = image.MakeDisplayBuffer(32);
    // Every row and column is computed: the last row is the last sample, not black.
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(out.bits[static_cast<std::size_t>(i) * out.rowBytes() + 4 * j + 2],
                      out.bits[static_cast<std::size_t>(i) * out.rowBytes() + 2]);
    // Output row 14 lies at 14 / 2.5 = 5.6, beyond the start of the last source row 5, so it has
    // to show that row's sample 250 unmixed.
    EXPECT_EQ(out.bits[static_cast<std::size_t>(14) * out.rowBytes()], lut[250]);
}

// ---- compare display, glass and thumbnails ------------------------------------------------

namespace {

// A cell on an almost even grey image. The file name is an argument so that two such cells can use
// the same folder.
std::unique_ptr<CellOnImage> FlatCell(const fs::path& folder, const std::string& name, int columns, int rows,
                                      std::uint8_t value)
{
    imgtest::SyntheticImage spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.pixels.assign(static_cast<std::size_t>(columns) * rows, value);
    // A bright corner pixel keeps the window wide enough to show the flat value as grey.
    spec.pixels[0] = 255;
    spec.pixels[1] = 0;
    const fs::path file = folder / name;
    imgtest::WriteSyntheticImage(file, spec);
    return OpenCell(file);
}

}  // namespace

// Both cells have the same size and zoom, so the same screen point shows the same image point in
// both, and the grey alone tells which image a tile came from.
TEST(ImageareaTest, TheCheckerboardShowsTheSelectedImageInTheEvenTiles)
{
    vqtest::TempDir dir;
    auto own = FlatCell(dir.path(), "own.dcm", 600, 400, 200);
    auto partner = FlatCell(dir.path(), "partner.dcm", 600, 400, 40);
    ASSERT_TRUE(own && partner);
    own->window.zoom = 1;
    partner->window.zoom = 1;
    own->Place(0, 0, 600, 400);
    partner->Place(0, 0, 600, 400);
    // The series window offers only a partner that can show its image.
    ASSERT_TRUE(partner->cell.PrepareImage());
    // The flags 1 and 4 together give the checkerboard, 1 alone the plain overlay. The last
    // argument selects which of the two images counts as the selected one.
    own->cell.SetComparePartner(&partner->cell, 1 | 4, 0);
    EXPECT_EQ(own->cell.partnerSource, QRect(0, 0, 600, 400));
    const QImage buffer = own->Draw(602, 401);
    ASSERT_EQ(own->rendered, 1);
    const int ownGrey = qRed(buffer.pixel(100, 100));
    const int partnerGrey = qRed(buffer.pixel(300, 100));
    // The two greys have to be clearly apart, or the comparison of the tiles would say nothing.
    EXPECT_GT(ownGrey, partnerGrey + 50);
    // Tiles 200 x 200: row + column even shows the own (selected) image.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // Read at the middle of a tile, away from the edges. The area of 600 x 400 holds 3 x 2
            // tiles.
            const int grey = qRed(buffer.pixel(c * 200 + 100, r * 200 + 100));
            EXPECT_EQ(grey, (r + c) % 2 == 0 ? ownGrey : partnerGrey) << "tile " << r << "," << c;
        }
    // The selector 1 shows the partner there instead; plain overlay shows the selected image alone.
    own->cell.SetComparePartner(&partner->cell, 1 | 4, 1);
    QImage swapped = own->Draw(602, 401);
    EXPECT_EQ(qRed(swapped.pixel(100, 100)), partnerGrey);
    EXPECT_EQ(qRed(swapped.pixel(300, 100)), ownGrey);
    // Without the flag 4 the tiles disappear, and with selector 1 the partner fills the whole
    // area.
    own->cell.SetComparePartner(&partner->cell, 1, 1);
    swapped = own->Draw(602, 401);
    EXPECT_EQ(qRed(swapped.pixel(300, 100)), partnerGrey);
    EXPECT_EQ(qRed(swapped.pixel(100, 100)), partnerGrey);
    // Without a partner the remembered state is cleared and the partner cache is gone.
    own->cell.SetComparePartner(nullptr, 0, 0);
    EXPECT_TRUE(own->cell.partnerSopUid.empty());
    EXPECT_TRUE(own->cell.partnerCache.empty());
}

// A picture with one sharp edge shows both the scale and the place of the glass: the edge has to
// appear in its middle, and each half has to keep its grey.
TEST(ImageareaTest, TheGlassShowsThePointUnderItsCentreMagnified)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage spec;
    spec.columns = 100;
    spec.rows = 100;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            spec.pixels.push_back(static_cast<std::uint8_t>(x < 50 ? 30 : 220));
    auto tree = SyntheticCell(dir.path(), spec);
    ASSERT_TRUE(tree);
    tree->window.zoom = 1;
    tree->Place(0, 0, 100, 100);
    QImage buffer = tree->Draw(102, 101);
    ASSERT_EQ(tree->rendered, 1);
    // The greys are read from a normal draw and not taken as 30 and 220, since the levels change
    // the stored values on the way to the screen.
    const int dark = qRed(buffer.pixel(10, 50));
    const int bright = qRed(buffer.pixel(90, 50));
    ASSERT_LT(dark, bright);
    // A 40 x 40 glass at magnification 4 centred on the edge at column 50: 10 source columns,
    // the left half dark and the right half bright, each 20 glass pixels wide.
    buffer.fill(Qt::magenta);
    {
        QPainter painter(&buffer);
        // The glass covers the screen columns 30 to 69 and shows 40 / 4 = 10 image columns around
        // 50, so the dark ones fill 30 to 49 and the bright ones 50 to 69. Columns 29 and 70 lie
        // just outside.
        ASSERT_TRUE(tree->cell.RenderMagnifier(painter, QRect(30, 30, 40, 40), 4.0f, 0));
    }
    EXPECT_EQ(qRed(buffer.pixel(31, 50)), dark);
    EXPECT_EQ(qRed(buffer.pixel(45, 50)), dark);
    EXPECT_EQ(qRed(buffer.pixel(55, 50)), bright);
    EXPECT_EQ(qRed(buffer.pixel(69, 50)), bright);
    EXPECT_EQ(buffer.pixel(29, 50), QColor(Qt::magenta).rgb());
    EXPECT_EQ(buffer.pixel(70, 50), QColor(Qt::magenta).rgb());

    // At the image's left edge the picture is right-aligned and the left part stays untouched:
    // the cell starts at x 30, the glass centre lies on it, so 5 source columns fill the right
    // 20 pixels of the glass.
    tree->Place(30, 0, 100, 100);
    QImage wide(140, 101, QImage::Format_RGB32);
    {
        QPainter painter(&wide);
        // The cell was moved, so it is drawn again before the glass is used; the result is painted
        // over at once, because only the state left by the draw is needed.
        ASSERT_EQ(tree->cell.RenderToBuffer(painter, true, false), 1);
    }
    wide.fill(Qt::magenta);
    {
        QPainter painter(&wide);
        ASSERT_TRUE(tree->cell.RenderMagnifier(painter, QRect(10, 30, 40, 40), 4.0f, 0));
    }
    // The glass covers columns 10 to 49 and its centre is at 30, the left edge of the image. The
    // half from 10 to 29 shows no image and keeps its colour.
    EXPECT_EQ(wide.pixel(10, 50), QColor(Qt::magenta).rgb());
    EXPECT_EQ(wide.pixel(29, 50), QColor(Qt::magenta).rgb());
    EXPECT_EQ(qRed(wide.pixel(30, 50)), dark);
    EXPECT_EQ(qRed(wide.pixel(49, 50)), dark);
    EXPECT_EQ(wide.pixel(50, 50), QColor(Qt::magenta).rgb());
}

namespace {

// The JPEG read back by the toolkit's own JPEG decoder: wrapped into a DICOM file by img2dcm and
// decoded by dcmj2pnm.
bool DecodeThroughToolkit(const fs::path& jpeg, const fs::path& folder, imgtest::Pnm& out)
{
    const fs::path wrapped = folder / "wrapped.dcm";
    const fs::path picture = folder / "wrapped.pnm";
    return imgtest::Run({"img2dcm", "-q", jpeg.string(), wrapped.string()}) == 0 &&
           imgtest::Run({"dcmj2pnm", "-q", wrapped.string(), picture.string()}) == 0 && imgtest::ReadPnm(picture, out);
}

}  // namespace

// The size is set by the shorter side in both directions: 512 x 256 is halved to 256 x 128, and 64
// x 64 is enlarged to 128 x 128. The proportions are kept.
TEST(ImageareaTest, ThumbnailsHaveTheirShorterSide128AndDecodeElsewhere)
{
    struct Case {
        int columns, rows, width, height;
    };
    for (const Case& c : {Case{512, 256, 256, 128}, Case{64, 64, 128, 128}}) {
        SCOPED_TRACE(StrFormat("%d x %d", c.columns, c.rows));
        vqtest::TempDir dir;
        imgtest::SyntheticImage spec;
        spec.columns = c.columns;
        spec.rows = c.rows;
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.columns; ++x)
                spec.pixels.push_back(static_cast<std::uint8_t>(x * 255 / (c.columns - 1)));
        const fs::path source = dir / "image.dcm";
        imgtest::WriteSyntheticImage(source, spec);
        const fs::path jpeg = dir / "thumb.jpg";
        const CObjID patient("SERVER", CFacility("Site", ""), "PID");
        ASSERT_TRUE(CUtilities::ConvertImageToThumbnail(patient, source.string(), jpeg.string()));
        imgtest::Pnm decoded;
        ASSERT_TRUE(DecodeThroughToolkit(jpeg, dir.path(), decoded));
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        // The ramp runs from black on the left to white on the right (full pixel range).
        EXPECT_LE(PnmValue(decoded, 1, c.height / 2, 0), 24);
        EXPECT_GE(PnmValue(decoded, c.width - 2, c.height / 2, 0), 230);
        // The middle of the ramp has to stay near 128. The margins leave room for the scaling and
        // for the losses of JPEG.
        EXPECT_NEAR(PnmValue(decoded, c.width / 2, c.height / 2, 0), 128, 16);
    }
    // A file that cannot be shown gives no thumbnail file.
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir dir;
    const CObjID patient("SERVER", CFacility("Site", ""), "PID");
    // A structured report holds no picture, so the conversion has to fail and must not leave a
    // file behind.
    EXPECT_FALSE(CUtilities::ConvertImageToThumbnail(patient, (vqtest::TestDataDir() / "test-SR.dcm").string(),
                                                     (dir / "none.jpg").string()));
    EXPECT_FALSE(fs::exists(dir / "none.jpg"));
}

// The zoom for true size is the pixel spacing of the image times the screen pixels per unit of
// length of the monitor that holds the cell's corner.
TEST(ImageareaTest, TrueSizeComesFromTheMonitorUnderTheCellCorner)
{
    vqtest::TempDir dir;
    imgtest::SyntheticImage spec;
    auto tree = SyntheticCell(dir.path(), spec);
    ASSERT_TRUE(tree);
    tree->Place(10, 10, 20, 20);
    AImage& image = *tree->image;
    CDataFromINI data;
    // The global is replaced by a local object and put back at the end. Between the two only
    // EXPECT checks may be used: an ASSERT would leave the test early, and the global would go on
    // pointing at a destroyed object.
    CDataFromINI* saved = gDataFromINI;
    gDataFromINI = &data;
    CDataFromINI::CMonitorDimensions first;
    // 1200 pixels on a width of 300 are 4 per unit, and 900 on 225 are 4 as well, so both
    // directions agree. The cell's corner at (10, 10) lies inside this monitor.
    first.screenRect = {0, 0, 1200, 900};
    first.physicalWidth = 300;
    first.physicalHeight = 225;
    data.MonitorDimensions.push_back(first);
    struct Case {
        double first, second;
        float want;
    };
    // A spacing of 0.2 gives 0.2 * 4 = 0.8. Spacings that differ between the two directions, or
    // that are 0, have no single true size and give 0.
    for (const Case& c : {Case{0.2, 0.2, 0.8f}, Case{0.2, 0.25, 0.0f}, Case{0, 0, 0.0f}}) {
        image.fileXSpacing = c.first;
        image.fileYSpacing = c.second;
        EXPECT_FLOAT_EQ(tree->cell.GetTrueSizeZoom(), c.want) << c.first << " " << c.second;
    }
    // The calibrated spacing is used by itself: the file's own spacing is still 0 from the last
    // case, and the result is 0.5 * 4 = 2.
    image.calibratedXSpacing = image.calibratedYSpacing = 0.5;
    EXPECT_FLOAT_EQ(tree->cell.GetCalibratedTrueSizeZoom(), 2.0f);
    // A monitor without its physical size gives 0.
    data.MonitorDimensions[0].physicalWidth = 0;
    image.fileXSpacing = image.fileYSpacing = 0.2;
    EXPECT_FLOAT_EQ(tree->cell.GetTrueSizeZoom(), 0.0f);
    gDataFromINI = saved;
}
