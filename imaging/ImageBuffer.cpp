/*
 * Takes pixel buffers from the heap, refusing a single request above kLimit (2 GiB) but keeping no
 * running total; Free must get the array pointer that Allocate returned.
 */
#include "imaging/ImageBuffer.h"

#include <new>

namespace ImageBuffer {

namespace {
constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
}

std::uint8_t* Allocate(std::uint64_t& size)
{
    std::uint8_t* buffer = size == 0 || size > kLimit ? nullptr : new (std::nothrow) std::uint8_t[size];
    if (buffer == nullptr)
        size = 0;
    return buffer;
}

void Free(std::uint8_t*& buffer, std::uint64_t& size)
{
    delete[] buffer;
    buffer = nullptr;
    size = 0;
}

std::uint64_t Limit()
{
    return kLimit;
}

}  // namespace ImageBuffer
