// The sort dialog driven through the modal script hook: the rows at the start, a row left empty
// ending the keys, the radios' states and icons, and what OK hands back.

#include "browser/EditSortOptions.h"

#include "browser/PatientListColumns.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/common/Screenshot.h"

#include <QComboBox>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <string>

namespace {

using S = CEditSortOptions;

QComboBox* SortDialogCombo(platform::ui::Dialog& d, int row)
{
    return qobject_cast<QComboBox*>(d.Item(S::kCombo[row]));
}

// Per row: the chosen id, "a"/"d" for the ticked radio ("-" none), "x" when the combo is locked,
// "i" when the radios show their icons.
std::string SortDialogRows(platform::ui::Dialog& d)
{
    std::string text;
    for (int row = 0; row < S::kRows; ++row) {
        QComboBox* combo = SortDialogCombo(d, row);
        auto* up = qobject_cast<QRadioButton*>(d.Item(S::kAscending[row]));
        auto* down = qobject_cast<QRadioButton*>(d.Item(S::kDescending[row]));
        text += std::to_string(combo->currentData().toInt());
        text += up->isChecked() ? "a" : down->isChecked() ? "d" : "-";
        if (!combo->isEnabled())
            text += "x";
        if (!up->icon().isNull() && !down->icon().isNull() && up->isEnabled())
            text += "i";
        if (row + 1 < S::kRows)
            text += " ";
    }
    return text;
}

}  // namespace

TEST(EditSortOptionsTest, RowsEndAtTheFirstEmptyOne)
{
    platform::ui::ScriptedDialogAnswerer answers;
    CEditSortOptions dialog(false);
    dialog.m_sortIds = {4, 10, 16};
    dialog.m_ascending = {1, 0, 1};
    answers.Answer(S::IDD, [](platform::ui::Dialog& d) {
        EXPECT_EQ(SortDialogRows(d), "4ai 10di 16ai");
        vqtest::SaveScreenshot("sort-options", d);
        EXPECT_EQ(SortDialogCombo(d, 0)->count(), 21) << "an empty entry and every column";
        // Emptying the second row empties and locks the third.
        SortDialogCombo(d, 1)->setCurrentIndex(0);
        EXPECT_EQ(SortDialogRows(d), "4ai 0- 0-x");
        // Choosing it again ticks ascending; the third stays empty but can be chosen.
        SortDialogCombo(d, 1)->setCurrentIndex(SortDialogCombo(d, 1)->findData(8));
        EXPECT_EQ(SortDialogRows(d), "4ai 8ai 0-");
        qobject_cast<QRadioButton*>(d.Item(S::kDescending[1]))->setChecked(true);
        d.PressButton(platform::IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(dialog.m_sortIds[0], 4);
    EXPECT_EQ(dialog.m_ascending[0], 1);
    EXPECT_EQ(dialog.m_sortIds[1], 8);
    EXPECT_EQ(dialog.m_ascending[1], 0);
    EXPECT_EQ(dialog.m_sortIds[2], 0);
}

TEST(EditSortOptionsTest, AnEmptySecondRowIgnoresTheThirdAndMediaHaveNoServerColumns)
{
    platform::ui::ScriptedDialogAnswerer answers;
    CEditSortOptions dialog(true);
    dialog.m_sortIds = {4, 0, 10};
    dialog.m_ascending = {0, 0, 1};
    answers.Answer(S::IDD, [](platform::ui::Dialog& d) {
        EXPECT_EQ(SortDialogRows(d), "4di 0- 0-x");
        for (int i = 0; i < SortDialogCombo(d, 0)->count(); ++i)
            EXPECT_FALSE(IsServerColumn(SortDialogCombo(d, 0)->itemData(i).toInt()));
        EXPECT_EQ(SortDialogCombo(d, 0)->findData(12), -1);
        d.PressButton(platform::IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(dialog.m_sortIds[0], 4);
    EXPECT_EQ(dialog.m_ascending[0], 0);
    EXPECT_EQ(dialog.m_sortIds[1], 0);
    EXPECT_EQ(dialog.m_sortIds[2], 0) << "the row after the empty one is dropped";
}
