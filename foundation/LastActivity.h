#pragma once
// The time of the user's last activity: one value for the whole process. The mouse tools store
// the current time in it on every movement while an idle logout is configured; the shell's idle
// handler reads it to end the program after the configured time without activity. Any thread.

#include <chrono>

namespace CVostViewAppActivity {

using Clock = std::chrono::steady_clock;

// Stores `when` (the current time by default) as the last activity; until the first one the
// time is the clock's zero, which counts as never stamped.
void SetLastActivityTime(Clock::time_point when = Clock::now());
Clock::time_point GetLastActivityTime();
bool HasLastActivityTime();
// Whole seconds since the last activity (0 when it lies in the future).
long long SecondsSinceLastActivity(Clock::time_point now = Clock::now());

}  // namespace CVostViewAppActivity
