/*
 * Draws a status bar with the server name, counts or readings, a progress bar and a small animated
 * globe at the right end. The setters store values, the refresh timer invalidates the buffer, and
 * PaintBuffer has Paint draw the whole bar from the members. Paint also changes state: it shortens
 * the status text, clears the texts of the display mode not in use and, while busy, moves the
 * animation one step on. What it drew is kept in the m_Last members and in the accessible text.
 */
#include "app/VostStatusBar.h"

#include "foundation/StringUtils.h"
#include "platform/ui/Font.h"
#include "platform/ui/Monitors.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace {

const QColor kStatusButtonFace(240, 240, 240);

QString StatusQText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The progress bar's colours: the unfilled part's gradient, the filled part's, the outline.
const std::array<QColor, 4> kStatusEmptyStops{QColor(220, 220, 220), QColor(255, 255, 255), QColor(255, 255, 255),
                                              QColor(220, 220, 220)};
// The stops, the outline colour and the corner repeat the values in CVostProgressBar::Init, so a
// new look needs a change in both places to stay alike.
const std::array<QColor, 3> kStatusFilledStops{QColor(0, 0, 255), QColor(0, 0, 255), QColor(0, 0, 150)};
const QColor kStatusFrameColour(0, 0, 50);
constexpr int kStatusCorner = 6;

// A vertical gradient over `rect`: 255 shades between neighbouring stops, spread over the
// height; a short height skips shades rather than drawing strips thinner than a pixel.
template <std::size_t N>
void StatusGradient(QPainter& painter, const QRect& rect, const std::array<QColor, N>& stops)
{
    // Three stops make 510 shades; at a height of 20 a shade is about 0.04 pixel, so skip becomes
    // 25 and a step covers just under one pixel. The rectangle must be at least one pixel high,
    // because the skip is derived by dividing by band.
    const int steps = static_cast<int>(N - 1) * 255;
    const double band = static_cast<double>(rect.height()) / steps;
    const int skip = band >= 1.0 ? 1 : static_cast<int>(1.0 / band);
    for (int f = 0; f < steps;) {
        const int next = f + skip;
        const QColor& a = stops[static_cast<std::size_t>(f / 255)];
        const QColor& b = stops[static_cast<std::size_t>(f / 255 + 1)];
        const int t = f % 255;
        const auto mix = [t](int from, int to) { return static_cast<int>(t * (to - from) / 255.0 + from); };
        const QColor colour(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
        const int y0 = rect.top() + static_cast<int>(band * f);
        // In the last step next can pass the number of shades, but by less than one pixel's worth,
        // so truncation keeps the strip inside the rectangle.
        const int y1 = rect.top() + static_cast<int>(band * next);
        if (y1 > y0)
            painter.fillRect(QRect(rect.left(), y0, rect.width(), y1 - y0), colour);
        f = next;
    }
}

// Draws the six pictures: a globe with a light that goes round it, one sixth a picture.
QImage StatusDrawPicture(int index)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 60, 140), 1));
    painter.setBrush(QColor(40, 120, 220));
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    painter.setPen(QPen(QColor(180, 220, 255), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(5.5, 2.5, 5, 11));
    painter.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
    // Each index turns the light by 60 degrees. As y grows downwards it moves clockwise: index 0
    // puts it at 14, 8 on the right and index 1 at about 11, 13.2.
    const double angle = index * M_PI / 3.0;
    const QPointF light(8 + 6 * std::cos(angle), 8 + 6 * std::sin(angle));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 170, 0));
    painter.drawEllipse(light, 2.2, 2.2);
    return image;
}

}  // namespace

CVostStatusBar::CVostStatusBar(QWidget* parent) : platform::BufferedWidget(parent)
{
    setObjectName("status_bar");
    m_TextFont = platform::ui::MakeFont(platform::ui::FontDescription{});
    m_ProgressFont = platform::ui::MakePointFont("Calibri", 100, platform::ui::ProgramDpi());
    m_ProgressFont.setBold(true);
    setFont(m_TextFont);
    setMinimumHeight(kDefaultHeight);
    m_nTimerId = kTimerId;
    SetRefreshInterval(kRefreshMilliseconds);
}

CVostStatusBar::~CVostStatusBar() = default;

QSize CVostStatusBar::sizeHint() const
{
    return QSize(640, kDefaultHeight);
}

// Stored for the next paint in display mode 0. A paint in another mode clears it, so it has to be
// set again after switching back.
void CVostStatusBar::SetPatientsStudiesText(int patients, int studies)
{
    m_strPatientsStudiesText = StrFormat("Patients: %d   Studies: %d", patients, studies);
}

// Busy is worked out from both flags, so the end of a download does not stop the animation while
// an upload still runs; SetUploadActive does the same from its side.
void CVostStatusBar::SetDownloadActive(bool active)
{
    m_bDownloadActive = active;
    m_bBusy = m_bDownloadActive || m_bUploadActive;
}

void CVostStatusBar::SetUploadActive(bool active)
{
    m_bUploadActive = active;
    m_bBusy = m_bDownloadActive || m_bUploadActive;
}

// The pictures are made on the first call and kept for later ones. An id outside the six gives the
// first picture instead of an index outside the array.
QImage CVostStatusBar::Picture(int id)
{
    static const std::array<QImage, 6> pictures = [] {
        std::array<QImage, 6> made;
        for (int i = 0; i < 6; ++i)
            made[static_cast<std::size_t>(i)] = StatusDrawPicture(i);
        return made;
    }();
    const int index = id - kFirstPicture;
    return pictures[static_cast<std::size_t>(index >= 0 && index < 6 ? index : 0)];
}

// The dirty rectangle is ignored because Paint lays the bar out from its full size.
void CVostStatusBar::PaintBuffer(QPainter& painter, const QRect& /*dirty*/)
{
    Paint(painter, size());
}

// Invalidating even when no value has changed is what keeps the globe moving; it also brings newly
// stored values onto the screen.
void CVostStatusBar::OnRefreshTimer()
{
    InvalidateBuffer();
}

// Accepting the event keeps it from going on to the parent widget.
void CVostStatusBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click does nothing: the bar neither floats nor docks.
    event->accept();
}

void CVostStatusBar::Paint(QPainter& painter, const QSize& size)
{
    const int width = size.width();
    const int height = size.height();
    painter.fillRect(QRect(QPoint(0, 0), size), kStatusButtonFace);
    // A paint after updated readings counts as not busy, so the globe shows its first picture and
    // stays where it is. The real value is kept here and put back near the end.
    const bool busy = m_bBusy;
    if (m_bReadingsUpdated)
        m_bBusy = false;

    painter.setFont(m_TextFont);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(m_TextFont);
    // Shortens the stored text itself, so later paints start from the cut version.
    while (!m_strStatusText.empty() && metrics.horizontalAdvance(StatusQText(m_strStatusText)) > kStatusTextWidth)
        m_strStatusText.pop_back();

    std::vector<std::string> shown;
    const std::string server = m_SearchServerNames.empty()       ? std::string("Off-line")
                               : m_SearchServerNames.size() == 1 ? m_SearchServerNames.front()
                                                                 : std::string("Multiple servers...");
    // The name gets 187 pixels and an ellipsis if it is longer, as the next text starts at 200;
    // the accessible text receives it in full.
    const QRect serverRect(3, 0, 190 - 3, height);
    painter.drawText(serverRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(StatusQText(server), Qt::ElideRight, serverRect.width()));
    shown.push_back(server);

    // An empty text is neither drawn nor added to the accessible text. The lower limit of 0 keeps
    // the width from going negative when the bar is narrower than x.
    const auto drawAt = [&](int x, const std::string& text) {
        if (text.empty())
            return;
        painter.drawText(QRect(x, 0, std::max(0, width - x), height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, StatusQText(text));
        shown.push_back(text);
    };
    if (m_nDisplayMode == 0) {
        drawAt(200, m_strPatientsStudiesText);
        // Cleared so that old readings do not reappear when the display mode changes back.
        m_strLevelText.clear();
        m_strWidthText.clear();
        m_strPixelText.clear();
        m_strXText.clear();
        m_strYText.clear();
    } else {
        // Both groups use the same space. The X and Y texts are shown when each has at least four
        // characters; otherwise width, level and pixel take their place.
        if (m_strXText.size() < 4 || m_strYText.size() < 4) {
            drawAt(200, m_strWidthText);
            drawAt(300, m_strLevelText);
            drawAt(400, m_strPixelText);
        } else {
            drawAt(200, m_strXText);
            drawAt(400, m_strYText);
        }
        m_strPatientsStudiesText.clear();
    }

    // Emptied first, so a paint without a progress bar does not keep the record of an earlier one.
    m_LastProgressRect = QRect();
    m_strLastProgressText.clear();
    m_strLastFailureText.clear();
    // Failures alone are enough to show the bar, even without a status text.
    if ((m_nToGo >= 0 && !m_strStatusText.empty()) || m_nFailed > 0) {
        std::string text = ToUpper(m_strStatusText);
        // The search runs on the upper-case text, so it finds the word in any mix of case. The
        // count shown is one more than m_nToGo: 0 gives the text for one object, 4 gives "5
        // objects to go".
        if (text.find("DOWNLOAD") != std::string::npos)
            text = m_nToGo == 0 ? std::string("ONE object loading ") : StrFormat("%d objects to go", m_nToGo + 1);
        std::string failure;
        if (m_nFailed > 0)
            failure = StrFormat("%s%0d object(s) failed  ", text.empty() ? " " : ", ", m_nFailed);
        // Both corners are inclusive: width 1000 and height 22 give x 600 to 899 and y 0 to 20,
        // which leaves the bottom row free.
        const QRect rect(QPoint(width * 6 / 10, 0), QPoint(width * 9 / 10 - 1, height - 2));
        DrawProgress(painter, rect, text, failure);
        m_LastProgressRect = rect;
        m_strLastProgressText = text;
        m_strLastFailureText = failure;
        if (!text.empty())
            shown.push_back(text);
        if (!failure.empty())
            shown.push_back(failure);
    }

    // When idle the counter restarts on every paint, so the globe rests on the first picture; when
    // busy it runs from 1 to 6 and round again.
    if (!m_bBusy)
        m_nPictureCounter = 1;
    const int pictureId =
        m_nPictureCounter >= 1 && m_nPictureCounter <= 6 ? kFirstPicture + m_nPictureCounter - 1 : kFirstPicture;
    // The direction turns at either end before the step is added. At height 22 the offset climbs
    // to 22 and returns to 0, one pixel a paint.
    if (m_bBusy) {
        if (m_nPictureOffset == 0)
            m_nPictureStep = 1;
        else if (m_nPictureOffset == height)
            m_nPictureStep = -1;
        m_nPictureOffset += m_nPictureStep;
    }
    painter.fillRect(QRect(width - 2 * height, 0, 2 * height, height), Qt::black);
    const QImage picture = Picture(pictureId);
    const QSize scaled = picture.size().scaled(height, height, Qt::KeepAspectRatio);
    // Offset 0 places the globe at the right end of the black field, and an offset equal to the
    // height places it at the left end, since the field is two heights wide.
    m_LastPictureRect = QRect(QPoint(width - m_nPictureOffset - height, 0), scaled);
    m_nLastPictureId = pictureId;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(m_LastPictureRect, picture);

    // The real flag returns and the readings flag is used up, so the pause lasts for a single
    // paint.
    m_bBusy = busy;
    m_bReadingsUpdated = false;
    m_nPictureCounter = m_nPictureCounter < 6 ? m_nPictureCounter + 1 : 1;

    // Painted text is not readable by assistive tools, so the texts shown are also joined in
    // drawing order, three spaces apart.
    std::string accessible;
    for (const std::string& text : shown)
        accessible += (accessible.empty() ? "" : "   ") + text;
    SetAccessibleText(accessible);
}

// Draws the filled and the empty part in separate clipped passes with the texts at the same place,
// so the letters change colour at the split. Each pass has its own save and restore to start from
// the caller's painter state.
void CVostStatusBar::DrawProgress(QPainter& painter, const QRect& rect, const std::string& text,
                                  const std::string& failure)
{
    // A range below 1 is never used, a position outside the range is held at its ends.
    const int range = m_nMaximum >= 1 ? m_nMaximum : 1;
    // m_nToGo counts down while the bar fills up: a maximum of 10 with 4 to go gives position 6.
    int position = m_nMaximum - m_nToGo;
    position = std::clamp(position, 0, range);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect.left(), rect.top(), rect.width() + 1, rect.height() + 1), kStatusCorner / 2.0,
                           kStatusCorner / 2.0);
    // Position 6 of 10 in a bar 300 wide from x 600 splits at 600 + 180 = 780.
    const int split = rect.left() + static_cast<int>(static_cast<double>(position) / range * rect.width());
    QPainterPath filled;
    filled.addRect(QRectF(rect.left(), rect.top(), split - rect.left(), rect.height() + 1));
    filled = filled.intersected(outline);
    QPainterPath empty;
    // right() is left + width - 1, so adding 2 reaches the far edge of the outline path, which is
    // one pixel wider than the rectangle.
    empty.addRect(QRectF(split, rect.top(), rect.right() + 2 - split, rect.height() + 1));
    empty = empty.intersected(outline);

    const QFontMetrics metrics(m_ProgressFont);
    const QString main = StatusQText(text);
    const QString second = StatusQText(failure);
    const int w1 = metrics.horizontalAdvance(main);
    const int w2 = metrics.horizontalAdvance(second);
    const int textTop = rect.top() + (rect.height() - metrics.height()) / 2;
    const int mainX = rect.left() + (rect.width() - w1 - w2) / 2;
    const int secondX = mainX + w1;
    painter.setFont(m_ProgressFont);
    const auto texts = [&](const QColor& mainColour, const QColor& secondColour) {
        painter.setPen(mainColour);
        painter.drawText(mainX, textTop + metrics.ascent(), main);
        painter.setPen(secondColour);
        painter.drawText(secondX, textTop + metrics.ascent(), second);
    };

    painter.setClipPath(filled, Qt::IntersectClip);
    StatusGradient(painter, rect, kStatusFilledStops);
    texts(Qt::white, QColor(255, 92, 92));
    // Drops the clip of the filled part. If it stayed, the next clip would be intersected with it
    // and the empty part would not appear.
    painter.restore();

    painter.save();
    // The font set before went with the restore, so it is set again for the second pass.
    painter.setFont(m_ProgressFont);
    painter.setClipPath(empty, Qt::IntersectClip);
    StatusGradient(painter, rect, kStatusEmptyStops);
    texts(Qt::black, QColor(255, 0, 0));
    painter.restore();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kStatusFrameColour, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel pen on pixel centres, which keeps the straight edges
    // sharp with antialiasing on.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kStatusCorner / 2.0, kStatusCorner / 2.0);
    painter.restore();
}
