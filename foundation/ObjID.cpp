/*
 * Joins the three parts of an identity into one key text and splits it again. GetKey writes the
 * parts with line feeds between them and SetKey takes them apart, so the two must change together.
 * GetKeyRef keeps a copy of that text in the object, which SetKey, Assign and Clear empty.
 */
#include "foundation/ObjID.h"

#include "foundation/StringUtils.h"

#include <utility>

CObjID::CObjID(std::string serverNick, const CFacility& facility, std::string uid)
    : serverNick_(std::move(serverNick)), facility_(facility), uid_(std::move(uid))
{}

CObjID::CObjID(std::string serverNick, const std::string& facilityKey, std::string uid)
    : serverNick_(std::move(serverNick)), facility_(facilityKey), uid_(std::move(uid))
{}

std::string CObjID::GetKey() const
{
    if (serverNick_.empty() && facility_.IsEmpty())
        return uid_;
    return serverNick_ + '\n' + facility_.GetKey() + '\n' + uid_;
}

const std::string& CObjID::GetKeyRef()
{
    // The returned reference points into this object, so its text changes with a later SetKey,
    // Assign or Clear.
    cachedKey_ = GetKey();
    return cachedKey_;
}

void CObjID::SetKey(const std::string& key)
{
    cachedKey_.clear();
    const std::size_t last = key.rfind('\n');
    if (last == std::string::npos) {
        serverNick_.clear();
        facility_.Clear();
        uid_ = key;
        return;
    }
    const std::size_t first = key.find('\n');
    if (first == last)
        return;
    // With S, LF, F, LF, U the line feeds are at 1 and 3, so the facility key is the one character
    // at 2.
    serverNick_ = key.substr(0, first);
    facility_.SetKey(key.substr(first + 1, last - first - 1));
    uid_ = key.substr(last + 1);
}

void CObjID::Assign(const CObjID& other)
{
    if (this == &other)
        return;
    serverNick_ = other.serverNick_;
    facility_.Assign(other.facility_);
    uid_ = other.uid_;
    cachedKey_.clear();
}

void CObjID::Clear()
{
    serverNick_.clear();
    facility_.Clear();
    uid_.clear();
    cachedKey_.clear();
}

bool CObjID::Equals(const CObjID& other) const
{
    return serverNick_ == other.serverNick_ && facility_.Equals(other.facility_) && EqualsNoCase(uid_, other.uid_);
}

std::string CObjID::ToString() const
{
    std::string text = "[";
    auto add = [&text](const char* label, const std::string& value) {
        if (value.empty())
            return;
        // More than the opening bracket means a part is already there.
        if (text.size() > 1)
            text += "; ";
        text += label;
        text += value;
    };
    add("Server:", serverNick_);
    add("Site:", facility_.GetName());
    add("UID:", uid_);
    return text + "]";
}
