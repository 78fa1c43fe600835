/*
 * Builds and runs a dialog that edits a patient's name as five separate parts. The constructor
 * stores the full name, OnInitDialog splits it into the part fields, DoDataExchange ties those
 * fields to the edits, and OnOK joins them again into m_strName. Until OnOK succeeds, m_strName
 * holds the name that was passed in.
 */
#include "cache/EditPatientName.h"

#include "foundation/PersonName.h"
#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"

#include <utility>

using platform::DialogControl;
using platform::DialogControlKind;
using platform::IDC_STATIC;

platform::DialogTemplate CEditPatientName::Layout()
{
    platform::DialogTemplate layout;
    layout.id = IDD;
    layout.width = 250;
    layout.height = 150;
    layout.caption = "Rename patient";
    layout.fontFace = "MS Sans Serif";
    const auto label = [](int y, const char* text) {
        return DialogControl{IDC_STATIC, DialogControlKind::Label, 7, y, 236, 9, text};
    };
    // Edits end at 70 + 173 = 243, which leaves the same margin of 7 in the width of 250 as on the
    // left. Rows are 16 units apart, with each label 2 units below the top of its edit.
    const auto edit = [](int id, int y) { return DialogControl{id, DialogControlKind::Edit, 70, y, 173, 13, ""}; };
    layout.controls = {
        label(7, "The name on the CD/DVD may differ from the archive's."),
        label(18, "Enter the name to use on the CD/DVD:"),
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 34, 60, 9, "Family name:"},
        edit(IDC_FAMILY, 32),
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 50, 60, 9, "Given name:"},
        edit(IDC_GIVEN, 48),
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 66, 60, 9, "Middle name:"},
        edit(IDC_MIDDLE, 64),
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 82, 60, 9, "Prefix:"},
        edit(IDC_PREFIX, 80),
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 98, 60, 9, "Suffix:"},
        edit(IDC_SUFFIX, 96),
        DialogControl{IDC_KEEP, DialogControlKind::CheckBox, 7, 114, 236, 10, "Keep this name for later exports"},
        DialogControl{platform::IDOK, DialogControlKind::Button, 136, 130, 50, 14, "OK", false, false,
                      platform::ControlStyle::DefaultButton},
        DialogControl{platform::IDCANCEL, DialogControlKind::Button, 193, 130, 50, 14, "Cancel"},
    };
    return layout;
}

CEditPatientName::CEditPatientName(const std::string& name, QWidget* parent) : CEditPatientName(Layout(), name, parent)
{}

CEditPatientName::CEditPatientName(platform::DialogTemplate layout, const std::string& name, QWidget* parent)
    : platform::ui::Dialog(std::move(layout), parent), m_strName(name)
{}

bool CEditPatientName::OnInitDialog()
{
    // Splitting comes before the base class's step, so the part fields already hold the name when
    // that step runs.
    ParsePersonName(m_strName, m_given, m_middle, m_family, m_prefix, m_suffix);
    return platform::ui::Dialog::OnInitDialog();
}

void CEditPatientName::DoDataExchange(platform::ui::DataExchange& exchange)
{
    // A derived dialog calls this first and then adds its own controls, so each ID here must match
    // one in the layout it passes.
    exchange.Text(IDC_FAMILY, m_family);
    exchange.Text(IDC_GIVEN, m_given);
    exchange.Text(IDC_MIDDLE, m_middle);
    exchange.Text(IDC_PREFIX, m_prefix);
    exchange.Text(IDC_SUFFIX, m_suffix);
    exchange.Check(IDC_KEEP, m_nKeep);
}

void CEditPatientName::OnOK()
{
    // When the exchange fails the dialog stays open and m_strName is unchanged.
    if (!UpdateData(true))
        return;
    // Joins the parts as just read from the edits. For example, "Doe^Jane^^^" ends up as
    // "Doe^Jane", while an empty part in the middle keeps its separator; if all parts are empty
    // the name becomes empty.
    ComposePersonName(m_strName, m_given, m_middle, m_family, m_prefix, m_suffix, true);
    // Without the empty trailing parts, as names are stored: an unchanged name compares equal.
    while (!m_strName.empty() && m_strName.back() == '^')
        m_strName.pop_back();
    EndDialog(platform::IDOK);
}
