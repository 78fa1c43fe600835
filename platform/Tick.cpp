/*
 * Serves ticks cut from the steady clock's millisecond count to 32 bits, plus an offset that tests
 * may set. While frozen, a stored raw value stands in for the clock, and the offset still applies.
 */
#include "platform/Tick.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {
std::atomic<std::uint32_t> g_offset{0};
// The counter's value while frozen (without the offset); the flag is set after it.
std::atomic<std::uint32_t> g_frozenAt{0};
std::atomic<bool> g_frozen{false};

std::uint32_t RawTick()
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}
}  // namespace

std::uint32_t GetTickCount()
{
    const std::uint32_t raw =
        g_frozen.load(std::memory_order_acquire) ? g_frozenAt.load(std::memory_order_relaxed) : RawTick();
    // Unsigned addition wraps: raw 100 with offset 0xFFFFFFF0 gives 84.
    return raw + g_offset.load(std::memory_order_relaxed);
}

void FreezeTickForTesting(bool frozen)
{
    if (frozen)
        g_frozenAt.store(RawTick(), std::memory_order_relaxed);
    // Release pairs with the acquire load in GetTickCount, so a reader that sees true also sees
    // the stored value.
    g_frozen.store(frozen, std::memory_order_release);
}

std::uint32_t TicksSince(std::uint32_t start)
{
    return TicksBetween(start, GetTickCount());
}

void SetTickOffsetForTesting(std::uint32_t offset)
{
    g_offset.store(offset, std::memory_order_relaxed);
}

}  // namespace platform
