/*
 * Paints a horizontal bar in two passes: the gradient and both texts are drawn once clipped to the
 * filled part and once clipped to the rest, in different colours, and an outline goes on top. The
 * setters store what Draw reads. Init supplies the colour stops, without which the gradients draw
 * nothing, and empties the rectangle, so the rectangle has to be set after it. SetRange comes
 * before SetPos, which checks against the range.
 */
#include "app/VostProgressBar.h"

#include "platform/ui/Font.h"
#include "platform/ui/Monitors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// The first two filled stops are the same blue, so the upper half is plain and the lower half
// darkens; the empty part is grey at both edges and white through the middle third.
void CVostProgressBar::Init()
{
    m_rect = QRect();
    m_strText.clear();
    m_nCorner = 6;
    m_emptyColours = {};
    m_emptyColours[0] = QColor(220, 220, 220);
    m_emptyColours[1] = QColor(255, 255, 255);
    m_emptyColours[2] = QColor(255, 255, 255);
    m_emptyColours[3] = QColor(220, 220, 220);
    m_nEmptyCount = 4;
    m_filledColours = {};
    m_filledColours[0] = QColor(0, 0, 255);
    m_filledColours[1] = QColor(0, 0, 255);
    m_filledColours[2] = QColor(0, 0, 150);
    m_nFilledCount = 3;
    m_frameColour = QColor(0, 0, 50);
    m_textColour = QColor(0, 0, 0);
    m_font = platform::ui::MakePointFont("Arial", 100, platform::ui::ProgramDpi());
}

void CVostProgressBar::SetFont(const QFont& font)
{
    QFont copy;
    copy.fromString(font.toString());
    m_font = copy;
}

// The stored position is not compared with the new range, so set it again after lowering the
// range.
bool CVostProgressBar::SetRange(int range)
{
    if (range < 1)
        return false;
    m_nRange = range;
    return true;
}

// The range starts at 0, so until SetRange has succeeded 0 is the one position accepted.
bool CVostProgressBar::SetPos(int position)
{
    if (position < 0 || position > m_nRange)
        return false;
    m_nPos = position;
    return true;
}

bool CVostProgressBar::SetText(const std::string& text)
{
    m_strText = text;
    return true;
}

bool CVostProgressBar::SetErrorText(const std::string& text)
{
    m_strErrorText = text;
    return true;
}

bool CVostProgressBar::Draw(QPainter* painter) const
{
    if (painter == nullptr)
        return false;
    const int left = m_rect.left();
    const int top = m_rect.top();
    // An exclusive edge, unlike QRect::right(): left 10 and width 200 give 210, so right - left is
    // the full width.
    const int right = left + m_rect.width();
    const int bottom = top + m_rect.height();
    painter->save();
    // The corner ellipse is corner x corner over the rectangle one pixel wider and higher.
    QPainterPath region;
    region.addRoundedRect(QRectF(left, top, right - left + 1, bottom - top + 1), m_nCorner / 2.0, m_nCorner / 2.0);
    int split = left;
    // The cast keeps the division from truncating: position 1 of 4 over 200 pixels from left 10
    // gives 10 + 50 = 60.
    if (m_nRange >= 1)
        split = left + static_cast<int>(static_cast<double>(m_nPos) / m_nRange * (right - left));
    QPainterPath filledRect;
    filledRect.addRect(QRectF(left, top, split - left, bottom - top));
    QPainterPath emptyRect;
    emptyRect.addRect(QRectF(split, top, right - split, bottom - top));

    const QString text = QString::fromStdString(m_strText);
    const QString errorText = QString::fromStdString(m_strErrorText);
    const QFontMetrics metrics(m_font);
    const int w1 = metrics.horizontalAdvance(text);
    const int w2 = metrics.horizontalAdvance(errorText);
    const int h = metrics.height();
    const int textY = top + (bottom - top - h) / 2;
    // The two texts are centred as one: in 200 pixels, widths of 60 and 40 start 50 and 110 pixels
    // from the left.
    const int textX = left + (right - left - w1 - w2) / 2;
    const int errorX = textX + w1;
    painter->setFont(m_font);
    const auto texts = [&](const QColor& main, const QColor& error) {
        painter->setPen(main);
        painter->drawText(QPoint(textX, textY + metrics.ascent()), text);
        painter->setPen(error);
        painter->drawText(QPoint(errorX, textY + metrics.ascent()), errorText);
    };
    const QRect whole(left, top, right - left, bottom - top);
    if (split > left) {
        painter->setClipPath(region.intersected(filledRect));
        DrawGradient(painter, whole, m_filledColours, m_nFilledCount, true);
        texts(QColor(255, 255, 255), QColor(255, 92, 92));
    }
    if (split < right) {
        // This replaces the clip of the first pass. Both passes use the same text positions, so a
        // letter cut by the split joins up in two colours.
        painter->setClipPath(region.intersected(emptyRect));
        DrawGradient(painter, whole, m_emptyColours, m_nEmptyCount, true);
        texts(m_textColour, QColor(255, 0, 0));
    }
    // The outline runs round both parts, so the clip has to go first.
    painter->setClipping(false);
    painter->setPen(QPen(m_frameColour, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1), m_nCorner / 2.0,
                             m_nCorner / 2.0);
    painter->restore();
    return true;
}

bool CVostProgressBar::DrawGradient(QPainter* painter, const QRect& rect, const ColourStops& stops, int count,
                                    bool vertical)
{
    if (painter == nullptr)
        return false;
    const int extent = vertical ? rect.height() : rect.width();
    // Capping the count keeps the stop index inside the array. Fewer than two stops leave nothing
    // to blend, which still counts as success.
    count = std::min(count, kMaxStops);
    if (extent < 1 || count < 2)
        return true;
    const int steps = (count - 1) * 255;
    const float band = static_cast<float>(extent) / static_cast<float>(steps);
    // When a shade is thinner than a pixel, shades are skipped until a step comes close to one: 20
    // pixels and 4 stops give 765 shades, a band of about 0.026 and a skip of 38.
    const int skip = band >= 1.0f ? 1 : static_cast<int>(1.0f / band);
    const int start = vertical ? rect.top() : rect.left();
    for (int f = 0; f < steps;) {
        const int next = f + skip;
        const QColor& a = stops[static_cast<std::size_t>(f / 255)];
        const QColor& b = stops[static_cast<std::size_t>(f / 255 + 1)];
        const int t = f % 255;
        const auto mix = [t](int from, int to) { return static_cast<int>(t * (to - from) / 255.0 + from); };
        const QColor colour(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
        const int from = start + static_cast<int>(band * static_cast<float>(f));
        const int to = start + static_cast<int>(band * static_cast<float>(std::min(next, steps)));
        // A step that rounds to no pixel leaves no gap, because the next one starts at the same
        // rounded place.
        if (to > from) {
            if (vertical)
                painter->fillRect(QRect(rect.left(), from, rect.width(), to - from), colour);
            else
                painter->fillRect(QRect(from, rect.top(), to - from, rect.height()), colour);
        }
        f = next;
    }
    return true;
}
