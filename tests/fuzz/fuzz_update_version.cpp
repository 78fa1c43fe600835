// Version texts of a logon answer or a published manifest: the comparable form is either
// empty or four "%4d" fields of the numbers that the parts read, and it only depends on the
// first sixteen bytes.

#include "net/UpdateManager.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

VQ_FUZZ_TARGET(update_version)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string comparable = UpdateManager::NormalizeVersion(text);
    const auto parts = UpdateManager::ParseVersion(text);
    VQ_FUZZ_CHECK(parts.has_value() == !comparable.empty());
    if (parts) {
        std::string expected;
        for (long long part : *parts) {
            char field[32];
            std::snprintf(field, sizeof field, "%4lld", part);
            expected += field;
        }
        VQ_FUZZ_CHECK(comparable == expected);
    }
    VQ_FUZZ_CHECK(UpdateManager::NormalizeVersion(text.substr(0, 16)) == comparable);
    return 0;
}
