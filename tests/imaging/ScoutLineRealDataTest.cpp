// Scout lines and slice distances of real images: the CT localizers and axial slices of one
// study, the MR pilots and oblique projections of another, and an axial PET stack. The expected
// lines come from the independent computation of ScoutLineOracle.h.

#include "imaging/C3dClass.h"
#include "tests/common/TestSupport.h"
#include "tests/display/DisplayTestSupport.h"
#include "tests/display/ScoutLineOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vqscout::ExpectedScoutLine;

struct ScoutSample {
    vqtest::DicomGeometry file;
    std::string name;    // folder and file, as in the study
    int fullMatrix = 0;  // the matrix its spacing implies before the files were reduced
};

std::vector<ScoutSample> LoadStudy(const std::string& study)
{
    std::vector<ScoutSample> samples;
    const fs::path root = vqtest::TestDataDir() / "dicomdir" / study;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        ScoutSample s;
        EXPECT_TRUE(vqtest::ReadDicomGeometry(entry.path(), s.file)) << entry.path();
        s.name = entry.path().parent_path().filename().string() + "/" + entry.path().filename().string();
        const std::string folder = entry.path().parent_path().filename().string();
        // The CT images and the MR projections were 512 wide, the MR pilots 256.
        s.fullMatrix = (folder == "MR1" || folder == "MR2") ? 256 : 512;
        samples.push_back(s);
    }
    std::sort(samples.begin(), samples.end(),
              [](const ScoutSample& x, const ScoutSample& y) { return x.name < y.name; });
    return samples;
}

struct PairCounts {
    int pairs = 0;
    int codes[4] = {0, 0, 0, 0};
    std::vector<std::string> successes;
};

PairCounts CompareEveryPair(const std::vector<ScoutSample>& samples, bool fullMatrix)
{
    PairCounts counts;
    for (const ScoutSample& sa : samples) {
        for (const ScoutSample& sb : samples) {
            if (&sa == &sb || sa.file.frameOfReference != sb.file.frameOfReference)
                continue;
            C3dImageGeometry a = sa.file.geometry;
            if (fullMatrix)
                a.rows = a.columns = sa.fullMatrix;
            const C3dImageGeometry& b = sb.file.geometry;
            const vqscout::Expected e = ExpectedScoutLine(a, b);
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
    const std::vector<ScoutSample> samples = LoadStudy("98892001");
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
    const std::vector<ScoutSample> samples = LoadStudy("98892003");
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
