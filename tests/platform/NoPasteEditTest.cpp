/*
 * Types into a NoPasteEdit, tries the two keyboard shortcuts and the middle click that would
 * paste, and expects the typed text alone to remain. The same widget is then checked for drops,
 * its context menu and its accessible name, and an ordinary line edit acts as the control.
 */
#include "platform/ui/NoPasteEdit.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>

#include <algorithm>

using namespace platform;

TEST(NoPasteEdit, TakesTypedTextButNoPaste)
{
    QApplication::clipboard()->setText("pasted");
    // A middle click pastes the primary selection where the platform has one, as X11 does, so that
    // needs a text of its own.
    if (QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText("selected", QClipboard::Selection);
    NoPasteEdit edit("Confirm password");
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();

    QTest::keyClicks(&edit, "typed");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::mouseClick(&edit, Qt::MiddleButton);
    EXPECT_EQ(edit.text(), "typed");
    EXPECT_FALSE(edit.acceptDrops());

    const auto menu = edit.CreateContextMenu();
    const auto actions = menu->actions();
    // Matching object names keeps the check independent of the menu's visible texts.
    const auto named = [&](const char* name) {
        return std::any_of(actions.begin(), actions.end(), [&](QAction* a) { return a->objectName() == name; });
    };
    EXPECT_TRUE(named("edit-copy"));
    EXPECT_FALSE(named("edit-paste"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&edit);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Confirm password");

    // A plain line edit beside it does paste: the keys above are the real ones.
    QLineEdit plain;
    plain.show();
    plain.setFocus();
    QTest::keyClick(&plain, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(plain.text(), "pasted");
}
