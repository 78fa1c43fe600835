#pragma once
// A setting that the GUI thread may change while worker threads read it: the value lives
// under its own reader/writer lock and is handed out as a copy, so a reader never sees a
// half-written text.

#include <mutex>
#include <shared_mutex>
#include <utility>

template <class T>
class SharedSetting {
public:
    SharedSetting() = default;
    SharedSetting(T value) : value_(std::move(value)) {}  // NOLINT: reads like a plain member
    SharedSetting(const SharedSetting&) = delete;
    SharedSetting& operator=(const SharedSetting&) = delete;

    T get() const
    {
        std::shared_lock lock(mutex_);
        return value_;
    }
    operator T() const { return get(); }  // NOLINT: reads like a plain member

    void set(T value)
    {
        std::unique_lock lock(mutex_);
        value_ = std::move(value);
    }
    SharedSetting& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

    bool empty() const
    {
        std::shared_lock lock(mutex_);
        return value_.empty();
    }
    bool operator==(const T& other) const
    {
        std::shared_lock lock(mutex_);
        return value_ == other;
    }

private:
    mutable std::shared_mutex mutex_;
    T value_{};
};
