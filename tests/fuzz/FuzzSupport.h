#pragma once
// Helpers of the fuzz targets: a check that stops the run (libFuzzer then keeps the input as
// a crash), and a reader that splits one input into the several values a parser takes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#define VQ_FUZZ_CHECK(condition)                                                               \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace vqfuzz {

// AddressSanitizer's options of a target whose code allocates the size that its input claims
// before it finds the input too short: an allocation above 256 MiB fails at once instead, and
// the code sees the failure that it handles, so that the run measures the parser, not the
// allocator.
inline const char* FailLargeAllocations()
{
    return "max_allocation_size_mb=256:allocator_may_return_null=1";
}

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

// A private folder of the fuzzing process under the temporary folder, removed at exit.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vqfuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    VQ_FUZZ_CHECK(out.good());
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vqfuzz
