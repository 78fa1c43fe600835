// The monitor selection view on the offscreen platform with one, two and three frames in the
// program's list (the frames are the tests' recording frames): its buttons and their places,
// the clicks on monitors, links and "All", the selection written into the profile by the
// configuration's writer and read back at a new log-in, and the DICOMDIR icons from pixels.

#include "browser/MonitorSelectionFormView.h"

#include "browser/BrowserPictures.h"
#include "config/DataFromINI.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/common/Screenshot.h"
#include "tests/config/UserProfileFixture.h"

#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The view reads the entries through a callback, and the entries point to frames owned by frames_.
// Members are destroyed in reverse order, so view_ is declared last to go before the data it uses.
class MonitorSelectionFormViewTest : public vqtest::UserProfileTest {
protected:
    void TearDown() override { view_.reset(); }
    // A view of frame `own` among `count` frames, 120 × 60 pixels.
    void Make(int count, int own = 0)
    {
        entries_.clear();
        frames_.clear();
        for (int k = 0; k < count; ++k) {
            frames_.push_back(std::make_unique<vqtest::FakeFrame>());
            entries_.push_back({frames_.back().get(), false, false});
        }
        view_ = std::make_unique<CMonitorSelectionFormView>();
        // The callback returns the current contents of entries_ each time it is called, so a test
        // can change a flag later and have the view pick it up on its next update.
        view_->SetFrames(frames_[static_cast<std::size_t>(own)].get(), own, [this] { return entries_; });
        // The size has to be set before InitButtons, because the button places are worked out from
        // it.
        view_->resize(120, 60);
        ASSERT_TRUE(view_->InitButtons());
        // Loads the stored selection into the new buttons. The profile test relies on this call to
        // see its selection again.
        view_->UpdateButtonStates();
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }
    void Click(int index) { QTest::mouseClick(view_->Button(index), Qt::LeftButton); }
    // The toggle states of every button, "1" or "0" each.
    std::string States() const
    {
        // Buttons alternate between monitors and links from left to right, so monitor k (from 0)
        // is button 2k. With three frames, "11100" means monitors 1 and 2 and the link between
        // them. The "All" button is not part of the string.
        std::string states;
        for (int i = 0; i < view_->ButtonCount(); ++i)
            states += view_->Button(i)->m_bSelected ? '1' : '0';
        return states;
    }

    std::vector<std::unique_ptr<vqtest::FakeFrame>> frames_;
    std::vector<MonitorFrameEntry> entries_;
    std::unique_ptr<CMonitorSelectionFormView> view_;
};

TEST_F(MonitorSelectionFormViewTest, ButtonsFollowTheLayoutFormula)
{
    // In the formula below, n is the number of buttons, links included, and divisions drop the
    // remainder. Two frames give 3 buttons: d = 123 / 7 = 17, so a monitor takes 51 and a link 17,
    // each drawn 3 narrower as 48 and 14. The left edges follow as 3, 3 + 51 = 54 and 54 + 17 =
    // 71.
    struct Case {
        int frames;
        std::vector<QRect> buttons;
        bool allShown;
        QRect all;
    };
    // 120 × 60: d = 123 / (4 × (n / 2) + 3); monitors 3d, links d; the "All" row H / 3 high.
    const std::vector<Case> cases = {
        {1, {{1, 2, 120, 35}}, true, {1, 40, 120, 20}},
        {2, {{3, 2, 48, 58}, {54, 2, 14, 58}, {71, 2, 48, 58}}, false, {}},
        {3, {{2, 2, 30, 35}, {35, 2, 8, 35}, {46, 2, 30, 35}, {79, 2, 8, 35}, {90, 2, 30, 35}}, true, {2, 40, 118, 20}},
    };
    for (const Case& c : cases) {
        Make(c.frames);
        ASSERT_EQ(view_->ButtonCount(), static_cast<int>(c.buttons.size())) << c.frames << " frames";
        for (std::size_t i = 0; i < c.buttons.size(); ++i) {
            EXPECT_EQ(view_->Button(static_cast<int>(i))->geometry(), c.buttons[i]) << c.frames << " frames, " << i;
            // Ids run on from 101 over monitors and links alike, so with two frames the second
            // monitor has id 103.
            EXPECT_EQ(view_->Button(static_cast<int>(i))->GetId(), 101 + static_cast<int>(i));
        }
        EXPECT_EQ(view_->Button(0)->text(), "1");
        EXPECT_TRUE(view_->Button(0)->m_bOwnMonitor);
        // Two frames need no "All" button, since their single link already selects both monitors.
        // The buttons then use the height of its row too: 58 rather than 35.
        EXPECT_EQ(view_->AllButton()->isVisible(), c.allShown) << c.frames;
        if (c.allShown)
            EXPECT_EQ(view_->AllButton()->geometry(), c.all) << c.frames;
        vqtest::SaveScreenshot("monitor-selection-" + std::to_string(c.frames), *view_);
    }
}

TEST_F(MonitorSelectionFormViewTest, ClicksOnMonitorsLinksAndAll)
{
    struct Step {
        int click;  // a button index, or -1 for "All"
        const char* states;
    };
    struct Case {
        int frames;
        std::vector<Step> steps;
    };
    // A link click sets or clears the link with both its monitors. A monitor click changes that
    // monitor, and a link is on just when both its neighbours are. With two frames at "111",
    // clicking button 0 clears it and the link, which leaves "001".
    const std::vector<Case> cases = {
        {1, {{0, "1"}, {-1, "0"}, {-1, "1"}, {0, "0"}}},
        {2, {{1, "111"}, {1, "000"}, {0, "100"}, {2, "111"}, {0, "001"}}},
        // monitors 1 and 2 join their link, not the one to 3; "All" fills, then clears
        {3, {{0, "10000"}, {2, "11100"}, {-1, "11111"}, {-1, "00000"}, {3, "00111"}}},
    };
    for (const Case& c : cases) {
        Make(c.frames);
        for (const Step& step : c.steps) {
            if (step.click < 0)
                QTest::mouseClick(view_->AllButton(), Qt::LeftButton);
            else
                Click(step.click);
            EXPECT_EQ(States(), step.states) << c.frames << " frames, click " << step.click;
        }
    }
}

TEST_F(MonitorSelectionFormViewTest, SelectedButtonsAreDrawnPressedAndGrey)
{
    Make(2);
    // Counts pixels of exactly (192, 192, 192), the face colour of a selected button. The limits
    // leave room for the digit and the edges: more than half the face when selected, fewer than 10
    // otherwise.
    const auto greyPixels = [this](int index) {
        const QImage image = view_->Button(index)->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += QColor(image.pixel(x, y)) == QColor(192, 192, 192) ? 1 : 0;
        return count;
    };
    EXPECT_LT(greyPixels(0), 10);
    Click(0);
    const QRect face = view_->Button(0)->rect();
    EXPECT_GT(greyPixels(0), face.width() * face.height() / 2) << "the selected monitor";
    EXPECT_LT(greyPixels(2), 10) << "the other one";
    vqtest::SaveScreenshot("monitor-selection-selected", *view_);
}

TEST_F(MonitorSelectionFormViewTest, SelectionGoesThroughTheProfileAndComesBack)
{
    Make(1);
    // Cleared first, so that the flag found set afterwards can only come from the click.
    Data().ProfileChanged = false;
    Click(0);
    EXPECT_TRUE(Data().ProfileChanged);
    ASSERT_TRUE(WriteProfile());
    EXPECT_EQ(Key("GUI", "MonitorSelection"), "1");

    // The view goes before the new log-in, and the profile is read again before another is made.
    // The "1" at the end therefore comes from the written key and not from a button that was still
    // alive.
    view_.reset();
    LogIn();
    ASSERT_TRUE(ReadProfile());
    Make(1);
    EXPECT_EQ(States(), "1") << "restored by UpdateButtonStates";
}

TEST_F(MonitorSelectionFormViewTest, FramesBeyondTheStoreReadAsClear)
{
    // The store holds the monitors the program keeps; a frame beyond it restores nothing.
    Make(3);
    // Clicking both monitors also turns on the link between them, which gives "11100" before the
    // store is read back.
    Click(0);
    Click(2);
    ASSERT_EQ(States(), "11100");
    view_->UpdateButtonStates();
    // The update replaces the buttons' states with the stored ones. If only one monitor is kept,
    // the second reads as clear and the link goes with it, because a link needs both neighbours:
    // "10000".
    EXPECT_EQ(States(), kMonitorLimit > 1 ? "11100" : "10000");
}

TEST_F(MonitorSelectionFormViewTest, DicomDirFrameShowsTheDiscIcon)
{
    Make(2);
    // Counts pixels in the disc's own face colour, which must be absent from a plain monitor
    // button for the comparison to mean anything. The check for 0 before the change makes sure of
    // that.
    const auto discPixels = [this](int index) {
        const QImage image = view_->Button(index)->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += QColor(image.pixel(x, y)) == browserpictures::kDiscFace ? 1 : 0;
        return count;
    };
    EXPECT_EQ(discPixels(2), 0);
    // Entry 1 is the second frame, whose button has index 2 because the link lies between. The
    // flag alone changes nothing on screen until UpdateButtonIcons asks for the entries again.
    entries_[1].dicomDirMode = true;
    view_->UpdateButtonIcons();
    EXPECT_EQ(view_->Button(2)->GetIconId(), browserpictures::IDI_DISC);
    EXPECT_EQ(view_->Button(0)->GetIconId(), browserpictures::IDI_MONITOR);
    EXPECT_GT(discPixels(2), 10);
    // Both flags are now set, and the icon for the medium as source takes precedence over the
    // plain disc.
    entries_[1].mediumAsSource = true;
    view_->UpdateButtonIcons();
    EXPECT_EQ(view_->Button(2)->GetIconId(), browserpictures::IDI_DISC_SOURCE);
    vqtest::SaveScreenshot("monitor-selection-dicomdir", *view_);
}

}  // namespace
