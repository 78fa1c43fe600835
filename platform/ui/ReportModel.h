#pragma once
// The rows of a report list: columns (id, title, width, alignment) and rows of cell texts with
// an icon index and the program's own data for the row. The program sorts the rows itself, with
// a stable comparator over whole rows, so that row indices stay the program's (no sort proxy
// stands between the list and its rows). Text, background and font of a cell come from one
// style callback in place of custom draw.

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ReportColumn {
    int id = 0;
    std::string title;
    int width = 100;  // pixels
    Qt::Alignment alignment = Qt::AlignLeft;
};

struct ReportRow {
    std::vector<std::string> texts;  // one per column; missing ones are empty
    int icon = -1;                   // index into the list's icons, shown in the first column; -1: none
    std::intptr_t data = 0;          // the program's own value for the row
};

struct CellStyle {
    std::optional<QColor> text;
    std::optional<QColor> background;
    std::optional<QFont> font;
};

class ReportModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using StyleCallback = std::function<CellStyle(const ReportRow& row, int rowIndex, int column)>;
    // Negative when a sorts before b, positive when after, 0 when equal (equal rows keep their order).
    using Comparator = std::function<int(const ReportRow& a, const ReportRow& b)>;

    explicit ReportModel(QObject* parent = nullptr);

    void SetColumns(std::vector<ReportColumn> columns);
    const std::vector<ReportColumn>& Columns() const { return columns_; }
    // The column index of a column id, -1 when no column has it.
    int ColumnOfId(int id) const;

    void SetRows(std::vector<ReportRow> rows);
    // Inserts at `index` (clamped to the row count) and returns the row's index.
    int InsertRow(int index, ReportRow row);
    bool RemoveRow(int index);
    void RemoveAllRows();
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // Null when the index is outside the rows.
    const ReportRow* Row(int index) const;
    bool SetCellText(int row, int column, const std::string& text);
    bool SetRowData(int row, std::intptr_t data);
    bool SetRowIcon(int row, int icon);

    void SetIcons(std::vector<QPixmap> icons);
    void SetStyleCallback(StyleCallback callback);
    // Stable sort of the rows; selections and current rows follow their rows.
    void Sort(const Comparator& compare);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ReportColumn> columns_;
    std::vector<ReportRow> rows_;
    std::vector<QPixmap> icons_;
    StyleCallback style_;
};

}  // namespace platform
