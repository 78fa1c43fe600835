// The hanging data records: their defaults, the copy rules of each record (a series record
// merges calibrations and replaces its hidden states, a study record copies its series deeply, a
// monitor record clears the first value of its study copies and keeps its own marker words), and
// a held patient copy shared by every copy of its record, freed once, in any order of release.

#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/HangingData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stand-in addresses for the objects the records point to without owning them; never read.
template <class T>
T* Marker(std::uintptr_t n)
{
    // The factor keeps markers apart and aligned: 1 gives address 64, 2 gives 128. Passing 0 would
    // give a null pointer, which equals the default and would prove nothing.
    return reinterpret_cast<T*>(n * 64);
}

// A series record with every field away from its default.
HangingSeriesData FilledSeries()
{
    // A field left at its default here would compare equal even if a copy skipped it. A new field
    // therefore needs a value here and a line in ExpectSameFields.
    HangingSeriesData r;
    r.series = Marker<ASeries>(1);
    r.window = Marker<AWindow>(2);
    r.seriesDescription = "AXIAL 5mm";
    r.seriesNumber = 3;
    r.spareFlag = true;
    r.spareValue = 17;
    r.columns = 2;
    r.rows = 3;
    r.shownAlone = true;
    r.firstVisible = 12;
    r.zoom = 1.5f;
    r.panX = 40;
    r.panY = -7;
    r.orientation = 5;
    r.windowLow = -160;
    r.windowHigh = 240;
    r.linked = true;
    r.scoutLinesShown = true;
    // windowMode, sigmoidState and invertState start at 2 in a new record, so 0 and 1 both count
    // as changed values.
    r.windowMode = 0;
    r.sigmoidState = 1;
    r.recommendedWindow = -1;
    r.recommendedWindowName = "LUNG";
    r.splitOverMonitors = true;
    r.emptySlot = true;
    r.frameNumber = 4;
    r.spareFlag2 = true;
    r.invertState = 0;
    // The merge test relies on these keys: 1.2.1 also exists in its target with other numbers,
    // while 1.2.2 is new to it.
    r.calibrations = {{"1.2.1", {0.5, 0.25}}, {"1.2.2", {0.7, 0.7}}};
    r.hiddenStates = {"1.2.1/9.9.1", "1.2.2/9.9.2"};
    r.noReplace = true;
    return r;
}

// Every field but the calibrations, which have their own rule.
void ExpectSameFields(const HangingSeriesData& a, const HangingSeriesData& b)
{
    // Pointers are compared by address only, because the markers must not be followed.
    EXPECT_EQ(a.series, b.series);
    EXPECT_EQ(a.window, b.window);
    EXPECT_EQ(a.seriesDescription, b.seriesDescription);
    EXPECT_EQ(a.seriesNumber, b.seriesNumber);
    EXPECT_EQ(a.spareFlag, b.spareFlag);
    EXPECT_EQ(a.spareValue, b.spareValue);
    EXPECT_EQ(a.columns, b.columns);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.shownAlone, b.shownAlone);
    EXPECT_EQ(a.firstVisible, b.firstVisible);
    // Exact comparison is right for this float, since the value is copied and not computed.
    EXPECT_EQ(a.zoom, b.zoom);
    EXPECT_EQ(a.panX, b.panX);
    EXPECT_EQ(a.panY, b.panY);
    EXPECT_EQ(a.orientation, b.orientation);
    EXPECT_EQ(a.windowLow, b.windowLow);
    EXPECT_EQ(a.windowHigh, b.windowHigh);
    EXPECT_EQ(a.linked, b.linked);
    EXPECT_EQ(a.scoutLinesShown, b.scoutLinesShown);
    EXPECT_EQ(a.windowMode, b.windowMode);
    EXPECT_EQ(a.sigmoidState, b.sigmoidState);
    EXPECT_EQ(a.recommendedWindow, b.recommendedWindow);
    EXPECT_EQ(a.recommendedWindowName, b.recommendedWindowName);
    EXPECT_EQ(a.splitOverMonitors, b.splitOverMonitors);
    EXPECT_EQ(a.emptySlot, b.emptySlot);
    EXPECT_EQ(a.frameNumber, b.frameNumber);
    EXPECT_EQ(a.spareFlag2, b.spareFlag2);
    EXPECT_EQ(a.invertState, b.invertState);
    EXPECT_EQ(a.hiddenStates, b.hiddenStates);
    EXPECT_EQ(a.noReplace, b.noReplace);
}

// Builds a study record whose fields all differ from their defaults; flag2 and flag3 start as
// true, so false is the changed value there. The series are numbered from 1 to seriesCount and are
// otherwise alike, so their numbers show whether a copy kept their order.
HangingStudyData FilledStudy(int seriesCount)
{
    HangingStudyData r;
    r.clearedValue = 9;
    r.spareValue = 8;
    r.columns = 2;
    r.rows = 2;
    r.pagingLocked = true;
    r.flag2 = false;
    r.flag3 = false;
    r.flag4 = true;
    r.completelyOpened = true;
    r.study = Marker<AStudy>(3);
    r.viewer = Marker<AViewer>(4);
    for (int i = 0; i < seriesCount; ++i) {
        r.series.push_back(FilledSeries());
        r.series.back().seriesNumber = i + 1;
    }
    return r;
}

// Returns a deep clone, not the patient built here. The original is destroyed on return, so the
// result has to own its study itself.
std::unique_ptr<APatient> PatientWithStudy()
{
    APatient original(CObjID("srv", "site", "PID-4"), "/cache/p/", "/cache/p/");
    original.PatientName = "ROE^RICHARD";
    auto study = std::make_unique<AStudy>();
    study->id = CObjID("srv", "site", "1.2.840.77");
    original.AddStudy(std::move(study));
    return original.Clone(true);
}

}  // namespace

TEST(HangingDataTest, EveryRecordStartsWithItsDefaults)
{
    const HangingSeriesData s;
    EXPECT_EQ(s.series, nullptr);
    EXPECT_EQ(s.window, nullptr);
    EXPECT_TRUE(s.seriesDescription.empty());
    // seriesNumber and frameNumber start at -1, so a record given number 0 can still be told from
    // a new one.
    EXPECT_EQ(s.seriesNumber, -1);
    EXPECT_FALSE(s.spareFlag);
    EXPECT_EQ(s.spareValue, 0);
    EXPECT_EQ(s.columns, 1);
    EXPECT_EQ(s.rows, 1);
    EXPECT_FALSE(s.shownAlone);
    EXPECT_EQ(s.firstVisible, 0);
    EXPECT_EQ(s.zoom, 0.0f);
    EXPECT_EQ(s.panX, 0);
    EXPECT_EQ(s.panY, 0);
    EXPECT_EQ(s.orientation, 0);
    EXPECT_EQ(s.windowLow, 0);
    EXPECT_EQ(s.windowHigh, 0);
    EXPECT_FALSE(s.linked);
    EXPECT_FALSE(s.scoutLinesShown);
    EXPECT_EQ(s.windowMode, 2);
    EXPECT_EQ(s.sigmoidState, 2);
    EXPECT_EQ(s.recommendedWindow, 0);
    EXPECT_TRUE(s.recommendedWindowName.empty());
    EXPECT_FALSE(s.splitOverMonitors);
    EXPECT_FALSE(s.emptySlot);
    EXPECT_EQ(s.frameNumber, -1);
    EXPECT_FALSE(s.spareFlag2);
    EXPECT_EQ(s.invertState, 2);
    EXPECT_TRUE(s.calibrations.empty());
    EXPECT_TRUE(s.hiddenStates.empty());
    EXPECT_FALSE(s.noReplace);

    const HangingStudyData v;
    EXPECT_EQ(v.clearedValue, 0);
    EXPECT_EQ(v.spareValue, 0);
    EXPECT_EQ(v.columns, 1);
    EXPECT_EQ(v.rows, 1);
    EXPECT_FALSE(v.pagingLocked);
    EXPECT_TRUE(v.flag2);
    EXPECT_TRUE(v.flag3);
    EXPECT_FALSE(v.flag4);
    EXPECT_FALSE(v.completelyOpened);
    EXPECT_EQ(v.study, nullptr);
    EXPECT_EQ(v.viewer, nullptr);
    EXPECT_TRUE(v.series.empty());

    const HangingData m;
    EXPECT_EQ(m.keptValue, 0);
    // Unlike series and study records, which start as one column by one row, a monitor record
    // starts with none.
    EXPECT_EQ(m.columns, 0);
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.marker1, 0);
    EXPECT_EQ(m.marker2, 0);
    EXPECT_EQ(m.patient, nullptr);
    // The plain pointer and the held patient are checked apart, because a record can point to a
    // patient without holding it.
    EXPECT_FALSE(m.GetHeldPatient());
    EXPECT_TRUE(m.studies.empty());
}

TEST(HangingDataTest, SeriesRecordMergesCalibrationsAndReplacesHiddenStates)
{
    const HangingSeriesData source = FilledSeries();

    // A fresh copy is the source itself.
    const HangingSeriesData copy(source);
    ExpectSameFields(copy, source);
    // Needs its own check because ExpectSameFields leaves calibrations out. A new record has no
    // entries to merge with, so here the result equals the source exactly.
    EXPECT_EQ(copy.calibrations, source.calibrations);

    // Assigned over a record with calibrations of its own: the source's keys win, the others stay.
    HangingSeriesData target;
    target.calibrations = {{"1.2.1", {9.0, 9.0}}, {"1.2.3", {0.3, 0.4}}};
    // Three old entries against two in the source: a copy that overwrote only the first two would
    // leave 1.2.5/9.9.5 behind.
    target.hiddenStates = {"1.2.3/9.9.3", "1.2.4/9.9.4", "1.2.5/9.9.5"};
    target = source;
    ExpectSameFields(target, source);
    const std::map<std::string, std::pair<double, double>> merged = {
        {"1.2.1", {0.5, 0.25}}, {"1.2.2", {0.7, 0.7}}, {"1.2.3", {0.3, 0.4}}};
    EXPECT_EQ(target.calibrations, merged);
    EXPECT_EQ(target.hiddenStates, source.hiddenStates);

    // Assigned from an empty record: nothing of the calibrations goes, the hidden states do.
    target = HangingSeriesData();
    EXPECT_EQ(target.calibrations, merged);
    EXPECT_TRUE(target.hiddenStates.empty());
    // The ordinary fields follow the empty source too: seriesNumber goes from 3 back to -1.
    EXPECT_EQ(target.seriesNumber, -1);

    // The reference lets the record be assigned to itself without the compiler warning about a
    // plain self-assignment.
    HangingSeriesData& self = target;
    target = self;
    EXPECT_EQ(target.calibrations, merged);
}

TEST(HangingDataTest, StudyRecordCopiesItsSeriesDeeply)
{
    const HangingStudyData source = FilledStudy(2);
    // The target has more series than the source, so the assignment has to shrink it from three to
    // two.
    HangingStudyData target = FilledStudy(3);
    // The source has no such key. Had the old series record been assigned over instead of
    // replaced, the merge rule would have kept 1.9.9 and the calibration comparison below would
    // fail.
    target.series[0].calibrations = {{"1.9.9", {1.0, 1.0}}};
    target = source;
    EXPECT_EQ(target.clearedValue, 9);
    EXPECT_EQ(target.spareValue, 8);
    EXPECT_EQ(target.columns, 2);
    EXPECT_EQ(target.rows, 2);
    EXPECT_TRUE(target.pagingLocked);
    EXPECT_FALSE(target.flag2);
    EXPECT_FALSE(target.flag3);
    EXPECT_TRUE(target.flag4);
    EXPECT_TRUE(target.completelyOpened);
    EXPECT_EQ(target.study, source.study);
    EXPECT_EQ(target.viewer, source.viewer);
    // The old series records are gone (no calibration of theirs survives), the new ones are copies.
    ASSERT_EQ(target.series.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ExpectSameFields(target.series[i], source.series[i]);
        EXPECT_EQ(target.series[i].calibrations, source.series[i].calibrations);
    }
    // The source must still count two calibrations and two hidden states after this; with shared
    // storage it would show none and three.
    target.series[1].calibrations.clear();
    target.series[1].hiddenStates.push_back("x/y");
    EXPECT_EQ(source.series[1].calibrations.size(), 2u);
    EXPECT_EQ(source.series[1].hiddenStates.size(), 2u);

    // An assignment that cleared the series before copying them would leave none here.
    HangingStudyData& self = target;
    target = self;
    EXPECT_EQ(target.series.size(), 2u);
}

TEST(HangingDataTest, MonitorRecordClearsItsStudiesFirstValueAndKeepsItsMarkers)
{
    APatient shown(CObjID("srv", "site", "PID-1"), "", "");
    HangingData source;
    source.keptValue = 6;
    source.columns = 2;
    source.rows = 1;
    // These differ both from the target's 41 and 42 and from a new record's 0, so a marker that
    // was copied by mistake would show in either check below.
    source.marker1 = source.marker2 = -1;
    // Setting the pointer directly, without HoldPatient, gives the record no ownership. The
    // patient lives on the stack and must not be freed by any record.
    source.patient = &shown;
    source.studies = {FilledStudy(1), FilledStudy(2)};

    HangingData target;
    target.marker1 = 41;
    target.marker2 = 42;
    // Four studies are replaced by two, so this assignment also has to drop old entries.
    target.studies = {FilledStudy(4)};
    target = source;
    EXPECT_EQ(target.keptValue, 6);
    EXPECT_EQ(target.columns, 2);
    EXPECT_EQ(target.rows, 1);
    EXPECT_EQ(target.marker1, 41);
    EXPECT_EQ(target.marker2, 42);
    EXPECT_EQ(target.patient, &shown);
    EXPECT_FALSE(target.GetHeldPatient());
    ASSERT_EQ(target.studies.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // A study record copied by itself keeps its 9, as the test before shows. The reset to 0
        // comes from copying the monitor record around it, and spareValue passes through
        // unchanged.
        EXPECT_EQ(target.studies[i].clearedValue, 0);
        EXPECT_EQ(target.studies[i].spareValue, 8);
        EXPECT_EQ(target.studies[i].series.size(), source.studies[i].series.size());
    }
    // The reset touches the copies only.
    EXPECT_EQ(source.studies[0].clearedValue, 9);

    // A copy made new has the markers of a new record.
    const HangingData copy(source);
    EXPECT_EQ(copy.marker1, 0);
    EXPECT_EQ(copy.marker2, 0);
    EXPECT_EQ(copy.studies[1].clearedValue, 0);
    EXPECT_EQ(copy.studies[1].series.size(), 2u);

    // A record that only points to its patient never frees it.
    target.ReleasePatient();
    // ReleasePatient sets the pointer of a held patient to null; with nothing held, the pointer
    // stays as it was.
    EXPECT_EQ(target.patient, &shown);
}

// ---- a held patient copy ------------------------------------------------------------------------

struct ReleaseOrder {
    // Also becomes part of the test's name, so it must be unique among the orders and consist of
    // letters, digits and underscores.
    const char* name;
    // Lets the records go (each record is reset, released or assigned over) in some order.
    std::function<void(std::vector<std::unique_ptr<HangingData>>&)> run;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as ReleaseOrder. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ReleaseOrder& order, std::ostream* os)
{
    *os << order.name;
}

class HeldPatient : public ::testing::TestWithParam<ReleaseOrder> {};

// Brings four records to the same held patient by different ways: holding it, copy construction,
// assignment to an empty record, and assignment to a record that held another one. Then it runs
// one release order and checks that the patient lives exactly as long as some record holds it.
TEST_P(HeldPatient, IsSharedByEveryCopyAndFreedOnceWhenTheLastLetsGo)
{
    std::vector<std::unique_ptr<HangingData>> records;
    records.push_back(std::make_unique<HangingData>());
    records[0]->HoldPatient(PatientWithStudy());
    records[0]->studies.push_back(HangingStudyData());
    // Points into the held patient. Copies of the record take this address over unchanged, which
    // works only because they share the patient and do not clone it.
    records[0]->studies[0].study = records[0]->patient->studies[0].get();
    // A weak pointer observes the patient without counting as a holder; a shared pointer here
    // would keep it alive and defeat the test.
    const std::weak_ptr<APatient> watch = records[0]->GetHeldPatient();
    ASSERT_FALSE(watch.expired());

    records.push_back(std::make_unique<HangingData>(*records[0]));
    records.push_back(std::make_unique<HangingData>());
    *records[2] = *records[1];
    // One that held another copy before: that one is let go, this one shared.
    records.push_back(std::make_unique<HangingData>());
    records[3]->HoldPatient(PatientWithStudy());
    *records[3] = *records[0];
    for (const auto& record : records) {
        // The pointer returned by lock() is a temporary that ends with this statement, so it does
        // not prolong the patient's life.
        ASSERT_EQ(record->patient, watch.lock().get());
        EXPECT_EQ(record->studies[0].study, record->patient->studies[0].get());
    }

    GetParam().run(records);
    // Whatever still holds the copy reads it; once none holds it, it is gone.
    bool anyHolds = false;
    for (const auto& record : records) {
        // A record may have been destroyed, leaving a null entry, or may still exist but hold
        // nothing.
        if (!record || !record->GetHeldPatient())
            continue;
        anyHolds = true;
        EXPECT_EQ(record->patient->PatientName, "ROE^RICHARD");
    }
    // Covers both outcomes. After CopiesFirst record 0 still holds, so the patient must be alive;
    // after EveryOneReleases nobody does, so it must be gone.
    EXPECT_EQ(watch.expired(), !anyHolds);
    records.clear();
    EXPECT_TRUE(watch.expired());
}

INSTANTIATE_TEST_SUITE_P(Orders, HeldPatient,
                         ::testing::Values(ReleaseOrder{"OriginalFirst", [](auto& r) { r[0].reset(); }},
                                           ReleaseOrder{"CopiesFirst",
                                                        [](auto& r) {
                                                            r[3].reset();
                                                            r[2].reset();
                                                            r[1].reset();
                                                        }},
                                           ReleaseOrder{"EveryOneReleases",
                                                        [](auto& r) {
                                                            for (auto& record : r) {
                                                                record->ReleasePatient();
                                                                // The plain pointer is cleared along with the hold,
                                                                // so no record keeps an address that dies with the
                                                                // last release.
                                                                EXPECT_EQ(record->patient, nullptr);
                                                            }
                                                        }},
                                           ReleaseOrder{"ReleasedThenDestroyedOutOfOrder",
                                                        [](auto& r) {
                                                            // Record 1 lives on without the patient while 0 and
                                                            // 3 are destroyed, which leaves record 2, itself a
                                                            // copy of a copy, as the only holder.
                                                            r[1]->ReleasePatient();
                                                            r[0].reset();
                                                            r[3].reset();
                                                        }},
                                           ReleaseOrder{"AssignedOverByEmptyRecords",
                                                        [](auto& r) {
                                                            // Assignment takes over the source's hold, so an
                                                            // empty source makes the target let go.
                                                            const HangingData empty;
                                                            for (auto& record : r)
                                                                *record = empty;
                                                        }}),
                         [](const ::testing::TestParamInfo<ReleaseOrder>& info) {
                             return std::string(info.param.name);
                         });
