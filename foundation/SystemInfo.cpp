#include "foundation/SystemInfo.h"

#include "foundation/Log.h"
#include "foundation/UtilitiesFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace CUtilities {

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
