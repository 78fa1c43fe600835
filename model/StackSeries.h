#pragma once
// The series' part of the display order of its windows: its stack axis, made once from the
// first two images whose attributes are known and kept until the series goes, and the geometry
// that measures along it. The series holds it; the view tree's ordering fills and reads it.

#include "imaging/C3dClass.h"

#include <memory>

class CStackSeries {
public:
    virtual ~CStackSeries() = default;

    std::unique_ptr<C3dLine> ReferenceLine;
    C3dClass Geometry;
};
