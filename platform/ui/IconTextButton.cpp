/*
 * Paints a button by hand in two layers: the style draws an empty bevel, then the icon and the
 * caption go on top. Size hint and painting share the same margin and gap, so a change to one
 * layout needs the same change in the other. The caption's colour comes from the widget's palette
 * at each paint.
 */
#include "platform/ui/IconTextButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace platform {

IconTextButton::IconTextButton(const QIcon& icon, const std::string& caption, QWidget* parent)
    : QPushButton(icon, QString::fromStdString(caption), parent)
{
    setAccessibleName(text());
    setIconSize(QSize(16, 16));
}

void IconTextButton::SetTextColour(const QColor& colour)
{
    QPalette palette = this->palette();
    // Without a group argument this sets the colour for the active, inactive and disabled groups
    // alike, so a disabled button shows it too.
    palette.setColor(QPalette::ButtonText, colour);
    setPalette(palette);
    update();
}

QSize IconTextButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // With a 16 pixel icon and a caption 50 pixels wide: 6 + 16 + 6 + 50 + 6 = 84.
    const int width = kMargin + iconSize().width() + kGap + metrics.horizontalAdvance(text()) + kMargin;
    const int height = std::max(iconSize().height(), metrics.height()) + 2 * kMargin;
    return {width, height};
}

void IconTextButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton face;
    initStyleOption(&face);
    face.text.clear();
    face.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, face);

    const bool down = isDown() || isChecked();
    const int shift = down ? 1 : 0;
    // A pressed or checked button moves its content one pixel right and down without resizing it.
    const QRect area = rect().adjusted(kMargin + shift, shift, -kMargin + shift, shift);
    const QSize size = iconSize();
    const QRect iconRect(area.left(), area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
    icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);

    const QRect textRect = area.adjusted(size.width() + kGap, 0, 0, 0);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, shown);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace platform
