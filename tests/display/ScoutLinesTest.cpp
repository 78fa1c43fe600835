// Series linking on real geometry over the two frames. The fixtures are made here with the DICOM
// toolkit's tools: img2dcm wraps a grey 512 x 512 picture, dcmodify gives it the position,
// orientation, spacing, frame of reference and image type of a real file (the CT localizers and
// axial slices of dicomdir/98892001, stored there at 16 x 16), or shifts copies of the PET stack
// of kos-pet along z and sets their content times. Expected lines come from the independent
// computation of ScoutLineOracle.h, expected slices from the positions read with the toolkit.

#include "imaging/AImage.h"
#include "tests/common/TestSupport.h"
#include "tests/display/DisplayTestSupport.h"
#include "tests/display/FramesTestSupport.h"
#include "tests/display/ScoutLineOracle.h"
#include "tests/imaging/ImagingTestTools.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kGeometryTags[] = {"(0020,0032)", "(0020,0037)", "(0028,0030)", "(0020,0052)",
                                     "(0018,0050)", "(0008,0008)", "(0008,0016)"};

// Every case of the suites below makes the same few files with the toolkit's tools: the first
// making of a file is kept for the process (key: what it is made from), and each later case
// gets a copy of it. Only what the tools made without a failure is kept.
fs::path MadeOnce(const std::string& key, const fs::path& to, const std::function<bool(const fs::path&)>& make)
{
    static vqtest::TempDir kept;
    static std::map<std::string, fs::path> made;
    const auto found = made.find(key);
    if (found != made.end()) {
        fs::copy_file(found->second, to, fs::copy_options::overwrite_existing);
        return to;
    }
    if (make(to)) {
        const fs::path copy = kept / std::to_string(made.size());
        fs::copy_file(to, copy);
        made.emplace(key, copy);
    }
    return to;
}

// A 512 x 512 grey picture wrapped by img2dcm, with the geometry attributes of `model`.
fs::path MakeGeometryCopy(const fs::path& model, const fs::path& folder, const std::string& name)
{
    return MadeOnce("geometry " + model.string(), folder / (name + ".dcm"), [&](const fs::path& dcm) {
        const fs::path bmp = folder / (name + ".bmp");
        QImage picture(512, 512, QImage::Format_RGB888);
        picture.fill(QColor(40, 40, 40));
        const bool saved = picture.save(QString::fromStdString(bmp.string()), "BMP");
        EXPECT_TRUE(saved);
        const int wrapped = imgtest::Run({"img2dcm", "-q", "-i", "BMP", bmp.string(), dcm.string()});
        EXPECT_EQ(wrapped, 0);
        const auto attributes = imgtest::DumpAttributes(model);
        std::vector<std::string> argv{"dcmodify", "-q", "-nb", "-imt"};
        for (const char* tag : kGeometryTags) {
            const auto it = attributes.find(tag);
            if (it == attributes.end())
                continue;
            argv.push_back("-i");
            argv.push_back(std::string(tag) + "=" + it->second);
        }
        argv.push_back(dcm.string());
        const int modified = imgtest::Run(argv);
        EXPECT_EQ(modified, 0) << model;
        return saved && wrapped == 0 && modified == 0;
    });
}

// A copy of the file with its position moved along z and, when given, its content date and time.
fs::path ShiftedCopy(const fs::path& file, const fs::path& folder, double dz, const std::string& time = {})
{
    const std::string key = "shifted " + file.string() + " " + std::to_string(dz) + " " + time;
    return MadeOnce(key, folder / file.filename(), [&](const fs::path& copy) {
        vqtest::DicomGeometry g;
        const bool read = vqtest::ReadDicomGeometry(file, g);
        EXPECT_TRUE(read);
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        char position[128];
        std::snprintf(position, sizeof position, "(0020,0032)=%.6f\\%.6f\\%.6f", g.geometry.position[0],
                      g.geometry.position[1], g.geometry.position[2] + dz);
        std::vector<std::string> argv{"dcmodify", "-q", "-nb", "-m", position};
        if (!time.empty()) {
            argv.insert(argv.end(), {"-i", "(0008,0023)=20150324", "-i", "(0008,0033)=" + time});
        }
        argv.push_back(copy.string());
        const int modified = imgtest::Run(argv);
        EXPECT_EQ(modified, 0) << copy;
        return read && modified == 0;
    });
}

C3dImageGeometry GeometryOf(const fs::path& file)
{
    vqtest::DicomGeometry g;
    EXPECT_TRUE(vqtest::ReadDicomGeometry(file, g)) << file;
    return g.geometry;
}

void ExpectLine(const double* line, const vqscout::Expected& e, const std::string& what)
{
    EXPECT_NEAR(line[0], e.x1, 1e-3) << what;
    EXPECT_NEAR(line[1], e.y1, 1e-3) << what;
    EXPECT_NEAR(line[2], e.x2, 1e-3) << what;
    EXPECT_NEAR(line[3], e.y2, 1e-3) << what;
}

class TwoFrameScoutLines : public vqframes::TwoFrames {
protected:
    void SetUp() override
    {
        vqframes::TwoFrames::SetUp();
        if (IsSkipped())
            return;
        if (!vqtest::HaveTestData() || !imgtest::HaveTool("img2dcm") || !imgtest::HaveTool("dcmodify"))
            GTEST_SKIP() << "needs the test data and the toolkit's tools";
    }
    static fs::path Data(const std::string& relative) { return vqtest::TestDataDir() / relative; }
    AWindow* Window(int monitor, AStudy* study, const std::string& uid, const std::vector<fs::path>& files)
    {
        AViewer* viewer = nullptr;
        for (const auto& v : Screen(monitor).viewers)
            if (v->study == study)
                viewer = v.get();
        if (viewer == nullptr)
            viewer = AddViewer(monitor, study);
        return AddWindow(viewer, AddFileSeries(study, uid, files));
    }
    tagLinkedSeries_struct* RecordOf(const AWindow* w) { return scout.FindLinkedWindowRecord(w, w->firstVisible); }
    // Makes the CT study: the five axial slices on the first frame, each localizer in a window of
    // its own on the second.
    void MakeCtStudy()
    {
        const std::string studyUid = "1.3.6.1.4.1.5962.1.2.0.0.0.1194734704.16302.0.3";
        leftStudy = AddStudy(0, studyUid);
        rightStudy = AddStudy(1, studyUid);
        for (const char* name : {"2062", "2392", "2693", "3023", "3353"}) {
            const fs::path model = Data(std::string("dicomdir/98892001/CT5N/") + name);
            axialFiles.push_back(MakeGeometryCopy(model, temp.path(), name));
            axialModels.push_back(model);
        }
        for (const char* name : {"6293", "6924"}) {
            const fs::path model = Data(std::string("dicomdir/98892001/CT2N/") + name);
            localizerFiles.push_back(MakeGeometryCopy(model, temp.path(), name));
        }
        axial = Window(0, leftStudy, "ct.axial", axialFiles);
        sagittal = Window(1, rightStudy, "ct.loc1", {localizerFiles[0]});
        coronal = Window(1, rightStudy, "ct.loc2", {localizerFiles[1]});
        LayOut();
    }
    // The 512 x 512 geometry of a fixture (as the oracle sees it).
    static C3dImageGeometry Fixture(const fs::path& file) { return GeometryOf(file); }

    vqtest::TempDir temp;
    AStudy* leftStudy = nullptr;
    AStudy* rightStudy = nullptr;
    std::vector<fs::path> axialFiles;
    std::vector<fs::path> axialModels;
    std::vector<fs::path> localizerFiles;
    AWindow* axial = nullptr;
    AWindow* sagittal = nullptr;
    AWindow* coronal = nullptr;
};

TEST_F(TwoFrameScoutLines, AxialReferenceDrawsTheLineAndTheRunEndsOnEachLocalizer)
{
    MakeCtStudy();
    scout.ResetLinks(true, true);
    scout.SetReferenceWindow(leftStudy, axial);
    EXPECT_EQ(scout.LinkOpenedWindows(1, 1), 3);
    EXPECT_EQ(scout.GetLinkMode(), 1);
    ASSERT_EQ(scout.GetRecords().size(), 3u);  // the parallel slices make one record
    EXPECT_EQ(RecordOf(axial)->first, 0);
    EXPECT_EQ(RecordOf(axial)->last, 4);
    EXPECT_EQ(leftStudy->LinkType, 1);
    EXPECT_TRUE(sagittal->scoutLinesShown);

    for (int slice : {2, 4, 0}) {
        axial->firstVisible = axial->currentIndex = slice;
        scout.SetReferenceWindow(leftStudy, axial);
        EXPECT_EQ(scout.CalculateScoutLines(axial), 2) << slice;
        EXPECT_EQ(RecordOf(axial)->state, 2);
        EXPECT_EQ(RecordOf(axial)->status, 1);
        const int group = RecordOf(axial)->group;
        EXPECT_GT(group, 0);
        const C3dImageGeometry reference = Fixture(axialFiles[static_cast<std::size_t>(slice)]);
        for (std::size_t k = 0; k < 2; ++k) {
            AWindow* localizer = k == 0 ? sagittal : coronal;
            const tagLinkedSeries_struct* r = RecordOf(localizer);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->state, 1) << k;
            EXPECT_EQ(r->status, 3) << k;
            EXPECT_EQ(r->group, group);
            const C3dImageGeometry a = Fixture(localizerFiles[k]);
            const vqscout::Expected current = vqscout::ExpectedScoutLine(a, reference);
            ASSERT_EQ(current.code, 0);
            ExpectLine(r->currentLine, current, "current line " + std::to_string(k));
            // The axial planes cut the localizers in horizontal lines: the run's ends are the lines
            // with the smallest and the largest y.
            vqscout::Expected top = current, bottom = current;
            for (const fs::path& file : axialFiles) {
                const vqscout::Expected e = vqscout::ExpectedScoutLine(a, Fixture(file));
                ASSERT_EQ(e.code, 0);
                if (e.y1 < top.y1)
                    top = e;
                if (e.y1 > bottom.y1)
                    bottom = e;
            }
            ExpectLine(r->firstRangeLine, top, "first range line " + std::to_string(k));
            ExpectLine(r->lastRangeLine, bottom, "last range line " + std::to_string(k));
        }
    }
    int linked = 0, withLines = 0;
    EXPECT_TRUE(scout.GetLinkCounts(sagittal, linked, withLines));
    EXPECT_EQ(linked, 3);
    EXPECT_EQ(withLines, 3);
    EXPECT_EQ(scout.GetLinkedWindows(coronal).size(), 3u);

    // The second frame's cells show the white line and the green dotted range lines there.
    scout.RedrawLinkedWindows(1);
    for (AWindow* localizer : {sagittal, coronal}) {
        const tagLinkedSeries_struct* r = RecordOf(localizer);
        const AImage* image = localizer->cells.front()->GetImage();
        const auto& m = image->renderMapping;
        ASSERT_GT(m.zoom, 0.0f);
        const QImage& picture = Host(1).Window();
        const auto colourNear = [&](const double* line, double t, auto match) {
            const double px = line[0] + t * (line[2] - line[0]);
            const double py = line[1] + t * (line[3] - line[1]);
            const int sx = m.screenOriginX + static_cast<int>(std::lround((px - m.sourceOriginX) * m.zoom));
            const int sy = m.screenOriginY + static_cast<int>(std::lround((py - m.sourceOriginY) * m.zoom));
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (picture.valid(sx + dx, sy + dy) && match(QColor(picture.pixel(sx + dx, sy + dy))))
                        return true;
            return false;
        };
        const auto white = [](const QColor& c) { return c.red() == 255 && c.green() == 255 && c.blue() == 255; };
        const auto green = [](const QColor& c) { return c.red() == 0 && c.green() == 255 && c.blue() == 0; };
        int whiteHits = 0, greenFirst = 0, greenLast = 0;
        for (double t : {0.2, 0.35, 0.5, 0.65, 0.8}) {
            whiteHits += colourNear(r->currentLine, t, white) ? 1 : 0;
            greenFirst += colourNear(r->firstRangeLine, t, green) ? 1 : 0;
            greenLast += colourNear(r->lastRangeLine, t, green) ? 1 : 0;
        }
        EXPECT_EQ(whiteHits, 5);
        EXPECT_GE(greenFirst, 4);  // dotted: a point may fall between dots
        EXPECT_GE(greenLast, 4);
        // Away from the lines the picture has neither colour.
        const int sx = m.screenOriginX + static_cast<int>(256 * m.zoom);
        const int sy = m.screenOriginY + static_cast<int>(3 * m.zoom);
        const QColor away(picture.pixel(sx, sy));
        EXPECT_FALSE(white(away) || green(away));
    }
}

TEST_F(TwoFrameScoutLines, LocalizerReferencePlacesTheAxialWindow)
{
    MakeCtStudy();
    scout.SetReferenceWindow(rightStudy, sagittal);
    ASSERT_EQ(scout.LinkOpenedWindows(1, 1), 3);
    EXPECT_TRUE(scout.CalculateAllScoutLines());
    axial->firstVisible = 3;
    scout.SetReferenceWindow(rightStudy, sagittal);
    EXPECT_GE(scout.CalculateScoutLines(sagittal), 1);
    const tagLinkedSeries_struct* r = RecordOf(axial);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, 1);
    EXPECT_EQ(r->status, 3);
    const vqscout::Expected e = vqscout::ExpectedScoutLine(Fixture(axialFiles[3]), Fixture(localizerFiles[0]));
    ASSERT_EQ(e.code, 0);
    ExpectLine(r->currentLine, e, "axial under the sagittal localizer");
    // The localizer's run is the localizer alone: both range lines are that line.
    ExpectLine(r->firstRangeLine, e, "first range line");
    ExpectLine(r->lastRangeLine, e, "last range line");
    EXPECT_EQ(RecordOf(sagittal)->status, 1);
}

TEST_F(TwoFrameScoutLines, ThreePlanePilotMakesThreeRecords)
{
    AStudy* study = AddStudy(0, "1.2.mr");
    std::vector<fs::path> files;
    for (const char* name : {"4950", "4981", "6273", "5011"})
        files.push_back(Data(std::string("dicomdir/98892003/MR2/") + name));
    AWindow* pilot = Window(0, study, "mr.pilot", files);
    LayOut();
    EXPECT_EQ(scout.AddLinkedWindow(pilot, 1), 3);
    ASSERT_EQ(scout.GetRecords().size(), 3u);
    const auto& records = scout.GetRecords();
    EXPECT_EQ(records[0]->first, 0);
    EXPECT_EQ(records[0]->last, 0);
    EXPECT_EQ(records[1]->first, 1);  // the two axial images run together
    EXPECT_EQ(records[1]->last, 2);
    EXPECT_EQ(records[2]->first, 3);
    EXPECT_EQ(pilot->linkRecord, records[0]);
    EXPECT_EQ(scout.FindLinkedWindowRecord(pilot, 2), records[1]);
    // Removing the window's records clears its reference; the destructor would do the same.
    scout.RemoveWindow(pilot, true);
    EXPECT_TRUE(scout.GetRecords().empty());
    EXPECT_EQ(pilot->linkRecord, nullptr);
}

class TwoFramePetLinks : public TwoFrameScoutLines {
protected:
    void MakePet(double dz, const std::string& firstTime = {})
    {
        std::vector<fs::path> originals;
        for (const auto& entry : fs::directory_iterator(Data("kos-pet/images")))
            originals.push_back(entry.path());
        std::sort(originals.begin(), originals.end());
        const fs::path folder = temp / "shifted";
        fs::create_directories(folder);
        std::vector<fs::path> shifted;
        for (std::size_t i = 0; i < originals.size(); ++i) {
            std::string time;
            if (!firstTime.empty()) {
                const int seconds = std::stoi(firstTime.substr(4, 2)) + 5 * static_cast<int>(i);
                time = firstTime.substr(0, 4) + (seconds < 10 ? "0" : "") + std::to_string(seconds);
            }
            shifted.push_back(ShiftedCopy(originals[i], folder, dz, time));
        }
        AStudy* left = AddStudy(0, "1.2.pet");
        AStudy* right = AddStudy(1, "1.2.pet");
        original = Window(0, left, "pet.original", originals);
        moved = Window(1, right, "pet.shifted", shifted);
        originalFiles = originals;
        movedFiles = shifted;
        LayOut();
    }
    // The slice of the original stack nearest to a shifted slice, by its z distance.
    int NearestOriginal(int shiftedIndex, double& distance)
    {
        const double z = GeometryOf(movedFiles[static_cast<std::size_t>(shiftedIndex)]).position[2];
        int best = -1;
        for (std::size_t j = 0; j < originalFiles.size(); ++j) {
            const double d = std::abs(GeometryOf(originalFiles[j]).position[2] - z);
            if (best < 0 || d <= distance) {
                best = static_cast<int>(j);
                distance = d;
            }
        }
        return best;
    }
    AWindow* original = nullptr;
    AWindow* moved = nullptr;
    std::vector<fs::path> originalFiles;
    std::vector<fs::path> movedFiles;
};

TEST_F(TwoFramePetLinks, ParallelLocateMovesToTheNearestSlice)
{
    MakePet(1.2);
    scout.SetReferenceWindow(moved->viewer->study, moved);
    ASSERT_EQ(scout.LinkOpenedWindows(2, 1), 2);
    for (int index : {0, 4, 9}) {
        moved->firstVisible = index;
        scout.SetReferenceWindow(moved->viewer->study, moved);
        EXPECT_EQ(scout.CalculateScoutLines(moved), 1) << index;
        double distance = 0;
        const int expected = NearestOriginal(index, distance);
        EXPECT_NEAR(distance, 1.2, 1e-3);
        EXPECT_EQ(RecordOf(original)->state, 2) << index;
        EXPECT_EQ(original->firstVisible, expected) << index;
    }
}

TEST_F(TwoFramePetLinks, BeyondTheSliceSpacingTheWindowStays)
{
    MakePet(40.0);
    scout.SetReferenceWindow(moved->viewer->study, moved);
    ASSERT_EQ(scout.LinkOpenedWindows(2, 1), 2);
    original->firstVisible = 5;
    moved->firstVisible = 9;
    double distance = 0;
    NearestOriginal(9, distance);
    ASSERT_GT(distance, 3.27);
    EXPECT_EQ(scout.CalculateScoutLines(moved), 1);
    EXPECT_EQ(original->linkRecord->state, 4);
    EXPECT_EQ(original->firstVisible, 5);
}

TEST_F(TwoFramePetLinks, LinkByTimeTakesTheNearestTimeWithinTheStep)
{
    // The copies were acquired 5 s apart from 11:56:00 (dcmodify); the originals all at 11:56:38.
    MakePet(0.0, "115600");
    scout.SetReferenceWindow(original->viewer->study, original);
    ASSERT_EQ(scout.LinkOpenedWindows(4, 0), 2);
    original->firstVisible = 0;
    EXPECT_EQ(scout.CalculateScoutLines(original), 1);
    // 11:56:38 is nearest to the copy of 11:56:40 (index 8), 2 s away, within the 5 s step.
    EXPECT_EQ(RecordOf(moved)->state, 2);
    EXPECT_EQ(moved->firstVisible, 8);

    // The other way round every linked image has the same time, so the step is 0: an image 2 s
    // away does not qualify.
    moved->firstVisible = 8;
    scout.SetReferenceWindow(moved->viewer->study, moved);
    EXPECT_EQ(scout.CalculateScoutLines(moved), 1);
    EXPECT_EQ(original->linkRecord->state, 4);
    EXPECT_EQ(original->firstVisible, 0);
}

TEST_F(TwoFramePetLinks, ManualOffsetsFollowAndGoOutOfReach)
{
    MakePet(0.0);
    original->viewer->study->LinkType = 3;
    moved->viewer->study->LinkType = 3;
    original->firstVisible = 2;
    moved->firstVisible = 5;
    ASSERT_EQ(scout.LinkOpenedWindows(3, 0), 2);
    ASSERT_EQ(scout.GetRecords().size(), 2u);
    EXPECT_TRUE(scout.MatchesReferenceStudy("anything"));  // manual links cross studies
    scout.SetWindowLinkStatus(original, 1);
    scout.SetWindowLinkStatus(moved, 3);
    EXPECT_EQ(moved->linkRecord->offset, 3);
    for (int index : {4, 0, 6}) {
        original->firstVisible = index;
        scout.SetReferenceWindow(original->viewer->study, original);
        scout.CalculateScoutLines(original);
        if (index + 3 < 10) {
            EXPECT_EQ(moved->linkRecord->state, 2) << index;
            EXPECT_EQ(moved->firstVisible, index + 3) << index;
        }
    }
    original->firstVisible = 8;  // 8 + 3 lies past the ten images
    scout.CalculateScoutLines(original);
    EXPECT_EQ(moved->linkRecord->state, 4);
    EXPECT_EQ(moved->firstVisible, 9);

    // Clearing keeps the records, without groups, statuses or offsets.
    scout.ClearLinks();
    ASSERT_EQ(scout.GetRecords().size(), 2u);
    for (const tagLinkedSeries_struct* r : scout.GetRecords()) {
        EXPECT_EQ(r->group, 0);
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->offset, 0);
        EXPECT_EQ(r->state, 0);
        EXPECT_FALSE(r->redraw);
    }
    scout.ResetLinks(true, true);
    EXPECT_TRUE(scout.GetRecords().empty());
    EXPECT_EQ(original->viewer->study->LinkType, 0);
    EXPECT_EQ(scout.GetLinkMode(), 0);
}

TEST_F(TwoFrameScoutLines, ZoomAndLayoutReachTheGroupButNotTheLocalizers)
{
    MakeCtStudy();
    // A second axial window on the right frame, parallel to the first.
    AWindow* second = Window(1, rightStudy, "ct.axial2", axialFiles);
    LayOut();
    scout.SetReferenceWindow(leftStudy, axial);
    ASSERT_EQ(scout.LinkOpenedWindows(1, 1), 4);
    axial->firstVisible = 1;
    ASSERT_EQ(scout.CalculateScoutLines(axial), 3);
    EXPECT_EQ(RecordOf(second)->state, 2);
    EXPECT_EQ(second->firstVisible, 1);
    ASSERT_TRUE(sagittal->IsActiveImageCTLocalizer());
    ASSERT_FALSE(axial->IsActiveImageCTLocalizer());

    axial->SetZoom(2.0f);
    scout.SyncZoom(axial);
    EXPECT_FLOAT_EQ(second->zoom, 2.0f);
    EXPECT_FLOAT_EQ(sagittal->zoom, 0.0f);
    axial->SetLayout(5, 2, 1, 2, 1);
    scout.SyncLayout(axial);
    EXPECT_EQ(second->layoutType, 5);
    EXPECT_EQ(second->columns, 2);
    EXPECT_EQ(sagittal->layoutType, coronal->layoutType);
    EXPECT_NE(sagittal->layoutType, 5);
    EXPECT_TRUE(RecordOf(second)->redraw);

    // Reset: every linked window back to fit, first image, stack.
    scout.ResetLinkedWindows();
    for (AWindow* w : {axial, second, sagittal}) {
        EXPECT_EQ(w->zoom, 0.0f);
        EXPECT_EQ(w->firstVisible, 0);
        EXPECT_EQ(w->layoutType, 2);
        EXPECT_EQ(w->series->WindowMode, 2);
    }
}

TEST_F(TwoFrameScoutLines, RedrawSkipsWindowsOutsideCompareModeButClearsTheirMarks)
{
    MakeCtStudy();
    scout.SetReferenceWindow(leftStudy, axial);
    ASSERT_EQ(scout.LinkOpenedWindows(1, 1), 3);
    ASSERT_EQ(scout.CalculateScoutLines(axial), 2);
    Tree(1).AddComparedWindow(sagittal);
    Tree(1).GoToCompareMode();
    ASSERT_TRUE(Tree(1).IsWindowOutsideCompare(coronal));
    ASSERT_FALSE(Tree(1).IsWindowOutsideCompare(axial));  // no compared window on its screen
    for (AWindow* w : {axial, sagittal, coronal})
        w->ResetImages(true, false);
    for (tagLinkedSeries_struct* r : scout.GetRecords())
        r->redraw = true;
    scout.RedrawLinkedWindows(1);
    EXPECT_TRUE(sagittal->cells.front()->HasDisplayCache());
    EXPECT_TRUE(axial->cells[static_cast<std::size_t>(axial->firstVisible)]->HasDisplayCache());
    EXPECT_FALSE(coronal->cells.front()->HasDisplayCache());
    for (const tagLinkedSeries_struct* r : scout.GetRecords())
        EXPECT_FALSE(r->redraw);
    Tree(1).CloseCompareMode(false, false);
}

TEST_F(TwoFrameScoutLines, ADestroyedWindowLeavesNoRecordWhateverItsLinkType)
{
    MakeCtStudy();
    // Linked directly, as a cloned series is: the study keeps link type 0.
    ASSERT_EQ(scout.AddLinkedWindow(coronal, 0), 1);
    ASSERT_EQ(rightStudy->LinkType, 0);
    Tree(1).SetSeriesSelectMode(1);
    AViewer* viewer = coronal->viewer;
    viewer->windows.erase(viewer->windows.begin() + viewer->FindWindow(coronal));
    EXPECT_TRUE(scout.GetRecords().empty());
    EXPECT_EQ(Tree(1).seriesSelectMode, 1);  // the select mode goes back only for linked studies

    ASSERT_EQ(scout.AddLinkedWindow(sagittal, 0), 1);
    rightStudy->LinkType = 1;
    viewer->windows.erase(viewer->windows.begin() + viewer->FindWindow(sagittal));
    EXPECT_TRUE(scout.GetRecords().empty());
    EXPECT_EQ(Tree(1).seriesSelectMode, 0);
}

}  // namespace
