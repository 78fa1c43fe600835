/*
 * Turns the calibration attributes of an ultrasound region into physical values, units and display
 * text. Integer and Number fetch the attributes from the JSON object and fall back to 0, so the
 * arithmetic above them needs no checks for absent members. The two measuring methods scale pixel
 * offsets by the physical deltas and hand each result with its unit to AddQuantity, which fills
 * the JSON members and the text together. The methods do not change the region, so they can be
 * called in whatever order suits.
 */
#include "imaging/USRegion.h"

#include "foundation/StringUtils.h"

#include <algorithm>
#include <cmath>

namespace {

// Compared with physical differences in the region's own units, not with pixels.
constexpr double kZeroDifference = 0.0001;
const char kSquared[] = "\xB2";  // Windows-1252 superscript two
const char kVelocityUnit[] = "cm/s";

// The simplified Bernoulli relation: v in cm/s, the gradient in mmHg.
double PressureGradient(double velocity)
{
    // The relation wants metres per second: 200 cm/s is 2 m/s, and 4 * 2 * 2 gives 16 mmHg.
    const double metresPerSecond = velocity / 100;
    return 4 * metresPerSecond * metresPerSecond;
}

bool IsZero(double value)
{
    return value > -kZeroDifference && value < kZeroDifference;
}

// One measured quantity: its members and its part of the text.
void AddQuantity(Json::Value& result, std::string& text, const std::string& name, const char* label, double value,
                 const std::string& unit)
{
    // The name is the stem of the members: "x" gives "x" and "xu", and for a velocity also "xpg".
    result[name] = value;
    result[name + "u"] = unit;
    text += StrFormat("%s%.2f %s", label, value, unit.c_str());
    // The unit text selects the gradient, whichever code or slope produced it. With the label
    // "x=", a value of 250 cm/s gives "x=250.00 cm/s (25.0 mmHg)".
    if (unit == kVelocityUnit) {
        const double gradient = PressureGradient(value);
        result[name + "pg"] = gradient;
        text += StrFormat(" (%.1f mmHg)", gradient);
    }
}

}  // namespace

std::string CUSRegion::UnitText(int code)
{
    switch (code) {
    case 0: return "";
    case 1: return "%";
    case 2: return "dB";
    case 3: return "cm";
    case 4: return "s";
    case 5: return "hz";
    case 6: return "dB/s";
    case 7: return kVelocityUnit;
    // The superscripts are single Windows-1252 bytes, so these texts are not valid UTF-8 and need
    // converting before they go where UTF-8 is expected.
    case 8: return std::string("cm") + kSquared;
    case 9: return std::string("cm") + kSquared + "/s";
    case 10: return "cm\xB3";
    case 11: return "cm\xB3/s";
    case 12: return "deg";
    default: return "?";
    }
}

bool CUSRegion::IsEmpty() const
{
    return value_.isNull() || (value_.isObject() && value_.empty());
}

int CUSRegion::Integer(const char* member) const
{
    // JsonCpp allows a lookup by name on an object or null; on an array or a plain value it is an
    // error.
    if (!value_.isObject())
        return 0;
    const Json::Value& v = value_[member];
    // A real number is truncated, so 12.7 reads as 12. One outside the range of int reads as 0,
    // where asInt would throw.
    return v.isNumeric() && v.isConvertibleTo(Json::intValue) ? v.asInt() : 0;
}

double CUSRegion::Number(const char* member) const
{
    if (!value_.isObject())
        return 0;
    const Json::Value& v = value_[member];
    return v.isNumeric() ? v.asDouble() : 0;
}

bool CUSRegion::ContainsPoint(int x, int y) const
{
    if (IsEmpty())
        return false;
    const int x0 = Integer("RegionLocationMinX0");
    const int x1 = Integer("RegionLocationMaxX1");
    const int y0 = Integer("RegionLocationMinY0");
    const int y1 = Integer("RegionLocationMaxY1");
    // Absent corners read as 0, so a region that has other attributes but no location contains
    // just the pixel (0, 0).
    return std::min(x0, x1) <= x && x <= std::max(x0, x1) && std::min(y0, y1) <= y && y <= std::max(y0, y1);
}

Json::Value CUSRegion::GetLocation() const
{
    if (IsEmpty())
        return Json::Value();
    Json::Value location(Json::arrayValue);
    for (const char* member :
         {"RegionLocationMinX0", "RegionLocationMinY0", "RegionLocationMaxX1", "RegionLocationMaxY1"})
        location.append(Integer(member));
    return location;
}

int CUSRegion::GetRegionFlags() const
{
    return Integer("RegionFlags");
}
int CUSRegion::GetPhysicalUnitsXDirection() const
{
    return Integer("PhysicalUnitsXDirection");
}
int CUSRegion::GetPhysicalUnitsYDirection() const
{
    return Integer("PhysicalUnitsYDirection");
}
int CUSRegion::GetReferencePixelX0() const
{
    return Integer("ReferencePixelX0");
}
int CUSRegion::GetReferencePixelY0() const
{
    return Integer("ReferencePixelY0");
}
double CUSRegion::GetReferencePixelPhysicalValueX() const
{
    return Number("ReferencePixelPhysicalValueX");
}
double CUSRegion::GetReferencePixelPhysicalValueY() const
{
    return Number("ReferencePixelPhysicalValueY");
}
double CUSRegion::GetPhysicalDeltaX() const
{
    return Number("PhysicalDeltaX");
}
double CUSRegion::GetPhysicalDeltaY() const
{
    return Number("PhysicalDeltaY");
}

std::string CUSRegion::GetSlopeUnitText() const
{
    const int x = GetPhysicalUnitsXDirection();
    const int y = GetPhysicalUnitsYDirection();
    // Equal units cancel out, so the ratio is a plain number.
    if (x == y)
        return "";
    if (x == 0)
        return UnitText(y);
    if (y == 0)
        return UnitText(x);
    // Seconds and hertz are reciprocal: s over hz is s times s, and hz over s is hz times hz.
    if ((y == 4 && x == 5) || (y == 5 && x == 4))
        return UnitText(y) + kSquared;
    // These unit texts end in "/s", so the appended superscript squares the second alone: cm/s
    // over s becomes cm/s squared.
    if ((y == 6 || y == 7 || y == 9 || y == 11) && x == 4)
        return UnitText(y) + kSquared;
    // A quantity over its own rate leaves time: cm (3) over cm/s (7) is s.
    if ((y == 2 && x == 6) || (y == 3 && x == 7) || (y == 8 && x == 9) || (y == 10 && x == 11))
        return "s";
    // For cm (3) over s (4) this builds "cm/s", which equals kVelocityUnit, so AddQuantity gives
    // such a slope a pressure gradient too.
    return UnitText(y) + "/" + UnitText(x);
}

Json::Value CUSRegion::MeasurePoint(int x, int y) const
{
    if (IsEmpty())
        return Json::Value();
    // The reference pixel is counted from the region's corner, not the image's, so the point is
    // shifted first. With MinX0 100, reference pixel 20, reference value 0 and delta 0.05, x = 150
    // gives (50 - 20) * 0.05 = 1.5.
    const int relativeX = x - Integer("RegionLocationMinX0");
    const int relativeY = y - Integer("RegionLocationMinY0");
    const double physicalX =
        GetReferencePixelPhysicalValueX() + (relativeX - GetReferencePixelX0()) * GetPhysicalDeltaX();
    const double physicalY =
        GetReferencePixelPhysicalValueY() + (relativeY - GetReferencePixelY0()) * GetPhysicalDeltaY();
    Json::Value result(Json::objectValue);
    std::string text;
    AddQuantity(result, text, "x", "x=", physicalX, GetUnitTextX());
    text += "\r\n";
    AddQuantity(result, text, "y", "y=", physicalY, GetUnitTextY());
    text += "\r\n";
    result["text"] = text;
    return result;
}

Json::Value CUSRegion::MeasureDistance(int x1, int y1, int x2, int y2) const
{
    if (IsEmpty())
        return Json::Value();
    // The region's corner and reference pixel cancel out in a difference, so the deltas suffice.
    // The sign is kept and shows in "dx" and "dy".
    const double dx = GetPhysicalDeltaX() * (x2 - x1);
    const double dy = GetPhysicalDeltaY() * (y2 - y1);
    Json::Value result(Json::objectValue);
    std::string text;
    // One unit in both directions allows a true length: dx = 3 and dy = 4 give 5. Two absent units
    // compare equal as 0, so the length then comes without a unit.
    if (GetPhysicalUnitsXDirection() == GetPhysicalUnitsYDirection()) {
        AddQuantity(result, text, "dxy", "", std::sqrt(dx * dx + dy * dy), GetUnitTextX());
    } else {
        // A difference of practically zero is left out, so a horizontal line reports "dx" alone.
        // When both are zero, the result holds just an empty "text".
        const bool hasX = !IsZero(dx);
        const bool hasY = !IsZero(dy);
        if (hasX) {
            AddQuantity(result, text, "dx", "dx=", dx, GetUnitTextX());
            if (hasY)
                text += "\r\n";
        }
        if (hasY) {
            AddQuantity(result, text, "dy", "dy=", dy, GetUnitTextY());
            if (hasX)
                text += "\r\n";
        }
        // Requiring both differences also keeps dx from being a zero divisor.
        if (hasX && hasY)
            AddQuantity(result, text, "s", "sl=", dy / dx, GetSlopeUnitText());
    }
    result["text"] = text;
    return result;
}
