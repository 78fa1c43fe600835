/*
 * Translates between one sort code, m_nSort, and two controls, a key combo and a pair of direction
 * radios. OnInitDialog splits the code into a table row and a direction, and OnOK joins them
 * again. Layout fills the combo from the same table, so a combo index is also a table index and
 * both methods rely on that.
 */
#include "browser/EditSortStudyListOptions.h"

#include "foundation/Log.h"
#include "platform/Notice.h"

#include <QComboBox>
#include <QRadioButton>

#include <exception>

namespace {

// The combo's entries with their ascending codes; descending is the code plus one.
constexpr struct {
    const char* text;
    // The codes do not follow the order of the entries, so a combo index has to go through the
    // table to become a code. Each key takes two consecutive codes, and a new one must leave both
    // free.
    int ascendingCode;
} kStudySortKeys[] = {{"Date", 1}, {"Mod", 5}, {"Region", 3}};

}  // namespace

platform::DialogTemplate CEditSortStudyListOptions::Layout()
{
    platform::DialogTemplate t;
    t.id = IDD;
    t.width = 186;
    t.height = 70;
    t.caption = "Sort options";
    t.fontFace = "MS Sans Serif";
    t.Add(platform::IDC_STATIC, platform::DialogControlKind::Label, 7, 9, 40, 9, "Order by:");
    platform::DialogControl& keys = t.Add(IDC_SORT_KEY, platform::DialogControlKind::ComboBox, 50, 7, 70, 60, "",
                                          platform::ControlStyle::DropDownList);
    for (const auto& key : kStudySortKeys)
        keys.items.emplace_back(key.text);
    t.Add(IDC_ASCENDING, platform::DialogControlKind::RadioButton, 126, 5, 56, 10, "Ascending",
          platform::ControlStyle::GroupStart);
    t.Add(IDC_DESCENDING, platform::DialogControlKind::RadioButton, 126, 18, 56, 10, "Descending");
    t.Add(platform::IDOK, platform::DialogControlKind::Button, 72, 49, 50, 14, "OK",
          platform::ControlStyle::DefaultButton);
    t.Add(platform::IDCANCEL, platform::DialogControlKind::Button, 129, 49, 50, 14, "Cancel");
    return t;
}

CEditSortStudyListOptions::CEditSortStudyListOptions(QWidget* parent) : platform::ui::Dialog(Layout(), parent)
{}

// Code 6 matches the second entry, 5 + 1, and ticks descending. A code outside the table, such as
// 0, leaves entry at -1: the combo shows no selection and ascending is ticked.
bool CEditSortStudyListOptions::OnInitDialog()
{
    try {
        auto* keys = qobject_cast<QComboBox*>(Item(IDC_SORT_KEY));
        int entry = -1;
        for (int i = 0; i < static_cast<int>(std::size(kStudySortKeys)); ++i)
            if (m_nSort == kStudySortKeys[i].ascendingCode || m_nSort == kStudySortKeys[i].ascendingCode + 1)
                entry = i;
        if (keys != nullptr)
            keys->setCurrentIndex(entry);
        const bool descending = entry >= 0 && m_nSort == kStudySortKeys[entry].ascendingCode + 1;
        if (auto* radio = qobject_cast<QRadioButton*>(Item(descending ? IDC_DESCENDING : IDC_ASCENDING)))
            radio->setChecked(true);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in CEditSortStudyListOptions::OnInitDialog: %s", e.what());
    }
    return true;
}

// Region with descending ticked gives 3 + 1 = 4. With nothing selected in the combo m_nSort keeps
// its old value, yet the dialog still ends with OK. The call that ends it stands after the try
// block, so a logged exception does not keep the dialog open.
void CEditSortStudyListOptions::OnOK()
{
    try {
        const auto* keys = qobject_cast<const QComboBox*>(Item(IDC_SORT_KEY));
        const int entry = keys != nullptr ? keys->currentIndex() : -1;
        if (entry >= 0 && entry < static_cast<int>(std::size(kStudySortKeys))) {
            const auto* descending = qobject_cast<const QRadioButton*>(Item(IDC_DESCENDING));
            m_nSort = kStudySortKeys[entry].ascendingCode + (descending != nullptr && descending->isChecked() ? 1 : 0);
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in CEditSortStudyListOptions::OnOK: %s", e.what());
    }
    EndDialog(platform::IDOK);
}
