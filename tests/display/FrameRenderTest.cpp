// The frames of screens, viewers and series windows rendered into the host frame's pictures
// on the offscreen platform and probed at known pixels: border colours, title gradients and
// focus colours, close boxes, size and maximize boxes, the compare marker, the highlight.

#include "tests/display/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>

namespace {

using vqview::ViewFixture;

QColor At(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

testing::AssertionResult Is(const QImage& image, int x, int y, const QColor& expected)
{
    const QColor got = At(image, x, y);
    if (got.rgb() == expected.rgb())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got.red() << "," << got.green()
                                       << "," << got.blue() << " not " << expected.red() << "," << expected.green()
                                       << "," << expected.blue();
}

// One screen, one viewer, one window over the whole 800 x 600 frame, rendered whole.
struct RenderedFixture : ViewFixture {
    RenderedFixture() : ViewFixture(2)
    {
        screen->caption.clear();
        tree->SetActive();
        screen->ResetLayout(4);
        window->SetLayout(2, 1, 1, 1, 1);
    }
    QImage& Shown() { return frame.Window(); }
    void RenderAll() { screen->RenderToFrame(4, 1); }
};

TEST(FrameRenderTest, ScreenBorderTitleAndCloseBox)
{
    RenderedFixture f;
    AScreen& s = *f.screen;
    f.RenderAll();
    const QImage& shown = f.Shown();
    // Border: 10 pixels in the screen colour outside the inner area, a white line at the edge.
    EXPECT_TRUE(Is(shown, 5, 300, QColor(10, 92, 26)));
    EXPECT_TRUE(Is(shown, 0, 300, Qt::white));
    EXPECT_TRUE(Is(shown, 400, 597, QColor(10, 92, 26)));
    // The focused screen's title is all focus colour.
    EXPECT_TRUE(Is(shown, 200, 12, QColor(48, 0, 200)));
    // Close box: red inside, a white cross through its centre.
    const int right = s.outerX + s.outerWidth;
    const int t = s.titleHeight;
    EXPECT_TRUE(Is(shown, right - t + 2, t / 2, Qt::red));
    EXPECT_TRUE(Is(shown, right - t / 2, t / 2, Qt::white));
    EXPECT_TRUE(Is(shown, right - t + 4, 4, Qt::white));
    // The picture reached the window and the frame was asked to show it.
    EXPECT_GE(f.frame.Calls("update"), 1);
    EXPECT_EQ(f.frame.Window().pixel(5, 300), f.frame.Buffer().pixel(5, 300));

    // Not focused: a gradient from the title colour to the gradient colour.
    f.tree->isActive = false;
    f.RenderAll();
    const QColor left = At(shown, 3, t - 1);
    const QColor far = At(shown, right - 2 * t, 2);
    EXPECT_NEAR(left.blue(), 96, 6);
    EXPECT_NEAR(far.blue(), 144, 12);
    EXPECT_LT(left.blue(), far.blue());
}

TEST(FrameRenderTest, EightBitDisplaysTakeTheirOwnColours)
{
    ViewFixture f(1);
    gDeviceScreenBits = 16;
    AScreen screen(0);
    AViewer viewer;
    AWindow window;
    gDeviceScreenBits = 32;
    EXPECT_EQ(screen.borderColor, RGBColour(128, 128, 128));
    EXPECT_EQ(screen.titleFocusColor, RGBColour(0, 0, 255));
    EXPECT_EQ(viewer.borderColor, RGBColour(0, 128, 0));
    EXPECT_EQ(window.titleColor, RGBColour(128, 128, 128));
    // The settings' values are taken by every new level.
    gAWindow_bordercolor = RGBColour(1, 2, 3);
    gAWindow_borderwidth = 5;
    AWindow configured;
    EXPECT_EQ(configured.borderColor, RGBColour(1, 2, 3));
    EXPECT_EQ(configured.borderWidth, 5);
    ResetDisplayConstants();
}

TEST(FrameRenderTest, ViewerTitleAndMaximizeButton)
{
    RenderedFixture f;
    AViewer& v = *f.viewer;
    f.RenderAll();
    const QImage& shown = f.Shown();
    const int right = v.outerX + v.outerWidth;
    const int top = v.outerY;
    const int t = v.titleHeight;
    // Border in the viewer colour, the focused title in its focus colour.
    EXPECT_TRUE(Is(shown, v.innerX - 2, v.innerY + 100, QColor(10, 92, 26)));
    EXPECT_TRUE(Is(shown, v.outerX + 60, top + t / 2, QColor(0, 255, 0)));
    // Close box at the right end, the maximize button left of it: green with a "+".
    EXPECT_TRUE(Is(shown, right - t + 2, top + t / 2, Qt::red));
    EXPECT_TRUE(Is(shown, right - 2 * t + 2, top + t / 2 - 4, QColor(0, 255, 0)));
    EXPECT_TRUE(Is(shown, right - 2 * t + 5, top + t / 2, Qt::white));
    EXPECT_TRUE(Is(shown, right - 3 * t / 2, top + 5, Qt::white));
    // One study shown (screen type 2): the button shows "-".
    f.screen->layoutType = 2;
    f.RenderAll();
    EXPECT_TRUE(Is(shown, right - 2 * t + 5, top + t / 2, Qt::white));
    EXPECT_TRUE(Is(shown, right - 3 * t / 2, top + 5, QColor(0, 255, 0)));
}

TEST(FrameRenderTest, WindowFrameButtonsAndCompareMarker)
{
    RenderedFixture f;
    AWindow& w = *f.window;
    f.RenderAll();
    const QImage& shown = f.Shown();
    const int right = w.x + w.width;
    const int t = w.titleHeight;
    // Border in the window colour; the active window's title in its focus colour.
    EXPECT_TRUE(Is(shown, w.innerLeft - 2, w.innerTop + 50, QColor(6, 8, 141)));
    EXPECT_TRUE(Is(shown, w.x, w.innerTop + 50, Qt::white));
    EXPECT_TRUE(Is(shown, w.x + 300, w.y + t / 2, QColor(0, 0, 255)));
    // Close box, then the size box: blue with a "+" while the viewer shows several windows.
    EXPECT_TRUE(Is(shown, right - t + 2, w.y + t / 2, Qt::red));
    EXPECT_TRUE(Is(shown, right - t / 2, w.y + t / 2, Qt::white));
    EXPECT_TRUE(Is(shown, right - 2 * t + 2, w.y + 3, QColor(0, 0, 255)));
    EXPECT_TRUE(Is(shown, right - 3 * t / 2, w.y + 4, Qt::white));
    f.viewer->layoutType = 2;
    f.RenderAll();
    EXPECT_TRUE(Is(shown, right - 3 * t / 2, w.y + 4, QColor(0, 0, 255)));
    EXPECT_TRUE(Is(shown, right - 2 * t + 4, w.y + t / 2, Qt::white));
    f.viewer->layoutType = 14;

    // A window not active: the title runs from the title colour to the gradient colour.
    AWindow* second = ViewFixture::AddWindow(f.viewer, f.series);
    f.screen->ResetLayout(4);
    f.RenderAll();
    EXPECT_NE(At(shown, second->x + 300, second->y + t / 2).rgb(), QColor(0, 0, 255).rgb());
    EXPECT_TRUE(Is(shown, f.window->x + 300, f.window->y + t / 2, QColor(0, 0, 255)));

    // The compare marker: a yellow ring with a dot at the title's left end.
    const QPoint dot(f.window->x + 5 + 4, f.window->y + 1 + 4);
    EXPECT_FALSE(Is(shown, dot.x(), dot.y(), Qt::yellow));
    f.window->comparePosition = 0;
    f.RenderAll();
    EXPECT_TRUE(Is(shown, dot.x(), dot.y(), Qt::yellow));
    EXPECT_TRUE(Is(shown, f.window->x + 5 + 5, f.window->y + 1 + 1, Qt::yellow));
    // Not while windows are being picked for compare mode.
    f.tree->SetSeriesSelectMode(2);
    f.RenderAll();
    EXPECT_FALSE(Is(shown, dot.x(), dot.y(), Qt::yellow));
}

TEST(FrameRenderTest, HighlightToggledTwiceRestoresTheWindowPicture)
{
    RenderedFixture f;
    f.RenderAll();
    const QImage windowBefore = f.frame.Window().copy();
    const QImage bufferBefore = f.frame.Buffer().copy();
    AWindow& w = *f.window;
    ASSERT_TRUE(f.tree->HighlightWindow(&w));
    EXPECT_TRUE(w.highlighted);
    EXPECT_FALSE(f.tree->HighlightWindow(&w));
    EXPECT_NE(f.frame.Window(), windowBefore);
    EXPECT_EQ(f.frame.Buffer(), bufferBefore);
    // The highlight XORs white 3 pixels inside the image area.
    const QRgb before = windowBefore.pixel(w.innerLeft + 4, w.innerTop + 40);
    EXPECT_EQ(f.frame.Window().pixel(w.innerLeft + 4, w.innerTop + 40) & 0xFFFFFF, ~before & 0xFFFFFF);
    ASSERT_TRUE(f.tree->HighlightWindow(nullptr));
    EXPECT_FALSE(w.highlighted);
    EXPECT_EQ(f.frame.Window(), windowBefore);
    EXPECT_EQ(f.frame.Buffer(), bufferBefore);
}

TEST(FrameRenderTest, ScreenRenderingOffscreenKeepsItsOwnPictures)
{
    RenderedFixture f;
    f.RenderAll();
    const QImage frameBefore = f.frame.Window().copy();
    std::unique_ptr<AScreen> copy = f.screen->CloneForClipboard(true);
    copy->SetOffscreen(800, 600);
    copy->tree = nullptr;
    ASSERT_NE(copy->GetFrameDC(), f.frame.GetFrameDC());
    AWindow* window = copy->viewers[0]->windows[0].get();
    ASSERT_EQ(window->GetFrameDC(), copy->GetFrameDC());
    window->borderColor = RGBColour(200, 10, 10);
    EXPECT_GE(window->Render(0, true, true, false), 0);
    EXPECT_TRUE(Is(*copy->GetFrameDC(), window->innerLeft - 2, window->innerTop + 50, QColor(200, 10, 10)));
    EXPECT_EQ(f.frame.Window(), frameBefore);
}

TEST(FrameRenderTest, UrgentFindingsAreAskedForOnce)
{
    RenderedFixture f;
    f.study->UrgentActionNeeded = true;
    f.RenderAll();
    f.RenderAll();
    platform::ProcessPostedMessages();
    const platform::UINT urgent = RwmOpenUrgentFindingsDlgRequest();
    ASSERT_EQ(f.frame.monitor.Count(urgent), 1);
    EXPECT_EQ(f.frame.monitor.messages.back().lParam, reinterpret_cast<platform::LPARAM>(f.viewer));
    // Once the monitor frame has handled it, no more requests.
    f.viewer->urgentRequestSent = true;
    f.RenderAll();
    platform::ProcessPostedMessages();
    EXPECT_EQ(f.frame.monitor.Count(urgent), 1);
}

}  // namespace
