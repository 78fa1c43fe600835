/*
 * Checks how a tray icon falls back on a platform without a notification area: showing it fails,
 * and hiding a window minimises the window so that RestoreWindow can bring it back.
 */
#include "platform/ui/TrayIcon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QTest>
#include <QWidget>

using namespace platform;

// The offscreen platform, like GNOME and a bare X server, has no notification area.
TEST(TrayIcon, WithoutANotificationAreaTheWindowIsMinimisedInstead)
{
    TrayIcon tray(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon), "VostQuil");
    EXPECT_FALSE(TrayIcon::IsAvailable());
    EXPECT_FALSE(tray.Show());
    EXPECT_EQ(tray.State(), "not available");

    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The false return says that nothing went to the tray, yet the window has been minimised all
    // the same.
    EXPECT_FALSE(tray.HideWindowToTray(&window));
    EXPECT_FALSE(tray.IsHiddenInTray());
    EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible()) << "a minimised window can be found again";

    tray.RestoreWindow(&window);
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());
}
