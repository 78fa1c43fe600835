#pragma once
// The comparison of two images' content times that the display order of a series' windows uses
// where their other keys are equal (the stack axis itself is held by the series, see
// model/StackSeries.h).

#include "model/StackSeries.h"

class AImage;

namespace CUtilities {
// Compares a's content date text with b's byte by byte and, when they are equal, the content
// time texts the same way: negative, 0 or positive as a sorts before, with or after b.
int CompareImageUIDs(const AImage* a, const AImage* b);
}  // namespace CUtilities
