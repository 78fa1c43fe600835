#pragma once
// Opening a file or an address in the user's default viewer (the shell's "open"). This is the
// one place that decides what may leave the program: web and mail addresses, files inside the
// folders the program registered as its own (cache, spool, reports), and a single file that a
// caller has looked up itself and hands over. Never a program, a script or a desktop entry,
// wherever it lies: a page from a server may link to anything. Refusals are logged.

#include <functional>
#include <string>

namespace platform {

// True when `target` is well formed for opening: an absolute path, or a "file:", "http:",
// "https:" or "mailto:" address (scheme without regard to case) that parses as a valid URL.
// Says nothing about where a file lies; `MayOpenInDefaultViewer` does.
bool IsOpenableAddress(const std::string& target);

// The program's folders whose files may be opened (a path and everything below it, symbolic
// links resolved). Registering the same folder twice keeps one entry.
void RegisterAllowedFolder(const std::string& folder);
void UnregisterAllowedFolder(const std::string& folder);

// True when the file may be handed to the desktop at all: a regular file that is neither
// executable (any execute bit, a machine-code or "#!" header) nor a script or desktop entry by
// its extension.
bool IsHarmlessFile(const std::string& path);

// True when `OpenInDefaultViewer` would hand `target` on: an http, https or mailto address,
// or a harmless file inside a registered folder.
bool MayOpenInDefaultViewer(const std::string& target);

// Opens `target` with the desktop's default handler; false when refused or when the desktop
// could not open it.
bool OpenInDefaultViewer(const std::string& target);

// Opens one file the caller found by its own lookup (the log file, a report the program
// wrote), inside a registered folder or not; still never a program, script or desktop entry.
bool OpenAllowedFile(const std::string& path);

// Replaces the desktop's opener (tests record what would have been opened). It receives the
// address as a URL text ("file:///…" for files) and answers whether it opened; an empty
// function restores the desktop's.
using ShellOpener = std::function<bool(const std::string& url)>;
void SetShellOpener(ShellOpener opener);

}  // namespace platform
