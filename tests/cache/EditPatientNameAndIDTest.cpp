// The rename dialog with the patient ID, answered by a script: the five name parts joined in
// the DICOM form and the ID read back; the ID row sits between the suffix and the keep box.

#include "cache/EditPatientNameAndID.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/common/Screenshot.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace vqtest {
namespace {

TEST(EditPatientNameAndID, ReturnsTheFivePartsJoinedAndTheID)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    std::string shownId;
    answerer.Answer(CEditPatientNameAndID::IDD, [&](platform::ui::Dialog& dialog) {
        const auto edit = [&dialog](int id) { return platform::GetDlgItemAs<QLineEdit>(dialog, id); };
        shownId = edit(CEditPatientNameAndID::IDC_ID)->text().toStdString();
        edit(CEditPatientName::IDC_FAMILY)->setText("Roe");
        edit(CEditPatientName::IDC_GIVEN)->setText("Ann");
        edit(CEditPatientName::IDC_MIDDLE)->setText("B");
        edit(CEditPatientName::IDC_PREFIX)->setText("Dr");
        edit(CEditPatientName::IDC_SUFFIX)->setText("Jr");
        edit(CEditPatientNameAndID::IDC_ID)->setText("PID-99");
        EXPECT_LT(edit(CEditPatientName::IDC_SUFFIX)->geometry().bottom(),
                  edit(CEditPatientNameAndID::IDC_ID)->geometry().top());
        EXPECT_LT(edit(CEditPatientNameAndID::IDC_ID)->geometry().bottom(),
                  dialog.Item(CEditPatientName::IDC_KEEP)->geometry().top());
        SaveScreenshot("edit-patient-name-and-id", dialog);
        dialog.PressButton(platform::IDOK);
    });
    CEditPatientNameAndID dialog("Doe^Jane", "PID-7");
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(shownId, "PID-7");
    EXPECT_EQ(dialog.m_strName, "Roe^Ann^B^Dr^Jr");
    EXPECT_EQ(dialog.m_strID, "PID-99");

    answerer.Press(CEditPatientNameAndID::IDD, platform::IDCANCEL);
    CEditPatientNameAndID cancelled("Doe^Jane", "PID-7");
    EXPECT_EQ(cancelled.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(cancelled.m_strID, "PID-7");
}

}  // namespace
}  // namespace vqtest
