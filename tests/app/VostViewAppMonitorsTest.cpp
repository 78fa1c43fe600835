// The application object's frames over the monitor list: placement through the frame factory
// with the monitors fed by the list's source hook, the default rectangles put back, and the
// patient-list column settings collected from the frames.

#include "app/VostViewApp.h"

#include "config/DataFromINI.h"
#include "imageframe/ImageFrame.h"
#include "imaging/MemoryManager.h"
#include "platform/ui/Monitors.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The factory's frame for these tests: a top-level window with the image frame the monitor
// frames have, and the column texts and sort a patient list would give.
class MonitorsTestFrame : public AppFrame {
public:
    // The scout lines come from the application object, so without one the frame gets no image
    // frame and GetImageFrame returns null.
    explicit MonitorsTestFrame(int monitor) : monitor_(monitor)
    {
        if (CVostViewApp* app = GetVostViewApp()) {
            imageFrame_ = std::make_unique<CImageFrame>(app->GetScoutLines());
            imageFrame_->Create(nullptr);
        }
    }
    std::vector<ServerInfo>& GetServerList() override { return servers_; }
    std::vector<std::string>& GetSearchServerNames() override { return names_; }
    void SetOnline(bool) override {}
    bool IsOnline() const override { return true; }
    int GetMonitorIndex() const override { return monitor_; }
    QWidget* GetWindow() override { return &window_; }
    // The geometry is set in both cases and only the showing depends on the flag, so a frame made
    // by InitMonitors(false) can be checked for its rectangle while still hidden.
    void Place(int x, int y, int width, int height, bool show) override
    {
        window_.setGeometry(x, y, width, height);
        if (show)
            window_.show();
    }
    void SetUrlMode(bool) override {}
    void StartSearch(const std::string&) override {}
    void UpdateFrameTitles() override {}
    void OnUpdateCommandLine(bool) override {}
    void PrepareExit() override {}
    CImageFrame* GetImageFrame() override { return imageFrame_.get(); }
    // Hands out whatever the test stored in the public texts, which is how a case decides what
    // CollectColumnSettings finds.
    void GetColumnSettings(std::string& normal, std::string& disc) const override
    {
        normal = columns;
        disc = discColumns;
    }
    // Joins both texts into one string to compare: "cols" and "cd" give "cols|cd". Two empty texts
    // give "|", which still differs from the empty string held before the first call.
    void ApplyColumnSettings(const std::string& normal, const std::string& disc) override
    {
        applied = normal + "|" + disc;
    }
    int GetStudyListSort() const override { return sort; }
    void SetStudyListSort(int value) override { sort = value; }

    std::string columns;
    std::string discColumns;
    std::string applied;
    int sort = 0;

private:
    int monitor_;
    QWidget window_;
    std::vector<ServerInfo> servers_;
    std::vector<std::string> names_;
    // Declared last and so destroyed first, while the window and the lists still exist.
    std::unique_ptr<CImageFrame> imageFrame_;
};

class VostViewAppMonitors : public ::testing::Test {
protected:
    // The application object is made by its member initializer, before this body runs. The
    // settings, the memory manager, the frame factory and the monitor source only have to be there
    // when a test calls InitMonitors.
    VostViewAppMonitors()
    {
        CreateDataFromINI();
        CMemoryManager::Create(10);
        SetAppFrameFactory([](int monitor) { return std::make_unique<MonitorsTestFrame>(monitor); });
        // The primary stands second in the list, so taking the first entry would give the wrong
        // monitor. Its two rectangles differ in height, 1080 against 1040, which shows which of
        // them a default placement uses. The replaced source is kept for the destructor.
        previous_ = platform::ui::SetMonitorSource([] {
            return std::vector<platform::ui::MonitorInfo>{
                {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024), false, "second", 96},
                {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), true, "primary", 96}};
        });
    }
    // The application object goes first, because its frames' image frames are registered with the
    // memory manager, which must still exist then. A test that has already reset it does no harm,
    // since resetting an empty pointer does nothing.
    ~VostViewAppMonitors() override
    {
        app_.reset();
        platform::ui::SetMonitorSource(previous_);
        SetAppFrameFactory({});
        CMemoryManager::Destroy();
        DestroyDataFromINI();
    }
    // The cast holds only because the fixture's factory makes every frame a MonitorsTestFrame.
    // InitMonitors must have succeeded and the index must be below the frame count.
    MonitorsTestFrame& Frame(std::size_t i) { return *static_cast<MonitorsTestFrame*>(app_->GetFrame(i)); }

    std::unique_ptr<CVostViewApp> app_ = std::make_unique<CVostViewApp>(std::vector<std::string>{});
    platform::ui::MonitorSource previous_;
};

TEST_F(VostViewAppMonitors, OneFrameOnThePrimaryAtItsRectangleAndBackThereAfterAMove)
{
    CDataFromINI::CMonitorData record;
    // The four numbers are left, top, right and bottom edges, not a size: 1100 - 100 gives the
    // width 1000 and 650 - 50 the height 600 expected below.
    record.rectangles = {{100, 50, 1100, 650}};
    gDataFromINI->MonitorDataList = {record};
    // Two monitors are reported and all may be used, yet the single record is expected to lead to
    // a single frame.
    gDataFromINI->UseAllMonitors = true;
    gDataFromINI->ColumnSettings = {"cols"};
    gDataFromINI->ColumnSettingsCD = {"cd"};
    gDataFromINI->StudyListSort[0] = 5;
    ASSERT_TRUE(app_->InitMonitors(true));

    ASSERT_EQ(app_->GetFrameCount(), 1u);
    ASSERT_EQ(app_->GetMonitors().size(), 1u);
    EXPECT_EQ(app_->GetMonitors().front().deviceName, "primary");
    QWidget* window = Frame(0).GetWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), QRect(100, 50, 1000, 600));
    EXPECT_EQ(app_->GetDefaultFrameRects(), std::vector<QRect>{QRect(100, 50, 1000, 600)});
    EXPECT_EQ(gDataFromINI->minsize, (CDataFromINI::Size{800, 600}));
    EXPECT_TRUE(app_->GetCoverWindows().empty());
    EXPECT_EQ(Frame(0).applied, "cols|cd");
    EXPECT_EQ(Frame(0).sort, 5);
    // The image frame: with the scout lines once, with the memory budget once (by itself).
    EXPECT_EQ(app_->GetScoutLines()->GetFrames(), std::vector<CImageFrameHost*>{Frame(0).GetImageFrame()});
    EXPECT_EQ(CMemoryManager::RegistrationCount(Frame(0).GetImageFrame()), 1);

    // Moves and shrinks the window first, so that the restore has something to undo.
    window->setGeometry(10, 10, 300, 200);
    app_->RestoreDefaultFrameRects();
    EXPECT_EQ(window->geometry(), QRect(100, 50, 1000, 600));

    // The address is taken while the frame can still be reached. Once the application object is
    // gone, the count for it must have dropped from 1 to 0.
    const CImageFrameMemory* imageFrame = Frame(0).GetImageFrame();
    app_.reset();
    EXPECT_EQ(CMemoryManager::RegistrationCount(imageFrame), 0);
}

TEST_F(VostViewAppMonitors, WithoutColumnSettingsTheListsAreReset)
{
    // No monitor record is set here, so the frame falls back to the primary's shorter rectangle,
    // 1040 high, and stays hidden.
    ASSERT_TRUE(app_->InitMonitors(false));
    EXPECT_FALSE(Frame(0).GetWindow()->isVisible());
    EXPECT_EQ(Frame(0).GetWindow()->geometry(), QRect(0, 0, 1920, 1040));
    // The bar proves that ApplyColumnSettings was called with two empty texts; without a call the
    // string would be empty.
    EXPECT_EQ(Frame(0).applied, "|");
}

TEST_F(VostViewAppMonitors, ColumnSettingsAreMarkedChangedOnlyWhenAFrameDiffers)
{
    const struct {
        const char* name;
        std::string columns;
        std::string disc;
        int sort;
        bool changed;
    } cases[] = {
        {"all equal", "cols", "cd", 3, false},
        {"texts differ", "cols2", "cd", 3, true},
        {"disc text differs", "cols", "cd2", 3, true},
        {"sort differs", "cols", "cd", 4, true},
    };
    ASSERT_TRUE(app_->InitMonitors(false));
    for (const auto& c : cases) {
        // Collecting writes the frame's values into the settings, so each case has to put them
        // back. After "texts differ" they would otherwise still hold "cols2", and the changed flag
        // would still be set.
        gDataFromINI->ColumnSettings = {"cols"};
        gDataFromINI->ColumnSettingsCD = {"cd"};
        gDataFromINI->StudyListSort[0] = 3;
        gDataFromINI->ProfileChanged = false;
        Frame(0).columns = c.columns;
        Frame(0).discColumns = c.disc;
        Frame(0).sort = c.sort;
        app_->CollectColumnSettings();
        EXPECT_EQ(gDataFromINI->ProfileChanged.load(), c.changed) << c.name;
        EXPECT_EQ(gDataFromINI->ColumnSettings, std::vector<std::string>{c.columns}) << c.name;
        EXPECT_EQ(gDataFromINI->ColumnSettingsCD, std::vector<std::string>{c.disc}) << c.name;
        EXPECT_EQ(gDataFromINI->StudyListSort[0].load(), c.sort) << c.name;
    }
    // The settings hold no text for the frame yet: counts differ.
    gDataFromINI->ColumnSettings.clear();
    // The frame still has the last case's "cols", "cd" and 4, and the settings took over the same
    // disc text and sort. Only the number of column texts differs, none against one, and that
    // alone must set the flag.
    gDataFromINI->ProfileChanged = false;
    app_->CollectColumnSettings();
    EXPECT_TRUE(gDataFromINI->ProfileChanged.load());
}

}  // namespace
