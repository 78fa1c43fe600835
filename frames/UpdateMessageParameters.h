#pragma once
// The parameters of a server's update messages: JSON text from the network, read with the
// current JsonCpp reader (comments allowed). Every UID that names a file is checked to be UID
// text before it is used, so that a message cannot reach outside the cache folder it names.

#include <string>
#include <string_view>
#include <vector>

namespace UpdateMessageParameters {

// Digits and dots only, 1 to 64 characters.
bool IsUidText(std::string_view text);

// "VIEWSTUDY": the member "baseKey" as text (the origin key); empty when the parameter does not
// parse, is no object or has no such member.
std::string ViewStudyOriginKey(const std::string& parameter);

// "CLOSEPATIENT" and "CLOSECOMPARISON": the "uid" of each non-null element of "studies" (when
// it is an array), then the root's "uid" when it is a string; empty when the text does not parse.
std::vector<std::string> CloseStudyUids(const std::string& parameter);

// "REMOTE_IMAGE_DOWNLOADED": the series UID ("serUid") and the study UID (the first key).
struct RemoteThumbnail {
    bool parsed = false;  // the parameter is a JSON object
    bool valid = false;   // both UIDs are UID text
    std::string seriesUid;
    std::string studyUid;
};
RemoteThumbnail ReadRemoteThumbnail(const std::string& parameter, const std::vector<std::string>& keys);

// The thumbnail (J) and the remote marker (R) of a series in `folder` (ending in "/"); empty
// for a series UID that is no UID text.
struct ThumbnailNames {
    std::string thumbnail;
    std::string remote;
};
ThumbnailNames MakeThumbnailNames(const std::string& folder, const std::string& seriesUid);

}  // namespace UpdateMessageParameters
