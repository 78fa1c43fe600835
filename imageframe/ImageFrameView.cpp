/*
 * Passes the paint, size, mouse and key events of the window's central widget on to the image
 * frame. The frame's filter sees each event first; what it lets through reaches the handlers,
 * which turn it into the frame's own message form. Mouse positions are shifted by pos(), from this
 * widget to its parent. The frame pointer is used without a test and must stay valid as long as
 * the widget.
 */
#include "imageframe/ImageFrameView.h"

#include "config/DataFromINI.h"
#include "display/MouseInput.h"
#include "foundation/LastActivity.h"
#include "imageframe/ImageFrame.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

CImageFrameView::CImageFrameView(CImageFrame* frame, QWidget* parent) : QWidget(parent), frame_(frame)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent has to cover the whole exposed area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CImageFrameView::event(QEvent* event)
{
    if (frame_->FilterInputEvent(event))
        return true;
    if (event->type() == QEvent::UngrabMouse)
        frame_->OnMouseGrabLost();
    return QWidget::event(event);
}

void CImageFrameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    frame_->OnEraseBkgnd(painter);
}

void CImageFrameView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    frame_->ResizeAndRedrawImages(true);
}

void CImageFrameView::Mouse(QMouseEvent* event)
{
    const mouseinput::MouseInput input = mouseinput::FromMouseEvent(*event);
    // Message 0 means the event has no counterpart; it is still accepted, so it does not go on to
    // the parent widget.
    if (input.message != 0)
        frame_->OnMouseInput(input.message, input.flags, input.point + pos(), 0);
    event->accept();
}

void CImageFrameView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    frame_->ResizeAndRedrawImages(true);
}

void CImageFrameView::mousePressEvent(QMouseEvent* event)
{
    Mouse(event);
}

void CImageFrameView::mouseReleaseEvent(QMouseEvent* event)
{
    Mouse(event);
}

void CImageFrameView::mouseDoubleClickEvent(QMouseEvent* event)
{
    Mouse(event);
}

void CImageFrameView::mouseMoveEvent(QMouseEvent* event)
{
    // Moving over the images is activity: the idle exit's period starts again.
    if (gDataFromINI != nullptr && gDataFromINI->IdleLogoutSeconds.load() > 0)
        CVostViewAppActivity::SetLastActivityTime();
    Mouse(event);
}

void CImageFrameView::wheelEvent(QWheelEvent* event)
{
    const mouseinput::MouseInput input = mouseinput::FromWheelEvent(*event);
    frame_->OnMouseInput(mouseinput::WM_MOUSEWHEEL, input.flags, input.point + pos(), input.wheelDelta);
    event->accept();
}

void CImageFrameView::keyPressEvent(QKeyEvent* event)
{
    // Escape becomes 27; other keys keep their Qt codes.
    const int key = event->key() == Qt::Key_Escape ? 27 : event->key();
    if (!frame_->OnKeyUp(key))
        QWidget::keyPressEvent(event);
}
