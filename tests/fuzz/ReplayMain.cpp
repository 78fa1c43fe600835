// Runs the fuzz targets on files instead of under libFuzzer: the program holds every target,
// and `fuzz_replay TARGET FILE_OR_FOLDER...` passes every file named on the command line, and
// every file inside a folder named there, once to the target, in name order. This is how CI
// replays the corpora as regression tests, with the sanitizers of the test build and without
// clang. A target's sanitizer hooks apply to its run alone, as in its libFuzzer program.

#include "tests/fuzz/FuzzTarget.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const vqfuzz::ReplayTarget* gTarget = nullptr;  // the target of this run

const vqfuzz::ReplayTarget* FindTarget(std::string_view name)
{
    if (name.substr(0, 5) == "fuzz_")
        name.remove_prefix(5);
    for (std::size_t i = 0; i < vqfuzz::kReplayTargetCount; ++i)
        if (name == vqfuzz::kReplayTargets[i].name)
            return &vqfuzz::kReplayTargets[i];
    return nullptr;
}

void PrintTargets()
{
    std::fprintf(stderr, "targets:");
    for (std::size_t i = 0; i < vqfuzz::kReplayTargetCount; ++i)
        std::fprintf(stderr, " %s", vqfuzz::kReplayTargets[i].name);
    std::fprintf(stderr, "\n");
}

#ifdef VQ_ASAN
// AddressSanitizer reads its options when the process starts, before the target is known: a
// target with options of its own starts the program again with them ahead of ASAN_OPTIONS,
// which then override them as they override the default options of a libFuzzer program.
// Returns only when the options are in place (or the start failed: false).
bool StartWithAsanOptions(char** argv)
{
    if (gTarget->asanOptions == nullptr)
        return true;
    const std::string options = gTarget->asanOptions();
    const char* current = std::getenv("ASAN_OPTIONS");
    const std::string_view given = current != nullptr ? current : "";
    if (given.substr(0, options.size()) == options && (given.size() == options.size() || given[options.size()] == ':'))
        return true;
    const std::string wanted = given.empty() ? options : options + ":" + std::string(given);
    if (setenv("ASAN_OPTIONS", wanted.c_str(), 1) != 0)
        return false;
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "%s: cannot start again with ASAN_OPTIONS=%s: %s\n", argv[0], wanted.c_str(),
                 std::strerror(errno));
    return false;
}
#endif

}  // namespace

// Called by LeakSanitizer when it first reports, at exit: the target is known by then.
extern "C" const char* __lsan_default_suppressions()
{
    return gTarget != nullptr && gTarget->leakSuppressions != nullptr ? gTarget->leakSuppressions() : "";
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TARGET FILE_OR_FOLDER...\n", argv[0]);
        PrintTargets();
        return 2;
    }
    gTarget = FindTarget(argv[1]);
    if (gTarget == nullptr) {
        std::fprintf(stderr, "%s: no fuzz target '%s'\n", argv[0], argv[1]);
        PrintTargets();
        return 2;
    }
#ifdef VQ_ASAN
    if (!StartWithAsanOptions(argv))
        return 2;
#endif
    const std::string self = std::string(argv[0]) + " " + gTarget->name;
    const char* program = self.c_str();

    // The target sees the command line of its own replay program: the program, then the files.
    std::vector<char*> targetArgs{argv[0]};
    targetArgs.insert(targetArgs.end(), argv + 2, argv + argc);
    targetArgs.push_back(nullptr);
    int targetArgc = argc - 1;
    char** targetArgv = targetArgs.data();
    if (gTarget->initialize != nullptr)
        gTarget->initialize(&targetArgc, &targetArgv);
    if (targetArgc < 2) {
        std::fprintf(stderr, "usage: %s TARGET FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 1; i < targetArgc; ++i) {
        const fs::path arg = targetArgv[i];
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(arg, ec))
                if (entry.is_regular_file(ec))
                    files.push_back(entry.path());
        } else if (fs::is_regular_file(arg, ec)) {
            files.push_back(arg);
        } else {
            std::fprintf(stderr, "%s: no such file or folder: %s\n", program, arg.c_str());
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "%s: no input files (an empty corpus)\n", program);
        return 2;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s: cannot read %s\n", program, file.c_str());
            return 2;
        }
        // A heap copy of exactly the input's size, so that a read past its end is caught; never a
        // null pointer, as libFuzzer gives none either.
        std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
        input.reserve(1);
        gTarget->testOneInput(input.data(), input.size());
    }
    std::printf("%s: %zu inputs replayed\n", program, files.size());
    return 0;
}
