/*
 * Checks how a control or action gets a name that assistive tools can read. AccessibleNameFor is
 * run over a table of captions, labels and ids, and EnsureAccessibleName is tried on real menu
 * actions, whose names are then read back through Qt's accessibility interface.
 */
#include "platform/ui/AccessibleName.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QMenu>

using namespace platform;
using namespace platform::ui;

struct NameCase {
    const char* caption;
    const char* label;
    int id;
    const char* name;
};

class AccessibleNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(AccessibleNames, CaptionElseLabelElseTheId)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(AccessibleNameFor(c.caption, c.label, c.id), c.name);
}

// A single & marks a mnemonic and is removed, while && stands for one &. A caption of blanks
// counts as empty, and so does a lone & once it is stripped, which is how the last row falls
// through to "control -1".
INSTANTIATE_TEST_SUITE_P(Cases, AccessibleNames,
                         ::testing::Values(NameCase{"&Format", "", 5, "Format"},
                                           NameCase{"Save && Search", "x", 5, "Save & Search"},
                                           NameCase{"", "Search &name:", 1620, "Search name:"},
                                           NameCase{"  ", "", 1099, "control 1099"},
                                           NameCase{"&", " ", -1, "control -1"}));

TEST(AccessibleName, AnActionWithoutTextGetsItsIdAndAMenuItemReportsIt)
{
    QMenu menu;
    QAction* blank = menu.addAction(QString());
    QAction* named = menu.addAction(QStringLiteral("&Open"));
    QAction* separator = menu.addSeparator();
    EnsureAccessibleName(*blank, 36061);
    EnsureAccessibleName(*named, 1);
    EnsureAccessibleName(*separator, 2);
    EXPECT_EQ(blank->text(), QStringLiteral("control 36061"));
    EXPECT_EQ(named->text(), QStringLiteral("&Open"));
    EXPECT_TRUE(separator->text().isEmpty());
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&menu);
    ASSERT_NE(face, nullptr);
    // A lower bound, because only the first two items matter here and the separator may count as a
    // child too.
    ASSERT_GE(face->childCount(), 2);
    EXPECT_EQ(face->child(0)->text(QAccessible::Name), QStringLiteral("control 36061"));
    EXPECT_EQ(face->child(1)->text(QAccessible::Name), QStringLiteral("Open"));
}
