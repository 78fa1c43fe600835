/*
 * Joins a scroll area to a buffered view by using the view as its viewport. The scroll bars hold
 * the only scroll position; painting, tooltips and invalidation convert between window and content
 * coordinates with it. Scrolling moves no pixels: it marks the whole window dirty, and the next
 * paint asks the owner for the content now visible.
 */
#include "platform/ui/BufferedScrollArea.h"

#include "platform/ui/BufferedWidget.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

namespace platform {

class BufferedScrollArea::Viewport : public BufferedWidget {
public:
    explicit Viewport(BufferedScrollArea* area) : BufferedWidget(area), area_(area) {}

protected:
    // Scrolled down by 200, a dirty rectangle at y = 10 becomes y = 210 in the content, and the
    // painter shifts by -200 so that drawing there lands at 10 again.
    void PaintBuffer(QPainter& painter, const QRect& dirty) override
    {
        const QPoint offset = area_->ScrollOffset();
        painter.translate(-offset);
        area_->PaintContent(painter, dirty.translated(offset));
    }
    std::string ToolTipAt(const QPoint& point) const override
    {
        return area_->ToolTipAt(point + area_->ScrollOffset());
    }

private:
    BufferedScrollArea* area_;
};

// setViewport hands the view to the scroll area, which deletes it.
BufferedScrollArea::BufferedScrollArea(QWidget* parent) : QAbstractScrollArea(parent), view_(new Viewport(this))
{
    setViewport(view_);
}

BufferedScrollArea::~BufferedScrollArea() = default;

void BufferedScrollArea::SetContentSize(const QSize& size)
{
    contentSize_ = size;
    UpdateScrollBars();
    view_->InvalidateBuffer();
}

QPoint BufferedScrollArea::ScrollOffset() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

// Parts scrolled out of sight are cut off by InvalidateBuffer; nothing is lost, as scrolling
// repaints the whole window.
void BufferedScrollArea::InvalidateContent(const QRect& rect)
{
    view_->InvalidateBuffer(rect.translated(-ScrollOffset()));
}

void BufferedScrollArea::InvalidateContent()
{
    view_->InvalidateBuffer();
}

void BufferedScrollArea::SetAccessibleText(const std::string& text)
{
    view_->SetAccessibleText(text);
}

const std::string& BufferedScrollArea::AccessibleText() const
{
    return view_->AccessibleText();
}

BufferedWidget& BufferedScrollArea::View()
{
    return *view_;
}

std::string BufferedScrollArea::ToolTipAt(const QPoint&) const
{
    return {};
}

// The buffer still holds the old position's pixels, so a plain update would only copy them again.
void BufferedScrollArea::scrollContentsBy(int, int)
{
    view_->InvalidateBuffer();
}

void BufferedScrollArea::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// Returning false lets the event go on to the viewport widget; the base class would handle it in
// the scroll area instead.
bool BufferedScrollArea::viewportEvent(QEvent* event)
{
    // The view paints itself from its buffer and answers its own tooltips.
    if (event->type() == QEvent::Paint || event->type() == QEvent::ToolTip)
        return false;
    return QAbstractScrollArea::viewportEvent(event);
}

// Content 1000 high in a window of 300 gives a range of 0 to 700. Content smaller than the window
// gives 0 to 0, and the page step stays at least 1.
void BufferedScrollArea::UpdateScrollBars()
{
    const QSize window = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, contentSize_.width() - window.width()));
    horizontalScrollBar()->setPageStep(std::max(1, window.width()));
    verticalScrollBar()->setRange(0, std::max(0, contentSize_.height() - window.height()));
    verticalScrollBar()->setPageStep(std::max(1, window.height()));
}

}  // namespace platform
