// Cost of one scout line: an axial slice of 512 x 512 pixels cut by an oblique plane, and by a
// sagittal localizer; and of the distance between two parallel slices.
#include "display/C3dClass.h"

#include <benchmark/benchmark.h>

namespace {

C3dImageGeometry Axial(double z)
{
    C3dImageGeometry g;
    g.position[0] = -125;
    g.position[1] = -140;
    g.position[2] = z;
    g.rowCosines[0] = 1;
    g.columnCosines[1] = 1;
    g.rows = g.columns = 512;
    g.rowSpacing = g.columnSpacing = 0.488281;
    return g;
}

void RunScoutLine(benchmark::State& state, const C3dImageGeometry& a, const C3dImageGeometry& b)
{
    for (auto _ : state) {
        double x1, y1, x2, y2;
        benchmark::DoNotOptimize(ComputeScoutLineIntersection(x1, y1, x2, y2, &a, &b));
        benchmark::DoNotOptimize(x1 + y1 + x2 + y2);
    }
}

void BM_ScoutLineOblique(benchmark::State& state)
{
    const C3dImageGeometry a = Axial(10);
    C3dImageGeometry b;
    b.position[0] = 1.1;
    b.position[1] = -96.2;
    b.position[2] = 98.6;
    b.rowCosines[0] = -0.143447;
    b.rowCosines[1] = 0.989657;
    b.rowCosines[2] = 0.00627;
    b.columnCosines[0] = -0.0013;
    b.columnCosines[1] = 0.0061;
    b.columnCosines[2] = -1;
    b.rows = b.columns = 512;
    b.rowSpacing = b.columnSpacing = 0.39;
    RunScoutLine(state, a, b);
}
BENCHMARK(BM_ScoutLineOblique);

void BM_ScoutLineSagittal(benchmark::State& state)
{
    const C3dImageGeometry a = Axial(10);
    C3dImageGeometry b;
    b.position[1] = 265;
    b.position[2] = 50;
    b.rowCosines[1] = -1;
    b.columnCosines[2] = -1;
    b.rows = b.columns = 512;
    b.rowSpacing = 0.545455;
    b.columnSpacing = 0.596847;
    RunScoutLine(state, a, b);
}
BENCHMARK(BM_ScoutLineSagittal);

void BM_ScoutLineProjection(benchmark::State& state)
{
    const C3dImageGeometry a = Axial(10);
    const C3dImageGeometry b = Axial(-3.5);
    for (auto _ : state) {
        double d;
        benchmark::DoNotOptimize(ComputeScoutLineProjection(d, &a, &b));
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ScoutLineProjection);

}  // namespace

BENCHMARK_MAIN();
