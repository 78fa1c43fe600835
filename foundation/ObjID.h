#pragma once
// The identity of anything fetched from an image server: the server's nickname, the site
// (facility) and the object's own identifier. Its key text names it in maps, cache
// database columns and messages.

#include "foundation/Facility.h"

#include <string>

class CObjID {
public:
    CObjID() = default;
    CObjID(const CObjID& other) { Assign(other); }
    CObjID(std::string serverNick, const CFacility& facility, std::string uid);
    CObjID(std::string serverNick, const std::string& facilityKey, std::string uid);
    explicit CObjID(const std::string& key) { SetKey(key); }
    CObjID& operator=(const CObjID& other)
    {
        Assign(other);
        return *this;
    }
    CObjID& operator=(const std::string& key)
    {
        SetKey(key);
        return *this;
    }

    std::string GetServerNick() const { return serverNick_; }
    CFacility GetFacility() const { return facility_; }
    std::string GetUID() const { return uid_; }
    bool IsUIDEmpty() const { return uid_.empty(); }

    // The UID alone when there is neither server nor site; else server LF facility key LF
    // UID. Built without touching the cached key.
    std::string GetKey() const;
    // Rebuilds the cached key and returns it.
    const std::string& GetKeyRef();

    // Parses a key text. A text with exactly one line feed is no key: the parts stay.
    void SetKey(const std::string& key);
    void Assign(const CObjID& other);
    void Clear();

    // Identities are equal when the servers are equal exactly, the facilities by name and
    // the UIDs without regard to case. EqualsKey compares whole key texts exactly.
    bool Equals(const CObjID& other) const;
    bool EqualsKey(const std::string& key) const { return GetKey() == key; }
    bool NotEquals(const CObjID& other) const { return !Equals(other); }
    bool NotEqualsKey(const std::string& key) const { return !EqualsKey(key); }
    bool operator==(const CObjID& other) const { return Equals(other); }
    bool operator==(const std::string& key) const { return EqualsKey(key); }

    // "[Server:S; Site:F; UID:U]" with the empty parts left out; for trace lines.
    std::string ToString() const;

private:
    std::string serverNick_;
    CFacility facility_;
    std::string uid_;
    std::string cachedKey_;
};
