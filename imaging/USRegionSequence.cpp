/*
 * Reads the ultrasound regions of a DICOM item into a JSON array and finds the region that applies
 * to a pixel. LoadFromDataset turns the items into objects keyed by attribute keyword, the same
 * names CUSRegion later reads. The lookups wrap an array element in a new CUSRegion, so callers
 * get values and not references into the sequence. Before a successful load the count is 0 and the
 * lookups return empty regions.
 */
#include "imaging/USRegionSequence.h"

#include "imaging/DcmItemAccess.h"

#include "dcmtk/dcmdata/dcdeftag.h"

namespace {

enum class Kind { Sint16, Sint32, Float64 };

// The keyword serves twice, as the search path in the dataset and as the JSON member that
// CUSRegion asks for. A spelling that differs between the two would read as 0 without an error.
struct Attribute {
    const char* keyword;
    Kind kind;
};

// The attributes a region keeps, by keyword, with the type each is read as.
constexpr Attribute kAttributes[] = {
    {"RegionSpatialFormat", Kind::Sint16},
    {"RegionDataType", Kind::Sint16},
    {"RegionFlags", Kind::Sint32},
    {"RegionLocationMinX0", Kind::Sint32},
    {"RegionLocationMinY0", Kind::Sint32},
    {"RegionLocationMaxX1", Kind::Sint32},
    {"RegionLocationMaxY1", Kind::Sint32},
    {"ReferencePixelX0", Kind::Sint32},
    {"ReferencePixelY0", Kind::Sint32},
    {"PhysicalUnitsXDirection", Kind::Sint16},
    {"PhysicalUnitsYDirection", Kind::Sint16},
    {"ReferencePixelPhysicalValueX", Kind::Float64},
    {"ReferencePixelPhysicalValueY", Kind::Float64},
    {"PhysicalDeltaX", Kind::Float64},
    {"PhysicalDeltaY", Kind::Float64},
    {"PixelComponentPhysicalUnits", Kind::Sint16},
    {"PixelComponentDataType", Kind::Sint16},
};

// Code 0, which an absent attribute also reads as, has an empty unit text. An unknown code gives
// "?" and so counts as a unit.
bool HasUnits(const CUSRegion& region)
{
    return !region.GetUnitTextX().empty() || !region.GetUnitTextY().empty();
}

}  // namespace

bool CUSRegionSequence::LoadFromDataset(DcmItem* item)
{
    DcmSequenceOfItems* sequence = DcmItemAccess(item).FindSequence(DCM_SequenceOfUltrasoundRegions);
    if (sequence == nullptr || sequence->card() == 0)
        return false;
    // Regions from an earlier call are kept, and the new ones are added after them.
    if (!regions_.isArray())
        regions_ = Json::Value(Json::arrayValue);
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* regionItem = sequence->getItem(i);
        if (regionItem == nullptr)
            continue;
        const DcmItemAccess access(regionItem);
        Json::Value region(Json::objectValue);
        for (const Attribute& attribute : kAttributes) {
            const DcmElementAccess element = access.FindElementByPath(attribute.keyword);
            // Storing no member, rather than 0, leaves an item with none of these attributes an
            // empty region, which ContainsPoint rejects.
            if (element.IsNull())
                continue;
            switch (attribute.kind) {
            case Kind::Sint16: region[attribute.keyword] = element.GetSint16(); break;
            case Kind::Sint32: region[attribute.keyword] = element.GetSint32(); break;
            case Kind::Float64: region[attribute.keyword] = element.GetFloat64(); break;
            }
        }
        regions_.append(region);
    }
    return true;
}

int CUSRegionSequence::GetCount() const
{
    return regions_.isArray() ? static_cast<int>(regions_.size()) : 0;
}

CUSRegion CUSRegionSequence::GetRegion(int index) const
{
    if (index < 0 || index >= GetCount())
        return CUSRegion();
    return CUSRegion(regions_[static_cast<Json::ArrayIndex>(index)]);
}

CUSRegion CUSRegionSequence::GetRegionAtPoint(int x, int y) const
{
    // Indexes of the first fallback of each sort, -1 for none yet. If region 0 has no units, 1 has
    // units at low priority and 2 has units at high priority, a point in all three gets 2; without
    // region 2 it gets 1.
    int lowPriority = -1;
    int withoutUnits = -1;
    for (int i = 0; i < GetCount(); ++i) {
        const CUSRegion region = GetRegion(i);
        if (!region.ContainsPoint(x, y))
            continue;
        if (HasUnits(region)) {
            // Absent flags read as 0, which counts as high priority.
            if (region.IsHighPriority())
                return region;
            if (lowPriority < 0)
                lowPriority = i;
        } else if (withoutUnits < 0) {
            withoutUnits = i;
        }
    }
    if (lowPriority >= 0)
        return GetRegion(lowPriority);
    return withoutUnits >= 0 ? GetRegion(withoutUnits) : CUSRegion();
}
