#pragma once
// A message payload that counts its own destruction, so a test sees every payload freed
// exactly once (the sanitizer build's leak check sees the ones that never are).

#include <atomic>
#include <string>

struct CountedPayload {
    CountedPayload(std::atomic<int>& freedCounter, std::string text = {}) : freed(freedCounter), value(std::move(text))
    {}
    ~CountedPayload() { ++freed; }
    CountedPayload(const CountedPayload&) = delete;
    CountedPayload& operator=(const CountedPayload&) = delete;

    std::atomic<int>& freed;
    std::string value;
};
