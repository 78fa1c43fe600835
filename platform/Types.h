#pragma once
// The message triple that thread messages and window messages share, the fixed ids, and the
// owner of an object that a posted message carries.

#include <cstdint>
#include <memory>

namespace platform {

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
// A colour: red in the low byte, then green, then blue, high byte 0.
using COLORREF = std::uint32_t;

struct Message {
    UINT id = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// An object that a posted message carries in its lParam. The message owns it until a handler
// of its id receives it; from then on it belongs to the handler, which takes it back at once
// with TakePayload. A message dropped undelivered anywhere (refused, its window or thread
// gone, left in a queue at the end, drained at exit, no handler for its id) frees it here,
// so no receiver needs a hook for what never reached it.
class MessagePayload {
public:
    MessagePayload() = default;
    template <class T>
    explicit MessagePayload(std::unique_ptr<T> object)
        : object_(object.release(), [](void* p) { delete static_cast<T*>(p); })
    {}
    // An object whose type is already erased, with the deleter that frees it.
    explicit MessagePayload(std::unique_ptr<void, void (*)(void*)> object) : object_(std::move(object)) {}

    LPARAM Param() const { return reinterpret_cast<LPARAM>(object_.get()); }
    explicit operator bool() const { return object_ != nullptr; }
    // Ownership passes to the receiver: this payload no longer frees the object.
    void HandOver() { static_cast<void>(object_.release()); }

private:
    std::unique_ptr<void, void (*)(void*)> object_{nullptr, nullptr};
};

// The receiver's side: the lParam of a delivered message that was posted with a payload of
// type T, owned again.
template <class T>
std::unique_ptr<T> TakePayload(LPARAM lParam)
{
    return std::unique_ptr<T>(reinterpret_cast<T*>(lParam));
}

// Fixed message ids; registered names get ids above kFirstRegisteredMessage.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;
inline constexpr UINT kFirstRegisteredMessage = 0xC000;

}  // namespace platform
