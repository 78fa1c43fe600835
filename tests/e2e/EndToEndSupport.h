#pragma once
// What the end-to-end tests share: an X server of the test's own and one D-Bus session for the
// test program, X input through xdotool, the viewer's widgets read from Qt's accessibility
// bridge on that session's AT-SPI bus, and one run of the real program.

#include "tests/app/AppTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atspi/atspi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

inline QStringList E2eArgs(std::initializer_list<std::string> list)
{
    QStringList out;
    for (const std::string& a : list)
        out << QString::fromStdString(a);
    return out;
}

inline bool E2eWaitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QThread::msleep(100);
    return done();
}

// The D-Bus session of the test program, one for all its tests: the AT-SPI client binds to the
// first session bus it meets and keeps it. The accessibility bus starts on it when first asked
// for; the session ends with the program's tests.
class E2eBus : public ::testing::Environment {
public:
    static std::string Address()
    {
        static E2eBus* bus = [] {
            auto* environment = new E2eBus;
            ::testing::AddGlobalTestEnvironment(environment);
            return environment;
        }();
        if (bus->address_.empty() && bus->process_ == nullptr) {
            bus->process_ = std::make_unique<QProcess>();
            bus->process_->start("dbus-daemon", E2eArgs({"--session", "--nofork", "--print-address=1"}));
            if (bus->process_->waitForStarted(5000) && bus->process_->waitForReadyRead(5000))
                bus->address_ = bus->process_->readLine().trimmed().toStdString();
        }
        return bus->address_;
    }
    void TearDown() override
    {
        if (process_ == nullptr)
            return;
        process_->terminate();
        if (!process_->waitForFinished(5000))
            process_->kill();
        process_->waitForFinished(2000);
        process_.reset();
    }

private:
    std::unique_ptr<QProcess> process_;
    std::string address_;
};

// Xvfb of the test's own, on the program's D-Bus session.
class E2eDesktop {
public:
    // Two screens side by side when asked for.
    explicit E2eDesktop(bool twoScreens = false)
    {
        for (int n = 600 + static_cast<int>(::getpid() % 300); n < 1000; ++n) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = ":" + std::to_string(n);
            // No reset when the last client leaves: the RandR monitors set below would go with it.
            x_.start("Xvfb", E2eArgs({display_, "-screen", "0", twoScreens ? "2560x1024x24" : "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"}));
            if (!x_.waitForStarted(5000))
                break;
            E2eWaitFor([&] { return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)); }, 10000);
            if (x_.state() == QProcess::Running)
                break;
            display_.clear();
        }
        if (display_.empty())
            return;
        // Two screens side by side: the one X screen split into two RandR monitors.
        if (twoScreens)
            for (const QStringList& monitor :
                 {E2eArgs({"--setmonitor", "LEFT", "1280/338x1024/270+0+0", "screen"}),
                  E2eArgs({"--setmonitor", "RIGHT", "1280/338x1024/270+1280+0", "none"})}) {
                QProcess xrandr;
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert("DISPLAY", QString::fromStdString(display_));
                xrandr.setProcessEnvironment(environment);
                xrandr.start("xrandr", monitor);
                xrandr.waitForFinished(10000);
            }
        address_ = E2eBus::Address();
    }
    ~E2eDesktop()
    {
        x_.terminate();
        if (!x_.waitForFinished(5000))
            x_.kill();
        x_.waitForFinished(2000);
    }
    bool Ready() const { return !display_.empty() && !address_.empty(); }
    const std::string& Display() const { return display_; }
    const std::string& BusAddress() const { return address_; }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display_));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(address_));
        return environment;
    }
    std::string XDo(const QStringList& arguments, int timeoutMs = 20000) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start("xdotool", arguments);
        if (!tool.waitForFinished(timeoutMs)) {
            tool.kill();
            tool.waitForFinished();
            return {};
        }
        return tool.readAllStandardOutput().trimmed().toStdString();
    }
    // A machine of two busy cores can take a minute to show the viewer's first window.
    std::string WaitForWindow(const char* pattern, const std::string& other = {}) const
    {
        std::string found;
        E2eWaitFor(
            [&] {
                const QString ids = QString::fromStdString(XDo({"search", "--onlyvisible", "--name", pattern}));
                for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
                    if (id.trimmed().toStdString() != other)
                        found = id.trimmed().toStdString();
                return !found.empty();
            },
            120000);
        return found;
    }
    void Click(int x, int y) const
    {
        XDo(E2eArgs({"mousemove", "--sync", std::to_string(x), std::to_string(y)}));
        XDo({"click", "1"});
    }
    void Keys(std::initializer_list<const char*> keys) const
    {
        for (const char* key : keys)
            XDo({"key", "--clearmodifiers", key});
    }
    void Type(const std::string& text) const { XDo(E2eArgs({"type", "--delay", "40", text})); }
    void Focus(const std::string& window) const
    {
        XDo(E2eArgs({"windowfocus", "--sync", window}));
        QThread::msleep(200);
    }
    // The shot of every screen; the number of screens Qt finds on the display.
    int ScreenShot(const std::string& name) const
    {
        std::filesystem::create_directories(VQ_SCREENSHOT_FOLDER);
        QProcess shot;
        QProcessEnvironment environment = Environment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        // The test run's strict string checks trip over the X keyboard library's own strndup
        // of an unterminated buffer, which ends the helper before it writes its picture.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0");
        shot.setProcessEnvironment(environment);
        shot.start(VQ_SCREENSHOT_PROGRAM, {QString::fromStdString(std::string(VQ_SCREENSHOT_FOLDER) + "/" + name)});
        shot.waitForFinished(20000);
        const QString said = QString::fromLocal8Bit(shot.readAllStandardOutput()).trimmed();
        return said.startsWith("screens ") ? said.mid(8).toInt() : 0;
    }

private:
    std::string display_;
    std::string address_;
    QProcess x_;
};

// An element of the accessibility tree as a screen reader finds it.
struct E2eElement {
    std::string name;
    std::string role;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int children = 0;
    int CenterX() const { return x + width / 2; }
    int CenterY() const { return y + height / 2; }
};

// The AT-SPI client of the test: the viewer's application and the elements under it by name.
class E2eAccessibility {
public:
    explicit E2eAccessibility(const std::string& busAddress)
    {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
        ready_ = atspi_init() <= 1;
    }
    E2eAccessibility(const E2eAccessibility&) = delete;
    E2eAccessibility& operator=(const E2eAccessibility&) = delete;
    bool Ready() const { return ready_; }

    // The first element named `name` (and of `role` when given) in the viewer's tree.
    std::optional<E2eElement> Find(const std::string& name, const std::string& role = {}) const
    {
        std::optional<E2eElement> found;
        Visit([&](AtspiAccessible* node, const E2eElement& element) {
            if (element.name == name && (role.empty() || element.role == role)) {
                found = element;
                (void)node;
                return true;
            }
            return false;
        });
        return found;
    }
    std::optional<E2eElement> WaitFor(const std::string& name, const std::string& role = {},
                                      int timeoutMs = 30000) const
    {
        std::optional<E2eElement> found;
        E2eWaitFor([&] { return (found = Find(name, role)).has_value(); }, timeoutMs);
        return found;
    }
    // Every element of that role, in tree order.
    std::vector<E2eElement> FindAll(const std::string& role) const
    {
        std::vector<E2eElement> found;
        Visit([&](AtspiAccessible*, const E2eElement& element) {
            if (element.role == role)
                found.push_back(element);
            return false;
        });
        return found;
    }
    // The texts of the elements that offer one (a text pane's content), joined by new lines.
    std::string AllTexts() const
    {
        std::string texts;
        Visit([&](AtspiAccessible* node, const E2eElement&) {
            if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
                const int count = atspi_text_get_character_count(text, nullptr);
                if (count > 0)
                    texts += Take(atspi_text_get_text(text, 0, std::min(count, 20000), nullptr)) + "\n";
                g_object_unref(text);
            }
            return false;
        });
        return texts;
    }
    // Every element, one line each, for a failure's message.
    std::string Dump() const
    {
        std::string text;
        Visit([&](AtspiAccessible*, const E2eElement& element) {
            text += element.role + " '" + element.name + "' " + std::to_string(element.x) + "," +
                    std::to_string(element.y) + " " + std::to_string(element.width) + "x" +
                    std::to_string(element.height) + " children " + std::to_string(element.children) + "\n";
            return false;
        });
        return text;
    }

private:
    static std::string Take(gchar* text)
    {
        std::string out = text != nullptr ? text : "";
        g_free(text);
        return out;
    }
    static E2eElement Describe(AtspiAccessible* node)
    {
        E2eElement element;
        element.name = Take(atspi_accessible_get_name(node, nullptr));
        element.role = Take(atspi_accessible_get_role_name(node, nullptr));
        element.children = atspi_accessible_get_child_count(node, nullptr);
        if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
            if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                element = {element.name, element.role, rect->x, rect->y, rect->width, rect->height, element.children};
                g_free(rect);
            }
            g_object_unref(component);
        }
        return element;
    }
    // Depth first under the viewer's application; the visitor ends the walk with true.
    void Visit(const std::function<bool(AtspiAccessible*, const E2eElement&)>& visitor) const
    {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (desktop == nullptr)
            return;
        const int apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < apps; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (app == nullptr)
                continue;
            const bool viewer = Take(atspi_accessible_get_name(app, nullptr)) == "VostQuil";
            const bool done = viewer && Walk(app, visitor, 0);
            g_object_unref(app);
            if (done)
                break;
        }
        g_object_unref(desktop);
    }
    static bool Walk(AtspiAccessible* node, const std::function<bool(AtspiAccessible*, const E2eElement&)>& visitor,
                     int depth)
    {
        if (depth > 40)
            return false;
        const E2eElement element = Describe(node);
        if (visitor(node, element))
            return true;
        // Long lists are not walked row by row.
        const int count = std::min(element.children, 200);
        for (int i = 0; i < count; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
            if (child == nullptr)
                continue;
            const bool done = Walk(child, visitor, depth + 1);
            g_object_unref(child);
            if (done)
                return true;
        }
        return false;
    }

    bool ready_ = false;
};

// How a run starts: the real program in the test's current folder unless told otherwise (a
// disc's start script in a folder of its own), with further environment values.
struct E2eStart {
    std::string program = VQ_VOSTQUIL_PROGRAM;
    QStringList arguments;
    std::filesystem::path folder;  // empty: the test's current folder
    std::vector<std::pair<QString, QString>> environment;
};

class E2eViewer {
public:
    E2eViewer(const vqtest::AppFolders& folders, const E2eDesktop& desktop, const E2eStart& start = {})
    {
        QProcessEnvironment environment = desktop.Environment();
        environment.insert("HOME", QString::fromStdString((folders.dir / "home").string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((folders.dir / "data").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((folders.dir / "run").string()));
        environment.insert("LSAN_OPTIONS", "suppressions=" VQ_SOURCE_DIR "/tests/e2e/lsan.supp");
        environment.insert("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        for (const auto& [name, value] : start.environment)
            environment.insert(name, value);
        process_.setProcessEnvironment(environment);
        const std::filesystem::path folder = start.folder.empty() ? folders.cwd : start.folder;
        process_.setWorkingDirectory(QString::fromStdString(folder.string()));
        process_.start(QString::fromStdString(start.program), start.arguments);
        process_.waitForStarted(10000);
    }
    ~E2eViewer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    int Wait(int timeoutMs = 30000)
    {
        if (!process_.waitForFinished(timeoutMs))
            return -1;
        errors_ += process_.readAllStandardError().toStdString();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    qint64 Pid() const { return process_.processId(); }
    std::string Peek()
    {
        errors_ += process_.readAllStandardError().toStdString();
        return errors_;
    }

private:
    QProcess process_;
    std::string errors_;
};
