#pragma once
// The system's text for an errno value, safe from any thread.

#include <string>

namespace platform {

std::string ErrorText(int error);

}  // namespace platform
