// The image commands of the view tree on a host frame: every listed number reaches its handler,
// any other number the reset-all branch; an incomplete chain changes nothing; the defaults of a
// missing record; the after-step flags; flips and rotations; paging while cine plays; the
// registration of the trees and the operations across them.

#include "imaging/PresentationState.h"
#include "tests/display/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using vqview::ViewFixture;

// Two windows of one viewer linked for the overlay of the second series through a lens.
struct LensLinks {
    // Both records keep the address of this vector as their owner, so once LinkForLens has run the
    // struct has to stay where it is; a copy or a move would leave the records pointing at the old
    // one.
    std::vector<tagLinkedSeries_struct*> records;
    tagLinkedSeries_struct mine;
    tagLinkedSeries_struct theirs;
};

// Gives the viewer a second window on a one-image series with its own UID, ties both windows
// together through the two records and turns on overlay mode 2 with the new window as partner. The
// screen is laid out again as the last step, when both windows exist.
void LinkForLens(ViewFixture& f, LensLinks& links)
{
    ASeries* other = f.study->AddSeries(std::make_unique<ASeries>());
    other->SeriesInstanceUID = "1.2.3.901";
    other->AddImage(vqview::MakeImage(1));
    AWindow* partner = ViewFixture::AddWindow(f.viewer, other);
    // Both records get the same state, group and link kind and the same owner; only the window
    // differs. Capturing links by reference is enough because the lambda runs before the function
    // returns.
    const auto link = [&links](tagLinkedSeries_struct& record, AWindow* window) {
        record.window = window;
        record.owner = &links.records;
        record.state = 2;
        record.group = 1;
        record.linkKind = 1;
    };
    link(links.mine, f.window);
    link(links.theirs, partner);
    // Filling the vector after the owner pointers were set is fine: they name the vector object
    // and not its elements, so the assignment does not disturb them.
    links.records = {&links.mine, &links.theirs};
    f.window->linkRecord = &links.mine;
    partner->linkRecord = &links.theirs;
    f.window->SetOverlayMode(2, partner);
    f.screen->ResetLayout(4);
}

// The fixture laid out with a 2 x 2 page: 10 images, a 512 x 512 image per cell.
struct CommandFixture : ViewFixture {
    // Ten images on pages of four start at 0, 4 and 8, and the paging cases count on these
    // numbers. The layout comes before the chain is looked up, so the lookup already sees the 2 x
    // 2 page.
    CommandFixture() : ViewFixture(10)
    {
        window->SetLayout(5, 2, 2, 0, 1);
        tree->GetActiveTreeStruct();
    }
    // Called from the prepare step of the two lens cases alone; the other commands run with a
    // single window in the viewer.
    void EnableLens() { LinkForLens(*this, lens); }
    LensLinks lens;
};

// One row of the command table. The prepare step may change both the fixture and the parameter
// record before the command runs; the check afterwards judges by what the command left behind in
// the tree, the window, the image or the recorded calls.
struct CommandCase {
    const char* name;
    int number;
    std::function<void(CommandFixture&, FormatParams&)> prepare;
    // Takes the fixture as non-const because a check may itself have to act, as the one for posted
    // commands does when it empties the message queue.
    std::function<bool(CommandFixture&)> reached;
};

// Builds the gtest name of a case. Several rows share a base name, for example ResetAll for 0 and
// 18, and gtest needs unique names, so the number is appended: ResetAll_0, ResetAll_18.
std::string Named(const char* base, int number)
{
    return std::string(base) + "_" + std::to_string(number);
}

// The small factories at the top each return a check or a prepare step, so that a row of the table
// stays short. The regular runs of numbers are appended by loops at the end.
std::vector<CommandCase> CommandCases()
{
    const auto none = [](CommandFixture&, FormatParams&) {};
    const auto layout = [](int type, int columns, int rows) {
        // The inner lambda captures by value because it is stored in the table and runs long after
        // the outer call and its arguments are gone. The other factories here do the same.
        return [=](CommandFixture& f) {
            return f.window->layoutType == type && f.window->columns == columns && f.window->rows == rows;
        };
    };
    const auto zoom = [](float z) { return [=](CommandFixture& f) { return f.window->zoom == z; }; };
    // Looks for an exact entry in the tree's list of reached handlers, for commands whose handler
    // leaves a name there.
    const auto reached = [](const std::string& what) {
        return [=](CommandFixture& f) {
            return std::find(f.tree->reached.begin(), f.tree->reached.end(), what) != f.tree->reached.end();
        };
    };
    const auto frameCall = [](const std::string& call) {
        return [=](CommandFixture& f) { return f.frame.Calls(call) > 0; };
    };
    // The command arrives by a posted message, so the queue has to be processed before the frame
    // window's messages are searched. The aliases are checked against the long number: command 2
    // has to post 36001.
    const auto posted = [](int command) {
        return [=](CommandFixture& f) {
            platform::ProcessPostedMessages();
            for (const auto& m : f.frame.frameWindow.messages)
                if (m.id == WM_COMMAND && m.wParam == static_cast<platform::WPARAM>(command))
                    return true;
            return false;
        };
    };
    // Compares the index of the first image on the page. From image 0, forward gives 4, and back
    // wraps round to 8, the start of the last and shorter page.
    const auto page = [](int first) { return [=](CommandFixture& f) { return f.window->firstVisible == first; }; };
    // Reads the orientation code of the first image, which starts at 0. A single command therefore
    // gives 1 or 2 for a flip, 4 for a turn to the right and 7 for a turn to the left.
    const auto flipped = [](int code) {
        return [=](CommandFixture& f) { return f.series->images[0]->GetOrientationCode() == code; };
    };
    // Used where the command's own result is awkward to compare. The default flags contain bit 8,
    // which makes the after-step calculate the scout lines, so this call shows that the command
    // went through to its end.
    const auto scoutCalled = [](CommandFixture& f) {
        return std::find(f.scoutLines.calls.begin(), f.scoutLines.calls.end(), "CalculateScoutLines") !=
               f.scoutLines.calls.end();
    };
    // A row has to start from a state its check would reject, or it would pass without the
    // command. That is why the FourPerPage rows first go to a 1 x 1 layout, as the fixture already
    // has 2 x 2, and the fit rows first set zoom 3.
    std::vector<CommandCase> cases = {
        {"Nothing", 36000, none, [](CommandFixture& f) { return f.tree->reached.empty(); }},
        {"NothingAlias", 1, none, [](CommandFixture& f) { return f.tree->reached.empty(); }},
        {"NothingAlias", 100, none, [](CommandFixture& f) { return f.tree->reached.empty(); }},
        {"NextSeriesCommand", 36001, none, posted(36001)},
        {"NextSeriesCommandAlias", 2, none, posted(36001)},
        {"PreviousSeriesCommand", 36114, none, posted(36114)},
        {"PageForward", 36002, none, page(4)},
        {"PageForwardAlias", 4, none, page(4)},
        {"PageBack", 36003, none, page(8)},
        {"PageBackAlias", 3, none, page(8)},
        // The page layout then brings the page start down to a multiple of the page size.
        {"GoToImage", 102, [](CommandFixture&, FormatParams& p) { p.imageIndex = 5; }, page(4)},
        {"FlipTopBottom", 36004, none, flipped(2)},
        {"FlipTopBottomAlias", 6, none, flipped(2)},
        {"FlipLeftRight", 36005, none, flipped(1)},
        {"FlipLeftRightAlias", 5, none, flipped(1)},
        {"RotateCounterClockwise", 36006, none, flipped(7)},
        {"RotateCounterClockwiseAlias", 7, none, flipped(7)},
        {"RotateClockwise", 36007, none, flipped(4)},
        {"RotateClockwiseAlias", 8, none, flipped(4)},
        {"ZoomFit", 36008, [](CommandFixture& f, FormatParams&) { f.window->zoom = 3; }, zoom(0)},
        {"ZoomFitAlias", 9, [](CommandFixture& f, FormatParams&) { f.window->zoom = 3; }, zoom(0)},
        {"ZoomOne", 36009, none, zoom(1)},
        {"ZoomOneAlias", 10, none, zoom(1)},
        {"ZoomTwo", 36010, none, zoom(2)},
        {"ZoomTwoAlias", 11, none, zoom(2)},
        {"ZoomThree", 36101, none, zoom(3)},
        {"ZoomFour", 36011, none, zoom(4)},
        {"ZoomFourAlias", 12, none, zoom(4)},
        {"ZoomHalf", 36012, none, zoom(0.5f)},
        {"ZoomGiven", 103, [](CommandFixture&, FormatParams& p) { p.zoom = 1.5f; }, zoom(1.5f)},
        {"Stack", 36013, none, layout(2, 1, 1)},
        {"StackAlias", 13, none, layout(2, 1, 1)},
        {"TwoPerPage", 36014, none, layout(5, 2, 1)},
        {"TwoPerPageAlias", 14, none, layout(5, 2, 1)},
        {"FourPerPage", 36015, [](CommandFixture& f, FormatParams&) { f.window->SetLayout(2, 1, 1, 1, 1); },
         layout(5, 2, 2)},
        {"FourPerPageAlias", 15, [](CommandFixture& f, FormatParams&) { f.window->SetLayout(2, 1, 1, 1, 1); },
         layout(5, 2, 2)},
        {"SixPerPage", 36016, none, layout(5, 3, 2)},
        {"NinePerPage", 36017, none, layout(5, 3, 3)},
        {"NinePerPageAlias", 16, none, layout(5, 3, 3)},
        {"TwelvePerPage", 36018, none, layout(5, 4, 3)},
        {"SixteenPerPage", 36019, none, layout(5, 4, 4)},
        {"TwentyPerPage", 36020, none, layout(5, 5, 4)},
        {"AllImages", 36021, none, [](CommandFixture& f) { return f.window->layoutType == 14; }},
        {"AllImagesAlias", 17, none, [](CommandFixture& f) { return f.window->layoutType == 14; }},
        {"TwoByOne", 36024, none, layout(5, 2, 1)},
        {"OneByTwo", 36025, none, layout(5, 1, 2)},
        {"GridPicker", 36022, none, frameCall("ShowGridFormatWnd 0")},
        {"StudyGridPicker", 36113, none, frameCall("ShowGridFormatWnd 1")},
        {"FormatDialog", 36023, none,
         [](CommandFixture& f) { return f.frame.Calls("RunFormatImageDlg 2x2") == 1 && f.window->columns == 3; }},
        {"Magnifier", 36035, none, [](CommandFixture& f) { return f.screen->magnifierOn; }},
        {"TrueSize", 36044, [](CommandFixture& f, FormatParams&) { f.window->zoom = 3; }, zoom(0)},
        {"CalibratedTrueSize", 36045, [](CommandFixture& f, FormatParams&) { f.window->zoom = 3; }, zoom(0)},
        {"Pan", 101,
         [](CommandFixture& f, FormatParams& p) {
             // At zoom 4 a drag of 40 screen pixels is 40 / 4 = 10 image pixels, so the pan goes
             // from 256 to 266. Starting at the middle of the 512 x 512 image leaves room to move
             // before a border is met.
             f.window->SetZoom(4);
             f.window->SetPan(256, 256);
             p.x = 40;
         },
         [](CommandFixture& f) { return f.window->panX == 256 + 10; }},
        {"SetLevels", 104,
         [](CommandFixture& f, FormatParams& p) {
             // The pixel range is set by hand so that the requested levels 100 to 500 lie well
             // inside it.
             f.series->images[0]->pixelRangeLow = 0;
             f.series->images[0]->pixelRangeHigh = 4095;
             p.levelLow = 100;
             p.levelHigh = 500;
         },
         scoutCalled},
        {"RecommendedLevels", 105, none, scoutCalled},
        {"ResetLevels", 106, none, scoutCalled},
        {"Invert", 107, none, [](CommandFixture& f) { return f.series->InvertState == 1; }},
        {"Sigmoid", 108, none, [](CommandFixture& f) { return f.series->SigmoidState == 1; }},
        {"MagnifierRadius", 109, [](CommandFixture&, FormatParams& p) { p.x = 600; }, frameCall("ShowMagGlassSlider")},
        {"MagnifierMove", 110,
         [](CommandFixture&, FormatParams& p) {
             // The glass moves by the negative of dx: a dx of -20 shifts it 20 pixels to the
             // right, which gives the left edge of 20 in the check.
             p.x = 300;
             p.y = 300;
             p.dx = -20;
         },
         [](CommandFixture& f) { return f.screen->magnifierRect.x() == 20; }},
        {"RenderCell", 111, none, scoutCalled},
        {"RenderWindow", 112, none, scoutCalled},
        {"RenderViewer", 113, none, scoutCalled},
        {"RenderScreen", 114, none, scoutCalled},
        {"RenderAll", 115, none, frameCall("ShowZoomSlider")},
        {"LensRadius", 123,
         [](CommandFixture& f, FormatParams& p) {
             // The point handed over is the centre of the lens itself, so the distance that
             // becomes the radius is about 0 and the lower bound applies: radius 30, width 60. The
             // lens rectangle is relative to the window, hence the translation by the window's
             // position.
             f.EnableLens();
             f.window->ClampOverlayLens();
             const QRect lens = f.window->lensRect.translated(f.window->x, f.window->y);
             p.x = lens.x() + lens.width() / 2;
             p.y = lens.y() + lens.height() / 2;
         },
         [](CommandFixture& f) { return f.window->lensRect.width() == 60; }},
        {"LensMove", 124,
         [](CommandFixture& f, FormatParams& p) {
             // The lens is placed after linking so that its start is known. As with the glass, the
             // movement is subtracted: 50 - (-7) = 57. The point lies just inside the window's
             // inner area.
             f.EnableLens();
             f.window->lensRect = QRect(50, 50, 60, 60);
             p.x = f.window->innerLeft + 5;
             p.y = f.window->innerTop + 5;
             p.dx = -7;
         },
         [](CommandFixture& f) { return f.window->lensRect.x() == 57; }},
        {"Compare", 125, none, reached("Compare")},
        {"MoveSeriesThenImage", 126,
         [](CommandFixture&, FormatParams& p) {
             // Image 6 lies on the page that starts at 4, so the check expects the first visible
             // image to be 4 and, for the series step, an entry in the list of reached handlers.
             p.dx = 1;
             p.imageIndex = 6;
         },
         [](CommandFixture& f) { return f.window->firstVisible == 4 && !f.tree->reached.empty(); }},
    };
    // The handler records its number as well, so a navigation command that lands on a neighbour's
    // branch fails.
    for (int n = 116; n <= 122; ++n)
        cases.push_back({"Navigation", n, none, reached("Navigation " + std::to_string(n))});
    // The magnification follows from the number: 36036 gives 36036 - 36035 = 1 and 36043 gives 8.
    for (int n = 36036; n <= 36043; ++n)
        cases.push_back({"MagnifierZoom", n, none,
                         [n](CommandFixture& f) { return f.screen->magnifierZoom == static_cast<float>(n - 36035); }});
    // Sharpening levels run from 0 for 36117 to 4 for 36121.
    for (int n = 36117; n <= 36121; ++n)
        cases.push_back(
            {"Sharpening", n, none, [n](CommandFixture& f) { return f.window->sharpenLevel == n - 36117; }});
    // Mostly numbers that sit right beside a listed range: 0 and 18 enclose 1 to 17, 99 comes
    // before 100, 127 follows 126, 36026 follows 36025, and 36122 follows 36121. A range that is
    // one too wide shows up here.
    for (int n : {0, 18, 50, 99, 127, 35999, 36026, 36049, 36100, 36122, 40000})
        cases.push_back({"ResetAll", n, none, reached("ResetAll")});
    return cases;
}

class ImageToolCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Each case gets a fresh fixture, so no command sees what an earlier one left. ImageTool has to
// answer true for unlisted numbers too, since the reset-all branch counts as handled.
TEST_P(ImageToolCommandTest, ReachesItsHandler)
{
    const CommandCase& c = GetParam();
    CommandFixture f;
    FormatParams params;
    c.prepare(f, params);
    EXPECT_TRUE(f.tree->ImageTool(c.number, &params));
    EXPECT_TRUE(c.reached(f)) << c.number;
    // Numbers that are not reset all never reach it.
    const bool resetAll =
        std::find(f.tree->reached.begin(), f.tree->reached.end(), "ResetAll") != f.tree->reached.end();
    // Checked in both directions: a listed number that falls through to the reset fails, and so
    // does an unlisted one that does not get there.
    EXPECT_EQ(resetAll, std::string(c.name) == "ResetAll");
}

INSTANTIATE_TEST_SUITE_P(Numbers, ImageToolCommandTest, ::testing::ValuesIn(CommandCases()),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             return Named(info.param.name, info.param.number);
                         });

// The chain is broken at its last link, the image of the selected cell. The numbers cover one
// command of each sort: reset all, page format, zoom, levels and paging.
TEST(ImageToolTest, AnIncompleteChainChangesNothing)
{
    for (int number : {36049, 36015, 36009, 104, 36002}) {
        ViewFixture f(3);
        // A 1 x 1 page on image 1 is a start that a format or paging command would visibly change,
        // so the unchanged values below say something.
        f.window->SetLayout(2, 1, 1, 1, 1);
        f.window->firstVisible = 1;
        f.window->currentIndex = 1;
        // The selected cell shows no image.
        f.window->cells[1]->SetImage(nullptr);
        // An incomplete chain is answered with 0; ImageTool then has to return false before it
        // reaches a handler or the after-step, which is why the scout line calls must stay empty
        // too.
        EXPECT_EQ(f.tree->GetActiveTreeStruct(), 0);
        const float zoom = f.window->zoom;
        EXPECT_FALSE(f.tree->ImageTool(number, nullptr)) << number;
        EXPECT_TRUE(f.tree->reached.empty());
        EXPECT_EQ(f.window->layoutType, 2);
        EXPECT_EQ(f.window->zoom, zoom);
        EXPECT_EQ(f.window->firstVisible, 1);
        EXPECT_TRUE(f.scoutLines.calls.empty());
        // A tree without a frame refuses every command too.
        Allscreens orphan(nullptr, nullptr, nullptr);
        EXPECT_FALSE(orphan.ImageTool(number, nullptr));
    }
}

// The tree keeps the parameters of the last command. A null record must therefore overwrite them
// with the defaults and not leave the values of the call before in place.
TEST(ImageToolTest, ANullRecordMeansTheDefaults)
{
    ViewFixture f(3);
    FormatParams changed;
    changed.flags = 0;
    changed.imageIndex = 2;
    changed.zoom = 2;
    // Command 36000 does nothing of its own, so the only effect to look at is the stored record.
    ASSERT_TRUE(f.tree->ImageTool(36000, &changed));
    EXPECT_EQ(f.tree->params.flags, 0);
    EXPECT_EQ(f.tree->params.imageIndex, 2);
    ASSERT_TRUE(f.tree->ImageTool(36000, nullptr));
    // 396 is 256 + 128 + 8 + 4. The bits 8 and 256 are the ones that show in the after-step table
    // below: scout lines and the message to the other monitors.
    EXPECT_EQ(f.tree->params.flags, 396);
    EXPECT_EQ(f.tree->params.imageIndex, -1);
    EXPECT_EQ(f.tree->params.zoom, 0);
    EXPECT_TRUE(f.tree->params.flag3);
    EXPECT_FALSE(f.tree->params.applyToSeries);
    // Go to image with the defaults: index -1 goes to the first image.
    f.window->firstVisible = f.window->currentIndex = 2;
    ASSERT_TRUE(f.tree->ImageTool(102, nullptr));
    EXPECT_EQ(f.window->firstVisible, 0);
}

// One row gives the flag word and everything the after-step may leave behind. The two call lists
// are compared whole and in order, so an extra call fails just as a lost one does.
struct AfterStepCase {
    const char* name;
    int flags;
    std::vector<std::string> scoutCalls;
    std::vector<std::string> frameCalls;
    int multiMonitorPosts;
    bool presentationReset;
};

class AfterStepTest : public ::testing::TestWithParam<AfterStepCase> {};

// Sets the flags in the tree and calls FinishCommand directly, without a command before it, so
// that what is recorded comes from the after-step alone.
TEST_P(AfterStepTest, FlagsGiveTheCallsAndMessages)
{
    const AfterStepCase& c = GetParam();
    ViewFixture f(2);
    f.tree->GetActiveTreeStruct();
    AImage* image = f.series->images[0].get();
    // A presentation state that is both applicable and active, so that a reset can be seen as its
    // active field going to 0.
    auto state = std::make_unique<CPresentationState>();
    state->applicable = 1;
    state->active = 1;
    image->presentationStates.push_back(std::move(state));
    // Setting up the tree may already have recorded frame calls; they are dropped so that the list
    // compared below starts empty.
    f.frame.calls.clear();
    f.tree->params.flags = c.flags;
    f.tree->FinishCommand(nullptr);
    // The message to the monitor window is posted, so it cannot be counted until the queue has
    // been processed.
    platform::ProcessPostedMessages();
    EXPECT_EQ(f.scoutLines.calls, c.scoutCalls);
    EXPECT_EQ(f.frame.calls, c.frameCalls);
    EXPECT_EQ(f.frame.monitor.Count(RwmUpdateMmSeries()), c.multiMonitorPosts);
    if (c.multiMonitorPosts > 0) {
        EXPECT_EQ(f.frame.monitor.messages.back().lParam, reinterpret_cast<platform::LPARAM>(f.window));
    }
    EXPECT_EQ(image->presentationStates[0]->active == 0, c.presentationReset);
}

// Bit 1 brackets the scout line work with a wait cursor but does nothing alone. Bits 8, 16 and 32
// each add their own call, followed by a redraw of the linked windows; 256 posts to the other
// monitors and 512 resets the presentation state. Bit 64 has no effect in this step.
INSTANTIATE_TEST_SUITE_P(
    Flags, AfterStepTest,
    ::testing::Values(
        AfterStepCase{"None", 0, {}, {}, 0, false},
        AfterStepCase{
            "ScoutLines", 8, {"SetReferenceWindow", "CalculateScoutLines", "RedrawLinkedWindows"}, {}, 0, false},
        AfterStepCase{"ScoutLinesWithWaitCursor",
                      9,
                      {"SetReferenceWindow", "CalculateScoutLines", "RedrawLinkedWindows"},
                      {"BeginWaitCursor", "EndWaitCursor"},
                      0,
                      false},
        AfterStepCase{"WaitCursorAlone", 1, {}, {}, 0, false},
        AfterStepCase{"SyncZoom", 16, {"SyncZoom", "RedrawLinkedWindows"}, {}, 0, false},
        AfterStepCase{"SyncLayout", 32, {"SyncLayout", "RedrawLinkedWindows"}, {}, 0, false},
        AfterStepCase{
            "Defaults", 396, {"SetReferenceWindow", "CalculateScoutLines", "RedrawLinkedWindows"}, {}, 1, false},
        AfterStepCase{"MultiMonitor", 256, {}, {}, 1, false}, AfterStepCase{"ResetPresentation", 512, {}, {}, 0, true},
        AfterStepCase{"ResetImagesOnlyBefore", 64, {}, {}, 0, false}),
    [](const ::testing::TestParamInfo<AfterStepCase>& info) { return std::string(info.param.name); });

// 48 is 16 + 32, both synchronisation bits. With both options off not even the redraw of the
// linked windows may happen, so the options have to be asked before the redraw is decided.
TEST(ImageToolTest, SynchronisationFollowsTheOptions)
{
    ViewFixture f(2);
    f.tree->GetActiveTreeStruct();
    f.tree->options.syncZoom = false;
    f.tree->options.syncFormat = false;
    f.tree->params.flags = 48;
    f.tree->FinishCommand(nullptr);
    EXPECT_TRUE(f.scoutLines.calls.empty());
}

// Walks through the eight orientation codes and compares each command with a table, then checks
// that sequences which cancel out really come back. The second part would catch a pair of wrong
// entries that a single step might hide.
TEST(ImageToolTest, FlipAndRotateMap)
{
    ViewFixture f(1);
    AImage* image = f.series->images[0].get();
    // Indexed by the code before the turn. The two tables are inverse to each other: clockwise
    // leads from 1 to 6, and counterClockwise leads from 6 back to 1. Changing an entry in one
    // needs the matching change in the other.
    const int clockwise[8] = {4, 6, 5, 7, 3, 1, 2, 0};
    const int counterClockwise[8] = {7, 5, 6, 4, 0, 2, 1, 3};
    for (int start = 0; start < 8; ++start) {
        struct Step {
            int command;
            int expected;
        };
        // A flip toggles one bit whatever the turn: left/right changes bit 1, so 5 becomes 4, and
        // top/bottom changes bit 2, so 5 becomes 7.
        const Step steps[] = {
            {36007, clockwise[start]}, {36006, counterClockwise[start]}, {36005, start ^ 1}, {36004, start ^ 2}};
        for (const Step& step : steps) {
            // Both fields are set because the code in force depends on the stored and the pending
            // orientation; a rest of the previous step in either would shift the start. The
            // assertion below confirms the start.
            image->orientationCode = start;
            image->pendingOrientation = 0;
            ASSERT_EQ(image->GetOrientationCode(), start);
            ASSERT_TRUE(f.tree->ImageTool(step.command, nullptr));
            EXPECT_EQ(image->GetOrientationCode(), step.expected) << "command " << step.command << " from " << start;
        }
        // Four clockwise turns, a turn and its reverse, and two flips of a kind give the start back.
        for (const std::vector<int>& sequence : std::vector<std::vector<int>>{
                 {36007, 36007, 36007, 36007}, {36007, 36006}, {36006, 36007}, {36005, 36005}, {36004, 36004}}) {
            image->orientationCode = start;
            image->pendingOrientation = 0;
            for (int command : sequence)
                ASSERT_TRUE(f.tree->ImageTool(command, nullptr));
            EXPECT_EQ(image->GetOrientationCode(), start) << "from " << start;
        }
    }
}

// Only cine state 1 blocks paging, whether it is the window itself or a linked one that has it;
// state 2 does not. A blocked command still returns true, because it was handled even though the
// page stays.
TEST(ImageToolTest, NoPagingWhileTheWindowOrALinkedOnePlays)
{
    ViewFixture f(10);
    f.window->SetLayout(5, 2, 2, 0, 1);
    // Shows the same series in the same viewer; it counts as linked once it is put into the scout
    // lines' list below.
    AWindow* other = ViewFixture::AddWindow(f.viewer, f.series);
    struct Case {
        int ownState;
        int linkedState;
        bool pages;
    };
    for (const Case& c : {Case{1, 0, false}, Case{0, 1, false}, Case{2, 0, true}, Case{0, 2, true}, Case{0, 0, true}}) {
        f.window->firstVisible = f.window->currentIndex = 0;
        f.window->cineState = c.ownState;
        other->cineState = c.linkedState;
        f.scoutLines.linked = {f.window, other};
        EXPECT_TRUE(f.tree->ImageTool(36002, nullptr));
        EXPECT_EQ(f.window->firstVisible, c.pages ? 4 : 0) << c.ownState << " " << c.linkedState;
    }
    // A study whose paging is locked stops the internal page command (flag 2) after the preparation.
    f.window->cineState = other->cineState = 0;
    f.window->firstVisible = f.window->currentIndex = 0;
    // The lock holds back the short number 4 but not 36002, which leads to the same page. The two
    // calls from the same start show the difference.
    f.study->PagingLocked = true;
    EXPECT_TRUE(f.tree->ImageTool(4, nullptr));
    EXPECT_EQ(f.window->firstVisible, 0);
    EXPECT_TRUE(f.tree->ImageTool(36002, nullptr));
    EXPECT_EQ(f.window->firstVisible, 4);
    platform::ProcessPostedMessages();
    EXPECT_GE(f.frame.monitor.Count(RwmUpdateStatusbarWindowsLevel()), 1);
}

// Command 36014 puts the two images side by side in an 800 x 400 window and one above the other in
// a 400 x 800 one. 36024 and 36025 have a fixed grid and must ignore the shape.
TEST(ImageToolTest, TwoPerPageFollowsTheWindowShape)
{
    for (const bool wide : {true, false}) {
        ViewFixture f(4, wide ? 800 : 400, wide ? 400 : 800);
        ASSERT_TRUE(f.tree->ImageTool(36014, nullptr));
        EXPECT_EQ(f.window->columns, wide ? 2 : 1);
        EXPECT_EQ(f.window->rows, wide ? 1 : 2);
        ASSERT_TRUE(f.tree->ImageTool(36024, nullptr));
        EXPECT_EQ(f.window->columns, 2);
        EXPECT_EQ(f.window->rows, 1);
        ASSERT_TRUE(f.tree->ImageTool(36025, nullptr));
        EXPECT_EQ(f.window->columns, 1);
        EXPECT_EQ(f.window->rows, 2);
    }
}

// One glass goes through the whole sequence, so each step starts from the state the previous one
// left: on, new zoom, off, on again at the menu point, radius, and movement.
TEST(ImageToolTest, MagnifierCommands)
{
    ViewFixture f(1);
    AScreen& s = *f.screen;
    f.tree->options.magGlassZoom = 3;
    // On: centred on the selected window's image area with the tree's zoom.
    ASSERT_TRUE(f.tree->ImageTool(36035, nullptr));
    EXPECT_TRUE(s.magnifierOn);
    EXPECT_EQ(s.magnifierZoom, 3);
    EXPECT_EQ(s.magnifierRect.x() + s.magnifierRect.width() / 2, f.window->innerLeft + f.window->innerWidth / 2);
    ASSERT_TRUE(f.tree->ImageTool(36040, nullptr));
    EXPECT_EQ(s.magnifierZoom, 5);
    // Off: the tree keeps the glass's zoom.
    ASSERT_TRUE(f.tree->ImageTool(36035, nullptr));
    EXPECT_FALSE(s.magnifierOn);
    EXPECT_EQ(f.tree->options.magGlassZoom, 5);
    // From the pop-up menu: centred where the menu opened.
    f.frame.popupMenuOpened = true;
    f.frame.popupMenuPoint = QPoint(200, 150);
    ASSERT_TRUE(f.tree->ImageTool(36035, nullptr));
    EXPECT_EQ(s.magnifierRect.x() + s.magnifierRect.width() / 2, 200);

    // The radius stays between 50 and half the smaller inner side.
    FormatParams p;
    // The radius is the distance from the glass centre to the point. Two pixels to the right would
    // give radius 2, which is raised to 50 and so to a width of 100.
    p.x = s.magnifierRect.x() + s.magnifierRect.width() / 2 + 2;
    p.y = s.magnifierRect.y() + s.magnifierRect.height() / 2;
    ASSERT_TRUE(f.tree->ImageTool(109, &p));
    EXPECT_EQ(s.magnifierRect.width(), 100);
    p.x = 10000;
    ASSERT_TRUE(f.tree->ImageTool(109, &p));
    // Halving before doubling repeats the integer arithmetic of the radius: for a smaller side of
    // 901 the width is 900.
    EXPECT_EQ(s.magnifierRect.width(), 2 * (std::min(s.innerWidth, s.innerHeight) / 2));

    // Moving towards a border stops the axis that would leave, the other still moves.
    s.SetMagnifierRadius(60);
    s.MoveMagnifierTo(QPoint(s.innerX + 5, 300));
    p = FormatParams();
    p.x = 100;
    p.y = 100;
    p.dx = 20;
    p.dy = -10;
    ASSERT_TRUE(f.tree->ImageTool(110, &p));
    EXPECT_EQ(s.magnifierRect.x() + s.magnifierRect.width() / 2, s.innerX + 5);
    EXPECT_EQ(s.magnifierRect.y() + s.magnifierRect.height() / 2, 310);
    // A point outside the test area moves nothing.
    p.x = s.innerX - 1;
    ASSERT_TRUE(f.tree->ImageTool(110, &p));
    EXPECT_EQ(s.magnifierRect.y() + s.magnifierRect.height() / 2, 310);
}

// The first point lies at about the middle of the window and gives the lower bound, width 60; the
// second is far outside and gives the upper one, twice half the smaller inner side.
TEST(ImageToolTest, LensRadiusStaysInItsBounds)
{
    ViewFixture f(1);
    LensLinks links;
    LinkForLens(f, links);
    f.tree->GetActiveTreeStruct();
    AWindow& w = *f.window;
    FormatParams p;
    p.x = w.x + w.innerWidth / 2;
    p.y = w.y + w.innerHeight / 2;
    ASSERT_TRUE(f.tree->ImageTool(123, &p));
    EXPECT_EQ(w.lensRect.width(), 60);
    p.x = 100000;
    ASSERT_TRUE(f.tree->ImageTool(123, &p));
    EXPECT_EQ(w.lensRect.width(), 2 * (std::min(w.innerWidth, w.innerHeight) / 2));
}

// ---- the trees of the process ----------------------------------------------------------------------

TEST(AllscreensListTest, RegistrationActivationAndOptions)
{
    ViewFixture a(2);
    ViewFixture b(3);
    // Held by reference so that the later size checks see the list as it is then and not a copy
    // from the start.
    const auto& list = Allscreens::GetAllscreensList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(a.tree->AddThisAllscreens());
    EXPECT_EQ(list.size(), 2u);

    // SetActive answers true only when the tree was not active yet. The repeated call must not
    // take the focus again, hence exactly one SetFocus below, and activating b has to clear the
    // flag of a.
    EXPECT_TRUE(a.tree->SetActive());
    EXPECT_FALSE(a.tree->SetActive());
    EXPECT_TRUE(a.tree->isActive);
    EXPECT_FALSE(b.tree->isActive);
    EXPECT_EQ(a.frame.Calls("SetFocus"), 1);
    EXPECT_TRUE(b.tree->SetActive());
    EXPECT_FALSE(a.tree->isActive);
    EXPECT_TRUE(b.screen->IsFocused());
    EXPECT_FALSE(a.screen->IsFocused());

    // Options and the series selection mode spread to the other trees. Both directions are tried,
    // a to b for the options and b to a for the mode.
    a.tree->options.keyNotes = false;
    a.tree->options.magGlassZoom = 6;
    a.tree->SyncOptions();
    EXPECT_FALSE(b.tree->options.keyNotes);
    EXPECT_EQ(b.tree->options.magGlassZoom, 6);
    b.tree->SetSeriesSelectMode(2);
    EXPECT_EQ(a.tree->seriesSelectMode, 2);
    EXPECT_TRUE(a.tree->IsCompareModeActive());

    auto windows = Allscreens::GetOpenedWindowsList();
    ASSERT_TRUE(windows);
    // The windows are expected in the order in which their trees were registered.
    EXPECT_EQ(*windows, (std::vector<AWindow*>{a.window, b.window}));
    EXPECT_TRUE(Allscreens::IsOpenedWindow(b.window));
    EXPECT_TRUE(Allscreens::IsOpenedViewer(a.viewer));
    AWindow stray;
    EXPECT_FALSE(Allscreens::IsOpenedWindow(&stray));

    // Removing the tree is enough to make its window count as not opened, although the fixture and
    // the window still exist.
    EXPECT_TRUE(a.tree->RemoveThisAllscreens());
    EXPECT_FALSE(a.tree->RemoveThisAllscreens());
    EXPECT_EQ(list.size(), 1u);
    EXPECT_FALSE(Allscreens::IsOpenedWindow(a.window));
}

// A study is recognised across trees by the key of its identity and not by its object: the study
// added to b is another object that carries the identity of a's study.
TEST(AllscreensListTest, OtherMonitorStudyOperations)
{
    ViewFixture a(2);
    ViewFixture b(2);
    // b shows a second study first; its second viewer shows a's study (same identity).
    a.study->id = CObjID("srv", "site", "1.2.840.1");
    b.study->id = CObjID("srv", "site", "1.2.840.2");
    AStudy* shared = b.patient.AddStudy(std::make_unique<AStudy>());
    shared->id = a.study->id;
    AViewer* second = b.screen->AddViewer(std::make_unique<AViewer>());
    second->study = shared;
    const std::string key = a.study->id.GetKey();
    EXPECT_TRUE(a.tree->IsStudyOpenedOnOtherMonitors(key));
    EXPECT_FALSE(b.tree->IsStudyOpenedOnOtherMonitors(b.study->id.GetKey()));
    std::vector<Allscreens*> called;
    // The callback is called for each tree found, with propagate 0, and the list below shows that
    // it is called for b alone and not for the asking tree.
    a.tree->SetActiveStudyOnOtherMonitors(key, [&](Allscreens* tree, int propagate) {
        EXPECT_EQ(propagate, 0);
        called.push_back(tree);
    });
    EXPECT_EQ(called, std::vector<Allscreens*>{b.tree.get()});
    // On b, making the study active means three things together: its viewer is selected, the page
    // is moved so that it starts at that viewer, and the patient's active study index follows. The
    // viewer and the study both have index 1 because they were added second.
    EXPECT_EQ(b.screen->selectedViewerIndex, 1);
    EXPECT_EQ(b.screen->pageStart, 1);
    EXPECT_EQ(b.patient.ActiveStudyIndex, 1);
}

}  // namespace
