// The study-list sort dialog driven through the modal script hook: each code shown as its entry
// and direction, each choice read back as its code, and no entry chosen keeps the code.

#include "browser/EditSortStudyListOptions.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/common/Screenshot.h"

#include <QComboBox>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <string>

namespace {

using SS = CEditSortStudyListOptions;

// Tests the translation between a sort code and the dialog's two controls, the key combo and the
// direction radios. For each pair of codes the first is put into m_nSort and read off the
// controls, then the second is chosen and must be in m_nSort after OK. The second test covers the
// two ways the code survives: OK with no key selected, and Cancel.
TEST(EditSortStudyListOptions, EveryCodeRoundTripsAsItsEntryAndDirection)
{
    struct Case {
        int code;
        const char* entry;
        bool descending;
    };
    // Each entry owns two neighbouring codes, the odd one ascending and the even one descending:
    // Region is 3, and 4 when descending.
    const Case cases[] = {{1, "Date", false},  {2, "Date", true}, {3, "Region", false},
                          {4, "Region", true}, {5, "Mod", false}, {6, "Mod", true}};
    platform::ui::ScriptedDialogAnswerer answerer;
    for (const Case& shown : cases) {
        // Going through all 36 pairs includes choosing the code already shown and changing only
        // the direction.
        for (const Case& chosen : cases) {
            // These live outside the lambda because the dialog is gone by the time its readings
            // are compared.
            std::string entry;
            bool descending = false;
            answerer.Answer(SS::IDD, [&](platform::ui::Dialog& dialog) {
                auto* keys = platform::GetDlgItemAs<QComboBox>(dialog, SS::IDC_SORT_KEY);
                entry = keys->currentText().toStdString();
                descending = platform::GetDlgItemAs<QRadioButton>(dialog, SS::IDC_DESCENDING)->isChecked();
                // One pair is enough for the picture; without the condition it would be saved 36
                // times.
                if (shown.code == 4 && chosen.code == 1)
                    vqtest::SaveScreenshot("edit-sort-study-list-options", dialog);
                keys->setCurrentText(chosen.entry);
                platform::GetDlgItemAs<QRadioButton>(dialog, chosen.descending ? SS::IDC_DESCENDING : SS::IDC_ASCENDING)
                    ->setChecked(true);
                dialog.PressButton(platform::IDOK);
            });
            SS dialog;
            dialog.m_nSort = shown.code;
            ASSERT_EQ(dialog.DoModal(), platform::IDOK);
            EXPECT_EQ(entry, shown.entry) << shown.code;
            EXPECT_EQ(descending, shown.descending) << shown.code;
            EXPECT_EQ(dialog.m_nSort, chosen.code) << shown.code << " -> " << chosen.code;
        }
    }
    EXPECT_EQ(SS().m_nSort, 1);
}

TEST(EditSortStudyListOptions, NoEntryChosenKeepsTheCodeAndCancelChangesNothing)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    answerer.Answer(SS::IDD, [](platform::ui::Dialog& dialog) {
        // Index -1 leaves the combo without an entry, so there is no key to combine with the
        // direction. Descending is ticked too, to show that code 3 stays 3 and does not turn into
        // 4.
        platform::GetDlgItemAs<QComboBox>(dialog, SS::IDC_SORT_KEY)->setCurrentIndex(-1);
        platform::GetDlgItemAs<QRadioButton>(dialog, SS::IDC_DESCENDING)->setChecked(true);
        dialog.PressButton(platform::IDOK);
    });
    SS dialog;
    dialog.m_nSort = 3;
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(dialog.m_nSort, 3);
    // The first answer served the first dialog, so the second needs its own.
    answerer.Answer(SS::IDD, [](platform::ui::Dialog& dialog) {
        platform::GetDlgItemAs<QComboBox>(dialog, SS::IDC_SORT_KEY)->setCurrentText("Mod");
        dialog.PressButton(platform::IDCANCEL);
    });
    SS cancelled;
    cancelled.m_nSort = 2;
    EXPECT_EQ(cancelled.DoModal(), platform::IDCANCEL);
    // "Mod" was selected before Cancel, so an unchanged 2 shows that the choice is taken over only
    // on OK.
    EXPECT_EQ(cancelled.m_nSort, 2);
}

}  // namespace
