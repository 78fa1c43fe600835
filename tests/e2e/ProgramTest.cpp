// The real VostQuil program, started as a radiologist starts it: a temporary HOME, a current
// folder whose main INI names an archive test server, the X server Xvfb. X input and the answers
// to message boxes go through xdotool.

#include "tests/app/AppTestSupport.h"
#include "tests/server/ArchiveTestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sched.h>
#include <filesystem>
#include <fstream>
#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The test process may be held to one CPU (the sanitizer runs share them out); the programs it
// starts get every CPU back.
void EveryCpu(QProcess& process)
{
    // The modifier runs in the child between fork and exec, so the test process keeps its own CPU
    // mask. It has to be set before start() to take effect.
    process.setChildProcessModifier([] {
        cpu_set_t all;
        CPU_ZERO(&all);
        // CPU numbers are set from 0 up, four CPUs giving 0 to 3, and the bound by CPU_SETSIZE
        // keeps the writes inside the set. Should sysconf fail with -1, the set stays empty, the
        // kernel refuses it and the child keeps the mask it inherited.
        for (long i = 0, n = ::sysconf(_SC_NPROCESSORS_ONLN); i < n && i < CPU_SETSIZE; ++i)
            CPU_SET(static_cast<int>(i), &all);
        ::sched_setaffinity(0, sizeof(all), &all);
    });
}

// The strings are copied into the list at once, so a c_str() of a local needs to live only as long
// as the call.
QStringList Args(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* a : list)
        out << a;
    return out;
}

// An X server of its own for the test.
class XServer {
public:
    XServer()
    {
        // Process 1234 starts at 200 + 1234 % 400 = 234; the loop then climbs to the first number
        // without a lock file, up to 999.
        for (int n = 200 + static_cast<int>(::getpid() % 400); n < 1000; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = ":" + std::to_string(n);
            EveryCpu(process_);
            process_.start("Xvfb", Args({display_.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}));
            if (!process_.waitForStarted(5000))
                break;
            QElapsedTimer timer;
            timer.start();
            // Clients can connect only once the socket exists, so its appearance, not the start of
            // the process, ends the wait.
            while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && timer.elapsed() < 10000 &&
                   process_.state() == QProcess::Running)
                QThread::msleep(50);
            if (process_.state() == QProcess::Running)
                return;
        }
        // An empty name tells the test that there is no server, whether the program could not be
        // started or the numbers ran out.
        display_.clear();
    }
    ~XServer()
    {
        // SIGTERM lets Xvfb remove its lock file and socket. One that is still running after 5
        // seconds is killed by QProcess's own destructor.
        process_.terminate();
        process_.waitForFinished(5000);
    }
    const std::string& Display() const { return display_; }

    // xdotool with its arguments on this display; its output.
    std::string XDo(const QStringList& arguments, int timeoutMs = 20000) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display_));
        tool.setProcessEnvironment(environment);
        tool.start("xdotool", arguments);
        // A call that hangs is killed and reaped before the QProcess goes out of scope; its caller
        // sees an empty string.
        if (!tool.waitForFinished(timeoutMs)) {
            tool.kill();
            tool.waitForFinished();
            return {};
        }
        return tool.readAllStandardOutput().trimmed().toStdString();
    }
    // The first window whose name matches, waited for; empty when none came.
    std::string WaitForWindow(const char* pattern) const
    {
        // With --sync xdotool itself waits for a match, so the time limit is the 20 seconds after
        // which XDo kills it and returns nothing.
        return XDo(Args({"search", "--sync", "--onlyvisible", "--name", pattern}));
    }
    // A window whose name matches other than `other` (the login dialog and the main window share
    // their title), waited for; empty when none came.
    std::string WaitForWindowOtherThan(const char* pattern, const std::string& other) const
    {
        // --sync would return at once here, because the window to leave out already matches. The
        // search is therefore repeated, with a 200 ms pause, until an id other than that one is
        // listed or 30 seconds have passed.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            const QString ids = QString::fromStdString(XDo(Args({"search", "--onlyvisible", "--name", pattern})));
            for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
                if (id.trimmed().toStdString() != other)
                    return id.trimmed().toStdString();
            QThread::msleep(200);
        }
        return {};
    }
    // Focus on the window, then the keys.
    void Keys(const std::string& window, std::initializer_list<const char*> keys) const
    {
        // xdotool sends the keys to the focused window, so the focus is moved first; the short
        // sleep lets the program take it in.
        XDo({"windowfocus", "--sync", QString::fromStdString(window)});
        QThread::msleep(200);
        for (const char* key : keys)
            XDo({"key", "--clearmodifiers", key});
    }
    void Type(const std::string& window, const char* text) const
    {
        XDo({"windowfocus", "--sync", QString::fromStdString(window)});
        XDo({"type", "--delay", "30", text});
    }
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

private:
    std::string display_;
    QProcess process_;
};

// One run of the program in the test's folders.
class Program {
public:
    // An empty display selects Qt's offscreen platform, so tests that need no windows run without
    // an X server. In that case ASAN_OPTIONS stays as the test process has it.
    Program(const vqtest::AppFolders& folders, const std::string& display, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString((folders.dir / "home").string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((folders.dir / "data").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((folders.dir / "run").string()));
        environment.insert("LSAN_OPTIONS", "suppressions=" VQ_SOURCE_DIR "/tests/e2e/lsan.supp");
        if (display.empty()) {
            environment.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            environment.insert("QT_QPA_PLATFORM", "xcb");
            environment.insert("DISPLAY", QString::fromStdString(display));
            // The X keyboard library hands strndup a buffer without a final zero, which the
            // sanitizer's strict string checks take for an overflow; everything else stays checked.
            environment.insert("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0");
        }
        process_.setProcessEnvironment(environment);
        EveryCpu(process_);
        // The start folder is where the tests put VostQuil.ini, so it decides which settings the
        // run finds.
        process_.setWorkingDirectory(QString::fromStdString(folders.cwd.string()));
        process_.start(VQ_VOSTQUIL_PROGRAM, arguments);
        process_.waitForStarted(10000);
    }
    ~Program()
    {
        // Covers a test that left early through a failed ASSERT; after a finished Wait or Kill
        // there is nothing left to do.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // The exit status, -1 when it did not end in time.
    int Wait(int timeoutMs = 30000)
    {
        if (!process_.waitForFinished(timeoutMs))
            return -1;
        errors_ += process_.readAllStandardError().toStdString();
        // An end by a signal also gives -1, as the exit code has no meaning then.
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // SIGKILL cannot be caught, so the viewer gets no chance to tidy up, which is the state the
    // takeover test needs. The wait reaps the process, so it is truly gone when this returns.
    void Kill()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }
    qint64 Pid() const { return process_.processId(); }
    // The standard error so far, for a failure's message.
    std::string Peek()
    {
        errors_ += process_.readAllStandardError().toStdString();
        return errors_;
    }
    // What the sanitizers reported on the standard error.
    bool SanitizersQuiet() const
    {
        // Searches only the text collected so far by Wait or Peek, so it tells about the whole run
        // only after Wait has seen the end. The third text is how UndefinedBehaviorSanitizer words
        // its reports.
        return errors_.find("AddressSanitizer") == std::string::npos &&
               errors_.find("LeakSanitizer") == std::string::npos && errors_.find("runtime error") == std::string::npos;
    }
    const std::string& Errors() const { return errors_; }

private:
    QProcess process_;
    std::string errors_;
};

// The condition is asked a last time after the loop, so a change during the final 100 ms sleep is
// not missed.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QThread::msleep(100);
    return done();
}

struct DemoServer {
    // A constructor cannot hold a fatal gtest assertion, so the outcome of the start is kept for
    // the test to assert.
    DemoServer()
    {
        server.AddUser(vqserver::Account("demo", "demo"));
        started = server.Start();
    }
    std::string Entry() const
    {
        return vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1));
    }
    // Looks through the whole log since the server started. With the default text any options
    // match, so only the command counts; a test interested in later requests has to remember its
    // own starting point.
    bool Received(int command, const std::string& optionText = {}) const
    {
        for (const vqserver::LogEntry& entry : server.RequestLog())
            if (entry.command == command && entry.options.find(optionText) != std::string::npos)
                return true;
        return false;
    }
    vqserver::ArchiveTestServer server;
    bool started = false;
};

}  // namespace

TEST(Program, TheLoginDialogLogsInAndTheMainWindowCloses)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    DemoServer demo;
    ASSERT_TRUE(demo.started);
    vqtest::AppFolders folders;
    folders.WriteIni(demo.Entry());
    folders.boxes.reset();

    Program viewer(folders, x.Display(), {});
    const std::string dialog = x.WaitForWindow("^VOST Quil 3\\.4\\.1 $");
    ASSERT_FALSE(dialog.empty()) << "no login dialog: " << viewer.Peek();
    x.ScreenShot("login-dialog.png");
    x.Type(dialog, "demo");
    x.Keys(dialog, {"Tab"});
    x.Type(dialog, "demo");
    x.Keys(dialog, {"Return"});
    // Dialog and main window carry the very same title, so the dialog's id is what tells them
    // apart.
    const std::string main = x.WaitForWindowOtherThan("^VOST Quil 3\\.4\\.1 $", dialog);
    ASSERT_FALSE(main.empty()) << "no main window: " << viewer.Peek();
    // The request in the server's log shows that the main window has begun its work; the extra
    // second lets it draw before the picture.
    ASSERT_TRUE(WaitFor([&] { return demo.Received(262); }));
    QThread::msleep(1000);
    x.ScreenShot("main-window.png");

    x.Keys(main, {"alt+f", "x"});
    EXPECT_EQ(viewer.Wait(), 0);
    EXPECT_TRUE(viewer.SanitizersQuiet()) << viewer.Errors();
    // Read only after the program has ended, because the logoff is recorded on the way out.
    const std::string activity = folders.ActivityText();
    EXPECT_NE(activity.find("demo Successfully logon to Demo"), std::string::npos) << activity;
    EXPECT_NE(activity.find("demo Logoff"), std::string::npos) << activity;
}

TEST(Program, FatalStartsShowTheirBoxAndEndWithTheirStatus)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    struct Case {
        const char* name;
        QStringList arguments;
        bool iniIsAFolder;
        std::vector<const char*> boxes;  // window names answered with Return, in order
        int status;
    };
    const Case cases[] = {
        {"command-line-error", Args({"/CL", "WEB", "/DRIVE", "%NOSUCHVAR%"}), false, {"^ERROR$"}, 255},
        {"unreadable-ini", {}, true, {"^INI File Error$", "^Fatal Error$"}, 1},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message, as all cases share the same assertions.
        SCOPED_TRACE(c.name);
        vqtest::AppFolders folders;
        folders.boxes.reset();
        if (c.iniIsAFolder)
            fs::create_directories(folders.cwd / "VostQuil.ini");
        else
            folders.WriteIni();
        Program viewer(folders, x.Display(), c.arguments);
        // Each box has to be answered before the next is looked for. The pictures of one case
        // share a file name, so the last box's picture remains.
        for (const char* box : c.boxes) {
            const std::string window = x.WaitForWindow(box);
            ASSERT_FALSE(window.empty()) << box << ": " << viewer.Peek();
            x.ScreenShot(std::string(c.name) + ".png");
            x.Keys(window, {"Return"});
        }
        EXPECT_EQ(viewer.Wait(), c.status);
        EXPECT_TRUE(viewer.SanitizersQuiet()) << viewer.Errors();
    }
}

TEST(Program, ASecondStartHandsItsSearchToTheRunningViewer)
{
    DemoServer demo;
    ASSERT_TRUE(demo.started);
    vqtest::AppFolders folders;
    folders.WriteIni(demo.Entry());
    folders.boxes.reset();

    // This password appears nowhere else in the arguments, whereas "demo" is also the user name;
    // the search of the command line below would be ambiguous with that.
    demo.server.AddUser(vqserver::Account("demo", "pw-demo-1"));
    Program first(folders, {}, Args({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "pw-demo-1"}));
    ASSERT_TRUE(WaitFor([&] { return demo.Received(1155); })) << "the first viewer did not log on";
    // The password left the process's argument memory.
    std::ifstream cmdline("/proc/" + std::to_string(first.Pid()) + "/cmdline");
    // The kernel separates the arguments with zero bytes, so the file is read whole through
    // iterators instead of as a C string.
    const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    // Finding the switch proves that the command line was really read; without it the next check
    // would also pass on an empty text.
    EXPECT_NE(arguments.find("/PWD"), std::string::npos);
    EXPECT_EQ(arguments.find("pw-demo-1"), std::string::npos);

    QElapsedTimer timer;
    timer.start();
    // This start names no server or user. It has to end by itself with 0, and the search for
    // patient 7 must then reach the archive server.
    Program second(folders, {}, Args({"/CL", "WEB", "/PID", "7"}));
    EXPECT_EQ(second.Wait(10000), 0);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(WaitFor([&] { return demo.Received(262, "PatientIDLike=7"); }));

    // A killed viewer leaves its socket behind; the next start takes it over and logs on.
    first.Kill();
    // The first viewer's logon is in the log already and would satisfy Received at once. Only
    // entries from this index on count: with 5 logged so far, the check begins at index 5.
    const std::size_t before = demo.server.RequestLog().size();
    Program third(folders, {}, Args({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "pw-demo-1"}));
    EXPECT_TRUE(WaitFor([&] {
        const auto log = demo.server.RequestLog();
        for (std::size_t i = before; i < log.size(); ++i)
            if (log[i].command == 1155)
                return true;
        return false;
    }));
}

TEST(Program, TheMainWindowTakesItsRectangleAndTheDesktopEntryIsMade)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    DemoServer demo;
    ASSERT_TRUE(demo.started);
    vqtest::AppFolders folders;
    std::string ini = vqtest::ReadFile(fs::path(VQ_SOURCE_DIR) / "app/resources/VostQuil.ini");
    // The new key lands just before [LOG], hence at the end of the section above it. The 5 is the
    // length of "[LOG]", which the new text puts back. If the heading vanished from the shipped
    // INI, replace would throw std::out_of_range and fail the test.
    ini.replace(ini.find("[LOG]"), 5, "MakeShortcut=2\n\n[LOG]");
    // The rectangle holds left, top, right and bottom, not a size: 840 - 40 = 800 wide and 630 -
    // 30 = 600 high, the values checked below.
    vqtest::WriteFile(folders.cwd / "VostQuil.ini", ini + demo.Entry() + "[MONITOR_0]\nRECT_0=40,30,840,630\n");
    const fs::path desktop = folders.dir / "home" / "Desktop";
    // HOME of the run is this home folder, so the desktop entry is expected here and not on the
    // user's own desktop.
    fs::create_directories(desktop);
    folders.boxes.reset();

    // The command line carries the login, so the first window with the title is taken as the main
    // one and no dialog id has to be left out.
    Program viewer(folders, x.Display(), Args({"/CL", "WEB", "/SERVER", "Demo", "/UID", "demo", "/PWD", "demo"}));
    const std::string main = x.WaitForWindow("^VOST Quil 3\\.4\\.1 $");
    ASSERT_FALSE(main.empty()) << "no main window: " << viewer.Peek();
    ASSERT_TRUE(WaitFor([&] { return demo.Received(262); }));
    QThread::msleep(1000);
    x.ScreenShot("main-window-placed.png");
    // No window manager runs: the window lies exactly where the settings put it.
    const std::string geometry = x.XDo({"getwindowgeometry", "--shell", QString::fromStdString(main)});
    // The line end belongs to the text searched for: without it X=400 would pass as X=40.
    EXPECT_NE(geometry.find("X=40\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Y=30\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("WIDTH=800\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=600"), std::string::npos) << geometry;
    const std::string entry = vqtest::ReadFile(desktop / "Vost Quil.desktop");
    EXPECT_NE(entry.find("Exec=\"" + std::string(VQ_VOSTQUIL_PROGRAM) + "\""), std::string::npos) << entry;

    x.Keys(main, {"alt+f", "x"});
    EXPECT_EQ(viewer.Wait(), 0);
    EXPECT_TRUE(viewer.SanitizersQuiet()) << viewer.Errors();
}
