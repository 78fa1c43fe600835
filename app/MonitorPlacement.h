#pragma once
// Where the frames go at start-up: from the monitors held (primary first, at most the monitor
// limit), the per-monitor records of the settings and the [GUI] switches, the rectangle of every
// frame in frame order, the areas to cover behind them and the lowered minimum frame size.

#include "config/DataFromINI.h"
#include "platform/ui/Monitors.h"

#include <QRect>

#include <vector>

struct MonitorParams {
    QRect monitorRect;  // the whole monitor
    QRect frameArea;    // its work area with [GUI] resize on, else the whole monitor
    std::string deviceName;
};

struct FramePlacement {
    std::vector<QRect> frames;  // frame 0 is the main frame; empty: the main frame stays put
    std::vector<QRect> covers;  // areas a covering window fills behind the frames
    CDataFromINI::Size minsize;
};

class MonitorPlacement {
public:
    // `all` is every monitor of the desktop in the system's order; the held ones are
    // taken from it with the limit.
    MonitorPlacement(const std::vector<platform::ui::MonitorInfo>& all, int limit, bool resize);

    const std::vector<MonitorParams>& Monitors() const { return monitors_; }
    // The work area and the whole area of the last monitor whose work area is smaller.
    const QRect& ReducedWorkArea() const { return reducedWorkArea_; }
    const QRect& FullMonitorArea() const { return fullMonitorArea_; }

    FramePlacement Place(const std::vector<CDataFromINI::CMonitorData>& records, bool resize, bool useAllMonitors,
                         CDataFromINI::Size minsize) const;

private:
    // With resize on, an area of the task-bar monitor's size gets that monitor's usable region.
    QRect Adjusted(const QRect& area, bool wholeMonitor, bool resize) const;

    std::vector<MonitorParams> monitors_;
    QRect reducedWorkArea_;
    QRect fullMonitorArea_;
};
