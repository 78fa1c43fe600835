/*
 * Checks that nested waits share one override cursor of the application: a depth count rises and
 * falls with the WaitCursor objects, and the cursor goes when the count is back at 0.
 */
#include "platform/ui/WaitCursor.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

using namespace platform;
using namespace platform::ui;

TEST(WaitCursor, NestedWaitsShowOneCursorUntilTheLastEnds)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        WaitCursor outer;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            WaitCursor inner;
            EXPECT_EQ(WaitCursor::Depth(), 2);
        }
        // The inner end leaves the cursor up; one override only was pushed.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_EQ(WaitCursor::Depth(), 1);
    }
    // Null means that Qt's stack of override cursors is empty again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(WaitCursor::Depth(), 0);
}
