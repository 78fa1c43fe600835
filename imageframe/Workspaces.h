#pragma once
// CWorkspaces: the sets of patients shown on the monitors and the per-study counters of the
// series shown, which the cache writer asks whether a study has been seen completely.
//
// STAND-IN: only the study counters are here, fed with study and series UIDs. The workspaces,
// their menu and the monitor frames that feed the counters from displayed series come with the
// image frame window; AreAllSeriesSeen keeps its meaning and its lock then.

#include "foundation/VostCriticalSection.h"

#include <string>
#include <vector>

struct CSeriesCounter {
    std::string seriesUid;
    bool seen = false;
    int shownCount = 0;
};

struct CStudyCounter {
    std::string studyUid;
    std::string studyDescription;
    bool complete = false;
    std::vector<CSeriesCounter> series;
};

class CWorkspaces {
public:
    CWorkspaces() = default;
    virtual ~CWorkspaces() = default;
    CWorkspaces(const CWorkspaces&) = delete;
    CWorkspaces& operator=(const CWorkspaces&) = delete;

    // True when the study has a counter and every counted series is seen (a counter without
    // series counts as seen); false without a counter. Any thread.
    bool AreAllSeriesSeen(const std::string& studyUid);

    // The counter of the study with one unseen series counter per image series; an existing
    // counter stays as it is.
    void AddStudyCounter(const std::string& studyUid, const std::vector<std::string>& imageSeriesUids);
    // Adds delta to the series' shown count; a count above 0 marks it seen for good.
    void MarkSeriesSeen(const std::string& studyUid, const std::string& seriesUid, int delta);

    // The workspaces menu's item that clears every workspace; the exit selects it.
    static constexpr int kClearAllItem = 0;
    // STAND-IN: the workspaces menu does nothing until the workspaces exist.
    void SelectMenuItem(int /*item*/) {}

private:
    CStudyCounter* FindStudyCounter(const std::string& studyUid);

    // Guards counters_.
    CUtilities::CVostCriticalSection lock_;
    std::vector<CStudyCounter> counters_;
};
