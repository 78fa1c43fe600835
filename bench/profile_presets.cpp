// The profile reading at log-in with 1024 window/level presets (stored in reverse order, so
// that every preset is inserted at the front of the sorted list), ten saved searches and
// the usual display keys. One iteration = one CVostViewIni::getINIUserProfileValues.

#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "foundation/StringUtils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kPresets = 1024;
constexpr int kSearches = 10;

// Writes a complete profile into a new temporary folder and points the program's globals at it;
// the destructor undoes both. As those globals are shared, only one Fixture may live at a time.
struct Fixture {
    std::filesystem::path folder;

    Fixture()
    {
        // mkdtemp replaces the X characters in place, so it needs this writable string, which
        // afterwards holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "vqbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        gIniFolder = folder.string();
        CreateDataFromINI();
        gDataFromINI->Drive = folder.string();
        gDataFromINI->RootDirectory = "spool";
        gDataFromINI->LastUserID = "bench";
        // Repeats the Drive, RootDirectory and LastUserID set just above; change them together.
        const std::filesystem::path profileFolder = folder / "spool" / "User" / "bench";
        std::filesystem::create_directories(profileFolder);
        std::ofstream out(profileFolder / "Favorites.ini", std::ios::binary);
        out << "[APPLICATION]\r\nNAME=VostQuil\r\nVERSION=3.4.1.0\r\n[WindowsLevelPresets]\r\n";
        for (int i = 1; i <= kPresets; ++i) {
            // Preset 1 gets order 1023, hence CT, name Preset^1023, window 401 and level 41;
            // preset 1024 gets order 0. The zero padding makes text order agree with number order.
            const int order = kPresets - i;
            out << StrFormat("Preset_%d_Modality=%s\r\nPreset_%d_Name=Preset^%04d\r\nPreset_%d_Window=%d\r\n"
                             "Preset_%d_Level=%d\r\n",
                             i, order % 2 ? "CT" : "MR", i, order, i, 400 + i, i, 40 + i);
        }
        out << "[TOOLBAR]\r\n";
        for (int i = 1; i <= 20; ++i)
            out << StrFormat("Button_%d_ID=Button%d\r\n", i, i);
        out << "Version=1\r\n[GUI]\r\nUseHangingProtocols=TRUE\r\nLargeImagesDownloadingWarning=500\r\n"
               "MonitorSelection=1\r\nCADMarkingOptions=1,0,1,2,1,1\r\n[COMPRESSION]\r\nQuality=lossless\r\n"
               "[SEARCHES]\r\nsearch=";
        for (int i = 0; i < kSearches; ++i)
            out << (i ? "," : "") << "Search" << i;
        out << "\r\nDefaultSearch=Search0\r\n";
        // The line breaks and equals signs inside a query are percent-encoded, so each search
        // stays on one line. Streaming, unlike a format string, leaves the percent signs alone.
        for (int i = 0; i < kSearches; ++i)
            out << "Search" << i << "=Query%3DSearch" << i << "%0D%0APatientName%3DDoe*%0D%0A\r\n";
        // The stream is a local, so it's flushed and closed when the constructor ends, before
        // anything is timed.
        out << "[ColumnSettings]\r\nMonitor_0_study_list_sort=3\r\nMonitor_0=0:120,1:80\r\n";
    }
    ~Fixture()
    {
        DestroyDataFromINI();
        gIniFolder = std::string();
        std::filesystem::remove_all(folder);
    }
};

void BM_ReadProfileWith1024Presets(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        CVostViewIni ini;
        // Checking the count keeps a partial read from passing as a fast one. As gDataFromINI
        // outlives the iteration, it also catches presets piling up: a second read that only
        // appended would leave 2048.
        if (!ini.getINIUserProfileValues() || gDataFromINI->WindowsLevelPresets.size() != kPresets) {
            state.SkipWithError("the profile was not read");
            break;
        }
    }
}
BENCHMARK(BM_ReadProfileWith1024Presets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
