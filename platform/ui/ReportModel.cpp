/*
 * Holds the rows of a list in memory and serves them to Qt's views as a flat table. Each change to
 * what is shown is announced through the matching model signals, because views keep their own
 * state by row and would go stale otherwise. Sort rearranges the rows themselves, so a row index
 * means the same to the program and to the view. Colours and fonts are not stored but asked of the
 * style callback whenever a view requests them.
 */
#include "platform/ui/ReportModel.h"

#include "platform/ui/ShownText.h"

#include <algorithm>
#include <numeric>

namespace platform {

ReportModel::ReportModel(QObject* parent) : QAbstractTableModel(parent)
{}

void ReportModel::SetColumns(std::vector<ReportColumn> columns)
{
    // A reset makes attached views drop their selection and current row, as the old indices mean
    // nothing with new columns.
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

int ReportModel::ColumnOfId(int id) const
{
    // If an id occurs twice, the first column with it is found.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void ReportModel::SetRows(std::vector<ReportRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ReportModel::InsertRow(int index, ReportRow row)
{
    // Clamped before the announcement, which must name the real position: with 3 rows, 10 becomes
    // 3 (append) and -5 becomes 0.
    index = std::clamp(index, 0, RowCount());
    beginInsertRows({}, index, index);
    rows_.insert(rows_.begin() + index, std::move(row));
    endInsertRows();
    return index;
}

bool ReportModel::RemoveRow(int index)
{
    if (index < 0 || index >= RowCount())
        return false;
    // Has to come before the erase, while the row still exists, so that views and persistent
    // indices can adjust.
    beginRemoveRows({}, index, index);
    rows_.erase(rows_.begin() + index);
    endRemoveRows();
    return true;
}

void ReportModel::RemoveAllRows()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

const ReportRow* ReportModel::Row(int index) const
{
    if (index < 0 || index >= RowCount())
        return nullptr;
    // Points into the row storage, so it must not be kept across a call that inserts, removes,
    // replaces or sorts rows.
    return &rows_[static_cast<std::size_t>(index)];
}

bool ReportModel::SetCellText(int row, int column, const std::string& text)
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= columnCount())
        return false;
    std::vector<std::string>& texts = rows_[static_cast<std::size_t>(row)].texts;
    // Rows may carry fewer texts than there are columns: writing column 3 of a row with one text
    // grows it to four, with columns 1 and 2 empty.
    if (texts.size() <= static_cast<std::size_t>(column))
        texts.resize(static_cast<std::size_t>(column) + 1);
    texts[static_cast<std::size_t>(column)] = text;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
    return true;
}

bool ReportModel::SetRowData(int row, std::intptr_t data)
{
    if (row < 0 || row >= RowCount())
        return false;
    // No dataChanged here, since data() has no role that returns this value.
    rows_[static_cast<std::size_t>(row)].data = data;
    return true;
}

bool ReportModel::SetRowIcon(int row, int icon)
{
    if (row < 0 || row >= RowCount())
        return false;
    rows_[static_cast<std::size_t>(row)].icon = icon;
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
    return true;
}

void ReportModel::SetIcons(std::vector<QPixmap> icons)
{
    icons_ = std::move(icons);
    // With no rows the last index would be -1, so there is no range to announce.
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(RowCount() - 1, 0), {Qt::DecorationRole});
}

void ReportModel::SetStyleCallback(StyleCallback callback)
{
    style_ = std::move(callback);
    // The callback can affect any cell, so the whole table is announced; both corners exist only
    // with at least one row and one column.
    if (!rows_.empty() && !columns_.empty())
        emit dataChanged(index(0, 0), index(RowCount() - 1, columnCount() - 1));
}

void ReportModel::Sort(const Comparator& compare)
{
    if (!compare || rows_.size() < 2)
        return;
    // A layout change, unlike a reset, lets views keep their selection and current row, provided
    // the persistent indices are remapped before layoutChanged.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Row numbers are sorted instead of the rows, because the old positions are needed below. Rows
    // C, A, B give order {1, 2, 0}, and newRowOf becomes {2, 0, 1}: C, once row 0, is now row 2.
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // The comparator must be consistent, with a before b and b before c implying a before c;
        // std::stable_sort has undefined behaviour otherwise.
        return compare(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]) < 0;
    });
    std::vector<ReportRow> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newRowOf(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Moving empties the old rows, so nothing may read them between here and the assignment to
        // rows_.
        sorted.push_back(std::move(rows_[static_cast<std::size_t>(order[i])]));
        newRowOf[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    }
    rows_ = std::move(sorted);
    // These indices still carry the old row numbers, which newRowOf translates; their columns stay
    // the same.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after.push_back(index(newRowOf[static_cast<std::size_t>(old.row())], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ReportModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has children. A count for a valid parent would make a tree view
    // treat cells as having rows below them.
    return parent.isValid() ? 0 : RowCount();
}

int ReportModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ReportModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= columnCount())
        return {};
    const ReportRow& row = rows_[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
    // A text missing at the end of a short row shows as an empty string.
    case Qt::DisplayRole: return column < row.texts.size() ? ShownText(row.texts[column]) : QString();
    case Qt::DecorationRole:
        // An icon index beyond the icon list shows no icon, so rows may be given their icons
        // before SetIcons is called.
        if (column == 0 && row.icon >= 0 && static_cast<std::size_t>(row.icon) < icons_.size())
            return icons_[static_cast<std::size_t>(row.icon)];
        return {};
    case Qt::TextAlignmentRole: return QVariant::fromValue(columns_[column].alignment | Qt::AlignVCenter);
    case Qt::ForegroundRole:
    case Qt::BackgroundRole:
    case Qt::FontRole: {
        if (!style_)
            return {};
        // Runs once for each of the three roles a view asks for, so drawing one cell can call it
        // several times; it should be quick and must not change the model.
        const CellStyle style = style_(row, index.row(), index.column());
        if (role == Qt::ForegroundRole && style.text)
            return *style.text;
        if (role == Qt::BackgroundRole && style.background)
            return *style.background;
        if (role == Qt::FontRole && style.font)
            return *style.font;
        // An unset part of the style gives an empty value, which leaves the view's own colour or
        // font in place.
        return {};
    }
    default: return {};
    }
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers get no content from this model.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    const ReportColumn& column = columns_[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole)
        return ShownText(column.title);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column.alignment | Qt::AlignVCenter);
    return {};
}

}  // namespace platform
