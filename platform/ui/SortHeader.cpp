/*
 * A table header that paints its own sort marks over the standard sections. It does not sort: the
 * owner hands in an ordered list of keys, which is stored and drawn as an arrow and, with several
 * keys, a rank number. Section clicks and moves are forwarded at once, while a resize by mouse is
 * reported a single time, on release, with the final width. That depends on the press and release
 * handlers bracketing the base class's own resize signals.
 */
#include "platform/ui/SortHeader.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

namespace platform {

SortHeader::SortHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    numberFont_ = QFont(QStringLiteral("Liberation Sans"));
    numberFont_.setPixelSize(12);
    numberFont_.setWeight(QFont::DemiBold);
    ascending_ = ArrowPicture(true);
    descending_ = ArrowPicture(false);
    connect(this, &QHeaderView::sectionClicked, this, &SortHeader::ColumnClicked);
    connect(this, &QHeaderView::sectionMoved, this, &SortHeader::ColumnMoved);
    // A drag sends this signal over and over, so only the column is noted. Resizes made while no
    // mouse button is held, such as those set by code, are not noted.
    connect(this, &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (pressed_)
            resizedColumn_ = column;
    });
}

QPixmap SortHeader::ArrowPicture(bool ascending)
{
    // The arrow sits in the upper half of its cell: the header draws the cell 5 pixels above the
    // item's middle and the rank number below it.
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(96, 96, 96));
    painter.setBrush(QColor(128, 128, 128));
    const QPolygon up({QPoint(4, 11), QPoint(11, 11), QPoint(8, 5), QPoint(7, 5)});
    const QPolygon down({QPoint(4, 5), QPoint(11, 5), QPoint(8, 11), QPoint(7, 11)});
    painter.drawPolygon(ascending ? up : down);
    return picture;
}

void SortHeader::SetSortColumns(std::vector<SortKey> keys)
{
    keys_ = std::move(keys);
    // The header is a scroll area, so its sections are painted on the viewport, and that is what
    // needs repainting.
    viewport()->update();
}

void SortHeader::SetSortColumn(int column, bool ascending)
{
    SetSortColumns({{column, ascending}});
}

void SortHeader::SetDividersLocked(bool locked)
{
    locked_ = locked;
    setSectionResizeMode(locked ? QHeaderView::Fixed : QHeaderView::Interactive);
}

void SortHeader::paintEvent(QPaintEvent* event)
{
    // The sections must be painted first, or they would cover the marks.
    QHeaderView::paintEvent(event);
    if (keys_.empty())
        return;
    QPainter painter(viewport());
    for (int logical = 0; logical < count(); ++logical) {
        if (isSectionHidden(logical))
            continue;
        // The viewport position already accounts for scrolling and for moved sections, so the loop
        // can go by logical index.
        const QRect rect(sectionViewportPosition(logical), 0, sectionSize(logical), viewport()->height());
        if (rect.intersects(event->rect()))
            PaintSortMark(painter, rect, logical);
    }
}

void SortHeader::PaintSortMark(QPainter& painter, const QRect& rect, int logicalIndex) const
{
    // The list's size stands for "not found". If a column is listed twice, its first entry decides
    // the arrow and the rank.
    std::size_t first = keys_.size();
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].column == logicalIndex) {
            first = i;
            break;
        }
    if (first == keys_.size())
        return;
    painter.save();
    painter.setClipRect(rect);
    const int right = rect.left() + rect.width();
    // In a header 24 pixels high this gives 4: the arrow cell starts at -1, its visible rows fall
    // within 4 to 10, and the rank box runs from 10 to 23.
    const int middle = (rect.top() + rect.top() + rect.height() - 16) / 2;
    painter.drawPixmap(right - 17, middle - 5, keys_[first].ascending ? ascending_ : descending_);
    bool others = false;
    // A rank is useful only beside another mark, so keys for columns that do not exist are not
    // counted.
    for (std::size_t i = 0; i < keys_.size(); ++i)
        others = others || (i != first && keys_[i].column >= 0 && keys_[i].column < count());
    if (others) {
        const QString rank = QString::number(first + 1);
        painter.setFont(numberFont_);
        painter.setPen(QColor(0, 0, 255));
        const int width = QFontMetrics(numberFont_).horizontalAdvance(rank);
        // The left edge centres the number under the arrow: with the right edge at 100 and a
        // number 7 wide, it is (83 + 93) / 2 = 88.
        const QRect box(QPoint((right - 17 + right - width) / 2, middle + 6),
                        QPoint(right - 1, rect.top() + rect.height() - 1));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, rank);
    }
    painter.restore();
}

void SortHeader::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    resizedColumn_ = -1;
    QHeaderView::mousePressEvent(event);
}

void SortHeader::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class finishes its drag while the press still counts, so a last resize from it is
    // included.
    QHeaderView::mouseReleaseEvent(event);
    pressed_ = false;
    const int column = resizedColumn_;
    // The state is cleared before the signal, so a slot that resizes sections does not find an old
    // drag.
    resizedColumn_ = -1;
    if (column >= 0)
        emit ColumnResized(column, sectionSize(column));
}

}  // namespace platform
