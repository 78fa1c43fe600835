/*
 * Builds the list of monitors, finds the one nearest a point, and scales sizes by the dpi of the
 * primary one. EnumMonitors asks the installed source, or ScreenMonitors when none is set;
 * ProgramDpi searches that list, and the one-argument ScaleForDpi uses its answer. The source is
 * the only shared state and is used under a mutex. DisableQtHighDpiScaling has to run before the
 * application object is made, because Qt reads the variable as it starts.
 */
#include "platform/ui/Monitors.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

namespace platform::ui {

namespace {

std::mutex g_sourceMutex;
MonitorSource g_source;

// Zero for a point inside. QRect's right and bottom are the last pixels inside, so for a rect
// covering x 0 to 1919 a point at 1922 is 3 away. The 64-bit gaps keep the subtraction from
// overflowing.
std::int64_t SquaredDistance(const QRect& rect, const QPoint& point)
{
    auto gap = [](int value, int low, int high) -> std::int64_t {
        if (value < low)
            return static_cast<std::int64_t>(low) - value;
        if (value > high)
            return static_cast<std::int64_t>(value) - high;
        return 0;
    };
    const std::int64_t dx = gap(point.x(), rect.left(), rect.right());
    const std::int64_t dy = gap(point.y(), rect.top(), rect.bottom());
    return dx * dx + dy * dy;
}

}  // namespace

// After the swap the parameter holds the former source, so a caller can put it back later.
MonitorSource SetMonitorSource(MonitorSource source)
{
    std::lock_guard lock(g_sourceMutex);
    std::swap(g_source, source);
    return source;
}

std::vector<MonitorInfo> ScreenMonitors()
{
    std::vector<MonitorInfo> monitors;
    // Without a GUI application there are no screens to ask; the empty list makes ProgramDpi fall
    // back to 96.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        MonitorInfo info;
        info.rect = screen->geometry();
        info.workArea = screen->availableGeometry();
        info.primary = screen == primary;
        info.name = screen->name().toStdString();
        info.dpi = static_cast<int>(screen->logicalDotsPerInch() + 0.5);
        monitors.push_back(std::move(info));
    }
    return monitors;
}

std::vector<MonitorInfo> EnumMonitors(int limit)
{
    MonitorSource source;
    {
        // Only the copy is made under the lock. The source runs after it is released, so it may
        // itself call SetMonitorSource without a deadlock.
        std::lock_guard lock(g_sourceMutex);
        source = g_source;
    }
    const std::vector<MonitorInfo> all = source ? source() : ScreenMonitors();
    std::vector<MonitorInfo> held;
    for (const MonitorInfo& monitor : all) {
        if (static_cast<int>(held.size()) < limit)
            held.push_back(monitor);
        // With limit 2 and A, B, C where C is primary, A and B fill the list, C is not appended, B
        // drops out and the result is C, A. A limit of 0 leaves the list empty, even of the
        // primary one.
        if (monitor.primary && !held.empty()) {
            // The primary one goes to the front; what was last (itself, when it was just
            // appended) drops out.
            held.pop_back();
            held.insert(held.begin(), monitor);
        }
    }
    return held;
}

int MonitorFromPoint(const std::vector<MonitorInfo>& monitors, const QPoint& point)
{
    int nearest = -1;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::int64_t distance = SquaredDistance(monitors[i].rect, point);
        // The strict comparison keeps the earlier monitor on a tie, for instance where two
        // monitors overlap.
        if (distance < best) {
            best = distance;
            nearest = static_cast<int>(i);
        }
    }
    return nearest;
}

int ProgramDpi()
{
    for (const MonitorInfo& monitor : EnumMonitors(std::numeric_limits<int>::max())) {
        if (monitor.primary)
            return monitor.dpi > 0 ? monitor.dpi : 96;
    }
    return 96;
}

int ScaleForDpi(int value, int dpi)
{
    const std::int64_t scaled = static_cast<std::int64_t>(value) * dpi;
    // Adding half the divisor with the sign of the value rounds halves away from zero: 5 at 144
    // dpi is 720, then 768 / 96 = 8, and -5 gives -8.
    const std::int64_t rounded = scaled >= 0 ? (scaled + 48) / 96 : (scaled - 48) / 96;
    // Results outside int are held at its limits, since the narrowing cast would change their
    // value.
    if (rounded > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (rounded < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

int ScaleForDpi(int value)
{
    return ScaleForDpi(value, ProgramDpi());
}

void DisableQtHighDpiScaling()
{
    // Also over a value the environment gave: scaled by Qt as well, every size would be scaled twice.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
}

}  // namespace platform::ui
