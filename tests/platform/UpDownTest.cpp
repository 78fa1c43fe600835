/*
 * Drives a pair of arrows and the line edit they serve with clicks and key presses, and checks the
 * text, the position read back and the change callback. The edit's text is the shared state: the
 * arrows write a number into it, and Pos gives a value only while the text is a number in range.
 */
#include "platform/ui/UpDown.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <vector>

using namespace platform;

TEST(UpDown, StepsTheBuddysNumberWithinTheRangeAndLeavesTypedTextToTheDialog)
{
    QWidget dialog;
    auto* layout = new QHBoxLayout(&dialog);
    auto* edit = new QLineEdit(&dialog);
    auto* arrows = new UpDown("Number of copies", &dialog);
    layout->addWidget(edit);
    layout->addWidget(arrows);
    arrows->SetRange(1, 8);
    arrows->SetBuddy(edit);
    arrows->SetPos(7);
    std::vector<int> changes;
    arrows->SetOnChanged([&](int value) { changes.push_back(value); });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(edit->text(), "7");

    QTest::mouseClick(arrows->UpButton(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), "8");
    QTest::mouseClick(arrows->UpButton(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), "8") << "the top of the range";
    QTest::mouseClick(arrows->DownButton(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), "7");
    // Three clicks give two entries, 7 to 8 and 8 to 7: the click at the top changed nothing and
    // reported nothing.
    EXPECT_EQ(changes, (std::vector<int>{8, 7}));

    // Typed text stays as typed for the data exchange to judge.
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, "12a");
    EXPECT_EQ(edit->text(), "12a");
    EXPECT_EQ(arrows->Pos(), std::nullopt);
    // The typing passed through "1", which is in range, but the step does not start there, as that
    // would give 2.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "8") << "from the last good number";
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), "6");
    EXPECT_EQ(arrows->Pos(), 6);
    edit->setText("9");
    EXPECT_EQ(arrows->Pos(), std::nullopt) << "beyond the range";

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(arrows->UpButton());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Number of copies up");
}
