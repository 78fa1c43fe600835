/*
 * Edits a single preset through a modal dialog and writes it back only once every check in OnOK
 * has passed. The constructor gathers the modality groups, OnInitDialog puts them in the list, and
 * LoadPreset then selects the group and fills the fields. OnOK checks name, group, uniqueness and
 * numbers in that order, and StorePreset copies the result to the caller's preset. Name, window
 * and level travel through members, but the modality lives only in the combo box.
 */
#include "imageframe/AddWindowsLevelDlg.h"

#include "foundation/StringUtils.h"
#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"

#include <QComboBox>
#include <QLineEdit>

using platform::DialogControl;
using platform::DialogControlKind;
using platform::IDC_STATIC;

platform::DialogTemplate CAddWindowsLevelDlg::Layout()
{
    platform::DialogTemplate layout;
    layout.id = IDD;
    layout.width = 186;
    layout.height = 100;
    layout.caption = "Edit Windows Preset";
    layout.fontFace = "MS Sans Serif";
    layout.controls = {
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 9, 55, 9, "Preset Name: "},
        DialogControl{IDC_NAME, DialogControlKind::Edit, 65, 7, 114, 13, ""},
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 26, 55, 9, "Modality: "},
        DialogControl{IDC_MODALITY, DialogControlKind::ComboBox, 65, 24, 114, 80, "", false, false,
                      platform::ControlStyle::DropDownList},
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 43, 55, 9, "Window:"},
        DialogControl{IDC_WINDOW, DialogControlKind::Edit, 65, 41, 60, 13, ""},
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 60, 55, 9, "Level: "},
        DialogControl{IDC_LEVEL, DialogControlKind::Edit, 65, 58, 60, 13, ""},
        DialogControl{platform::IDOK, DialogControlKind::Button, 72, 79, 50, 14, "OK", false, false,
                      platform::ControlStyle::DefaultButton},
        DialogControl{platform::IDCANCEL, DialogControlKind::Button, 129, 79, 50, 14, "Cancel"},
    };
    return layout;
}

// The two pointers are kept, not copied from, so the rows and the preset must outlive the dialog.
// When there are no settings the group list stays empty, and OnOK then finds no group selected.
CAddWindowsLevelDlg::CAddWindowsLevelDlg(const std::vector<Preset>* rows, Preset* preset, int editedIndex,
                                         QWidget* parent)
    : platform::ui::Dialog(Layout(), parent), m_rows(rows), m_preset(preset), m_nEdited(editedIndex)
{
    if (gDataFromINI != nullptr) {
        for (const std::string& group : gDataFromINI->Modalities) {
            if (group != "ALL")
                m_groups.push_back(group);
        }
    }
}

int CAddWindowsLevelDlg::DoModal()
{
    // With a null preset the members keep whatever the caller has put in them.
    if (m_preset != nullptr) {
        m_strName = m_preset->Name;
        m_nWindow = m_preset->Window;
        m_nLevel = m_preset->Level;
    }
    return platform::ui::Dialog::DoModal();
}

bool CAddWindowsLevelDlg::OnInitDialog()
{
    platform::ui::Dialog::OnInitDialog();
    setWindowTitle(m_nEdited == -1 ? "Add Window/Level preset" : "Edit Window/Level preset");
    if (auto* combo = platform::GetDlgItemAs<QComboBox>(*this, IDC_MODALITY)) {
        combo->clear();
        for (const std::string& group : m_groups)
            combo->addItem(QString::fromStdString(group));
    }
    // Must follow the filling of the list, since LoadPreset looks for the preset's group among the
    // items.
    LoadPreset();
    return true;
}

void CAddWindowsLevelDlg::LoadPreset()
{
    if (m_preset == nullptr)
        return;
    if (auto* combo = platform::GetDlgItemAs<QComboBox>(*this, IDC_MODALITY)) {
        // An unknown group falls back to the first item: with CT and MR listed, a preset of group
        // "XA" shows CT, and OK would store CT. An empty list gives -1, no selection.
        int index = combo->count() > 0 ? 0 : -1;
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).toStdString() == m_preset->Modality) {
                index = i;
                break;
            }
        }
        combo->setCurrentIndex(index);
    }
    m_strName = m_preset->Name;
    m_nWindow = m_preset->Window;
    m_nLevel = m_preset->Level;
    // Moves the members into the controls; the opposite direction is UpdateData(true) in OnOK.
    UpdateData(false);
}

void CAddWindowsLevelDlg::StorePreset()
{
    if (m_preset == nullptr)
        return;
    // The modality is read from the control, so this has to run while the controls still exist.
    // With no selection the preset keeps its old modality.
    const auto* combo = platform::GetDlgItemAs<QComboBox>(*this, IDC_MODALITY);
    m_preset->Name = m_strName;
    m_preset->Window = m_nWindow;
    m_preset->Level = m_nLevel;
    if (combo != nullptr && combo->currentIndex() >= 0)
        m_preset->Modality = combo->currentText().toStdString();
}

bool CAddWindowsLevelDlg::IsNameUnique(const std::string& group, const std::string& name) const
{
    if (m_rows == nullptr)
        return true;
    for (int i = 0; i < static_cast<int>(m_rows->size()); ++i) {
        // Lets an edited preset keep its own name. When adding, the index is -1, which matches no
        // row, so all are compared. If row 2 is CT "Lung", saving it unchanged passes, while a new
        // CT "Lung" is refused and an MR "Lung" is accepted.
        if (i == m_nEdited)
            continue;
        const Preset& row = (*m_rows)[static_cast<std::size_t>(i)];
        if (row.Modality == group && row.Name == name)
            return false;
    }
    return true;
}

void CAddWindowsLevelDlg::DoDataExchange(platform::ui::DataExchange& exchange)
{
    exchange.Text(IDC_NAME, m_strName);
    // The window must lie within 10 to 65535; the level may be negative and covers the signed
    // 16-bit range.
    exchange.Int(IDC_WINDOW, m_nWindow, 10, 65535);
    exchange.Int(IDC_LEVEL, m_nLevel, -32768, 32767);
}

void CAddWindowsLevelDlg::FocusName()
{
    if (QWidget* name = Item(IDC_NAME))
        name->setFocus();
}

void CAddWindowsLevelDlg::OnOK()
{
    const auto* nameEdit = platform::GetDlgItemAs<QLineEdit>(*this, IDC_NAME);
    const auto* combo = platform::GetDlgItemAs<QComboBox>(*this, IDC_MODALITY);
    if (nameEdit == nullptr || combo == nullptr)
        return;
    // Trimmed before both the blank test and the uniqueness test, so " Lung " counts as "Lung".
    const std::string name = Trim(nameEdit->text().toStdString());
    if (name.empty()) {
        platform::MessageBox("Preset Name cannot be blank.", "Error", platform::MB_OK | platform::MB_ICONERROR);
        FocusName();
        return;
    }
    // Without a group the preset could not be found again under any modality.
    if (combo->currentIndex() < 0) {
        platform::MessageBox("Select a modality group.", "Error", platform::MB_OK | platform::MB_ICONERROR);
        if (QWidget* modality = Item(IDC_MODALITY))
            modality->setFocus();
        return;
    }
    const std::string group = combo->currentText().toStdString();
    if (!IsNameUnique(group, name)) {
        platform::MessageBox("The Preset Name " + name + " already exists in group of " + group + " modality",
                             "VostQuil", platform::MB_OK);
        FocusName();
        return;
    }
    // On failure the dialog stays open and the preset is untouched.
    if (!UpdateData(true))
        return;
    // UpdateData has just put the raw text of the edit into m_strName, so the trimmed name is set
    // after it and before StorePreset copies it.
    m_strName = name;
    StorePreset();
    EndDialog(platform::IDOK);
}
