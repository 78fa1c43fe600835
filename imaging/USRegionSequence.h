#pragma once
// The calibration regions of an ultrasound image, read once from its Sequence of
// Ultrasound Regions, and the region under a point.

#include "imaging/USRegion.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcitem.h"

#include <json/value.h>

class CUSRegionSequence {
public:
    CUSRegionSequence() = default;
    virtual ~CUSRegionSequence() = default;
    CUSRegionSequence(const CUSRegionSequence&) = default;
    CUSRegionSequence& operator=(const CUSRegionSequence&) = default;

    // Appends one region per item of (0018,6011) found directly in the item, each with the
    // attributes it has. False when the sequence is absent or empty.
    bool LoadFromDataset(DcmItem* item);

    int GetCount() const;
    // A copy of the region, or an empty region for an index not below the count.
    CUSRegion GetRegion(int index) const;
    // Of the regions containing the point: the first with units that is high priority, else
    // the first with units, else the first without; an empty region when none contains it.
    CUSRegion GetRegionAtPoint(int x, int y) const;

private:
    Json::Value regions_;  // an array once loaded
};
