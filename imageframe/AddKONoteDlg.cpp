/*
 * Builds the note dialog from a template made in code and carries three texts through it. The
 * constructor takes the starting texts into the public members, DoDataExchange ties each member to
 * its control, and the caller reads the members back afterwards. No input is checked here.
 */
#include "imageframe/AddKONoteDlg.h"

#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"

#include <utility>

using platform::DialogControl;
using platform::DialogControlKind;
using platform::IDC_STATIC;
namespace style = platform::ControlStyle;

// Static because the constructor passes its result to the base class before this object's own
// members exist.
platform::DialogTemplate CAddKONoteDlg::Layout()
{
    platform::DialogTemplate layout;
    layout.id = IDD;
    layout.width = 230;
    layout.height = 150;
    layout.caption = "Add Key Object Note";
    layout.fontFace = "MS Sans Serif";
    // Without the DropDownList style the box also takes typed text, which the reason box below
    // does not.
    DialogControl from{IDC_FROM, DialogControlKind::ComboBox, 60, 7, 163, 80, "", false, false, style::Sorted};
    from.items = {"Radiologist", "ER Physician", "Attending", "Referring", "Technologist"};
    DialogControl reason{IDC_REASON, DialogControlKind::ComboBox,        60, 24, 163, 120, "", false,
                         false,      style::Sorted | style::DropDownList};
    // The item texts themselves are the exchanged values, so rewording one changes what callers
    // receive and must pass in. Both lists are sorted, so an item's place here does not tell its
    // place on screen.
    reason.items = {"Of Interest",    "For Referring Providor",
                    "For Surgery",    "For Teaching",
                    "For Conference", "For Therapy",
                    "For Patient",    "For Peer Review",
                    "For Research",   "Rejected for Quality Reasons",
                    "Quality Issue"};
    layout.controls = {
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 9, 50, 9, "From:"},
        from,
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 26, 50, 9, "Reason Code:"},
        reason,
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 44, 216, 9, "Add a short \"Sticky Note\" (optional):"},
        DialogControl{IDC_NOTE, DialogControlKind::MultiLineEdit, 7, 55, 216, 68, "", false, false, style::MultiLine},
        DialogControl{platform::IDOK, DialogControlKind::Button, 116, 129, 50, 14, "OK", false, false,
                      style::DefaultButton},
        DialogControl{platform::IDCANCEL, DialogControlKind::Button, 173, 129, 50, 14, "Cancel"},
    };
    return layout;
}

CAddKONoteDlg::CAddKONoteDlg(std::string from, std::string reasonCode, std::string note, QWidget* parent)
    : platform::ui::Dialog(Layout(), parent), m_strFrom(std::move(from)), m_strReasonCode(std::move(reasonCode)),
      m_strNote(std::move(note))
{}

bool CAddKONoteDlg::OnInitDialog()
{
    platform::ui::Dialog::OnInitDialog();
    if (QWidget* note = Item(IDC_NOTE))
        note->setFocus();
    // By the Windows dialog convention, false means the focus has already been set and must not be
    // moved to the first control.
    return false;
}

void CAddKONoteDlg::DoDataExchange(platform::ui::DataExchange& exchange)
{
    // The exchange object decides the direction, so these same lines both fill the controls and
    // read them.
    exchange.ComboText(IDC_FROM, m_strFrom);
    exchange.ComboText(IDC_REASON, m_strReasonCode);
    exchange.Text(IDC_NOTE, m_strNote);
}
