#pragma once
// Opening a file or an address in the user's default viewer (the shell's "open"). Only
// local files and web and mail addresses are opened; anything else (a script, a custom
// scheme that starts a program) is refused and logged.

#include <string>

namespace platform {

// True when `target` may be opened: an absolute path, or a "file:", "http:", "https:" or
// "mailto:" address (scheme without regard to case) that parses as a valid URL.
bool IsOpenableAddress(const std::string& target);

// Opens `target` with the desktop's default handler; false when refused or when the
// desktop could not open it.
bool OpenInDefaultViewer(const std::string& target);

}  // namespace platform
