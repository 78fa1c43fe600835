// The study's series as the series windows show them.

#include "display/AWindow.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

// Maps a window to the study's series by object identity, not content, and can make that series
// the active one; -1 means no match.
int AStudy::FindSeriesIndexOfWindow(const AWindow* window) const
{
    if (window == nullptr || window->series == nullptr)
        return -1;
    for (std::size_t i = 0; i < series.size(); ++i)
        if (static_cast<const CStackSeries*>(series[i].get()) == window->series)
            return static_cast<int>(i);
    return -1;
}

bool AStudy::SetActiveSeriesByWindow(const AWindow* window)
{
    const int index = FindSeriesIndexOfWindow(window);
    // Without a match the active index keeps its value.
    if (index < 0)
        return false;
    ActiveSeriesIndex = index;
    return true;
}
