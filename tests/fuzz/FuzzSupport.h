#pragma once
// Helpers of the fuzz targets: a check that stops the run (libFuzzer then keeps the input as
// a crash), and a reader that splits one input into the several values a parser takes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define VQ_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);    \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace vqfuzz {

// Reads an input as fields separated by a byte that the parsers treat as nothing special
// (0x01), so that a seed file is readable and the fuzzer finds the split by itself.
class Fields {
public:
    Fields(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    // The next field; empty once the input is used up.
    std::string Next()
    {
        const std::size_t end = rest_.find('\x01');
        std::string field(rest_.substr(0, end));
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        return field;
    }
    // A small number taken from the next field's first byte (0 when it is empty).
    unsigned NextNumber(unsigned limit)
    {
        const std::string field = Next();
        return field.empty() ? 0 : static_cast<unsigned char>(field[0]) % limit;
    }

private:
    std::string_view rest_;
};

}  // namespace vqfuzz
