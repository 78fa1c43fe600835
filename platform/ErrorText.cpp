#include "platform/ErrorText.h"

#include <cstring>

namespace platform {
namespace {

// strerror_r has two forms: the GNU one returns the text (which need not be in the buffer),
// the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* TextOf(const char* result, const char*)
{
    return result;
}
[[maybe_unused]] const char* TextOf(int result, const char* buffer)
{
    return result == 0 ? buffer : nullptr;
}

}  // namespace

std::string ErrorText(int error)
{
    char buffer[256] = {};
    const char* text = TextOf(::strerror_r(error, buffer, sizeof buffer), buffer);
    return text != nullptr && *text != '\0' ? std::string(text) : "Unknown error " + std::to_string(error);
}

}  // namespace platform
