#pragma once
// An object that a completion record carries in its lParam, owned by the record until the
// posted message hands it to the receiver. The object's type is kept, so that the download
// machinery can recognise the objects it must free itself (the cache records of image
// requests thrown away unanswered).

#include "platform/Types.h"

#include <memory>
#include <typeinfo>

class NotifyPayload {
public:
    NotifyPayload() = default;
    template <class T>
    explicit NotifyPayload(std::unique_ptr<T> object)
        : object_(object.release(), [](void* p) { delete static_cast<T*>(p); }), type_(&typeid(T))
    {}
    NotifyPayload(NotifyPayload&&) noexcept = default;
    NotifyPayload& operator=(NotifyPayload&&) noexcept = default;

    explicit operator bool() const { return object_ != nullptr; }
    platform::LPARAM Param() const { return reinterpret_cast<platform::LPARAM>(object_.get()); }

    template <class T>
    bool Is() const
    {
        return object_ != nullptr && *type_ == typeid(T);
    }
    template <class T>
    T* Get() const
    {
        return Is<T>() ? static_cast<T*>(object_.get()) : nullptr;
    }
    // The receiver of a posted message owns the object from now on.
    void HandOver()
    {
        static_cast<void>(object_.release());
        type_ = nullptr;
    }
    // The object as a posted message's payload: the message owns it from now on (its receiver
    // takes it; a message that is never delivered frees it).
    platform::MessagePayload ToMessagePayload()
    {
        type_ = nullptr;
        return platform::MessagePayload(std::move(object_));
    }
    // Takes the object back as its own type; empty when it is of another type.
    template <class T>
    std::unique_ptr<T> Take()
    {
        if (!Is<T>())
            return nullptr;
        T* object = static_cast<T*>(object_.release());
        type_ = nullptr;
        return std::unique_ptr<T>(object);
    }
    void Reset()
    {
        object_.reset();
        type_ = nullptr;
    }

private:
    std::unique_ptr<void, void (*)(void*)> object_{nullptr, nullptr};
    const std::type_info* type_ = nullptr;
};
