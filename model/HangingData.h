#pragma once
// Hanging data: a snapshot of how one monitor shows a patient (HangingData), with one record per
// study viewer (HangingStudyData) and one per series window (HangingSeriesData). The image frame
// fills them from its view tree and lays a tree out from them again; the monitor frames pass
// them to each other inside sent messages. Plain values: the pointers to series, windows,
// studies, viewers and the patient shown never own. The one exception is a patient copy that a
// record was given to hold (HoldPatient): the record and every copy made of it share that copy,
// which is freed when the last of them lets it go. Nothing here is ever written to disk.
// GUI thread only.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class APatient;
class ASeries;
class AStudy;
class AViewer;
class AWindow;

// One series window.
class HangingSeriesData final {
public:
    HangingSeriesData() = default;
    // A record with empty texts, calibrations and hidden states, then the assignment.
    HangingSeriesData(const HangingSeriesData& other);
    // Copies every field; the calibrations are merged in (the source's keys overwrite, the
    // target's other keys stay); the hidden states become a copy of the source's list.
    HangingSeriesData& operator=(const HangingSeriesData& other);
    ~HangingSeriesData() = default;

    ASeries* series = nullptr;  // not owned: the series to show
    AWindow* window = nullptr;  // not owned: the window the record was collected from
    std::string seriesDescription;
    int seriesNumber = -1;  // the series' ImageSeriesNumber
    bool spareFlag = false;
    int spareValue = 0;
    int columns = 1;  // the window's grid; both at most 1 means one cell
    int rows = 1;
    bool shownAlone = false;  // the viewer showed this window alone
    int firstVisible = 0;
    float zoom = 0;  // 0 fits the image to the cell
    int panX = 0;    // the pan centre divided by the zoom (0, 0 when the zoom fits)
    int panY = 0;
    int orientation = 0;  // orientation code 0..7 of the reference image, pending changes included
    int windowLow = 0;
    int windowHigh = 0;
    bool linked = false;
    bool scoutLinesShown = false;
    int windowMode = 2;
    int sigmoidState = 2;       // the series' SigmoidState
    int recommendedWindow = 0;  // index of the reference image's recommended window in use, -1 none
    std::string recommendedWindowName;
    // The window's two flag bytes: split over monitors and the empty slot (the second one is
    // laid back when the record is replayed).
    bool splitOverMonitors = false;
    bool emptySlot = false;
    int frameNumber = -1;  // the frame a window of one multi-frame image shows, -1 none
    bool spareFlag2 = false;
    int invertState = 2;  // the series' InvertState
    // SOP instance UID -> the user's calibration spacing (row, column).
    std::map<std::string, std::pair<double, double>> calibrations;
    // "<image SOP instance UID>/<presentation state SOP instance UID>" of every state not in use.
    std::vector<std::string> hiddenStates;
    // Set on a cloned window's record: a window showing the same frame of the series stays.
    bool noReplace = false;
};

// The frames' name for an array of series records.
using CHangingSeriesDataArray = std::vector<HangingSeriesData>;

// One study viewer.
class HangingStudyData final {
public:
    HangingStudyData() = default;
    HangingStudyData(const HangingStudyData& other);
    // Copies every field, then the series array becomes a copy of each source record in order.
    HangingStudyData& operator=(const HangingStudyData& other);
    ~HangingStudyData() = default;

    int clearedValue = 0;  // cleared when a HangingData copies the record
    int spareValue = 0;
    int columns = 1;  // the viewer's window grid (its saved grid in its one-window layout)
    int rows = 1;
    bool pagingLocked = false;  // the study's PagingLocked; nothing replayed reads it
    bool flag2 = true;
    bool flag3 = true;
    bool flag4 = false;
    bool completelyOpened = false;  // the workspaces' mark: the study was opened with all its series
    AStudy* study = nullptr;        // not owned: the study of the snapshot's patient
    AViewer* viewer = nullptr;      // not owned: the viewer the record was collected from
    std::vector<HangingSeriesData> series;
};

// One monitor.
class HangingData final {
public:
    HangingData() = default;
    // A record with no studies, then the assignment (the marker words stay 0).
    HangingData(const HangingData& other);
    // Copies the first value, the grid and the patient (with the share of a held copy), not the
    // two marker words; the studies become copies of the source's with their first value cleared.
    HangingData& operator=(const HangingData& other);
    ~HangingData() = default;

    // The record holds a patient copy from now on (the copy it held before is let go) and points
    // to it; copies of the record share it.
    void HoldPatient(std::unique_ptr<APatient> copy);
    // Lets the held copy go (freed when no other record holds it) and clears the patient when it
    // pointed to that copy. Nothing happens to a patient the record only points to.
    void ReleasePatient();
    // The held copy, empty when the record holds none.
    const std::shared_ptr<APatient>& GetHeldPatient() const { return heldPatient_; }

    int keptValue = 0;
    int columns = 0;  // the screen's viewer grid; replaying uses at most columns x rows studies
    int rows = 0;
    // The workspaces' two marker words (-1 once saved); never copied.
    int marker1 = 0;
    int marker2 = 0;
    APatient* patient = nullptr;  // the patient shown; owned only through the held copy
    std::vector<HangingStudyData> studies;

private:
    std::shared_ptr<APatient> heldPatient_;
};
