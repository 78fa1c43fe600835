// The encodings of INI files: any bytes are detected and decoded without fault, and a text
// that decodes is written back in its encoding and reads back the same.

#include "platform/ProfileDocument.h"
#include "platform/ProfileEncoding.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

VQ_FUZZ_TARGET(ini_encoding)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const platform::ProfileEncoding encoding = platform::DetectProfileEncoding(bytes);
    const auto text = platform::DecodeProfileText(bytes, encoding);
    if (!text)
        return 0;
    const platform::ProfileDocument document(*text);
    (void)document.SectionNames();
    const std::string written = platform::EncodeProfileText(*text, encoding);
    const auto again = platform::DecodeProfileText(written, encoding);
    if (!again || *again != *text)
        std::abort();
    (void)platform::EightBitToUtf8(bytes);
    return 0;
}
