/*
 * Collects facts about memory, processors, system and folders from /proc, os-release, uname, the
 * environment and Qt. Reading is kept apart from parsing: the parsers take plain text and the
 * query functions feed them the files' contents. Nothing is cached, so each call asks the system
 * again, and a source that fails leads to a fallback, zeros or empty text instead of an exception.
 */
#include "platform/SystemFacts.h"

#include <QStandardPaths>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <pwd.h>
#include <sstream>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Reads to the end of the stream, because files under /proc report a size of zero. A file that
// cannot be opened and an empty one both give empty text.
std::string ReadWholeFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// "   24682112 kB" -> bytes; false when there is no number.
bool ParseAmount(const std::string& text, std::uint64_t& bytes)
{
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos || text[i] < '0' || text[i] > '9')
        return false;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tests before multiplying, so value * 10 + digit cannot wrap. The maximum ends in 1615:
        // with 1844674407370955161 read so far, a digit 5 still fits and a 6 is refused.
        if (value > (kMax - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // When the number ends the text the search gives npos, for which substr would throw; the
    // minimum turns that into an empty unit.
    const std::string unit = text.substr(std::min(text.find_first_not_of(" \t", i), text.size()));
    // "24682112 kB" becomes 24682112 * 1024 = 25274482688. A number without this unit is kept as
    // it stands.
    if (unit.rfind("kB", 0) == 0) {
        if (value > kMax / 1024)
            return false;
        value *= 1024;
    }
    bytes = value;
    return true;
}

std::string Trimmed(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// An os-release value: quotes removed, backslash escapes resolved.
std::string UnquoteOsReleaseValue(const std::string& raw)
{
    std::string value = Trimmed(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        std::string out;
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            // Backslashes escape only between double quotes, so "a\"b" gives a"b. One directly
            // before the closing quote has nothing to escape and is kept.
            if (quote == '"' && value[i] == '\\' && i + 2 < value.size())
                ++i;
            out.push_back(value[i]);
        }
        return out;
    }
    return value;
}

}  // namespace

bool ParseMemInfo(const std::string& text, MemoryStatus& status)
{
    std::map<std::string, std::uint64_t> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::uint64_t bytes = 0;
        // Lines without a number are left out, and of a repeated key the first value stays.
        if (ParseAmount(line.substr(colon + 1), bytes))
            values.emplace(line.substr(0, colon), bytes);
    }
    auto get = [&](const char* key) {
        auto it = values.find(key);
        return it == values.end() ? std::uint64_t{0} : it->second;
    };
    // Checked before status is touched, so a false result leaves it unchanged.
    if (values.count("MemTotal") == 0)
        return false;
    status.totalPhysical = get("MemTotal");
    status.availablePhysical =
        values.count("MemAvailable") != 0 ? get("MemAvailable") : get("MemFree") + get("Buffers") + get("Cached");
    // Keeps available at or below total, so their unsigned difference cannot wrap.
    if (status.availablePhysical > status.totalPhysical)
        status.availablePhysical = status.totalPhysical;
    return true;
}

MemoryStatus GetMemoryStatus()
{
    MemoryStatus status;
    if (!ParseMemInfo(ReadWholeFile("/proc/meminfo"), status))
        return MemoryStatus{};
    return status;
}

unsigned ProcessorCount()
{
    // sysconf gives -1 on failure, and hardware_concurrency may give 0 when it does not know;
    // hence the two fallbacks.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0)
        return static_cast<unsigned>(online);
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

std::string ParseOsRelease(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        // Splits at the first "=", so a value may contain further ones.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        values.emplace(Trimmed(line.substr(0, eq)), UnquoteOsReleaseValue(line.substr(eq + 1)));
    }
    auto get = [&](const char* key) {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    if (!get("PRETTY_NAME").empty())
        return get("PRETTY_NAME");
    // NAME=Debian with only VERSION_ID=12 gives "Debian 12"; without any version the name stands
    // alone.
    std::string name = get("NAME");
    const std::string version = !get("VERSION").empty() ? get("VERSION") : get("VERSION_ID");
    if (name.empty())
        name = "Linux";
    return version.empty() ? name : name + " " + version;
}

std::string DescribeOperatingSystem(const std::string& distribution, const std::string& kernelRelease,
                                    const std::string& machine)
{
    // Names such as x86_64, aarch64 and ppc64le contain "64"; s390x is 64-bit without saying so.
    const bool is64 = machine.find("64") != std::string::npos || machine == "s390x";
    std::string line = distribution.empty() ? "Linux" : distribution;
    if (!kernelRelease.empty())
        line += ", kernel " + kernelRelease;
    line += is64 ? ", 64-bit" : ", 32-bit";
    return line;
}

std::string OperatingSystemDescription()
{
    std::string release = ReadWholeFile("/etc/os-release");
    // An empty first file counts as missing, too.
    if (release.empty())
        release = ReadWholeFile("/usr/lib/os-release");
    utsname names{};
    std::string kernel;
    std::string machine;
    if (uname(&names) == 0) {
        kernel = names.release;
        machine = names.machine;
    }
    return DescribeOperatingSystem(ParseOsRelease(release), kernel, machine);
}

std::string HomeFolder()
{
    // An empty HOME is treated like an unset one.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found left null, so both are tested. pw_dir points into
    // buffer; the returned string copies it before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return "/";
}

std::string DocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        return documents.toStdString();
    return (std::filesystem::path(HomeFolder()) / "Documents").string();
}

std::string ProgramFolder()
{
    std::error_code ec;
    // The link names the running executable whatever the working directory or the name it was
    // started by.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path().string();
}

}  // namespace platform
