// The grid picker over a frame showing MR_small.dcm: every grid from 1 x 1 to 5 x 5 for the
// window and for the study, read back from the view tree; the strip; a press outside closing it
// without a choice; its place kept on the monitor under the mouse; the hovered cells painted.

#include "display/CompareMode.h"
#include "imageframe/GridFormatWnd.h"
#include "platform/ui/Monitors.h"
#include "tests/imageframe/ImageFrameTestSupport.h"

#include <QPointer>
#include <QTest>

namespace {

using vqframe::Pump;

// Exercises the grid picker both as a popup over a real frame and as a widget on its own. SetUp
// loads and renders one study; each pick then sends a command through the view tree, finds the
// popup among the top-level widgets and presses the mouse at a point in it. The effect is read
// from the selected window for command 36022 and from the study's SyncViewerSet for 36113. The
// last test needs no image command: it checks placement against made-up monitors and compares
// painted pixels with palette colours.
class GridFormatWndTest : public vqframe::FrameFixture {
protected:
    void SetUp() override
    {
        vqframe::FrameFixture::SetUp();
        VQ_REQUIRE_TESTDATA();
        APatient* patient = files.Add(vqtest::TestDataDir() / "MR_small.dcm");
        ASSERT_NE(patient, nullptr);
        ASSERT_NE(frame->RefreshAcivePatient(patient, patient->studies.front().get(), nullptr, false, false), nullptr);
        frame->RenderActivePatient("");
        ASSERT_TRUE(frame->IsActiveTreeStruct());
    }
    // The frame goes first, while files, which supplied its patient, still exists; members of this
    // class are destroyed before those of the base.
    void TearDown() override
    {
        frame.reset();
        vqframe::FrameFixture::TearDown();
    }
    // Opens the picker through the view tree's command and clicks at a point of it.
    void PickAt(int command, const QPoint& point)
    {
        ASSERT_TRUE(frame->GetTree()->ImageTool(command, &frame->GetTree()->params));
        // A QPointer turns null when its widget is destroyed, so it can still be tested after the
        // press has closed the picker and Pump has let the deletion run.
        QPointer<CGridFormatWnd> picker = OpenPicker();
        ASSERT_FALSE(picker.isNull());
        QTest::mouseMove(picker, point);
        QTest::mousePress(picker, Qt::LeftButton, {}, point);
        Pump();
        EXPECT_TRUE(picker.isNull());
    }
    static CGridFormatWnd* OpenPicker()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* picker = dynamic_cast<CGridFormatWnd*>(widget); picker != nullptr && picker->isVisible())
                return picker;
        return nullptr;
    }
    // Cells are 25 pixels wide and high and counted from 1, so column 3, row 2 gives (63, 38).
    static QPoint CellCentre(int column, int row) { return {column * 25 - 12, row * 25 - 12}; }

    vqframe::FileTree files;
};

TEST_F(GridFormatWndTest, ChoosesEachGridForTheWindow)
{
    for (int columns = 1; columns <= 5; ++columns)
        for (int rows = 1; rows <= 5; ++rows) {
            PickAt(36022, CellCentre(columns, rows));
            AWindow* window = frame->GetSelectedWindow();
            ASSERT_NE(window, nullptr);
            // A single cell is no grid: the window goes to layout type 2 instead of 5, and its
            // columns and rows are not compared.
            if (columns * rows == 1) {
                EXPECT_EQ(window->layoutType, 2);
                continue;
            }
            EXPECT_EQ(window->layoutType, 5) << columns << " x " << rows;
            // A two-cell grid follows the window's shape; every other is taken as picked.
            if (columns + rows != 3) {
                EXPECT_EQ(window->columns, columns);
                EXPECT_EQ(window->rows, rows);
            }
        }
    // "Cancel" changes nothing.
    PickAt(36022, CellCentre(3, 2));
    // The five rows end at y = 125, so y = 135 falls in the strip below them. The 3 x 2 picked
    // just before has to survive.
    PickAt(36022, {60, 135});
    EXPECT_EQ(frame->GetSelectedWindow()->columns, 3);
    EXPECT_EQ(frame->GetSelectedWindow()->rows, 2);
}

TEST_F(GridFormatWndTest, ChoosesEachGridForTheStudyAndStacksAll)
{
    // The set is looked up afresh by this key after each pick, so no pointer to an earlier set is
    // kept.
    const std::string key = frame->GetSelectedViewer()->study->id.GetKey();
    for (int columns = 1; columns <= 5; ++columns)
        for (int rows = 1; rows <= 5; ++rows) {
            PickAt(36113, CellCentre(columns, rows));
            SyncViewerSet* set = Allscreens::FindSyncViewerSetByKey(key, nullptr);
            ASSERT_NE(set, nullptr) << columns << " x " << rows;
            EXPECT_EQ(set->columns, columns);
            EXPECT_EQ(set->rows, rows);
        }
    // For the study, the strip removes the set altogether, where for the window it left the grid
    // alone.
    PickAt(36113, {60, 135});
    EXPECT_EQ(Allscreens::FindSyncViewerSetByKey(key, nullptr), nullptr);
}

TEST_F(GridFormatWndTest, APressOutsideClosesWithoutAChoice)
{
    PickAt(36022, CellCentre(2, 3));
    ASSERT_TRUE(frame->GetTree()->ImageTool(36022, &frame->GetTree()->params));
    QPointer<CGridFormatWnd> picker = OpenPicker();
    ASSERT_FALSE(picker.isNull());
    // The picker measures 126 x 145, so (200, 300) is outside it although the event is sent to it.
    QTest::mousePress(picker, Qt::LeftButton, {}, QPoint(200, 300));
    Pump();
    EXPECT_TRUE(picker.isNull());
    EXPECT_EQ(frame->GetSelectedWindow()->columns, 2);
    EXPECT_EQ(frame->GetSelectedWindow()->rows, 3);
}

TEST_F(GridFormatWndTest, PaintsTheHoveredCellsAndStaysOnTheMonitor)
{
    // Two monitors side by side; the right one's work area leaves a panel at the bottom.
    const platform::ui::MonitorSource old = platform::ui::SetMonitorSource([] {
        return std::vector<platform::ui::MonitorInfo>{
            {QRect(0, 0, 800, 600), QRect(0, 0, 800, 600), true, "a", 96},
            {QRect(800, 0, 640, 480), QRect(800, 0, 640, 450), false, "b", 96}};
    });
    // The right work area ends at x = 1440 and y = 450, so the picker is pushed back to start at
    // (1314, 305).
    EXPECT_EQ(CGridFormatWnd::PlaceAt({1430, 470}), QRect(1440 - 126, 450 - 145, 126, 145));
    // From x = 790 the picker would reach 916 and run onto the right monitor; it is moved left to
    // 674 instead.
    EXPECT_EQ(CGridFormatWnd::PlaceAt({790, 10}), QRect(800 - 126, 10, 126, 145));
    EXPECT_EQ(CGridFormatWnd::PlaceAt({100, 100}), QRect(100, 100, 126, 145));
    platform::ui::SetMonitorSource(old);

    CGridFormatWnd picker(nullptr, 0, nullptr);
    // This picker lives on the stack, so closing it must not make Qt delete it.
    picker.setAttribute(Qt::WA_DeleteOnClose, false);
    picker.OnMouseMove(CellCentre(3, 2));
    EXPECT_EQ(picker.HoverColumn(), 3);
    EXPECT_EQ(picker.HoverRow(), 2);
    const QImage picture = picker.grab().toImage();
    if (const char* dir = std::getenv("VQ_TEST_PICTURES"))
        picture.save(QString::fromStdString(std::string(dir) + "/GridFormatWnd.png"));
    const QColor highlight = picker.palette().color(QPalette::Highlight);
    const QColor base = picker.palette().color(QPalette::Base);
    // Hovering over (3, 2) lights the whole block from (1, 1) to there; the neighbours to the
    // right and below keep the base colour.
    EXPECT_EQ(picture.pixelColor(CellCentre(3, 2)), highlight);
    EXPECT_EQ(picture.pixelColor(CellCentre(1, 1)), highlight);
    EXPECT_EQ(picture.pixelColor(CellCentre(4, 2)), base);
    EXPECT_EQ(picture.pixelColor(CellCentre(3, 3)), base);
    EXPECT_EQ(picture.pixelColor(5, 140), base);
    picker.OnMouseMove({60, 135});
    EXPECT_TRUE(picker.StripHovered());
    EXPECT_EQ(picker.grab().toImage().pixelColor(5, 140), highlight);
}

}  // namespace
