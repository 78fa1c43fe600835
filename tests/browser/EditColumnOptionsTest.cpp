// The column dialog driven through the modal script hook: the two lists at the start, the
// buttons' states, Add, Remove, Up, Down and Reset, and what OK hands back.

#include "browser/EditColumnOptions.h"

#include "browser/PatientListColumns.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/common/Screenshot.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using C = CEditColumnOptions;

// Opens the column dialog without a user: a lambda given to the answerer before DoModal runs while
// the dialog is up, reads and changes the lists, and closes it with OK. The helpers turn the live
// widgets into plain id vectors and a four-letter button string, so that each step compares
// against a literal. Steps inside one lambda build on each other, so the expected lists hold only
// in that order. After DoModal returns, the tests check the chosen set that is left in m_columns
// and GetColumnCount.
std::vector<int> ColumnDialogIds(platform::ui::Dialog& dialog, int listId)
{
    // The cast yields null for an id that is not a list widget and the loop uses it unchecked, so
    // listId must be kCurrent or kAvailable.
    auto* list = qobject_cast<QListWidget*>(dialog.Item(listId));
    std::vector<int> ids;
    // Ids come from the item data and not from the captions, so rewording a column title does not
    // disturb the expectations.
    for (int i = 0; i < list->count(); ++i)
        ids.push_back(list->item(i)->data(Qt::UserRole).toInt());
    return ids;
}

// "ARUD" with "-" for each disabled button of Add, Remove, Up, Down.
std::string ColumnDialogButtons(platform::ui::Dialog& dialog)
{
    std::string text;
    // The order here fixes each letter's place in the string: "-R-D" means Add off, Remove on, Up
    // off, Down on.
    const std::pair<int, char> buttons[] = {{C::kAdd, 'A'}, {C::kRemove, 'R'}, {C::kUp, 'U'}, {C::kDown, 'D'}};
    for (const auto& [id, letter] : buttons)
        text += dialog.Item(id)->isEnabled() ? letter : '-';
    return text;
}

// Changing the current row emits Qt's selection signals just as a click does, so button states
// read afterwards belong to the new selection.
void ColumnDialogSelect(platform::ui::Dialog& dialog, int listId, int row)
{
    qobject_cast<QListWidget*>(dialog.Item(listId))->setCurrentRow(row);
}

}  // namespace

TEST(EditColumnOptionsTest, ListsButtonsAndTheChosenSet)
{
    platform::ui::ScriptedDialogAnswerer answers;
    CEditColumnOptions dialog(false);
    // Ids 4, 5, 10 and 19 start as chosen; 19 is the one that Remove later takes away without
    // offering it again.
    dialog.m_columns = {4, 5, 10, 19};
    answers.Answer(C::IDD, [](platform::ui::Dialog& d) {
        EXPECT_EQ(ColumnDialogIds(d, C::kCurrent), (std::vector<int>{4, 5, 10, 19}));
        const std::vector<int> available = ColumnDialogIds(d, C::kAvailable);
        // The 16 ids here are 1 to 20 without the four chosen ones, so no column appears in both
        // lists.
        EXPECT_EQ(available, (std::vector<int>{1, 2, 3, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 20}))
            << "table order, never the power mode";
        // Nothing is selected in either list yet, so all four buttons are locked.
        EXPECT_EQ(ColumnDialogButtons(d), "----");
        vqtest::SaveScreenshot("column-options", d);

        ColumnDialogSelect(d, C::kCurrent, 0);
        EXPECT_EQ(ColumnDialogButtons(d), "-R-D") << "the first of several";
        ColumnDialogSelect(d, C::kCurrent, 3);
        EXPECT_EQ(ColumnDialogButtons(d), "-RU-") << "the last";
        // Row 1, id 5, marks where Add will insert. Selecting in the other list must not clear it.
        ColumnDialogSelect(d, C::kCurrent, 1);
        ColumnDialogSelect(d, C::kAvailable, 0);
        EXPECT_EQ(ColumnDialogButtons(d).substr(0, 1), "A");

        // Add after the selected current column; the available selection stays at its index.
        d.PressButton(C::kAdd);
        // Id 1 goes in at index 2, right behind id 5 at index 1, and becomes the current row
        // there.
        EXPECT_EQ(ColumnDialogIds(d, C::kCurrent), (std::vector<int>{4, 5, 1, 10, 19}));
        EXPECT_EQ(qobject_cast<QListWidget*>(d.Item(C::kCurrent))->currentRow(), 2);
        EXPECT_EQ(qobject_cast<QListWidget*>(d.Item(C::kAvailable))->currentRow(), 0);
        // With id 1 gone, the unchanged index 0 now points at id 2, so pressing Add repeatedly
        // would walk down the list.
        EXPECT_EQ(ColumnDialogIds(d, C::kAvailable).front(), 2);

        // Up and Down keep the moved column selected.
        d.PressButton(C::kUp);
        EXPECT_EQ(ColumnDialogIds(d, C::kCurrent), (std::vector<int>{4, 1, 5, 10, 19}));
        d.PressButton(C::kDown);
        d.PressButton(C::kDown);
        // Two presses carry id 1 from index 1 to index 3, which works only because each move takes
        // the selection along.
        EXPECT_EQ(ColumnDialogIds(d, C::kCurrent), (std::vector<int>{4, 5, 10, 1, 19}));

        // Remove: the current selection stays at the index, the removed column is selected.
        ColumnDialogSelect(d, C::kCurrent, 4);
        d.PressButton(C::kRemove);
        EXPECT_EQ(ColumnDialogIds(d, C::kCurrent), (std::vector<int>{4, 5, 10, 1}));
        // Index 4 no longer exists after the last row is removed, so the selection falls back to
        // the new last row, 3.
        EXPECT_EQ(qobject_cast<QListWidget*>(d.Item(C::kCurrent))->currentRow(), 3);
        auto* availableList = qobject_cast<QListWidget*>(d.Item(C::kAvailable));
        EXPECT_EQ(availableList->currentItem(), nullptr) << "the power mode is never offered";
        d.PressButton(platform::IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(dialog.GetColumnCount(), 4);
    // One slot past the four chosen ids is read as well: it must be 0, the value that marks an
    // unused slot.
    EXPECT_EQ((std::vector<int>(dialog.m_columns.begin(), dialog.m_columns.begin() + 5)),
              (std::vector<int>{4, 5, 10, 1, 0}));
}

TEST(EditColumnOptionsTest, ResetAndTheDicomDirMode)
{
    platform::ui::ScriptedDialogAnswerer answers;
    struct Case {
        const char* name;
        bool hide;
        std::vector<int> afterReset;
    };
    // The expected sets are built from the column table itself, in its order, so they follow the
    // table when it changes.
    std::vector<int> all;
    for (const PatientListColumn& column : PatientListColumns)
        all.push_back(column.id);
    std::vector<int> media;
    for (const int id : all)
        if (!IsServerColumn(id))
            media.push_back(id);
    const Case cases[] = {{"servers", false, all}, {"medium", true, media}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEditColumnOptions dialog(c.hide);
        dialog.m_columns = {4, 12, 15};
        // The lambda refers to the loop's own case, so it has to be used up by the DoModal of the
        // same pass.
        answers.Answer(C::IDD, [&](platform::ui::Dialog& d) {
            if (c.hide) {
                // Of the stored 4, 12 and 15 only 4 survives, because server columns are dropped
                // from the current list as well as from the available one.
                EXPECT_EQ(ColumnDialogIds(d, C::kCurrent), (std::vector<int>{4}));
                for (const int id : ColumnDialogIds(d, C::kAvailable))
                    EXPECT_FALSE(IsServerColumn(id)) << id;
            }
            d.PressButton(C::kReset);
            EXPECT_EQ(ColumnDialogIds(d, C::kCurrent), c.afterReset);
            EXPECT_TRUE(ColumnDialogIds(d, C::kAvailable).empty());
            d.PressButton(platform::IDOK);
        });
        ASSERT_EQ(dialog.DoModal(), platform::IDOK);
        EXPECT_EQ(dialog.GetColumnCount(), static_cast<int>(c.afterReset.size()));
    }
    // Cancel leaves the set alone.
    CEditColumnOptions dialog(false);
    dialog.m_columns = {4, 5};
    answers.Press(C::IDD, platform::IDCANCEL);
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(dialog.GetColumnCount(), 2);
}
