#pragma once
// The series' part of the display order of its windows: its stack axis, made once from the
// first two images whose attributes are known and kept until the series goes, and the geometry
// that measures along it.

#include "display/C3dClass.h"

#include <memory>

class AImage;

class CStackSeries {
public:
    virtual ~CStackSeries() = default;

    std::unique_ptr<C3dLine> ReferenceLine;
    C3dClass Geometry;
};

namespace CUtilities {
// Compares a's content date text with b's byte by byte and, when they are equal, the content
// time texts the same way: negative, 0 or positive as a sorts before, with or after b.
int CompareImageUIDs(const AImage* a, const AImage* b);
}  // namespace CUtilities
