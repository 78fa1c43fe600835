#pragma once
// The scrolling form of BufferedWidget, for an owner-drawn view taller or wider than its window
// (the study list): the owner sets the size of what it paints, the scroll bars follow it, and the
// owner paints the visible part in its own coordinates from a back buffer of the window's size.

#include <QAbstractScrollArea>

#include <string>

namespace platform {

class BufferedWidget;

class BufferedScrollArea : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit BufferedScrollArea(QWidget* parent = nullptr);
    ~BufferedScrollArea() override;

    // The size of the painted content; the scroll ranges follow it.
    void SetContentSize(const QSize& size);
    QSize ContentSize() const { return contentSize_; }
    // The content point at the window's top-left corner.
    QPoint ScrollOffset() const;
    // A part of the content (in content coordinates; all of it without an argument) to paint again.
    void InvalidateContent(const QRect& rect);
    void InvalidateContent();

    void SetAccessibleText(const std::string& text);
    const std::string& AccessibleText() const;
    BufferedWidget& View();

protected:
    // Paints `dirty` (content coordinates); the painter is translated to content coordinates
    // and clipped to the part of the window it covers.
    virtual void PaintContent(QPainter& painter, const QRect& dirty) = 0;
    virtual std::string ToolTipAt(const QPoint& contentPoint) const;

    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    class Viewport;
    void UpdateScrollBars();

    Viewport* view_;
    QSize contentSize_;
};

}  // namespace platform
