#pragma once
// Facts about the machine and the user that the program logs at start, sizes its image
// memory by and builds default folders from.

#include <cstdint>
#include <string>

namespace platform {

struct MemoryStatus {
    std::uint64_t totalPhysical = 0;      // bytes
    std::uint64_t availablePhysical = 0;  // bytes the system can give without swapping
};

// Physical memory from /proc/meminfo; zeros when it cannot be read.
MemoryStatus GetMemoryStatus();
// Parses the text of /proc/meminfo. MemAvailable is missing on old kernels: then free,
// buffer and cache memory count as available. False when MemTotal is missing.
bool ParseMemInfo(const std::string& text, MemoryStatus& status);

// Processors online, at least 1.
unsigned ProcessorCount();

// One line such as "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64, 64-bit".
std::string OperatingSystemDescription();
// The distribution's name and version from the text of os-release (PRETTY_NAME, else
// NAME and VERSION); "Linux" when it names none.
std::string ParseOsRelease(const std::string& text);
// The line from its parts: the distribution, uname's kernel release and machine.
std::string DescribeOperatingSystem(const std::string& distribution, const std::string& kernelRelease,
                                    const std::string& machine);

// The user's home folder ($HOME, else the password database's entry).
std::string HomeFolder();
// The user's documents folder (the desktop's documents folder setting, else ~/Documents).
std::string DocumentsFolder();
// The folder of this program's executable; empty when it cannot be found.
std::string ProgramFolder();

}  // namespace platform
