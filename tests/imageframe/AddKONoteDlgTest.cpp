// The key-object note dialog through its layout, answered by a script: the given answers shown,
// the chosen From, Reason Code and note returned, a From outside the list and an empty note taken.

#include "imageframe/AddKONoteDlg.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"

#include <QComboBox>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace vqtest {
namespace {

// Runs the dialog twice with one answerer. Each script is registered before DoModal, because the
// call returns only after the script has pressed a button.
TEST(AddKONoteDlg, ReturnsFromReasonAndNote)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    std::string shownFrom;
    std::string shownReason;
    int reasons = 0;
    bool noteFocused = false;
    // The script runs inside DoModal, so it only records what the dialog shows; the checks follow
    // once the dialog has closed.
    answerer.Answer(CAddKONoteDlg::IDD, [&](platform::ui::Dialog& dialog) {
        auto* from = platform::GetDlgItemAs<QComboBox>(dialog, CAddKONoteDlg::IDC_FROM);
        auto* reason = platform::GetDlgItemAs<QComboBox>(dialog, CAddKONoteDlg::IDC_REASON);
        shownFrom = from->currentText().toStdString();
        shownReason = reason->currentText().toStdString();
        reasons = reason->count();
        noteFocused = dialog.focusWidget() == dialog.Item(CAddKONoteDlg::IDC_NOTE);
        from->setEditText("Attending");
        // An entry missing from the list would give index -1 and clear the selection, which the
        // reason check below would catch.
        reason->setCurrentIndex(reason->findText("For Teaching"));
        platform::GetDlgItemAs<QPlainTextEdit>(dialog, CAddKONoteDlg::IDC_NOTE)->setPlainText("check the\nleft apex");
        dialog.PressButton(platform::IDOK);
    });
    CAddKONoteDlg dialog("Radiologist", "Of Interest", "");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Add Key Object Note");
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(shownFrom, "Radiologist");
    EXPECT_EQ(shownReason, "Of Interest");
    // The exact length of the reason list: adding or removing a reason means changing this number.
    EXPECT_EQ(reasons, 11);
    EXPECT_TRUE(noteFocused);
    EXPECT_EQ(dialog.m_strFrom, "Attending");
    EXPECT_EQ(dialog.m_strReasonCode, "For Teaching");
    EXPECT_EQ(dialog.m_strNote, "check the\nleft apex");

    // The second script changes From alone. The reason and the note keep their starting values, so
    // OK has to accept the empty note it was given.
    answerer.Answer(CAddKONoteDlg::IDD, [](platform::ui::Dialog& open) {
        platform::GetDlgItemAs<QComboBox>(open, CAddKONoteDlg::IDC_FROM)->setEditText("Dr. Who");
        open.PressButton(platform::IDOK);
    });
    CAddKONoteDlg other("Radiologist", "Of Interest", "");
    ASSERT_EQ(other.DoModal(), platform::IDOK);
    EXPECT_EQ(other.m_strFrom, "Dr. Who");
    EXPECT_EQ(other.m_strNote, "");
}

}  // namespace
}  // namespace vqtest
