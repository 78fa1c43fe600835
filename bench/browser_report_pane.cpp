// The report pane: a report of about 200 KB of HTML shown in the built-in page, from the tab's
// selection (the page composed, the header's placeholders filled from the study) to the pane
// painted.

#include "bench/BenchSupport.h"
#include "browser/ReportFormView.h"
#include "browser/ReportPage.h"
#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"
#include "model/APatient.h"
#include "model/AStudy.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Generates a long HTML report and times it twice: once from the selection in the view to the
// painted pane, once as plain page composition without a widget. The body grows by whole
// paragraphs until it reaches the wanted size, so it overshoots by less than one paragraph, and
// 200 KB take about 1 200 of them. Both benchmarks need the global settings created first and
// build the body outside the timed loop.
std::string LargeReportBody(std::size_t bytes)
{
    std::string body;
    for (int i = 0; body.size() < bytes; ++i)
        body += StrFormat("<p><span class=\"smalltitle\">Finding %d.</span> The study shows no acute abnormality; "
                          "comparison with the prior examination shows stable appearances of the findings.</p>\n",
                          i);
    return body;
}

void BM_ShowLargeReportToPainted(benchmark::State& state)
{
    CreateDataFromINI();
    auto patient = std::make_unique<APatient>();
    patient->PatientName = "Doe^Jane";
    auto owned = std::make_unique<AStudy>();
    owned->AccessionNumber = "ACC42";
    // The patient owns the study from here on, and the pointer is good only while the patient
    // lives.
    AStudy* study = patient->AddStudy(std::move(owned));
    CReportFormView view;
    view.resize(900, 700);
    view.OnInitialUpdate();
    // The header carries both placeholder forms, braces for the patient name and square brackets
    // for the accession number, to be filled from the study passed last.
    view.AddReportItemNoFile("<table><tr><td class=\"title\">{PatientName}</td><td>[AccessionNumber]</td></tr></table>",
                             LargeReportBody(vqbench::Brief() ? 20 * 1024 : 200 * 1024), 0, study);
    view.show();
    // Delivers the events of the first show now, so they do not fall into the first timed round.
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // Selecting the same item again is what each round measures, followed by a paint that
        // completes before repaint() returns.
        view.SelectReportItem(0);
        view.repaint();
    }
    DestroyDataFromINI();
}
BENCHMARK(BM_ShowLargeReportToPainted)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(vqbench::Repeats(5))
    ->ReportAggregatesOnly(true);

// The composition alone: the page with the texts in their cells and the placeholders filled.
void BM_ComposeLargeReport(benchmark::State& state)
{
    CreateDataFromINI();
    auto patient = std::make_unique<APatient>();
    patient->PatientName = "Doe^Jane";
    AStudy* study = patient->AddStudy(std::make_unique<AStudy>());
    const std::string body = LargeReportBody(vqbench::Brief() ? 20 * 1024 : 200 * 1024);
    // The template is fetched inside the loop and counts towards the time, while the body is built
    // once beforehand.
    for (auto _ : state)
        benchmark::DoNotOptimize(CReportPage::Compose(CReportPage::BuiltInTemplate(CReportPage::kReportTemplate),
                                                      "<b>{PatientName}</b>", body, study));
    DestroyDataFromINI();
}
BENCHMARK(BM_ComposeLargeReport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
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
