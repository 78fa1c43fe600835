// The status bar as it renders on the offscreen platform: the server label, the lists' counts
// or the image readings, the progress texts and region, and the swinging picture.

#include "app/VostStatusBar.h"

#include "tests/common/Screenshot.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kBarWidth = 1000;

QImage StatusRender(CVostStatusBar& bar)
{
    bar.InvalidateBuffer();
    return bar.grab().toImage();
}

bool StatusIsFace(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y) == QColor(240, 240, 240);
}

// True when a column range holds a pixel other than the button face (something was drawn).
bool StatusDrawnIn(const QImage& image, int x0, int x1)
{
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (!StatusIsFace(image, x, y))
                return true;
    return false;
}

struct StatusBarFixture : ::testing::Test {
    StatusBarFixture()
    {
        bar.resize(kBarWidth, CVostStatusBar::kDefaultHeight);
        bar.show();
    }
    CVostStatusBar bar;
};

using StatusBarTest = StatusBarFixture;

TEST_F(StatusBarTest, ServerLabelFollowsTheNumberOfServers)
{
    const struct {
        std::vector<std::string> names;
        std::string label;
    } cases[] = {
        {{}, "Off-line"},
        {{"Demo"}, "Demo"},
        {{"Demo", "Second"}, "Multiple servers..."},
    };
    for (const auto& c : cases) {
        bar.m_SearchServerNames = c.names;
        const QImage image = StatusRender(bar);
        EXPECT_EQ(bar.AccessibleText().substr(0, c.label.size()), c.label);
        EXPECT_TRUE(StatusDrawnIn(image, 3, 190)) << c.label;
        // Nothing else is shown while the lists have no counts and nothing downloads.
        EXPECT_FALSE(StatusDrawnIn(image, 190, kBarWidth * 6 / 10)) << c.label;
    }
    bar.m_SearchServerNames = {"Demo", "Second"};
    StatusRender(bar);
    vqtest::SaveScreenshot("status-bar-servers", bar);
}

TEST_F(StatusBarTest, LongStatusTextIsCutTo150PixelsAndStaysCut)
{
    bar.m_strStatusText = std::string(120, 'W');
    bar.m_bBusy = true;
    StatusRender(bar);
    const QFontMetrics metrics(bar.TextFont());
    const std::string cut = bar.m_strStatusText;
    ASSERT_FALSE(cut.empty());
    EXPECT_LT(cut.size(), 120u);
    EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(cut)), CVostStatusBar::kStatusTextWidth);
    EXPECT_GT(metrics.horizontalAdvance(QString::fromStdString(cut + "W")), CVostStatusBar::kStatusTextWidth);
    StatusRender(bar);
    EXPECT_EQ(bar.m_strStatusText, cut);
}

TEST_F(StatusBarTest, ProgressAndFailureTexts)
{
    const struct {
        std::string status;
        int toGo;
        int failed;
        std::string progress;
        std::string failure;
    } cases[] = {
        {"DownLoading...", 4, 0, "5 objects to go", ""},
        {"DownLoading...", 0, 0, "ONE object loading ", ""},
        {"", 0, 3, "", " 3 object(s) failed  "},
        {"DownLoading...", 1, 2, "2 objects to go", ", 2 object(s) failed  "},
        {"Sending", 2, 0, "SENDING", ""},
    };
    for (const auto& c : cases) {
        bar.m_strStatusText = c.status;
        bar.m_nToGo = c.toGo;
        bar.m_nMaximum = 5;
        bar.m_nFailed = c.failed;
        StatusRender(bar);
        EXPECT_EQ(bar.LastProgressText(), c.progress) << c.status << c.toGo;
        EXPECT_EQ(bar.LastFailureText(), c.failure) << c.status << c.failed;
    }
    // Nothing to show: no progress bar at all.
    bar.m_strStatusText.clear();
    bar.m_nFailed = 0;
    const QImage idle = StatusRender(bar);
    EXPECT_TRUE(bar.LastProgressRect().isEmpty());
    EXPECT_FALSE(StatusDrawnIn(idle, kBarWidth * 6 / 10, kBarWidth * 9 / 10));
}

TEST_F(StatusBarTest, ProgressRegionSpansSixToNineTenthsOfTheWidth)
{
    bar.m_strStatusText = "DownLoading...";
    bar.m_nMaximum = 10;
    bar.m_nToGo = 4;
    bar.SetDownloadActive(true);
    const QImage image = StatusRender(bar);
    vqtest::SaveScreenshot("status-bar-progress", bar);
    const int left = kBarWidth * 6 / 10;
    const int right = kBarWidth * 9 / 10;
    const int middle = CVostStatusBar::kDefaultHeight / 2;
    EXPECT_TRUE(StatusIsFace(image, left - 1, middle));
    EXPECT_FALSE(StatusIsFace(image, left + 1, middle));
    EXPECT_FALSE(StatusIsFace(image, right - 2, middle));
    EXPECT_TRUE(StatusIsFace(image, right + 1, middle));
    // Six of ten done: blue fill left of the split, the light unfilled part right of it (away
    // from the centred text).
    const int split = left + (right - left) * 6 / 10;
    const QColor filled = image.pixelColor(left + 4, 3);
    const QColor empty = image.pixelColor(right - 4, 3);
    EXPECT_GT(filled.blue(), 100);
    EXPECT_LT(filled.red(), 60);
    EXPECT_GT(empty.red(), 200);
    EXPECT_GT(split, left);
}

TEST_F(StatusBarTest, ListsShowTheCountsImagesTheReadings)
{
    bar.SetPatientsStudiesText(21, 25);
    bar.m_strLevelText = "L: 40";
    StatusRender(bar);
    EXPECT_NE(bar.AccessibleText().find("Patients: 21   Studies: 25"), std::string::npos);
    // The lists' painting empties the image readings.
    EXPECT_TRUE(bar.m_strLevelText.empty());

    // Images, the pointer outside every image: X and Y without values give window, level, pixel.
    bar.m_nDisplayMode = 1;
    bar.m_strWidthText = "W: 400";
    bar.m_strLevelText = "L: 40";
    bar.m_strPixelText = "HU:";
    bar.m_strXText = "X: ";
    bar.m_strYText = "Y: ";
    const QImage readings = StatusRender(bar);
    vqtest::SaveScreenshot("status-bar-readings", bar);
    EXPECT_NE(bar.AccessibleText().find("W: 400   L: 40   HU:"), std::string::npos) << bar.AccessibleText();
    EXPECT_TRUE(bar.m_strPatientsStudiesText.empty());
    EXPECT_TRUE(StatusDrawnIn(readings, 200, 260));
    EXPECT_TRUE(StatusDrawnIn(readings, 300, 340));
    EXPECT_TRUE(StatusDrawnIn(readings, 400, 440));

    // With a position the X and Y texts take the places.
    bar.m_strXText = "X: 12";
    bar.m_strYText = "Y: 34";
    StatusRender(bar);
    EXPECT_NE(bar.AccessibleText().find("X: 12   Y: 34"), std::string::npos) << bar.AccessibleText();
    EXPECT_EQ(bar.AccessibleText().find("W: 400"), std::string::npos);
}

TEST_F(StatusBarTest, PictureSwingsWhileBusyAndRestsOnTheFirstPicture)
{
    const int h = CVostStatusBar::kDefaultHeight;
    bar.SetDownloadActive(true);
    std::vector<int> ids;
    std::vector<int> lefts;
    for (int i = 0; i < 2 * h + 2; ++i) {
        StatusRender(bar);
        ids.push_back(bar.LastPictureId());
        lefts.push_back(bar.LastPictureRect().left());
    }
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + 7), (std::vector<int>{143, 144, 145, 146, 147, 148, 143}));
    EXPECT_EQ(lefts.front(), kBarWidth - 1 - h);
    // It swings out to twice the height from the right end and back.
    EXPECT_EQ(*std::min_element(lefts.begin(), lefts.end()), kBarWidth - 2 * h);
    EXPECT_EQ(lefts.back(), kBarWidth - h - 2);

    // Uploads keep it busy when the downloads end; both ended: it rests on 143 where it was.
    bar.SetUploadActive(true);
    bar.SetDownloadActive(false);
    EXPECT_TRUE(bar.m_bBusy);
    bar.SetUploadActive(false);
    EXPECT_FALSE(bar.m_bBusy);
    const int restAt = bar.LastPictureRect().left();
    for (int i = 0; i < 3; ++i) {
        const QImage image = StatusRender(bar);
        EXPECT_EQ(bar.LastPictureId(), 143);
        EXPECT_EQ(bar.LastPictureRect().left(), restAt);
        // The black area behind the picture.
        EXPECT_EQ(image.pixelColor(kBarWidth - 2 * h, 0), QColor(Qt::black));
    }
}

}  // namespace
