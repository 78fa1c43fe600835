#include "updater/UpdateManifest.h"

#include "platform/ProfileDocument.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace updater {
namespace {

// The INI readers hand back at most this many characters of a value or a section.
constexpr std::size_t kReadBufferSize = 65535;

// A value as the INI readers return it: one pair of surrounding quotes removed.
std::string_view Unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// The leading decimal number of the text, as the C library reads one (0 without digits).
int LeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
    return static_cast<int>(negative ? -value : value);
}

bool IsDigest(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::optional<UpdateManifest> Refuse(std::string* why, const std::string& reason)
{
    if (why != nullptr)
        *why = reason;
    return std::nullopt;
}

}  // namespace

bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
    });
}

std::optional<UpdateManifest> ParseUpdateManifest(std::string_view text, std::string* why)
{
    const platform::ProfileDocument document{std::string(text)};
    UpdateManifest manifest;

    std::string_view destination = Unquoted(document.Find("DestinationDirs", "InstallFilesSection").value_or(""));
    destination = destination.substr(0, std::min(destination.size(), kReadBufferSize - 1));
    // A value that is not shorter than the file less two bytes cannot come from a whole
    // manifest; this refuses the empty file and texts that are not a manifest.
    if (text.size() < 3 || destination.size() >= text.size() - 2)
        return Refuse(why, "no destination folder");

    const std::size_t comma = destination.find(',');
    manifest.folderCode = LeadingNumber(destination.substr(0, comma));
    if (comma == std::string_view::npos)
        return Refuse(why, "no destination folder name");
    std::string folder(destination.substr(comma + 1));
    std::replace(folder.begin(), folder.end(), '\\', '/');
    for (std::size_t start = 0;;) {
        const std::size_t end = folder.find('/', start);
        if (!IsPlainFileName(std::string_view(folder).substr(start, end - start)))
            return Refuse(why, "destination folder name leaves its folder");
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    manifest.folderName = folder;

    std::size_t used = 1;  // the final terminator of the section buffer
    for (const std::string& line : document.SectionLines("InstallFilesSection")) {
        used += line.size() + 1;
        if (used > kReadBufferSize)
            break;
        const std::size_t equals = line.find('=');
        const std::string name = equals == std::string::npos ? line : line.substr(equals + 1);
        if (!IsPlainFileName(name))
            return Refuse(why, "listed file name leaves its folder");
        if (std::find(manifest.files.begin(), manifest.files.end(), name) == manifest.files.end())
            manifest.files.push_back(name);
    }

    const std::vector<std::string> sections = document.SectionNames();
    manifest.hasDigests = std::any_of(sections.begin(), sections.end(),
                                      [](const std::string& s) { return platform::ProfileLower(s) == "sha256"; });
    if (manifest.hasDigests) {
        for (const std::string& name : manifest.files) {
            const std::string_view digest = Unquoted(document.Find("SHA256", name).value_or(""));
            if (!IsDigest(digest))
                return Refuse(why, "no well-formed SHA-256 digest for " + name);
            manifest.sha256[name] = platform::ProfileLower(digest);
        }
    }
    return manifest;
}

}  // namespace updater
