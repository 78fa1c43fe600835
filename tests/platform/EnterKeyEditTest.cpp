/*
 * Types into an edit inside a dialog with a default button and checks that Enter reaches the
 * owner's callback once per key release, without closing the dialog or clicking the button.
 */
#include "platform/ui/EnterKeyEdit.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace platform;

TEST(EnterKeyEdit, TheReleaseOfEnterReachesTheOwnerAndNotTheDefaultButton)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new EnterKeyEdit("Patient name", &dialog);
    auto* ok = new QPushButton("OK", &dialog);
    // In a QDialog an Enter press that the edit lets through clicks the default button, so this
    // button shows whether the key got past the edit.
    ok->setDefault(true);
    layout->addWidget(edit);
    layout->addWidget(ok);
    int pressedOk = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++pressedOk; });
    int enterUps = 0;
    edit->SetOnEnterUp([&] { ++enterUps; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();

    QTest::keyClicks(edit, "Smith");
    QTest::keyPress(edit, Qt::Key_Return);
    // Runs the events already posted, so a callback wrongly queued by the press would show up in
    // the count now.
    QTest::qWait(0);
    EXPECT_EQ(enterUps, 0) << "the press alone";
    QTest::keyRelease(edit, Qt::Key_Return);
    EXPECT_EQ(enterUps, 0) << "posted, not called from the key handling";
    QTest::qWait(0);
    EXPECT_EQ(enterUps, 1);
    // A click is a press and a release, so it adds exactly one call.
    QTest::keyClick(edit, Qt::Key_Enter);  // the keypad's
    QTest::qWait(0);
    EXPECT_EQ(enterUps, 2);
    EXPECT_EQ(pressedOk, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(edit->text(), "Smith");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Patient name");
}
