// The patient view's column sets: making and sizing the columns, the two sets and their stored
// texts, and the column, sort, filter and reset commands of the list's context menu.

#include "browser/EditColumnOptions.h"
#include "browser/EditFilterOptions.h"
#include "browser/EditSortOptions.h"
#include "browser/PatientFormView.h"
#include "browser/PatientListColumns.h"
#include "foundation/Log.h"
#include "platform/Notice.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

int PatientColumnsUsableWidth(CVostListCtrlCustom& list)
{
    return list.GetUsableClientRect().width();
}

// Cuts a width to the column's maximum and drops the fraction: KEYIMAGES in a 2000-pixel list asks
// for 40 and gets 30. A column without a maximum is still compared with the largest int, which
// keeps the cast in range.
int PatientColumnsCapped(const PatientListColumn& column, double width)
{
    const double capped = std::min(width, static_cast<double>(column.maxWidth));
    return static_cast<int>(capped);
}

}  // namespace

// Rebuilds the columns from a list of ids, sized by the table's default shares. The old columns go
// before the new ones are made, so after a false result the list may hold only some of them.
bool CPatientFormView::setColumns(const int* ids, int count)
{
    try {
        list_->DeleteAllColumns();
        const int total = PatientColumnsUsableWidth(*list_);
        // Unknown ids are dropped before any width is worked out, so that the loop below can tell
        // which column is really the last.
        std::vector<const PatientListColumn*> known;
        for (int i = 0; i < count && i < ColumnSet::kMax; ++i)
            if (const PatientListColumn* column = FindPatientListColumn(ids[i]))
                known.push_back(column);
        int sum = 0;
        double shares = 0;
        for (std::size_t i = 0; i < known.size(); ++i) {
            const PatientListColumn& column = *known[i];
            // The last column takes what the others leave: NAME, ID and DATE in 1000 pixels get
            // 180, 100 and 720.
            const double width =
                i + 1 < known.size() ? std::floor(total * column.widthShare) : static_cast<double>(total - sum);
            const int pixels = PatientColumnsCapped(column, width);
            sum += pixels;
            shares += column.widthShare;
            // Index 0 belongs to the hidden column, so the first known column goes in at 1. A
            // remainder below zero becomes width 0.
            list_->InsertColumn(static_cast<int>(i) + 1, column.shortTitle, column.id, std::max(pixels, 0));
        }
        // Stores the factor that brings the shown shares up to 1, for resetColumnsWidthDef: 0.18 +
        // 0.1 + 0.06 = 0.34 gives about 2.94. With no known column the previous factor stays,
        // which also avoids a division by zero.
        if (shares > 0)
            widthScale_ = 1.0 / shares;
        list_->CollectColumnWidths();
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(3, "\nException in BOOL CPatientFormView::setColumns(): %s", e.what());
        return false;
    }
}

// Gives the existing columns their default widths, scaled to fill the list. It relies on the
// factor left by the last setColumns: NAME, ID and DATE in 1000 pixels now get 529, 294 and, as
// the remainder, 177.
bool CPatientFormView::resetColumnsWidthDef()
{
    try {
        const int total = PatientColumnsUsableWidth(*list_);
        const int count = list_->GetColumnCount();
        int sum = 0;
        for (int position = 1; position < count; ++position) {
            // The loop runs over positions but setColumnWidth takes an index, so each position is
            // turned into an id and the id into an index.
            const int id = list_->GetColumnId(position, true);
            const int index = list_->FindColumnById(id, false);
            const PatientListColumn* column = FindPatientListColumn(id);
            int pixels = 0;
            if (column != nullptr) {
                const double width = position + 1 < count ? std::floor(total * column->widthShare * widthScale_)
                                                          : static_cast<double>(total - sum);
                pixels = std::max(PatientColumnsCapped(*column, width), 0);
            }
            sum += pixels;
            if (index > 0)
                list_->setColumnWidth(index, pixels);
        }
        list_->CollectColumnWidths();
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(1, "\nException in CPatientFormView::resetColumnsWidthDef(): %s", e.what());
        return false;
    }
}

// Applies the kept width fractions to the list's present width: 0.25 is 200 pixels of 800 and 300
// of 1200. The widths are not collected again afterwards, so the fractions stay as they were.
bool CPatientFormView::resetColumnsWidth()
{
    try {
        const int total = PatientColumnsUsableWidth(*list_);
        const std::vector<double>& fractions = list_->WidthFractions();
        for (int position = 1; position < list_->GetColumnCount(); ++position) {
            const int id = list_->GetColumnId(position, true);
            const int index = list_->FindColumnById(id, false);
            // The hidden column has no fraction, so position 1 reads slot 0. A column without a
            // fraction keeps its width.
            const auto slot = static_cast<std::size_t>(position - 1);
            if (id == 0 || index <= 0 || slot >= fractions.size())
                continue;
            list_->setColumnWidth(index,
                                  std::max(0, static_cast<int>(static_cast<std::int16_t>(total * fractions[slot]))));
        }
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(1, "\nException in CPatientFormView::resetColumnsWidth(): %s", e.what());
        return false;
    }
}

ColumnSet CPatientFormView::ActiveColumnSet() const
{
    ColumnSet set;
    const std::vector<double>& fractions = list_->WidthFractions();
    // The hidden column is not counted. A list with no columns at all gives -1, which skips the
    // loop below and is the reason ApplyStoredLayout raises the count to 0.
    set.count = std::min(list_->GetColumnCount() - 1, ColumnSet::kMax);
    for (int position = 1; position <= set.count; ++position) {
        const auto slot = static_cast<std::size_t>(position - 1);
        set.ids[slot] = list_->GetColumnId(position, true);
        set.widths[slot] = slot < fractions.size() ? fractions[slot] : 0.0;
    }
    for (std::size_t k = 0; k < ColumnSet::kMax; ++k) {
        set.sortIds[k] = list_->SortIds()[k];
        set.ascending[k] = list_->SortAscending()[k];
    }
    return set;
}

// Puts a stored set on the list: columns, then widths, then sort order.
void CPatientFormView::ApplyStoredLayout(const ColumnSet& set)
{
    setColumns(set.ids.data(), set.count);
    // The fractions must be written after setColumns, which ends by collecting the widths of its
    // own default layout. resetColumnsWidth then turns them into pixels.
    std::vector<double>& fractions = list_->WidthFractions();
    fractions.assign(set.widths.begin(), set.widths.begin() + std::max(set.count, 0));
    resetColumnsWidth();
    list_->Sort(set.sortIds.data(), set.ascending.data(), set.SortCount());
}

// Exchanges the set on the list with the one kept in storedSet_. It leaves dicomdirMode_ alone,
// yet SerializeColumnSettings uses that flag to tell which set is which, so a swap and a mode
// change belong together.
void CPatientFormView::SwapColumnSets()
{
    try {
        // The copy is needed because the next line overwrites storedSet_ with the list's present
        // layout, which has to be read before the columns are rebuilt.
        const ColumnSet local = storedSet_;
        storedSet_ = ActiveColumnSet();
        ShowList(false);
        ApplyStoredLayout(local);
        ShowList(true);
    } catch (const std::exception& e) {
        VQ_LOG(1, "\nException in CPatientFormView::SwapColumnSets(): %s", e.what());
        ShowList(true);
    }
}

// The set on the list belongs to the current mode and storedSet_ to the other one, so in DICOMDIR
// mode the list's layout goes to dicomDir and the stored set to normal.
void CPatientFormView::SerializeColumnSettings(std::string& normal, std::string& dicomDir) const
{
    const int flags = patients_ != nullptr ? patients_->FilterFlags : kDefaultListFilterFlags;
    const ColumnSet active = ActiveColumnSet();
    if (dicomdirMode_) {
        normal = SerializeColumnSet(storedSet_, flags, true);
        dicomDir = SerializeColumnSet(active, flags, false);
    } else {
        normal = SerializeColumnSet(active, flags, true);
        dicomDir = SerializeColumnSet(storedSet_, flags, false);
    }
}

// A changed filter can add or remove rows and needs a full load; otherwise the rows stay and only
// their cells are written again.
void CPatientFormView::RefillOrReload(bool filterChanged)
{
    if (filterChanged) {
        // The selection is saved as keys because the load rebuilds the rows. With no row selected,
        // the keys saved earlier stay.
        if (const LS_item* row = GetSelectedRowData(); row != nullptr && row->patient != nullptr) {
            selectedPatientKey_ = row->patient->id.GetKey();
            selectedStudyKey_ = row->studyKey;
        }
        loadDataIntoListCtrl();
        return;
    }
    for (int row = 0; row < list_->GetItemCount(); ++row)
        if (const LS_item* item = list_->GetItemData(row))
            updateColumns(row, item->patient, item->studyIndex, nullptr);
}

// Takes both stored texts: the one for the current mode goes onto the list, the other into
// storedSet_.
void CPatientFormView::ApplyColumnSet(const std::string& normal, const std::string& dicomDir)
{
    try {
        int activeFlags = kDefaultListFilterFlags;
        int otherFlags = kDefaultListFilterFlags;
        ColumnSet local;
        DeserializeColumnSettings(dicomdirMode_ ? dicomDir : normal, activeFlags, local, dicomdirMode_);
        DeserializeColumnSettings(dicomdirMode_ ? normal : dicomDir, otherFlags, storedSet_, !dicomdirMode_);
        // The flags live in the normal set's text only.
        const int flags = dicomdirMode_ ? otherFlags : activeFlags;
        ShowList(false);
        bool filterChanged = false;
        if (patients_ != nullptr) {
            // Compared before the assignment, since afterwards the old flags are lost. The new
            // flags must be in the collection before RefillOrReload runs.
            filterChanged = patients_->FilterFlags != flags;
            patients_->FilterFlags = flags;
        }
        ApplyStoredLayout(local);
        RefillOrReload(filterChanged);
        ShowList(true);
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CPatientFormView::ApplyColumnSet: %s\n", e.what());
        ShowList(true);
    }
}

// Resets the filter flags, columns, widths and sort order of the current mode. The other mode's
// set in storedSet_ is not touched.
void CPatientFormView::ResetListPreferences()
{
    try {
        ShowList(false);
        bool filterChanged = false;
        if (patients_ != nullptr) {
            filterChanged = patients_->FilterFlags != kDefaultListFilterFlags;
            patients_->FilterFlags = kDefaultListFilterFlags;
        }
        const ColumnSet defaults = DefaultColumnSet(dicomdirMode_);
        setColumns(defaults.ids.data(), defaults.count);
        resetColumnsWidthDef();
        // Sorts by NAME (4) ascending, then DATE (10) descending. With one row per patient only
        // the name is used.
        const int ids[] = {4, 10};
        const unsigned char ascending[] = {1, 0};
        list_->Sort(ids, ascending, LinePerStudy() ? 2 : 1);
        RefillOrReload(filterChanged);
        ShowList(true);
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CBaseFrame::OnResetListPreferences(): %s\n", e.what());
        ShowList(true);
    }
}

void CPatientFormView::EditColumnOptions()
{
    try {
        CEditColumnOptions dialog(dicomdirMode_, this);
        const ColumnSet active = ActiveColumnSet();
        std::copy(active.ids.begin(), active.ids.end(), dialog.m_columns.begin());
        if (dialog.DoModal() != platform::IDOK)
            return;
        // Hidden only after OK, so cancelling leaves the list as it was. New columns start at
        // default widths, and their cells are filled by RefillOrReload without a full load.
        ShowList(false);
        setColumns(dialog.m_columns.data(), dialog.GetColumnCount());
        resetColumnsWidthDef();
        list_->Sort();
        RefillOrReload(false);
        ShowList(true);
    } catch (const std::exception& e) {
        VQ_LOG(3, "\nException in CPatientFormView::EditColumnOptions(): %s", e.what());
        ShowList(true);
    }
}

void CPatientFormView::EditSortOptions()
{
    try {
        CEditSortOptions dialog(dicomdirMode_, this);
        dialog.m_sortIds = list_->SortIds();
        dialog.m_ascending = list_->SortAscending();
        if (dialog.DoModal() != platform::IDOK)
            return;
        list_->Sort(dialog.m_sortIds.data(), dialog.m_ascending.data(), ColumnSet::kMax);
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CBaseFrame::OnPatientListSortOptions(): %s\n", e.what());
    }
}

// The flags live in the patient collection, so without one there is nothing to edit. OK forces a
// full load even when the flags are unchanged.
void CPatientFormView::EditFilterOptions()
{
    try {
        if (patients_ == nullptr)
            return;
        CEditFilterOptions dialog(this);
        dialog.m_filterFlags = patients_->FilterFlags;
        if (dialog.DoModal() != platform::IDOK)
            return;
        patients_->FilterFlags = dialog.m_filterFlags;
        RefillOrReload(true);
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CPatientFormView::EditFilterOptions: %s\n", e.what());
        ShowList(true);
    }
}

// The chosen command runs through the frame's router, so no menu appears without one. A result of
// 0 means nothing was chosen.
void CPatientFormView::ShowListMenu(const QPoint& screenPoint)
{
    if (frame_ == nullptr || frame_->GetCommandRouter() == nullptr)
        return;
    platform::ui::Menu menu;
    menu.AppendCommand(kColumnOptionsCommand, "&Column options");
    menu.AppendCommand(kSortOptionsCommand, "&Sort options");
    menu.AppendCommand(kFilterOptionsCommand, "&Filter options");
    menu.AppendCommand(kResetListCommand, "Reset list preferences");
    menu.AppendCommand(kApplyListCommand, "Apply list preferences");
    menu.AppendCommand(kRefreshCommand, "Refresh");
    platform::ui::CommandRouter& router = *frame_->GetCommandRouter();
    const platform::UINT chosen = platform::ui::TrackPopupMenu(menu, screenPoint, router);
    if (chosen != 0)
        router.Execute(chosen);
}

// A header click ends the accession search before sorting. Ctrl is passed on as SortList's add
// argument, and id 0, the hidden column, is ignored.
void CPatientFormView::OnHeaderClicked(int columnIndex, bool ctrl)
{
    if (accession_ != nullptr)
        accession_->active = false;
    const int id = list_->GetColumnId(columnIndex, false);
    if (id != 0)
        SortList(id, ctrl, false);
}
