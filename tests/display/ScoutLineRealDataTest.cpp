// Scout lines and slice distances of real images: the CT localizers and axial slices of one
// study, the MR pilots and oblique projections of another, and an axial PET stack. The expected
// lines come from a computation of this file: image b's plane equation is linear across image a's
// pixel grid, so it is solved directly on a's four edges.

#include "display/C3dClass.h"
#include "tests/common/TestSupport.h"
#include "tests/display/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Vec = std::array<double, 3>;

double Snapped(double v)
{
    for (double target : {-1.0, 0.0, 1.0})
        if (std::abs(v - target) < 0.001)
            return target;
    return v;
}

Vec SnappedVec(const double* v)
{
    return {Snapped(v[0]), Snapped(v[1]), Snapped(v[2])};
}

double DotOf(const Vec& a, const Vec& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec CrossOf(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec Unit(const Vec& a)
{
    const double n = std::sqrt(DotOf(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
}

bool Small(double v)
{
    return std::abs(v) < 0.05;
}

struct Expected {
    int code = 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// B's plane at the point of A with offsets u (along A's row, mm) and v (down A's column, mm) is
// f(u, v) = f0 + u * fu + v * fv. Each edge fixes u or v and gives the other directly.
Expected ExpectedScoutLine(const C3dImageGeometry& a, const C3dImageGeometry& b)
{
    Expected e;
    const Vec pa = SnappedVec(a.position), ra = SnappedVec(a.rowCosines), ca = SnappedVec(a.columnCosines);
    const Vec pb = SnappedVec(b.position), rb = SnappedVec(b.rowCosines), cb = SnappedVec(b.columnCosines);
    const Vec na = CrossOf(ra, ca), nb = CrossOf(rb, cb);
    const Vec meet = CrossOf(na, nb);
    const auto isNull = [](const Vec& v) { return Small(v[0]) && Small(v[1]) && Small(v[2]); };
    if (isNull(na) || isNull(nb) || isNull(meet)) {
        e.code = 2;
        return e;
    }
    const double sr = a.rowSpacing == 0 ? 1 : a.rowSpacing;
    const double sc = a.columnSpacing == 0 ? 1 : a.columnSpacing;
    const double width = std::floor(a.columns * sc);
    const double height = std::floor(a.rows * sr);
    const Vec gap = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
    const double f0 = DotOf(nb, gap);
    const double fu = DotOf(nb, Unit(ra));
    const double fv = DotOf(nb, Unit(ca));

    struct Hit {
        bool crossed = false;
        double x = 0, y = 0;
    };
    const auto along = [](double numerator, double slope, double extent, double& at) {
        if (slope == 0)
            return false;
        at = -numerator / slope;
        return at >= 0 && at <= extent;
    };
    Hit left, right, top, bottom;
    double at = 0;
    if ((left.crossed = along(f0, fv, height, at)))
        left.y = at / sr;
    if ((right.crossed = along(f0 + width * fu, fv, height, at))) {
        right.x = a.columns;
        right.y = at / sr;
    }
    if ((top.crossed = along(f0, fu, width, at)))
        top.x = at / sc;
    if ((bottom.crossed = along(f0 + height * fv, fu, width, at))) {
        bottom.x = at / sc;
        bottom.y = a.rows;
    }
    const Hit* first = left.crossed ? &left : top.crossed ? &top : bottom.crossed ? &bottom : nullptr;
    if (first == nullptr) {
        e.code = 1;
        return e;
    }
    std::vector<const Hit*> later;
    if (first == &left)
        later = {&right, &top, &bottom};
    else if (first == &top)
        later = {&right, &bottom};
    else
        later = {&right};
    const Hit* second = nullptr;
    for (const Hit* h : later)
        if (h->crossed && second == nullptr)
            second = h;
    e.x1 = first->x;
    e.y1 = first->y;
    if (second == nullptr) {
        e.code = 3;
        return e;
    }
    e.x2 = second->x;
    e.y2 = second->y;
    return e;
}

struct Sample {
    vqtest::DicomGeometry file;
    std::string name;    // folder and file, as in the study
    int fullMatrix = 0;  // the matrix its spacing implies before the files were reduced
};

std::vector<Sample> LoadStudy(const std::string& study)
{
    std::vector<Sample> samples;
    const fs::path root = vqtest::TestDataDir() / "dicomdir" / study;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        Sample s;
        EXPECT_TRUE(vqtest::ReadDicomGeometry(entry.path(), s.file)) << entry.path();
        s.name = entry.path().parent_path().filename().string() + "/" + entry.path().filename().string();
        const std::string folder = entry.path().parent_path().filename().string();
        // The CT images and the MR projections were 512 wide, the MR pilots 256.
        s.fullMatrix = (folder == "MR1" || folder == "MR2") ? 256 : 512;
        samples.push_back(s);
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& x, const Sample& y) { return x.name < y.name; });
    return samples;
}

struct PairCounts {
    int pairs = 0;
    int codes[4] = {0, 0, 0, 0};
    std::vector<std::string> successes;
};

PairCounts CompareEveryPair(const std::vector<Sample>& samples, bool fullMatrix)
{
    PairCounts counts;
    for (const Sample& sa : samples) {
        for (const Sample& sb : samples) {
            if (&sa == &sb || sa.file.frameOfReference != sb.file.frameOfReference)
                continue;
            C3dImageGeometry a = sa.file.geometry;
            if (fullMatrix)
                a.rows = a.columns = sa.fullMatrix;
            const C3dImageGeometry& b = sb.file.geometry;
            const Expected e = ExpectedScoutLine(a, b);
            double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
            const int code = ComputeScoutLineIntersection(x1, y1, x2, y2, &a, &b);
            const std::string what = sa.name + " cut by " + sb.name + (fullMatrix ? " (full matrix)" : "");
            EXPECT_EQ(code, e.code) << what;
            EXPECT_NEAR(x1, e.x1, 0.001) << what;
            EXPECT_NEAR(y1, e.y1, 0.001) << what;
            EXPECT_NEAR(x2, e.x2, 0.001) << what;
            EXPECT_NEAR(y2, e.y2, 0.001) << what;
            ++counts.pairs;
            if (code >= 0 && code <= 3)
                ++counts.codes[code];
            if (code == 0)
                counts.successes.push_back(what);
        }
    }
    return counts;
}

TEST(ScoutLineRealData, CtLocalizersAndAxialSlices)
{
    if (!vqtest::HaveTestData())
        GTEST_SKIP() << "no test data";
    const std::vector<Sample> samples = LoadStudy("98892001");
    ASSERT_EQ(samples.size(), 7u);  // two localizers, five axial slices, one frame of reference

    // As stored (16 x 16 pixels) the images are too small to be crossed.
    const PairCounts stored = CompareEveryPair(samples, false);
    EXPECT_EQ(stored.pairs, 42);
    EXPECT_EQ(stored.codes[0], 0);
    EXPECT_EQ(stored.codes[3], 0);

    // With the matrix set to the 512 that the spacing implies, localizers and slices cross.
    const PairCounts full = CompareEveryPair(samples, true);
    EXPECT_GT(full.codes[0], 0);
    EXPECT_EQ(full.codes[2], 20);  // the axial slices among themselves
}

TEST(ScoutLineRealData, MrPilotsAndObliqueProjections)
{
    if (!vqtest::HaveTestData())
        GTEST_SKIP() << "no test data";
    const std::vector<Sample> samples = LoadStudy("98892003");
    ASSERT_EQ(samples.size(), 17u);

    const PairCounts stored = CompareEveryPair(samples, false);
    EXPECT_EQ(stored.successes, std::vector<std::string>{"MR2/6273 cut by MR700/4467"});

    // The pilots at 256 and the projections at 512 pixels, as acquired: the planes cross.
    const PairCounts full = CompareEveryPair(samples, true);
    EXPECT_GT(full.codes[0], 10);
}

TEST(ScoutLineRealData, PetSlicesGiveTheirDistanceAlongZ)
{
    if (!vqtest::HaveTestData())
        GTEST_SKIP() << "no test data";
    std::vector<vqtest::DicomGeometry> slices;
    for (const auto& entry : fs::directory_iterator(vqtest::TestDataDir() / "kos-pet" / "images")) {
        vqtest::DicomGeometry g;
        ASSERT_TRUE(vqtest::ReadDicomGeometry(entry.path(), g)) << entry.path();
        slices.push_back(g);
    }
    ASSERT_EQ(slices.size(), 10u);
    for (const auto& a : slices) {
        for (const auto& b : slices) {
            double d = -1;
            EXPECT_EQ(ComputeScoutLineProjection(d, &a.geometry, &b.geometry), 1) << a.path << " " << b.path;
            EXPECT_NEAR(d, std::abs(a.geometry.position[2] - b.geometry.position[2]), 1e-9) << a.path << " " << b.path;
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            EXPECT_EQ(ComputeScoutLineIntersection(x1, y1, x2, y2, &a.geometry, &b.geometry), 2);
        }
    }
    // Against a coronal localizer there is no parallel distance.
    vqtest::DicomGeometry localizer;
    ASSERT_TRUE(vqtest::ReadDicomGeometry(vqtest::TestDataDir() / "dicomdir/98892001/CT2N/6924", localizer));
    double d = -1;
    EXPECT_EQ(ComputeScoutLineProjection(d, &slices.front().geometry, &localizer.geometry), 0);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(ComputeScoutLineProjection(d, &localizer.geometry, &slices.back().geometry), 0);
    EXPECT_EQ(d, 0);
}

}  // namespace
