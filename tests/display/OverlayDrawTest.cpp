// The overlay layers of an image cell, drawn on the offscreen platform and read back from the
// back buffer: the DICOM overlay planes against the toolkit's own overlay rendering (dcmj2pnm),
// also after flips; the orientation letters under all eight flip words; overlay texts of a
// template made here on CT, MR and a mammography copy made here with dcmodify; key-object notes of
// the key-object test files and of one made here with dump2dcm; the compare badge, key-image icon,
// lossy label and title band; the region statistics of a real MR image against a computation of
// its own over the pixel data dcmdump writes.

#include "tests/display/LayerTestSupport.h"

#include "display/MarkDrawSupport.h"
#include "display/MarkGeometry.h"
#include "display/OverlayLayout.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesDrawing.h"
#include "imaging/GraphItem.h"
#include "imaging/Markup.h"
#include "model/KeyObject.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcfilefo.h>

#include <QFontMetrics>

#include <cmath>
#include <fstream>
#include <ostream>

namespace fs = std::filesystem;
using vqlayers::At;
using vqlayers::kBlackPixel;
using vqlayers::kWhitePixel;
using vqlayers::LayerFixture;

namespace {

// Joins the name to the test-data directory without checking that the file exists. Tests that read
// such files therefore start with VQ_REQUIRE_TESTDATA.
fs::path Data(const std::string& name)
{
    return vqtest::TestDataDir() / name;
}

// Sets the size in pixels, not points, so that text extents do not depend on the resolution of the
// device. The expected positions in these tests are computed from those extents.
QFont PixelFont(const char* family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// Puts known fonts into the frame. The tests measure text with the same font objects the frame
// draws with, so a size changed here changes the drawn and the expected picture together.
void GiveFonts(LayerFixture& f)
{
    f.frame.overlayFont = PixelFont("Arial", 14);
    f.frame.smallOverlayFont = PixelFont("Arial", 11);
    f.frame.koNotesFont = PixelFont("Arial", 12);
}

// The cell's own rectangle of a picture.
QImage CellPart(const QImage& picture, const AImagearea& cell)
{
    return picture.copy(cell.x, cell.y, cell.width, cell.height);
}

// ---- overlay planes ---------------------------------------------------------------------------

struct FlipCase {
    const char* name;
    int flip;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in failure
// messages, so it has to stay in the namespace of the type. Without it a struct is printed as raw
// bytes.
void PrintTo(const FlipCase& c, std::ostream* os)
{
    *os << c.name;
}

class OverlayPlaneTest : public testing::TestWithParam<FlipCase> {};

// Renders the same image with the overlay switch off and on and checks one screen point for each
// image pixel. Where the toolkit sets a bit the point must have the overlay colour; elsewhere it
// must equal the plain rendering, so a plane that is shifted, mirrored wrongly or spills over its
// bits is counted as wrong.
TEST_P(OverlayPlaneTest, OverlayColourExactlyWhereTheToolkitSetsBits)
{
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir folder;
    const fs::path file = Data("MR-SIEMENS-DICOM-WithOverlays.dcm");
    // The toolkit's overlay over a window that makes every pixel black: 255 exactly at the bits.
    const fs::path oracle = folder.path() / "overlay.pgm";
    // The window has centre 100000 and width 2, far above what the stored values reach, so the
    // image itself comes out black. The overlay is written in replace mode with foreground density
    // 1, which gives 255, and nothing but an overlay bit can be white in the result.
    ASSERT_EQ(imgtest::Run({"dcmj2pnm", "+O", "0", "+Omr", "+Osf", "1", "+Ww", "100000", "2", file.string(),
                            oracle.string()}),
              0);
    imgtest::Pnm bits;
    ASSERT_TRUE(imgtest::ReadPnm(oracle, bits));
    LayerFixture f(file, 800, 700);
    ASSERT_TRUE(f.Ready());
    // The flip is requested before the first rendering and checked after it with GetEffectiveFlip.
    // Both pictures are then drawn with the same orientation and can be compared point by point.
    f.image->pendingOrientation = GetParam().flip;
    f.tree->options.overlays = false;
    const QImage plain = f.Render();
    ASSERT_EQ(f.image->GetEffectiveFlip(), GetParam().flip);
    f.tree->options.overlays = true;
    const QImage overlaid = f.Render();
    const QColor c = CellDrawing::Colour(f.cell->overlayColour);
    // The mask takes off the alpha byte that qRgb sets, so the value can be compared with what At
    // returns. The other colour constants in these tests are masked for the same reason.
    const QRgb colour = qRgb(c.red(), c.green(), c.blue()) & 0xFFFFFF;
    // The loop below uses 484 as the row length when it indexes the data, so a picture of another
    // width has to stop the test here.
    ASSERT_EQ(bits.width, 484);
    int set = 0, wrong = 0;
    for (int j = 0; j < bits.height; ++j)
        for (int i = 0; i < bits.width; ++i) {
            const bool bit = bits.data[static_cast<std::size_t>(j) * 484 + static_cast<std::size_t>(i)] == 255;
            // Screen takes the image pixel to the point where it is drawn, so the loop can run in
            // unflipped image coordinates, the order in which the toolkit wrote its picture, for
            // each of the flips.
            const QPoint s = f.Screen(i, j);
            const QRgb expected = bit ? colour : At(plain, s);
            set += bit ? 1 : 0;
            wrong += At(overlaid, s) != expected ? 1 : 0;
        }
    // Keeps the test from passing on an empty overlay: with no bits set, two identical renderings
    // would give zero wrong points as well.
    EXPECT_GT(set, 100);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Flips, OverlayPlaneTest,
                         testing::Values(FlipCase{"None", 0}, FlipCase{"Horizontal", 1}, FlipCase{"Vertical", 2},
                                         FlipCase{"Both", 3}),
                         [](const testing::TestParamInfo<FlipCase>& info) { return std::string(info.param.name); });

// Sets the overlay fields of a plain grey image by hand and calls BuildOverlayBitmap directly,
// which gives control over the frame count, the amount of data and the current frame without a
// special file.
TEST(OverlayBitmapTest, ReadsOnlyTheChosenFrame)
{
    vqtest::TempDir folder;
    vqlayers::WriteGreyImage(folder.path() / "grey.dcm", 100, 100);
    LayerFixture f(folder.path() / "grey.dcm");
    ASSERT_TRUE(f.Ready());
    f.Render();
    // Two overlay frames of which the second is short: it fills its part and leaves the rest black.
    f.image->overlayBitsAllocated = 1;
    f.image->overlayFrames = 2;
    f.image->overlayOrigin = 1;
    // One value stands for one overlay pixel. 15000 values over 2 frames make 7500 for a frame,
    // less than the 100 x 100 = 10000 pixels of the image, so a frame ends after 75 full rows.
    f.image->overlayPlane.assign(10000 + 5000, 1);
    f.image->overlayPlane.resize(15000);
    f.image->currentFrame = 1;
    // The old bitmap is dropped before each build, so the pixels read afterwards come from that
    // build and not from the rendering or the step before it.
    f.cell->overlayBitmap.reset();
    ASSERT_TRUE(f.cell->BuildOverlayBitmap());
    // Frame size is 7500: the second frame covers the first 7500 pixels.
    EXPECT_NE(f.cell->overlayBitmap->pixel(0, 0) & 0xFFFFFF, 0u);
    // Pixel (99, 74) has the index 74 * 100 + 99 = 7499 and is the last one the frame covers.
    // Pixel (0, 75) has the index 7500 and is the first one beyond it, so the two checks enclose
    // the end of the data.
    EXPECT_NE(f.cell->overlayBitmap->pixel(99, 74) & 0xFFFFFF, 0u);
    EXPECT_EQ(f.cell->overlayBitmap->pixel(0, 75) & 0xFFFFFF, 0u);
    // A frame outside the overlay's frames: all black.
    f.image->currentFrame = 5;
    f.cell->overlayBitmap.reset();
    ASSERT_TRUE(f.cell->BuildOverlayBitmap());
    EXPECT_EQ(f.cell->overlayBitmap->pixel(0, 0) & 0xFFFFFF, 0u);
    // No overlay data: no bitmap.
    f.image->overlayPlane.clear();
    f.cell->overlayBitmap.reset();
    EXPECT_FALSE(f.cell->BuildOverlayBitmap());
}

// ---- orientation letters ----------------------------------------------------------------------

class LetterCell : public testing::Test {
protected:
    // Labels the right and the bottom side of a square image and adds one text block. A failed
    // ASSERT in SetUp makes GoogleTest skip the test body, so the tests may use the fixture
    // without checking it again.
    void SetUp() override
    {
        vqlayers::WriteGreyImage(folder.path() / "grey.dcm", 300, 300);
        fixture = std::make_unique<LayerFixture>(folder.path() / "grey.dcm");
        ASSERT_TRUE(fixture->Ready());
        GiveFonts(*fixture);
        fixture->image->rightLabel = "L";
        fixture->image->bottomLabel = "F";
        fixture->image->markup = std::make_unique<CMarkup>(fixture->image);
        // The block gives DrawMarkupTexts something to draw in the test of small areas. In the
        // letter test it is present in both renderings and so cancels out of the comparison.
        MarkupItem block;
        block.lines = {"x"};
        block.x = 0.4f;
        block.y = 0.5f;
        fixture->image->markup->items.push_back(block);
    }
    // Declared before the fixture because members are destroyed in reverse order: the fixture goes
    // first, while the folder it loaded its image from still exists.
    vqtest::TempDir folder;
    std::unique_ptr<LayerFixture> fixture;
};

// For each flip word, takes a rendering without letters, paints the two letters on it where the
// rules put them, and demands the same bits as a rendering with letters. A letter on a wrong side,
// an extra letter or one a pixel off makes the comparison fail.
TEST_F(LetterCell, LettersSitWhereThePixelsOfTheirSideGo)
{
    AImagearea& cell = *fixture->cell;
    const QFont font = fixture->frame.overlayFont;
    ASSERT_GE(cell.imageWidth, 321);
    const QFontMetrics metrics(font);
    for (int flip = 0; flip < 8; ++flip) {
        SCOPED_TRACE(flip);
        fixture->image->orientationCode = flip;
        fixture->frame.orientationLettersOn = false;
        // Rendered anew for each flip word, so the letters painted for the word before do not
        // remain in the expected picture.
        QImage expected = fixture->Render();
        fixture->frame.orientationLettersOn = true;
        const QImage drawn = fixture->Render();
        // The edge each side's pixels land on.
        const int w = fixture->image->width, h = fixture->image->height;
        // Sends the middle pixel of a side through the flip and tells which edge it arrives at.
        // ImagePixelToDisplayPixel changes px and py in place, which are copies here. If (299,
        // 150) stays where it is, px equals w - 1 and the answer is 2, right. The image is 300 x
        // 300, so comparing px with w - 1 also holds when a flip word exchanges the axes.
        const auto edge = [&](int px, int py) {
            AImagearea::ImagePixelToDisplayPixel(flip, w, h, px, py);
            return px == 0 ? 0 : (py == 0 ? 1 : (px == w - 1 ? 2 : 3));  // left, top, right, bottom
        };
        // Places a letter by the edge it belongs to. On the left and right it starts at a quarter
        // of the area's height, on the top and bottom at 65 percent of its width. The inset is 2
        // pixels at the left, top and bottom, while at the right the letter ends flush with the
        // area.
        const auto place = [&](int side, const char* letter) {
            const QSize size(metrics.horizontalAdvance(letter), metrics.height());
            const int sideY = cell.y + static_cast<int>(0.25 * cell.imageHeight);
            const int edgeX = cell.x + static_cast<int>(0.65 * cell.imageWidth);
            const QPoint at = side == 0   ? QPoint(cell.x + 2, sideY)
                              : side == 1 ? QPoint(edgeX, cell.y + 2)
                              : side == 2 ? QPoint(cell.x + cell.imageWidth - size.width(), sideY)
                                          : QPoint(edgeX, cell.y + cell.imageHeight - size.height() - 2);
            // The painter lives just as long as this call, so it has finished with the expected
            // picture before the next letter opens another one on it and before the pictures are
            // compared.
            QPainter painter(&expected);
            painter.setFont(font);
            CUtilities::DrawOutlinedText(&painter, at.x(), at.y(), letter, 0, 0xFFFFFF);
        };
        place(edge(w - 1, h / 2), "L");
        place(edge(w / 2, h - 1), "F");
        // Only the cell's rectangle is compared, but all of it, so stray drawing elsewhere in the
        // cell is found too.
        EXPECT_TRUE(vqlayers::SameBits(CellPart(drawn, cell), CellPart(expected, cell)));
    }
}

// Sets the height by hand and calls DrawMarkupTexts on a picture of its own. The pair 63 and 64
// pins the limit from both sides: the first must leave the picture untouched, the second must
// change it.
TEST_F(LetterCell, SmallAreasShowNoTextsOrLetters)
{
    // An image area of 63 pixels in either direction shows no overlay texts.
    fixture->cell->imageHeight = 63;
    // As large as the frame's buffer, because the cell draws at its coordinates within the frame
    // and would miss a picture of just its own size.
    QImage picture(fixture->frame.Buffer().size(), QImage::Format_RGB32);
    picture.fill(Qt::gray);
    const QImage before = picture.copy();
    {
        // The inner block ends the painter before the picture is read for the comparison.
        QPainter painter(&picture);
        fixture->cell->DrawMarkupTexts(&painter);
    }
    EXPECT_TRUE(vqlayers::SameBits(before, picture));
    fixture->cell->imageHeight = 64;
    {
        QPainter painter(&picture);
        fixture->cell->DrawMarkupTexts(&painter);
    }
    EXPECT_FALSE(vqlayers::SameBits(before, picture));
}

// ---- overlay texts of a template ----------------------------------------------------------------

constexpr const char* kTemplate = R"(<?xml version="1.0"?>
<Modality>
<All>
  <MarkupItem>
    <Align>lefttop</Align>
    <Line><Text>Name: </Text><DicomAttribute>PatientName</DicomAttribute></Line>
    <Line><Text>ID: </Text><DicomAttribute>PatientID</DicomAttribute></Line>
  </MarkupItem>
</All>
<CT>
  <MarkupItem>
    <Align>BottomRight</Align>
    <Line><Text>CT Im: </Text><DicomAttribute>InstanceNumber</DicomAttribute></Line>
    <Line><Text>Series </Text><DicomAttribute>SeriesNumber</DicomAttribute></Line>
  </MarkupItem>
</CT>
<MR>
  <MarkupItem>
    <Align>RightTop</Align>
    <Line><Text>MR </Text><DicomAttribute>Modality</DicomAttribute></Line>
  </MarkupItem>
</MR>
<MG>
  <MarkupItem>
    <Align>lefttop</Align>
    <Line><Text>View </Text><MammoDescription></MammoDescription></Line>
    <MammoLateralityAlign>true</MammoLateralityAlign>
  </MarkupItem>
</MG>
<Default>
  <MarkupItem><Line><Text>Default</Text></Line></MarkupItem>
</Default>
</Modality>
)";

// The picture the blocks should give: each line outlined white at the place the corner and the
// alignment rules give, measured with the font.
void PaintExpectedBlocks(QImage& picture, const LayerFixture& f, const QFont& font)
{
    // Works from the blocks stored in the markup, not from the template text, so the picture tests
    // placement alone. What the template yields is checked separately by the test that calls this.
    const AImagearea& cell = *f.cell;
    const QFontMetrics metrics(font);
    QPainter painter(&picture);
    painter.setFont(font);
    for (const MarkupItem& block : f.image->markup->items) {
        // A block is as wide as its longest line and as high as all its lines together. Both are
        // needed before the first line can be placed in a right or bottom corner.
        int widest = 0, height = 0;
        for (const std::string& line : block.lines) {
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(TextToUtf8(line))));
            height += metrics.height();
        }
        // The swap is applied here to a local value and block.corner keeps what the template asked
        // for. In the codes 2 and 4 are the right corners and 3 and 4 the bottom ones.
        const int corner = OverlayLayout::SwapCorner(block.corner, block.lateralityAlign != 0, f.image->patientOrientation);
        const bool right = corner == 2 || corner == 4;
        // Keeps a margin of 5 pixels. With an area 600 wide and a block 200 wide, a right corner
        // gives 600 - 200 - 5 = 395. When the block is wider than the area the difference turns
        // negative, and the lower limit of 5 keeps the start of the block inside the cell.
        int left = cell.x + ((corner == 2 || corner == 4) ? std::max(5, cell.imageWidth - widest - 5) : 5);
        int top = cell.y + ((corner == 3 || corner == 4) ? std::max(5, cell.imageHeight - height - 5) : 5);
        if (right)
            left = std::min(left + widest, f.window->x + f.window->innerWidth - 48);
        for (const std::string& line : block.lines) {
            const int w = metrics.horizontalAdvance(QString::fromStdString(TextToUtf8(line)));
            CUtilities::DrawOutlinedText(&painter, right ? left - w : left, top, line, 0, 0xFFFFFF);
            top += metrics.height();
        }
    }
}

// One modality of the template test. The file is given as a function because one case has to make
// its file in the test's temporary folder, which does not exist yet when the parameters are set
// up.
struct TemplateCase {
    const char* name;
    std::function<fs::path(const fs::path& folder)> file;
    int corners;  // the corners expected among the blocks, as bits 1 << corner
    // A piece of text at least one line must contain. It spans the fixed text and, for MR, the
    // attribute value: "MR " from the template followed by the modality MR gives "MR MR".
    const char* someText;
};

void PrintTo(const TemplateCase& c, std::ostream* os)
{
    *os << c.name;
}

class OverlayTextTest : public testing::TestWithParam<TemplateCase> {};

// Loads files until one has the modality CT. The directory order is not defined, so the test may
// not rely on which CT image it gets. An empty path means none was found, and the caller stops on
// it.
fs::path FirstCT()
{
    for (const auto& entry : fs::recursive_directory_iterator(Data("dicomdir"))) {
        // A new object for each entry, so no data of the file before can answer for one that fails
        // to load.
        DcmFileFormat format;
        OFString modality;
        if (entry.is_regular_file() && entry.path().filename() != "DICOMDIR" &&
            format.loadFile(entry.path().string().c_str()).good() &&
            format.getDataset()->findAndGetOFString(DCM_Modality, modality).good() && modality == "CT")
            return entry.path();
    }
    return {};
}

// A mammography copy of a test-data image, made here: Modality MG, the digital mammography SOP
// class, a view code (medio-lateral oblique) and a posterior patient orientation.
fs::path MammographyCopy(const fs::path& folder)
{
    // dcmodify changes a file in place, so it works on a copy in the temporary folder and the test
    // data stay as they are. The option -nb keeps it from leaving a backup file beside the copy.
    const fs::path copy = folder / "mg.dcm";
    fs::copy_file(Data("MR-SIEMENS-DICOM-WithOverlays.dcm"), copy);
    imgtest::Run({"dcmodify", "-nb", "-m", "(0008,0060)=MG", "-m", "(0008,0016)=1.2.840.10008.5.1.4.1.1.1.2", "-i",
                  "(0054,0220)[0].(0008,0100)=R-10226", "-i", "(0054,0220)[0].(0008,0102)=SRT", "-i",
                  "(0054,0220)[0].(0008,0104)=medio-lateral oblique", "-i", "(0020,0020)=P\\L", copy.string()});
    return copy;
}

// Checks in two steps: first that the template gives the blocks of the section for all and of the
// image's modality, then that they are drawn at the pixels PaintExpectedBlocks computes.
TEST_P(OverlayTextTest, BlocksSitInTheirCorners)
{
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir folder;
    const fs::path file = GetParam().file(folder.path());
    ASSERT_FALSE(file.empty());
    LayerFixture f(file);
    ASSERT_TRUE(f.Ready());
    GiveFonts(f);
    // PaintExpectedBlocks paints no orientation letters, so they must not be in the rendering
    // either.
    f.frame.orientationLettersOn = false;
    DcmFileFormat dataset;
    ASSERT_TRUE(dataset.loadFile(file.string().c_str()).good());
    f.image->markup = std::make_unique<CMarkup>(f.image);
    ASSERT_TRUE(f.image->markup->MakeMarkupsFromText(kTemplate, f.image, &dataset, true));
    int corners = 0;
    bool found = false;
    for (const MarkupItem& block : f.image->markup->items) {
        // Collects the corners as a set of bits. CT has its common block in corner 1 and its own
        // in corner 4, which gives 2 + 16 = 18. Several blocks in one corner count once: both
        // mammography blocks ask for corner 1 and the result is 2, since the change of sides is
        // not written back to block.corner.
        corners |= 1 << block.corner;
        for (const std::string& line : block.lines)
            found = found || line.find(GetParam().someText) != std::string::npos;
    }
    EXPECT_EQ(corners, GetParam().corners);
    EXPECT_TRUE(found);
    // With the image labels off the rendering is the background for the expected blocks; the
    // switch is then turned on for the picture under test.
    f.tree->options.imageLabels = false;
    QImage expected = f.Render();
    f.tree->options.imageLabels = true;
    const QImage drawn = f.Render();
    PaintExpectedBlocks(expected, f, f.frame.overlayFont);
    EXPECT_TRUE(vqlayers::SameBits(CellPart(drawn, *f.cell), CellPart(expected, *f.cell)));
}

INSTANTIATE_TEST_SUITE_P(
    Modalities, OverlayTextTest,
    testing::Values(TemplateCase{"CT", [](const fs::path&) { return FirstCT(); }, (1 << 1) | (1 << 4), "CT Im: "},
                    TemplateCase{"MR", [](const fs::path&) { return Data("MR-SIEMENS-DICOM-WithOverlays.dcm"); },
                                 (1 << 1) | (1 << 2), "MR MR"},
                    // The mammography block asks to change sides for a posterior orientation.
                    TemplateCase{"MammographyCopy", MammographyCopy, 1 << 1, "View "}),
    [](const testing::TestParamInfo<TemplateCase>& info) { return std::string(info.param.name); });

// ---- key-object notes -------------------------------------------------------------------------

struct NoteCase {
    // One key-object file, found in the test data or made in the given folder, and whether its
    // note text is expected to be filled.
    const char* name;
    std::function<fs::path(const fs::path& folder)> file;
    bool hasText;
};

void PrintTo(const NoteCase& c, std::ostream* os)
{
    *os << c.name;
}

// A key object made here with dump2dcm: an author, a reason (the title) and a note of 70
// characters with a line break.
fs::path DumpedNote(const fs::path& folder)
{
    // The stream is a temporary that closes at the end of its statement, so the dump is completely
    // on disk before dump2dcm reads it.
    const fs::path dump = folder / "note.dump";
    std::ofstream(dump) << "(0008,0016) UI =KeyObjectSelectionDocumentStorage\n"
                           "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.77.1]\n"
                           "(0008,0023) DA [20240131]\n"
                           "(0040,a040) CS [CONTAINER]\n"
                           "(0040,a043) SQ (Sequence with undefined length)\n"
                           "  (fffe,e000) na (Item with undefined length)\n"
                           "    (0008,0104) LO [Of Interest]\n"
                           "  (fffe,e00d) na (ItemDelimitationItem)\n"
                           "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                           "(0040,a730) SQ (Sequence with undefined length)\n"
                           "  (fffe,e000) na (Item with undefined length)\n"
                           "    (0040,a040) CS [PNAME]\n"
                           "    (0040,a123) PN [Smith^Anna]\n"
                           "  (fffe,e00d) na (ItemDelimitationItem)\n"
                           "  (fffe,e000) na (Item with undefined length)\n"
                           "    (0040,a040) CS [TEXT]\n"
                           "    (0040,a160) UT [Compare with the prior study of March\\r\\nlesion grew by about four mm]\n"
                           "  (fffe,e00d) na (ItemDelimitationItem)\n"
                           "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    const fs::path file = folder / "note.dcm";
    imgtest::Run({"dump2dcm", "+te", dump.string(), file.string()});
    return file;
}

class KeyNoteTest : public testing::TestWithParam<NoteCase> {};

// Attaches a key object to a grey image and checks the notes box by single points: border, inside
// and just outside. The box is computed here from the lines NoteLines gives and their extents in
// the notes font, so it follows the length of the notes.
TEST_P(KeyNoteTest, NotesBoxSitsAboveTheBottomRight)
{
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir folder;
    vqlayers::WriteGreyImage(folder.path() / "grey.dcm", 300, 300);
    LayerFixture f(folder.path() / "grey.dcm");
    ASSERT_TRUE(f.Ready());
    GiveFonts(f);
    const fs::path file = GetParam().file(folder.path());
    DcmFileFormat dataset;
    ASSERT_TRUE(dataset.loadFile(file.string().c_str()).good()) << file;
    std::unique_ptr<CKeyObject> keyObject = f.study->CreateKeyObject(file.string(), dataset.getDataset());
    // Has to be read before the next statement, which moves the key object into the image and
    // leaves this pointer null.
    EXPECT_EQ(!keyObject->NoteText.empty(), GetParam().hasText);
    f.image->keyObjects.push_back(std::move(keyObject));
    // Taken while the key object is attached but its notes are not yet requested through
    // pendingKeyNotes. It serves as the picture without a box, for the points around the box and
    // for the hidden state at the end.
    const QImage blank = f.Render();
    f.image->pendingKeyNotes = 63;
    const QImage drawn = f.Render();
    // The lines the notes give, measured in the notes font.
    std::vector<const GraphKONote*> notes;
    for (const auto& item : f.Holder().items)
        if (item && item->type == kGraphKONote)
            notes.push_back(item->Payload<GraphKONote>());
    // The rendering must have made exactly one note item from the key object. A second one would
    // add lines and the box computed below would no longer fit.
    ASSERT_EQ(notes.size(), 1u);
    const std::vector<std::string> lines = OverlayLayout::NoteLines(notes);
    ASSERT_FALSE(lines.empty());
    const QFontMetrics metrics(f.frame.koNotesFont);
    int widest = 0;
    for (const std::string& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(TextToUtf8(line))));
    // One line height for each line and 4 pixels more for the box.
    const int height = static_cast<int>(lines.size()) * metrics.height() + 4;
    const AImagearea& c = *f.cell;
    const QRect box(c.x + c.imageWidth - 20 - widest, c.y + c.imageHeight - 3 - height, widest, height);
    const QRgb yellow = qRgb(192, 192, 0) & 0xFFFFFF;
    EXPECT_EQ(At(drawn, box.topLeft()), kBlackPixel);
    EXPECT_EQ(At(drawn, box.topLeft() + QPoint(1, 1)), yellow);
    EXPECT_EQ(At(drawn, box.bottomRight() - QPoint(1, 1)), yellow);
    EXPECT_EQ(At(drawn, box.topLeft() - QPoint(2, 2)), At(blank, box.topLeft() - QPoint(2, 2)));
    EXPECT_EQ(At(drawn, box.bottomRight() + QPoint(2, 2)), At(blank, box.bottomRight() + QPoint(2, 2)));
    // Counts dark pixels inside the border, which shows that text was drawn and not just an empty
    // box. The background has a red value of 192 and the text 0, so the limit of 96 lies halfway
    // and counts the darker half of the smoothed edges.
    int black = 0;
    for (int y = box.top() + 2; y < box.bottom(); ++y)
        for (int x = box.left() + 1; x < box.right(); ++x)
            black += qRed(At(drawn, QPoint(x, y))) < 96 ? 1 : 0;  // black text, smoothed at its edges
    EXPECT_GT(black, 10);
    // A lossy image lifts the box by 15 pixels for the lossy label.
    f.image->isLossy = 1;
    const QImage lossy = f.Render();
    EXPECT_EQ(At(lossy, box.topLeft() + QPoint(1, 1 - 15)), yellow);
    // The lifted box ends 15 rows higher, so the place that was its lower right corner is no
    // longer yellow. Together with the check before it this shows that the box moved and did not
    // merely grow upwards.
    EXPECT_NE(At(lossy, box.bottomRight() - QPoint(1, 1)), yellow);
    // Hidden with the cell's notes switch off.
    f.image->isLossy = 0;
    f.cell->showKONotes = false;
    EXPECT_TRUE(vqlayers::SameBits(f.Render(), blank));
}

INSTANTIATE_TEST_SUITE_P(
    Files, KeyNoteTest,
    testing::Values(NoteCase{"WithoutText", [](const fs::path&) { return Data("kos-pet/kos/kos.dcm"); }, false},
                    NoteCase{"OneTextItem", [](const fs::path&) { return Data("kos-pet/kos/kos-selftest.dcm"); }, true},
                    NoteCase{"MadeWithDump2dcm", DumpedNote, true}),
    [](const testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.name); });

// ---- badge, icons, lossy label, border ---------------------------------------------------------

class BadgeCell : public testing::Test {
protected:
    // Renders the grey image once with no badge, icon or label. The tests compare with this
    // picture to find what a mark changed and to show that it leaves nothing behind once switched
    // off.
    void SetUp() override
    {
        vqlayers::WriteGreyImage(folder.path() / "grey.dcm", 300, 300);
        fixture = std::make_unique<LayerFixture>(folder.path() / "grey.dcm");
        ASSERT_TRUE(fixture->Ready());
        GiveFonts(*fixture);
        blank = fixture->Render();
    }
    vqtest::TempDir folder;
    std::unique_ptr<LayerFixture> fixture;
    QImage blank;
};

// Measures the number, lets CompareBadgeBox compute the box, and checks the drawn badge against
// it. Setting the number back to 0 must restore the blank picture, so 0 means no badge.
TEST_F(BadgeCell, CompareBadgeIsAsWideAsItsNumber)
{
    fixture->window->compareNumber = 12;
    const QImage drawn = fixture->Render();
    QFont font("Times");
    font.setPointSize(18);
    // This font has a point size, which becomes pixels only through the resolution of a device.
    // The frame's buffer is therefore passed, so that the number is measured as on the surface it
    // is drawn on.
    const QFontMetrics metrics(font, &fixture->frame.Buffer());
    // Filled by CompareBadgeBox with the place of the number inside the box; the count of yellow
    // pixels below starts there.
    QPoint textAt;
    const AImagearea& c = *fixture->cell;
    const QRect box = OverlayLayout::CompareBadgeBox(
        c.x, c.y, c.imageHeight, QSize(metrics.horizontalAdvance("12"), metrics.height()), textAt);
    const QRgb yellow = qRgb(255, 255, 64) & 0xFFFFFF;
    // The yellow frame on both vertical sides, black inside, the picture beyond.
    const int midY = box.center().y();
    EXPECT_EQ(At(drawn, QPoint(box.left(), midY)), yellow);
    EXPECT_EQ(At(drawn, QPoint(box.right(), midY)), yellow);
    EXPECT_EQ(At(drawn, QPoint(box.left() + 3, box.top() + 3)), kBlackPixel);
    EXPECT_EQ(At(drawn, QPoint(box.right() + 4, midY)), At(blank, QPoint(box.right() + 4, midY)));
    int yellowText = 0;
    for (int y = textAt.y(); y < textAt.y() + metrics.height(); ++y)
        for (int x = textAt.x(); x < textAt.x() + metrics.horizontalAdvance("12"); ++x)
            yellowText += At(drawn, QPoint(x, y)) == yellow ? 1 : 0;
    EXPECT_GT(yellowText, 10);
    fixture->window->compareNumber = 0;
    EXPECT_TRUE(vqlayers::SameBits(fixture->Render(), blank));
}

TEST_F(BadgeCell, KeyImageIconAndLossyLabel)
{
    // A filled square of one colour that the grey image cannot contain, so a single point is
    // enough to recognise the icon.
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(qRgb(200, 10, 20));
    fixture->frame.keyImageIcon = icon;
    const AImagearea& c = *fixture->cell;
    // The icon starts 17 pixels before the right and bottom sides and is 16 wide, so 8 more leads
    // to its middle. In an area 600 wide it covers the columns 583 to 598 and the point is at 591.
    const QPoint iconCentre(c.x + c.imageWidth - 17 + 8, c.y + c.imageHeight - 17 + 8);
    EXPECT_EQ(At(blank, iconCentre), At(blank, iconCentre + QPoint(-40, 0)));
    fixture->image->isKeyImage = 1;
    QImage drawn = fixture->Render();
    EXPECT_EQ(At(drawn, iconCentre), qRgb(200, 10, 20) & 0xFFFFFF);
    // The lossy label ends 18 pixels left of the area's right edge.
    fixture->image->isKeyImage = 0;
    fixture->image->isLossy = 1;
    drawn = fixture->Render();
    const QFontMetrics metrics(fixture->frame.overlayFont);
    const int w = metrics.horizontalAdvance("lossy 1 : 1");
    const QRect label(c.x + c.imageWidth - 18 - w, c.y + c.imageHeight - 17, w, metrics.height());
    int white = 0, outside = 0;
    // Looks 3 pixels beyond the label on each side. White counts only inside the label. Changes
    // count as outside only when they lie more than one column left or right of it, which leaves
    // room for the outline of the letters; rows above and below the label are not held against it.
    for (int y = label.top() - 3; y <= label.bottom() + 3; ++y)
        for (int x = label.left() - 3; x <= label.right() + 3; ++x) {
            const bool in = label.contains(x, y);
            const bool changed = At(drawn, QPoint(x, y)) != At(blank, QPoint(x, y));
            white += in && At(drawn, QPoint(x, y)) == kWhitePixel ? 1 : 0;
            outside += !in && changed && (x < label.left() - 1 || x > label.right() + 1) ? 1 : 0;
        }
    EXPECT_GT(white, 10);
    EXPECT_EQ(outside, 0);
    // The status-icons switch hides both.
    fixture->tree->options.statusIcons = false;
    EXPECT_TRUE(vqlayers::SameBits(fixture->Render(), blank));
}

// Draws the border alone onto a grey picture with a title height of 3 and then 4. At 3 the title
// colour must not appear at the top edge; at 4 it must fill exactly four rows.
TEST_F(BadgeCell, TitleBandFromFourPixels)
{
    AImagearea& c = *fixture->cell;
    // The colour value holds red in its low byte, while qRgb holds it in the third, so 0x0000FF is
    // expected as qRgb(255, 0, 0).
    c.titleColour = 0x0000FF;  // red
    for (const int t : {3, 4}) {
        c.titleHeight = t;
        QImage picture(fixture->frame.Buffer().size(), QImage::Format_RGB32);
        picture.fill(Qt::gray);
        QPainter painter(&picture);
        EXPECT_EQ(c.DrawBorder(&painter), 1);
        // Ends the drawing explicitly, since the painter would otherwise stay active on the
        // picture until the end of the loop pass, while its pixels are being read.
        painter.end();
        // The middle of the top edge, away from the cell's left and right borders.
        const QPoint mid(c.x + c.width / 2, c.y);
        if (t == 3) {
            EXPECT_NE(At(picture, mid), qRgb(255, 0, 0) & 0xFFFFFF);
        } else {
            for (int row = 0; row < 4; ++row)
                EXPECT_EQ(At(picture, mid + QPoint(0, row)), qRgb(255, 0, 0) & 0xFFFFFF) << row;
            EXPECT_NE(At(picture, mid + QPoint(0, 4)), qRgb(255, 0, 0) & 0xFFFFFF);
        }
    }
}

// ---- region statistics on a real MR image -------------------------------------------------------

// The region rules computed here: rectangles hold left <= x < right, top <= y < bottom; ellipses
// and polygons hold the pixels whose centre lies inside (polygons by the even-odd rule).
bool InEllipse(int l, int t, int r, int b, int x, int y)
{
    // Half a pixel is added to get the centre of the pixel. For the ellipse 150, 250, 190, 310 the
    // centre is (170, 280) with radii 20 and 30. Pixel (150, 280) gives dx = -0.975 and dy =
    // 0.017, about 0.95 in squares, and is inside; pixel (150, 250) gives about 1.92 and is
    // outside. Both radii must be above zero.
    const double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
    const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
    return dx * dx + dy * dy <= 1;
}

// Counts how many edges a ray from the pixel centre to the right crosses; each crossing toggles
// the result. For the corners of the test and pixel (270, 200) the left edge is at x = 251.6 and
// not crossed, the right one at 316.9 and crossed, so the pixel is inside. The corners are whole
// numbers and the centres lie at halves, so a ray never runs through a corner.
bool InPolygon(const std::vector<QPoint>& p, int x, int y)
{
    const double px = x + 0.5, py = y + 0.5;
    bool inside = false;
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        // An edge counts only when its ends lie on different sides of the ray. This also leaves
        // out horizontal edges, for which the division below would have a zero divisor.
        if ((p[i].y() > py) != (p[j].y() > py) &&
            px < (p[j].x() - p[i].x()) * (py - p[i].y()) / static_cast<double>(p[j].y() - p[i].y()) + p[i].x())
            inside = !inside;
    }
    return inside;
}

// The two members may differ: pixels counts the whole region and gives the polygon's area, while
// values holds what goes into the mean and the deviation.
struct Tally {
    int pixels = 0;
    std::vector<double> values;
};

// Draws a rectangle, an ellipse and a polygon on the image and compares their label texts,
// character by character, with texts built from pixel data that dcmdump wrote. The rounding and
// the line breaks are thus part of the check.
TEST(RegionStatisticsTest, MatchAComputationOverThePixelData)
{
    VQ_REQUIRE_TESTDATA();
    vqtest::TempDir folder;
    const fs::path file = Data("MR-SIEMENS-DICOM-WithOverlays.dcm");
    const std::vector<std::uint8_t> raw = imgtest::DumpPixelData(file, folder.path());
    // Two bytes for each of the 484 x 484 pixels. The lambda below indexes the data without a
    // check of its own and relies on this size.
    ASSERT_EQ(raw.size(), 484u * 484u * 2u);
    const auto value = [&](int x, int y) {
        // Pixels are stored row by row with the low byte first. Pixel (1, 1) starts at (484 + 1) *
        // 2 = 970, and its value is byte 970 plus 256 times byte 971.
        const std::size_t i = (static_cast<std::size_t>(y) * 484 + static_cast<std::size_t>(x)) * 2;
        return static_cast<int>(raw[i] | (raw[i + 1] << 8));
    };
    LayerFixture f(file);
    ASSERT_TRUE(f.Ready());
    f.Holder().lengthUnit = CMarkHolder::kMillimetres;
    // Millimetres for one pixel, used for both directions. It enters areas as a square, so it is
    // written with enough digits for the labels' one decimal to agree.
    const double spacing = 0.72314049586777;
    const auto tally = [&](const std::function<bool(int, int)>& inside) {
        Tally t;
        for (int y = 0; y < 484; ++y)
            for (int x = 0; x < 484; ++x)
                if (inside(x, y)) {
                    ++t.pixels;
                    const int v = value(x, y);
                    // The two extreme stored values (0 and 4095 at 12 bits) are left out.
                    if (v > 0 && v < 4095)
                        t.values.push_back(v);
                }
        return t;
    };
    // Builds the first line of a label. The deviation divides by the count less one, the form for
    // a sample, so it needs at least two values.
    const auto meanLine = [](const Tally& t) {
        double sum = 0;
        for (double v : t.values)
            sum += v;
        const double mean = sum / static_cast<double>(t.values.size());
        double squares = 0;
        for (double v : t.values)
            squares += (v - mean) * (v - mean);
        return StrFormat("Mean: %.2f, Std.dev.: %.2f\r\n", mean,
                         std::sqrt(squares / static_cast<double>(t.values.size() - 1)));
    };
    // Rectangle and ellipse of 40 x 60 pixels.
    auto rectangle = std::make_unique<GraphRectangle>(true);
    rectangle->left = 200;
    rectangle->top = 200;
    rectangle->right = 240;
    rectangle->bottom = 260;
    auto ellipse = std::make_unique<GraphEllipse>(true);
    ellipse->left = 150;
    ellipse->top = 250;
    ellipse->right = 190;
    ellipse->bottom = 310;
    const std::vector<QPoint> corners{{260, 150}, {330, 170}, {300, 240}, {250, 210}};
    auto polygon = std::make_unique<GraphPolyline>(true);
    for (const QPoint& p : corners)
        polygon->AddNode(p.x(), p.y());
    polygon->Close();
    // Taken before the unique pointers are moved into the holder's items, which own the marks from
    // then on. The test needs the plain pointers to read the labels after the rendering has filled
    // them.
    GraphRectangle* r = rectangle.get();
    GraphRectangle* e = ellipse.get();
    GraphPolyline* p = polygon.get();
    f.Holder().AddItemOfType(kGraphRectangle)->payload = std::move(rectangle);
    f.Holder().AddItemOfType(kGraphEllipse)->payload = std::move(ellipse);
    f.Holder().AddItemOfType(kGraphPolyline)->payload = std::move(polygon);
    // The label texts are read after this rendering, so the marks and the length unit have to be
    // set before it.
    f.Render();
    ASSERT_NE(r->label, nullptr);
    const double w = 40 * spacing, h = 60 * spacing;
    // Left and top are inside, right and bottom are not, which gives exactly 40 * 60 = 2400
    // pixels. With the spacing this is 28.93 by 43.39 mm, and the label reads an area of 1255.0
    // and a perimeter of 144.6.
    const Tally rt = tally([](int x, int y) { return x >= 200 && x < 240 && y >= 200 && y < 260; });
    EXPECT_EQ(r->label->text,
              meanLine(rt) + StrFormat("Area: %.1f mmSq, Perimeter: %.1f mm", w * h, 2 * (w + h)));
    const Tally et = tally([](int x, int y) { return InEllipse(150, 250, 190, 310, x, y); });
    // An ellipse has no simple formula for its perimeter, so this is an approximation by a power
    // mean of the radii. The exponent is chosen so that a circle comes out right: with both radii
    // a, the result is 4 * a * 1.570795, which is 2 * 3.14159 * a. The check needs the same
    // constants as the label, since the texts must agree.
    const double s = std::log(2.0) / std::log(1.570795);
    const double ellipsePerimeter = 4 * std::pow(std::pow(w / 2, s) + std::pow(h / 2, s), 1 / s);
    // The area comes from the two axes and not from the counted pixels; the pixels inside serve
    // for the mean and deviation only.
    EXPECT_EQ(e->label->text, meanLine(et) + StrFormat("Area: %.1f mmSq, Perimeter: %.1f mm",
                                                       w * 3.14159 * h * 0.25, ellipsePerimeter));
    const Tally pt = tally([&](int x, int y) { return InPolygon(corners, x, y); });
    double perimeter = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // The remainder leads from the last corner back to the first, so the closing edge from
        // (250, 210) to (260, 150) is part of the perimeter.
        const QPoint a = corners[i], b = corners[(i + 1) % corners.size()];
        perimeter += std::hypot((b.x() - a.x()) * spacing, (b.y() - a.y()) * spacing);
    }
    // Unlike the other two marks, the polygon takes its area from the number of pixels inside,
    // times the area of one pixel. It therefore depends on the rule for pixels on the edge.
    EXPECT_EQ(p->label->text, meanLine(pt) + StrFormat("Area: %.1f mmSq, Perimeter: %.1f mm",
                                                       pt.pixels * spacing * spacing, perimeter));
    // A lossy image gives no deviation; the values are kept until the mark changes.
    f.image->isLossy = 1;
    f.Render();
    EXPECT_EQ(r->label->text.find("N/A"), std::string::npos);
    // Marks the rectangle as changed, so the next rendering computes its text again and now takes
    // the lossy state into account.
    r->recompute = true;
    f.Render();
    EXPECT_NE(r->label->text.find("Std.dev.: N/A\r\n"), std::string::npos);
}

}  // namespace
