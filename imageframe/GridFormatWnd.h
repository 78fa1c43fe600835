#pragma once
// The grid picker: a popup of 5 x 5 cells under the mouse with a strip below them. Mode 0 picks
// the image grid of the selected series window (the strip cancels), mode 1 the grid of the
// study's series windows (the strip stacks them all). A click, a click elsewhere or losing the
// focus closes it; it deletes itself.

#include <QWidget>

class Allscreens;

class CGridFormatWnd : public QWidget {
public:
    static constexpr int kWidth = 126;
    static constexpr int kHeight = 145;
    static constexpr int kCell = 25;

    CGridFormatWnd(Allscreens* tree, int mode, QWidget* parent);

    int HoverColumn() const { return m_nColumn; }
    int HoverRow() const { return m_nRow; }
    bool StripHovered() const { return m_bStrip; }

    // The picker's rectangle for a cursor point: its top-left corner at the point, moved back
    // inside the work area of the monitor under the point.
    static QRect PlaceAt(const QPoint& cursor);

    void OnMouseMove(const QPoint& point);
    void OnLButtonDown(const QPoint& point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Allscreens* m_pTree;  // not owned
    int m_nMode;
    int m_nColumn = 0;
    int m_nRow = 0;
    bool m_bStrip = false;
};

// Makes and shows a picker at the mouse cursor, owned by `parent`; it deletes itself when closed.
CGridFormatWnd* ShowGridFormatWnd(QWidget* parent, Allscreens* tree, int mode);
