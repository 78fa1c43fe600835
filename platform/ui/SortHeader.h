#pragma once
// The column header of the report lists: every sort column shows an up (ascending) or down
// arrow, and when more than one column takes part in the sort, its rank (1 for the first key)
// beside the arrow. It reports a click on a column, a column moved (once, at the end of the drag)
// and a column's width (once, at the end of a resize by the user); the owner sorts. The dividers
// can be locked, so that the columns keep their widths and the cursor keeps its shape over them.

#include <QFont>
#include <QHeaderView>
#include <QPixmap>

#include <vector>

namespace platform {

struct SortKey {
    int column = 0;  // logical column
    bool ascending = true;
};

class SortHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit SortHeader(QWidget* parent = nullptr);

    // The keys in priority order (first: the primary key). A column listed twice shows the arrow
    // and rank of its first entry; an empty list removes every arrow.
    void SetSortColumns(std::vector<SortKey> keys);
    void SetSortColumn(int column, bool ascending);
    const std::vector<SortKey>& SortColumns() const { return keys_; }

    void SetDividersLocked(bool locked);
    bool DividersLocked() const { return locked_; }

    // The arrow pictures, 16 x 16 pixels.
    static QPixmap ArrowPicture(bool ascending);

signals:
    void ColumnClicked(int column);
    void ColumnMoved(int column, int fromPosition, int toPosition);
    void ColumnResized(int column, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Drawn over the style's section, so that every style keeps its own header look.
    void PaintSortMark(QPainter& painter, const QRect& rect, int logicalIndex) const;

    std::vector<SortKey> keys_;
    QFont numberFont_;
    QPixmap ascending_;
    QPixmap descending_;
    bool locked_ = false;
    bool pressed_ = false;
    int resizedColumn_ = -1;
};

}  // namespace platform
