// Feeds arbitrary bytes to the update manifest reader: it must never crash, and whatever it
// accepts must hold only names that stay in their folders.

#include "updater/UpdateManifest.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

VQ_FUZZ_TARGET(update_manifest)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = updater::ParseUpdateManifest(text);
    if (!manifest)
        return 0;
    std::string_view folder = manifest->folderName;
    for (std::size_t start = 0;;) {
        const std::size_t end = folder.find('/', start);
        if (!updater::IsPlainFileName(folder.substr(start, end - start)))
            std::abort();
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    for (const auto& name : manifest->files) {
        if (!updater::IsPlainFileName(name))
            std::abort();
        if (manifest->hasDigests && manifest->sha256.at(name).size() != 64)
            std::abort();
    }
    return 0;
}
