/*
 * Reads a row and a column direction letter out of orientation text and mirrors them; reading does
 * not check the letters, so validity is judged later, by the same table of opposites that flipping
 * uses.
 */
#include "model/PatientOrientation.h"

namespace {

// The opposite direction of a letter, 0 for anything that is no direction.
char Opposite(char letter)
{
    switch (letter) {
    case 'A': return 'P';
    case 'P': return 'A';
    case 'L': return 'R';
    case 'R': return 'L';
    case 'H': return 'F';
    case 'F': return 'H';
    default: return 0;
    }
}

}  // namespace

PatientOrientation::PatientOrientation(std::string_view text)
{
    if (text.size() < 3)
        return;
    const std::size_t slash = text.find('\\');
    if (slash == std::string_view::npos || slash + 1 >= text.size())
        return;
    // Only one letter of each part is kept: "LA\FP" gives L and F.
    row_ = text[0];
    column_ = text[slash + 1];
}

bool PatientOrientation::IsValid() const
{
    return Opposite(row_) != 0 && Opposite(column_) != 0;
}

PatientOrientation PatientOrientation::GetFlipped(bool flipRow, bool flipColumn) const
{
    if (!IsValid())
        return *this;
    return PatientOrientation(flipRow ? Opposite(row_) : row_, flipColumn ? Opposite(column_) : column_);
}
