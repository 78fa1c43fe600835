/*
 * Pins down how an image keeps its marks and measures lengths. Marks live in a stack of holders,
 * with markPosition choosing the current one: a push adds a snapshot, and undo and redo move the
 * position. Distances depend on the current holder's length unit and on spacingSource, which
 * selects the calibrated pair or the file's own spacing. The ultrasound test reads measurement
 * texts from regions in a file, then swaps the global gDataFromINI for a local one to check cine
 * detection through the chain of patient, study, series and image.
 */
#include "imaging/AImage.h"

#include "config/DataFromINI.h"
#include "imaging/MarkHolder.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/common/TestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fs = std::filesystem;

namespace {

// An edit as the image frame runs it: a snapshot, made current, then changed.
void Edit(AImage& image, int x)
{
    // RedoMarks has to come before the polyline is added, so that the mark goes into the snapshot
    // and the holder below stays as it was for UndoMarks.
    image.PushMarkHolder();
    image.RedoMarks();
    // Two points as x, y pairs, from (x, 0) to (x, 10); the count passed is of points, not floats.
    // The x value labels the edit, and FirstX reads it back.
    const float points[] = {static_cast<float>(x), 0.f, static_cast<float>(x), 10.f};
    image.GetCurrentMarkHolder()->AddPolylineItem(points, 2, false, nullptr, nullptr)->userFlag = 1;
}

// Reads the x of an item's first node. The item must exist and be a polyline, as neither is
// checked here, so assert the item count before calling.
int FirstX(const CMarkHolder* holder, std::size_t item)
{
    return holder->items[item]->Payload<GraphPolyline>()->nodes[0]->x;
}

}  // namespace

TEST(AImageMarksTest, UndoAndRedoOfSnapshots)
{
    AImage image;
    // A new image already has one empty holder at position 0, so marks can be added without a
    // push.
    ASSERT_EQ(image.markHolders.size(), 1u);
    CMarkHolder* first = image.GetCurrentMarkHolder();
    EXPECT_EQ(first->owner, &image);
    image.UndoMarks();
    image.RedoMarks();
    EXPECT_EQ(image.markPosition, 0);
    EXPECT_EQ(image.GetCurrentMarkHolder(), first);

    Edit(image, 1);
    Edit(image, 2);
    ASSERT_EQ(image.markHolders.size(), 3u);
    EXPECT_EQ(image.markPosition, 2);
    // The second snapshot starts with the polyline of the first and then gains its own.
    EXPECT_EQ(image.GetCurrentMarkHolder()->items.size(), 2u);
    EXPECT_EQ(image.GetCurrentMarkHolder()->owner, &image);
    // The position goes 2, 1, 0. The bottom holder is still empty because both edits went into
    // snapshots.
    image.UndoMarks();
    image.UndoMarks();
    EXPECT_EQ(image.markPosition, 0);
    EXPECT_TRUE(image.GetCurrentMarkHolder()->items.empty());
    image.UndoMarks();
    EXPECT_EQ(image.markPosition, 0);
    image.RedoMarks();
    EXPECT_EQ(image.markPosition, 1);

    // An edit after an undo drops the undone snapshot.
    CMarkHolder* second = image.GetCurrentMarkHolder();
    // The position is 1 of 0 to 2 here, so the push removes holder 2 and adds a new one: the size
    // stays 3, and holder 1 keeps its address.
    Edit(image, 3);
    ASSERT_EQ(image.markHolders.size(), 3u);
    EXPECT_EQ(image.markPosition, 2);
    EXPECT_EQ(image.markHolders[1].get(), second);
    const CMarkHolder* current = image.GetCurrentMarkHolder();
    ASSERT_EQ(current->items.size(), 2u);
    EXPECT_EQ(FirstX(current, 0), 1);
    EXPECT_EQ(FirstX(current, 1), 3);
    image.RedoMarks();
    EXPECT_EQ(image.markPosition, 2);

    // Marks the image builds itself (presentation states, CAD, notes) take no snapshot.
    const float points[] = {0.f, 0.f, 5.f, 5.f};
    image.GetCurrentMarkHolder()->AddPolylineItem(points, 2, true, nullptr, nullptr);
    EXPECT_EQ(image.markHolders.size(), 3u);

    // A position outside the stack shows the last holder, and a snapshot there starts empty.
    image.markPosition = 7;
    EXPECT_EQ(image.GetCurrentMarkHolder(), image.markHolders.back().get());
    image.RedoMarks();
    image.UndoMarks();
    EXPECT_EQ(image.markPosition, 7);
    CMarkHolder* fresh = image.PushMarkHolder();
    EXPECT_EQ(image.markHolders.size(), 4u);
    EXPECT_TRUE(fresh->items.empty());
    EXPECT_EQ(fresh->owner, &image);
}

TEST(AImageMarksTest, DistancesBySpacingAndUnit)
{
    // From (0, 0) to (3, 4): 5 in pixels. In millimetres the row spacing scales y and the column
    // spacing x, so 4 x 0.25 = 1 and 3 x 0.5 = 1.5 give sqrt(3.25). Zero spacing, or source 2,
    // falls back to pixels.
    const struct {
        int unit;
        int source;
        double row, column;  // of the source in use
        double distance;
    } cases[] = {
        {CMarkHolder::kPixels, 1, 0.25, 0.5, 5},      {CMarkHolder::kMillimetres, 1, 0.25, 0.5, std::sqrt(3.25)},
        {CMarkHolder::kMillimetres, 1, 0, 0, 5},      {CMarkHolder::kMillimetres, 0, 0.25, 0.5, std::sqrt(3.25)},
        {CMarkHolder::kMillimetres, 2, 0.25, 0.5, 5},
    };
    for (const auto& c : cases) {
        AImage image;
        image.GetCurrentMarkHolder()->lengthUnit = c.unit;
        image.spacingSource = c.source;
        // calibratedXSpacing and xspacing hold the row spacing, whatever their names suggest. The
        // 3s are decoys: a distance taken from them would be 15.
        if (c.source == 0) {
            image.calibratedXSpacing = c.row;
            image.calibratedYSpacing = c.column;
            image.xspacing = 3;
            image.yspacing = 3;
        } else {
            image.xspacing = c.row;
            image.yspacing = c.column;
        }
        EXPECT_DOUBLE_EQ(image.GetDistance(0, 0, 3, 4), c.distance) << c.unit << " " << c.source;
    }

    AImage uncalibrated;
    // Source 0 with no calibrated pair does not borrow the file's spacing of 1. The -1 start
    // values show that GetSpacing writes zeros to both outputs.
    uncalibrated.spacingSource = 0;
    uncalibrated.xspacing = uncalibrated.yspacing = 1;
    double row = -1, column = -1;
    EXPECT_EQ(uncalibrated.GetSpacing(row, column), 0);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
    uncalibrated.spacingSource = 3;
    EXPECT_EQ(uncalibrated.GetSpacing(row, column), 2);
}

TEST(AImageMarksTest, DistancesOnFilesUseColumnSpacingAcross)
{
    VQ_REQUIRE_TESTDATA();
    const struct {
        const char* file;
        double horizontal;
        const char* horizontalText;
        double vertical;
        const char* verticalText;
    } cases[] = {
        // Pixel Spacing 0.545455\0.596847: rows 0.545455 mm apart, columns 0.596847 mm.
        {"dicomdir/98892001/CT2N/6293", 5.96847, "6.0mm", 5.45455, "5.5mm"},
        {"MR_small.dcm", 3.125, "3.1mm", 3.125, "3.1mm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto image = imgtest::OpenImage(vqtest::TestDataDir() / c.file);
        ASSERT_TRUE(image);
        const CMarkHolder* holder = image->GetCurrentMarkHolder();
        ASSERT_EQ(holder->lengthUnit, CMarkHolder::kMillimetres);
        // Ten columns across, then ten rows down. The CT file has unequal spacings, so swapping
        // them would show; the MR file's are equal and check the rounding to one decimal.
        const double horizontal = image->GetDistance(2, 3, 12, 3);
        const double vertical = image->GetDistance(2, 3, 2, 13);
        EXPECT_NEAR(horizontal, c.horizontal, 1e-9);
        EXPECT_NEAR(vertical, c.vertical, 1e-9);
        EXPECT_EQ(holder->FormatMeasurement(horizontal, kGraphLengthValue), c.horizontalText);
        EXPECT_EQ(holder->FormatMeasurement(vertical, kGraphLengthValue), c.verticalText);
    }

    // A calibrated pair (row 0.2, column 0.1) replaces the file's.
    auto image = imgtest::OpenImage(vqtest::TestDataDir() / "dicomdir/98892001/CT2N/6293");
    ASSERT_TRUE(image);
    image->spacingSource = 0;
    image->calibratedXSpacing = 0.2;
    image->calibratedYSpacing = 0.1;
    EXPECT_NEAR(image->GetDistance(0, 0, 10, 0), 1.0, 1e-12);
    EXPECT_NEAR(image->GetDistance(0, 0, 0, 10), 2.0, 1e-12);
}

TEST(AImageMarksTest, UltrasoundTextsAndCines)
{
    VQ_REQUIRE_TESTDATA();
    auto ultrasound = imgtest::OpenImage(vqtest::TestDataDir() / "OBXXXX1A.dcm");
    ASSERT_TRUE(ultrasound);
    ASSERT_EQ(ultrasound->GetUSRegionSequence().GetCount(), 2);
    EXPECT_EQ(ultrasound->GetUSMeasurementText(300, 200, 400, 200), "2.62 cm");
    const CUSRegion second = ultrasound->GetUSRegionSequence().GetRegion(1);
    const Json::Value where = second.GetLocation();
    const int inSecondX = where[0].asInt() + 1;
    const int inSecondY = where[1].asInt() + 1;
    // The first point must lie outside the second region, or the next check would not measure
    // across two regions.
    ASSERT_FALSE(ultrasound->GetUSRegionSequence().GetRegionAtPoint(300, 200).Equals(second));
    EXPECT_EQ(ultrasound->GetUSMeasurementText(300, 200, inSecondX, inSecondY), "");
    EXPECT_EQ(ultrasound->GetUSMeasurementText(-5, -5, -1, -1), "");
    auto mr = imgtest::OpenImage(vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_TRUE(mr);
    EXPECT_EQ(mr->GetUSMeasurementText(1, 1, 5, 5), "");

    // The modality groups as a main INI lists them.
    CDataFromINI settings;
    settings.Modalities = {"CT", "US"};
    settings.ModalityValues = {{"CT"}, {"US", "IVUS"}};
    // The global points at a local object until it is restored below. Use EXPECT rather than
    // ASSERT in between: a failed ASSERT would return early and leave the pointer dangling.
    CDataFromINI* saved = gDataFromINI;
    gDataFromINI = &settings;
    const struct {
        const char* modality;
        int frames;
        bool notCine;
    } cases[] = {{"US", 1, true}, {"US", 30, false}, {"IVUS", 30, false}, {"CT", 30, true}};
    for (const auto& c : cases) {
        // The patient owns the study, which owns the series and the image; the raw pointers are
        // valid until this iteration ends. The image finds its modality through these parents.
        APatient patient(CObjID("srv", "site", "PID"), "", "", nullptr);
        AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
        study->Modality = c.modality;
        ASeries* series = study->AddSeries(std::make_unique<ASeries>());
        AImage* image = series->AddImage(std::make_unique<AImage>());
        image->numberOfFrames = c.frames;
        EXPECT_EQ(image->IsNotUltrasoundCine(), c.notCine) << c.modality << " " << c.frames;
    }
    // Without a series there is no modality group, so 30 frames alone do not make a cine.
    AImage alone;
    alone.numberOfFrames = 30;
    EXPECT_EQ(alone.GetModalityGroup(), "");
    EXPECT_TRUE(alone.IsNotUltrasoundCine());
    gDataFromINI = saved;

    // The stack position is empty until it is set, and a later value replaces an earlier one.
    EXPECT_FALSE(alone.stackPosition);
    alone.SetStackPosition(-12.5);
    alone.SetStackPosition(4.25);
    ASSERT_TRUE(alone.stackPosition);
    EXPECT_EQ(*alone.stackPosition, 4.25);
}
