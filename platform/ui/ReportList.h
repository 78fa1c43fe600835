#pragma once
// A report-style list: a QTreeView without root decoration, with uniform rows, on a ReportModel,
// under a SortHeader. The program sorts the rows (ReportModel::Sort) and shows its keys on the
// header; a cell that paints itself does so through the cell painter hook. A single click is
// reported after the platform's double-click delay unless a double click follows, as the lists
// whose click and double click do different things need.

#include "platform/ui/ReportModel.h"
#include "platform/ui/SortHeader.h"

#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace platform {

class ReportList : public QTreeView {
    Q_OBJECT

public:
    explicit ReportList(QWidget* parent = nullptr);
    // With a header of the program's own (a SortHeader of a derived class); the list owns it.
    ReportList(QWidget* parent, SortHeader* header);
    ~ReportList() override;

    ReportModel& Model() { return *model_; }
    const ReportModel& Model() const { return *model_; }
    SortHeader& Header() { return *header_; }

    // Sets the model's columns and the header's widths from them.
    void SetColumns(std::vector<ReportColumn> columns);
    // Sorts the rows and shows the keys on the header.
    void Sort(const ReportModel::Comparator& compare, std::vector<SortKey> keys);

    // Paints a cell itself; returns false to leave the cell to the list's own drawing.
    using CellPainter = std::function<bool(QPainter& painter, const QStyleOptionViewItem& option, int row, int column)>;
    void SetCellPainter(CellPainter painter);

    // The first selected row, -1 when none.
    int SelectedRow() const;
    void SelectRow(int row);

    // The platform's double-click time, in milliseconds.
    static int DoubleClickDelay();

signals:
    // A left click on a row, reported once the double-click delay has passed without a second click.
    void RowClicked(int row, const QPoint& point);
    void RowDoubleClicked(int row, const QPoint& point);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    class CellDelegate;
    ReportModel* model_;
    SortHeader* header_;
    CellDelegate* delegate_;
    QTimer clickTimer_;
    QPoint clickPoint_;
};

}  // namespace platform
