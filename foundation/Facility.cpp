/*
 * Holds a name and an optional second name and converts them to and from one key text. Parsing a
 * key and setting either part drop a second name equal to the name; the two-part constructor and
 * Assign store the parts unchanged.
 */
#include "foundation/Facility.h"

#include <utility>

CFacility::CFacility(std::string name, std::string secondName)
    : name_(std::move(name)), secondName_(std::move(secondName))
{}

std::string CFacility::GetKey() const
{
    if (secondName_.empty())
        return name_;
    return name_ + '\n' + secondName_;
}

const std::string& CFacility::GetKeyRef()
{
    cachedKey_ = GetKey();
    return cachedKey_;
}

void CFacility::SetKey(const std::string& key)
{
    cachedKey_.clear();
    // Only the first line feed splits: "a\nb\nc" gives the name "a" and the second name "b\nc".
    // Without one, the whole text is the name.
    const std::size_t lf = key.find('\n');
    if (lf == std::string::npos) {
        name_ = key;
        secondName_.clear();
        return;
    }
    name_ = key.substr(0, lf);
    secondName_ = key.substr(lf + 1);
    if (secondName_ == name_)
        secondName_.clear();
}

void CFacility::Assign(const CFacility& other)
{
    if (this == &other)
        return;
    name_ = other.name_;
    secondName_ = other.secondName_;
    cachedKey_.clear();
}

void CFacility::SetName(const std::string& name)
{
    name_ = name;
    if (name_ == secondName_)
        secondName_.clear();
}

void CFacility::SetSecondName(const std::string& secondName)
{
    secondName_ = secondName;
    if (secondName_ == name_)
        secondName_.clear();
}

void CFacility::Clear()
{
    name_.clear();
    secondName_.clear();
    cachedKey_.clear();
}
