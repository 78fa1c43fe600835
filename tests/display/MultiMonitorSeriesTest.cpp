// The multi-monitor series groups on real view trees: one image frame per simulated monitor
// (the offscreen platform reads tests/display/screens-three.json; this suite runs in a process of
// its own), each with its own copy of one series of real PET images. Series longer than the ten
// PET images are made here from copies of them, given new SOP Instance UIDs and Instance Numbers
// with dcmodify. The windows of a group page the series together, follow one another's display
// state (each re-rendered: its grabbed pixels change), and a group outlives none of its windows.

#include "display/CompareMode.h"
#include "display/MultiMonitorGroups.h"
#include "tests/common/TestSupport.h"
#include "tests/display/ViewTestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vqview::HostFrame;
using vqview::RecordingScoutLines;
using vqview::RecordingTree;

// Stand-in for the monitor frame's handler of RWM_UPDATE_MMSERIES_MSG (the monitor frames are
// not built yet): the group of the changed window follows it.
class MonitorFrame : public platform::MessageWindow {
public:
    MonitorFrame()
    {
        OnMessage(RwmUpdateMmSeries(), [this](platform::WPARAM, platform::LPARAM lParam) {
            ++updates;
            MultiMonitorSeries::Instance().Relayout(nullptr, reinterpret_cast<AWindow*>(lParam), false);
            return platform::LRESULT{0};
        });
    }
    ~MonitorFrame() override { DestroyHandle(); }
    int updates = 0;
};

class GroupFrame : public HostFrame {
public:
    GroupFrame(int width, int height) : HostFrame(width, height) {}
    platform::WindowHandle GetParentFrameHandle() const override { return monitorFrame.Handle(); }
    MonitorFrame monitorFrame;
};

// One monitor: a frame on its screen with a tree showing one series in a 2 x 2 window.
struct Monitor {
    Monitor(const QRect& area, const std::vector<fs::path>& files)
        : frame(area.width(), area.height()), patient(CObjID("srv", "site", "PID-PET"), "", "")
    {
        tree = std::make_unique<RecordingTree>(&frame, &scoutLines, nullptr);
        frame.tree = tree.get();
        tree->outerWidth = tree->innerWidth = area.width();
        tree->outerHeight = tree->innerHeight = area.height();
        study = patient.AddStudy(std::make_unique<AStudy>());
        series = study->AddSeries(std::make_unique<ASeries>());
        series->SeriesInstanceUID = "1.2.826.0.1.3680043.9.7777.1";
        for (const fs::path& file : files) {
            AImage* image = series->AddImage(std::make_unique<AImage>());
            image->fullLocalPath = file.string();
            image->fileName = file.filename().string();
            image->objectKind = kObjectImage;
            loaded = image->LoadImageMetaInfo(true) && loaded;
        }
        screen = tree->AddScreen(std::make_unique<AScreen>(0));
        screen->patient = &patient;
        screen->outerWidth = area.width();
        screen->outerHeight = area.height();
        viewer = screen->AddViewer(std::make_unique<AViewer>());
        viewer->study = study;
        window = vqview::ViewFixture::AddWindow(viewer, series);
        screen->SetLayout(14, 0, 0, 0, 3);
        window->SetLayout(5, 2, 2, 0, 1);
        frame.setGeometry(area);
        frame.show();
        tree->GetActiveTreeStruct();
    }
    ~Monitor() { tree.reset(); }

    // What the frame's widget shows of the window.
    QImage Grab()
    {
        QCoreApplication::processEvents();
        return frame.grab(window->WindowRect()).toImage();
    }
    AImage* Image(int cell) const { return window->cells[static_cast<std::size_t>(cell)]->GetImage(); }

    GroupFrame frame;
    RecordingScoutLines scoutLines;
    std::unique_ptr<RecordingTree> tree;
    APatient patient;
    AStudy* study = nullptr;
    ASeries* series = nullptr;
    AScreen* screen = nullptr;
    AViewer* viewer = nullptr;
    AWindow* window = nullptr;
    bool loaded = true;
};

void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class MultiMonitorSeriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        imgtest::RegisterDecoders();
        pet_.clear();
        if (!vqtest::HaveTestData())
            return;
        for (const auto& entry : fs::directory_iterator(vqtest::TestDataDir() / "kos-pet" / "images"))
            pet_.push_back(entry.path());
        std::sort(pet_.begin(), pet_.end());
        copies_ = std::make_unique<vqtest::TempDir>();
    }
    static void TearDownTestSuite() { copies_.reset(); }

    void SetUp() override
    {
        VQ_REQUIRE_TESTDATA();
        ASSERT_EQ(pet_.size(), 10u);
        gDataFromINI = &settings_;
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        MultiMonitorSeries::Instance().Clear();
    }
    void TearDown() override
    {
        ComparedWindows().clear();
        monitors_.clear();
        MultiMonitorSeries::Instance().Clear();
        gDataFromINI = nullptr;
    }

    // The series of `count` images: the PET files, then copies of them made here.
    static std::vector<fs::path> Series(int count)
    {
        std::vector<fs::path> files;
        for (int k = 0; k < count; ++k) {
            if (k < 10) {
                files.push_back(pet_[static_cast<std::size_t>(k)]);
                continue;
            }
            const fs::path copy = *copies_ / ("pet" + std::to_string(k) + ".dcm");
            if (!fs::exists(copy)) {
                fs::copy_file(pet_[static_cast<std::size_t>(k % 10)], copy);
                const int rc = imgtest::Run({"dcmodify", "-nb", "-m",
                                             "(0008,0018)=1.2.826.0.1.3680043.9.7777.2." + std::to_string(k), "-m",
                                             "(0020,0013)=" + std::to_string(k + 1), copy.string()});
                EXPECT_EQ(rc, 0) << "dcmodify on " << copy;
            }
            files.push_back(copy);
        }
        return files;
    }

    // `count` monitors showing one series of `images` images, each on a screen of its own when
    // the platform simulates enough of them.
    void Open(int count, int images)
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        const std::vector<fs::path> files = Series(images);
        for (int i = 0; i < count; ++i) {
            QRect area(40 * i, 30 * i, 640, 480);
            if (i < screens.size())
                area = screens[i]->geometry();
            monitors_.push_back(std::make_unique<Monitor>(area, files));
            ASSERT_TRUE(monitors_.back()->loaded);
            monitors_.back()->frame.screenNumber = i;
        }
    }

    // Groups the windows of the monitors, in monitor order.
    void Group(std::vector<int> which = {})
    {
        if (which.empty())
            for (int i = 0; i < static_cast<int>(monitors_.size()); ++i)
                which.push_back(i);
        MultiMonitorSeries& registry = MultiMonitorSeries::Instance();
        registry.BeginGroup();
        for (int i : which)
            registry.AddWindow(nullptr, monitors_[static_cast<std::size_t>(i)]->window);
        registry.EndGroup();
    }

    std::vector<int> FirstVisible() const
    {
        std::vector<int> starts;
        for (const auto& m : monitors_)
            starts.push_back(m->window->firstVisible);
        return starts;
    }

    // Runs an image command on a monitor's selected window; the monitor frame then lays the
    // group out from its posted message.
    void Command(int monitor, int toolID, int imageIndex = -1)
    {
        Monitor& m = *monitors_[static_cast<std::size_t>(monitor)];
        FormatParams params;
        params.imageIndex = imageIndex;
        ASSERT_TRUE(m.tree->ImageTool(toolID, &params));
        Pump();
    }

    Monitor& M(int i) { return *monitors_[static_cast<std::size_t>(i)]; }

    static std::vector<fs::path> pet_;
    static std::unique_ptr<vqtest::TempDir> copies_;
    CDataFromINI settings_;
    std::vector<std::unique_ptr<Monitor>> monitors_;
};

std::vector<fs::path> MultiMonitorSeriesTest::pet_;
std::unique_ptr<vqtest::TempDir> MultiMonitorSeriesTest::copies_;

TEST_F(MultiMonitorSeriesTest, GroupsFormMoveAndDissolve)
{
    Open(3, 10);
    MultiMonitorSeries& registry = MultiMonitorSeries::Instance();

    // One window alone forms no group and is not marked.
    Group({0});
    EXPECT_TRUE(registry.GetGroups().empty());
    EXPECT_FALSE(M(0).window->splitOverMonitors);
    registry.EndGroup();
    registry.AddWindow(nullptr, M(0).window);
    EXPECT_TRUE(registry.GetGroups().empty());

    Group({0, 1});
    ASSERT_EQ(registry.GetGroups().size(), 1u);
    EXPECT_EQ(registry.GetGroupSize(M(1).window), 2);
    EXPECT_EQ(registry.GetGroupWindows(M(1).window), (std::vector<AWindow*>{M(0).window, M(1).window}));
    EXPECT_TRUE(M(0).window->splitOverMonitors && M(1).window->splitOverMonitors);

    // Window 1 joins a new group: the old one, left with window 0 alone, is dissolved.
    Group({2, 1});
    ASSERT_EQ(registry.GetGroups().size(), 1u);
    EXPECT_EQ(registry.GetGroupWindows(M(1).window), (std::vector<AWindow*>{M(2).window, M(1).window}));
    EXPECT_EQ(registry.GetGroupSize(M(0).window), 0);
    EXPECT_FALSE(M(0).window->splitOverMonitors);
    EXPECT_TRUE(M(1).window->splitOverMonitors && M(2).window->splitOverMonitors);

    // Split off: still counted, no longer laid out.
    const MMSeriesGroup* group = registry.FindGroup(nullptr, M(2).window);
    ASSERT_NE(group, nullptr);
    registry.MarkGroupSplit(group);
    EXPECT_FALSE(M(1).window->splitOverMonitors || M(2).window->splitOverMonitors);
    EXPECT_EQ(registry.GetGroupSize(M(1).window), 2);
    M(2).window->SetLayout(2, 1, 1, 1, 1);
    registry.Relayout(nullptr, M(2).window, true);
    EXPECT_EQ(M(1).window->layoutType, 5);
    EXPECT_EQ(M(1).window->cellsPerPage, 4);

    // The viewer of monitor 1 closes its windows' membership.
    registry.RemoveViewerWindows(nullptr, M(1).viewer);
    EXPECT_TRUE(registry.GetGroups().empty());
}

struct PagingCase {
    const char* name;
    int images;
    std::vector<int> starts;
    std::vector<bool> empty;
};

void PrintTo(const PagingCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupPages : public MultiMonitorSeriesTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(GroupPages, AForcedLayoutGivesEachWindowTheNextPage)
{
    const PagingCase& c = GetParam();
    Open(3, c.images);
    M(0).window->firstVisible = M(0).window->currentIndex = 2;
    Group();
    EXPECT_EQ(FirstVisible(), c.starts);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(M(i).window->emptySlot, c.empty[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(M(i).window->cellsPerPage, 4) << i;
        EXPECT_TRUE(M(i).window->splitOverMonitors) << i;
    }
    EXPECT_EQ(M(2).window->VisibleEnd(), c.empty[2] ? 7 : 10);
}

INSTANTIATE_TEST_SUITE_P(MultiMonitorPages, GroupPages,
                         ::testing::Values(PagingCase{"TenImages", 10, {0, 4, 8}, {false, false, false}},
                                           PagingCase{"SevenImages", 7, {0, 4, 6}, {false, false, true}}),
                         [](const ::testing::TestParamInfo<PagingCase>& info) { return std::string(info.param.name); });

struct MoveCase {
    const char* name;
    int images;
    int from;    // the group page start before the move
    int toolID;  // 36002 next, 36003 previous, 102 go to
    int index;   // the image asked for by 102
    int start;   // the first window's start afterwards
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupMoves : public MultiMonitorSeriesTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(GroupMoves, EveryWindowMovesWithTheOneThatWasAsked)
{
    const MoveCase& c = GetParam();
    Open(3, c.images);
    Group();
    M(0).window->pendingMove = c.from;
    MultiMonitorSeries::Instance().Relayout(nullptr, M(0).window, false);
    ASSERT_EQ(M(0).window->firstVisible, c.from);

    // The command goes to the middle monitor, whose window only notes the move.
    Command(1, c.toolID, c.index);
    EXPECT_EQ(M(1).frame.monitorFrame.updates, 1);
    EXPECT_EQ(M(1).window->pendingMove, -1);
    std::vector<int> expected;
    int h = c.start;
    for (int i = 0; i < 3; ++i) {
        const bool empty = h >= c.images;
        if (empty)
            h = c.images - 1;
        expected.push_back(h);
        EXPECT_EQ(M(i).window->emptySlot, empty) << i;
        h += 4;
    }
    EXPECT_EQ(FirstVisible(), expected);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(M(i).window->currentIndex, expected[static_cast<std::size_t>(i)]) << i;
}

INSTANTIATE_TEST_SUITE_P(MultiMonitorMoves, GroupMoves,
                         ::testing::Values(MoveCase{"NextPage", 24, 0, 36002, -1, 12},
                                           MoveCase{"NextFromTheLastPageWraps", 24, 12, 36002, -1, 0},
                                           MoveCase{"PreviousFromTheFirstPageWraps", 24, 0, 36003, -1, 12},
                                           MoveCase{"PreviousWrapsToThePageOfTheLastImage", 25, 0, 36003, -1, 24},
                                           MoveCase{"PreviousPage", 25, 24, 36003, -1, 12},
                                           MoveCase{"GoToAnImage", 25, 0, 102, 17, 12},
                                           MoveCase{"GoToAnImageOutsideWrapsToTheFirst", 25, 12, 102, 40, 0}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(MultiMonitorSeriesTest, TheAllImagesFormatOfAGroupedWindowDividesTheSeriesBetweenTheWindows)
{
    Open(3, 12);
    Group();
    M(0).window->SetLayout(2, 1, 1, 1, 1);
    MultiMonitorSeries::Instance().Relayout(nullptr, M(0).window, false);
    ASSERT_EQ(M(2).window->layoutType, 2);

    // Twelve images over three windows: a grid for four cells on each, the group kept.
    Command(1, 36021);
    EXPECT_TRUE(M(1).window->multiMonitorSplit);
    EXPECT_EQ(M(1).window->layoutType, 5);
    EXPECT_EQ(M(1).window->columns * M(1).window->rows, 4);
    EXPECT_EQ(MultiMonitorSeries::Instance().GetGroupSize(M(1).window), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(M(i).window->splitOverMonitors) << i;
        EXPECT_TRUE(M(i).window->multiMonitorSplit) << i;
        EXPECT_EQ(M(i).window->layoutType, 5) << i;
        EXPECT_EQ(M(i).window->cellsPerPage, 4) << i;
    }
    EXPECT_EQ(FirstVisible(), (std::vector<int>{0, 4, 8}));
}

TEST_F(MultiMonitorSeriesTest, AOneByOneOrAllImagesReferenceSetsTheOtherLayouts)
{
    Open(3, 10);
    Group();
    M(1).window->SetLayout(2, 1, 1, 1, 1);
    MultiMonitorSeries::Instance().Relayout(nullptr, M(1).window, false);
    for (int i : {0, 2}) {
        EXPECT_EQ(M(i).window->layoutType, 2) << i;
        EXPECT_EQ(M(i).window->cellsPerPage, 1) << i;
    }
    // A changed layout moves the group: one image per window from the first window's page.
    EXPECT_EQ(FirstVisible(), (std::vector<int>{0, 1, 2}));

    M(1).window->layoutType = 14;
    MultiMonitorSeries::Instance().Relayout(nullptr, M(1).window, false);
    for (int i : {0, 2})
        EXPECT_EQ(M(i).window->layoutType, 14) << i;
}

struct StateCase {
    const char* name;
    std::function<void(Monitor&)> change;   // on the window that changes
    std::function<bool(Monitor&)> reached;  // on each other window
    bool pixels;                            // the change shows in the grabbed pixels
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<StateCase> StateCases()
{
    return {
        {"Grid", [](Monitor& w) { w.window->SetLayout(5, 3, 2, 0, 1); },
         [](Monitor& v) { return v.window->layoutType == 5 && v.window->columns == 3 && v.window->rows == 2; }, true},
        {"WindowBoundsAndMode",
         [](Monitor& w) {
             w.series->WindowLow = 100;
             w.series->WindowHigh = 900;
             AImage* image = w.Image(w.window->firstVisible);
             image->winlevMin = 100;
             image->winlevMax = 900;
             image->windowMode = 0;
         },
         [](Monitor& v) {
             return v.series->WindowLow == 100 && v.series->WindowHigh == 900 && v.Image(0)->winlevMin == 100 &&
                    v.Image(0)->winlevMax == 900 && v.Image(0)->windowMode == 0;
         },
         true},
        {"Invert", [](Monitor& w) { w.series->InvertState = 1; }, [](Monitor& v) { return v.series->InvertState == 1; },
         true},
        {"Sigmoid", [](Monitor& w) { w.series->SigmoidState = 1; },
         [](Monitor& v) { return v.series->SigmoidState == 1; }, true},
        {"Sharpening", [](Monitor& w) { w.window->sharpenLevel = 4; },
         [](Monitor& v) { return v.window->sharpenLevel == 4; }, true},
        {"Zoom", [](Monitor& w) { w.window->SetZoom(3.0f); }, [](Monitor& v) { return v.window->zoom == 3.0f; }, true},
        {"Pan",
         [](Monitor& w) {
             w.window->SetZoom(4.0f);
             // A point every window can centre at this zoom (the PET images are 128 x 128).
             w.window->SetPan(56, 72);
         },
         [](Monitor& v) { return v.window->zoom == 4.0f && v.window->panX == 56 && v.window->panY == 72; }, true},
        {"SplitFlag", [](Monitor& w) { w.window->multiMonitorSplit = true; },
         [](Monitor& v) { return v.window->multiMonitorSplit; }, false},
    };
}

class GroupState : public MultiMonitorSeriesTest, public ::testing::WithParamInterface<StateCase> {
protected:
    enum class Hide { None, ByCompareMode, ByStudyFormat };

    // The group of three laid out and shown; the second monitor's window changes.
    void Changed(Hide hide)
    {
        Open(3, 12);
        Group();
        for (auto& m : monitors_)
            before_.push_back(m->Grab());
        GetParam().change(M(1));
        if (hide == Hide::ByCompareMode) {
            // Compare mode shows another window of the same screen instead of each of the two.
            for (int i : {0, 2})
                ComparedWindows().push_back(M(i).viewer->AddWindow(std::make_unique<AWindow>()));
        }
        if (hide == Hide::ByStudyFormat) {
            // A study format that holds the other two windows while no viewer of it shows them.
            format_.allWindows = {M(0).window, M(2).window};
            StudyFormats().push_back(&format_);
        }
        MultiMonitorSeries::Instance().Relayout(nullptr, M(1).window, false);
    }
    void TearDown() override
    {
        StudyFormats().clear();
        format_.allWindows.clear();  // the set would delete the windows it holds
        MultiMonitorSeriesTest::TearDown();
    }
    void ExpectHiddenWindowsReachedNotDrawn()
    {
        for (int i : {0, 2}) {
            EXPECT_TRUE(GetParam().reached(M(i))) << i;
            EXPECT_EQ(M(i).Grab(), before_[static_cast<std::size_t>(i)]) << i;
        }
    }

    std::vector<QImage> before_;
    SyncViewerSet format_;
};

TEST_P(GroupState, ReachesEveryOtherWindowWhichIsDrawnAgain)
{
    Changed(Hide::None);
    for (int i : {0, 2}) {
        EXPECT_TRUE(GetParam().reached(M(i))) << i;
        if (GetParam().pixels) {
            EXPECT_NE(M(i).Grab(), before_[static_cast<std::size_t>(i)]) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MultiMonitorChanges, GroupState, ::testing::ValuesIn(StateCases()),
                         [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// The same changes reaching windows that are not shown (a suite of its own, so that the two
// halves run side by side).
class HiddenGroupState : public GroupState {};

TEST_P(HiddenGroupState, ReachesAWindowThatCompareModeHidesWithoutDrawingIt)
{
    Changed(Hide::ByCompareMode);
    ExpectHiddenWindowsReachedNotDrawn();
}

TEST_P(HiddenGroupState, ReachesAWindowThatAStudyFormatHidesWithoutDrawingIt)
{
    Changed(Hide::ByStudyFormat);
    ExpectHiddenWindowsReachedNotDrawn();
}

INSTANTIATE_TEST_SUITE_P(MultiMonitorHidden, HiddenGroupState, ::testing::ValuesIn(StateCases()),
                         [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(MultiMonitorSeriesTest, EveryOrientationPairEndsInTheReferenceOrientation)
{
    Open(2, 4);
    Group();
    for (int reference = 0; reference < 8; ++reference) {
        for (int image = 0; image < 8; ++image) {
            SCOPED_TRACE("image " + std::to_string(image) + " reference " + std::to_string(reference));
            AImage* shown = M(0).Image(M(0).window->firstVisible);
            shown->orientationCode = reference;
            shown->pendingOrientation = 0;
            for (const auto& cell : M(1).window->cells) {
                cell->GetImage()->orientationCode = image;
                cell->GetImage()->pendingOrientation = 5;
            }
            MultiMonitorSeries::Instance().Relayout(nullptr, M(0).window, false);
            for (const auto& cell : M(1).window->cells)
                EXPECT_EQ(cell->GetImage()->GetOrientationCode(), reference);
        }
    }
}

TEST_F(MultiMonitorSeriesTest, TurnsAndMirrorsOfOneWindowReachTheOthers)
{
    Open(2, 4);
    Group();
    for (const auto& cell : M(1).window->cells)
        cell->GetImage()->orientationCode = 5;
    // Rotate, mirror, rotate on the first window, each command followed by the group.
    for (int tool : {36007, 36005, 36007}) {
        Command(0, tool);
        const int reference = M(0).Image(M(0).window->firstVisible)->GetOrientationCode();
        for (const auto& cell : M(1).window->cells)
            EXPECT_EQ(cell->GetImage()->GetOrientationCode(), reference) << tool;
    }
    EXPECT_EQ(M(0).frame.monitorFrame.updates, 3);
}

TEST_F(MultiMonitorSeriesTest, WindowsDestroyedWithoutNoticesLeaveNothingBehind)
{
    Open(3, 10);
    Group();
    AWindow* survivor = M(0).window;
    AWindow* gone = M(2).window;
    // A change of a window that then goes, its message still queued.
    platform::PostMessage(M(0).frame.GetParentFrameHandle(), RwmUpdateMmSeries(), 0,
                          reinterpret_cast<platform::LPARAM>(gone));
    monitors_[2].reset();
    EXPECT_EQ(MultiMonitorSeries::Instance().GetGroupSize(survivor), 2);
    monitors_[1].reset();
    EXPECT_TRUE(MultiMonitorSeries::Instance().GetGroups().empty());
    EXPECT_FALSE(survivor->splitOverMonitors);

    const int start = survivor->firstVisible;
    MultiMonitorSeries::Instance().Relayout(nullptr, survivor, true);
    MultiMonitorSeries::Instance().Relayout(nullptr, gone, true);
    Pump();
    EXPECT_EQ(M(0).frame.monitorFrame.updates, 1);
    EXPECT_EQ(survivor->firstVisible, start);
}

TEST_F(MultiMonitorSeriesTest, AForcedLayoutWithoutCellsPerPageMovesNoWindow)
{
    Open(2, 10);
    M(0).window->cellsPerPage = 0;
    M(1).window->firstVisible = M(1).window->currentIndex = 8;
    Group();
    EXPECT_EQ(FirstVisible(), (std::vector<int>{0, 8}));
    EXPECT_EQ(M(1).window->cellsPerPage, 4);
}

}  // namespace
