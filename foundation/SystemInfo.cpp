#include "foundation/SystemInfo.h"

#include "foundation/Log.h"
#include "foundation/UtilitiesFiles.h"
#include "platform/Notice.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <sys/utsname.h>
#include <unistd.h>

namespace CUtilities {

namespace {

// Data of the build written into the system-information file.
constexpr const char* kProductName = "VostQuil";
constexpr const char* kVersionText = "0.1.0.0";

// The compiler's build date ("Dec 16 2026") as eight digits, year, month, day.
std::string BuildDateDigits()
{
    static constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string date = __DATE__;
    const int month = static_cast<int>(std::string_view(kMonths).find(date.substr(0, 3)) / 3) + 1;
    const int day = std::atoi(date.substr(4, 2).c_str()) % 100;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%s%02d%02d", date.substr(7, 4).c_str(), month % 100, day);
    return digits;
}

// One "Key: <number> kB" figure of a /proc file, in bytes.
std::optional<long long> ProcFigure(const char* file, std::string_view key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':')
            return std::atoll(line.c_str() + key.size() + 1) * 1024LL;
    }
    return std::nullopt;
}

// The value of one key of the os-release file, without its quotes.
std::string OsReleaseValue(std::string_view key)
{
    std::ifstream in("/etc/os-release");
    if (!in.is_open())
        in.open("/usr/lib/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

bool GetOSDescription(std::string& text)
{
    utsname system {};
    if (::uname(&system) != 0) {
        text = "Undefined";
        return false;
    }
    std::string name = OsReleaseValue("PRETTY_NAME");
    if (name.empty()) {
        name = OsReleaseValue("NAME");
        const std::string version = OsReleaseValue("VERSION");
        if (!version.empty())
            name += (name.empty() ? "" : " ") + version;
    }
    if (name.empty())
        name = system.sysname;
    text += name;
    text += " (kernel ";
    text += system.release;
    text += ")";
    text += std::string_view(system.machine).find("64") != std::string_view::npos ? ", 64-bit" : ", 32-bit";
    return true;
}

bool WriteSystemInfo(const std::string& tempFolder, std::string& path)
{
    path.clear();
    if (tempFolder.empty())
        return false;
    const std::string file = (tempFolder.back() == '/' ? tempFolder : tempFolder + "/") + "SystemInfo.txt";
    CreateFullPath(file);

    std::string os;
    GetOSDescription(os);
    const std::string date = BuildDateDigits();
    std::string content = "System Info:\r\n";
    content += "Operating System: " + os + "\r\n";
    content += std::string("Application Version: ") + kProductName + " " + kVersionText + " \r\n";
    content += "Application Build Date: " + date.substr(4, 2) + "/" + date.substr(6, 2) + "/" + date.substr(0, 4) +
               "\r\n";
    auto megabytes = [](long long bytes) { return std::to_string(bytes / 1048576LL); };
    const auto workingSet = ProcFigure("/proc/self/status", "VmRSS");
    const auto privateRam = ProcFigure("/proc/self/status", "RssAnon");
    const auto swapped = ProcFigure("/proc/self/status", "VmSwap");
    if (workingSet && privateRam && swapped) {
        content += "Working set size: " + megabytes(*workingSet) + " MB\r\n";
        content += "Page File Usage: " + megabytes(*privateRam + *swapped) + " MB\r\n";
    }
    const auto total = ProcFigure("/proc/meminfo", "MemTotal");
    const auto available = ProcFigure("/proc/meminfo", "MemAvailable");
    const auto committed = ProcFigure("/proc/meminfo", "Committed_AS");
    content += "Physical Memory Total: " + megabytes(total.value_or(0)) + " MB\r\n";
    content += "Physical Memory Available: " + megabytes(available.value_or(0)) + " MB\r\n";
    content += "Commit Charge Total: " + megabytes(committed.value_or(0)) + " MB\r\n";

    FILE* out = std::fopen(file.c_str(), "wb");
    bool written = out != nullptr && std::fwrite(content.data(), 1, content.size(), out) == content.size();
    int error = errno;
    if (out != nullptr && std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        platform::MessageBox("An error occurred while writing " + file + ": " + GetErrorText(error) + ".",
                             kProductName, platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    path = file;
    return true;
}

std::string GetShellExecuteErrorText(int code)
{
    switch (code) {
    case 0: return "The operating system is out of memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied access to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .exe file is invalid (non-Win32 .exe or error in .exe image).";
    case 26: return "A sharing violation occurred.";
    case 27: return "The file name association is incomplete or invalid.";
    case 28: return "The DDE transaction could not be completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not be completed because other DDE transactions were being processed.";
    case 31: return "There is no application associated with the given file name extension.";
    case 32: return "The specified DLL was not found.";
    default: return {};
    }
}

std::string GetErrorText(int code)
{
    char buffer[256];
    // The GNU form returns the text, which need not be in the buffer.
    std::string text = ::strerror_r(code, buffer, sizeof buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::string GetLastErrorText()
{
    return GetErrorText(errno);
}

std::string GetSocketErrorText()
{
    return GetErrorText(errno);
}

bool IsLightBoxMode(int viewMode)
{
    return viewMode == 3 || viewMode == 4 || viewMode == 7 || viewMode == 8;
}

bool IsLightBoxWithListMode(int viewMode)
{
    return viewMode == 3 || viewMode == 7;
}

namespace {

// An executable file of that name in one of the PATH's folders.
bool OnPath(std::string_view program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty())
            continue;  // an empty element would mean the working folder
        const std::string candidate = std::string(folder) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool IsPdfControlRegistered()
{
    static constexpr std::string_view kViewers[] = {
        "evince", "okular", "atril", "xreader", "qpdfview", "zathura", "mupdf", "xpdf", "gv", "epdfview",
    };
    for (std::string_view viewer : kViewers)
        if (OnPath(viewer))
            return true;
    return false;
}

}  // namespace CUtilities
