#pragma once
// CUtilities: the system-information file of feedback mails, texts of error codes, message
// pumping during long operations, the tests on the frames' view modes and on an installed PDF
// viewer.

#include "platform/Types.h"
#include "platform/Window.h"

#include <string>

namespace CUtilities {

// Writes "SystemInfo.txt" into `tempFolder` (creating its folders): operating system,
// program version and build date, the program's and the system's memory figures, each line
// ended by CR LF. Gives the file's full name; false (and an empty path) when it cannot be
// written, after the standard error box.
bool WriteSystemInfo(const std::string& tempFolder, std::string& path);

// The operating-system line of that file, appended to `text`: the distribution and its
// version, ", kernel <release>" and ", 64-bit" or ", 32-bit". "Undefined" and false when the
// system cannot be named.
bool GetOSDescription(std::string& text);

// The text of a program-start error code; empty for codes without one.
std::string GetShellExecuteErrorText(int code);

// The system's text for the calling thread's last error (errno), without trailing line ends.
// Socket errors are errno values too.
std::string GetLastErrorText();
std::string GetSocketErrorText();
// The system's text for one error number.
std::string GetErrorText(int code);

// Message pumping during a long operation: the platform's pumps (platform/Window.h) under
// the names the program's code uses.
void PumpMessages(platform::WindowHandle window);
void PumpMessagesExcept(platform::UINT messageId);
platform::MessageHandler DeferrableHandler(platform::WindowHandle window, platform::UINT messageId,
                                           platform::MessageHandler handler);

// View modes of a frame that show the image light box (3, 4, 7, 8), and of those the ones that
// also show the study list (3, 7).
bool IsLightBoxMode(int viewMode);
bool IsLightBoxWithListMode(int viewMode);

// Whether a viewer for PDF files is installed: a known viewer on the PATH, or a desktop
// application entry (user's or system's) that declares it opens application/pdf.
bool IsPdfControlRegistered();

}  // namespace CUtilities
