/*
 * Extends the rename dialog with a patient ID row by editing a copy of the base layout, and adds
 * the ID to the base class's data exchange. The name itself is still split and joined by
 * CEditPatientName.
 */
#include "cache/EditPatientNameAndID.h"

#include "platform/ui/DataExchange.h"

platform::DialogTemplate CEditPatientNameAndID::Layout()
{
    platform::DialogTemplate layout = CEditPatientName::Layout();
    layout.id = IDD;
    // Room for the ID row under the suffix: everything from the keep box down moves 16 units.
    constexpr int kIdRowTop = 112;
    // Runs before the ID row is added, or that row would move too. The keep box goes from 114 to
    // 130 and the buttons from 130 to 146; the suffix row at 96 stays.
    for (platform::DialogControl& control : layout.controls)
        if (control.y >= kIdRowTop)
            control.y += 16;
    layout.height += 16;
    layout.Add(platform::IDC_STATIC, platform::DialogControlKind::Label, 7, 114, 60, 9, "Patient ID:");
    layout.Add(IDC_ID, platform::DialogControlKind::Edit, 70, 112, 173, 13);
    return layout;
}

CEditPatientNameAndID::CEditPatientNameAndID(const std::string& name, const std::string& id, QWidget* parent)
    : CEditPatientName(Layout(), name, parent), m_strID(id)
{}

void CEditPatientNameAndID::DoDataExchange(platform::ui::DataExchange& exchange)
{
    CEditPatientName::DoDataExchange(exchange);
    exchange.Text(IDC_ID, m_strID);
}
