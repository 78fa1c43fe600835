#include "imageframe/Workspaces.h"

#include <algorithm>
#include <mutex>

CStudyCounter* CWorkspaces::FindStudyCounter(const std::string& studyUid)
{
    for (CStudyCounter& counter : counters_) {
        if (counter.studyUid == studyUid)
            return &counter;
    }
    return nullptr;
}

bool CWorkspaces::AreAllSeriesSeen(const std::string& studyUid)
{
    std::lock_guard lock(lock_);
    const CStudyCounter* counter = FindStudyCounter(studyUid);
    return counter != nullptr &&
           std::all_of(counter->series.begin(), counter->series.end(), [](const CSeriesCounter& s) { return s.seen; });
}

void CWorkspaces::AddStudyCounter(const std::string& studyUid, const std::vector<std::string>& imageSeriesUids)
{
    std::lock_guard lock(lock_);
    if (FindStudyCounter(studyUid) != nullptr)
        return;
    CStudyCounter counter;
    counter.studyUid = studyUid;
    for (const std::string& uid : imageSeriesUids)
        counter.series.push_back(CSeriesCounter{uid, false, 0});
    counters_.push_back(std::move(counter));
}

void CWorkspaces::MarkSeriesSeen(const std::string& studyUid, const std::string& seriesUid, int delta)
{
    std::lock_guard lock(lock_);
    CStudyCounter* counter = FindStudyCounter(studyUid);
    if (counter == nullptr)
        return;
    for (CSeriesCounter& series : counter->series) {
        if (series.seriesUid != seriesUid)
            continue;
        series.shownCount += delta;
        if (series.shownCount > 0)
            series.seen = true;
    }
    if (delta < 0)
        counter->complete = false;
}
