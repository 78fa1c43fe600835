/*
 * Edits up to three sort keys as rows of a column combo and a pair of direction radios.
 * OnInitDialog fills the rows from m_sortIds and m_ascending, Reevaluate then enforces that no
 * filled row follows an empty one, and it runs again on each change of a combo. OnOK reads the
 * rows back into the same arrays, which are written nowhere else here, so the caller sets them
 * before the dialog runs and reads them after OK. Column id 0 means "no key" throughout.
 */
#include "browser/EditSortOptions.h"

#include "browser/PatientListColumns.h"
#include "browser/SortHeaderCtrl.h"
#include "foundation/Log.h"
#include "platform/Notice.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QRadioButton>

namespace {

using platform::DialogControlKind;

// Rows start at y 10, 36 and 62. The group start on each ascending radio keeps the rows' pairs
// apart, so that ticking a direction in one row leaves the others alone.
platform::DialogTemplate SortOptionsTemplate()
{
    platform::DialogTemplate t;
    t.id = CEditSortOptions::IDD;
    t.width = 236;
    t.height = 112;
    t.caption = "Sort options";
    t.fontFace = "MS Sans Serif";
    const char* labels[CEditSortOptions::kRows] = {"Order by:", "Then by:", "Then by:"};
    for (int row = 0; row < CEditSortOptions::kRows; ++row) {
        const int y = 10 + row * 26;
        t.Add(platform::IDC_STATIC, DialogControlKind::Label, 7, y + 2, 40, 8, labels[row]);
        t.Add(CEditSortOptions::kCombo[row], DialogControlKind::ComboBox, 50, y, 100, 120, "",
              platform::ControlStyle::DropDownList);
        t.Add(CEditSortOptions::kAscending[row], DialogControlKind::RadioButton, 158, y, 34, 12, "",
              platform::ControlStyle::GroupStart);
        t.Add(CEditSortOptions::kDescending[row], DialogControlKind::RadioButton, 194, y, 34, 12, "");
    }
    t.Add(platform::IDOK, DialogControlKind::Button, 124, 91, 50, 14, "OK", platform::ControlStyle::DefaultButton);
    t.Add(platform::IDCANCEL, DialogControlKind::Button, 179, 91, 50, 14, "Cancel");
    return t;
}

}  // namespace

CEditSortOptions::CEditSortOptions(bool hideServerColumns, QWidget* parent)
    : platform::ui::Dialog(SortOptionsTemplate(), parent), hideServerColumns_(hideServerColumns)
{}

// Gives the row's column id, or 0 for no key. Entry 0 of the combo is the blank one, hence the
// test for an index above 0, and a locked combo counts as empty.
int CEditSortOptions::ChosenId(int row) const
{
    auto* combo = qobject_cast<QComboBox*>(Item(kCombo[row]));
    return combo != nullptr && combo->isEnabled() && combo->currentIndex() > 0 ? combo->currentData().toInt() : 0;
}

bool CEditSortOptions::OnInitDialog()
{
    filling_ = true;
    for (int row = 0; row < kRows; ++row) {
        auto* combo = qobject_cast<QComboBox*>(Item(kCombo[row]));
        auto* up = qobject_cast<QRadioButton*>(Item(kAscending[row]));
        auto* down = qobject_cast<QRadioButton*>(Item(kDescending[row]));
        if (combo == nullptr || up == nullptr || down == nullptr) {
            VQ_LOG(3, "GUI Error\n");
            filling_ = false;
            return true;
        }
        combo->clear();
        combo->addItem(QString(), 0);
        for (const PatientListColumn& column : PatientListColumns)
            if (!(hideServerColumns_ && IsServerColumn(column.id)))
                combo->addItem(QString::fromStdString(column.title), column.id);
        const int key = m_sortIds[static_cast<std::size_t>(row)];
        // findData gives -1 for a column that is not offered, such as a server column while those
        // are hidden. The row then falls back to the blank entry, and Reevaluate empties the rows
        // below it: ids {5, 0, 7} keep only the first key, if 5 is offered.
        const int index = key != 0 ? combo->findData(key) : 0;
        combo->setCurrentIndex(index > 0 ? index : 0);
        if (index > 0)
            (m_ascending[static_cast<std::size_t>(row)] != 0 ? up : down)->setChecked(true);
        QObject::connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            if (!filling_)
                Reevaluate();
        });
    }
    filling_ = false;
    Reevaluate();
    return true;
}

// Walks the rows from the top; the first one without a column sets ended, and the rows after it
// are blanked and disabled. The empty row itself keeps its combo enabled, so it is where the next
// key can be chosen.
void CEditSortOptions::Reevaluate()
{
    bool ended = false;
    for (int row = 0; row < kRows; ++row) {
        auto* combo = qobject_cast<QComboBox*>(Item(kCombo[row]));
        auto* up = qobject_cast<QRadioButton*>(Item(kAscending[row]));
        auto* down = qobject_cast<QRadioButton*>(Item(kDescending[row]));
        if (ended) {
            // Blanking a combo emits currentIndexChanged, whose handler would call this method
            // again in the middle of the pass; the flag holds it back.
            filling_ = true;
            combo->setCurrentIndex(0);
            filling_ = false;
        }
        combo->setEnabled(!ended);
        const bool filled = !ended && combo->currentIndex() > 0;
        if (!filled) {
            // A pair's group keeps one radio ticked unless it is told otherwise for a moment.
            QButtonGroup* group = platform::GetRadioGroup(*this, kAscending[row]);
            if (group != nullptr)
                group->setExclusive(false);
            for (QRadioButton* radio : {up, down}) {
                radio->setChecked(false);
                radio->setIcon(QIcon());
                radio->setEnabled(false);
            }
            if (group != nullptr)
                group->setExclusive(true);
            ended = true;
            continue;
        }
        up->setIcon(QIcon(CSortHeaderCtrl::ArrowById(CSortHeaderCtrl::kAscendingArrowId)));
        down->setIcon(QIcon(CSortHeaderCtrl::ArrowById(CSortHeaderCtrl::kDescendingArrowId)));
        up->setEnabled(true);
        down->setEnabled(true);
        // A row that has just received a column has no direction yet and starts as ascending. A
        // direction already ticked is kept when the column changes.
        if (!up->isChecked() && !down->isChecked())
            up->setChecked(true);
    }
}

// Clears all 20 entries first, so whatever stood beyond the last filled row is gone and the keys
// end at the first 0. Column 12 descending, then 7 ascending, then a blank row gives ids {12, 7,
// 0, ...} and directions {0, 1, 0, ...}.
void CEditSortOptions::OnOK()
{
    m_sortIds.fill(0);
    m_ascending.fill(0);
    for (int row = 0; row < kRows; ++row) {
        const int id = ChosenId(row);
        if (id == 0)
            break;
        m_sortIds[static_cast<std::size_t>(row)] = id;
        auto* up = qobject_cast<QRadioButton*>(Item(kAscending[row]));
        m_ascending[static_cast<std::size_t>(row)] = up != nullptr && up->isChecked() ? 1 : 0;
    }
    EndDialog(platform::IDOK);
}
