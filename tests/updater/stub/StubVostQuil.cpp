// A stand-in for the viewer in the updater's tests, copied under the viewer's name.
// It writes its executable's path, its working folder and its arguments, each ended by a
// NUL byte, to the file $VQ_STUB_RECORD (when set), then lives on for
// $VQ_STUB_LIFETIME_MS milliseconds (default 0) and ends.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (const char* record = std::getenv("VQ_STUB_RECORD")) {
        std::error_code ec;
        std::string text = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        text += '\0';
        text += std::filesystem::current_path(ec).string();
        text += '\0';
        for (int i = 1; i < argc; ++i) {
            text += argv[i];
            text += '\0';
        }
        // Written aside and renamed, so a reader never sees half a record.
        const std::string partial = std::string(record) + ".partial";
        if (std::FILE* f = std::fopen(partial.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
            std::rename(partial.c_str(), record);
        }
    }
    if (const char* lifetime = std::getenv("VQ_STUB_LIFETIME_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(lifetime)));
    return 0;
}
