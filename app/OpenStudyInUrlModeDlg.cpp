/*
 * Shows the patient ID and accession number of the current and the requested study side by side,
 * with a yes and a no button. The constructor stores the four strings, and DoDataExchange ties
 * them to the value labels by numeric control id.
 */
#include "app/OpenStudyInUrlModeDlg.h"

#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"

namespace {

using platform::DialogControlKind;

platform::DialogTemplate OpenStudyTemplate()
{
    platform::DialogTemplate t;
    t.id = COpenStudyInUrlModeDlg::IDD;
    t.width = 250;
    t.height = 112;
    t.caption = "VOST Quil";
    t.fontFace = "MS Sans Serif";
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 7, 7, 236, 18,
          "A request was received to open a new study. Would you like to open this new study?",
          platform::ControlStyle::MultiLine);
    t.Add(1554, DialogControlKind::Label, 75, 32, 80, 8, "Current Study");
    t.Add(1555, DialogControlKind::Label, 163, 32, 80, 8, "New Study");
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 7, 46, 64, 8, "Patient ID:");
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 7, 60, 64, 8, "Accession Num:");
    // The value labels start empty: 1556 and 1557 form the current column at x 75, 1558 and 1559
    // the new one at x 163, with patient IDs at y 46 and accession numbers at y 60.
    t.Add(1556, DialogControlKind::Label, 75, 46, 80, 8, "");
    t.Add(1557, DialogControlKind::Label, 75, 60, 80, 8, "");
    t.Add(1558, DialogControlKind::Label, 163, 46, 80, 8, "");
    t.Add(1559, DialogControlKind::Label, 163, 60, 80, 8, "");
    t.Add(platform::IDOK, DialogControlKind::Button, 7, 84, 112, 14, "Yes, open new study",
          platform::ControlStyle::DefaultButton);
    t.Add(platform::IDCANCEL, DialogControlKind::Button, 127, 84, 116, 14, "No, continue viewing current study");
    return t;
}

}  // namespace

COpenStudyInUrlModeDlg::COpenStudyInUrlModeDlg(QWidget* parent, std::string currentPatientId,
                                               std::string currentAccession, std::string newPatientId,
                                               std::string newAccession)
    : platform::ui::Dialog(OpenStudyTemplate(), parent), m_strCurrentPatientID(std::move(currentPatientId)),
      m_strCurrentAccessionNum(std::move(currentAccession)), m_strNewPatientID(std::move(newPatientId)),
      m_strNewAccessionNum(std::move(newAccession))
{}

void COpenStudyInUrlModeDlg::DoDataExchange(platform::ui::DataExchange& exchange)
{
    // These ids must stay in step with the template: swapping two would show one study's data
    // under the other's heading.
    exchange.Text(1556, m_strCurrentPatientID);
    exchange.Text(1557, m_strCurrentAccessionNum);
    exchange.Text(1558, m_strNewPatientID);
    exchange.Text(1559, m_strNewAccessionNum);
}
