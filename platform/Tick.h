#pragma once
// A 32-bit millisecond tick counter that wraps after about 49.7 days, as the Windows
// one does. Compare ticks only through differences in unsigned arithmetic
// (TicksBetween), which stays right across the wrap.

#include <cstdint>

namespace platform {

std::uint32_t GetTickCount();

// Milliseconds from `earlier` to `later`, correct across one wrap of the counter.
constexpr std::uint32_t TicksBetween(std::uint32_t earlier, std::uint32_t later)
{
    return later - earlier;
}

// Milliseconds since `start` (a value of GetTickCount()).
std::uint32_t TicksSince(std::uint32_t start);

// Shifts the counter by `offset` ms; tests use it to put the counter just before the wrap.
void SetTickOffsetForTesting(std::uint32_t offset);

// Holds the counter at its present value until called with false; tests use it to make two
// events fall on one tick.
void FreezeTickForTesting(bool frozen);

}  // namespace platform
