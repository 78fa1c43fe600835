// The rename dialog on the offscreen platform, answered by a script: the name split into its
// edits, the edited parts joined again and the keep option read back.

#include "cache/EditPatientName.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace vqtest {
namespace {

std::string EditText(platform::ui::Dialog& dialog, int id)
{
    return platform::GetDlgItemAs<QLineEdit>(dialog, id)->text().toStdString();
}

TEST(EditPatientName, SplitsEditsAndJoinsTheName)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    std::string family;
    std::string given;
    std::string middle;
    answerer.Answer(CEditPatientName::IDD, [&](platform::ui::Dialog& dialog) {
        family = EditText(dialog, CEditPatientName::IDC_FAMILY);
        given = EditText(dialog, CEditPatientName::IDC_GIVEN);
        middle = EditText(dialog, CEditPatientName::IDC_MIDDLE);
        platform::GetDlgItemAs<QLineEdit>(dialog, CEditPatientName::IDC_FAMILY)->setText("ROE");
        platform::GetDlgItemAs<QCheckBox>(dialog, CEditPatientName::IDC_KEEP)->setChecked(true);
        dialog.PressButton(platform::IDOK);
    });
    CEditPatientName dialog("DOE^JANE^Q");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Rename patient");
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(family, "DOE");
    EXPECT_EQ(given, "JANE");
    EXPECT_EQ(middle, "Q");
    EXPECT_EQ(dialog.m_strName, "ROE^JANE^Q");
    EXPECT_EQ(dialog.m_nKeep, 1);

    // OK on an unchanged name gives the same text back; Cancel is a cancel.
    answerer.Press(CEditPatientName::IDD, platform::IDOK);
    CEditPatientName same("DOE^JANE");
    ASSERT_EQ(same.DoModal(), platform::IDOK);
    EXPECT_EQ(same.m_strName, "DOE^JANE");
    answerer.Press(CEditPatientName::IDD, platform::IDCANCEL);
    CEditPatientName cancelled("DOE^JANE");
    EXPECT_EQ(cancelled.DoModal(), platform::IDCANCEL);
}

}  // namespace
}  // namespace vqtest
