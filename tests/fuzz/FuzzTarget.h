#pragma once
// The entry points of a fuzz target, each opened by a macro that takes the target's name (its
// file fuzz_<name>.cpp without the prefix) and is followed by the function's body:
//
//   VQ_FUZZ_TARGET(name)             the input:  int (const std::uint8_t* data, std::size_t size)
//   VQ_FUZZ_INITIALIZE(name)         optional, once before the first input: int (int* argc, char*** argv)
//   VQ_FUZZ_LEAK_SUPPRESSIONS(name)  optional, LeakSanitizer's suppressions: const char* ()
//   VQ_FUZZ_ASAN_OPTIONS(name)       optional, AddressSanitizer's default options: const char* ()
//
// In a libFuzzer program (the fuzz build) they are libFuzzer's functions and the sanitizers'
// hooks, one target per program. The test build compiles every target into one replay program
// (VQ_FUZZ_REPLAY; ReplayMain.cpp), where they are functions named after the target, and the
// program gives the sanitizers the hooks of the target it runs.

#include <cstddef>
#include <cstdint>

#ifndef VQ_FUZZ_REPLAY

#define VQ_FUZZ_TARGET(name)            extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#define VQ_FUZZ_INITIALIZE(name)        extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
#define VQ_FUZZ_LEAK_SUPPRESSIONS(name) extern "C" const char* __lsan_default_suppressions()
#define VQ_FUZZ_ASAN_OPTIONS(name)      extern "C" const char* __asan_default_options()

#else

#define VQ_FUZZ_TARGET(name)            int VqFuzzTarget_##name(const std::uint8_t* data, std::size_t size)
#define VQ_FUZZ_INITIALIZE(name)        int VqFuzzInitialize_##name(int* argc, char*** argv)
#define VQ_FUZZ_LEAK_SUPPRESSIONS(name) const char* VqFuzzLeakSuppressions_##name()
#define VQ_FUZZ_ASAN_OPTIONS(name)      const char* VqFuzzAsanOptions_##name()

namespace vqfuzz {

// One target of the replay program; the hooks it does not define are null.
struct ReplayTarget {
    const char* name;
    int (*testOneInput)(const std::uint8_t* data, std::size_t size);
    int (*initialize)(int* argc, char*** argv);
    const char* (*leakSuppressions)();
    const char* (*asanOptions)();
};

// Every target, in name order (the build writes the table).
extern const ReplayTarget kReplayTargets[];
extern const std::size_t kReplayTargetCount;

}  // namespace vqfuzz

#endif
