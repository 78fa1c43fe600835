#pragma once
// CVostProgressBar: the status bar's own progress bar, a rounded bar with gradient fills and
// two texts (the main text and an error text after it) that change colour exactly where the
// filled part ends. The owner sets the rectangle, range, position and texts and calls Draw on
// each paint; the setters never paint.

#include <QColor>
#include <QFont>
#include <QRect>

#include <array>
#include <string>

class QPainter;

class CVostProgressBar {
public:
    static constexpr int kMaxStops = 10;
    using ColourStops = std::array<QColor, kMaxStops>;

    CVostProgressBar() = default;
    virtual ~CVostProgressBar() = default;

    // Empties the rectangle and the main text and sets the corner, colours and font of the
    // bar's look; range, position and error text keep their values.
    void Init();
    // A copy of the font's description replaces the bar's font.
    void SetFont(const QFont& font);
    // False (and nothing stored) below 1.
    bool SetRange(int range);
    // False (and nothing stored) below 0 or above the range.
    bool SetPos(int position);
    bool SetText(const std::string& text);
    bool SetErrorText(const std::string& text);

    // Paints the bar into its rectangle; false without a painter. A range below 1 paints the
    // empty part only.
    bool Draw(QPainter* painter) const;
    // Fills `rect` with the stops spread evenly, 255 shades between neighbours, in strips no
    // thinner than a pixel; an extent below one pixel draws nothing. False without a painter.
    static bool DrawGradient(QPainter* painter, const QRect& rect, const ColourStops& stops, int count, bool vertical);

    int GetRange() const { return m_nRange; }
    int GetPos() const { return m_nPos; }
    const QFont& Font() const { return m_font; }

    QRect m_rect;  // where the bar is drawn, in the painter's coordinates

private:
    int m_nRange = 0;
    int m_nPos = 0;
    int m_nCorner = 6;
    std::string m_strText;
    std::string m_strErrorText;
    QFont m_font;
    ColourStops m_emptyColours{};
    int m_nEmptyCount = 0;
    ColourStops m_filledColours{};
    int m_nFilledCount = 0;
    QColor m_frameColour{0, 0, 50};
    QColor m_textColour{0, 0, 0};
};
