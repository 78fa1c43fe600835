/*
 * Draws a subclass's content into an image, clears the pixels in the key colour and copies the
 * result onto the window. Two kinds of transparency work side by side: RenderPopup cuts out single
 * pixels, while SetTranslucent fades the whole window through its opacity.
 */
#include "platform/ui/TranslucentPopup.h"

#include <QEnterEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace platform {

TranslucentPopup::TranslucentPopup(QWidget* owner, const QColor& keyColour, int alpha, bool stayOnTop)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                         (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags())),
      key_(keyColour), alpha_(std::clamp(alpha, 0, 255))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    SetTranslucent(true);
}

void TranslucentPopup::SetTranslucent(bool translucent)
{
    translucent_ = translucent;
    setWindowOpacity(translucent ? alpha_ / 255.0 : 1.0);
}

QImage TranslucentPopup::RenderPopup()
{
    QImage image(size(), QImage::Format_ARGB32);
    image.fill(key_);
    {
        // The painter has to end before the pixels are edited directly below.
        QPainter painter(&image);
        PaintPopup(painter);
    }
    // Alpha is masked off and the match is on the exact RGB value, so a blended edge pixel stays
    // visible.
    const QRgb key = key_.rgb() & 0x00ffffff;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0x00ffffff) == key)
                line[x] = 0;
    }
    return image;
}

void TranslucentPopup::enterEvent(QEnterEvent* event)
{
    if (opaqueUnderCursor_)
        SetTranslucent(false);
    QWidget::enterEvent(event);
}

void TranslucentPopup::paintEvent(QPaintEvent* event)
{
    const QImage image = RenderPopup();
    QPainter painter(this);
    // Source mode replaces the pixels, so the cleared ones arrive as transparent instead of
    // leaving the old content.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setClipRegion(event->region());
    painter.drawImage(0, 0, image);
}

}  // namespace platform
