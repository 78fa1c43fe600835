#pragma once
// Fonts by the face names the program's windows ask for ("MS Sans Serif", "Arial", "Calibri",
// "Courier New", ...), made from the free fonts installed here (Liberation, else DejaVu), so a
// text takes about the room it takes in the face it names and looks the same on every machine.

#include <QFont>

#include <string>

namespace platform::ui {

// The installed family that stands in for `face`: Liberation Mono or DejaVu Sans Mono for
// fixed-pitch faces, Liberation Serif or DejaVu Serif for serif faces, Liberation Sans or DejaVu
// Sans for the rest (names compared ignoring ASCII case).
std::string SubstituteFontFamily(const std::string& face);

struct FontDescription {
    std::string face = "MS Sans Serif";
    // Pixels: negative for the character height (the em), positive for the cell height (ascent
    // plus descent), 0 for the default dialog text size (11 pixels).
    int height = 0;
    int weight = 400;  // 100 to 900: 400 normal, 600 semi-bold, 700 bold
    bool italic = false;
    bool underline = false;
    bool antialiased = true;
};

QFont MakeFont(const FontDescription& description);
// A font of `tenthsOfPoint` / 10 points at `dpi` (the character height rounded to pixels).
QFont MakePointFont(const std::string& face, int tenthsOfPoint, int dpi);

}  // namespace platform::ui
