#pragma once
// A site of an image server: a name and an optional second name. Its key text (the name,
// or name LF second name) is what the study model stores in its facility columns.

#include <string>

class CFacility {
public:
    CFacility() = default;
    CFacility(const CFacility& other) { Assign(other); }
    // Both parts are kept as given, even when they are equal.
    CFacility(std::string name, std::string secondName);
    explicit CFacility(const std::string& key) { SetKey(key); }
    CFacility& operator=(const CFacility& other)
    {
        Assign(other);
        return *this;
    }
    CFacility& operator=(const std::string& key)
    {
        SetKey(key);
        return *this;
    }

    std::string GetName() const { return name_; }
    std::string GetSecondName() const { return secondName_; }

    // The key text, built without touching the cached key.
    std::string GetKey() const;
    // Rebuilds the cached key and returns it; valid until the facility changes.
    const std::string& GetKeyRef();
    const char* GetKeyText() { return GetKeyRef().c_str(); }

    // Parses a key text: the name before the first line feed, the second name after it
    // (dropped when it equals the name).
    void SetKey(const std::string& key);
    void Assign(const CFacility& other);

    // A second name equal to the name is dropped.
    void SetName(const std::string& name);
    void SetSecondName(const std::string& secondName);

    bool IsEmpty() const { return name_.empty(); }
    void Clear();

    // Facilities are equal when their names are; second names are not compared.
    bool Equals(const CFacility& other) const { return name_ == other.name_; }
    bool EqualsKey(const std::string& key) const { return Equals(CFacility(key)); }
    bool NotEquals(const CFacility& other) const { return !Equals(other); }
    bool NotEqualsKey(const std::string& key) const { return !EqualsKey(key); }
    bool operator==(const CFacility& other) const { return Equals(other); }
    bool operator==(const std::string& key) const { return EqualsKey(key); }

private:
    std::string name_;
    std::string secondName_;
    std::string cachedKey_;
};
