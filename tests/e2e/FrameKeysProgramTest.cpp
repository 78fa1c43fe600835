// The frame's keys in the real VostQuil program under Xvfb, pressed through xdotool after a
// login against an archive test server: Ctrl+F opens the search panel (once while it is open,
// again after Escape closed it), Ctrl+Q ends the program as its Exit item does.

#include "tests/app/AppTestSupport.h"
#include "tests/server/ArchiveTestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The search panel's window title.
constexpr const char* kFkpPanel = "Advanced Search$";

// Takes std::string rather than const char* so that values made at run time, such as a display
// name or a window id, can stand beside literals.
QStringList FkpArgs(std::initializer_list<std::string> list)
{
    QStringList out;
    for (const std::string& a : list)
        out << QString::fromStdString(a);
    return out;
}

// Polls every 100 ms and asks once more after the loop, so a condition that turns true during the
// last sleep still counts. The limit is only looked at between calls: a condition that runs
// xdotool can overrun it by that call's own time.
bool FkpWaitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QThread::msleep(100);
    return done();
}

// An X server of the test's own, and xdotool on it.
class FkpDisplay {
public:
    FkpDisplay()
    {
        // The search starts at a number taken from the process id, so that test programs running
        // side by side tend to begin at different displays: process 1234 gives 1234 % 200 = 34 and
        // starts at :434.
        for (int n = 400 + static_cast<int>(::getpid() % 200); n < 1000; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = ":" + std::to_string(n);
            x_.start("Xvfb", FkpArgs({display_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}));
            // When the Xvfb program itself cannot be started, another display number would not
            // help, so the search ends here.
            if (!x_.waitForStarted(5000))
                break;
            // A started process does not accept clients yet; the socket in /tmp/.X11-unix shows
            // that xdotool and the viewer can connect.
            FkpWaitFor([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); }, 10000);
            if (x_.state() == QProcess::Running)
                return;
        }
        // Reached when Xvfb could not be started or no number below 1000 was left. The empty name
        // is how the test learns of it.
        display_.clear();
    }
    ~FkpDisplay()
    {
        // A polite end comes first, since Xvfb removes its lock file and socket on SIGTERM; a
        // leftover lock would make later runs skip this number.
        x_.terminate();
        if (!x_.waitForFinished(5000))
            x_.kill();
        x_.waitForFinished(2000);
    }
    const std::string& Display() const { return display_; }

    // Runs one xdotool process and blocks until it ends. DISPLAY is set for that child alone. A
    // call that exceeds 20 seconds is killed and gives an empty string, which looks the same as a
    // search without a match.
    std::string XDo(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display_));
        tool.setProcessEnvironment(environment);
        tool.start("xdotool", arguments);
        if (!tool.waitForFinished(20000)) {
            tool.kill();
            tool.waitForFinished();
            return {};
        }
        return tool.readAllStandardOutput().trimmed().toStdString();
    }
    // The visible windows whose names match, one id a line.
    std::string Windows(const char* pattern) const
    {
        // xdotool reads the name as a regular expression, which is why callers anchor their
        // patterns and escape dots.
        return XDo(FkpArgs({"search", "--onlyvisible", "--name", pattern}));
    }
    // A window whose name matches other than `other`, waited for; empty when none came.
    std::string WaitForWindow(const char* pattern, const std::string& other = {}) const
    {
        std::string found;
        // The sanitized program starts slowly on a loaded machine.
        FkpWaitFor(
            [&] {
                // The loop does not stop at a match, so with several candidates the last id listed
                // is kept.
                for (const QString& id : QString::fromStdString(Windows(pattern)).split('\n', Qt::SkipEmptyParts))
                    if (id.trimmed().toStdString() != other)
                        found = id.trimmed().toStdString();
                return !found.empty();
            },
            120000);
        return found;
    }
    void Keys(const std::string& window, std::initializer_list<const char*> keys) const
    {
        // The key calls name no window and reach whichever one has the focus, so the focus has to
        // be moved, and given a moment to settle, before the first key.
        XDo(FkpArgs({"windowfocus", "--sync", window}));
        QThread::msleep(200);
        for (const char* key : keys)
            XDo({"key", "--clearmodifiers", key});
    }
    // A click at the middle of the window.
    void ClickInside(const std::string& window) const
    {
        // The answer is one KEY=value pair a line. X=40, Y=30, WIDTH=800 and HEIGHT=600 lead to a
        // click at 440,330; other keys are passed over.
        const QString shell = QString::fromStdString(XDo(FkpArgs({"getwindowgeometry", "--shell", window})));
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        for (const QString& line : shell.split('\n', Qt::SkipEmptyParts)) {
            const QStringList pair = line.split('=');
            if (pair.size() != 2)
                continue;
            const int value = pair[1].toInt();
            if (pair[0] == "X")
                x = value;
            else if (pair[0] == "Y")
                y = value;
            else if (pair[0] == "WIDTH")
                width = value;
            else if (pair[0] == "HEIGHT")
                height = value;
        }
        // With --sync the call returns after the pointer has moved, so the separate click that
        // follows lands at the new place.
        XDo(FkpArgs({"mousemove", "--sync", std::to_string(x + width / 2), std::to_string(y + height / 2)}));
        XDo({"click", "1"});
        QThread::msleep(300);
    }
    // Neither the helper's exit status nor its output is looked at, so a picture that could not be
    // taken does not fail the test.
    void ScreenShot(const std::string& name) const
    {
        fs::create_directories(VQ_SCREENSHOT_FOLDER);
        QProcess shot;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display_));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        // The run's strict string checks would end the helper in the X keyboard library.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0");
        shot.setProcessEnvironment(environment);
        shot.start(VQ_SCREENSHOT_PROGRAM, {QString::fromStdString(std::string(VQ_SCREENSHOT_FOLDER) + "/" + name)});
        shot.waitForFinished(20000);
    }
    void Type(const std::string& window, const char* text) const
    {
        XDo(FkpArgs({"windowfocus", "--sync", window}));
        XDo({"type", "--delay", "30", text});
    }

private:
    std::string display_;
    QProcess x_;
};

class FkpViewer {
public:
    FkpViewer(const vqtest::AppFolders& folders, const std::string& display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Home, data and runtime folders all point into the test's own folder tree instead of the
        // user's.
        environment.insert("HOME", QString::fromStdString((folders.dir / "home").string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((folders.dir / "data").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((folders.dir / "run").string()));
        environment.insert("LSAN_OPTIONS", "suppressions=" VQ_SOURCE_DIR "/tests/e2e/lsan.supp");
        environment.insert("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", QString::fromStdString(display));
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(QString::fromStdString(folders.cwd.string()));
        process_.start(VQ_VOSTQUIL_PROGRAM, {});
        process_.waitForStarted(10000);
    }
    // A failed ASSERT leaves the test early with the viewer still up; killing it here keeps it
    // from outliving the test.
    ~FkpViewer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // Gives -1 both for a run that did not end in time and for one ended by a signal, so 0 means a
    // normal, successful exit.
    int Wait(int timeoutMs = 30000)
    {
        if (!process_.waitForFinished(timeoutMs))
            return -1;
        errors_ += process_.readAllStandardError().toStdString();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    bool Running() const { return process_.state() == QProcess::Running; }
    std::string Peek()
    {
        // Reading empties the process's buffer, so each piece is appended; Peek and Wait can then
        // be mixed without losing earlier output.
        errors_ += process_.readAllStandardError().toStdString();
        return errors_;
    }

private:
    QProcess process_;
    std::string errors_;
};

}  // namespace

TEST(FrameKeysProgram, TheFramesKeysWorkInTheRealProgram)
{
    // Locals are destroyed in reverse order: the viewer goes first, then its folders, the archive
    // server and last the display it draws on.
    FkpDisplay x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    vqserver::ArchiveTestServer server;
    server.AddUser(vqserver::Account("demo", "demo"));
    ASSERT_TRUE(server.Start());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    folders.boxes.reset();
    FkpViewer viewer(folders, x.Display());

    const std::string dialog = x.WaitForWindow("^VOST Quil 3\\.4\\.1 $");
    ASSERT_FALSE(dialog.empty()) << "no login dialog: " << viewer.Peek();
    x.Type(dialog, "demo");
    x.Keys(dialog, {"Tab"});
    x.Type(dialog, "demo");
    x.Keys(dialog, {"Return"});
    // Without the closing $ the pattern also accepts a title that goes on after the version. It
    // matches the login dialog too, hence the dialog's id as the one to leave out.
    const std::string frame = x.WaitForWindow("^VOST Quil 3\\.4\\.1 ", dialog);
    ASSERT_FALSE(frame.empty()) << "no frame: " << viewer.Peek();
    QThread::msleep(1000);

    // The focus starts in the search toolbar's field, where the keys type; a click into the
    // middle of the frame (the patient list) takes it there.
    x.ClickInside(frame);

    // Ctrl+F: the search panel, once; Escape closes it and Ctrl+F makes it again.
    x.Keys(frame, {"ctrl+f"});
    const std::string panel = x.WaitForWindow(kFkpPanel);
    ASSERT_FALSE(panel.empty()) << "Ctrl+F opened no search panel: " << viewer.Peek();
    QThread::msleep(500);
    x.ScreenShot("frame-keys-search-panel.png");
    // The keys go to the frame, not the panel, so this asks the frame for a second panel while one
    // is open. The pause gives a wrongly opened one time to show before the count.
    x.Keys(frame, {"ctrl+f"});
    QThread::msleep(500);
    EXPECT_EQ(QString::fromStdString(x.Windows(kFkpPanel)).split('\n', Qt::SkipEmptyParts).size(), 1);
    x.Keys(panel, {"Escape"});
    EXPECT_TRUE(FkpWaitFor([&] { return x.Windows(kFkpPanel).empty(); }, 10000)) << "Escape left the panel open";
    x.Keys(frame, {"ctrl+f"});
    const std::string again = x.WaitForWindow(kFkpPanel);
    EXPECT_FALSE(again.empty()) << "the panel did not open again";
    // Without a panel there is no window id to focus, and Escape would go to whatever has the
    // focus.
    if (!again.empty())
        x.Keys(again, {"Escape"});
    // Ctrl+Q should meet the frame alone, so the panel gets up to 10 seconds to go; the result is
    // not checked here.
    FkpWaitFor([&] { return x.Windows(kFkpPanel).empty(); }, 10000);

    // Ctrl+Q ends the program as File > Exit does.
    EXPECT_TRUE(viewer.Running());
    x.Keys(frame, {"ctrl+q"});
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Peek();
}
