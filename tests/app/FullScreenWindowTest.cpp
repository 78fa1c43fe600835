// The full-screen window: borderless over its monitor, and a close request to it reaches its
// owner frame instead of closing it.

#include "app/FullScreenWindow.h"

#include <QApplication>
#include <QCloseEvent>

#include <gtest/gtest.h>

namespace {

class FullScreenOwner : public QWidget {
public:
    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeRequests;
        event->ignore();
    }
};

TEST(FullScreenWindow, CoversItsMonitorAndPassesACloseToItsOwner)
{
    FullScreenOwner owner;
    owner.show();
    CFullScreenWindow window(&owner, "VostQuilFrameWindow");
    window.CoverMonitor(QRect(0, 0, 1024, 768));
    window.show();
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.isWindow());
    EXPECT_EQ(window.geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(window.GetOwnerFrame(), &owner);

    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(owner.closeRequests, 0);  // posted, not sent
    QApplication::processEvents();
    EXPECT_EQ(owner.closeRequests, 1);
}

}  // namespace
