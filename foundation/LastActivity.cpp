/*
 * Keeps one process-wide time stamp as an atomic tick count. Relaxed ordering is enough because no
 * other data is published through it.
 */
#include "foundation/LastActivity.h"

#include <atomic>

namespace CVostViewAppActivity {

namespace {

// Ticks of the steady clock; 0 until the first activity.
std::atomic<Clock::rep> gLastActivity{0};

}  // namespace

void SetLastActivityTime(Clock::time_point when)
{
    gLastActivity.store(when.time_since_epoch().count(), std::memory_order_relaxed);
}

Clock::time_point GetLastActivityTime()
{
    return Clock::time_point(Clock::duration(gLastActivity.load(std::memory_order_relaxed)));
}

bool HasLastActivityTime()
{
    return gLastActivity.load(std::memory_order_relaxed) != 0;
}

long long SecondsSinceLastActivity(Clock::time_point now)
{
    // Before the first stamp this counts from the clock's zero; HasLastActivityTime tells that
    // case apart.
    const auto elapsed = now - GetLastActivityTime();
    if (elapsed.count() <= 0)
        return 0;
    // Drops the fraction: 59.9 seconds count as 59.
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

}  // namespace CVostViewAppActivity
