#pragma once
// Work for the moments when the GUI thread has nothing to do: the toolbar buttons' update
// handlers and the application's idle work. The callbacks run when the event loop has
// handled what came in and is about to wait again, at most once every 100 ms: a burst of
// events gives one run after it, a quiet loop none. GUI thread only.

#include <chrono>
#include <functional>

namespace platform::ui {

class IdleHook {
public:
    // A callback for as long as the hook object lives.
    explicit IdleHook(std::function<void()> callback);
    ~IdleHook();
    IdleHook(const IdleHook&) = delete;
    IdleHook& operator=(const IdleHook&) = delete;

    // The least time between two runs.
    static constexpr std::chrono::milliseconds kInterval{100};

private:
    int id_;
};

}  // namespace platform::ui
