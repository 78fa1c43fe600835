// Multi-frame images in series windows, on the real multi-frame files of the test data
// (US-PAL-8-10x-echo.dcm, ten ultrasound frames; emri_small.dcm, ten MR frames): frames
// expanded into cells with SplitSeries off, images split into windows of their own with it on.

#include "foundation/StringUtils.h"
#include "tests/common/TestSupport.h"
#include "tests/display/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vqview::ViewFixture;

// A series of file images (their attributes not read yet) in the fixture's study and a window
// of one cell per image; the fixture's own window is left empty.
struct MultiFrameFixture : ViewFixture {
    explicit MultiFrameFixture(const std::vector<std::string>& files) : ViewFixture(0)
    {
        for (const std::string& name : files) {
            auto image = std::make_unique<AImage>();
            const fs::path path = vqtest::TestDataDir() / name;
            image->fullLocalPath = path.string();
            image->fileName = path.filename().string();
            image->objectKind = kObjectImage;
            series->AddImage(std::move(image));
        }
        viewer->windows.clear();
        window = AddWindow(viewer, series);
        screen->ResetLayout(4);
    }
};

TEST(MultiFrameTest, FramesBecomeCellsWithSplitSeriesOff)
{
    VQ_REQUIRE_TESTDATA();
    MultiFrameFixture f({"US-PAL-8-10x-echo.dcm", "emri_small.dcm"});
    f.settings.SplitSeries = false;
    bool split = true;
    ASSERT_TRUE(f.window->ExpandMultiFrameImages(split));
    EXPECT_FALSE(split);
    EXPECT_EQ(f.series->MultiFrameNumber, 1);
    ASSERT_EQ(f.window->GetCellCount(), 20);
    ASSERT_EQ(f.series->images.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        const AImagearea* cell = f.window->cells[i].get();
        const int frame = i % 10;
        EXPECT_EQ(cell->frameNumber, frame) << i;
        EXPECT_EQ(cell->GetImage()->currentFrame, frame) << i;
        EXPECT_EQ(cell->GetImage()->fileName, i < 10 ? "US-PAL-8-10x-echo.dcm" : "emri_small.dcm");
        EXPECT_EQ(cell->caption, frame == 0 ? "" : "Multi-Frame Image " + std::to_string(frame + 1)) << i;
        // The copies are images of the same series, in the series' list at the cell's place.
        EXPECT_EQ(cell->GetImage()->parentSeries, f.series);
        EXPECT_EQ(f.series->images[i].get(), cell->GetImage()) << i;
    }
    // Expanded once: a second pass adds nothing; the window stays a normal one.
    ASSERT_TRUE(f.window->ExpandMultiFrameImages(split));
    EXPECT_EQ(f.window->GetCellCount(), 20);
    EXPECT_FALSE(f.window->multiFrameWindow);
    f.window->SetLayout(5, 2, 2, 0, 1);
    f.window->UpdateCaption();
    EXPECT_EQ(f.window->GetTitleCaption(), f.window->captionPrefix + "img 1 to 4 of 20");
}

TEST(MultiFrameTest, ImagesBecomeWindowsWithSplitSeriesOn)
{
    VQ_REQUIRE_TESTDATA();
    MultiFrameFixture f({"emri_small.dcm", "US-PAL-8-10x-echo.dcm"});
    ASSERT_TRUE(f.settings.SplitSeries.load());
    // The viewer's draw splits the window, asks the monitor frame to redraw everything and drops
    // the input queued meanwhile.
    EXPECT_EQ(f.viewer->Draw(3, 1, 1, 0), 0);
    platform::ProcessPostedMessages();
    EXPECT_EQ(f.frame.monitor.Count(RwmMultiFrameRefresh()), 1);
    EXPECT_EQ(f.frame.Calls("PurgePendingInput"), 1);
    ASSERT_EQ(f.viewer->GetWindowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        AWindow* w = f.viewer->windows[i].get();
        EXPECT_TRUE(w->multiFrameWindow);
        EXPECT_EQ(w->imageNumber, i);
        EXPECT_EQ(w->imageCount, 2);
        ASSERT_EQ(w->GetCellCount(), 1);
        EXPECT_EQ(w->viewer, f.viewer);
        EXPECT_EQ(w->cells[0]->window, w);
    }
    // Each window then shows its image's frames as cells.
    AWindow* second = f.viewer->windows[1].get();
    f.screen->ResetLayout(4);
    f.viewer->Draw(3, 1, 1, 0);
    EXPECT_EQ(second->GetCellCount(), 10);
    second->SetLayout(2, 1, 1, 1, 1);
    second->firstVisible = 3;
    second->UpdateCaption();
    EXPECT_EQ(second->GetTitleCaption(), StrFormat("Ser#%d, Im 2 of 2, Frm 4 of 10", second->seriesNumber));
    platform::ProcessPostedMessages();
    EXPECT_EQ(f.frame.monitor.Count(RwmMultiFrameRefresh()), 1);
}

TEST(MultiFrameTest, SplittingThreeImagesNumbersTheWindows)
{
    VQ_REQUIRE_TESTDATA();
    MultiFrameFixture f({"US-PAL-8-10x-echo.dcm", "emri_small.dcm", "US-PAL-8-10x-echo.dcm"});
    for (const auto& image : f.series->images)
        ASSERT_TRUE(image->LoadImageMetaInfo(false));
    EXPECT_EQ(f.window->ApplyMultiFrameSplit(0, 3), 3);
    ASSERT_EQ(f.viewer->GetWindowCount(), 3);
    // Windows in image number order (emri_small has Instance Number 1, the echo 24), then numbered.
    std::vector<std::string> captions;
    for (const auto& w : f.viewer->windows) {
        w->UpdateCaption();
        w->cellsPerPage = 1;
        captions.push_back(w->GetMultiFrameCaption());
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"Ser#301, Im 1 of 3, Frm 1 of 1", "Ser#5829, Im 2 of 3, Frm 1 of 1",
                                                  "Ser#5829, Im 3 of 3, Frm 1 of 1"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.viewer->windows[i]->imageNumber, i);
        EXPECT_EQ(f.viewer->windows[i]->cells[0]->orderNumber, i);
        EXPECT_EQ(f.viewer->windows[i]->cells[0]->frameNumber, 0);
    }
    // The Instance Numbers stay as the files have them.
    EXPECT_EQ(f.viewer->windows[0]->cells[0]->GetImage()->imgnum, 1);
    EXPECT_EQ(f.viewer->windows[1]->cells[0]->GetImage()->imgnum, 24);
    EXPECT_EQ(f.viewer->windows[2]->cells[0]->GetImage()->imgnum, 24);
    // Ranges that leave the cells split nothing.
    EXPECT_EQ(f.viewer->windows[0]->ApplyMultiFrameSplit(0, 2), 0);
    EXPECT_EQ(f.viewer->windows[0]->ApplyMultiFrameSplit(-1, 1), 0);
}

TEST(MultiFrameTest, AWindowSplitOverMonitorsAsksTheMonitorFrame)
{
    VQ_REQUIRE_TESTDATA();
    MultiFrameFixture f({"emri_small.dcm"});
    f.window->splitOverMonitors = true;
    const platform::UINT message = RwmSplitMultimonitorSeries();
    bool split = false;
    f.frame.monitor.answers[message] = 0;
    EXPECT_FALSE(f.window->ExpandMultiFrameImages(split));
    f.frame.monitor.answers[message] = 1;
    EXPECT_TRUE(f.window->ExpandMultiFrameImages(split));
    ASSERT_EQ(f.frame.monitor.Count(message), 2);
    EXPECT_EQ(f.frame.monitor.messages.back().wParam, reinterpret_cast<platform::WPARAM>(f.window));
    EXPECT_EQ(f.window->GetCellCount(), 1);
    // An empty slot of a group shows nothing and splits nothing.
    f.window->splitOverMonitors = false;
    f.window->emptySlot = true;
    EXPECT_TRUE(f.window->ExpandMultiFrameImages(split));
    EXPECT_EQ(f.viewer->GetWindowCount(), 1);
}

}  // namespace
