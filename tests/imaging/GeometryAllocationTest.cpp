// The geometry runs for every image of a series on each redraw: no routine may allocate. The
// global allocation functions of this test program are replaced to count the calls.

#include "imaging/C3dClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Counting is off except while a CountAllocations lives, so allocations by gtest or by program
// start-up leave the tally alone. Both variables are atomic because operator new may be entered
// from several threads.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* CountedAllocate(std::size_t size)
{
    // Relaxed order is enough: the tally guards no other data.
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for a size of zero, which would look like a failure here, so such a
    // request takes one byte. Memory comes from malloc because a new expression here would call
    // this function again.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size)
{
    return CountedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return CountedAllocate(size);
}
// The nothrow forms report failure by a null return. They catch bad_alloc themselves because an
// exception leaving a noexcept function ends the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return CountedAllocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return CountedAllocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Each replaced delete ends in free, matching the malloc in CountedAllocate. Replacing only one
// side would mix two allocators.
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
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

// Counts the allocations made during its own lifetime. Two must not overlap, since both use the
// same globals: the second would zero the tally of the first, and whichever ends first stops the
// counting for both.
class CountAllocations {
public:
    CountAllocations()
    {
        // The tally is cleared before counting starts, so nothing counted is lost.
        g_allocations = 0;
        g_counting = true;
    }
    ~CountAllocations() { g_counting = false; }
    long count() const { return g_allocations.load(); }
};

// Calls the geometry routines inside one counting scope and expects no allocation, then makes one
// allocation on purpose to show that a zero is not just a dead counter.
TEST(GeometryAllocation, NoRoutineAllocates)
{
    C3dImageGeometry axial;
    axial.rowCosines[0] = 1;
    axial.columnCosines[1] = 1;
    axial.rows = axial.columns = 512;
    axial.rowSpacing = axial.columnSpacing = 0.7;
    C3dImageGeometry sagittal;
    sagittal.position[0] = 100.0004;
    sagittal.rowCosines[1] = 0.9995;
    sagittal.columnCosines[2] = -1;
    sagittal.rows = sagittal.columns = 256;
    // A copy that differs only in position gives a pair of parallel planes 12 apart, beside the
    // crossing pair of axial and sagittal.
    C3dImageGeometry lower = axial;
    lower.position[2] = -12;

    long total = 0;
    // Gathers the results so that they are used and the calls cannot be dropped as having no
    // effect.
    double sink = 0;
    {
        // Declared first in the block, so the constructors of the points, lines and planes below
        // are counted too.
        const CountAllocations counter;
        const C3dClass geo;
        const C3dPoint p(1, 2, 3);
        const C3dPoint q(4, -5, 6);
        const C3dVector v(0.3, 0.4, 0.5);
        const C3dVector w(-1, 0.2, 0.7);
        const C3dLine line(p, q);
        const C3dLine line2(q, w);
        const C3dPlane plane(p, v);
        const C3dPlane plane2(q, w);
        C3dVector out;
        C3dPoint point;
        C3dLine common;
        double d = 0;
        sink += geo.IsZero(0.01) + geo.IsNonZero(v) + geo.HasDirection(plane) + geo.HasDirection(line);
        sink += geo.Dot(v, w) + geo.Length(v) + geo.Distance(p, q) + geo.CosAngle(v, w);
        geo.Cross(v, w, out);
        sink += geo.Normalize(v, out) + geo.IsPointOnPlane(q, plane);
        geo.PointAlong(p, v, 3, point);
        sink += geo.DistanceToPlane(q, plane, d) + d + geo.DistanceAlongLine(q, line);
        sink += geo.IntersectPlanes(plane, plane2, common) + geo.IntersectLines(line, line2, point);
        sink += geo.IntersectSegment(common, p, q, d);
        double value = 0.9995;
        sink += SnapDirectionCosine(value);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        sink += ComputeScoutLineIntersection(x1, y1, x2, y2, &axial, &sagittal) + x1 + y2;
        sink += ComputeScoutLineIntersection(x1, y1, x2, y2, &sagittal, &axial);
        sink += ComputeScoutLineIntersection(x1, y1, x2, y2, &axial, &lower);
        sink += ComputeScoutLineProjection(d, &axial, &lower) + d;
        sink += ComputeScoutLineProjection(d, &axial, &sagittal);
        // Copied out before the scope ends; the assertion comes after it, where gtest may allocate
        // freely.
        total = counter.count();
    }
    EXPECT_EQ(total, 0);
    // The counter itself works: a plain allocation is seen.
    {
        const CountAllocations counter;
        auto* probe = new int(static_cast<int>(sink));
        total = counter.count();
        delete probe;
    }
    EXPECT_EQ(total, 1);
}

}  // namespace
