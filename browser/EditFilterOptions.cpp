/*
 * Edits a set of state bits through four check boxes. One table pairs each box with its bit, and
 * both directions use it: opening the dialog ticks boxes from m_filterFlags, and OK gathers the
 * ticked boxes into a new value. The caller sets m_filterFlags before the dialog opens and reads
 * it after OK.
 */
#include "browser/EditFilterOptions.h"

#include "browser/VostListCtrlCustom.h"
#include "platform/Notice.h"

#include <QCheckBox>

#include <utility>

namespace {

using platform::DialogControlKind;

// Bit n belongs to the state whose text GetLoadStateText(n) supplies in the template below, so the
// two must be kept in step.
constexpr std::pair<int, int> kFilterBoxes[] = {{CEditFilterOptions::kRemote, 0x01},
                                                {CEditFilterOptions::kLocal, 0x02},
                                                {CEditFilterOptions::kViewed, 0x04},
                                                {CEditFilterOptions::kDone, 0x08}};

platform::DialogTemplate FilterOptionsTemplate()
{
    platform::DialogTemplate t;
    t.id = CEditFilterOptions::IDD;
    t.width = 200;
    t.height = 100;
    t.caption = "Patient filter";
    t.fontFace = "MS Sans Serif";
    t.Add(platform::IDC_STATIC, DialogControlKind::GroupBox, 7, 7, 186, 64,
          " Show patients with following local/remote state: ");
    t.Add(CEditFilterOptions::kRemote, DialogControlKind::CheckBox, 16, 20, 80, 10,
          CVostListCtrlCustom::GetLoadStateText(0));
    t.Add(CEditFilterOptions::kLocal, DialogControlKind::CheckBox, 16, 34, 80, 10,
          CVostListCtrlCustom::GetLoadStateText(1));
    t.Add(CEditFilterOptions::kViewed, DialogControlKind::CheckBox, 16, 48, 80, 10,
          CVostListCtrlCustom::GetLoadStateText(2));
    t.Add(CEditFilterOptions::kDone, DialogControlKind::CheckBox, 104, 20, 80, 10,
          CVostListCtrlCustom::GetLoadStateText(3), platform::ControlStyle::Disabled);
    t.Add(platform::IDOK, DialogControlKind::Button, 88, 79, 50, 14, "OK", platform::ControlStyle::DefaultButton);
    t.Add(platform::IDCANCEL, DialogControlKind::Button, 143, 79, 50, 14, "Cancel");
    return t;
}

}  // namespace

CEditFilterOptions::CEditFilterOptions(QWidget* parent) : platform::ui::Dialog(FilterOptionsTemplate(), parent)
{}

bool CEditFilterOptions::OnInitDialog()
{
    for (const auto& [id, bit] : kFilterBoxes)
        if (auto* box = qobject_cast<QCheckBox*>(Item(id)))
            box->setChecked((m_filterFlags & bit) != 0);
    // Disabling blocks clicks but leaves the tick alone, so OnOK still reads this box and bit 0x08
    // comes out as it went in.
    if (QWidget* done = Item(kDone))
        done->setEnabled(false);
    return true;
}

void CEditFilterOptions::OnOK()
{
    // With the default 0x10F all four boxes start ticked; unticking kViewed gives 0x01 | 0x02 |
    // 0x08 = 0x0B.
    int flags = 0;
    for (const auto& [id, bit] : kFilterBoxes)
        if (auto* box = qobject_cast<QCheckBox*>(Item(id)); box != nullptr && box->isChecked())
            flags |= bit;
    m_filterFlags = flags;
    EndDialog(platform::IDOK);
}
