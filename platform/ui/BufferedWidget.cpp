/*
 * Keeps an image of the widget and a region of it that is out of date. Invalidation only grows the
 * region and schedules a paint; the paint event first has the subclass redraw the dirty rectangles
 * into the image, then copies the exposed parts to the window. The accessible text takes a
 * separate path, through an interface that a factory creates for these widgets.
 */
#include "platform/ui/BufferedWidget.h"

#include "platform/ui/ShownText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

namespace platform {

namespace {

// Gives the accessibility bus the buffered view's text: a painted view has no child widgets
// that could tell it.
class BufferedAccessible : public QAccessibleWidget {
public:
    explicit BufferedAccessible(BufferedWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

    // The cast holds because MakeBufferedAccessible creates this interface for a BufferedWidget
    // only.
    QString text(QAccessible::Text t) const override
    {
        const auto* view = static_cast<const BufferedWidget*>(widget());
        const QString shown = ShownText(view->AccessibleText());
        switch (t) {
        case QAccessible::Name: return view->accessibleName().isEmpty() ? shown : view->accessibleName();
        case QAccessible::Description:
        case QAccessible::Value: return shown;
        default: return QAccessibleWidget::text(t);
        }
    }
};

// Null for other objects leaves them to Qt's remaining factories.
QAccessibleInterface* MakeBufferedAccessible(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<BufferedWidget*>(object))
        return new BufferedAccessible(view);
    return nullptr;
}

// The static's initialiser runs once, so further widgets don't install the factory again.
void InstallAccessibleFactoryOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(MakeBufferedAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

BufferedWidget::BufferedWidget(QWidget* parent) : QWidget(parent)
{
    InstallAccessibleFactoryOnce();
    // Every pixel comes from the buffer: Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&refresh_, &QTimer::timeout, this, [this] { OnRefreshTimer(); });
}

BufferedWidget::~BufferedWidget() = default;

// The region survives until a paint takes it, so changes marked while the widget is hidden show up
// later. A rectangle wholly outside is dropped.
void BufferedWidget::InvalidateBuffer(const QRect& rect)
{
    const QRect inside = rect.intersected(QRect(QPoint(0, 0), size()));
    if (inside.isEmpty())
        return;
    dirty_ += inside;
    update(inside);
}

void BufferedWidget::InvalidateBuffer()
{
    InvalidateBuffer(QRect(QPoint(0, 0), size()));
}

void BufferedWidget::SetRefreshInterval(int milliseconds)
{
    if (milliseconds <= 0)
        refresh_.stop();
    else
        refresh_.start(milliseconds);
}

void BufferedWidget::SetAccessibleText(const std::string& text)
{
    if (text == accessibleText_)
        return;
    // Stored before the events go out, since a listener may read the text back at once.
    accessibleText_ = text;
    if (QAccessible::isActive()) {
        QAccessibleEvent description(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&description);
        QAccessibleValueChangeEvent value(this, ShownText(text));
        QAccessible::updateAccessibility(&value);
    }
}

std::string BufferedWidget::ToolTipAt(const QPoint&) const
{
    return {};
}

// A size change replaces the image and makes all of it dirty. Only a new image is filled with the
// background, so PaintBuffer must itself paint over what an earlier pass left in its rectangle.
void BufferedWidget::BringBufferUpToDate()
{
    if (buffer_.size() != size()) {
        buffer_ = QImage(size(), QImage::Format_RGB32);
        buffer_.fill(palette().color(backgroundRole()));
        dirty_ = QRegion(QRect(QPoint(0, 0), size()));
    }
    if (dirty_.isEmpty() || buffer_.isNull())
        return;
    // The region is emptied before painting, so an InvalidateBuffer call made from PaintBuffer is
    // kept for the next paint rather than wiped.
    const QRegion dirty = dirty_;
    dirty_ = QRegion();
    QPainter painter(&buffer_);
    for (const QRect& rect : dirty) {
        // Saved and restored for each rectangle, so a translation or clip set in PaintBuffer
        // doesn't carry over to the next one.
        painter.save();
        painter.setClipRect(rect);
        PaintBuffer(painter, rect);
        painter.restore();
    }
}

void BufferedWidget::paintEvent(QPaintEvent* event)
{
    BringBufferUpToDate();
    QPainter painter(this);
    for (const QRect& rect : event->region())
        painter.drawImage(rect.topLeft(), buffer_, rect);
}

bool BufferedWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::string tip = ToolTipAt(help->pos());
        if (tip.empty()) {
            // An empty tip hides one left from another point, and ignoring the event lets a parent
            // widget answer it.
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), ShownText(tip), this);
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace platform
