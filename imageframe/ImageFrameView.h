#pragma once
// CImageFrameView: the central widget of an image frame's window. It paints its part of the
// frame's window picture (the pictures cover the whole window, docked bars included) and hands every input event to the frame in the program's message form; the frame's
// input purge drops queued clicks here before they reach the mouse tools.

#include <QWidget>

class CImageFrame;

class CImageFrameView : public QWidget {
public:
    CImageFrameView(CImageFrame* frame, QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Mouse(QMouseEvent* event);

    CImageFrame* frame_;  // owns the window this widget lives in
};
