// The old-cached-studies dialog: the number of days entered comes back on OK, Cancel keeps it.

#include "app/OldCachedStudiesClearDlg.h"

#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/common/Screenshot.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(OldCachedStudiesClearDlgTest, OkGivesTheDaysEntered)
{
    const struct {
        int button;
        const char* text;
        int result;
        // Both rows type 45, but the Cancel row expects 30, the value the dialog starts with. A
        // text copied to the member before OK would fail there.
        int days;
    } cases[] = {{platform::IDOK, "45", platform::IDOK, 45}, {platform::IDCANCEL, "45", platform::IDCANCEL, 30}};
    for (const auto& c : cases) {
        platform::ui::ScriptedDialogAnswerer answerer;
        // Filled inside the scripted answer and read after DoModal. It starts empty, so the check
        // against 30 also fails if the script did not run.
        std::string shown;
        answerer.Answer(COldCachedStudiesClearDlg::IDD, [&](platform::ui::Dialog& dialog) {
            auto* edit = qobject_cast<QLineEdit*>(dialog.Item(COldCachedStudiesClearDlg::IDC_DAYS));
            ASSERT_NE(edit, nullptr);
            shown = edit->text().toStdString();
            edit->setText(c.text);
            vqtest::SaveScreenshot("old-cached-studies-dialog", dialog);
            // The button is found by its caption, so a changed caption leaves the dialog without
            // the click that closes it.
            for (QPushButton* button : dialog.findChildren<QPushButton*>())
                if (button->text() == (c.button == platform::IDOK ? "OK" : "Cancel"))
                    button->click();
        });
        COldCachedStudiesClearDlg dialog;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(shown, "30");
        EXPECT_EQ(dialog.m_nDays, c.days);
    }
}

}  // namespace
