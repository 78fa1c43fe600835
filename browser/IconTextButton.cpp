/*
 * Paints a toggle button by hand: the style draws an empty bevel in the right state, then the
 * icon, check mark and caption go on top, with icon and caption centred as one group. The
 * selection is the class's own m_bSelected flag and not Qt's checked state, so paintEvent clears
 * the style's pressed and checked bits and sets them again from that flag.
 */
#include "browser/IconTextButton.h"

#include "browser/BrowserPictures.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

CIconTextButton::CIconTextButton(QWidget* parent) : platform::IconTextButton(QIcon(), std::string(), parent)
{}

void CIconTextButton::Create(const std::string& text, int iconId, const QRect& rect, int id)
{
    m_nIconId = iconId;
    m_nId = id;
    setText(QString::fromStdString(text));
    // Text "2" is announced as "Monitor 2"; a button without text is a link between monitors.
    setAccessibleName(text.empty() ? QStringLiteral("Link")
                                   : QStringLiteral("Monitor ") + QString::fromStdString(text));
    setObjectName(QString::number(id));
    setGeometry(rect);
    show();
}

void CIconTextButton::Toggle()
{
    m_bSelected = !m_bSelected;
    repaint();
}

void CIconTextButton::SetIconId(int id)
{
    if (id == m_nIconId)
        return;
    m_nIconId = id;
    update();
}

void CIconTextButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton face;
    initStyleOption(&face);
    face.text.clear();
    face.icon = QIcon();
    face.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised);
    // Selection is tested first, so a selected button looks the same whether or not the mouse
    // holds it down.
    if (m_bSelected)
        face.state |= QStyle::State_Sunken | QStyle::State_On;
    else if (isDown())
        face.state |= QStyle::State_Sunken;
    else
        face.state |= QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButtonBevel, face);

    QRect r = rect();
    // The fill starts two pixels in, which leaves the sunken edge visible at the top and left.
    if (m_bSelected)
        painter.fillRect(QRect(QPoint(r.left() + 2, r.top() + 2), r.bottomRight()), QColor(192, 192, 192));
    r.adjust(2, 2, -2, -2);

    const QFont font = m_pFont != nullptr          ? *m_pFont
                       : parentWidget() != nullptr ? parentWidget()->font()
                                                   : this->font();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString caption = text();
    const int textWidth = metrics.horizontalAdvance(caption);

    const QPixmap icon = browserpictures::Picture(m_nIconId);
    QRect textRect;
    int flags = Qt::TextSingleLine;
    if (!icon.isNull()) {
        // For a button 60 wide, an icon 16 wide and text 10 wide, left + right is 2 + 57, so x =
        // (59 - 10 - 16) / 2 - 2 = 14. The text then starts at 14 + 16 - 3 = 27, overlapping the
        // icon's right edge by a fifth of its width.
        const int x = (r.left() + r.right() - textWidth - icon.width()) / 2 - 2;
        painter.drawPixmap(x, r.top() + (r.height() - icon.height()) / 2, icon);
        textRect = QRect(x + icon.width() - icon.width() / 5, r.top(), textWidth + 1, r.height());
        flags |= Qt::AlignLeft | Qt::AlignBottom;
    } else {
        textRect = QRect((r.left() + r.right() - textWidth) / 2, r.top(), textWidth + 1, r.height());
        flags |= Qt::AlignLeft | Qt::AlignVCenter;
    }
    if (m_bOwnMonitor)
        painter.drawPixmap(textRect.left(), r.top(), browserpictures::Picture(browserpictures::IDI_CHECK_MARK));
    if (!caption.isEmpty()) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(textRect, flags, caption);
    }
}
