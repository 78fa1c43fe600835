// The idle exit with an injected clock, the exit question off-line and the desktop entry offer,
// on an application object with its settings in a test folder of its own.

#include "app/VostViewApp.h"

#include "foundation/LastActivity.h"
#include "imageframe/ImageFrame.h"
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using IdleSteady = std::chrono::steady_clock;

// The main frame for these tests: a window and the image frame whose area takes the mouse.
class IdleTestFrame : public AppFrame {
public:
    // The image frame takes its scout lines from the application object, so a frame can be built
    // only once GetVostViewApp() has an object to return. The fixture therefore installs a factory
    // instead of a ready frame.
    IdleTestFrame()
    {
        imageFrame_ = std::make_unique<CImageFrame>(GetVostViewApp()->GetScoutLines());
        imageFrame_->Create(nullptr);
    }
    std::vector<ServerInfo>& GetServerList() override { return servers_; }
    std::vector<std::string>& GetSearchServerNames() override { return names_; }
    void SetOnline(bool) override {}
    bool IsOnline() const override { return true; }
    int GetMonitorIndex() const override { return 0; }
    QWidget* GetWindow() override { return &window_; }
    void Place(int x, int y, int width, int height, bool) override { window_.setGeometry(x, y, width, height); }
    void SetUrlMode(bool) override {}
    void StartSearch(const std::string&) override {}
    void UpdateFrameTitles() override {}
    void OnUpdateCommandLine(bool) override {}
    void PrepareExit() override {}
    // Hands out a bare pointer; the frame keeps ownership, so a view fetched through it must not
    // be used after the application is replaced.
    CImageFrame* GetImageFrame() override { return imageFrame_.get(); }

private:
    QWidget window_;
    std::vector<ServerInfo> servers_;
    std::vector<std::string> names_;
    std::unique_ptr<CImageFrame> imageFrame_;
};

// Holds the application with a test frame in place of the real main window. A test may replace
// app_ as often as it likes, because the factory set here stays installed until the destructor.
class VostViewAppIdle : public ::testing::Test {
protected:
    VostViewAppIdle()
    {
        // The settings object has to exist before the application is built and before a test
        // writes through gDataFromINI.
        CreateDataFromINI();
        SetAppFrameFactory([](int) { return std::make_unique<IdleTestFrame>(); });
        app_ = std::make_unique<CVostViewApp>(std::vector<std::string>{});
        app_->InitMonitors(false);
    }
    ~VostViewAppIdle() override
    {
        // The application goes first, while its factory is still set. The factory outlives a
        // single test, so it is emptied here to keep IdleTestFrame out of the next suite.
        app_.reset();
        SetAppFrameFactory({});
    }
    // Asks app_ afresh on each call, so it follows the new application made for each idle case.
    QWidget& Window() { return *app_->GetMainFrame()->GetWindow(); }

    // Declared before app_, so the folders are built first and removed last, even if a test ends
    // early.
    vqtest::AppFolders folders_;
    std::unique_ptr<CVostViewApp> app_;
};

TEST_F(VostViewAppIdle, TheProgramEndsAfterTheIdleTimeOnlyWhileItsWindowIsVisible)
{
    enum class Shown { Hidden, Visible, Minimised };
    const struct {
        const char* name;
        int idleSeconds;
        Shown shown;
        // Counted from the recorded last activity, not from the real time.
        int secondsLater;
        bool mouseInImages;
        bool exits;
    } cases[] = {
        {"switched off", 0, Shown::Visible, 100000, false, false},
        {"hidden the whole time", 600, Shown::Hidden, 100000, false, false},
        {"visible, 601 seconds idle", 600, Shown::Visible, 601, false, true},
        {"visible, 599 seconds idle", 600, Shown::Visible, 599, false, false},
        {"minimised counts as visible", 600, Shown::Minimised, 601, false, true},
        {"the mouse over the images restarts the period", 600, Shown::Visible, 601, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old object is destroyed before the new one is built, so two applications never exist
        // at once and an exit begun in one case cannot show up in the next.
        app_.reset();
        app_ = std::make_unique<CVostViewApp>(std::vector<std::string>{});
        app_->InitMonitors(false);
        // The settings object outlives app_, so each case must write its own limit here; otherwise
        // the one from the row before would still hold.
        gDataFromINI->IdleLogoutSeconds = c.idleSeconds;
        if (c.shown == Shown::Visible)
            Window().show();
        else if (c.shown == Shown::Minimised)
            Window().showMinimized();
        // The last activity lies 500 seconds back; the clock stands `secondsLater` after it.
        const IdleSteady::time_point start = IdleSteady::now() - std::chrono::seconds(500);
        // The 500 seconds matter for the mouse row. The move is recorded at the real time, about
        // start + 500, while the injected clock stands at start + 601. That leaves about 101 idle
        // seconds, under the limit of 600, so the program stays; without the move it would be 601
        // and the program would end.
        CVostViewAppActivity::SetLastActivityTime(start);
        if (c.mouseInImages) {
            QWidget* view = app_->GetMainFrame()->GetImageFrame()->GetView();
            ASSERT_NE(view, nullptr);
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            // sendEvent delivers the move before it returns, so the activity is on record when
            // OnIdle runs.
            QApplication::sendEvent(view, &move);
        }
        // The clock refers to start and c of this pass, so it must not be asked for the time after
        // the pass ends.
        app_->SetIdleClock([&] { return start + std::chrono::seconds(c.secondsLater); });
        app_->OnIdle(0);
        // Hidden: each idle run starts the period again, however much time passes.
        if (c.shown == Shown::Hidden) {
            // The second run stands at 200000 seconds, 100000 after the first. If the hidden
            // window did not restart the period, either run would be far beyond the limit of 600.
            app_->SetIdleClock([&] { return start + std::chrono::seconds(2 * c.secondsLater); });
            app_->OnIdle(0);
        }
        EXPECT_EQ(app_->IsExiting(), c.exits);
        // The idle exit never asks.
        EXPECT_TRUE(folders_.Boxes().empty());
        // Read only for rows that exit, as front() needs at least one recorded step.
        if (c.exits)
            EXPECT_EQ(app_->ExitSteps().front(), "StopBatchLoading");
        // Handles the events this case left queued while its window still exists.
        QApplication::processEvents();
    }
}

TEST_F(VostViewAppIdle, OffLineTheExitAsksNothing)
{
    // Off-line, both argument values have to give true without a box, so an exit goes on at once.
    app_->SetOnline(false);
    EXPECT_TRUE(app_->ConfirmStopDownloads(true));
    EXPECT_TRUE(app_->ConfirmStopDownloads(false));
    EXPECT_TRUE(folders_.Boxes().empty());
    EXPECT_FALSE(app_->IsHiddenInTray());
}

TEST_F(VostViewAppIdle, TheDesktopEntryIsOfferedAsTheSettingsSay)
{
    const fs::path desktop = folders_.dir / "home" / "Desktop";
    const fs::path entry = desktop / "Vost Quil.desktop";
    const struct {
        const char* name;
        int makeShortcut;
        bool ask;
        std::vector<int> answers;
        bool existing;
        bool made;
        std::size_t boxes;
        // Stands last with a default, so only the rows without a desktop folder have to name it.
        bool desktopFolder = true;
    } cases[] = {
        {"0: never", 0, true, {}, false, false, 0},
        {"0 without a desktop folder: no error either", 0, true, {}, false, false, 0, false},
        {"1 with Ask off", 1, false, {}, false, false, 0},
        {"1, Yes", 1, true, {platform::IDYES}, false, true, 1},
        {"1, No", 1, true, {platform::IDNO}, false, false, 1},
        {"2: without asking", 2, true, {}, false, true, 0},
        {"2 without a desktop folder: the error", 2, true, {}, false, false, 1, false},
        {"7: not a value", 7, true, {}, false, false, 0},
        {"an entry exists", 2, true, {}, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the entry an earlier row made; a leftover file would turn the next row into the
        // "an entry exists" case.
        fs::remove_all(desktop);
        if (c.desktopFolder)
            fs::create_directories(desktop);
        if (c.existing)
            vqtest::WriteFile(entry, "mine");
        folders_.boxes.reset();
        // A new recorder holds this row's answers and starts its list of boxes at zero.
        folders_.boxes.emplace(c.answers);
        gDataFromINI->MakeShortcut = c.makeShortcut;
        gDataFromINI->ShortcutAsk = c.ask;
        // Set back so that the check below sees a change made by this call alone.
        gDataFromINI->ProfileChanged = false;
        app_->MakeShortcut();
        EXPECT_EQ(folders_.Boxes().size(), c.boxes);
        // Without the folder no entry can be made, whatever the setting. Only value 2 reports it,
        // with one error box; value 0 stays silent.
        if (!c.desktopFolder) {
            if (c.boxes == 1)
                EXPECT_EQ(folders_.Boxes().front(),
                          "Create Shortcut Error|Folder \"" + desktop.string() + "/\" doesn't exist.");
            EXPECT_FALSE(fs::exists(entry));
            continue;
        }
        if (c.boxes == 1)
            EXPECT_EQ(folders_.Boxes().front(),
                      "Create Shortcut|Would you like a shortcut to Vost Quil on your desktop?");
        // Any answer turns the question off, for the profile written at log-out.
        EXPECT_EQ(gDataFromINI->ShortcutAsk.load(), c.ask && c.boxes == 0);
        // Rows with the error box have left the loop by now, so one box here means that the
        // question was asked. Value 2 asks nothing and so leaves both the Ask setting and the
        // profile flag as they were.
        EXPECT_EQ(gDataFromINI->ProfileChanged.load(), c.boxes == 1);
        if (c.existing) {
            // An existing file keeps its content, even with value 2, which otherwise writes
            // without asking.
            EXPECT_EQ(vqtest::ReadFile(entry), "mine");
            continue;
        }
        ASSERT_EQ(fs::exists(entry), c.made);
        if (c.made) {
            // The entry starts this program from its folder.
            const fs::path program = fs::read_symlink("/proc/self/exe");
            const std::string text = vqtest::ReadFile(entry);
            // The program path stands in quotes, so a folder with a blank in its name still gives
            // one argument.
            EXPECT_NE(text.find("Exec=\"" + program.string() + "\"\n"), std::string::npos) << text;
            EXPECT_NE(text.find("Path=" + program.parent_path().string() + "\n"), std::string::npos) << text;
            // The file also needs its owner's execute bit; right content alone is not enough.
            EXPECT_TRUE((fs::status(entry).permissions() & fs::perms::owner_exec) != fs::perms::none);
        }
    }
}

}  // namespace
