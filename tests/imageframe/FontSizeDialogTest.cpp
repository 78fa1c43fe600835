// The font-size dialog through its layout, answered by a script: the sizes shown, each box that
// holds no whole number of at least 1 keeping the dialog open and its size, a large size taken.

#include "imageframe/FontSizeDialog.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vqtest {
namespace {

// Runs the font-size dialog modally while a scripted lambda plays the user, finding boxes by
// control id, typing into them and pressing OK. The four sizes go in through the constructor in
// the order angle, length, text, key-object notes, and are read back from the dialog's members
// once DoModal returns. The lambda has to be registered before DoModal, because it runs while the
// dialog is open.
QComboBox* FontSizeBox(platform::ui::Dialog& dialog, int id)
{
    return platform::GetDlgItemAs<QComboBox>(dialog, id);
}

TEST(FontSizeDialog, ShowsTheSizesAndTakesTheTypedOnes)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    std::vector<std::string> shown;
    int items = 0;
    answerer.Answer(CFontSizeDialog::IDD, [&](platform::ui::Dialog& dialog) {
        for (const int id : {CFontSizeDialog::IDC_ANGLE, CFontSizeDialog::IDC_LENGTH, CFontSizeDialog::IDC_TEXT,
                             CFontSizeDialog::IDC_KO_NOTES})
            shown.push_back(FontSizeBox(dialog, id)->currentText().toStdString());
        items = FontSizeBox(dialog, CFontSizeDialog::IDC_TEXT)->count();
        FontSizeBox(dialog, CFontSizeDialog::IDC_TEXT)->setEditText("1000");
        // The leading blank is tolerated: " 1" reads as 1, the smallest size allowed.
        FontSizeBox(dialog, CFontSizeDialog::IDC_ANGLE)->setEditText(" 1");
        dialog.PressButton(platform::IDOK);
    });
    CFontSizeDialog dialog(11, 12, 14, 16);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Default font sizes");
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(shown, (std::vector<std::string>{"11", "12", "14", "16"}));
    EXPECT_EQ(items, 16);
    EXPECT_EQ(dialog.m_nAngle, 1);
    // Nothing was typed for length and notes, so OK hands back the 12 and 16 they opened with.
    EXPECT_EQ(dialog.m_nLength, 12);
    EXPECT_EQ(dialog.m_nText, 1000);
    EXPECT_EQ(dialog.m_nKONotes, 16);
}

TEST(FontSizeDialog, ABoxWithoutASizeKeepsTheDialogOpenAndItsSize)
{
    // Nothing, zero, a negative number, a word, and a number too large for a 32-bit int.
    for (const char* typed : {"", "0", "-5", "big", "99999999999"}) {
        for (const int id : {CFontSizeDialog::IDC_ANGLE, CFontSizeDialog::IDC_KO_NOTES}) {
            platform::ui::ScriptedDialogAnswerer answerer;
            bool stayedOpen = false;
            answerer.Answer(CFontSizeDialog::IDD, [&](platform::ui::Dialog& dialog) {
                FontSizeBox(dialog, id)->setEditText(typed);
                // The valid 20 shows that one bad box is enough to refuse OK.
                FontSizeBox(dialog, CFontSizeDialog::IDC_LENGTH)->setEditText("20");
                dialog.PressButton(platform::IDOK);
                stayedOpen = dialog.IsOpen();
            });
            CFontSizeDialog dialog(11, 12, 14, 16);
            // The script returns with the dialog still open, and DoModal then gives IDCANCEL.
            EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL) << typed;
            EXPECT_TRUE(stayedOpen) << typed;
            EXPECT_EQ(id == CFontSizeDialog::IDC_ANGLE ? dialog.m_nAngle : dialog.m_nKONotes,
                      id == CFontSizeDialog::IDC_ANGLE ? 11 : 16)
                << typed;
        }
    }
}

}  // namespace
}  // namespace vqtest
