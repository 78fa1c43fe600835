// The export folder's size bar: its texts at the CD and DVD limits, the red drawn past each
// limit (read from the grabbed pixels), the buttons' commands received by a real message
// window, and the read-only layout.

#include "cache/DicomDirInfoFormView.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace vqtest {
namespace {

// Whether the label's area of the grabbed bar has pure red text pixels.
bool DrawnRed(CDicomDirInfoFormView& view, int id)
{
    // grab() renders the widget into a pixmap even when it was never shown, which is why the
    // limits test needs no show().
    const QImage image = view.grab().toImage();
    const QRect area = view.Control(id)->geometry();
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The margins let blended edge pixels of red text count: (230, 60, 60) does, a paler
            // (255, 128, 128) does not.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                return true;
        }
    return false;
}

std::string Text(CDicomDirInfoFormView& view, int id)
{
    return static_cast<QLabel*>(view.Control(id))->text().toStdString();
}

// One view takes all sizes in turn, so texts and colours must follow each UpdateSize() call, not
// just the first.
TEST(DicomDirInfoFormView, TextsAndColoursAtTheLimits)
{
    struct Case {
        std::uint64_t size;
        const char* mb;
        const char* cd;
        const char* dvd;
        bool cdRed;
        bool dvdRed;
    };
    // The CD limit is 702 * 1048576 = 736100352 bytes, the DVD limit 4700000000. A size equal to
    // its limit stays uncoloured and one byte more turns red, though the rounded text still says
    // 100.0%; the colour therefore cannot be derived from the text.
    const Case cases[] = {
        {0, "0.0 MB", "0.0% CD", "0.0% DVD", false, false},
        {736100352ULL, "702.0 MB", "100.0% CD", "15.7% DVD", false, false},
        {736100353ULL, "702.0 MB", "100.0% CD", "15.7% DVD", true, false},
        {4700000000ULL, "4482.3 MB", "638.5% CD", "100.0% DVD", true, false},
        {4700000001ULL, "4482.3 MB", "638.5% CD", "100.0% DVD", true, true},
        {5000000000ULL, "4768.4 MB", "679.3% CD", "106.4% DVD", true, true},
    };
    CDicomDirInfoFormView view(platform::WindowHandle::Null);
    view.resize(460, 30);
    for (const Case& c : cases) {
        view.UpdateSize(c.size);
        EXPECT_EQ(Text(view, CDicomDirInfoFormView::IDC_SIZE), c.mb) << c.size;
        EXPECT_EQ(Text(view, CDicomDirInfoFormView::IDC_CD), c.cd) << c.size;
        EXPECT_EQ(Text(view, CDicomDirInfoFormView::IDC_DVD), c.dvd) << c.size;
        EXPECT_EQ(DrawnRed(view, CDicomDirInfoFormView::IDC_CD), c.cdRed) << c.size;
        EXPECT_EQ(DrawnRed(view, CDicomDirInfoFormView::IDC_DVD), c.dvdRed) << c.size;
        EXPECT_FALSE(DrawnRed(view, CDicomDirInfoFormView::IDC_SIZE)) << c.size;
    }
}

TEST(DicomDirInfoFormView, ButtonsPostTheFrameCommandsAndHideWhenReadOnly)
{
    platform::MessageWindow frame;
    std::vector<platform::WPARAM> commands;
    frame.OnMessage(CDicomDirInfoFormView::kCommandMessage, [&](platform::WPARAM id, platform::LPARAM) {
        commands.push_back(id);
        return 0;
    });
    CDicomDirInfoFormView view(frame.Handle());
    view.resize(460, 30);
    // isVisible() is false for children of a window that is not shown, so the checks on the
    // buttons below depend on this call.
    view.show();
    QTest::mouseClick(static_cast<QPushButton*>(view.Control(CDicomDirInfoFormView::IDC_REMOVE)), Qt::LeftButton);
    QTest::mouseClick(static_cast<QPushButton*>(view.Control(CDicomDirInfoFormView::IDC_CLEAR_ALL)), Qt::LeftButton);
    // The commands are posted, so they reach the handler when events are processed, in the order
    // of the clicks.
    QApplication::processEvents();
    EXPECT_EQ(commands, (std::vector<platform::WPARAM>{33884, 33882}));

    const int sizeLeft = view.Control(CDicomDirInfoFormView::IDC_SIZE)->x();
    const int cdLeft = view.Control(CDicomDirInfoFormView::IDC_CD)->x();
    view.ShowButtons(true);
    EXPECT_FALSE(view.Control(CDicomDirInfoFormView::IDC_REMOVE)->isVisible());
    EXPECT_FALSE(view.Control(CDicomDirInfoFormView::IDC_CLEAR_ALL)->isVisible());
    EXPECT_EQ(view.Control(CDicomDirInfoFormView::IDC_SIZE)->x(), 10);
    // Hiding the buttons moves the labels left by one common distance. If the size label stood at
    // 150 it would move 140 to reach 10, and a CD label at 230 would land at 90.
    EXPECT_EQ(view.Control(CDicomDirInfoFormView::IDC_CD)->x(), cdLeft - (sizeLeft - 10));

    view.ShowButtons(false);
    EXPECT_TRUE(view.Control(CDicomDirInfoFormView::IDC_REMOVE)->isVisible());
    EXPECT_EQ(view.Control(CDicomDirInfoFormView::IDC_SIZE)->x(), sizeLeft);
}

}  // namespace
}  // namespace vqtest
