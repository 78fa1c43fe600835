// The cine player with an injected clock: timer periods of the rates, the step after a slow
// frame and the rings it records, every play mode at the ends of its range, the not-cached
// pacing, the measured rate and dropped share in the dialog, presets and speed texts of a copy
// of US-PAL-8-10x-echo.dcm given a recommended rate and trims by dcmodify (made here), the
// settings dialog's acceptance rules, linked windows, resizing, split multi-frame playback, and
// the real timers on the offscreen platform.

#include "display/PlayCineCtrl.h"
#include "display/PlayCineDialog.h"
#include "foundation/StringUtils.h"
#include "platform/DialogTemplate.h"
#include "tests/common/TestSupport.h"
#include "tests/display/ViewTestSupport.h"
#include "tests/imaging/ImagingTestTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vqview::ViewFixture;

// The fixture's window on a medium (so that the cache test looks at the files), its images all
// pointing at one real file, one cell per page; a player of its own on a clock of the test.
struct CineFixture : ViewFixture {
    explicit CineFixture(int images = 10) : ViewFixture(images)
    {
        media.OnMedium = true;
        patient.MediaSource = std::make_unique<MediaSourceInfo>(media);
        const fs::path file = vqtest::TestDataDir() / "MR_small.dcm";
        for (const auto& image : series->images) {
            image->fullLocalPath = file.string();
            image->fileName = file.filename().string();
        }
        window->SetLayout(2, 1, 1, 1, 1);
        tree->GetActiveTreeStruct();
        player.SetClock([this] { return now; });
    }
    ~CineFixture()
    {
        player.DestroyDialog();
        for (const auto& w : viewer->windows)
            player.StopWindowTimer(w.get());
    }

    // Plays the window from the dialog.
    void Play(AWindow* w)
    {
        player.Show(w, 0);
        ASSERT_EQ(player.GetCurrentWindow(), w);
        player.OnPlay();
        ASSERT_EQ(w->cineState, 1);
    }
    // One tick at the time given; the frame is drawn `drawMs` later.
    void Tick(AWindow* w, std::uint32_t at, std::uint32_t drawMs = 0)
    {
        now = at;
        player.SetNextFrame(w);
        now = at + drawMs;
        player.RenderWindow(w);
    }
    std::string Text(int id) const
    {
        const auto* label = dynamic_cast<QLabel*>(player.Control(id));
        return label != nullptr ? label->text().toStdString() : std::string("<none>");
    }

    MediaSourceInfo media;
    PlayCineCtrl player;
    std::uint32_t now = 1000;
};

// Display caches for every cell: the range then counts as cached.
void DrawEveryCell(AWindow* w)
{
    const int first = w->firstVisible;
    for (const auto& cell : w->cells) {
        AImage* image = cell->GetImage();
        if (image != nullptr && !image->IsMetaInfoLoaded())
            image->LoadImageMetaInfo(false);
        if (image != nullptr && !image->ArePixelsLoaded())
            image->LoadPixelData();
    }
    for (int i = 0; i < w->GetCellCount(); ++i) {
        w->firstVisible = i;
        w->ResetLayout(1);
        w->Render(2, true, true, false);
    }
    w->firstVisible = first;
    w->ResetLayout(1);
}

// A multi-frame file expanded into one cell per frame, on a medium.
struct FramesFixture : CineFixture {
    explicit FramesFixture(const fs::path& file) : CineFixture(0)
    {
        auto image = std::make_unique<AImage>();
        image->fullLocalPath = file.string();
        image->fileName = file.filename().string();
        image->objectKind = kObjectImage;
        series->AddImage(std::move(image));
        viewer->windows.clear();
        window = AddWindow(viewer, series);
        settings.SplitSeries = false;
        screen->ResetLayout(4);
        bool split = false;
        window->ExpandMultiFrameImages(split);
        window->SetLayout(2, 1, 1, 1, 1);
        tree->GetActiveTreeStruct();
    }
};

// ---- rates and timers ----------------------------------------------------------------------------------

struct RateCase {
    const char* name;
    double typed;
    double rate;
    int period;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CineRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(CineRateTest, RateGivesThePeriod)
{
    const RateCase& c = GetParam();
    CineFixture f;
    f.Play(f.window);
    auto* combo = dynamic_cast<QComboBox*>(f.player.Control(cinedlg::IDC_RATE_COMBO));
    ASSERT_NE(combo, nullptr);
    combo->setEditText(QString::number(c.typed));
    f.player.OnKillfocusFrameRatePreset();
    EXPECT_DOUBLE_EQ(f.window->cineRate, c.rate);
    bool firstPending = false;
    EXPECT_EQ(PlayCineCtrl::TimerPeriod(f.window, &firstPending), c.period);
    EXPECT_TRUE(firstPending);  // the first tick comes after 300 ms
    auto* slider = dynamic_cast<QSlider*>(f.player.Control(cinedlg::IDC_RATE_SLIDER));
    EXPECT_EQ(slider->value(), static_cast<int>(c.rate * 10));
}

INSTANTIATE_TEST_SUITE_P(Rates, CineRateTest,
                         ::testing::Values(RateCase{"TwentyFive", 25, 25, 40}, RateCase{"SevenAndAHalf", 7.5, 7.5, 133},
                                           RateCase{"HalfIsReplacedByTheDefault", 0.5, 25, 40},
                                           RateCase{"AboveAHundredToo", 120, 25, 40}),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST(PlayCineCtrlTest, FormatsAndSpeedTexts)
{
    EXPECT_EQ(PlayCineCtrl::FormatFrameRate(12.6), "13");
    EXPECT_EQ(PlayCineCtrl::FormatFrameRate(25), "25");
    EXPECT_EQ(PlayCineCtrl::FormatFrameRate(7.5), "7.5");
    EXPECT_EQ(PlayCineCtrl::FormatFrameRate(10.5), "11");
    EXPECT_EQ(PlayCineCtrl::FormatFrameRate(9.5), "9.5");
    EXPECT_EQ(PlayCineCtrl::FormatFrameRate(10), "10");
    EXPECT_EQ(PlayCineCtrl::GetSpeedText(30, 30), " (real speed)");
    EXPECT_EQ(PlayCineCtrl::GetSpeedText(15, 30), " (half speed)");
    EXPECT_EQ(PlayCineCtrl::GetSpeedText(7.5, 30), " (quarter speed)");
    EXPECT_EQ(PlayCineCtrl::GetSpeedText(20, 30), "");
    EXPECT_EQ(PlayCineCtrl::GetSpeedText(30, 0), "");
    EXPECT_DOUBLE_EQ(PlayCineCtrl::LeadingNumber("7.5 (quarter speed)"), 7.5);
    EXPECT_DOUBLE_EQ(PlayCineCtrl::LeadingNumber(" 30fps"), 30);
    EXPECT_DOUBLE_EQ(PlayCineCtrl::LeadingNumber("fast"), 0);
}

// ---- stepping ------------------------------------------------------------------------------------------------

TEST(PlayCineCtrlTest, ASlowFrameStepsSeveralImagesAndCountsTheDropped)
{
    VQ_REQUIRE_TESTDATA();
    imgtest::RegisterDecoders();
    FramesFixture f(vqtest::TestDataDir() / "US-PAL-8-10x-echo.dcm");
    ASSERT_EQ(f.window->GetCellCount(), 10);
    f.Play(f.window);
    DrawEveryCell(f.window);
    f.window->cineNotCached = !f.window->AreImagesCached(f.window->cineFirst, f.window->cineLast);
    ASSERT_FALSE(f.window->cineNotCached);
    f.player.SetFrameRate(25);
    ASSERT_EQ(f.window->firstVisible, 0);
    f.Tick(f.window, 1000, 90);  // the first step: one image
    EXPECT_EQ(f.window->firstVisible, 1);
    f.Tick(f.window, 1100, 10);  // the last frame took 90 ms at 40 ms per frame: 3 images
    EXPECT_EQ(f.window->firstVisible, 4);
    int step = 0, dropped = 0;
    ASSERT_TRUE(f.window->frameTimes[1].GetLast(step));
    ASSERT_TRUE(f.window->frameTimes[2].GetLast(dropped));
    EXPECT_EQ(step, 3);
    EXPECT_EQ(dropped, 2);
    // Measured rate: 2 entries over 100 ms at the third step.
    f.Tick(f.window, 1140, 10);
    EXPECT_DOUBLE_EQ(f.window->cineMeasuredRate, 2 * 1000.0 / 140);
    EXPECT_EQ(f.window->firstVisible, 5);
    // Dropped share over the rings: steps 1 + 3 + 1, dropped 0 + 2 + 0.
    EXPECT_DOUBLE_EQ(PlayCineCtrl::DroppedShare(f.window), 200.0 / 5);
    f.player.UpdateControls();
    EXPECT_EQ(f.Text(cinedlg::IDC_RATE_TEXT), "dropped frames: 40.0%");
}

TEST(PlayCineCtrlTest, WhileNotCachedEveryStepIsOneAndTheRingsStay)
{
    CineFixture f;
    f.Play(f.window);
    ASSERT_TRUE(f.window->cineNotCached);  // constructed images have no display data
    f.Tick(f.window, 1000, 90);
    f.Tick(f.window, 1100, 90);
    f.Tick(f.window, 1200, 90);
    EXPECT_EQ(f.window->firstVisible, 3);
    EXPECT_EQ(f.window->frameTimes[1].GetCount(), 0);
    EXPECT_EQ(f.window->frameTimes[2].GetCount(), 0);
    f.player.UpdateControls();
    EXPECT_EQ(f.Text(cinedlg::IDC_RATE_TEXT), "FPS: " + StrFormat("%.1f", 2 * 1000.0 / 200));
    EXPECT_TRUE(f.player.Control(cinedlg::IDC_BUFFERING)->isVisibleTo(f.player.Dialog()));
    EXPECT_TRUE(f.player.Control(cinedlg::IDC_PROGRESS)->isVisibleTo(f.player.Dialog()));
    // Too large for the memory: the label changes, the bar goes, the warning shows.
    f.player.MarkSeriesTooLarge();
    f.player.UpdateControls();
    EXPECT_EQ(f.Text(cinedlg::IDC_BUFFERING), "Series is too large to cache it completely.");
    EXPECT_FALSE(f.player.Control(cinedlg::IDC_PROGRESS)->isVisibleTo(f.player.Dialog()));
    EXPECT_TRUE(f.player.WarningShown());
}

struct ModeCase {
    const char* name;
    int mode;
    int from;
    int to;
    int state;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CineModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CineModeTest, AtTheEndOfTheRange)
{
    const ModeCase& c = GetParam();
    CineFixture f;
    f.Play(f.window);
    f.window->cineFirst = 2;
    f.window->cineLast = 6;
    f.window->cineMode = c.mode;
    f.window->firstVisible = c.from;
    f.Tick(f.window, 2000);
    EXPECT_EQ(f.window->firstVisible, c.to);
    EXPECT_EQ(f.window->cineState, c.state);
    if (c.state == 0) {
        // The next tick in state 0 stops the timer and the window leaves the played list.
        f.player.TimerCallback(f.window);
        EXPECT_EQ(f.window->cineTimer, nullptr);
        EXPECT_TRUE(f.player.GetPlayedWindows().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CineModeTest,
                         ::testing::Values(ModeCase{"ForwardStopsOnTheLast", 0, 6, 6, 0},
                                           ModeCase{"ForwardGoesOn", 0, 4, 5, 1},
                                           ModeCase{"ReverseStopsOnTheFirst", 1, 2, 2, 0},
                                           ModeCase{"ForwardCycleJumpsToTheFirst", 2, 6, 2, 1},
                                           ModeCase{"ReverseCycleJumpsToTheLast", 3, 2, 6, 1}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(PlayCineCtrlTest, PlayingStartsWhereTheModeSaysAndPauseKeepsTheIndex)
{
    CineFixture f;
    f.player.Show(f.window, 0);
    f.window->cineMode = 3;
    f.player.OnPlay();
    EXPECT_EQ(f.window->firstVisible, 9);
    EXPECT_EQ(f.window->cinePlayedFrom, 9);
    f.Tick(f.window, 1000);
    f.player.OnPause();
    EXPECT_EQ(f.window->cineState, 2);
    f.player.OnMMTimer(f.window);  // paused: nothing moves
    EXPECT_EQ(f.window->firstVisible, 8);
    f.player.OnPlay();
    EXPECT_EQ(f.window->firstVisible, 8);
    EXPECT_EQ(f.window->cinePlayedFrom, 9);
    f.player.TogglePlay();
    EXPECT_EQ(f.window->cineState, 0);
}

// ---- windows that cannot play -----------------------------------------------------------------------------------

TEST(PlayCineCtrlTest, OneImageOrAMissingFileDisablesTheControls)
{
    CineFixture one(1);
    one.player.Show(one.window, 0);
    EXPECT_EQ(one.player.GetCurrentWindow(), nullptr);
    EXPECT_FALSE(one.player.Control(cinedlg::IDC_PLAY)->isEnabled());
    EXPECT_FALSE(one.player.Control(cinedlg::IDC_SETTINGS)->isEnabled());
    EXPECT_EQ(one.Text(cinedlg::IDC_START_FRAME), "");

    CineFixture missing;
    missing.series->images[3]->fullLocalPath = "/nonexistent/file.dcm";
    missing.player.Show(missing.window, 0);
    EXPECT_EQ(missing.player.GetCurrentWindow(), nullptr);
    EXPECT_FALSE(missing.player.Control(cinedlg::IDC_STOP)->isEnabled());
}

TEST(PlayCineCtrlTest, ALinkedWindowPlayingDisablesTheControls)
{
    CineFixture f;
    AWindow* other = ViewFixture::AddWindow(f.viewer, f.series);
    f.scoutLines.linked = {f.window, other};
    other->cineState = 2;
    f.player.Show(f.window, 0);
    EXPECT_FALSE(f.player.Control(cinedlg::IDC_PLAY)->isEnabled());
    f.player.OnPlay();
    EXPECT_EQ(f.window->cineState, 0);
    other->cineState = 0;
    f.player.UpdateControls();
    EXPECT_TRUE(f.player.Control(cinedlg::IDC_PLAY)->isEnabled());
    EXPECT_TRUE(f.player.Control(cinedlg::IDC_SETTINGS)->isEnabled());
    f.player.OnPlay();
    EXPECT_EQ(f.window->cineState, 1);
    EXPECT_FALSE(f.player.Control(cinedlg::IDC_SETTINGS)->isEnabled());
    EXPECT_TRUE(f.player.Control(cinedlg::IDC_STOP_ALL)->isEnabled());
    EXPECT_EQ(f.player.GetPlayedWindowsCount(), 1);
}

TEST(PlayCineCtrlTest, ResizingAPlayingWindowStopsIt)
{
    CineFixture f;
    f.Play(f.window);
    f.player.TimerCallback(f.window);
    EXPECT_EQ(f.window->cineState, 1);
    f.screen->outerWidth -= 100;
    f.screen->ResetLayout(4);
    f.player.TimerCallback(f.window);
    EXPECT_EQ(f.window->cineState, 0);
    EXPECT_EQ(f.window->cineTimer, nullptr);
    EXPECT_EQ(f.player.GetPlayedWindowsCount(), 0);
}

TEST(PlayCineCtrlTest, StopAllStopsEveryWindowAtOnce)
{
    CineFixture f;
    AWindow* other = ViewFixture::AddWindow(f.viewer, f.series);
    f.screen->ResetLayout(4);
    other->SetLayout(2, 1, 1, 1, 1);
    f.Play(f.window);
    f.Play(other);
    f.player.OnPause();
    int played = 0, paused = 0, stopped = 0;
    f.player.GetPlaybackStates(played, paused, stopped);
    EXPECT_EQ(played, 1);
    EXPECT_EQ(paused, 1);
    f.player.StopAllAndWait();
    EXPECT_EQ(f.window->cineState, 0);
    EXPECT_EQ(other->cineState, 0);
    EXPECT_TRUE(f.player.GetPlayedWindows().empty());
    EXPECT_EQ(f.window->cineTimer, nullptr);
    EXPECT_EQ(other->cineTimer, nullptr);
    // The message of the monitor frame destroys the program's player dialog.
    PlayCineCtrl::Instance().Show(nullptr, 0);
    EXPECT_TRUE(PlayCineCtrl::Instance().IsCreated());
    OnDestroyCineMessage(1, 0);
    EXPECT_FALSE(PlayCineCtrl::Instance().IsCreated());
}

// ---- the recommended rate, trims and settings --------------------------------------------------------------------

TEST(PlayCineCtrlTest, RecommendedRateAndTrimsOfAFileGivePresetsAndTheRange)
{
    VQ_REQUIRE_TESTDATA();
    imgtest::RegisterDecoders();
    ASSERT_TRUE(imgtest::HaveTool("dcmodify"));
    vqtest::TempDir dir;
    const fs::path copy = dir.path() / "echo.dcm";
    fs::copy_file(vqtest::TestDataDir() / "US-PAL-8-10x-echo.dcm", copy);
    ASSERT_EQ(imgtest::Run({"dcmodify", "-q", "-nb", "-i", "(0008,2144)=30", "-i", "(0008,2142)=5", "-i",
                            "(0008,2143)=20", copy.string()}),
              0);
    FramesFixture f(copy);
    ASSERT_EQ(f.window->GetCellCount(), 10);
    f.player.Show(f.window, 0);
    ASSERT_EQ(f.player.GetCurrentWindow(), f.window);
    EXPECT_EQ(f.window->cineFirst, 4);
    EXPECT_EQ(f.window->cineLast, 9);
    EXPECT_EQ(f.Text(cinedlg::IDC_START_FRAME), "5");
    EXPECT_EQ(f.Text(cinedlg::IDC_END_FRAME), "10");
    EXPECT_DOUBLE_EQ(f.window->cineRecommendedRate, 30);
    auto* combo = dynamic_cast<QComboBox*>(f.player.Control(cinedlg::IDC_RATE_COMBO));
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"30 (real speed)", "15 (half speed)", "7.5 (quarter speed)", "60", "30",
                                               "25", "15", "7.5"}));
    EXPECT_EQ(combo->currentText().toStdString(), "30 (real speed)");
    combo->setCurrentIndex(1);
    f.player.OnSelchangeFrameRatePreset();
    EXPECT_DOUBLE_EQ(f.window->cineRate, 15);
    EXPECT_EQ(combo->currentText().toStdString(), "15 (half speed)");
    // Shown again for a window of the same recommended rate: the rate it had is kept.
    f.player.Show(f.window, 0);
    EXPECT_DOUBLE_EQ(f.window->cineRate, 15);
}

TEST(PlayCineCtrlTest, SettingsAcceptOnlyARangeInsideTheWindow)
{
    CineFixture f;
    f.window->cineFirst = 1;
    f.window->cineLast = 5;
    f.window->cineMode = 2;
    CineSettingsDlg dialog(f.window, nullptr);
    EXPECT_EQ(dialog.Start(), 2);
    EXPECT_EQ(dialog.End(), 6);
    EXPECT_EQ(dialog.Mode(), 2);
    EXPECT_FALSE(dialog.SpinStart(-2));  // 0
    EXPECT_TRUE(dialog.SpinStart(-1));   // 1
    EXPECT_FALSE(dialog.SpinStart(5));   // 6 = end
    EXPECT_TRUE(dialog.SpinStart(4));    // 5
    EXPECT_FALSE(dialog.SpinEnd(-1));    // 5 = start
    EXPECT_TRUE(dialog.SpinEnd(4));      // 10 = cells
    EXPECT_FALSE(dialog.SpinEnd(1));     // 11
    // Typed values: an unacceptable start becomes 1, an unacceptable end the cell count.
    auto* start = platform::GetDlgItemAs<QLineEdit>(dialog, CineSettingsDlg::IDC_START);
    auto* end = platform::GetDlgItemAs<QLineEdit>(dialog, CineSettingsDlg::IDC_END);
    start->setText("12");
    dialog.KillFocusStart();
    EXPECT_EQ(dialog.Start(), 1);
    end->setText("0");
    dialog.KillFocusEnd();
    EXPECT_EQ(dialog.End(), 10);
    end->setText("7");
    dialog.KillFocusEnd();
    EXPECT_EQ(dialog.End(), 7);
    dialog.SetMode(0);
    dialog.Apply();
    EXPECT_EQ(f.window->cineFirst, 0);
    EXPECT_EQ(f.window->cineLast, 6);
    EXPECT_EQ(f.window->cineMode, 0);

    // Through the player: OK writes the range and the controls show it.
    f.player.Show(f.window, 0);
    f.player.settingsRunner = [](CineSettingsDlg& d) {
        d.SetMode(1);
        return true;
    };
    f.player.OnSettings();
    EXPECT_EQ(f.window->cineMode, 1);
    EXPECT_EQ(f.Text(cinedlg::IDC_MODE), "Reverse");
}

// ---- split multi-frame playback ---------------------------------------------------------------------------------

TEST(PlayCineCtrlTest, SplitMultiFramePlaybackPutsTheCellsBack)
{
    // Three windows of one image each, shown one at a time: the player plays the three images
    // as one cine in the first window and gives the window its own cell back at the stop.
    CineFixture f(0);
    f.viewer->windows.clear();
    std::vector<AWindow*> windows;
    for (int i = 0; i < 3; ++i) {
        ASeries* s = f.study->AddSeries(std::make_unique<ASeries>());
        AImage* image = s->AddImage(vqview::MakeImage(40 + i));
        image->fullLocalPath = (vqtest::TestDataDir() / "MR_small.dcm").string();
        image->fileName = "MR_small.dcm";
        AWindow* w = ViewFixture::AddWindow(f.viewer, s);
        w->multiFrameWindow = true;
        windows.push_back(w);
    }
    f.viewer->SetLayout(2, 1, 1, 1, 1);
    f.screen->ResetLayout(4);
    for (AWindow* w : windows)
        w->SetLayout(2, 1, 1, 1, 1);
    f.tree->GetActiveTreeStruct();
    AWindow* first = windows[0];
    ASSERT_TRUE(f.player.IsSplitMultiFrameWindow(first));
    AImagearea* own = first->cells[0].get();
    // One image of its own, but the gathered cells can play.
    ASSERT_TRUE(f.player.IsValidWindowForCine(first));
    f.player.Show(first, 0);
    ASSERT_EQ(f.player.GetCurrentWindow(), first);
    EXPECT_EQ(first->cineFirst, 0);
    EXPECT_EQ(first->cineLast, 2);
    f.player.OnPlay();
    ASSERT_EQ(first->cineState, 1);
    ASSERT_EQ(first->GetCellCount(), 3);
    EXPECT_NE(first->cells[0].get(), own);
    EXPECT_EQ(first->cells[1]->GetImage(), windows[1]->cells[0]->GetImage());
    EXPECT_EQ(first->cells[2]->window, first);
    first->cineState = 0;
    f.player.TimerCallback(first);
    ASSERT_EQ(first->GetCellCount(), 1);
    EXPECT_EQ(first->cells[0].get(), own);
    EXPECT_EQ(first->firstVisible, 0);
    EXPECT_TRUE(f.player.GetPlayedWindows().empty());
}

// ---- real timers -----------------------------------------------------------------------------------------------------

TEST(PlayCineCtrlTest, RealTimerFirstTickAfterAboutThreeHundredMilliseconds)
{
    CineFixture f;
    f.player.SetClock({});
    f.player.Show(f.window, 0);
    f.player.SetFrameRate(10);
    const auto start = std::chrono::steady_clock::now();
    f.player.OnPlay();
    ASSERT_EQ(PlayCineCtrl::TimerPeriod(f.window), 100);
    // Nothing before the first tick: well below 300 ms nothing has moved.
    QTest::qWait(100);
    const auto early = std::chrono::steady_clock::now() - start;
    if (early < std::chrono::milliseconds(250)) {
        EXPECT_EQ(f.window->firstVisible, 0);
    }
    // Then it advances (generous bounds: the suite also runs under the sanitizers).
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.window->firstVisible >= 3; }, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    f.player.OnStop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.window->cineTimer == nullptr; }, 10000));
}

}  // namespace
