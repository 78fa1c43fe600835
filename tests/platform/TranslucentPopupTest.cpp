#include "platform/ui/TranslucentPopup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>

using namespace platform;

namespace {

// A slider-like popup: the key colour all round, a white channel and a near-black thumb.
class ChannelPopup : public TranslucentPopup {
public:
    ChannelPopup(QWidget* owner, QColor key, int alpha, bool onTop) : TranslucentPopup(owner, key, alpha, onTop)
    {
        resize(40, 100);
    }

protected:
    void PaintPopup(QPainter& painter) override
    {
        painter.fillRect(QRect(18, 10, 4, 80), Qt::white);
        painter.fillRect(QRect(12, 40, 16, 8), QColor(1, 1, 1));
    }
};

TEST(TranslucentPopupTest, TheKeyColourIsTransparentInTheOwnPainting)
{
    struct PopupCase {
        QColor key;
        int alpha;
        bool onTop;
    };
    // the sliders (red key, 160) and the drag tracker (its near-white key, 144, on top)
    const std::vector<PopupCase> cases = {{QColor(255, 0, 0), 160, false}, {QColor(253, 254, 255), 144, true}};
    for (const PopupCase& c : cases) {
        SCOPED_TRACE(c.key.name().toStdString());
        QWidget frame;
        frame.resize(300, 200);
        frame.show();
        ChannelPopup popup(&frame, c.key, c.alpha, c.onTop);
        popup.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));

        for (const QImage& image :
             {popup.RenderPopup(), popup.grab().toImage().convertToFormat(QImage::Format_ARGB32)}) {
            EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);  // key colour: see-through
            EXPECT_EQ(image.pixelColor(30, 95).alpha(), 0);
            EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));  // the channel
            EXPECT_EQ(image.pixelColor(13, 44), QColor(1, 1, 1));    // the thumb
        }
        EXPECT_TRUE(popup.isWindow());
        EXPECT_TRUE(popup.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(popup.windowType(), Qt::Tool);
        EXPECT_EQ(bool(popup.windowFlags() & Qt::WindowStaysOnTopHint), c.onTop);
        EXPECT_NEAR(popup.windowOpacity(), c.alpha / 255.0, 0.01);
        popup.SetTranslucent(false);
        EXPECT_DOUBLE_EQ(popup.windowOpacity(), 1.0);
        popup.SetTranslucent(true);

        // The cursor over it makes it opaque when asked to.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), popup.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&popup, &enter);
        EXPECT_TRUE(popup.IsTranslucent());
        popup.SetOpaqueUnderCursor(true);
        QApplication::sendEvent(&popup, &enter);
        EXPECT_FALSE(popup.IsTranslucent());
        EXPECT_DOUBLE_EQ(popup.windowOpacity(), 1.0);
        // it never takes the focus (the offscreen platform activates every window it shows)
        EXPECT_TRUE(popup.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_EQ(popup.focusPolicy(), Qt::NoFocus);
    }
}

}  // namespace
