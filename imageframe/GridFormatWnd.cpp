/*
 * Shows a popup grid under the mouse and turns a click on it into one layout call on the
 * Allscreens tree. OnMouseMove works out the hovered cell or strip and keeps it in three members,
 * which paintEvent highlights. OnLButtonDown takes the position once more through OnMouseMove,
 * acts on the result according to the mode, and closes the popup.
 */
#include "imageframe/GridFormatWnd.h"

#include "display/Allscreens.h"
#include "platform/ui/Monitors.h"

#include <QCursor>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <limits>

CGridFormatWnd::CGridFormatWnd(Allscreens* tree, int mode, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_pTree(tree), m_nMode(mode)
{
    // Closing deletes the widget, so a pointer returned by ShowGridFormatWnd is good only until
    // then.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, Qt sends moves only while a button is held, and hovering would highlight
    // nothing.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kWidth, kHeight);
}

QRect CGridFormatWnd::PlaceAt(const QPoint& cursor)
{
    QRect rect(cursor, QSize(kWidth, kHeight));
    const std::vector<platform::ui::MonitorInfo> monitors = platform::ui::EnumMonitors(std::numeric_limits<int>::max());
    const int index = platform::ui::MonitorFromPoint(monitors, cursor);
    if (index < 0)
        return rect;
    const QRect work = monitors[static_cast<std::size_t>(index)].workArea;
    // QRect's right and bottom are inclusive on both sides, so their difference is the exact
    // shift: at cursor x 1900 the right edge is 2025, and a work area ending at 1919 moves the
    // picker left by 106, to 1794.
    if (rect.right() > work.right())
        rect.moveLeft(rect.left() - (rect.right() - work.right()));
    if (rect.bottom() > work.bottom())
        rect.moveTop(rect.top() - (rect.bottom() - work.bottom()));
    // Left and top are checked last, so in a work area smaller than the picker the top-left corner
    // stays visible.
    if (rect.left() < work.left())
        rect.moveLeft(work.left());
    if (rect.top() < work.top())
        rect.moveTop(work.top());
    return rect;
}

void CGridFormatWnd::OnMouseMove(const QPoint& point)
{
    // Cells count from 1: x = 60 gives 60 / 25 + 1 = 3. Division truncates towards zero, so x =
    // -10 would give 1 as well; hence the test for negative points below.
    int column = point.x() / kCell + 1;
    int row = point.y() / kCell + 1;
    bool strip = false;
    if (point.x() < 0 || point.y() < 0) {
        column = 0;
        row = 0;
    } else if (row > 5) {
        // The row is tested before the column, so from y = 125 down the strip is hit at whatever
        // x.
        column = 0;
        row = 0;
        strip = true;
    } else if (column > 5) {
        column = 0;
        row = 0;
    }
    if (column != m_nColumn || row != m_nRow || strip != m_bStrip) {
        m_nColumn = column;
        m_nRow = row;
        m_bStrip = strip;
        update();
    }
}

void CGridFormatWnd::OnLButtonDown(const QPoint& point)
{
    // A click can come without a move before it, so the hovered cell is worked out from the click
    // itself.
    OnMouseMove(point);
    const bool cell = m_nColumn > 0 && m_nRow > 0 && !m_bStrip;
    if (m_pTree != nullptr) {
        if (m_nMode == 0) {
            // A grid of 3 columns by 2 rows goes out as {5, 3, 2, 0, true}; the single cell has a
            // format of its own. The strip calls nothing in this mode.
            if (cell && m_nColumn * m_nRow > 1)
                m_pTree->SetSeriesFormat({5, m_nColumn, m_nRow, 0, true});
            else if (cell)
                m_pTree->SetSeriesFormat({2, 0, 0, 0, false});
        } else if (cell) {
            m_pTree->SetStudyFormat(5, m_nColumn, m_nRow);
        } else {
            m_pTree->SetStudyFormat(14, 0, 0);
        }
    }
    close();
}

void CGridFormatWnd::paintEvent(QPaintEvent*)
{
    QPixmap buffer(size());
    const QPalette& colours = palette();
    buffer.fill(colours.color(QPalette::Base));
    {
        // The inner block ends this painter before the pixmap is copied to the widget.
        QPainter painter(&buffer);
        const QColor highlight = colours.color(QPalette::Highlight);
        // One pixel more than the cells, so the fill reaches the closing grid line: 2 columns fill
        // x 0 to 50.
        if (m_nColumn > 0 && m_nRow > 0)
            painter.fillRect(QRect(0, 0, m_nColumn * kCell + 1, m_nRow * kCell + 1), highlight);
        if (m_bStrip)
            painter.fillRect(QRect(QPoint(0, 126), QPoint(125, 143)), highlight);
        painter.setPen(colours.color(QPalette::ButtonText));
        for (int at = 0; at <= 125; at += kCell) {
            painter.drawLine(at, 0, at, 125);
            painter.drawLine(0, at, 125, at);
        }
        painter.drawLine(0, 125, 0, 144);
        painter.drawLine(0, 144, 125, 144);
        painter.drawLine(125, 144, 125, 125);
        const QRect textRect(QPoint(1, 126), QPoint(124, 142));
        painter.fillRect(textRect, m_bStrip ? highlight : colours.color(QPalette::Base));
        painter.setPen(m_bStrip ? colours.color(QPalette::HighlightedText) : colours.color(QPalette::ButtonText));
        painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        painter.drawText(textRect, Qt::AlignCenter, m_nMode == 1 ? "Stack all" : "Cancel");
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void CGridFormatWnd::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
}

void CGridFormatWnd::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // A press outside comes to a popup too: it closes the picker without a choice.
    if (!rect().contains(point)) {
        close();
        return;
    }
    // Other buttons pressed inside the picker do nothing and leave it open.
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(point);
}

void CGridFormatWnd::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Focus that moves because of another popup does not count as leaving the picker.
    if (event->reason() != Qt::PopupFocusReason)
        close();
}

CGridFormatWnd* ShowGridFormatWnd(QWidget* parent, Allscreens* tree, int mode)
{
    auto* picker = new CGridFormatWnd(tree, mode, parent);
    // A popup is a window of its own, so the rectangle is in global coordinates, whatever the
    // parent's position.
    picker->setGeometry(CGridFormatWnd::PlaceAt(QCursor::pos()));
    picker->show();
    picker->setFocus(Qt::PopupFocusReason);
    return picker;
}
