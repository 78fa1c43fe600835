// Hanging data and moves between created frames, each under its scripted monitor (which shows
// hanging records on the target frames as the monitor frames do): a layout collected from one
// frame and opened on another looks the same; a dragged study or series lands on the target
// with its link state; a refused move leaves everything as it was.

#include "tests/imageframe/ImageFrameTestSupport.h"

#include "platform/Notice.h"

namespace {

using vqframe::FileTree;
using vqframe::Pump;
using vqframe::ScriptedOwner;
namespace fs = std::filesystem;

// Shows test studies on the first of three frames and carries layouts, studies or series over to
// the others. Each frame has its own scripted owner that records the messages it gets, so the
// tests check both the resulting view trees and what the monitor was told. Show has to run before
// PointAt, which looks a window up in what frame 0 displays, and the drag tests point at a window
// before they move it. The frames share one settings object and one scout line manager.
class FrameHangingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { imgtest::RegisterDecoders(); }
    void SetUp() override
    {
        // The global borrows the fixture's own settings object. It is set before any frame is
        // created and cleared in TearDown, because the object dies with the fixture.
        gDataFromINI = &settings;
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        gIsOnline = false;
        for (int i = 0; i < 3; ++i) {
            owners[i].monitor = i;
            frames[i] = std::make_unique<CImageFrame>(&scout, nullptr);
            ASSERT_TRUE(frames[i]->Create(&owners[i]));
            frames[i]->GetMainWindow()->resize(800, 600);
            frames[i]->GetMainWindow()->show();
            scout.AddFrame(frames[i].get());
        }
        Pump();
    }
    void TearDown() override
    {
        // The scout manager was given raw pointers, so each frame is taken off its list before it
        // is destroyed. The file tree goes after the frames, since they were shown patients that
        // it owns.
        for (auto& frame : frames) {
            scout.RemoveFrame(frame.get());
            frame.reset();
        }
        files.reset();
        gDataFromINI = nullptr;
    }
    // The study of the files shown on frame 0.
    AStudy* Show(const std::vector<fs::path>& paths)
    {
        files = std::make_unique<FileTree>();
        for (const fs::path& path : paths) {
            if (fs::is_directory(path))
                files->AddFolder(path);
            else
                files->Add(path);
        }
        // Only the first study of the first patient is shown, so the paths of one call should
        // belong to a single study.
        APatient* patient = files->Patients().front();
        AStudy* study = patient->studies.front().get();
        frames[0]->ResetImageData();
        EXPECT_NE(frames[0]->RefreshAcivePatient(patient, study, nullptr, false, false), nullptr);
        frames[0]->SaveFullPatient(patient);  // as the monitor frame does after showing
        frames[0]->RenderActivePatient("");
        EXPECT_TRUE(frames[0]->IsActiveTreeStruct());
        // Read from the viewer and not from the file tree, so that callers compare and change the
        // object the frame really works on.
        return frames[0]->GetSelectedViewer()->study;
    }
    // The mouse of frame 0 points at the middle of a window (as when a drag starts there).
    void PointAt(const AWindow& window)
    {
        // A failed assertion here ends only this helper, not the calling test. The second check
        // makes sure that the point found this very window and not another one lying over or
        // beside it.
        const QRect rect = window.WindowRect();
        ASSERT_TRUE(frames[0]->Mouse().FindPointedElements(rect.center().x(), rect.center().y()));
        ASSERT_EQ(frames[0]->Mouse().Pointed().window, &window);
    }
    // The states sent to the monitor of frame i in order of arrival, so back() is the latest one.
    std::vector<platform::WPARAM> States(int i) const { return owners[i].SeriesStates(); }
    int Count(int i, const char* name) const { return owners[i].Count(vqframes::Msg(name)); }

    // Members are destroyed in reverse order. The frames keep using the scout manager and their
    // owners, so both are declared before them and outlive them.
    CDataFromINI settings;
    AScoutLines scout;
    ScriptedOwner owners[3];
    std::unique_ptr<CImageFrame> frames[3];
    std::unique_ptr<FileTree> files;
};

TEST_F(FrameHangingTest, ALayoutOpenedFromItsRecordsLooksTheSame)
{
    VQ_REQUIRE_TESTDATA();
    Show({vqtest::TestDataDir() / "kos-pet" / "images"});
    CImageFrame& source = *frames[0];
    ASSERT_TRUE(source.RunCommand(36015));  // 4 per page: 2 x 2
    AWindow* window = source.GetSelectedWindow();
    ASSERT_EQ(window->columns, 2);
    ASSERT_EQ(window->rows, 2);
    ASSERT_TRUE(source.RunCommand(36007));  // rotated clockwise
    window->SetZoom(2);
    window->panX = 100;
    // Odd, so that dividing by the zoom of 2 leaves a half: 100 / 2 = 50, but 51 / 2 = 25.5, which
    // shows how the record rounds.
    window->panY = 51;
    // The record has one pair of window levels for the whole series, so all cells get the same
    // values here and each cell of the target is checked for them later.
    for (const auto& cell : window->cells) {
        cell->GetImage()->winlevMin = 120;
        cell->GetImage()->winlevMax = 900;
    }
    AImage* reference = window->cells.front()->GetImage();
    const int orientation = reference->GetOrientationCode();
    // With an orientation of 0 the comparison on the target could pass even if the rotation had
    // been lost.
    ASSERT_NE(orientation, 0);

    HangingData data;
    source.GetHangingData(data, true);
    ASSERT_EQ(data.studies.size(), 1u);
    ASSERT_EQ(data.studies[0].series.size(), 1u);
    const HangingSeriesData& record = data.studies[0].series[0];
    EXPECT_EQ(record.columns, 2);
    EXPECT_EQ(record.rows, 2);
    EXPECT_EQ(record.panX, 50);
    EXPECT_EQ(record.panY, 26);  // 25.5 goes away from zero
    EXPECT_EQ(record.orientation, orientation);
    EXPECT_EQ(record.windowLow, 120);
    EXPECT_EQ(record.windowHigh, 900);
    ASSERT_NE(data.GetHeldPatient(), nullptr);
    EXPECT_NE(data.patient, source.GetFullActivePatient()) << "a clone";

    CImageFrame& target = *frames[1];
    target.OpenHangingData(data, nullptr);
    ASSERT_TRUE(target.IsActiveTreeStruct());
    AWindow* shown = target.GetSelectedWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->series->SeriesInstanceUID, window->series->SeriesInstanceUID);
    EXPECT_NE(shown->series, window->series) << "the target's own copy";
    EXPECT_EQ(shown->layoutType, 5);
    EXPECT_EQ(shown->columns, 2);
    EXPECT_EQ(shown->rows, 2);
    EXPECT_EQ(shown->cellsPerPage, 4);
    EXPECT_FLOAT_EQ(shown->zoom, 2.0f);
    for (const auto& cell : shown->cells) {
        EXPECT_EQ(cell->GetImage()->GetOrientationCode(), orientation);
        EXPECT_EQ(cell->GetImage()->winlevMin, 120);
        EXPECT_EQ(cell->GetImage()->winlevMax, 900);
    }
    // Opening the layout sends the target's monitor exactly one state message.
    EXPECT_EQ(States(1), std::vector<platform::WPARAM>{4});

    // The pan is kept relative to the zoom (the cells centre an image that fits them when they
    // draw): applied with the zoom of 2 and of 4.
    CHangingSeriesDataArray again = data.studies[0].series;
    // The copied record still refers to the source's series. It is pointed at the target's own
    // copy, so that applying it changes the window shown there.
    again[0].series = shown->series;
    target.ApplyHangingSeriesData(again, false);
    EXPECT_FLOAT_EQ(shown->panX, 100.0f);
    // The pan comes from the rounded record, 26 * 2 = 52, and not from the 51 set on the source.
    EXPECT_FLOAT_EQ(shown->panY, 52.0f);
    again[0].zoom = 4;
    target.ApplyHangingSeriesData(again, false);
    // Calculated afresh from the record, 50 * 4 = 200 and 26 * 4 = 104. Applying a record again
    // must not add to the pan the window already has.
    EXPECT_FLOAT_EQ(shown->panX, 200.0f);
    EXPECT_FLOAT_EQ(shown->panY, 104.0f);
}

TEST_F(FrameHangingTest, AStudyMovesWithItsLinkState)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path dir = vqtest::TestDataDir() / "dicomdir" / "98892003";
    AStudy* study = Show({dir / "MR2" / "4981", dir / "MR2" / "4950", dir / "MR2" / "5011", dir / "MR1" / "4919"});
    // Copied before the move, so that the comparison on the target does not depend on the source's
    // study still being alive.
    const std::string uid = study->id.GetUID();
    frames[0]->LinkByTime();
    ASSERT_EQ(study->LinkType, 4);
    PointAt(*frames[0]->GetSelectedWindow());

    frames[0]->StudyMove({frames[1].get()});
    EXPECT_FALSE(frames[0]->movingStudies);
    ASSERT_FALSE(States(0).empty());
    EXPECT_EQ(States(0).back(), 0u);
    EXPECT_EQ(owners[0].Of(vqframes::Msg("RWM_CHANGE_SERIES_STATE")).back().lParam, 0);
    // One message for the whole study, although it has two series.
    EXPECT_EQ(Count(0, "RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG"), 1);
    ASSERT_TRUE(frames[1]->IsActiveTreeStruct());
    AViewer* landed = frames[1]->GetSelectedViewer();
    EXPECT_EQ(landed->study->id.GetUID(), uid);
    EXPECT_EQ(landed->GetWindowCount(), 2);
    EXPECT_EQ(landed->study->LinkType, 4) << "linked by time again on the target";
}

TEST_F(FrameHangingTest, ASeriesMovesAlone)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path dir = vqtest::TestDataDir() / "dicomdir" / "98892003";
    Show({dir / "MR2" / "4981", dir / "MR2" / "4950", dir / "MR2" / "5011", dir / "MR1" / "4919"});
    AViewer* viewer = frames[0]->GetSelectedViewer();
    ASSERT_EQ(viewer->GetWindowCount(), 2);
    AWindow* moved = viewer->windows[1].get();
    // Copied now, because the move closes this window in the source and the pointer must not be
    // used after it.
    const std::string uid = moved->series->SeriesInstanceUID;
    PointAt(*moved);
    // SeriesMove is given only the target, so what to move comes from the frame's state. The
    // pointed window, the viewer's index and the tree's selected window are all made to name the
    // second window; the first would otherwise stay selected.
    viewer->selectedWindowIndex = 1;
    frames[0]->GetTree()->selectedWindow = moved;

    frames[0]->SeriesMove(frames[1].get());
    EXPECT_FALSE(frames[0]->movingStudies);
    EXPECT_EQ(States(0).back(), 0u);
    ASSERT_TRUE(frames[1]->IsActiveTreeStruct());
    AViewer* landed = frames[1]->GetSelectedViewer();
    ASSERT_EQ(landed->GetWindowCount(), 1);
    EXPECT_EQ(landed->windows[0]->series->SeriesInstanceUID, uid);
    ASSERT_TRUE(frames[0]->IsActiveTreeStruct());
    EXPECT_EQ(frames[0]->GetSelectedViewer()->GetWindowCount(), 1) << "closed in the source";
}

TEST_F(FrameHangingTest, MovesToTheDiscExportFrame)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path dir = vqtest::TestDataDir() / "dicomdir" / "98892003";
    AStudy* study = Show({dir / "MR2" / "4981", dir / "MR2" / "4950", dir / "MR2" / "5011", dir / "MR1" / "4919"});
    owners[2].dicomDir = true;
    PointAt(*frames[0]->GetSelectedWindow());
    // Records the message boxes from here to the end of the test, so the count at the end covers
    // both moves.
    platform::ScriptedNoticeAnswerer boxes;

    // Two targets, one exporting to a disc: refused, and nothing changed.
    frames[0]->StudyMove({frames[1].get(), frames[2].get()});
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "You can't open series and export them to CD/DVD at the same time!");
    EXPECT_EQ(boxes.Requests()[0].caption, "Information");
    EXPECT_EQ(boxes.Requests()[0].style & platform::MB_ICONMASK, platform::MB_ICONINFORMATION);
    EXPECT_FALSE(frames[0]->movingStudies);
    ASSERT_TRUE(frames[0]->IsActiveTreeStruct());
    EXPECT_EQ(frames[0]->GetSelectedViewer()->study, study) << "still open here";
    EXPECT_EQ(Count(0, "RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG"), 0);
    EXPECT_EQ(Count(0, "RWM_SEND_SERIES_TO_DICOMDIR_MSG"), 0);
    // The refusal covers the whole move: frame 1 could have taken the study by itself, yet it gets
    // nothing either.
    EXPECT_FALSE(frames[1]->IsActiveTreeStruct());

    // The disc frame alone: the series go to its export list, and nothing opens there.
    frames[0]->StudyMove({frames[2].get()});
    const auto sent = owners[0].Of(vqframes::Msg("RWM_SEND_SERIES_TO_DICOMDIR_MSG"));
    ASSERT_EQ(sent.size(), 1u);
    // The message names the receiving frame by its pointer in lParam.
    EXPECT_EQ(sent[0].lParam, reinterpret_cast<platform::LPARAM>(frames[2].get()));
    EXPECT_EQ(Count(0, "RWM_SEND_SERIES_HANGING_TO_FRAMES_MSG"), 0);
    EXPECT_FALSE(frames[2]->IsActiveTreeStruct());
    EXPECT_FALSE(frames[0]->movingStudies);
    EXPECT_EQ(States(0).back(), 0u);
    // Still the one box from the refused move; the export alone asks nothing.
    EXPECT_EQ(boxes.Requests().size(), 1u);
}

}  // namespace

namespace {

// Closing an open study by its key: one of two studies leaves the other shown; the only study
// makes the monitor clear the frame.
TEST_F(FrameHangingTest, ClosesAStudyByItsKey)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path dir = vqtest::TestDataDir() / "dicomdir" / "98892003";
    files = std::make_unique<FileTree>();
    for (const char* name : {"MR1/4919", "MR1/15820"})
        files->Add(dir / name);
    APatient* patient = files->Patients().front();
    ASSERT_EQ(patient->studies.size(), 2u);
    CImageFrame& frame = *frames[0];
    // Reset once, before the loop. The second study then joins the first on the frame, giving two
    // viewers.
    frame.ResetImageData();
    for (const auto& study : patient->studies)
        ASSERT_NE(frame.RefreshAcivePatient(patient, study.get(), nullptr, false, false), nullptr);
    frame.RenderActivePatient("");
    AScreen* screen = frame.GetFirstScreen();
    ASSERT_EQ(screen->GetViewerCount(), 2);
    // The keys are copied because closing a study destroys the viewer they are read from.
    const std::string first = screen->viewers[0]->study->id.GetKey();
    const std::string second = screen->viewers[1]->study->id.GetKey();

    frame.StudyCloseByUID("no such key");
    EXPECT_EQ(screen->GetViewerCount(), 2);
    // A single scripted answer: the first close uses it up and is cancelled, and the same call
    // made again goes through.
    owners[0].script[vqframes::Msg("RWM_STUDY_OPENED_QUESTION_FOR_STUDY")] = {platform::IDCANCEL};
    frame.StudyCloseByUID(first);
    EXPECT_EQ(screen->GetViewerCount(), 2) << "cancelled";

    frame.StudyCloseByUID(first);
    ASSERT_EQ(screen->GetViewerCount(), 1);
    EXPECT_EQ(screen->viewers[0]->study->id.GetKey(), second);
    EXPECT_EQ(States(0).back(), 0u);
    // Counts the WM_COMMAND messages with which the frame asks its monitor to clear it. There are
    // none while another study remains, and one when the last study is closed.
    auto closeAll = [&] {
        int n = 0;
        for (const auto& e : owners[0].Of(WM_COMMAND))
            n += e.wParam == 32831 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(closeAll(), 0);
    frame.StudyCloseByUID(second);
    EXPECT_EQ(closeAll(), 1);
}

}  // namespace

namespace {

// Two windows of a viewer change places, and the study's series follow them; a window of
// another viewer is refused. The view tree finds a study by its identity.
TEST_F(FrameHangingTest, SwapsTwoWindowsWithTheirSeries)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path dir = vqtest::TestDataDir() / "dicomdir" / "98892003";
    AStudy* study = Show({dir / "MR2" / "4981", dir / "MR2" / "4950", dir / "MR2" / "5011", dir / "MR1" / "4919"});
    AViewer* viewer = frames[0]->GetSelectedViewer();
    ASSERT_EQ(viewer->GetWindowCount(), 2);
    AWindow* first = viewer->windows[0].get();
    AWindow* second = viewer->windows[1].get();
    // Windows and series start in the same order, so the checks after the swap prove that both
    // lists changed.
    ASSERT_EQ(study->series[0].get(), first->series);

    frames[0]->SwapSeriesWindows(viewer, first, second);
    EXPECT_EQ(viewer->windows[0].get(), second);
    EXPECT_EQ(viewer->windows[1].get(), first);
    EXPECT_EQ(study->series[0].get(), second->series);
    EXPECT_EQ(study->series[1].get(), first->series);
    // A window that belongs to no viewer. The refused swap must leave the first window at index 1,
    // where the valid swap put it.
    AWindow stranger;
    frames[0]->SwapSeriesWindows(viewer, first, &stranger);
    EXPECT_EQ(viewer->windows[1].get(), first);

    AViewer* found = nullptr;
    EXPECT_EQ(frames[0]->GetStudyByUID(study->id, &found), study);
    EXPECT_EQ(found, viewer);
    // The same UID with other identity parts finds nothing, so a matching UID alone is not enough.
    // The viewer argument may be null when only the study is wanted.
    EXPECT_EQ(frames[0]->GetStudyByUID(CObjID("other", "site", study->id.GetUID()), nullptr), nullptr);
}

}  // namespace
