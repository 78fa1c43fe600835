#pragma once
// The names cached files have on disk. A series-list row names its file as the server listed
// it; in the patient folder the file is kept under the part after the last separator, cut just
// after its first ".dcm" (any case), and may also be stored as its lossless or lossy copy
// ("name.lossless", "name.lossy<quality>"). Deletion and verification match files by these
// exact names only.

#include <string>
#include <string_view>

namespace cachefiles {

// The name a row's file has in its patient folder ("\" and "/" both separate).
std::string CachedFileName(const std::string& stored);
// True when the folder entry is the file itself or one of its copies, without regard to case.
bool IsFileOrCopy(std::string_view entry, std::string_view name);
// True when the folder holds a file (not a folder) that is the named file or one of its
// copies; an empty name is never present.
bool HasFileOrCopy(const std::string& folder, const std::string& name);

}  // namespace cachefiles
