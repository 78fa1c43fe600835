#pragma once
// A small frameless tool window over a frame (the zoom and magnifying-glass sliders, the drag
// tracker): what it paints in its key colour is transparent, and the whole window is drawn with
// a constant alpha while it is translucent. It never takes the focus from the window that had it.

#include <QColor>
#include <QImage>
#include <QWidget>

namespace platform {

class TranslucentPopup : public QWidget {
    Q_OBJECT

public:
    // `alpha` (0-255) is the window's opacity while translucent; a stay-on-top popup stays above
    // every other window.
    TranslucentPopup(QWidget* owner, const QColor& keyColour, int alpha, bool stayOnTop);

    QColor KeyColour() const { return key_; }
    int Alpha() const { return alpha_; }
    // Translucent: the popup's alpha; else opaque.
    void SetTranslucent(bool translucent);
    bool IsTranslucent() const { return translucent_; }
    // The popup turns opaque while the cursor is over it (the sliders do; their owner makes them
    // translucent again when the mouse moves over its image area).
    void SetOpaqueUnderCursor(bool opaque) { opaqueUnderCursor_ = opaque; }

    // The popup as it paints itself, with the key colour made transparent.
    QImage RenderPopup();

protected:
    // Paints the popup; the image starts filled with the key colour.
    virtual void PaintPopup(QPainter& painter) = 0;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QColor key_;
    int alpha_;
    bool translucent_ = false;
    bool opaqueUnderCursor_ = false;
};

}  // namespace platform
