/*
 * Copies the three nested snapshot records and manages the patient copy a monitor record may hold.
 * Each copy constructor starts from the default values and runs the assignment, so a field missing
 * from an assignment is lost in both ways of copying. Copying a monitor record copies its study
 * records, and these copy their series records, while the raw pointers still point to the same
 * objects.
 */
#include "model/HangingData.h"

#include "model/APatient.h"

// ---- HangingSeriesData ------------------------------------------------------------------------

HangingSeriesData::HangingSeriesData(const HangingSeriesData& other)
{
    *this = other;
}

HangingSeriesData& HangingSeriesData::operator=(const HangingSeriesData& other)
{
    if (this == &other)
        return *this;
    series = other.series;
    window = other.window;
    seriesDescription = other.seriesDescription;
    seriesNumber = other.seriesNumber;
    spareFlag = other.spareFlag;
    spareValue = other.spareValue;
    columns = other.columns;
    rows = other.rows;
    shownAlone = other.shownAlone;
    firstVisible = other.firstVisible;
    zoom = other.zoom;
    panX = other.panX;
    panY = other.panY;
    orientation = other.orientation;
    windowLow = other.windowLow;
    windowHigh = other.windowHigh;
    linked = other.linked;
    scoutLinesShown = other.scoutLinesShown;
    windowMode = other.windowMode;
    sigmoidState = other.sigmoidState;
    recommendedWindow = other.recommendedWindow;
    recommendedWindowName = other.recommendedWindowName;
    splitOverMonitors = other.splitOverMonitors;
    emptySlot = other.emptySlot;
    frameNumber = other.frameNumber;
    spareFlag2 = other.spareFlag2;
    invertState = other.invertState;
    // Onto a record with keys A and B, a source with B and C leaves A, B and C, with B from the
    // source. The copy constructor starts with an empty map, so it yields just the source's keys.
    for (const auto& [uid, spacing] : other.calibrations)
        calibrations[uid] = spacing;
    hiddenStates = other.hiddenStates;
    noReplace = other.noReplace;
    return *this;
}

// ---- HangingStudyData -------------------------------------------------------------------------

HangingStudyData::HangingStudyData(const HangingStudyData& other)
{
    *this = other;
}

HangingStudyData& HangingStudyData::operator=(const HangingStudyData& other)
{
    // Without this test a self-assignment would clear the series list before reading it.
    if (this == &other)
        return *this;
    clearedValue = other.clearedValue;
    spareValue = other.spareValue;
    columns = other.columns;
    rows = other.rows;
    pagingLocked = other.pagingLocked;
    flag2 = other.flag2;
    flag3 = other.flag3;
    flag4 = other.flag4;
    completelyOpened = other.completelyOpened;
    study = other.study;
    viewer = other.viewer;
    // Clearing and pushing back builds each record with its copy constructor. A plain vector
    // assignment may assign onto existing records, which would keep their old calibrations.
    series.clear();
    series.reserve(other.series.size());
    for (const HangingSeriesData& record : other.series)
        series.push_back(record);
    return *this;
}

// ---- HangingData ------------------------------------------------------------------------------

HangingData::HangingData(const HangingData& other)
{
    *this = other;
}

HangingData& HangingData::operator=(const HangingData& other)
{
    if (this == &other)
        return *this;
    keptValue = other.keptValue;
    columns = other.columns;
    rows = other.rows;
    patient = other.patient;
    // Sharing the held copy keeps the pointer copied above valid even after the source record is
    // gone.
    heldPatient_ = other.heldPatient_;
    studies.clear();
    studies.reserve(other.studies.size());
    for (const HangingStudyData& record : other.studies) {
        studies.push_back(record);
        // The study's own assignment keeps this value, so it is cleared here, in the copy only.
        studies.back().clearedValue = 0;
    }
    return *this;
}

// An empty pointer leaves the record with no held copy and no patient.
void HangingData::HoldPatient(std::unique_ptr<APatient> copy)
{
    heldPatient_ = std::move(copy);
    patient = heldPatient_.get();
}

void HangingData::ReleasePatient()
{
    // Compared before the reset, since afterwards the held pointer is null and the patient could
    // be left pointing to freed memory.
    if (heldPatient_ && patient == heldPatient_.get())
        patient = nullptr;
    heldPatient_.reset();
}
