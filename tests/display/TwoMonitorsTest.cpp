// Two image frames on two monitors: the offscreen platform simulates them from screens.json
// (this suite runs in a process of its own with that configuration). Each host frame sits on
// its own screen; the trees register, take the focus in turn, share their options, list their
// windows and find each other's studies.

#include "tests/display/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <memory>

namespace {

using vqview::ViewFixture;

class TwoMonitors : public ::testing::Test {
protected:
    void SetUp() override
    {
        screens_ = QGuiApplication::screens();
        if (screens_.size() < 2)
            GTEST_SKIP() << "needs QT_QPA_PLATFORM=offscreen:configfile=screens.json";
        for (int i = 0; i < 2; ++i) {
            const QRect area = screens_[i]->geometry();
            frames_[i] = std::make_unique<ViewFixture>(2, area.width(), area.height());
            frames_[i]->frame.setGeometry(area);
            frames_[i]->frame.screenNumber = i;
            frames_[i]->frame.show();
            frames_[i]->screen->caption.clear();
            frames_[i]->screen->ResetLayout(4);
        }
    }
    void TearDown() override
    {
        frames_[1].reset();
        frames_[0].reset();
    }
    // The screen title's colour as the widget shows it.
    QColor Title(int i)
    {
        ViewFixture& f = *frames_[i];
        f.screen->RenderToFrame(4, 1);
        return QColor(f.frame.grab().toImage().pixel(200, 12));
    }

    QList<QScreen*> screens_;
    std::unique_ptr<ViewFixture> frames_[2];
};

TEST_F(TwoMonitors, EachFrameOnItsScreenTakesTheFocusInTurn)
{
    EXPECT_EQ(frames_[0]->frame.screen(), screens_[0]);
    EXPECT_EQ(frames_[1]->frame.screen(), screens_[1]);
    ASSERT_EQ(Allscreens::GetAllscreensList().size(), 2u);
    EXPECT_EQ(frames_[1]->screen->outerWidth, 1024);

    const QColor focus(48, 0, 200);
    EXPECT_TRUE(frames_[0]->tree->SetActive());
    EXPECT_EQ(Title(0), focus);
    EXPECT_NE(Title(1), focus);
    EXPECT_TRUE(frames_[1]->tree->SetActive());
    EXPECT_NE(Title(0), focus);
    EXPECT_EQ(Title(1), focus);
    EXPECT_EQ(frames_[0]->frame.Calls("SetFocus"), 1);
    EXPECT_EQ(frames_[1]->frame.Calls("SetFocus"), 1);
}

TEST_F(TwoMonitors, OptionsWindowsAndStudiesAcrossTheMonitors)
{
    frames_[1]->tree->options.overlays = false;
    frames_[1]->tree->options.syncZoom = false;
    frames_[1]->tree->SyncOptions();
    EXPECT_FALSE(frames_[0]->tree->options.overlays);
    EXPECT_FALSE(frames_[0]->tree->options.syncZoom);

    auto windows = Allscreens::GetOpenedWindowsList();
    ASSERT_TRUE(windows);
    EXPECT_EQ(*windows, (std::vector<AWindow*>{frames_[0]->window, frames_[1]->window}));

    // The right monitor shows the left one's study as its second study.
    frames_[0]->study->id = CObjID("srv", "site", "1.2.840.10");
    frames_[1]->study->id = CObjID("srv", "site", "1.2.840.11");
    AStudy* shared = frames_[1]->patient.AddStudy(std::make_unique<AStudy>());
    shared->id = frames_[0]->study->id;
    frames_[1]->screen->AddViewer(std::make_unique<AViewer>())->study = shared;
    const std::string key = frames_[0]->study->id.GetKey();
    EXPECT_TRUE(frames_[0]->tree->IsStudyOpenedOnOtherMonitors(key));
    EXPECT_TRUE(frames_[1]->tree->IsStudyOpenedOnOtherMonitors(key));
    EXPECT_FALSE(frames_[0]->tree->IsStudyOpenedOnOtherMonitors(CObjID("srv", "site", "9.9").GetKey()));
    int calls = 0;
    frames_[0]->tree->SetActiveStudyOnOtherMonitors(key, [&](Allscreens* tree, int propagate) {
        EXPECT_EQ(tree, frames_[1]->tree.get());
        EXPECT_EQ(propagate, 0);
        ++calls;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(frames_[1]->screen->selectedViewerIndex, 1);
    EXPECT_EQ(frames_[1]->patient.ActiveStudyIndex, 1);

    // A window posted to the other monitor's frame is still open until its tree goes.
    AWindow* posted = frames_[1]->window;
    EXPECT_TRUE(Allscreens::IsOpenedWindow(posted));
    frames_[1].reset();
    EXPECT_FALSE(Allscreens::IsOpenedWindow(posted));
    EXPECT_EQ(Allscreens::GetAllscreensList().size(), 1u);
}

}  // namespace
