// Filling a report list with 10 000 rows of ten columns and sorting it by two keys, as the
// patient list does after a large search. One iteration = make the rows from the search's
// texts, hand them to a shown list, sort them (name ascending, then date descending, stable)
// and let the list lay itself out and paint.

#include "bench/BenchSupport.h"
#include "platform/ui/ReportList.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every row from SearchTexts has this many texts, and columns 0 and 6 are the ones the sort reads.
constexpr int kRows = 10000;
constexpr int kColumns = 10;

// The seed is fixed, so every run builds and sorts the same texts and timings can be compared
// between runs.
std::vector<std::vector<std::string>> SearchTexts(int rows)
{
    std::vector<std::vector<std::string>> texts;
    texts.reserve(static_cast<std::size_t>(rows));
    unsigned seed = 12345;
    auto next = [&seed] {
        // Unsigned overflow wraps by definition, which this generator relies on. The low bits of
        // such a sequence repeat quickly, so the shift drops eight of them, leaving 0 to 65535.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffff;
    };
    for (int i = 0; i < rows; ++i) {
        std::vector<std::string> row;
        row.push_back("PATIENT^" + std::to_string(next() % 3000) + "^GIVEN");  // many repeated names
        row.push_back("ID" + std::to_string(100000 + next()));
        row.push_back("19" + std::to_string(40 + next() % 60) + "0" + std::to_string(1 + next() % 9) + "15");
        row.push_back(next() % 2 ? "F" : "M");
        row.push_back(next() % 3 == 0 ? "CT" : "MR");
        row.push_back("CHEST");
        // 1000 plus 0 to 1230 always has four digits, so all these texts are eight characters long
        // and comparing them as text orders them like numbers.
        row.push_back("2024" + std::to_string(1000 + next() % 1231));
        row.push_back(std::to_string(next() % 40));
        row.push_back("archive-" + std::to_string(next() % 4));
        row.push_back("Remote");
        texts.push_back(std::move(row));
    }
    return texts;
}

void BM_FillAndSort10000Rows(benchmark::State& state)
{
    const int rows = vqbench::Brief() ? 500 : kRows;
    const std::vector<std::vector<std::string>> texts = SearchTexts(rows);
    platform::ReportList list;
    std::vector<platform::ReportColumn> columns;
    for (int c = 0; c < kColumns; ++c)
        columns.push_back({c + 1, "Column " + std::to_string(c + 1), 80, Qt::AlignLeft});
    list.SetColumns(columns);
    list.resize(900, 600);
    list.show();
    // Handles the pending show and layout events here, so that the first iteration isn't charged
    // for them.
    QApplication::processEvents();
    // Equal names fall through to column 6, where the minus turns the order round: "20241500"
    // against "20241200" compares positive, becomes negative and so sorts first.
    const auto compare = [](const platform::ReportRow& a, const platform::ReportRow& b) {
        const int byName = a.texts[0].compare(b.texts[0]);
        return byName != 0 ? byName : -a.texts[6].compare(b.texts[6]);
    };
    for (auto _ : state) {
        // Rebuilt each time because SetRows is given the vector by move; every sort thus starts
        // from the same unsorted order.
        std::vector<platform::ReportRow> filled;
        filled.reserve(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            filled.push_back({texts[i], static_cast<int>(i % 3) - 1, static_cast<std::intptr_t>(i)});
        list.Model().SetRows(std::move(filled));
        list.Sort(compare, {{0, true}, {6, false}});
        // No event loop runs here, so posted layout and paint events would otherwise stay outside
        // the measurement.
        QApplication::processEvents();
        benchmark::DoNotOptimize(list.Model().Row(0));
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_FillAndSort10000Rows)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(10))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that. A value already set by the user is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
