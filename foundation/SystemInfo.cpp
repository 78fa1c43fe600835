/*
 * Gathers operating-system, build and memory facts into one text file, turns error numbers into
 * texts, and answers small questions about view modes and PDF viewers. WriteSystemInfo is the
 * outer layer: it catches exceptions, while WriteSystemInfoFile builds the whole content in memory
 * and then writes it in one go, reporting a failure through GetErrorText. Memory figures come
 * partly from /proc and partly from the platform layer. The viewer test walks the PATH first and
 * reads desktop entries when that finds nothing. The pump functions just forward to the platform.
 * No state is kept between calls; the error texts rely on errno.
 */
#include "foundation/SystemInfo.h"

#include "foundation/Log.h"
#include "foundation/UtilitiesFiles.h"
#include "platform/ErrorText.h"
#include "platform/Notice.h"
#include "platform/SystemFacts.h"
#include "platform/Window.h"

#include "VostQuilVersion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace CUtilities {

namespace {

// Data of the build written into the system-information file.
constexpr const char* kProductName = "VostQuil";

// The compiler's build date ("Dec 16 2026") as eight digits, year, month, day.
std::string BuildDateDigits()
{
    // Three letters per month, so the position divided by 3, plus 1, is the month: "Dec" is found
    // at 33, giving 12.
    static constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string date = __DATE__;
    const int month = static_cast<int>(std::string_view(kMonths).find(date.substr(0, 3)) / 3) + 1;
    // __DATE__ pads a one-digit day with a blank; atoi skips it, so " 6" gives 6 and is printed as
    // "06".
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
        // The colon must follow the key directly, so a longer name that begins with the key does
        // not match; the size test keeps that index inside the line. atoll skips the blanks and
        // stops at the unit: "VmRSS:  2048 kB" gives 2048 * 1024 = 2097152.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':')
            return std::atoll(line.c_str() + key.size() + 1) * 1024LL;
    }
    // Also reached when the file cannot be opened, as getline then fails at once.
    return std::nullopt;
}

}  // namespace

// Success appends to the text, but failure replaces whatever it held.
bool GetOSDescription(std::string& text)
{
    const std::string description = platform::OperatingSystemDescription();
    if (description.empty()) {
        text = "Undefined";
        return false;
    }
    text += description;
    return true;
}

namespace {

bool WriteSystemInfoFile(const std::string& tempFolder, std::string& path)
{
    if (tempFolder.empty())
        return false;
    // The slash is added when missing: "/tmp/a" and "/tmp/a/" both give "/tmp/a/SystemInfo.txt".
    const std::string file = (tempFolder.back() == '/' ? tempFolder : tempFolder + "/") + "SystemInfo.txt";
    CreateFullPath(file);

    std::string os;
    // The result can be ignored: on failure the text is "Undefined", which goes into the file as
    // it is.
    GetOSDescription(os);
    const std::string date = BuildDateDigits();
    std::string content = "System Info:\r\n";
    content += "Operating System: " + os + "\r\n";
    content += std::string("Application Version: ") + kProductName + " " + kVostQuilVersion + " \r\n";
    // Cuts YYYYMMDD into MM/DD/YYYY: "20261216" becomes "12/16/2026".
    content +=
        "Application Build Date: " + date.substr(4, 2) + "/" + date.substr(6, 2) + "/" + date.substr(0, 4) + "\r\n";
    // Integer division drops the remainder: 2097151 bytes are shown as 1 MB.
    auto megabytes = [](long long bytes) { return std::to_string(bytes / 1048576LL); };
    const auto workingSet = ProcFigure("/proc/self/status", "VmRSS");
    const auto privateRam = ProcFigure("/proc/self/status", "RssAnon");
    const auto swapped = ProcFigure("/proc/self/status", "VmSwap");
    // Both process lines are written or neither, so a figure that could not be read is not shown
    // as 0. Committed_AS below differs: it falls back to 0.
    if (workingSet && privateRam && swapped) {
        content += "Working set size: " + megabytes(*workingSet) + " MB\r\n";
        content += "Page File Usage: " + megabytes(*privateRam + *swapped) + " MB\r\n";
    }
    const platform::MemoryStatus memory = platform::GetMemoryStatus();
    const auto committed = ProcFigure("/proc/meminfo", "Committed_AS");
    content += "Physical Memory Total: " + megabytes(static_cast<long long>(memory.totalPhysical)) + " MB\r\n";
    content += "Physical Memory Available: " + megabytes(static_cast<long long>(memory.availablePhysical)) + " MB\r\n";
    content += "Commit Charge Total: " + megabytes(committed.value_or(0)) + " MB\r\n";

    FILE* out = std::fopen(file.c_str(), "wb");
    bool written = out != nullptr && std::fwrite(content.data(), 1, content.size(), out) == content.size();
    // Saved before fclose, which may change errno.
    int error = errno;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. An
    // earlier write error keeps its own code because of the test on `written`.
    if (out != nullptr && std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        platform::MessageBox("An error occurred while writing " + file + ": " + GetErrorText(error) + ".", kProductName,
                             platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    path = file;
    return true;
}

}  // namespace

// `path` is cleared before the folder is read, so the two arguments must not be the same string.
// An empty folder name gives false without a message box, and an exception is logged instead of
// shown.
bool WriteSystemInfo(const std::string& tempFolder, std::string& path)
{
    path.clear();
    try {
        return WriteSystemInfoFile(tempFolder, path);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CUtilities::WriteSystemInfo: %s", e.what());
    }
    path.clear();
    return false;
}

// These codes are not errno values: 5 means access denied here but an I/O error in errno, so they
// must not be passed to GetErrorText.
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
    std::string text = platform::ErrorText(code);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// Call it straight after the failing call; another library call in between may change errno.
std::string GetLastErrorText()
{
    return GetErrorText(errno);
}

std::string GetSocketErrorText()
{
    return GetErrorText(errno);
}

// The pumps live with the message queues; these names are the ones the program's code uses.
void PumpMessages(platform::WindowHandle window)
{
    platform::PumpMessages(window);
}

void PumpMessagesExcept(platform::UINT messageId)
{
    platform::PumpMessagesExcept(messageId);
}

platform::MessageHandler DeferrableHandler(platform::WindowHandle window, platform::UINT messageId,
                                           platform::MessageHandler handler)
{
    return platform::DeferrableHandler(window, messageId, std::move(handler));
}

bool IsLightBoxMode(int viewMode)
{
    return viewMode == 3 || viewMode == 4 || viewMode == 7 || viewMode == 8;
}

// These modes must stay a subset of those in IsLightBoxMode.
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
        // The last element needs its own case: npos + 1 wraps to 0, and the loop would take the
        // same text again without end.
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

namespace {

// The folders of desktop application entries: the user's data folder, then the system's.
std::vector<std::string> ApplicationFolders()
{
    std::vector<std::string> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative or empty value counts as unset and gives the default below the home folder.
    if (dataHome != nullptr && *dataHome == '/')
        folders.push_back(std::string(dataHome) + "/applications");
    else
        folders.push_back(platform::HomeFolder() + "/.local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!folder.empty() && folder.front() == '/')
            folders.push_back(std::string(folder) + "/applications");
    }
    return folders;
}

// A desktop entry that declares it opens PDF files and is not marked deleted.
bool OpensPdf(const std::filesystem::path& entry)
{
    std::ifstream in(entry);
    std::string line;
    bool inEntry = false;
    bool pdf = false;
    bool hidden = false;
    while (std::getline(in, line)) {
        // Keys count only inside the main group; a following group such as "[Desktop Action new]"
        // switches reading off again.
        if (!line.empty() && line.front() == '[') {
            inEntry = line.rfind("[Desktop Entry]", 0) == 0;
            continue;
        }
        if (!inEntry)
            continue;
        // The semicolons added at both ends let one search match a whole list element, be it
        // first, last or alone; "application/pdfx" does not match.
        if (line.rfind("MimeType=", 0) == 0)
            pdf = (";" + line.substr(9) + ";").find(";application/pdf;") != std::string::npos;
        else if (line.rfind("Hidden=", 0) == 0)
            hidden = line.substr(7).rfind("true", 0) == 0;
    }
    // Decided after the last line, since Hidden may come after MimeType.
    return pdf && !hidden;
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
    for (const std::string& folder : ApplicationFolders()) {
        std::error_code ec;
        // With the error code, a folder that does not exist gives an empty loop instead of an
        // exception. Subfolders are not entered.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (entry.path().extension() == ".desktop" && OpensPdf(entry.path()))
                return true;
        }
    }
    return false;
}

}  // namespace CUtilities
