// Base64 decoding of any text: what it decodes encodes back to the same bytes, a decode into
// a buffer too small fails without writing past it, and any bytes survive an encode and a
// decode unchanged.

#include "foundation/Base64.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

VQ_FUZZ_TARGET(base64)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<std::uint8_t> decoded;
    if (CUtilities::Base64Decode(text, decoded)) {
        const std::string again = CUtilities::Base64Encode(decoded.data(), decoded.size());
        std::vector<std::uint8_t> twice;
        VQ_FUZZ_CHECK(decoded.empty() ? again.empty() : CUtilities::Base64Decode(again, twice));
        VQ_FUZZ_CHECK(twice == decoded);

        // Exactly the room it needs, and one byte less (heap blocks of that size, so that a
        // write beyond them is caught).
        std::size_t count = 0;
        auto exact = std::make_unique<std::uint8_t[]>(decoded.size() + 1);
        VQ_FUZZ_CHECK(CUtilities::Base64Decode(text, exact.get(), decoded.size(), count));
        VQ_FUZZ_CHECK(count == decoded.size());
        if (!decoded.empty()) {
            auto shorter = std::make_unique<std::uint8_t[]>(decoded.size() - 1);
            VQ_FUZZ_CHECK(!CUtilities::Base64Decode(text, shorter.get(), decoded.size() - 1, count));
        }
    }

    const std::string encoded = CUtilities::Base64Encode(data, size);
    std::vector<std::uint8_t> back;
    VQ_FUZZ_CHECK(size == 0 ? encoded.empty() : CUtilities::Base64Decode(encoded, back));
    VQ_FUZZ_CHECK(back == std::vector<std::uint8_t>(data, data + size));
    return 0;
}
