#pragma once
// The base of the owner-drawn views (the study list, the status bar, progress bars, sliders,
// the grid picker): the widget paints from a back-buffer image, and only the parts marked as
// changed are painted into the buffer again, on demand or from a refresh timer; an expose or a
// repaint of the window only copies the buffer. A per-point tooltip hook and an accessible text
// (what the view shows, for the accessibility bus) come with it.

#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <string>

namespace platform {

class BufferedWidget : public QWidget {
    Q_OBJECT

public:
    explicit BufferedWidget(QWidget* parent = nullptr);
    ~BufferedWidget() override;

    // Marks a part of the view (all of it without an argument) to be painted into the buffer again.
    void InvalidateBuffer(const QRect& rect);
    void InvalidateBuffer();

    // Calls OnRefreshTimer every `milliseconds` (0 stops it).
    void SetRefreshInterval(int milliseconds);

    // What the view shows, as text; read through QAccessible (description and value; also the
    // name while the widget has no accessible name of its own).
    void SetAccessibleText(const std::string& text);
    const std::string& AccessibleText() const { return accessibleText_; }

    const QImage& Buffer() const { return buffer_; }

protected:
    // Paints `dirty` (in widget coordinates) into the buffer; the painter is clipped to it.
    virtual void PaintBuffer(QPainter& painter, const QRect& dirty) = 0;
    virtual void OnRefreshTimer() {}
    // The tooltip for a point of the view, empty for none.
    virtual std::string ToolTipAt(const QPoint& point) const;

    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BringBufferUpToDate();

    QImage buffer_;
    QRegion dirty_;
    QTimer refresh_;
    std::string accessibleText_;
};

}  // namespace platform
