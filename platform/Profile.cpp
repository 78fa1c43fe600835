/*
 * Reads and writes INI files by turning each call into one operation on a parsed document. Readers
 * fetch a shared, read-only document under the file's lock and search it after the lock is
 * released. Writers check their names and values first, then hand an edit to a common routine that
 * loads, edits and stores under that lock, so two writers in this process cannot lose each other's
 * change. Exceptions thrown while a file is loaded, searched or changed are logged and become the
 * default value, an empty list or false.
 */
#include "platform/Profile.h"

#include "platform/PlatformLog.h"
#include "platform/ProfileDocument.h"
#include "platform/ProfileFile.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
namespace {

using Edit = std::function<std::optional<std::string>(const ProfileDocument&)>;

// `what` is null for an exception not derived from std::exception, which has no text to log.
void LogProfileException(const char* entry, const char* what)
{
    PlatformLog(LogLevel::Error,
                std::string("Exception in ") + entry + (what != nullptr ? std::string(": ") + what : ""));
}

std::string Cut(std::string_view text, std::size_t bufferSize)
{
    // Tested first because bufferSize - 1 would wrap round to the largest size_t and cut nothing.
    // A size of 64 keeps at most 63 bytes, and a size of 1 keeps none.
    if (bufferSize == 0)
        return {};
    return std::string(text.substr(0, std::min(text.size(), bufferSize - 1)));
}

// The size test keeps a lone quote from counting as both ends. Mismatched quotes stay, and of two
// nested pairs only the outer goes. The result is a view into `value`, whose text must outlive it.
std::string_view UnquoteEntry(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The lock covers only the load; the shared pointer keeps the document alive for the caller
// afterwards. The state is dropped, so readers are not told whether the file was missing or
// unreadable.
std::shared_ptr<const ProfileDocument> LoadForReading(const std::string& path)
{
    if (path.empty())
        return std::make_shared<const ProfileDocument>();
    ProfileFile& file = ProfileFile::For(path);
    std::lock_guard lock(file.Mutex());
    ProfileFile::State state;
    return file.Load(state);
}

// A name or value with a line break would add lines of its own to the file.
bool FitsOnOneLine(const char* entry, std::string_view text)
{
    if (text.find_first_of("\r\n") == std::string_view::npos)
        return true;
    PlatformLog(LogLevel::Error, std::string(entry) + ": a name or value holds a line break; nothing written");
    return false;
}

bool NamesSection(const char* entry, std::string_view section)
{
    if (!ProfileTrim(section).empty())
        return FitsOnOneLine(entry, section);
    PlatformLog(LogLevel::Error, std::string(entry) + ": empty section name; nothing written");
    return false;
}

// The read-modify-write of every writer, under the file's lock: the edit sees the file as
// it is now, and its text (when it differs) replaces the file atomically.
bool ChangeFile(const char* entry, const std::string& path, const Edit& edit)
{
    try {
        if (path.empty())
            return false;
        ProfileFile& file = ProfileFile::For(path);
        std::lock_guard lock(file.Mutex());
        ProfileFile::State state;
        const auto doc = file.Load(state);
        // Stop before the edit: a text built without the file's real contents would replace them.
        if (state == ProfileFile::State::Unreadable) {
            PlatformLog(LogLevel::Error, std::string(entry) + ": cannot read \"" + path + "\"; nothing written");
            return false;
        }
        const std::optional<std::string> text = edit(*doc);
        // No text from the edit means there is nothing to change, which counts as success. Equal
        // text skips the store only for a file that is present; for a missing one even an empty
        // text is stored, which creates it.
        if (!text || (state == ProfileFile::State::Present && *text == doc->Text()))
            return true;
        return file.Store(*text);
    } catch (const std::exception& e) {
        LogProfileException(entry, e.what());
    } catch (...) {
        LogProfileException(entry, nullptr);
    }
    return false;
}

// Stops at the first refusal, so a bad entry logs one line, not several.
bool IsWritable(const char* entry, const std::string& section, const std::string& key, const std::string& value)
{
    if (!NamesSection(entry, section) || !FitsOnOneLine(entry, key) || !FitsOnOneLine(entry, value))
        return false;
    if (!ProfileTrim(key).empty())
        return true;
    PlatformLog(LogLevel::Error, std::string(entry) + ": empty key name; nothing written");
    return false;
}

}  // namespace

std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& defaultValue, std::size_t bufferSize)
{
    std::string_view fallback(defaultValue);
    // Blanks and control characters go. The cast keeps bytes from 0x80 up, which are negative
    // where char is signed, from being trimmed too.
    while (!fallback.empty() && static_cast<unsigned char>(fallback.back()) <= 0x20)
        fallback.remove_suffix(1);
    try {
        const auto doc = LoadForReading(path);
        if (const auto value = doc->Find(section, key))
            return Cut(UnquoteEntry(*value), bufferSize);
    } catch (const std::exception& e) {
        LogProfileException("ReadProfileString", e.what());
    } catch (...) {
        LogProfileException("ReadProfileString", nullptr);
    }
    return Cut(fallback, bufferSize);
}

int ReadProfileInt(const std::string& path, const std::string& section, const std::string& key, int defaultValue)
{
    // With an empty default, a missing key, an empty value and a failed read look alike, and all
    // give defaultValue. Quotes are already gone, so a quoted 12 reads as 12.
    const std::string text = ReadProfileString(path, section, key, "", 64);
    if (text.empty())
        return defaultValue;
    std::size_t i = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+')
        ++i;
    long long number = 0;
    // Capping at INT_MAX + 1 after each digit keeps a long row of digits from overflowing. The cap
    // is 2147483648, so that its negation is exactly INT_MIN; a positive one is clamped to
    // 2147483647 below. "12ab" gives 12 and "abc" gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        number = std::min<long long>(number * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        number = -number;
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value)
{
    constexpr const char* entry = "WriteProfileString";
    if (!IsWritable(entry, section, key, value))
        return false;
    // Capturing by reference is sound because the edit runs before ChangeFile returns.
    return ChangeFile(entry, path, [&](const ProfileDocument& doc) { return doc.WithValue(section, key, value); });
}

bool WriteProfileStrings(const std::string& path, const std::vector<ProfileEntry>& entries)
{
    constexpr const char* entry = "WriteProfileStrings";
    // Every entry is checked before the file is loaded, so a bad last entry also stops the good
    // ones before it.
    for (const ProfileEntry& e : entries)
        if (!IsWritable(entry, e.section, e.key, e.value))
            return false;
    return ChangeFile(entry, path, [&](const ProfileDocument& doc) -> std::optional<std::string> {
        std::unique_ptr<ProfileDocument> changed;  // the text after the entries so far
        // Each entry is applied to the text the earlier ones left, so a later entry sees a section
        // or key that an earlier one added. The original document's line end is handed on to each
        // interim one.
        for (const ProfileEntry& e : entries)
            if (auto text = (changed ? *changed : doc).WithValue(e.section, e.key, e.value))
                changed = std::make_unique<ProfileDocument>(std::move(*text), doc.NewLineEnd());
        if (!changed)
            return std::nullopt;
        return changed->Text();
    });
}

// Skips the writers' name checks, since it removes lines and adds none.
bool DeleteProfileKey(const std::string& path, const std::string& section, const std::string& key)
{
    return ChangeFile("DeleteProfileKey", path,
                      [&](const ProfileDocument& doc) { return doc.WithoutKey(section, key); });
}

bool DeleteProfileSection(const std::string& path, const std::string& section)
{
    return ChangeFile("DeleteProfileSection", path,
                      [&](const ProfileDocument& doc) { return doc.WithoutSection(section); });
}

std::vector<std::string> ReadProfileSection(const std::string& path, const std::string& section, std::size_t bufferSize)
{
    try {
        std::vector<std::string> lines = LoadForReading(path)->SectionLines(section);
        std::size_t used = 1;  // the final terminator
        std::size_t fit = 0;
        // Lines "a=1" and "bb=2" need 1 + 4 + 5 = 10 bytes: a size of 10 returns both, 9 only the
        // first. Counting stops at the first line that does not fit, even if a shorter one
        // follows.
        while (fit < lines.size() && used + lines[fit].size() + 1 <= bufferSize)
            used += lines[fit++].size() + 1;
        lines.resize(fit);
        return lines;
    } catch (const std::exception& e) {
        LogProfileException("ReadProfileSection", e.what());
    } catch (...) {
        LogProfileException("ReadProfileSection", nullptr);
    }
    return {};
}

bool WriteProfileSection(const std::string& path, const std::string& section, const std::vector<std::string>& lines)
{
    constexpr const char* entry = "WriteProfileSection";
    if (!NamesSection(entry, section))
        return false;
    // Entries without '=' pass, and an empty list goes straight on to the edit.
    for (const std::string& line : lines)
        if (!FitsOnOneLine(entry, line))
            return false;
    return ChangeFile(entry, path, [&](const ProfileDocument& doc) -> std::optional<std::string> {
        return doc.WithSectionLines(section, lines);
    });
}

std::vector<std::string> ReadProfileSectionNames(const std::string& path)
{
    try {
        return LoadForReading(path)->SectionNames();
    } catch (const std::exception& e) {
        LogProfileException("ReadProfileSectionNames", e.what());
    } catch (...) {
        LogProfileException("ReadProfileSectionNames", nullptr);
    }
    return {};
}

bool EnsureProfileFile(const std::string& path, mode_t mode)
{
    try {
        if (path.empty())
            return false;
        ProfileFile& file = ProfileFile::For(path);
        std::lock_guard lock(file.Mutex());
        ProfileFile::State state;
        file.Load(state);
        // The load above serves only to learn the state. Just a missing file is stored empty; one
        // that is present or unreadable keeps its contents and gets the mode alone.
        return state == ProfileFile::State::Missing ? file.Store("", mode) : file.SetMode(mode);
    } catch (const std::exception& e) {
        LogProfileException("EnsureProfileFile", e.what());
    } catch (...) {
        LogProfileException("EnsureProfileFile", nullptr);
    }
    return false;
}

}  // namespace platform
