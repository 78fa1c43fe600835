// The mouse tools on a host frame driven by Qt mouse events: the event conversion, clicks and
// drags told apart, the pointed chain and zone everywhere, the default role actions, the wheel
// and its multi-frame conversion, fast scroll within a window and across a study format's
// windows, zoom, drops of title drags and the grid after a move, the select modes, annotation
// edit mode, and the pixel value and ultrasound measures sent to the monitor frame from real
// files of the test data.

#include "display/AScreen.h"
#include "display/PlayCineCtrl.h"
#include "foundation/LastActivity.h"
#include "tests/common/TestSupport.h"
#include "tests/display/MouseTestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <json/value.h>

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace mouseinput;
using vqmouse::FakeStudyFormat;
using vqmouse::MouseFixture;

// ---- the event conversion -----------------------------------------------------------------------

struct EventCase {
    const char* name;
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    platform::UINT message;
    platform::UINT flags;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class MouseInputTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(MouseInputTest, EventBecomesMessageAndFlags)
{
    const EventCase& c = GetParam();
    const QMouseEvent event(c.type, QPointF(12.6, 7.2), QPointF(12.6, 7.2), c.button, c.buttons, c.modifiers);
    const MouseInput input = FromMouseEvent(event);
    EXPECT_EQ(input.message, c.message);
    EXPECT_EQ(input.flags, c.flags);
    EXPECT_EQ(input.point, QPoint(13, 7));
}

INSTANTIATE_TEST_SUITE_P(
    Events, MouseInputTest,
    ::testing::Values(EventCase{"LeftPress", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier,
                                WM_LBUTTONDOWN, MK_LBUTTON},
                      EventCase{"LeftRelease", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::NoModifier,
                                WM_LBUTTONUP, 0},
                      EventCase{"LeftDoubleClick", QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton,
                                Qt::NoModifier, WM_LBUTTONDBLCLK, MK_LBUTTON},
                      EventCase{"RightPressWhileLeftHeld", QEvent::MouseButtonPress, Qt::RightButton,
                                Qt::LeftButton | Qt::RightButton, Qt::NoModifier, WM_RBUTTONDOWN,
                                MK_LBUTTON | MK_RBUTTON},
                      EventCase{"RightRelease", QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton,
                                Qt::NoModifier, WM_RBUTTONUP, 0},
                      EventCase{"MiddlePressWithShift", QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton,
                                Qt::ShiftModifier, WM_MBUTTONDOWN, MK_MBUTTON | MK_SHIFT},
                      EventCase{"MiddleRelease", QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton,
                                Qt::NoModifier, WM_MBUTTONUP, 0},
                      EventCase{"MoveWithAllModifiers", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton,
                                Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, WM_MOUSEMOVE,
                                MK_LBUTTON | MK_SHIFT | MK_CONTROL | MK_ALT},
                      EventCase{"BackButtonIsNoMessage", QEvent::MouseButtonPress, Qt::BackButton, Qt::BackButton,
                                Qt::NoModifier, 0, 0}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST(MouseInputWheelTest, AngleDeltaIsTheWheelDelta)
{
    for (const int delta : {120, -120, -360, 0, 100000}) {
        const QWheelEvent event(QPointF(5, 6), QPointF(5, 6), QPoint(), QPoint(0, delta), Qt::RightButton,
                                Qt::ControlModifier, Qt::NoScrollPhase, false);
        const MouseInput input = FromWheelEvent(event);
        EXPECT_EQ(input.message, WM_MOUSEWHEEL);
        EXPECT_EQ(input.flags, MK_RBUTTON | MK_CONTROL);
        EXPECT_EQ(input.wheelDelta, delta > 32767 ? 32767 : delta);
        EXPECT_EQ(input.point, QPoint(5, 6));
    }
}

// ---- clicks and drags ------------------------------------------------------------------------------

struct DistanceCase {
    const char* name;
    int dx;
    int dy;
    bool drag;
};

void PrintTo(const DistanceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClickOrDragTest : public ::testing::TestWithParam<DistanceCase> {};

// A left press and release: the next page as a click, a pan as a drag (the default actions).
TEST_P(ClickOrDragTest, TenPixelsIsStillAClick)
{
    const DistanceCase& c = GetParam();
    MouseFixture f;
    f.window->SetZoom(4);
    f.window->SetPan(256, 256);
    const QPoint from = f.CellCentre(0);
    f.Press(Qt::LeftButton, from);
    f.Move(from + QPoint(c.dx, c.dy));
    if (c.drag)
        f.Move(from + QPoint(c.dx + 4, c.dy));  // the first step of the started drag
    f.Release(Qt::LeftButton, from + QPoint(c.dx, c.dy));
    if (c.drag) {
        EXPECT_EQ(f.window->firstVisible, 0);
        // Each step pans by the offset from the press point over the zoom.
        EXPECT_FLOAT_EQ(f.window->panX, 256.0f - static_cast<float>(c.dx + 4) / 4.0f);
        EXPECT_EQ(f.frame.Calls("SetCapture"), 1);
        EXPECT_EQ(f.frame.Calls("ReleaseCapture"), 1);
    } else {
        EXPECT_EQ(f.window->firstVisible, 4);
        EXPECT_EQ(f.frame.Calls("SetCapture"), 0);
    }
    EXPECT_FALSE(f.frame.mouse.Buttons().down);
    EXPECT_FALSE(f.frame.mouse.Drags().Any());
}

INSTANTIATE_TEST_SUITE_P(Distances, ClickOrDragTest,
                         ::testing::Values(DistanceCase{"Ten", 10, 0, false}, DistanceCase{"SixEight", 6, 8, false},
                                           DistanceCase{"Eleven", 0, 11, true}, DistanceCase{"EightSeven", 8, 7, true}),
                         [](const ::testing::TestParamInfo<DistanceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(AMouseTest, QTestClicksReachTheTool)
{
    MouseFixture f;
    QTest::mouseClick(&f.frame, Qt::LeftButton, Qt::NoModifier, f.CellCentre(1));
    EXPECT_EQ(f.window->firstVisible, 4);
    EXPECT_GT(f.frame.cursorCalls, 0);
    // Without a frame nothing happens.
    AMouse alone;
    EXPECT_FALSE(alone.MouseMessage(WM_LBUTTONDOWN, MK_LBUTTON, QPoint(1, 1), nullptr, 0));
    EXPECT_FALSE(alone.SetFrame(nullptr));
}

TEST(AMouseTest, AReleaseOutsideTheFrameEndsTheDragAtTheNextMove)
{
    MouseFixture f;
    const QPoint from = f.CellCentre(0);
    f.Press(Qt::RightButton, from);
    f.Move(from + QPoint(0, -20));
    EXPECT_TRUE(f.frame.mouse.Drags().right);
    f.held = Qt::NoButton;  // released elsewhere
    f.Move(from + QPoint(0, -25));
    EXPECT_FALSE(f.frame.mouse.Drags().Any());
    EXPECT_FALSE(f.frame.mouse.Buttons().down);
}

// ---- what is pointed ---------------------------------------------------------------------------------

TEST(AMouseTest, PointedChainAndZoneEverywhere)
{
    MouseFixture f;
    AMouse& mouse = f.frame.mouse;
    const AImagearea* cell = f.window->cells[2].get();
    struct Where {
        const char* name;
        QPoint point;
        int zone;
        bool window;
        bool cell;
    };
    const Where places[] = {
        {"image", f.CellCentre(2), 0, true, true},
        {"cell title band", QPoint(cell->x + 5, cell->y + 1), 1, true, true},
        {"window title text", MouseFixture::WindowTitle(f.window), 1, true, false},
        {"window size box",
         QPoint(f.window->x + f.window->width - f.window->titleHeight - 5, f.window->y + f.window->titleHeight / 2), 2,
         true, false},
        {"window close box", QPoint(f.window->x + f.window->width - 3, f.window->y + f.window->titleHeight / 2), 3,
         true, false},
        {"viewer title text", f.ViewerTitle(), 1, false, false},
        {"viewer close box", QPoint(f.viewer->outerX + f.viewer->outerWidth - 3, f.viewer->outerY + 2), 3, false,
         false},
    };
    for (const Where& w : places) {
        SCOPED_TRACE(w.name);
        if (w.cell && cell->titleHeight == 0 && std::string(w.name) == "cell title band")
            continue;
        EXPECT_TRUE(mouse.PointAt(w.point.x(), w.point.y()));
        EXPECT_EQ(mouse.GetZone(), w.zone);
        EXPECT_EQ(mouse.Pointed().screen, f.screen);
        EXPECT_EQ(mouse.Pointed().viewer, f.viewer);
        EXPECT_EQ(mouse.Pointed().window != nullptr, w.window);
        EXPECT_EQ(mouse.Pointed().cell != nullptr, w.cell);
    }
    ASSERT_TRUE(mouse.PointAt(f.CellCentre(2).x(), f.CellCentre(2).y()));
    EXPECT_EQ(mouse.Pointed().cellIndex, 2);
    EXPECT_EQ(mouse.Pointed().image, f.series->images[2].get());
    EXPECT_EQ(mouse.LevelPointed2(), 4);
    EXPECT_TRUE(mouse.FindTreePosition());
    const int expected[6] = {1, 1, 10, 0, 0, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mouse.TreePosition()[i], expected[i]) << i;

    // The magnifying glass lies above the cells: inside it the chain is the cell under its
    // centre, on a corner the handle zone.
    f.screen->magnifierOn = true;
    f.screen->magnifierRect = QRect(f.CellCentre(3) - QPoint(60, 60), QSize(120, 120));
    ASSERT_TRUE(mouse.PointAt(f.CellCentre(3).x() + 10, f.CellCentre(3).y()));
    EXPECT_EQ(mouse.GetZone(), 5);
    EXPECT_EQ(mouse.Pointed().cellIndex, 3);
    EXPECT_TRUE(mouse.Pointed().onImage);
    const QPoint corner = f.screen->magnifierRect.topLeft();
    mouse.PointAt(corner.x(), corner.y());
    EXPECT_EQ(mouse.GetZone(), 6);
    f.screen->magnifierOn = false;
}

TEST(AMouseTest, HandlesStartTheirDragAtOnceBodiesAfterTenPixels)
{
    MouseFixture f;
    f.screen->magnifierOn = true;
    f.screen->magnifierRect = QRect(f.CellCentre(0) - QPoint(60, 60), QSize(120, 120));
    const QPoint corner = f.screen->magnifierRect.bottomRight() + QPoint(1, 1);
    f.Press(Qt::LeftButton, corner);
    f.Move(corner + QPoint(1, 1));
    EXPECT_TRUE(f.frame.mouse.Drags().glassHandle);
    f.Move(corner + QPoint(21, 21));
    f.Release(Qt::LeftButton, corner + QPoint(21, 21));
    EXPECT_GT(f.screen->magnifierRect.width(), 120);
    EXPECT_FALSE(f.frame.mouse.Drags().Any());

    // The body: a move of 5 pixels is no drag, 20 pixels move the glass by the offset.
    const QRect before = f.screen->magnifierRect;
    const QPoint inside = before.center();
    f.Press(Qt::LeftButton, inside);
    f.Move(inside + QPoint(5, 0));
    EXPECT_FALSE(f.frame.mouse.Drags().Any());
    f.Move(inside + QPoint(20, 0));
    EXPECT_TRUE(f.frame.mouse.Drags().glassBody);
    f.Move(inside + QPoint(30, 0));
    f.Release(Qt::LeftButton, inside + QPoint(30, 0));
    // The glass follows the pointer from the press point on (the threshold moves included).
    EXPECT_EQ(f.screen->magnifierRect.center().x(), before.center().x() + 30);
}

// ---- role actions ----------------------------------------------------------------------------------------

TEST(AMouseTest, DefaultClickAndDragActions)
{
    MouseFixture f;
    // Left click: next page; right click: the context menu after a redraw of the window.
    f.Click(Qt::LeftButton, f.CellCentre(0));
    EXPECT_EQ(f.window->firstVisible, 4);
    f.Click(Qt::RightButton, f.CellCentre(0));
    EXPECT_EQ(f.frame.Calls("CallPopupMenu"), 1);
    // Right drag: fast scroll, upwards goes back.
    f.window->firstVisible = f.window->currentIndex = 8;
    f.window->ResetLayout(1);
    const QPoint from = f.CellCentre(8);
    f.Drag(Qt::RightButton, from, from - QPoint(0, f.window->innerHeight / 4));
    EXPECT_LT(f.window->firstVisible, 8);
    EXPECT_EQ(f.window->firstVisible % 4, 0);
}

TEST(AMouseTest, ChangedRolesAreReadAtConstruction)
{
    MouseFixture f;
    f.settings.MouseActions.clickActions["LeftMouseClick"] = 5;
    f.settings.MouseActions.dragActions["LeftMouseDrag"] = 3;
    AMouse other;  // every construction loads the roles again, for all tools
    EXPECT_EQ(AMouse::Roles().leftClick, 5);
    f.window->firstVisible = f.window->currentIndex = 4;
    f.window->ResetLayout(1);
    f.Click(Qt::LeftButton, f.CellCentre(4));
    EXPECT_EQ(f.window->firstVisible, 0);
    // A zoom drag upwards by half the window height from 1 (fit 0.8 gives lower 0.5): 4.
    f.window->zoom = 1.0f;
    const QPoint low = f.CellCentre(2);
    f.Drag(Qt::LeftButton, low, low - QPoint(0, f.window->innerHeight / 2));
    EXPECT_FLOAT_EQ(f.window->zoom, 4.0f);
    const QPoint high = f.CellCentre(0);
    f.Drag(Qt::LeftButton, high, high + QPoint(0, f.window->innerHeight / 2 + 20));
    EXPECT_LE(f.window->zoom, 0.5f + 1e-6f);
    f.settings.MouseActions.SetDefaults();
    AMouse::LoadRoleActions();
}

TEST(AMouseTest, SharpenCyclesOnGreyImagesOnly)
{
    MouseFixture f;
    f.settings.MouseActions.clickActions["LeftMouseClick"] = 8;
    AMouse::LoadRoleActions();
    for (const auto& image : f.series->images) {
        image->bitsallocated = 16;
        image->sampsperpix = 1;
    }
    std::vector<int> levels;
    for (int i = 0; i < 3; ++i) {
        f.Click(Qt::LeftButton, f.CellCentre(0));
        levels.push_back(f.window->sharpenLevel);
    }
    EXPECT_EQ(levels, (std::vector<int>{4, 1, 0}));
    for (const auto& image : f.series->images)
        image->sampsperpix = 3;
    f.Click(Qt::LeftButton, f.CellCentre(0));
    EXPECT_EQ(f.window->sharpenLevel, 0);
    f.settings.MouseActions.SetDefaults();
    AMouse::LoadRoleActions();
}

TEST(AMouseTest, TitleBoxesAndDoubleClicks)
{
    MouseFixture f;
    const int t = f.window->titleHeight / 2;
    const QPoint closeBox(f.window->x + f.window->width - 3, f.window->y + t);
    const QPoint sizeBox(f.window->x + f.window->width - f.window->titleHeight - 5, f.window->y + t);
    f.Click(Qt::LeftButton, sizeBox);
    f.Click(Qt::LeftButton, closeBox);
    f.DoubleClick(MouseFixture::WindowTitle(f.window));
    f.DoubleClick(f.ViewerTitle());
    // The double clicks' first clicks on the titles only redraw (command 112).
    EXPECT_EQ(f.tree->reached,
              (std::vector<std::string>{"Navigation 116", "Navigation 118", "Navigation 116", "Navigation 117"}));
    // The viewer's close box closes the study through the monitor frame; in annotation edit
    // mode the edit mode is left first.
    f.frame.annotationEditMode = true;
    f.Click(Qt::LeftButton, QPoint(f.viewer->outerX + f.viewer->outerWidth - 3, f.viewer->outerY + 2));
    EXPECT_EQ(f.Commands(f.frame.monitor), (std::vector<platform::WPARAM>{32816, 32826}));
}

// W/L on a real image: the middle click sets the window around the point for the whole
// series, a middle drag changes the cell's levels as it goes and gives the series the final
// levels at the release.
TEST(AMouseTest, WindowLevelClickAndDragOnARealImage)
{
    VQ_REQUIRE_TESTDATA();
    imgtest::RegisterDecoders();
    MouseFixture f(3);
    std::vector<AImage*> images;
    for (int i = 0; i < 3; ++i) {
        AImage* image = f.series->images[static_cast<std::size_t>(i)].get();
        image->fullLocalPath = (vqtest::TestDataDir() / "MR_small.dcm").string();
        image->fileName = "MR_small.dcm";
        image->objectKind = kObjectImage;
        image->metaInfoLoaded = 0;
        ASSERT_TRUE(image->LoadImageMetaInfo(false));
        ASSERT_TRUE(image->LoadPixelData());
        images.push_back(image);
    }
    f.window->SetLayout(2, 1, 1, 1, 1);
    f.window->Render(2, true, true, false);
    AImage* shown = images[0];
    for (AImage* image : images) {
        int l = 0, h = 0;
        ASSERT_TRUE(image->GetEffectiveWindow(l, h));  // the pixel range, as drawing finds it
    }
    const int lowBefore = shown->winlevMin;
    const int highBefore = shown->winlevMax;
    const QPoint at = f.CellCentre(0);
    f.Click(Qt::MiddleButton, at);
    // The window around the point, for every image of the series.
    EXPECT_TRUE(shown->winlevMin != lowBefore || shown->winlevMax != highBefore);
    for (const AImage* image : images) {
        EXPECT_EQ(image->winlevMin, shown->winlevMin);
        EXPECT_EQ(image->winlevMax, shown->winlevMax);
    }
    EXPECT_FALSE(f.pixelValues.empty());

    const int before = shown->winlevMin;
    f.Press(Qt::MiddleButton, at);
    for (int i = 1; i <= 8; ++i)
        f.Move(at + QPoint(0, -5 * i));
    EXPECT_NE(shown->winlevMin, before);
    EXPECT_EQ(images[2]->winlevMin, before);  // only the cell while dragging
    f.Release(Qt::MiddleButton, at + QPoint(0, -40));
    EXPECT_EQ(images[2]->winlevMin, shown->winlevMin);
    EXPECT_EQ(images[2]->winlevMax, shown->winlevMax);
}

// ---- wheel and fast scroll --------------------------------------------------------------------------------

TEST(AMouseTest, WheelGivesOnePageCommandPerNotch)
{
    MouseFixture f;
    const QPoint at = f.CellCentre(0);
    f.Wheel(-360, at);
    f.Wheel(-1, at);
    f.Wheel(0, at);
    f.Wheel(120, at);
    EXPECT_EQ(f.Commands(f.frame.frameWindow), (std::vector<platform::WPARAM>{36002, 36002, 36003}));
    EXPECT_FALSE(f.tree->seriesStepFlag);
}

TEST(AMouseTest, MultiFrameWindowAloneInItsViewerStepsToTheNeighbourSeries)
{
    MouseFixture f;
    FakeStudyFormat format;
    format.windows = {f.window};
    f.frame.mouse.SetStudyFormatLookup([&](AStudy* s) { return s == f.study ? &format : nullptr; });
    f.window->multiFrameWindow = true;
    f.viewer->SetLayout(2, 1, 1, 1, 1);
    f.screen->ResetLayout(4);
    f.window->SetLayout(5, 2, 2, 0, 1);
    const QPoint at = f.CellCentre(0);
    f.Wheel(120, at);  // previous page at the first page
    f.window->firstVisible = 8;
    f.window->ResetLayout(1);
    f.Wheel(-120, f.CellCentre(8));  // next page on the last page
    f.window->firstVisible = 4;
    f.window->ResetLayout(1);
    f.Wheel(-120, f.CellCentre(4));  // a page in between stays a page
    EXPECT_EQ(f.Commands(f.frame.frameWindow), (std::vector<platform::WPARAM>{36114, 36001, 36002}));
    EXPECT_TRUE(f.tree->seriesStepFlag);
    // The setting off: pages only.
    f.frame.frameWindow.messages.clear();
    f.settings.MultiframeAdvancedScroll = false;
    f.window->firstVisible = 0;
    f.window->ResetLayout(1);
    f.Wheel(120, f.CellCentre(0));
    EXPECT_EQ(f.Commands(f.frame.frameWindow), (std::vector<platform::WPARAM>{36003}));
}

TEST(AMouseTest, FastScrollMovesWholePages)
{
    // 100 cells, 4 per page, a 300-pixel inner height: a step of 30 pixels goes back 20 cells,
    // one of 6 pixels does nothing (the press point stays until the page changes).
    MouseFixture f(100);
    f.window->firstVisible = f.window->currentIndex = 40;
    f.window->ResetLayout(1);
    AMouse& mouse = f.frame.mouse;
    const QPoint from = f.CellCentre(40);
    const auto moveTo = [&](int up) {
        f.window->innerHeight = 300;
        f.Move(from - QPoint(0, up));
    };
    f.Press(Qt::RightButton, from);
    moveTo(12);  // more than 10 pixels: the drag starts
    ASSERT_TRUE(mouse.Drags().right);
    moveTo(15);  // 15 pixels from the press point: a = 10, two pages back
    EXPECT_EQ(f.window->firstVisible, 32);
    moveTo(21);  // 6 pixels from the moved press point: nothing
    EXPECT_EQ(f.window->firstVisible, 32);
    moveTo(45);  // 30 pixels: back 20 cells
    EXPECT_EQ(f.window->firstVisible, 12);
    moveTo(20);  // downwards goes forward
    EXPECT_EQ(f.window->firstVisible, 28);
    f.Release(Qt::RightButton, from - QPoint(0, 20));
    EXPECT_FALSE(mouse.Drags().Any());
}

TEST(AMouseTest, FastScrollAcrossTheWindowsOfAStudyFormat)
{
    MouseFixture f(8);
    ASeries* second = f.study->AddSeries(std::make_unique<ASeries>());
    for (int i = 0; i < 8; ++i)
        second->AddImage(vqview::MakeImage(20 + i));
    AWindow* other = vqview::ViewFixture::AddWindow(f.viewer, second);
    f.viewer->SetLayout(2, 1, 1, 1, 1);
    f.screen->ResetLayout(4);
    for (AWindow* w : {f.window, other}) {
        w->multiFrameWindow = true;
        w->SetLayout(5, 2, 2, 0, 1);
    }
    f.tree->GetActiveTreeStruct();
    FakeStudyFormat format;
    format.windows = {f.window, other};
    f.frame.mouse.SetStudyFormatLookup([&](AStudy*) { return &format; });
    // Four pages over two windows; a downward drag of a whole inner height runs 8 pages: from
    // the first page of the first window to the last page of the second.
    const QPoint from(f.CellCentre(0).x(), f.window->innerTop + 5);
    f.Press(Qt::RightButton, from);
    f.Move(from + QPoint(0, 15));
    f.Move(from + QPoint(0, 15 + f.window->innerHeight / 2));
    f.Release(Qt::RightButton, from + QPoint(0, 15 + f.window->innerHeight / 2));
    // Command 126 went through the tree: a window step (navigation 121) and the page.
    ASSERT_FALSE(f.tree->reached.empty());
    EXPECT_EQ(f.tree->reached.front(), "Navigation 121");
}

// ---- drops of title drags ----------------------------------------------------------------------------------

TEST(AMouseTest, GridAfterMove)
{
    struct Case {
        int columns, rows, from, to, count;
        bool below;
        int outColumns, outRows;
    };
    const Case cases[] = {
        {3, 1, 0, 2, 3, true, 2, 2},   // the moved window alone in a second row
        {2, 2, 0, 3, 4, true, 2, 2},   // full 2 x 2: the order only
        {2, 2, 0, 3, 4, false, 3, 2},  // to the right of the last: its row grows
        {2, 1, 0, 1, 3, true, 2, 1},   // fewer cells than windows: the grid stays
        {4, 1, 3, 0, 4, false, 4, 1},
    };
    for (const Case& c : cases) {
        int columns = 0, rows = 0;
        AMouse::GridAfterMove(c.columns, c.rows, c.from, c.to, c.count, c.below, columns, rows);
        EXPECT_EQ(columns, c.outColumns) << c.columns << "x" << c.rows << " " << c.from << "->" << c.to;
        EXPECT_EQ(rows, c.outRows) << c.columns << "x" << c.rows << " " << c.from << "->" << c.to;
    }
}

TEST(AMouseTest, TitleDragsDropByKind)
{
    MouseFixture f(4);
    ASeries* second = f.study->AddSeries(std::make_unique<ASeries>());
    ASeries* third = f.study->AddSeries(std::make_unique<ASeries>());
    second->AddImage(vqview::MakeImage(30));
    third->AddImage(vqview::MakeImage(31));
    AWindow* w2 = vqview::ViewFixture::AddWindow(f.viewer, second);
    AWindow* w3 = vqview::ViewFixture::AddWindow(f.viewer, third);
    f.viewer->SetLayout(5, 3, 1, 3, 1);
    f.screen->ResetLayout(4);
    f.tree->GetActiveTreeStruct();
    vqmouse::MouseHost target(100, 100);
    FakeStudyFormat format;
    f.frame.mouse.SetStudyFormatLookup([&](AStudy*) { return &format; });

    const auto dragTitle = [&](AWindow* grabbed, int kind, AWindow* drop) {
        f.tracker->scriptedKind = kind;
        f.tracker->scriptedTargets = {&target};
        f.tracker->scriptedWindow = drop;
        const QPoint from = MouseFixture::WindowTitle(grabbed);
        f.Drag(Qt::LeftButton, from, from + QPoint(30, 0));
    };
    dragTitle(f.window, 1, nullptr);
    EXPECT_EQ(f.frame.Calls("SeriesMove"), 1);
    EXPECT_EQ(f.frame.moveTarget, &target);
    dragTitle(f.window, 3, w3);
    EXPECT_EQ(f.frame.swapped, std::make_pair(w3, f.window));
    dragTitle(f.window, 4, w2);
    ASSERT_EQ(format.swaps.size(), 1u);
    EXPECT_EQ(format.swaps[0], std::make_pair(f.window, w2));
    EXPECT_EQ(format.pagesShown, 1);
    dragTitle(f.window, 0, nullptr);  // nothing dropped: nothing changes
    EXPECT_EQ(f.viewer->windows[0].get(), f.window);
    // Bottom edge of the third of three side by side: 2 x 2, the moved window alone below.
    dragTitle(f.window, 6, w3);
    EXPECT_EQ(f.viewer->windows[0].get(), w2);
    EXPECT_EQ(f.viewer->windows[1].get(), w3);
    EXPECT_EQ(f.viewer->windows[2].get(), f.window);
    EXPECT_EQ(f.viewer->layoutType, 5);
    EXPECT_EQ(f.viewer->columns, 2);
    EXPECT_EQ(f.viewer->rows, 2);
    EXPECT_GE(f.frame.Calls("ChangeSeriesState"), 1);
    EXPECT_EQ(f.tracker->kinds, (std::vector<int>{2, 2, 2, 2, 2}));

    // The viewer's title drags the study, the screen's title the patient (no press point).
    f.tracker->scriptedKind = 2;
    f.Drag(Qt::LeftButton, f.ViewerTitle(), f.ViewerTitle() + QPoint(30, 0));
    EXPECT_EQ(f.frame.Calls("StudyMove"), 1);
    EXPECT_EQ(f.tracker->kinds.back(), 3);
}

// ---- select modes and annotation edit mode ----------------------------------------------------------------------

TEST(AMouseTest, SelectModesLinkOrPickAndARightReleaseEntersCompareMode)
{
    MouseFixture f;
    f.tree->seriesSelectMode = 1;
    f.Click(Qt::LeftButton, f.CellCentre(0));
    EXPECT_EQ(f.frame.Calls("LinkManual 3"), 1);
    EXPECT_EQ(f.window->firstVisible, 0);

    f.tree->seriesSelectMode = 2;
    f.Click(Qt::LeftButton, f.CellCentre(0));
    EXPECT_EQ(f.window->compareNumber, 1);
    ASSERT_EQ(ComparedWindows().size(), 1u);
    f.Click(Qt::LeftButton, f.CellCentre(0));  // a picked window stays picked once
    EXPECT_EQ(ComparedWindows().size(), 1u);
    f.Click(Qt::RightButton, f.CellCentre(0));
    EXPECT_EQ(f.tree->seriesSelectMode, 0);
    EXPECT_NE(std::find(f.tree->reached.begin(), f.tree->reached.end(), "Compare"), f.tree->reached.end());
    EXPECT_EQ(f.frame.Calls("CallPopupMenu"), 0);
}

TEST(AMouseTest, AnnotationEditModeHandsTheMouseToTheDrawingTools)
{
    MouseFixture f;
    f.frame.annotationEditMode = true;
    f.frame.upChangesMark = true;
    f.Click(Qt::LeftButton, f.CellCentre(1));
    EXPECT_EQ(f.frame.annotationTarget, f.window->cells[1].get());
    EXPECT_EQ(f.frame.Calls("LButtonDownDrawing"), 1);
    EXPECT_EQ(f.frame.Calls("LButtonUpDrawing"), 1);
    EXPECT_EQ(f.window->firstVisible, 0);  // no next page in edit mode
    f.Move(f.CellCentre(1) + QPoint(3, 3));
    EXPECT_GE(f.frame.Calls("MouseMoveDrawing"), 1);
    f.DoubleClick(f.CellCentre(1));
    EXPECT_EQ(f.frame.Calls("LButtonDblClickDrawing"), 1);
    f.Click(Qt::RightButton, f.CellCentre(1));
    EXPECT_EQ(f.frame.Calls("RButtonClick"), 1);
    // Tool 1 (select): the right press first reaches the drawing tool.
    EXPECT_EQ(f.frame.Calls("LButtonDownDrawing"), 3);
    // A right drag only zooms with Alt.
    f.window->zoom = 1.0f;
    const QPoint from = f.CellCentre(0);
    f.Drag(Qt::RightButton, from, from - QPoint(0, 60));
    EXPECT_FLOAT_EQ(f.window->zoom, 1.0f);
    f.Drag(Qt::RightButton, from, from - QPoint(0, 60), Qt::AltModifier);
    EXPECT_GT(f.window->zoom, 1.0f);
    // Middle presses are ignored while a mark is drawn.
    f.frame.markInProgress = true;
    f.Click(Qt::MiddleButton, from);
    EXPECT_FALSE(f.frame.mouse.Buttons().down);
}

TEST(AMouseTest, MovesStoreTheLastActivityWhenIdleLogoutIsOn)
{
    MouseFixture f;
    using Clock = CVostViewAppActivity::Clock;
    const Clock::time_point old = Clock::now() - std::chrono::hours(1);
    CVostViewAppActivity::SetLastActivityTime(old);
    f.settings.IdleLogoutSeconds = 0;
    f.Move(f.CellCentre(0));
    EXPECT_EQ(CVostViewAppActivity::GetLastActivityTime(), old);
    f.settings.IdleLogoutSeconds = 600;
    f.Move(f.CellCentre(0) + QPoint(1, 0));
    EXPECT_GT(CVostViewAppActivity::GetLastActivityTime(), old);
    EXPECT_LT(CVostViewAppActivity::SecondsSinceLastActivity(), 60);
}

// ---- the pixel value and ultrasound measures of real files ------------------------------------------------------

// Loads a real file into the fixture's first cell and draws it; the monitor frame's messages
// are cleared.
AImage* LoadIntoFirstCell(MouseFixture& f, const fs::path& file)
{
    auto image = std::make_unique<AImage>();
    image->fullLocalPath = file.string();
    image->fileName = file.filename().string();
    image->objectKind = kObjectImage;
    AImage* raw = f.series->AddImage(std::move(image));
    if (!raw->LoadImageMetaInfo(false) || !raw->LoadPixelData())
        return nullptr;
    f.window->cells[0]->SetImage(raw);
    f.window->SetLayout(2, 1, 1, 1, 1);
    f.window->Render(2, true, true, false);
    f.frame.monitor.messages.clear();
    f.pixelValues.clear();
    return raw;
}

TEST(AMouseTest, SignedPixelValueOfACtImageFromTheDicomdirTree)
{
    VQ_REQUIRE_TESTDATA();
    imgtest::RegisterDecoders();
    MouseFixture f;
    const fs::path file = vqtest::TestDataDir() / "dicomdir/77654033/CT2/17136";
    AImage* image = LoadIntoFirstCell(f, file);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->isCT, 0);
    // The oracle: the stored pixels as the toolkit reads them.
    DcmFileFormat format;
    ASSERT_TRUE(format.loadFile(file.string().c_str()).good());
    const Uint16* stored = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(format.getDataset()->findAndGetUint16Array(DCM_PixelData, stored, &count).good());
    ASSERT_GE(count, 256u);
    const auto pixels = reinterpret_cast<const Sint16*>(stored);  // Pixel Representation 1
    Float64 slope = 1, intercept = 0;
    format.getDataset()->findAndGetFloat64(DCM_RescaleSlope, slope);
    format.getDataset()->findAndGetFloat64(DCM_RescaleIntercept, intercept);
    const AImagearea* cell = f.window->cells[0].get();
    int checked = 0;
    for (int y = cell->imageY + 2; y < cell->imageY + cell->imageHeight - 2 && checked < 40; y += 7) {
        const QPoint at(cell->imageX + cell->imageWidth / 2, y);
        QPoint imagePoint;
        if (!cell->ViewPoint2ImagePoint(at, imagePoint) || imagePoint.x() < 0 || imagePoint.y() < 0 ||
            imagePoint.x() >= 16 || imagePoint.y() >= 16)
            continue;
        f.pixelValues.clear();
        f.Move(at);
        ASSERT_EQ(f.pixelValues.size(), 1u);
        const PixelValueRecord* record = f.pixelValues.back().get();
        EXPECT_TRUE(record->hounsfield);
        EXPECT_TRUE(record->windowKnown);
        EXPECT_EQ(record->windowWidth, image->winlevMax - image->winlevMin);
        ASSERT_TRUE(record->valueKnown);
        // Hounsfield units: the stored value through the rescale.
        const int expected = static_cast<int>(pixels[imagePoint.y() * 16 + imagePoint.x()] * slope + intercept);
        EXPECT_EQ(record->value, expected) << imagePoint.x() << "," << imagePoint.y();
        ++checked;
    }
    EXPECT_GT(checked, 3);
}

TEST(AMouseTest, UltrasoundMeasuresOfTheRegionUnderThePointer)
{
    VQ_REQUIRE_TESTDATA();
    imgtest::RegisterDecoders();
    MouseFixture f;
    AImage* image = LoadIntoFirstCell(f, vqtest::TestDataDir() / "OBXXXX1A.dcm");
    ASSERT_NE(image, nullptr);
    ASSERT_GT(image->GetUSRegionSequence().GetCount(), 0);
    // The record is the sender's: the receiver reads it during the send.
    std::vector<Json::Value> seen;
    f.frame.monitor.OnMessage(RwmStatusAppendUsPixMeasures(), [&](platform::WPARAM, platform::LPARAM lParam) {
        seen.push_back(*reinterpret_cast<const Json::Value*>(lParam));
        return platform::LRESULT{0};
    });
    const AImagearea* cell = f.window->cells[0].get();
    const QPoint at(cell->imageX + cell->imageWidth / 2, cell->imageY + cell->imageHeight / 2);
    f.Move(at);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(f.pixelValues.empty());
    QPoint imagePoint;
    ASSERT_TRUE(cell->ViewPoint2ImagePoint(at, imagePoint));
    const CUSRegion region = image->GetUSRegionSequence().GetRegionAtPoint(imagePoint.x(), imagePoint.y());
    ASSERT_FALSE(region.IsEmpty());
    EXPECT_EQ(seen[0], region.MeasurePoint(imagePoint.x(), imagePoint.y()));
    // Positions with their units (the pressure gradients "xpg", "ypg" come with velocities only).
    for (const char* key : {"x", "y", "xu", "yu"})
        EXPECT_TRUE(seen[0].isMember(key)) << key;
    // The physical position of the point from the region's own attributes, read by the toolkit.
    DcmFileFormat format;
    ASSERT_TRUE(format.loadFile((vqtest::TestDataDir() / "OBXXXX1A.dcm").string().c_str()).good());
    DcmItem* item = nullptr;
    bool matched = false;
    for (int i = 0; format.getDataset()->findAndGetSequenceItem(DCM_SequenceOfUltrasoundRegions, item, i).good(); ++i) {
        Uint32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        item->findAndGetUint32(DCM_RegionLocationMinX0, x0);
        item->findAndGetUint32(DCM_RegionLocationMinY0, y0);
        item->findAndGetUint32(DCM_RegionLocationMaxX1, x1);
        item->findAndGetUint32(DCM_RegionLocationMaxY1, y1);
        if (imagePoint.x() < static_cast<int>(x0) || imagePoint.x() > static_cast<int>(x1) ||
            imagePoint.y() < static_cast<int>(y0) || imagePoint.y() > static_cast<int>(y1))
            continue;
        Float64 delta = 0, reference = 0;
        Sint32 referenceX = 0;
        item->findAndGetFloat64(DCM_PhysicalDeltaX, delta);
        item->findAndGetFloat64(DCM_ReferencePixelPhysicalValueX, reference);
        item->findAndGetSint32(DCM_ReferencePixelX0, referenceX);
        const double x = reference + (imagePoint.x() - static_cast<int>(x0) - referenceX) * delta;
        if (seen[0]["x"].isNumeric() && std::abs(seen[0]["x"].asDouble() - x) < 1e-6)
            matched = true;
    }
    EXPECT_TRUE(matched);
}

}  // namespace
