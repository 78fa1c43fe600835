/*
 * Turns the JSON text of update messages into plain strings and small structs. Each reader parses
 * the text afresh through ParseParameterJson and picks members with ParameterMemberText, so no
 * state is shared between calls. Text that does not parse yields an empty or default result.
 * IsUidText is the common gate for the thumbnail functions.
 */
#include "frames/UpdateMessageParameters.h"

#include <json/json.h>

#include <memory>

namespace UpdateMessageParameters {

namespace {

bool ParseParameterJson(const std::string& text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // The error text is dropped; callers learn only that parsing failed.
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

// A member as text: strings as they are, numbers and flags written out; anything else empty.
std::string ParameterMemberText(const Json::Value& object, const char* name)
{
    // JsonCpp does not allow a lookup by name on an array or a plain value, so those are turned
    // away first. A missing member reads as null and ends as empty text.
    if (!object.isObject())
        return {};
    const Json::Value& value = object[name];
    if (value.isString() || value.isNumeric() || value.isBool())
        return value.asString();
    return {};
}

}  // namespace

bool IsUidText(std::string_view text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (const char c : text)
        if ((c < '0' || c > '9') && c != '.')
            return false;
    return true;
}

std::string ViewStudyOriginKey(const std::string& parameter)
{
    Json::Value root;
    if (!ParseParameterJson(parameter, root))
        return {};
    return ParameterMemberText(root, "baseKey");
}

std::vector<std::string> CloseStudyUids(const std::string& parameter)
{
    std::vector<std::string> uids;
    Json::Value root;
    if (!ParseParameterJson(parameter, root) || !root.isObject())
        return uids;
    const Json::Value& studies = root["studies"];
    // An element without a usable "uid" still adds an empty string:
    // {"studies":[{"uid":"1.2"},5],"uid":"1.3"} gives "1.2", "" and "1.3".
    if (studies.isArray())
        for (const Json::Value& study : studies)
            if (!study.isNull())
                uids.push_back(ParameterMemberText(study, "uid"));
    const Json::Value& uid = root["uid"];
    if (uid.isString())
        uids.push_back(uid.asString());
    return uids;
}

RemoteThumbnail ReadRemoteThumbnail(const std::string& parameter, const std::vector<std::string>& keys)
{
    RemoteThumbnail result;
    Json::Value root;
    if (!ParseParameterJson(parameter, root) || !root.isObject())
        return result;
    result.parsed = true;
    result.seriesUid = ParameterMemberText(root, "serUid");
    // Without keys the study UID is empty, which IsUidText rejects, so the result is parsed but
    // not valid.
    result.studyUid = keys.empty() ? std::string() : keys.front();
    result.valid = IsUidText(result.seriesUid) && IsUidText(result.studyUid);
    return result;
}

ThumbnailNames MakeThumbnailNames(const std::string& folder, const std::string& seriesUid)
{
    if (folder.empty() || !IsUidText(seriesUid))
        return {};
    std::string base = folder;
    // "/cache" and "/cache/" both give "/cache/1.2.jpg" for series 1.2.
    if (base.back() != '/')
        base += '/';
    return {base + seriesUid + ".jpg", base + seriesUid + "_remote.jpg"};
}

}  // namespace UpdateMessageParameters
