// Cost of one scout line: an axial slice of 512 x 512 pixels cut by an oblique plane, and by a
// sagittal localizer; and of the distance between two parallel slices. Then the scout-line
// service for one change of the reference image over 4 linked windows of 500 images each: an
// axial reference with sagittal, coronal and oblique windows (each line with the range lines of
// the 500-slice run), and 4 parallel axial stacks (the nearest slice among 500). The global
// allocation functions are counted: the counter allocations is per reference change.
#include "display/AImagearea.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "imaging/C3dClass.h"
#include "display/ScoutLinks.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {
// Set only around the service calls in RunReferenceChanges, so allocations made while building the
// study or by the benchmark library between iterations are not counted. Both variables are atomic
// because operator new can be called from several threads at once. Relaxed order is enough in
// CountedAllocate, as only the total matters.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* CountedAllocate(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so a request for zero bytes
    // asks for one.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
}  // namespace

// Replaces the allocator for the whole program. Memory now comes from malloc, so the four forms of
// operator delete below must all use free. The aligned forms of new are not replaced and stay
// uncounted.
void* operator new(std::size_t size)
{
    return CountedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return CountedAllocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// An upright slice at height z: 512 pixels of 0.488281 make about 250, so it spans x from -125 to
// about 125 and y from -140 to about 110.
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
        // DoNotOptimize keeps the compiler from dropping a call whose results are otherwise
        // unused; the sum of the coordinates does the same for the four outputs.
        benchmark::DoNotOptimize(ComputeScoutLineIntersection(x1, y1, x2, y2, &a, &b));
        benchmark::DoNotOptimize(x1 + y1 + x2 + y2);
    }
}

// The second plane stands almost upright, turned about 8 degrees from sagittal. Its columns fall
// from z = 98.6 by 0.39 a row, so it crosses the axial slice at z = 10 near row 227 (88.6 / 0.39).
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

// Rows run towards falling y from 265 and columns towards falling z from 50, so the axial slice at
// z = 10 is crossed 40 below the first row.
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
    // Equal orientations have no line of intersection, so this case measures the distance instead:
    // from z = 10 to z = -3.5 is 13.5.
    const C3dImageGeometry a = Axial(10);
    const C3dImageGeometry b = Axial(-3.5);
    for (auto _ : state) {
        double d;
        benchmark::DoNotOptimize(ComputeScoutLineProjection(d, &a, &b));
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ScoutLineProjection);

// One study of four series windows of 500 images; the images carry their geometry and nothing
// else (no files).
struct LinkedStudy {
    // 0 axial, 1 sagittal, 2 coronal, 3 oblique (tilted 30 degrees about x)
    static void SetPlane(AImage& image, int plane, double offset)
    {
        image.metaInfoLoaded = 1;
        image.width = image.height = 512;
        image.xspacing = image.yspacing = 0.5;
        image.slicespacing = 1.0;
        image.refuid = "1.2.3.4";
        // All six cosines are cleared first, so each case below sets only those that are not zero.
        image.zrx = image.zry = image.zrz = image.zcx = image.zcy = image.zcz = 0;
        switch (plane) {
        case 0:
            image.zrx = 1, image.zcy = 1;
            image.zpx = -128, image.zpy = -128, image.zpz = offset;
            break;
        case 1:
            image.zry = 1, image.zcz = -1;
            // From z = 300 the columns fall 512 x 0.5 = 256, down to 44. The axial references used
            // in the timed loop lie between z = 50 and 199.5, so each of them crosses this plane;
            // the coronal case has the same span.
            image.zpx = offset, image.zpy = -128, image.zpz = 300;
            break;
        case 2:
            image.zrx = 1, image.zcz = -1;
            image.zpx = -128, image.zpy = offset, image.zpz = 300;
            break;
        default:
            // 0.866025 and 0.5 are the cosine and sine of 30 degrees, so the column direction
            // keeps unit length. The offset moves the plane along y, and a step of 0.5 there is
            // only 0.25 along the plane's normal.
            image.zrx = 1, image.zcy = 0.866025, image.zcz = -0.5;
            image.zpx = -128, image.zpy = -128 + offset, image.zpz = 300;
            break;
        }
    }

    explicit LinkedStudy(const int (&planes)[4])
    {
        study.id = CObjID("srv", "site", "1.2.3");
        viewer.study = &study;
        for (int w = 0; w < 4; ++w) {
            ASeries* series = study.AddSeries(std::make_unique<ASeries>());
            auto window = std::make_unique<AWindow>();
            window->viewer = &viewer;
            window->series = series;
            for (int i = 0; i < 500; ++i) {
                auto image = std::make_unique<AImage>();
                // The 0.1 per window keeps parallel stacks from coinciding. For a reference at z =
                // 50 (image 100 of window 0), window 3 has slices at 49.8 and 50.3, so its nearest
                // is image 99, not 100.
                SetPlane(*image, planes[w], i * 0.5 + w * 0.1);
                auto cell = std::make_unique<AImagearea>();
                // The cell gets the raw pointer before the image is moved into the series. The
                // move passes on ownership but leaves the image at its address, so the pointer
                // stays valid.
                cell->SetImage(image.get());
                window->AddImagearea(std::move(cell));
                series->AddImage(std::move(image));
            }
            window->firstVisible = 250;
            windows.push_back(window.get());
            viewer.windows.push_back(std::move(window));
        }
        study.LinkType = 1;
        for (AWindow* window : windows)
            scout.AddLinkedWindow(window, 1);
        scout.SetReferenceWindow(&study, windows[0]);
        // A first calculation before any timing or counting, so the loop measures a change of
        // reference and not the first set-up.
        scout.CalculateScoutLines(windows[0]);
    }
    // The scout records go first, while the windows registered with them still exist; the windows
    // and their cells go next, before the study whose series own the images.
    ~LinkedStudy()
    {
        scout.DeleteAllRecords();
        viewer.windows.clear();
    }

    AStudy study;
    AViewer viewer;
    std::vector<AWindow*> windows;
    AScoutLines scout;
};

void RunReferenceChanges(benchmark::State& state, const int (&planes)[4])
{
    LinkedStudy linked(planes);
    AWindow* reference = linked.windows[0];
    int step = 0;
    long allocations = 0;
    long changes = 0;
    for (auto _ : state) {
        // Steps through images 100 to 399 and then starts again at 100, so each iteration has a
        // different reference from the one before and stays inside the 500 cells.
        reference->firstVisible = 100 + (step++ % 300);
        g_counting = true;
        // The total is never reset, so each change adds the difference between two readings.
        const long before = g_allocations.load();
        linked.scout.SetReferenceWindow(&linked.study, reference);
        benchmark::DoNotOptimize(linked.scout.CalculateScoutLines(reference));
        allocations += g_allocations.load() - before;
        g_counting = false;
        ++changes;
    }
    state.counters["allocations"] = changes > 0 ? static_cast<double>(allocations) / changes : 0;
}

void BM_ReferenceChangeOrthogonal(benchmark::State& state)
{
    const int planes[4] = {0, 1, 2, 3};
    RunReferenceChanges(state, planes);
}
BENCHMARK(BM_ReferenceChangeOrthogonal)->Unit(benchmark::kMicrosecond);

// With the same plane in all four windows, only the 0.1 shift between the stacks tells them apart.
void BM_ReferenceChangeParallel(benchmark::State& state)
{
    const int planes[4] = {0, 0, 0, 0};
    RunReferenceChanges(state, planes);
}
BENCHMARK(BM_ReferenceChangeParallel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
