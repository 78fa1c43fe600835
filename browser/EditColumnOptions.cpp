/*
 * Lets the user pick and order list columns by moving entries between two list widgets, each item
 * carrying its column id as user data. While the dialog is open the right-hand list is the working
 * state: the left-hand list is derived from it after each add, remove or reset, and m_columns is
 * read at the start and written back only on OK. Button states follow from the selections, so they
 * are recomputed after selection changes and after each completed command.
 */
#include "browser/EditColumnOptions.h"

#include "browser/PatientListColumns.h"
#include "foundation/Log.h"
#include "platform/Notice.h"

#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace {

using platform::DialogControlKind;

platform::DialogTemplate ColumnOptionsTemplate()
{
    platform::DialogTemplate t;
    t.id = CEditColumnOptions::IDD;
    t.width = 300;
    t.height = 176;
    t.caption = "Column options";
    t.fontFace = "MS Sans Serif";
    using C = CEditColumnOptions;
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 7, 7, 110, 8, "Available columns:");
    t.Add(C::kAvailable, DialogControlKind::ListBox, 7, 18, 110, 128);
    t.Add(C::kAdd, DialogControlKind::Button, 124, 30, 52, 14, "Add ->");
    t.Add(C::kRemove, DialogControlKind::Button, 124, 50, 52, 14, "<- Remove");
    t.Add(C::kUp, DialogControlKind::Button, 124, 80, 52, 14, "Up");
    t.Add(C::kDown, DialogControlKind::Button, 124, 100, 52, 14, "Down");
    t.Add(C::kReset, DialogControlKind::Button, 124, 132, 52, 14, "Reset");
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 183, 7, 110, 8, "Current column set:");
    t.Add(C::kCurrent, DialogControlKind::ListBox, 183, 18, 110, 128);
    t.Add(platform::IDOK, DialogControlKind::Button, 188, 155, 50, 14, "OK", platform::ControlStyle::DefaultButton);
    t.Add(platform::IDCANCEL, DialogControlKind::Button, 243, 155, 50, 14, "Cancel");
    return t;
}

// Gives 0 when there is no item, the same value that marks an unused slot in m_columns, so callers
// can treat 0 as "no column".
int ColumnOptionsIdOf(const QListWidgetItem* item)
{
    return item != nullptr ? item->data(Qt::UserRole).toInt() : 0;
}

}  // namespace

CEditColumnOptions::CEditColumnOptions(bool hideServerColumns, QWidget* parent)
    : platform::ui::Dialog(ColumnOptionsTemplate(), parent), hideServerColumns_(hideServerColumns)
{}

// Searches for the first 0, so ids behind a gap don't count: {3, 7, 0, 5} gives 2. With all 20
// slots used there is no 0, find returns end() and the result is 20.
int CEditColumnOptions::GetColumnCount() const
{
    const auto end = std::find(m_columns.begin(), m_columns.end(), 0);
    return static_cast<int>(end - m_columns.begin());
}

QListWidget* CEditColumnOptions::List(int id) const
{
    return qobject_cast<QListWidget*>(Item(id));
}

bool CEditColumnOptions::Offered(int id) const
{
    return !(hideServerColumns_ && IsServerColumn(id));
}

// An id without a table entry is logged and skipped, so the list may not grow. Callers that append
// therefore pass a fresh count() each time instead of their own loop index.
void CEditColumnOptions::AddCurrent(int id, int row)
{
    const PatientListColumn* column = FindPatientListColumn(id);
    if (column == nullptr) {
        VQ_LOG(3, "Illegal column type\n");
        return;
    }
    auto* item = new QListWidgetItem(QString::fromStdString(column->title));
    item->setData(Qt::UserRole, id);
    // The list widget takes ownership of the item here.
    List(kCurrent)->insertItem(row, item);
}

// Lists the table's columns that are offered and not yet on the right, in table order, so the
// right-hand list must be up to date before the call. Then it selects the entry with selectId if
// that is not 0 and is found, otherwise the row nearest to selectRow; 0 and -1 together select
// nothing.
void CEditColumnOptions::RebuildAvailable(int selectId, int selectRow)
{
    QListWidget* available = List(kAvailable);
    QListWidget* current = List(kCurrent);
    available->clear();
    for (const PatientListColumn& column : PatientListColumns) {
        // Id 19 never appears on the left, though Reset places it on the right like any other
        // entry of the table.
        if (column.id == 19 || !Offered(column.id))
            continue;
        bool used = false;
        for (int i = 0; i < current->count(); ++i)
            used = used || ColumnOptionsIdOf(current->item(i)) == column.id;
        if (used)
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(column.title));
        item->setData(Qt::UserRole, column.id);
        available->addItem(item);
    }
    int row = -1;
    for (int i = 0; i < available->count() && selectId != 0; ++i)
        if (ColumnOptionsIdOf(available->item(i)) == selectId)
            row = i;
    // The clamp matters after the last entry was taken: with five entries and row 4 added, four
    // remain and min(4, 3) selects row 3.
    if (row < 0 && selectRow >= 0 && available->count() > 0)
        row = std::min(selectRow, available->count() - 1);
    available->setCurrentRow(row);
}

bool CEditColumnOptions::OnInitDialog()
{
    QListWidget* available = List(kAvailable);
    QListWidget* current = List(kCurrent);
    if (available == nullptr || current == nullptr) {
        VQ_LOG(3, "GUI Error\n");
        return true;
    }
    for (int i = 0; i < GetColumnCount(); ++i)
        if (Offered(m_columns[static_cast<std::size_t>(i)]))
            AddCurrent(m_columns[static_cast<std::size_t>(i)], current->count());
    RebuildAvailable(0, -1);
    // Connected only after both lists are filled, so UpdateButtons doesn't run on half-built
    // lists; the direct call below sets the first state.
    QObject::connect(available, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    QObject::connect(current, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    UpdateButtons();
    return true;
}

void CEditColumnOptions::UpdateButtons()
{
    QListWidget* available = List(kAvailable);
    QListWidget* current = List(kCurrent);
    // Qt can keep a current item that isn't selected, so both are checked; -1 stands for no
    // selection.
    const int row =
        current->currentItem() != nullptr && current->currentItem()->isSelected() ? current->currentRow() : -1;
    const bool availableChosen = available->currentItem() != nullptr && available->currentItem()->isSelected();
    Item(kAdd)->setEnabled(availableChosen);
    Item(kRemove)->setEnabled(row >= 0);
    Item(kUp)->setEnabled(current->count() > 1 && row > 0);
    Item(kDown)->setEnabled(current->count() > 1 && row >= 0 && row < current->count() - 1);
}

void CEditColumnOptions::OnCommand(int id)
{
    try {
        QListWidget* available = List(kAvailable);
        QListWidget* current = List(kCurrent);
        const int row =
            current->currentItem() != nullptr && current->currentItem()->isSelected() ? current->currentRow() : -1;
        if (id == kAdd) {
            // Read before the rebuild empties the list. Passed on as selectRow, it selects the
            // entry that moves up into the gap, so repeated Add clicks walk down the list.
            const int availableRow = available->currentRow();
            const int columnId = ColumnOptionsIdOf(available->currentItem());
            if (columnId == 0)
                return;
            // Inserts right behind the selected column, or at the end when none is selected.
            const int at = row >= 0 ? row + 1 : current->count();
            AddCurrent(columnId, at);
            current->setCurrentRow(at);
            RebuildAvailable(0, availableRow);
        } else if (id == kRemove) {
            if (row < 0)
                return;
            const int columnId = ColumnOptionsIdOf(current->item(row));
            // takeItem gives up the list's ownership, so the item has to be deleted here. Its id
            // is read first because RebuildAvailable uses it to select the column on the left.
            delete current->takeItem(row);
            current->setCurrentRow(current->count() > 0 ? std::min(row, current->count() - 1) : -1);
            RebuildAvailable(columnId, -1);
        } else if (id == kUp || id == kDown) {
            const int to = id == kUp ? row - 1 : row + 1;
            // Row must be tested by itself: without a selection it is -1, and Down would make `to`
            // 0, a valid-looking target.
            if (row < 0 || to < 0 || to >= current->count())
                return;
            // The target index holds for the list after the removal: moving B down in A, B, C
            // leaves A, C, and inserting at 2 gives A, C, B. The same item goes back in, so
            // nothing is deleted.
            QListWidgetItem* item = current->takeItem(row);
            current->insertItem(to, item);
            current->setCurrentRow(to);
        } else if (id == kReset) {
            current->clear();
            for (const PatientListColumn& column : PatientListColumns)
                if (Offered(column.id))
                    AddCurrent(column.id, current->count());
            RebuildAvailable(0, -1);
        }
        UpdateButtons();
    } catch (const std::exception& e) {
        VQ_LOG(3, "Exception in CEditColumnOptions::OnCommand(): %s\n", e.what());
    }
}

void CEditColumnOptions::OnOK()
{
    QListWidget* current = List(kCurrent);
    // Clearing first leaves zeros behind the last id, which GetColumnCount relies on to find the
    // end. The loop stops at the array's 20 slots.
    m_columns.fill(0);
    for (int i = 0; current != nullptr && i < current->count() && i < static_cast<int>(m_columns.size()); ++i)
        m_columns[static_cast<std::size_t>(i)] = ColumnOptionsIdOf(current->item(i));
    EndDialog(platform::IDOK);
}
