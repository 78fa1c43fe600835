/*
 * Builds a QFont from a requested face name and size, using free font families. The lowered face
 * name is looked up among the fixed-pitch names, then the serif names, and any other name gets the
 * sans pair. MakePointFont turns points into pixels and hands over to MakeFont, which gets the
 * family from SubstituteFontFamily before it applies weight, style and size.
 */
#include "platform/ui/Font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace platform::ui {
namespace {

std::string Lower(const std::string& text)
{
    std::string lower = text;
    // std::tolower is undefined for negative values, so the lambda takes each byte as unsigned
    // char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// clang-format off
constexpr std::array kFixedFaces{"courier new", "courier", "consolas", "lucida console", "fixedsys", "terminal",
                                 "lucida sans typewriter"};
constexpr std::array kSerifFaces{"times new roman", "times", "ms serif", "georgia", "cambria", "garamond",
                                 "book antiqua", "palatino linotype"};
// clang-format on

template <std::size_t N>
bool Contains(const std::array<const char*, N>& faces, const std::string& lower)
{
    return std::any_of(faces.begin(), faces.end(), [&lower](const char* face) { return lower == face; });
}

// The first of the two families that is installed (the first one when none can be asked).
std::string Installed(const char* preferred, const char* fallback)
{
    // The font database needs a QGuiApplication, so without one the preferred name is returned
    // unchecked.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return preferred;
    const QStringList families = QFontDatabase::families();
    if (families.contains(QString::fromLatin1(preferred), Qt::CaseInsensitive))
        return preferred;
    if (families.contains(QString::fromLatin1(fallback), Qt::CaseInsensitive))
        return fallback;
    return preferred;
}

}  // namespace

std::string SubstituteFontFamily(const std::string& face)
{
    const std::string lower = Lower(face);
    if (Contains(kFixedFaces, lower))
        return Installed("Liberation Mono", "DejaVu Sans Mono");
    if (Contains(kSerifFaces, lower))
        return Installed("Liberation Serif", "DejaVu Serif");
    return Installed("Liberation Sans", "DejaVu Sans");
}

QFont MakeFont(const FontDescription& description)
{
    QFont font(QString::fromStdString(SubstituteFontFamily(description.face)));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(description.weight, 100, 900)));
    font.setItalic(description.italic);
    font.setUnderline(description.underline);
    if (!description.antialiased)
        font.setStyleStrategy(QFont::NoAntialias);
    if (description.height < 0) {
        font.setPixelSize(std::max(1, std::abs(description.height)));
    } else if (description.height == 0) {
        font.setPixelSize(11);
    } else {
        // The largest size whose lines fit the cell height.
        int size = std::max(1, description.height);
        font.setPixelSize(size);
        // Ascent plus descent usually exceeds the em, so the search starts at the cell height and
        // steps down a pixel at a time, to 1 at the least.
        while (size > 1 && QFontMetrics(font).height() > description.height)
            font.setPixelSize(--size);
    }
    return font;
}

// 720 is 72 points per inch times ten, and adding 360 rounds to nearest: 80 tenths at 96 dpi give
// 8040 / 720 = 11 pixels.
QFont MakePointFont(const std::string& face, int tenthsOfPoint, int dpi)
{
    // Rounded as the font mapper rounds a point size to pixels.
    const int pixels = (std::abs(tenthsOfPoint) * dpi + 360) / 720;
    FontDescription description;
    description.face = face;
    // The minus sign selects the em branch of MakeFont; the minimum of 1 avoids 0, which would
    // select the default size.
    description.height = -std::max(1, pixels);
    return MakeFont(description);
}

}  // namespace platform::ui
