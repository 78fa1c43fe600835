/*
 * Edits a working copy of the window/level presets, m_rows, shown in a tree widget whose top-level
 * item i stands for m_rows[i]. OnInitDialog fills both from the settings, and the add, edit and
 * delete handlers change both together, since a selected row is used directly as an index into the
 * vector. Selection changes reach UpdateButtons by signal. The settings are written only in
 * OnApply, so edits that are not applied leave them as they were.
 */
#include "browser/EditWindowsPreset.h"

#include "app/VostViewApp.h"
#include "foundation/Log.h"
#include "imageframe/AddWindowsLevelDlg.h"
#include "model/UtilitiesStudies.h"
#include "platform/Notice.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QTreeWidget>

#include <exception>
#include <utility>

namespace {

// The factory makes the preset list for the custom control whose class name is "PresetList" and
// answers null for others, so the name must stay the same here and in Layout. Single selection
// matters: SelectedRow looks at the first selected item only.
platform::DialogBuildOptions PresetPageOptions()
{
    platform::DialogBuildOptions options;
    options.factory = [](QWidget& dialog, const platform::DialogControl& control) -> QWidget* {
        if (control.className != "PresetList")
            return nullptr;
        auto* list = new QTreeWidget(&dialog);
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setAllColumnsShowFocus(true);
        list->setColumnCount(4);
        list->setHeaderLabels({"Modality", "Name", "Window", "Level"});
        const int widths[] = {70, 150, 135, 135};
        for (int column = 0; column < 4; ++column)
            list->setColumnWidth(column, widths[column]);
        list->setAlternatingRowColors(true);
        return list;
    };
    return options;
}

}  // namespace

platform::DialogTemplate CEditWindowsPreset::Layout()
{
    platform::DialogTemplate t;
    t.id = IDD;
    t.width = 260;
    t.height = 180;
    t.caption = "Window Level Presets";
    t.fontFace = "MS Sans Serif";
    t.Add(IDC_PRESET_LIST, platform::DialogControlKind::Custom, 7, 7, 246, 144).className = "PresetList";
    t.Add(IDC_ADD, platform::DialogControlKind::Button, 89, 158, 50, 14, "Add");
    t.Add(IDC_EDIT, platform::DialogControlKind::Button, 146, 158, 50, 14, "Edit");
    t.Add(IDC_DELETE, platform::DialogControlKind::Button, 203, 158, 50, 14, "Delete");
    return t;
}

CEditWindowsPreset::CEditWindowsPreset() : platform::ui::PropertyPage(Layout(), PresetPageOptions())
{
    const std::pair<int, void (CEditWindowsPreset::*)()> buttons[] = {{IDC_ADD, &CEditWindowsPreset::OnAdd},
                                                                      {IDC_EDIT, &CEditWindowsPreset::OnEdit},
                                                                      {IDC_DELETE, &CEditWindowsPreset::OnDelete}};
    // The handler is copied into h because a structured binding cannot be captured by its plain
    // name before C++20. Passing this as context ends the connections when the page is destroyed.
    for (const auto& [id, handler] : buttons)
        if (auto* button = qobject_cast<QAbstractButton*>(Item(id)))
            QObject::connect(button, &QAbstractButton::clicked, this, [this, h = handler] { (this->*h)(); });
    if (QTreeWidget* list = List())
        QObject::connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

QTreeWidget* CEditWindowsPreset::List() const
{
    return qobject_cast<QTreeWidget*>(Item(IDC_PRESET_LIST));
}

// Returns -1 without a list or a selection; callers test for that before indexing m_rows.
int CEditWindowsPreset::SelectedRow() const
{
    const QTreeWidget* list = List();
    if (list == nullptr)
        return -1;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

bool CEditWindowsPreset::OnInitDialog()
{
    try {
        m_rows.clear();
        if (QTreeWidget* list = List())
            list->clear();
        // Each preset is inserted at the current end, so the stored order is kept rather than
        // sorted.
        for (const Preset& preset : gDataFromINI->WindowsLevelPresets)
            InsertRow(static_cast<int>(m_rows.size()), preset);
        SelectRow(0);
        // Called directly as well, because an empty list selects nothing and so sends no selection
        // signal that would disable Edit and Delete.
        UpdateButtons();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in CEditWindowsPreset::OnInitDialog: %s", e.what());
    }
    return true;
}

// An index from 0 to the row count is accepted, the count itself meaning append. Anything else, or
// a missing list, returns before either side is touched, which keeps vector and list in step. The
// tree takes ownership of the new item.
void CEditWindowsPreset::InsertRow(int index, const Preset& preset)
{
    QTreeWidget* list = List();
    if (list == nullptr || index < 0 || index > static_cast<int>(m_rows.size()))
        return;
    m_rows.insert(m_rows.begin() + index, preset);
    auto* item = new QTreeWidgetItem({QString::fromStdString(preset.Modality), QString::fromStdString(preset.Name),
                                      QString::number(preset.Window), QString::number(preset.Level)});
    list->insertTopLevelItem(index, item);
}

void CEditWindowsPreset::InsertSorted(const Preset& preset)
{
    int index = CUtilities::FindPresetInsertIndex(m_rows, preset);
    // The dialog refuses a name already there; should one come back all the same, it goes last.
    if (index < 0)
        index = static_cast<int>(m_rows.size());
    InsertRow(index, preset);
    SelectRow(index);
}

// topLevelItem gives null for an index out of range, so SelectRow(0) on an empty list merely
// clears the selection.
void CEditWindowsPreset::SelectRow(int index)
{
    QTreeWidget* list = List();
    if (list == nullptr)
        return;
    QTreeWidgetItem* item = list->topLevelItem(index);
    if (item == nullptr) {
        list->clearSelection();
        return;
    }
    list->setCurrentItem(item);
    item->setSelected(true);
    list->setFocus();
}

void CEditWindowsPreset::UpdateButtons()
{
    const bool selected = SelectedRow() >= 0;
    for (const int id : {IDC_EDIT, IDC_DELETE})
        if (QWidget* button = Item(id))
            button->setEnabled(selected);
}

// The dialog fills a local record, so leaving it by anything but OK changes neither the rows nor
// the modified mark.
void CEditWindowsPreset::OnAdd()
{
    try {
        Preset record;
        // A new preset: no row and no parent page.
        CAddWindowsLevelDlg dialog(&m_rows, &record, -1);
        if (dialog.DoModal() != platform::IDOK)
            return;
        InsertSorted(record);
        SetModified(true);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in CEditWindowsPreset::OnAdd: %s", e.what());
    }
}

void CEditWindowsPreset::OnEdit()
{
    try {
        const int row = SelectedRow();
        if (row < 0)
            return;
        // Edits a copy, so a cancelled dialog leaves the row as it was.
        Preset record = m_rows[static_cast<std::size_t>(row)];
        CAddWindowsLevelDlg dialog(&m_rows, &record, row, this);
        if (dialog.DoModal() != platform::IDOK)
            return;
        // The old row goes before the new place is searched, because the edit may have changed
        // where the preset sorts and the old record must not be compared with its own replacement.
        // takeTopLevelItem hands the item over to the caller, hence the delete.
        m_rows.erase(m_rows.begin() + row);
        delete List()->takeTopLevelItem(row);
        InsertSorted(record);
        SetModified(true);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in CEditWindowsPreset::OnEdit: %s", e.what());
    }
}

void CEditWindowsPreset::OnDelete()
{
    try {
        const int row = SelectedRow();
        if (row < 0)
            return;
        const std::string question = "Do you want to delete preset " + m_rows[static_cast<std::size_t>(row)].Name;
        if (platform::MessageBox(question, CVostViewApp::kProductName,
                                 platform::MB_OKCANCEL | platform::MB_ICONQUESTION) != platform::IDOK)
            return;
        m_rows.erase(m_rows.begin() + row);
        delete List()->takeTopLevelItem(row);
        // Selects the row that moved up into the gap, or the new last one. With four rows,
        // deleting row 1 selects row 1 again, while deleting row 3 gives min(3, 2) = 2.
        if (!m_rows.empty())
            SelectRow(std::min(row, static_cast<int>(m_rows.size()) - 1));
        UpdateButtons();
        SetModified(true);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in CEditWindowsPreset::OnDelete: %s", e.what());
    }
}

// Replaces the whole stored list with the working copy and flags the profile as changed before the
// base class finishes the apply. An exception is logged and refuses the apply.
bool CEditWindowsPreset::OnApply()
{
    try {
        gDataFromINI->WindowsLevelPresets = m_rows;
        gDataFromINI->ProfileChanged = true;
        return platform::ui::PropertyPage::OnApply();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in CEditWindowsPreset::OnApply: %s", e.what());
        return false;
    }
}
