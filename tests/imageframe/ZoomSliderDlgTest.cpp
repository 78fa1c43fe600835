// The zoom slider and the magnifying glass's slider over a created frame: the zoom table, the
// place, thumb colours and text of the zoom slider, zooming by moving its thumb, the glass
// slider's position for a factor, and the opacity of both.

#include "tests/imageframe/ImageFrameTestSupport.h"

#include "foundation/StringUtils.h"

#include <QEnterEvent>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <thread>

namespace {

using vqframe::FileTree;
using vqframe::Pump;

// The slider's text for a zoom.
QString Shown(double zoom)
{
    return QString::fromStdString(StrFormat("%.2fX", zoom));
}

struct TableCase {
    const char* name;
    double fit;
    double trueSize;
    std::vector<double> around;  // the table from the fit position - 1 (or 0) on
    int fit_index;
    int trueSizeIndex;
};

TEST(ZoomTable, HoldsTheFitAndTrueSizeZooms)
{
    const TableCase cases[] = {
        // The table starts at 0.38, the first scale value not below 0.37, which 0.37 overwrites.
        {"fit 0.37", 0.37, 0, {0.37, 0.40, 0.45}, 0, -1},
        // 0.98 lies 0.02 from the standard 1.0: it goes in before it, and both stay.
        {"fit 0.98", 0.98, 0, {0.95, 0.98, 1.0, 1.05}, -1, -1},
        // 1.005 is within the tolerance of 1.0 and overwrites it.
        {"fit 1.005", 1.005, 0, {0.95, 1.005, 1.05}, -1, -1},
        // A true size equal to the fit is a second entry beside it.
        {"true size = fit", 0.7, 0.7, {0.65, 0.7, 0.7, 0.75}, -1, -1},
    };
    for (const TableCase& c : cases) {
        const CZoomSliderDlg::ZoomTable table = CZoomSliderDlg::MakeZoomTable(c.fit, c.trueSize, 0);
        ASSERT_GE(table.fit, 0) << c.name;
        EXPECT_DOUBLE_EQ(table.zooms[static_cast<std::size_t>(table.fit)], c.fit) << c.name;
        if (c.fit_index >= 0)
            EXPECT_EQ(table.fit, c.fit_index) << c.name;
        const int from = std::max(0, table.fit - 1);
        std::vector<double> around(table.zooms.begin() + from,
                                   table.zooms.begin() + std::min<int>(from + static_cast<int>(c.around.size()),
                                                                       static_cast<int>(table.zooms.size())));
        ASSERT_EQ(around.size(), c.around.size()) << c.name;
        for (std::size_t i = 0; i < around.size(); ++i)
            EXPECT_NEAR(around[i], c.around[i], 1e-9) << c.name << " entry " << i;
        if (c.trueSize > 0)
            EXPECT_EQ(table.trueSize, table.fit + 1) << c.name;
        else
            EXPECT_EQ(table.trueSize, -1) << c.name;
        EXPECT_DOUBLE_EQ(table.zooms.back(), 4.0) << c.name;
    }
    // A true size below the fit starts the table lower and moves the fit entry up.
    const CZoomSliderDlg::ZoomTable low = CZoomSliderDlg::MakeZoomTable(0.6, 0.25, 0);
    EXPECT_EQ(low.trueSize, 0);  // 0.26, the first value not below 0.25, became 0.25
    EXPECT_NEAR(low.zooms[static_cast<std::size_t>(low.trueSize)], 0.25, 1e-9);
    EXPECT_NEAR(low.zooms[static_cast<std::size_t>(low.fit)], 0.6, 1e-9);
}

TEST(MagGlassSlider, PositionOfAFactor)
{
    const std::pair<float, int> cases[] = {{2.34f, 23}, {9.0f, 80}, {1.0f, 10}, {0.5f, 10}, {2.35f, 24}};
    for (const auto& [factor, position] : cases)
        EXPECT_EQ(CMagGlassSliderDlg::PositionForFactor(factor), position) << factor;
}

class SliderFrameTest : public vqframe::FrameFixture {
protected:
    void SetUp() override
    {
        vqframe::FrameFixture::SetUp();
        owner.viewMode = 3;  // a light-box mode: the zoom slider applies
    }
    void TearDown() override
    {
        frame.reset();
        files_.reset();
        vqframe::FrameFixture::TearDown();
    }
    AWindow* ShowMrSmall()
    {
        files_ = std::make_unique<FileTree>();
        APatient* patient = files_->Add(vqtest::TestDataDir() / "MR_small.dcm");
        frame->ResetImageData();
        AViewer* viewer = frame->RefreshAcivePatient(patient, patient->studies.front().get(), nullptr, false, false);
        if (viewer == nullptr)
            return nullptr;
        frame->RenderActivePatient("");
        Pump();
        frame->IsActiveTreeStruct();
        return viewer->windows.front().get();
    }
    // Clicks the zoom slider's channel where the table entry sits.
    void ClickEntry(int index)
    {
        SliderPopup* popup = frame->ZoomSlider().Popup();
        const int position = popup->Maximum() - index;
        const QRect channel = popup->ChannelRect();
        const double t = static_cast<double>(position - popup->Minimum()) / (popup->Maximum() - popup->Minimum());
        const QPoint point(channel.center().x(), channel.top() + static_cast<int>(std::lround(t * channel.height())));
        QTest::mouseClick(popup, Qt::LeftButton, {}, point);
        Pump();
    }
    QColor ThumbColour() const
    {
        SliderPopup* popup = frame->ZoomSlider().Popup();
        return popup->grab().toImage().pixelColor(popup->ThumbRect().center());
    }

    std::unique_ptr<FileTree> files_;
};

TEST_F(SliderFrameTest, ZoomSliderSitsAtTheWindowAndZoomsIt)
{
    VQ_REQUIRE_TESTDATA();
    AWindow* window = ShowMrSmall();
    ASSERT_NE(window, nullptr);
    frame->ShowZoomSlider(window);
    CZoomSliderDlg& slider = frame->ZoomSlider();
    SliderPopup* popup = slider.Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(slider.Target(), window);
    EXPECT_EQ(popup->pos(), frame->ClientToScreen(QPoint(window->x + window->width - 48, window->y + 20)));
    EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);

    // At fit: the fit entry, yellow, and its factor under the channel.
    const CZoomSliderDlg::ZoomTable& table = slider.Table();
    ASSERT_GE(table.fit, 0);
    EXPECT_EQ(slider.GetZoomIndex(), table.fit);
    EXPECT_EQ(ThumbColour(), kFitZoomColour);
    // The factor the cell shows at fit.
    const double fit = window->cells.front()->GetZoom();
    EXPECT_NEAR(fit, window->cells.front()->GetFitToAreaZoom(), 0.01);
    EXPECT_EQ(popup->text, Shown(fit));
    const QImage picture = popup->grab().toImage();
    int textPixels = 0;  // yellow, in the strip below the slider
    for (int y = popup->SliderRect().bottom(); y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            textPixels += colour.red() > 200 && colour.green() > 200 && colour.blue() < 160 ? 1 : 0;
        }
    EXPECT_GT(textPixels, 10);
    if (const char* dir = std::getenv("VQ_TEST_PICTURES")) {  // the slider over the frame, for people
        QImage shot = frame->GetView()->grab().toImage();
        QPainter painter(&shot);
        painter.drawImage(frame->GetView()->mapFromGlobal(popup->pos()), popup->RenderPopup());
        painter.end();
        shot.save(QString::fromStdString(std::string(dir) + "/zoom-slider.png"));
    }
    // The red ground is cut out of the popup.
    const QImage cutOut = popup->RenderPopup();
    EXPECT_EQ(qAlpha(cutOut.pixel(0, 0)), 0);
    EXPECT_EQ(cutOut.pixelColor(popup->ThumbRect().center()), kFitZoomColour);

    // Another entry zooms the window to its value; the thumb is white there.
    const int other = table.fit + 3 < static_cast<int>(table.zooms.size()) ? table.fit + 3 : table.fit - 3;
    ClickEntry(other);
    EXPECT_EQ(slider.GetZoomIndex(), other);
    EXPECT_NEAR(window->zoom, table.zooms[static_cast<std::size_t>(other)], 0.011);
    EXPECT_EQ(ThumbColour(), QColor(Qt::white));
    EXPECT_EQ(popup->text, Shown(table.zooms[static_cast<std::size_t>(other)]));

    // The true-size entry, when the image has one, is light green.
    if (table.trueSize >= 0) {
        ClickEntry(table.trueSize);
        EXPECT_EQ(ThumbColour(), kTrueSizeZoomColour);
    }

    // Back onto the fit entry: zoom 0 (fit), and the text shows the fit factor.
    ClickEntry(table.fit);
    EXPECT_EQ(window->zoom, 0.0f);
    EXPECT_EQ(ThumbColour(), kFitZoomColour);
    EXPECT_EQ(popup->text, Shown(fit));

    // A close request is ignored.
    popup->close();
    EXPECT_TRUE(popup->isVisible());
}

TEST_F(SliderFrameTest, RefreshFromAWorkerIsPostedToTheGuiThread)
{
    VQ_REQUIRE_TESTDATA();
    AWindow* window = ShowMrSmall();
    ASSERT_NE(window, nullptr);
    frame->ShowZoomSlider(window);
    CZoomSliderDlg& slider = frame->ZoomSlider();
    const CZoomSliderDlg::ZoomTable& table = slider.Table();
    const int other = table.fit + 2 < static_cast<int>(table.zooms.size()) ? table.fit + 2 : table.fit - 2;
    window->zoom = static_cast<float>(table.zooms[static_cast<std::size_t>(other)]);  // without telling the slider
    std::thread worker([&slider] { slider.RefreshSlider(); });
    worker.join();
    EXPECT_EQ(slider.GetZoomIndex(), table.fit);  // not yet: the refresh waits in the queue
    platform::ProcessPostedMessages();
    EXPECT_EQ(slider.GetZoomIndex(), other);
}

TEST_F(SliderFrameTest, GlassSliderFollowsTheGlassAndBothTurnTranslucentOverTheImages)
{
    VQ_REQUIRE_TESTDATA();
    AWindow* window = ShowMrSmall();
    ASSERT_NE(window, nullptr);
    frame->ShowZoomSlider(window);
    AScreen* screen = frame->GetFirstScreen();
    screen->magnifierOn = true;
    screen->magnifierZoom = 2.34f;
    frame->ShowMagGlassSlider(screen, true);
    CMagGlassSliderDlg& glass = frame->MagGlassSlider();
    ASSERT_NE(glass.Popup(), nullptr);
    EXPECT_EQ(glass.Popup()->Position(), 23);
    const QPoint centre(screen->outerX + screen->outerWidth / 2, screen->outerY + screen->outerHeight / 2);
    EXPECT_EQ(glass.Popup()->pos(), frame->ClientToScreen(QPoint(centre.x() - CMagGlassSliderDlg::kWidth / 2,
                                                                 centre.y() + screen->outerWidth / 2)));
    screen->magnifierZoom = 9.0f;
    frame->ShowMagGlassSlider(screen, true);
    EXPECT_EQ(glass.Popup()->Position(), 80);

    // Moving its thumb sets the glass factor.
    SliderPopup* popup = glass.Popup();
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->ChannelRect().topLeft() + QPoint(0, 2));
    EXPECT_EQ(popup->Position(), 10);
    EXPECT_FLOAT_EQ(screen->magnifierZoom, 1.0f);

    // A mouse move over the images makes both translucent; the cursor over one makes it opaque.
    SliderPopup* zoom = frame->ZoomSlider().Popup();
    zoom->setWindowOpacity(1.0);
    const QPointF over(window->x + window->width / 2, window->y + window->height / 2);
    QMouseEvent move(QEvent::MouseMove, over, frame->GetView()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(frame->GetView(), &move);
    EXPECT_NEAR(zoom->windowOpacity(), 160.0 / 255.0, 0.01);
    EXPECT_NEAR(popup->windowOpacity(), 160.0 / 255.0, 0.01);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), zoom->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(zoom, &enter);
    EXPECT_NEAR(zoom->windowOpacity(), 1.0, 0.01);
    EXPECT_NEAR(popup->windowOpacity(), 160.0 / 255.0, 0.01);

    // The glass off: the slider goes.
    screen->magnifierOn = false;
    frame->ShowMagGlassSlider(screen, false);
    EXPECT_EQ(glass.Popup(), nullptr);
}

}  // namespace
