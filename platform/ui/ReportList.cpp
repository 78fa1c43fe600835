/*
 * Shows a ReportModel in a tree view dressed as a flat table, and tells single clicks from double
 * clicks. A left press stores its point and starts a timer; RowClicked is emitted when the timer
 * runs out, while a double click stops it and emits RowDoubleClicked instead. Drawing goes through
 * a delegate that offers each cell to the program's painter first. Sorting reorders the model and
 * sets the header's keys in one call.
 */
#include "platform/ui/ReportList.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QStyledItemDelegate>

namespace platform {

class ReportList::CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Empty means that cells are drawn the usual way.
    CellPainter painter;

    void paint(QPainter* target, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (painter) {
            // The option passed in is const and not yet filled for this cell; initStyleOption adds
            // the text, icon, colours and font from the model.
            QStyleOptionViewItem cell = option;
            initStyleOption(&cell, index);
            // Saved and restored around the hook, so a pen, clip or transform it sets does not
            // leak into the default drawing or the next cell.
            target->save();
            const bool painted = painter(*target, cell, index.row(), index.column());
            target->restore();
            if (painted)
                return;
        }
        QStyledItemDelegate::paint(target, option, index);
    }
};

ReportList::ReportList(QWidget* parent) : ReportList(parent, nullptr)
{}

ReportList::ReportList(QWidget* parent, SortHeader* header)
    : QTreeView(parent), model_(new ReportModel(this)), header_(header != nullptr ? header : new SortHeader(this)),
      delegate_(new CellDelegate(this))
{
    // Reparenting gives the list ownership of a header that was made with another parent or none.
    header_->setParent(this);
    setHeader(header_);
    setModel(model_);
    setItemDelegate(delegate_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    // Qt's sorting switch also makes the header unclickable; the program's sort needs the clicks.
    header_->setSectionsClickable(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    clickTimer_.setSingleShot(true);
    // The row is looked up when the timer fires, not at the press. If the rows changed meanwhile,
    // the row now under the point is reported, and none if the point is on empty space.
    connect(&clickTimer_, &QTimer::timeout, this, [this] {
        const QModelIndex index = indexAt(clickPoint_);
        if (index.isValid())
            emit RowClicked(index.row(), clickPoint_);
    });
}

ReportList::~ReportList() = default;

void ReportList::SetColumns(std::vector<ReportColumn> columns)
{
    model_->SetColumns(std::move(columns));
    // The widths come after the model's reset, since the header has no sections to size before the
    // model has columns.
    for (std::size_t i = 0; i < model_->Columns().size(); ++i)
        header_->resizeSection(static_cast<int>(i), model_->Columns()[i].width);
}

// Nothing here compares the two arguments: the caller must pass keys that describe the order
// `compare` produces.
void ReportList::Sort(const ReportModel::Comparator& compare, std::vector<SortKey> keys)
{
    header_->SetSortColumns(std::move(keys));
    model_->Sort(compare);
}

void ReportList::SetCellPainter(CellPainter painter)
{
    delegate_->painter = std::move(painter);
    viewport()->update();
}

int ReportList::SelectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    // The selection model promises no order for its rows, so the smallest is searched for.
    int first = -1;
    for (const QModelIndex& index : rows)
        if (first < 0 || index.row() < first)
            first = index.row();
    return first;
}

void ReportList::SelectRow(int row)
{
    if (row < 0 || row >= model_->RowCount()) {
        // Any index outside the rows, such as -1, clears the selection.
        clearSelection();
        return;
    }
    setCurrentIndex(model_->index(row, 0));
    selectionModel()->select(model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int ReportList::DoubleClickDelay()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void ReportList::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first, so the selection is already updated when the click is reported.
    QTreeView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        clickPoint_ = event->position().toPoint();
        // Starting a running timer restarts it: a second press that is not a double click replaces
        // the first, whose row is then not reported.
        clickTimer_.start(DoubleClickDelay());
    }
}

void ReportList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first press of the pair started the timer; left running, it would report a single click
    // as well.
    clickTimer_.stop();
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (index.isValid())
        emit RowDoubleClicked(index.row(), point);
}

}  // namespace platform
