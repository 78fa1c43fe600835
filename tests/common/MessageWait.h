// Waiting on a test's GUI thread while other threads post to its windows.
#pragma once

#include "platform/Window.h"

#include <chrono>
#include <functional>
#include <thread>

namespace vqtest {

// Waits on the GUI thread, running posted and sent messages, until `done` holds. The time-out
// only keeps a broken build from hanging.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(30000))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        platform::ProcessPostedMessages();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    platform::ProcessPostedMessages();
    return done();
}

}  // namespace vqtest
