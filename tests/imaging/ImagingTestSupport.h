#pragma once
// Helpers of the imaging tests: running the DICOM and JPEG 2000 tools that serve as oracles,
// and datasets with encapsulated pixel data built in memory.

#include "tests/common/TestSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vqtest {

// Runs a tool with its standard output going to a file; its exit code, -1 when it could not
// be started.
inline int RunToolToFile(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& output)
{
    std::vector<std::string> storage;
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    const std::string text = ReadFile(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The pixel items dcmdump +W writes for a file, in order (item 0 is the offset table).
inline std::vector<std::filesystem::path> DumpPixelItems(const std::filesystem::path& file,
                                                         const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> items;
    if (RunToolToFile("dcmdump", {"-q", "+W", folder.string(), file.string()}, "/dev/null") != 0)
        return items;
    for (int i = 0;; ++i) {
        const std::filesystem::path item = folder / (file.filename().string() + "." + std::to_string(i) + ".raw");
        if (!std::filesystem::exists(item))
            break;
        items.push_back(item);
    }
    return items;
}

struct ImageAttributes {
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 samplesPerPixel = 1;
    Uint16 bitsAllocated = 8;
    Uint16 bitsStored = 8;
    Uint16 pixelRepresentation = 0;
    const char* photometric = "MONOCHROME2";
    Uint16 planarConfiguration = 0;
    int numberOfFrames = 0;  // 0: no Number of Frames element
};

// A dataset with the image attributes and encapsulated pixel data of the given fragments
// (after an empty offset table), as read in `xfer`.
inline std::unique_ptr<DcmDataset> MakeEncapsulatedDataset(const ImageAttributes& a, E_TransferSyntax xfer,
                                                           const std::vector<std::vector<std::uint8_t>>& fragments)
{
    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertUint16(DCM_Rows, a.rows);
    dataset->putAndInsertUint16(DCM_Columns, a.columns);
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, a.samplesPerPixel);
    dataset->putAndInsertUint16(DCM_BitsAllocated, a.bitsAllocated);
    dataset->putAndInsertUint16(DCM_BitsStored, a.bitsStored);
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(a.bitsStored - 1));
    dataset->putAndInsertUint16(DCM_PixelRepresentation, a.pixelRepresentation);
    dataset->putAndInsertString(DCM_PhotometricInterpretation, a.photometric);
    if (a.samplesPerPixel > 1)
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, a.planarConfiguration);
    if (a.numberOfFrames > 0)
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(a.numberOfFrames).c_str());
    auto* sequence = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    sequence->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));
    for (const auto& bytes : fragments) {
        auto* item = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
        std::vector<std::uint8_t> even(bytes);
        if (even.size() % 2 != 0)
            even.push_back(0);
        item->putUint8Array(even.data(), static_cast<unsigned long>(even.size()));
        sequence->insert(item);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(xfer, nullptr, sequence);
    dataset->insert(pixelData);
    return dataset;
}

}  // namespace vqtest
