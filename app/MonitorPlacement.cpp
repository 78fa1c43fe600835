/*
 * Works out the start-up frames in two stages. The constructor reduces the desktop's monitors to
 * an ordered, limited list and remembers one whose work area is smaller than the whole. Place then
 * matches each list position with a settings record and moves its monitor-relative rectangles to
 * desktop coordinates, clipped to the monitor's area. If no record yields a frame, the monitor
 * areas themselves are used.
 */
#include "app/MonitorPlacement.h"

#include <algorithm>

namespace {

// A settings rectangle (right and bottom exclusive) moved by `origin`, as a Qt rectangle.
QRect PlacementRect(const CDataFromINI::Rect& rect, const QPoint& origin)
{
    // 64-bit arithmetic keeps extreme settings from overflowing; after clamping, the largest left
    // plus the largest width less 1 is 2^31 - 1, still an int.
    const long long width = static_cast<long long>(rect.right) - rect.left;
    const long long height = static_cast<long long>(rect.bottom) - rect.top;
    const auto bounded = [](long long value) {
        return static_cast<int>(std::clamp<long long>(value, -(1LL << 30), 1LL << 30));
    };
    return QRect(bounded(static_cast<long long>(rect.left) + origin.x()),
                 bounded(static_cast<long long>(rect.top) + origin.y()), bounded(width), bounded(height));
}

}  // namespace

MonitorPlacement::MonitorPlacement(const std::vector<platform::ui::MonitorInfo>& all, int limit, bool resize)
{
    for (const platform::ui::MonitorInfo& monitor : all) {
        MonitorParams params{monitor.rect, resize ? monitor.workArea : monitor.rect, monitor.name};
        if (static_cast<int>(monitors_.size()) < limit)
            monitors_.push_back(params);
        // The primary goes first even when the list is full: with limit 2 and A, B, then primary
        // C, B is dropped and C, A remain.
        if (monitor.primary && !monitors_.empty()) {
            monitors_.pop_back();
            monitors_.insert(monitors_.begin(), params);
        }
        if (monitor.workArea != monitor.rect) {
            reducedWorkArea_ = monitor.workArea;
            fullMonitorArea_ = monitor.rect;
        }
    }
}

QRect MonitorPlacement::Adjusted(const QRect& area, bool wholeMonitor, bool resize) const
{
    // Only an area of exactly the full size is trimmed: with 1920x1080 reduced to 1920x1040, a
    // same-sized monitor at x 1920 becomes 1920x1040 there.
    if (resize && wholeMonitor && !fullMonitorArea_.isNull() && area.size() == fullMonitorArea_.size())
        return reducedWorkArea_.translated(area.topLeft() - fullMonitorArea_.topLeft());
    return area;
}

FramePlacement MonitorPlacement::Place(const std::vector<CDataFromINI::CMonitorData>& records, bool resize,
                                       bool useAllMonitors, CDataFromINI::Size minsize) const
{
    FramePlacement placement;
    placement.minsize = minsize;
    for (std::size_t i = 0; i < monitors_.size(); ++i) {
        const auto record = std::find_if(records.begin(), records.end(), [i](const CDataFromINI::CMonitorData& r) {
            return r.monitorIndex == static_cast<int>(i);
        });
        if (record == records.end())
            continue;
        QRect area = Adjusted(monitors_[i].frameArea, record->defaultRectangle, resize);
        if (!resize && record->rectangles.size() > 1) {
            QRect united;
            for (const CDataFromINI::Rect& rect : record->rectangles)
                united = united.united(PlacementRect(rect, QPoint(0, 0)));
            // The union is a bounding box, so gaps between frames still count as covered.
            if (united.translated(area.topLeft()).intersected(area) == area)
                placement.covers.push_back(area);
        }
        for (const CDataFromINI::Rect& rect : record->rectangles) {
            const QRect frame = PlacementRect(rect, area.topLeft()).intersected(area);
            placement.minsize.width = std::min(placement.minsize.width, frame.width());
            placement.minsize.height = std::min(placement.minsize.height, frame.height());
            placement.frames.push_back(frame);
        }
    }
    if (placement.frames.empty() && !monitors_.empty()) {
        placement.frames.push_back(monitors_.front().frameArea);
        if (useAllMonitors)
            for (std::size_t i = 1; i < monitors_.size(); ++i)
                placement.frames.push_back(Adjusted(monitors_[i].frameArea, true, resize));
    }
    return placement;
}
