#pragma once
// The archive holdings of the download benchmarks: copies of the test-data images, written
// here under new UIDs with dcmodify as one study of series of equal size.

#include "bench/BenchSupport.h"
#include "platform/Process.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vqbench {

// Runs a tool with its arguments and waits for it; true when it ended with 0.
inline bool RunTool(const std::string& program, const std::vector<std::string>& arguments)
{
    platform::Process process;
    return process.Start(program, arguments) && process.Wait(std::chrono::seconds(300)) && process.ExitCode() == 0;
}

// The test-data images that DCMTK reads as plain single images, of the sizes a series of
// slices has (the structured report is none).
inline std::vector<std::filesystem::path> SourceImages()
{
    std::vector<std::filesystem::path> images;
    for (const auto& entry : std::filesystem::directory_iterator(TestData())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".dcm")
            continue;
        if (entry.file_size() > 600 * 1024 || entry.path().filename() == "test-SR.dcm")
            continue;
        images.push_back(entry.path());
    }
    std::sort(images.begin(), images.end());
    return images;
}

struct HoldingsStudy {
    std::string patientID;
    std::string patientName;
    std::string studyUID;
    int images = 0;
    int seriesSize = 50;
};

// Fills `folder` with the study's images (img0.dcm ...), series n+1 under "<study>.<n+1>", every
// object under new UIDs; the folder, or empty when the images or dcmodify are missing.
inline std::filesystem::path MakeHoldings(const std::filesystem::path& folder, const HoldingsStudy& study)
{
    const std::vector<std::filesystem::path> sources = SourceImages();
    if (sources.empty() || study.seriesSize <= 0)
        return {};
    std::filesystem::create_directories(folder);
    for (int s = 0; s < study.images / study.seriesSize; ++s) {
        std::vector<std::string> arguments{"-nb", "-gin",
                                           "-i",  "(0010,0020)=" + study.patientID,
                                           "-i",  "(0010,0010)=" + study.patientName,
                                           "-i",  "(0020,000D)=" + study.studyUID,
                                           "-i",  "(0020,000E)=" + study.studyUID + "." + std::to_string(s + 1),
                                           "-i",  "(0008,0060)=MR"};
        for (int i = 0; i < study.seriesSize; ++i) {
            const int n = s * study.seriesSize + i;
            const std::filesystem::path target = folder / ("img" + std::to_string(n) + ".dcm");
            std::filesystem::copy_file(sources[static_cast<std::size_t>(n) % sources.size()], target,
                                       std::filesystem::copy_options::overwrite_existing);
            arguments.push_back(target.string());
        }
        if (!RunTool("dcmodify", arguments))
            return {};
    }
    return folder;
}

}  // namespace vqbench
