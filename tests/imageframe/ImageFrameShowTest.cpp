// Showing patients on a created frame: a study, a series and the key images of a study copied
// into the frame's list and laid out as viewer, windows and cells; what the monitor frame is
// told; the visibility rules of the cells; the full copy of the shown patient.

#include "tests/imageframe/ImageFrameTestSupport.h"

#include "foundation/StringUtils.h"
#include "model/Allpatients.h"
#include "model/KeyObject.h"

namespace {

using vqframe::DistinctLevels;
namespace fs = std::filesystem;
using vqframe::FileTree;
using vqframe::ImageRect;

// A key object of the study names the image.
bool IsKey(const AStudy& study, const std::string& sopInstanceUid)
{
    // One match in any key object settles it, so an image named by two key objects still counts
    // once for a caller that adds up the results. A study without key objects gives false.
    for (const auto& keyObject : study.keyObjects)
        for (const std::string& uid : keyObject->ReferencedUIDs)
            if (EqualsNoCase(uid, sopInstanceUid))
                return true;
    return false;
}

// Common ground of the show tests: a test takes a patient from NewTree, hands it to the frame,
// renders, and then calls ExpectCellsShowImages to judge the grabbed picture.
class FrameShowTest : public vqframe::FrameFixture {
protected:
    // Every cell of the first screen that shows an image has the image's grey levels in its
    // image rectangle of the grabbed window.
    void ExpectCellsShowImages()
    {
        // One grab serves all the cells below, so the caller must have rendered the frame before
        // coming here.
        const QImage picture = Grab();
        // Without the variable nothing is written. The result of save is not looked at, so an
        // unwritable folder does not fail the test. The counter keeps several pictures of one test
        // apart, as in name-1.png and name-2.png.
        if (const char* dir = std::getenv("VQ_TEST_PICTURES"))  // for people to look at
            picture.save(QString::fromStdString(std::string(dir) + "/" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                                std::to_string(++pictures_) + ".png"));
        AScreen* screen = frame->GetFirstScreen();
        // A fatal failure leaves only this helper; the calling test runs on after it.
        ASSERT_NE(screen, nullptr);
        int shown = 0;
        // Only the cells of the page in view are checked. With 6 cells, firstVisible 4 and 4 cells
        // a page, the end is min(6, 8) = 6, so cells 4 and 5 are looked at.
        for (const auto& viewer : screen->viewers)
            for (const auto& window : viewer->windows)
                for (int i = window->firstVisible;
                     i < std::min(window->GetCellCount(), window->firstVisible + window->cellsPerPage); ++i) {
                    const AImagearea& cell = *window->cells[static_cast<std::size_t>(i)];
                    // An empty cell, or one whose image is under 8 pixels wide, is passed over and
                    // not counted as shown.
                    if (cell.GetImage() == nullptr || cell.imageWidth < 8)
                        continue;
                    // At least nine levels are asked for, so a rectangle left in one flat colour
                    // fails.
                    EXPECT_GT(DistinctLevels(picture, ImageRect(cell)), 8) << window->series->SeriesInstanceUID;
                    ++shown;
                }
        // Without this the helper would pass when every cell was skipped or the screen had no
        // viewers.
        EXPECT_GT(shown, 0);
    }
    platform::UINT Rwm(const char* name) const { return vqframes::Msg(name); }
    // A tree of files that outlives the frame (the frame's view tree points into it).
    FileTree& NewTree()
    {
        // Each tree is allocated on its own, so a reference handed out earlier stays valid when
        // the vector grows for a second tree.
        trees_.push_back(std::make_unique<FileTree>());
        return *trees_.back();
    }
    void TearDown() override
    {
        // The frame goes before the trees because its view tree points into them; the base class
        // then finds the frame already gone.
        frame.reset();
        trees_.clear();
        vqframe::FrameFixture::TearDown();
    }

private:
    std::vector<std::unique_ptr<FileTree>> trees_;
    // Starts at 0 for each test, as the test framework builds a new fixture object every time.
    int pictures_ = 0;
};

TEST_F(FrameShowTest, ShowsOneStudyFromItsFileAndTellsTheMonitor)
{
    VQ_REQUIRE_TESTDATA();
    FileTree& files = NewTree();
    APatient* patient = files.Add(vqtest::TestDataDir() / "MR_small.dcm");
    ASSERT_NE(patient, nullptr);
    AStudy* study = patient->studies.front().get();

    frame->ResetImageData();
    bool showList = false;
    AViewer* viewer = frame->RefreshAcivePatient(patient, study, &showList, false, false);
    ASSERT_NE(viewer, nullptr);
    // The ids are compared and not the pointers, because the viewer stands for the frame's own
    // copy of the study.
    EXPECT_EQ(viewer->study->id, study->id);
    ASSERT_EQ(viewer->GetWindowCount(), 1);
    EXPECT_EQ(viewer->windows[0]->cells[0]->caption, "Image 1");
    frame->RenderActivePatient("");
    ExpectCellsShowImages();
    // Nothing was shown before: only the reset (0), then the viewer (5).
    EXPECT_EQ(owner.SeriesStates(), (std::vector<platform::WPARAM>{0, 5}));
    // For a whole study the message carries the viewer; for a single series it carries the window,
    // as the series test below checks.
    EXPECT_EQ(owner.Of(Rwm("RWM_CHANGE_SERIES_STATE")).back().lParam, reinterpret_cast<platform::LPARAM>(viewer));
}

TEST_F(FrameShowTest, ShowsEachPatientOfTheMediumInTurn)
{
    VQ_REQUIRE_TESTDATA();
    // The three folders of the medium, each read on its own (two of them hold studies of one
    // patient, so each comes as a patient of its own list).
    std::vector<APatient*> patients;
    for (const char* folder : {"77654033", "98892001", "98892003"}) {
        FileTree& files = NewTree();
        files.AddFolder(vqtest::TestDataDir() / "dicomdir" / folder);
        ASSERT_EQ(files.Patients().size(), 1u);
        patients.push_back(files.Patients().front());
    }

    // Filled in step with the calls of the loop. For the three patients it ends as 0, 5, then 3,
    // 0, 5, then 8, 0, 5.
    std::vector<platform::WPARAM> expected;
    bool shownBefore = false;
    for (APatient* patient : patients) {
        // The last patient moves in from another monitor: 8 in place of 3.
        frame->movingStudies = patient == patients.back();
        // The flag must be set before this call, since the reset is what reports 3 or 8 for the
        // patient leaving the frame.
        frame->ResetImageData();
        if (shownBefore)
            expected.push_back(frame->movingStudies ? 8 : 3);
        expected.push_back(0);
        AStudy* study = patient->studies.front().get();
        AViewer* viewer = frame->RefreshAcivePatient(patient, study, nullptr, false, false);
        ASSERT_NE(viewer, nullptr) << patient->id.GetUID();
        expected.push_back(5);
        // The study gets one window for each of its series.
        EXPECT_EQ(viewer->GetWindowCount(), static_cast<int>(study->series.size()));
        EXPECT_EQ(frame->GetFirstScreen()->patient->id.GetUID(), patient->id.GetUID());
        frame->RenderActivePatient(study->id.GetKey());
        ExpectCellsShowImages();
        shownBefore = true;
    }
    // The last turn of the loop left the flag on.
    frame->movingStudies = false;
    EXPECT_EQ(owner.SeriesStates(), expected);
}

TEST_F(FrameShowTest, ShowsOneSeriesAndASecondStudyBesideTheFirst)
{
    VQ_REQUIRE_TESTDATA();
    FileTree& files = NewTree();
    files.AddFolder(vqtest::TestDataDir() / "dicomdir" / "98892003");
    APatient* patient = files.Patients().front();
    ASSERT_GE(patient->studies.size(), 1u);
    AStudy* study = patient->studies.front().get();
    // Two series are needed: the one at index 1 is shown alone first, and the others have to join
    // it later.
    ASSERT_GE(study->series.size(), 2u);

    frame->ResetImageData();
    // This overload takes a series and returns its window. The last argument is true only here,
    // and the window is then expected to be a multi-frame one.
    AWindow* window = frame->RefreshAcivePatient(patient, study->series[1].get(), nullptr, false, true);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->multiFrameWindow);
    EXPECT_EQ(window->series->SeriesInstanceUID, study->series[1]->SeriesInstanceUID);
    EXPECT_EQ(window->GetCellCount(), static_cast<int>(study->series[1]->images.size()));
    // A single series is reported as 4, where a whole study is reported as 5.
    EXPECT_EQ(owner.SeriesStates().back(), 4u);
    EXPECT_EQ(owner.Of(Rwm("RWM_CHANGE_SERIES_STATE")).back().lParam, reinterpret_cast<platform::LPARAM>(window));
    Allscreens* tree = frame->GetTree();

    // The same patient again: the tree stays and the study's other series join its viewer.
    AViewer* viewer = frame->RefreshAcivePatient(patient, study, nullptr, false, false);
    ASSERT_NE(viewer, nullptr);
    // No reset lies between the two calls, so an equal pointer means that the frame recognised the
    // patient and went on with the tree it had.
    EXPECT_EQ(frame->GetTree(), tree);
    EXPECT_EQ(frame->GetFirstScreen()->GetViewerCount(), 1);
    EXPECT_EQ(viewer->GetWindowCount(), static_cast<int>(study->series.size()));
    frame->RenderActivePatient("");
    ExpectCellsShowImages();

    // Another patient starts from a new tree.
    FileTree& others = NewTree();
    APatient* other = others.Add(vqtest::TestDataDir() / "MR_small.dcm");
    // Again without a reset: the frame has to drop the first patient by itself, which the counts
    // of one viewer and one patient confirm.
    ASSERT_NE(frame->RefreshAcivePatient(other, other->studies.front().get(), nullptr, false, false), nullptr);
    EXPECT_EQ(frame->GetFirstScreen()->GetViewerCount(), 1);
    EXPECT_EQ(frame->GetPatientList()->patients.size(), 1u);
}

// The key-object fixture of kos-pet: ten PET images, of which the key object names some.
class FrameKeyImagesTest : public FrameShowTest {
protected:
    // The PET series, and a series of another file that no key object names.
    void Load()
    {
        FileTree& files = NewTree();
        files.AddFolder(vqtest::TestDataDir() / "kos-pet" / "images");
        ASSERT_EQ(files.Patients().size(), 1u);
        patient = files.Patients().front();
        study = patient->studies.front().get();
        ASSERT_EQ(study->series.size(), 1u);
        // This second series makes the filter visible: if images that no key object names were let
        // through, the viewer would get a second window. The study owns the series, and the
        // returned pointer is only borrowed.
        ASeries* other = study->AddSeries(std::make_unique<ASeries>());
        other->SeriesInstanceUID = "2.25.4242";
        auto image = std::make_unique<AImage>();
        image->fullLocalPath = (vqtest::TestDataDir() / "MR_small.dcm").string();
        image->fileName = "MR_small.dcm";
        image->ImageSopUID = "2.25.4243";
        image->objectKind = kObjectImage;
        image->parentSeries = other;
        // The pointer is given away here, so all the fields of the image have to be filled in
        // before.
        other->AddImage(std::move(image));
    }
    APatient* patient = nullptr;
    AStudy* study = nullptr;
};

TEST_F(FrameKeyImagesTest, ShowsOnlyTheKeyImages)
{
    VQ_REQUIRE_TESTDATA();
    Load();
    ASSERT_TRUE(study->LoadKeyObjectFile((vqtest::TestDataDir() / "kos-pet" / "kos" / "kos.dcm").string(), ""));
    // The expected number is counted from the data with IsKey. It must be above zero, because a
    // study without key images shows nothing at all, as the next test checks.
    int keyImages = 0;
    for (const auto& image : study->series.front()->images)
        keyImages += IsKey(*study, image->ImageSopUID) ? 1 : 0;
    ASSERT_GT(keyImages, 0);

    frame->ResetImageData();
    APatient* shown = frame->RefreshAcivePatientAndKeyImages(patient, study, nullptr, false);
    ASSERT_NE(shown, nullptr);
    AScreen* screen = frame->GetFirstScreen();
    ASSERT_EQ(screen->GetViewerCount(), 1);
    ASSERT_EQ(screen->viewers[0]->GetWindowCount(), 1);
    AWindow* window = screen->viewers[0]->windows[0].get();
    EXPECT_EQ(window->GetCellCount(), keyImages);
    // The count alone could hold with the wrong images in the cells, so each cell's image is
    // looked up as well.
    for (const auto& cell : window->cells)
        EXPECT_TRUE(IsKey(*study, cell->GetImage()->ImageSopUID));
    EXPECT_EQ(owner.SeriesStates(), (std::vector<platform::WPARAM>{0, 5}));
    frame->RenderActivePatient("");
    ExpectCellsShowImages();
}

TEST_F(FrameKeyImagesTest, WithoutKeyImagesTheListIsRolledBack)
{
    VQ_REQUIRE_TESTDATA();
    Load();
    frame->ResetImageData();
    // Load adds no key objects, so no image qualifies. The patient must not stay behind in the
    // frame's list, and the monitor hears of the reset but gets no 5.
    EXPECT_EQ(frame->RefreshAcivePatientAndKeyImages(patient, study, nullptr, false), nullptr);
    EXPECT_TRUE(frame->GetPatientList()->patients.empty());
    EXPECT_EQ(owner.SeriesStates(), (std::vector<platform::WPARAM>{0}));
}

TEST_F(FrameShowTest, PatientWithoutIdentityChangesNothing)
{
    APatient nobody;
    frame->ResetImageData();
    Allscreens* tree = frame->GetTree();
    // A default patient carries no identity. The call must refuse it before it touches the tree,
    // so the pointer taken after the reset still holds.
    EXPECT_FALSE(frame->RefreshAcivePatient(&nobody));
    EXPECT_EQ(frame->GetTree(), tree);
}

// Which images of a series get cells: a series of two cached files and one missing file.
struct VisibilityCase {
    const char* name;
    bool online;
    bool dicomDir;
    bool localSearch;
    // Handed to FrameAddSeries as its last argument, while the other switches reach the frame
    // through the global flag and the owner.
    bool keepUncached;
    int cells;  // 0: no window
};

class FrameVisibilityTest : public FrameShowTest, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(FrameVisibilityTest, CellsFollowTheCacheRules)
{
    VQ_REQUIRE_TESTDATA();
    const VisibilityCase& c = GetParam();
    // The rules draw on this global, the owner's dicomDir member and its entries for two messages,
    // so all of them are set before the frame is used.
    gIsOnline = c.online;
    owner.dicomDir = c.dicomDir;
    owner.fallback[vqframes::Msg("RWM_GET_ISDICOMDIRMODE")] = c.dicomDir ? 1 : 0;
    owner.fallback[vqframes::Msg("RWM_GET_ISSEARCHLOCALMODE")] = c.localSearch ? 1 : 0;

    vqtest::TempDir dir;
    FileTree& files = NewTree();
    const fs::path source = vqtest::TestDataDir() / "dicomdir" / "77654033" / "CT2";
    const char* names[] = {"17106", "17136", "17166"};
    // The files are copied to a temporary folder because the test deletes them one after the
    // other.
    for (const char* name : names)
        fs::copy_file(source / name, dir / name);
    // Read while all three files exist, so the series knows three images even after files vanish.
    for (const char* name : names)
        files.Add(dir / name);
    APatient* patient = files.Patients().front();
    ASeries* series = patient->studies.front()->series.front().get();
    ASSERT_EQ(series->images.size(), 3u);
    // A series with nothing cached, and the same series with one file gone.
    fs::remove(dir / "17136");

    frame->ResetImageData();
    ASSERT_TRUE(frame->RefreshAcivePatient(patient));
    // The list entry and the screen are made by hand so that FrameAddSeries can be called directly
    // with the case's own keepUncached.
    frame->GetPatientList()->AddPatient(std::make_unique<APatient>(patient->id, "", "", nullptr));
    frame->GetTree()->AddScreen(std::make_unique<AScreen>(0))->frame = frame.get();
    AWindow* window = frame->FrameAddSeries(frame->GetFirstScreen(), series, false, c.keepUncached);
    if (c.cells == 0) {
        EXPECT_EQ(window, nullptr);
    } else {
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetCellCount(), c.cells);
        // Captions number the cells and leave no gap for the missing file: in the offline case
        // there are 2 cells and the last one reads Image 2.
        EXPECT_EQ(window->cells.back()->caption, "Image " + std::to_string(c.cells));
    }
    // The series is marked as soon as one image is left out: 2 of 3 sets the flag, 3 of 3 leaves
    // it clear.
    EXPECT_EQ(series->Incomplete, c.cells < 3);

    // None cached at all: off line no window, on a medium every cell.
    for (const char* name : names)
        fs::remove(dir / name);
    // Cleared so that the check at the end sees what the second call does and not a mark left by
    // the first.
    series->Incomplete = false;
    // Duplicates are allowed here, since the window of the first call is still on the screen and
    // would otherwise be returned.
    AWindow* second = frame->FrameAddSeries(frame->GetFirstScreen(), series, true, c.keepUncached);
    // True when uncached images are left out. Online, local search gives true && !false = true,
    // and keepUncached turns that to false; off line it is true unless the owner is on a medium.
    const bool cachedOnly = c.online ? (c.localSearch && !c.keepUncached) : !c.dicomDir;
    EXPECT_EQ(second == nullptr, cachedOnly) << c.name;
    // The mark is set even though no window was made to show it.
    EXPECT_EQ(series->Incomplete, cachedOnly);
}

INSTANTIATE_TEST_SUITE_P(Rules, FrameVisibilityTest,
                         ::testing::Values(VisibilityCase{"online", true, false, false, false, 3},
                                           VisibilityCase{"onlineLocalSearch", true, false, true, false, 2},
                                           VisibilityCase{"onlineLocalSearchKeepUncached", true, false, true, true, 3},
                                           VisibilityCase{"offline", false, false, false, false, 2},
                                           VisibilityCase{"offlineDicomDir", false, true, false, false, 3}),
                         [](const ::testing::TestParamInfo<VisibilityCase>& info) {
                             // The name becomes the end of the test's full name, so it has to be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST_F(FrameShowTest, AddingASeriesTwiceKeepsOneWindowUnlessDuplicatesAreAllowed)
{
    VQ_REQUIRE_TESTDATA();
    FileTree& files = NewTree();
    APatient* patient = files.Add(vqtest::TestDataDir() / "MR_small.dcm");
    ASeries* series = patient->studies.front()->series.front().get();
    frame->ResetImageData();
    ASSERT_NE(frame->RefreshAcivePatient(patient, series, nullptr, false, false), nullptr);
    AScreen* screen = frame->GetFirstScreen();
    // The window made above stands for the frame's copy of the series, so that copy is fetched
    // from the frame's list and not the one in the file tree.
    ASeries* copied = frame->GetPatientList()->patients.front()->studies.front()->series.front().get();
    AWindow* first = screen->viewers[0]->windows[0].get();
    EXPECT_EQ(frame->FrameAddSeries(screen, copied, false, false), first);
    // The third argument allows duplicates. The new window joins the viewer that already holds the
    // first.
    AWindow* second = frame->FrameAddSeries(screen, copied, true, false);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(screen->viewers[0]->GetWindowCount(), 2);
}

TEST_F(FrameShowTest, FullCopyMergesStudyByStudyAndAsksForTheOtherStudiesOnce)
{
    VQ_REQUIRE_TESTDATA();
    FileTree& files = NewTree();
    files.AddFolder(vqtest::TestDataDir() / "dicomdir" / "77654033");
    APatient* patient = files.Patients().front();
    ASSERT_GE(patient->studies.size(), 1u);
    const platform::UINT extra = Rwm("RWM_ADD_EXTRA_STUDIES_FROM_STUDY_LIST_MSG");
    owner.fallback[extra] = 0;

    frame->SaveFullPatient(patient);
    ASSERT_EQ(owner.Count(extra), 1);
    APatient* copy = frame->GetFullActivePatient();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, patient);
    EXPECT_EQ(owner.Of(extra).front().wParam, reinterpret_cast<platform::WPARAM>(copy));
    EXPECT_EQ(owner.Of(extra).front().lParam, reinterpret_cast<platform::LPARAM>(patient));
    // Taken before the merge: the count shows what was added, and the pointer shows that a study
    // without changes is not copied afresh.
    const std::size_t studies = copy->studies.size();
    AStudy* untouched = copy->studies.front().get();

    // The same patient again with a new study and a study that gained a series.
    AStudy* added = patient->AddStudy(std::make_unique<AStudy>());
    added->id = CObjID("srv", "site", "2.25.777");
    added->AddSeries(std::make_unique<ASeries>())->SeriesInstanceUID = "2.25.778";
    // The call returns the patient it was given, while the merged copy stays the frame's own
    // object at the same address.
    EXPECT_EQ(frame->SaveFullPatient(patient), patient);
    EXPECT_EQ(owner.Count(extra), 1);
    EXPECT_EQ(frame->GetFullActivePatient(), copy);
    ASSERT_EQ(copy->studies.size(), studies + 1);
    EXPECT_EQ(copy->studies.front().get(), untouched);
    // The copied study must point back to the copy that holds it, not to the patient it came from.
    EXPECT_EQ(copy->studies.back()->patient, copy);
    // Now the study is known to the copy, so the merge has to look inside it: its one series
    // becomes two.
    added->AddSeries(std::make_unique<ASeries>())->SeriesInstanceUID = "2.25.779";
    frame->SaveFullPatient(patient);
    EXPECT_EQ(copy->studies.back()->series.size(), 2u);
    EXPECT_EQ(copy->studies.front().get(), untouched);

    // Another patient replaces the copy and asks once more.
    FileTree& others = NewTree();
    APatient* other = others.Add(vqtest::TestDataDir() / "MR_small.dcm");
    frame->SaveFullPatient(other);
    // The count runs over the whole test: one message for the first patient, none for its two
    // merges, one for this patient.
    EXPECT_EQ(owner.Count(extra), 2);
    EXPECT_EQ(frame->GetFullActivePatient()->id, other->id);
    frame->ResetImageData();
    EXPECT_EQ(frame->GetFullActivePatient(), nullptr);
}

}  // namespace
