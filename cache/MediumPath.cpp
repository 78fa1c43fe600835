/*
 * Turns a relative name from a medium into a path by walking it value by value, matching each
 * against the entries of the folder reached so far. Only the finished path is checked for leaving
 * the folder, after links and ".." are resolved.
 */
#include "cache/MediumPath.h"

#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The entry of `folder` named `value` as spelled, else the first (by name) that equals it, or
// it followed by ";1", without regard to ASCII case; the value itself when none does.
std::string FindEntry(const fs::path& folder, const std::string& value)
{
    std::error_code ec;
    // The link itself is examined, not its target, so a link with a missing target still counts as
    // an entry.
    if (fs::symlink_status(folder / value, ec).type() != fs::file_type::not_found && !ec)
        return value;
    std::string found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        const bool matches =
            EqualsNoCase(entry, value) ||
            (EndsWith(entry, ";1") && EqualsNoCase(std::string_view(entry).substr(0, entry.size() - 2), value));
        // Directory order is unspecified; taking the smallest name gives the same result on each
        // run. Of "img1" and "Img1", "Img1" wins for "IMG1".
        if (matches && (found.empty() || entry < found))
            found = entry;
    }
    return found.empty() ? value : found;
}

}  // namespace

std::vector<std::string> SplitMediumName(std::string_view name)
{
    std::vector<std::string> values;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (end > start)
            values.emplace_back(name.substr(start, end - start));
        // Moves past the separator, or past the end to stop the loop. "\A//B" gives "A" and "B".
        start = end + 1;
    }
    return values;
}

std::string MediumFilePath(const std::string& folder, std::string_view name)
{
    const std::vector<std::string> values = SplitMediumName(name);
    if (values.empty())
        return {};
    fs::path path = folder.empty() ? fs::path(".") : fs::path(folder);
    for (const std::string& value : values)
        path /= FindEntry(path, value);

    std::error_code ec;
    const fs::path root = fs::weakly_canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec)
        return {};
    const fs::path resolved = fs::weakly_canonical(path, ec);
    // Resolved forms serve only this comparison; the caller gets the path as walked, with its
    // links unresolved.
    if (ec || !CUtilities::IsInsideFolder(root.string(), resolved.string()))
        return {};
    return path.string();
}
