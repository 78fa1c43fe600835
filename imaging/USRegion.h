#pragma once
// One region of an ultrasound image's calibration (an item of the Sequence of Ultrasound
// Regions): a rectangle of the image with its physical units and scale along x and y. The
// attributes are kept as a JSON object keyed by their DICOM keywords; an absent attribute
// reads as 0. Regions are values: copies are independent.

#include <json/value.h>

#include <string>

class CUSRegion {
public:
    CUSRegion() = default;
    explicit CUSRegion(Json::Value value) : value_(std::move(value)) {}
    virtual ~CUSRegion() = default;
    CUSRegion(const CUSRegion&) = default;
    CUSRegion& operator=(const CUSRegion&) = default;

    // The unit text of a code of Physical Units X/Y Direction; "?" outside 0..12.
    static std::string UnitText(int code);

    const Json::Value& GetValue() const { return value_; }
    bool Equals(const CUSRegion& other) const { return this == &other || value_ == other.value_; }
    // Null, or an object without members.
    bool IsEmpty() const;

    // Inside the location rectangle, bounds included, whichever corner is the smaller.
    bool ContainsPoint(int x, int y) const;
    // [MinX0, MinY0, MaxX1, MaxY1], each 0 when absent; null for an empty region.
    Json::Value GetLocation() const;

    int GetRegionFlags() const;
    bool IsHighPriority() const { return (GetRegionFlags() & 1) == 0; }
    bool IsScalingProtected() const { return (GetRegionFlags() & 2) != 0; }

    int GetPhysicalUnitsXDirection() const;
    int GetPhysicalUnitsYDirection() const;
    int GetReferencePixelX0() const;
    int GetReferencePixelY0() const;
    double GetReferencePixelPhysicalValueX() const;
    double GetReferencePixelPhysicalValueY() const;
    double GetPhysicalDeltaX() const;
    double GetPhysicalDeltaY() const;

    std::string GetUnitTextX() const { return UnitText(GetPhysicalUnitsXDirection()); }
    std::string GetUnitTextY() const { return UnitText(GetPhysicalUnitsYDirection()); }
    // The unit of a slope dy/dx ("cm/s" for an M-mode strip in cm against s).
    virtual std::string GetSlopeUnitText() const;

    // The physical values at a pixel of the image: "x", "xu", "y", "yu" (and "xpg", "ypg",
    // the pressure gradient, for velocities in cm/s) and "text", the status-bar text. Null
    // for an empty region.
    Json::Value MeasurePoint(int x, int y) const;
    // The physical differences between two pixels: "dxy" (the distance) when both
    // directions have one unit, else "dx", "dy" and, when both are non-zero, the slope "s";
    // each with its unit and, in cm/s, its pressure gradient; and "text". Null for an empty
    // region.
    Json::Value MeasureDistance(int x1, int y1, int x2, int y2) const;

private:
    int Integer(const char* member) const;
    double Number(const char* member) const;

    Json::Value value_;
};
