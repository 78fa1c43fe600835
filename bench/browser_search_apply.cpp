// The advanced search with three HTTP servers announcing 1 000 facilities, order locations and
// AE titles each: filling the form's lists from the servers, and applying a saved search with
// every field set to the filled form, and the command that opens the HTTP form's window to its
// first painted picture.

#include "bench/BenchSupport.h"
#include "browser/SearchTab.h"
#include "browser/SearchTabWindow.h"
#include "config/DataFromINI.h"
#include "config/SavedSearches.h"
#include "foundation/StringUtils.h"
#include "platform/Notice.h"

#include <QApplication>
#include <QPointer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// Times the advanced search form against large server lists: filling the lists, applying a saved
// search to them, and opening the window up to its first paint. Generated servers and a tab with a
// few fixed choices are the common input. The tab must be prepared and its lists filled before a
// saved search is applied, because the search's values are meant to meet entries that exist there.
constexpr int kServers = 3;
constexpr int kEntries = 1000;

// Server and entry number are part of each name, so facility codes, locations and AE titles are
// unique over all 3 000 entries: server 1, entry 700 yields FAC1_0700, Location 1-0700 and
// AE_1_0700. Only the descriptive facility text repeats from server to server.
ServerInfoList MakeServers()
{
    ServerInfoList servers(kServers);
    for (int s = 0; s < kServers; ++s) {
        servers[s].type = SERVER_TYPE_HTTP;
        for (int i = 0; i < kEntries; ++i) {
            FacilityDesc facility;
            facility.texts[0] = StrFormat("FAC%d_%04d", s, i);
            facility.texts[1] = StrFormat("Facility %04d", i);
            servers[s].facilities.push_back(facility);
            LocationDesc location;
            location.texts[0] = StrFormat("Location %d-%04d", s, i);
            servers[s].locations2.push_back(location);
            LocationDesc entity;
            entity.texts[1] = StrFormat("AE_%d_%04d", s, i);
            // Ties the AE title to the facility of the same entry by its code.
            entity.texts[3] = facility.texts[0];
            servers[s].locations1.push_back(entity);
        }
    }
    return servers;
}

// Switches the tab to the HTTP form and gives it the choices that do not come from the servers.
// The saved search below names statuses, modalities, a body part and a priority from these lists,
// so change both together.
void PrepareTab(CSearchTab& tab)
{
    tab.formMode = CSearchTab::kFormHttp;
    tab.statuses = {{"ALL", {}, true}, {"Read", {}, false}, {"Unread", {}, false}};
    tab.modalities = {{"CT", {}, true}, {"MR", {}, false}};
    tab.bodyParts = {{"CHEST", {}, true}};
    tab.priorities = {{"ALL", {}, true}, {"STAT", {}, false}, {"ROUTINE", {}, false}};
}

void BM_FillHttpFormLists(benchmark::State& state)
{
    const ServerInfoList servers = MakeServers();
    CSearchTab tab;
    PrepareTab(tab);
    for (auto _ : state) {
        // The same tab is filled again and again: only the first call meets empty lists, the later
        // ones replace or renew 3 000 entries of each kind.
        tab.FillServerLists(servers);
        benchmark::DoNotOptimize(tab.facilities.data());
    }
}
BENCHMARK(BM_FillHttpFormLists)->Unit(benchmark::kMillisecond);

void BM_ApplySavedSearchWithEveryField(benchmark::State& state)
{
    CreateDataFromINI();
    // Names and values are parallel lists, entry by entry, so both have to grow together.
    gDataFromINI->Modalities = {"CT", "MR"};
    gDataFromINI->ModalityValues = {{"CT"}, {"MR"}};
    gDataFromINI->BodyParts = {"CHEST"};
    gDataFromINI->BodyPartValues = {{"CHEST"}};
    const ServerInfoList servers = MakeServers();
    CSearchTab tab;
    PrepareTab(tab);
    tab.server = servers[0];
    tab.FillServerLists(servers);
    // Fields end with a line break and several values within one field are separated by a tab. The
    // names are picked from the generated servers: FAC1_0999 is the last entry of server 1, so a
    // smaller kEntries would leave it without a match.
    const GlobaQueryParameters saved(
        "Everything", "PatientNameLike=DOE*\r\nPatientIDLike=12*\r\nStudyAccessionNumberLike=A1\r\n"
                      "PatientAge=>20\t<31\r\nPatientSex=F\r\nStudyStatus=Read\tUnread\r\nStudyModality=CT\tMR\r\n"
                      "StudyBodyPart=CHEST\r\nPriority=STAT\r\nStudyDate=20240101\t20240131\r\n"
                      "MaximumResults=250\r\nFacilityName=FAC0_0500\tFAC1_0999\r\n"
                      "LocationName=Location 2-0001\r\nStudiesOriginTitle=AE_1_0700\r\nSearchByDate=2\r\n"
                      "UserTypeForMyPatients=1\r\nUserKey=rad\r\n");
    for (auto _ : state) {
        // From the second round on, the search meets a form that already carries its values.
        tab.ApplySavedSearch(saved, 0);
        benchmark::DoNotOptimize(tab.facilities.data());
    }
    DestroyDataFromINI();
}
BENCHMARK(BM_ApplySavedSearchWithEveryField)->Unit(benchmark::kMillisecond);

// The search command opens the window: the form is built, its lists are filled from the three
// servers and the window paints; then it is closed again.
void BM_OpenHttpFormToPainted(benchmark::State& state)
{
    CreateDataFromINI();
    gDataFromINI->Modalities = {"CT", "MR"};
    gDataFromINI->ModalityValues = {{"CT"}, {"MR"}};
    const ServerInfoList servers = MakeServers();
    CSearchTab tab;
    PrepareTab(tab);
    tab.server = servers[0];
    for (auto _ : state) {
        // QPointer becomes null by itself when the window is deleted, which the cleanup at the end
        // of the round relies on.
        QPointer<CSearchTabWindow> window = CSearchTabWindow::Open(tab, servers);
        if (window == nullptr) {
            state.SkipWithError("the form was not built");
            // After SkipWithError the loop has to be left by hand; a break still reaches the
            // release of the settings below.
            break;
        }
        window->repaint();
        state.PauseTiming();
        window->OnSearchclose();
        // No event loop runs here, so a deletion that closing has put off must be carried out
        // explicitly. If it has deleted the window, the pointer is null and the delete below does
        // nothing; otherwise that delete removes it. Either way the next round opens a new window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete window.data();
        state.ResumeTiming();
    }
    DestroyDataFromINI();
}
BENCHMARK(BM_OpenHttpFormToPainted)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Options that neither Qt nor the benchmark library took out of argv end the run here.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
