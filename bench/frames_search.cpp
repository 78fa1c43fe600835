// The main frame of an application logged in to archive test servers on loopback, through the
// real network layer. BM_QuickSearch: the "Search" command over three archives of 300 patients
// each, timed until the patient list holds the 100 patients of each that match the typed name
// (the quick search's limit is 100 per server). BM_RebuildPatientList: the list rebuilt from
// the monitor's working table holding 1000 patients (a fourth archive adds 100) and shown;
// target: a median of at most 50 ms. The archives' files are copies of one test-data image made
// with DCMTK, one study per patient under new UIDs.

#include "app/VostViewApp.h"
#include "browser/PatientFormView.h"
#include "browser/SearchToolBar.h"
#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"
#include "frames/BaseFrame.h"
#include "frames/MainFrame.h"
#include "model/Allpatients.h"
#include "net/DownloadManager.h"
#include "net/NetManager.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "platform/ui/EnterKeyEdit.h"
#include "tests/server/ArchiveTestServer.h"

#include "bench/BenchSupport.h"

#include <dcmtk/dcmdata/dctk.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::array<int, 4> kArchivePatients{300, 300, 300, 100};

bool WaitUntil(const std::function<bool()>& done, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// One study of one image per patient, the patients named by `prefix`.
bool MakeArchive(const fs::path& folder, const std::string& prefix, int patients)
{
    fs::create_directories(folder);
    const fs::path source = vqbench::TestData() / "MR_small.dcm";
    for (int p = 0; p < patients; ++p) {
        DcmFileFormat file;
        if (file.loadFile(source.c_str()).bad())
            return false;
        DcmDataset* data = file.getDataset();
        char study[100];
        char series[100];
        char instance[100];
        dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
        dcmGenerateUniqueIdentifier(series, SITE_SERIES_UID_ROOT);
        dcmGenerateUniqueIdentifier(instance, SITE_INSTANCE_UID_ROOT);
        const std::string id = prefix + std::to_string(p);
        data->putAndInsertString(DCM_PatientID, id.c_str());
        // A third of each archive answers the quick search for "ALPHA*".
        static const char* const families[] = {"ALPHA", "BETA", "GAMMA"};
        data->putAndInsertString(DCM_PatientName,
                                 (std::string(families[p % 3]) + "^" + prefix + std::to_string(p)).c_str());
        data->putAndInsertString(DCM_StudyInstanceUID, study);
        data->putAndInsertString(DCM_SeriesInstanceUID, series);
        data->putAndInsertString(DCM_SOPInstanceUID, instance);
        file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, instance);
        if (file.saveFile((folder / (id + ".dcm")).c_str(), EXS_LittleEndianExplicit).bad())
            return false;
    }
    return true;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The application started as a user starts it, in a folder of its own, logged in to the first
// archive; the others are added to the network layer as the server sets add them.
class SearchSetup {
public:
    SearchSetup()
    {
        std::string pattern = (fs::temp_directory_path() / "vqbench-search-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        for (std::size_t i = 0; i < kArchivePatients.size(); ++i) {
            const fs::path folder = dir_ / ("archive" + std::to_string(i));
            if (!MakeArchive(folder, "P" + std::to_string(i) + "-", kArchivePatients[i]))
                return;
            vqserver::ServerOptions options;
            options.dataFolder = folder;
            auto server = std::make_unique<vqserver::ArchiveTestServer>(options);
            server->AddUser(vqserver::Account("demo", "demo"));
            if (!server->Start())
                return;
            servers.push_back(std::move(server));
        }
        const fs::path cwd = dir_ / "cwd";
        fs::create_directories(cwd);
        fs::create_directories(dir_ / "home");
        setenv("HOME", (dir_ / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        fs::current_path(cwd);
        const fs::path source = fs::path(__FILE__).parent_path().parent_path();
        std::ofstream(cwd / "VostQuil.ini")
            << ReadText(source / "app/resources/VostQuil.ini")
            << "Server_1_Type=HTTP\nServer_1_Nickname=A0\nServer_1_Host=127.0.0.1\nServer_1_HTTPPort="
            << servers.front()->Port() << "\nServer_1_ServletPath=" << servers.front()->ServletPath().substr(1)
            << "\nServer_1_UseHttps=FALSE\nServer_1_Verb=POST\nServer_1_Default=TRUE\n[SEARCH]\nSkipInitialQuery="
               "TRUE\n";
        InstallFrameFactory();
        app = std::make_unique<CVostViewApp>(
            std::vector<std::string>{"/CL", "WEB", "/SERVER", "A0", "/UID", "demo", "/PWD", "demo"});
        if (!app->InitInstance())
            return;
        frame = dynamic_cast<CBaseFrame*>(app->GetMainFrame());
        if (frame == nullptr || !WaitUntil([this] { return frame->GetPendingSearches() == 0; }))
            return;
        for (std::size_t i = 0; i < servers.size(); ++i) {
            ServerInfo record = app->m_CurrentServer;
            record.nickname = "A" + std::to_string(i);
            record.port = servers[i]->Port();
            if (i > 0 && !NetManager::AddServer(&record, "demo", "demo"))
                return;
            records.push_back(record);
        }
        ready = true;
    }
    ~SearchSetup()
    {
        if (app != nullptr)
            app->CloseApplication();
        app.reset();
        SetAppFrameFactory({});
        servers.clear();
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(dir_, ignored);
    }

    // Searches the first `count` archives and waits for the list: the quick search (at most 100
    // patients from each server), or every patient.
    bool Search(std::size_t count, bool quick)
    {
        frame->GetServerList().assign(records.begin(), records.begin() + static_cast<long>(count));
        if (quick) {
            frame->GetSearchToolBar()->Field(CSearchToolBar::IDC_PATIENT_NAME)->setText("ALPHA*");
            frame->OnSearchbutton();
        } else
            frame->StartSearch("PatientNameLike=*\r\nMaximumResults=1000\r\n");
        return WaitUntil([this] { return frame->GetPendingSearches() == 0; });
    }
    std::size_t Listed() const
    {
        const Allpatients* patients = frame->GetPatientView()->GetPatients();
        return patients != nullptr ? patients->patients.size() : 0;
    }

    platform::ScriptedNoticeAnswerer boxes;
    std::vector<std::unique_ptr<vqserver::ArchiveTestServer>> servers;
    std::vector<ServerInfo> records;
    std::unique_ptr<CVostViewApp> app;
    CBaseFrame* frame = nullptr;
    bool ready = false;

private:
    fs::path dir_;
};

SearchSetup* gSetup = nullptr;

void BM_QuickSearch(benchmark::State& state)
{
    if (gSetup == nullptr || !gSetup->ready) {
        state.SkipWithError("the archives or the log-in could not be made");
        return;
    }
    for (auto _ : state) {
        const bool done = gSetup->Search(3, true);
        if (!done || gSetup->Listed() != 300) {
            state.SkipWithError("the list does not hold the first 100 patients of each archive");
            break;
        }
    }
    state.counters["patients"] = static_cast<double>(gSetup->Listed());
}
BENCHMARK(BM_QuickSearch)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(vqbench::MinSeconds(1.0))
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

void BM_RebuildPatientList(benchmark::State& state)
{
    const bool searched = gSetup != nullptr && gSetup->ready && gSetup->Search(4, false);
    if (!searched || gSetup->Listed() != 1000) {
        state.SkipWithError("the working table does not hold 1000 patients");
        return;
    }
    const platform::WindowHandle window = gSetup->frame->Messages().Handle();
    for (auto _ : state)
        platform::SendMessage(window, RWM_LOAD_PATIENT_LIST_MSG(), 0, 0);
    state.counters["patients"] = static_cast<double>(gSetup->Listed());
}
BENCHMARK(BM_RebuildPatientList)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(vqbench::MinSeconds(1.0))
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    int result = 0;
    {
        SearchSetup setup;
        gSetup = &setup;
        result = vqbench::RunBenchmarks(argc, argv, "frames_search");
        gSetup = nullptr;
    }
    return result;
}
