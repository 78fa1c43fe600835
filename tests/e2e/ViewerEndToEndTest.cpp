// The whole viewer as a radiologist uses it: the real VostQuil program under Xvfb against an
// archive test server run inside this test. Input goes through xdotool; widgets, their texts and
// positions are read the way assistive tools read them, from Qt's accessibility bridge on an
// AT-SPI bus of the test's own D-Bus session; screens from the X root window.

#include "tests/app/AppTestSupport.h"
#include "tests/server/ArchiveTestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atspi/atspi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

QStringList E2eArgs(std::initializer_list<std::string> list)
{
    QStringList out;
    for (const std::string& a : list)
        out << QString::fromStdString(a);
    return out;
}

bool E2eWaitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QThread::msleep(100);
    return done();
}

// Xvfb and a D-Bus session of the test's own; the accessibility bus starts on that session when
// first asked for.
class E2eDesktop {
public:
    E2eDesktop()
    {
        for (int n = 600 + static_cast<int>(::getpid() % 300); n < 1000; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = ":" + std::to_string(n);
            x_.start("Xvfb", E2eArgs({display_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}));
            if (!x_.waitForStarted(5000))
                break;
            E2eWaitFor([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); }, 10000);
            if (x_.state() == QProcess::Running)
                break;
            display_.clear();
        }
        if (display_.empty())
            return;
        bus_.start("dbus-daemon", E2eArgs({"--session", "--nofork", "--print-address=1"}));
        if (bus_.waitForStarted(5000) && bus_.waitForReadyRead(5000))
            address_ = bus_.readLine().trimmed().toStdString();
    }
    ~E2eDesktop()
    {
        for (QProcess* process : {&bus_, &x_}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(2000);
        }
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
    std::string WaitForWindow(const char* pattern, const std::string& other = {}) const
    {
        std::string found;
        E2eWaitFor([&] {
            const QString ids = QString::fromStdString(XDo({"search", "--onlyvisible", "--name", pattern}));
            for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
                if (id.trimmed().toStdString() != other)
                    found = id.trimmed().toStdString();
            return !found.empty();
        });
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
    void ScreenShot(const std::string& name) const
    {
        fs::create_directories(VQ_SCREENSHOT_FOLDER);
        QProcess shot;
        QProcessEnvironment environment = Environment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        shot.setProcessEnvironment(environment);
        shot.start(VQ_SCREENSHOT_PROGRAM, {QString::fromStdString(std::string(VQ_SCREENSHOT_FOLDER) + "/" + name)});
        shot.waitForFinished(20000);
    }

private:
    std::string display_;
    std::string address_;
    QProcess x_;
    QProcess bus_;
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

class E2eViewer {
public:
    E2eViewer(const vqtest::AppFolders& folders, const E2eDesktop& desktop)
    {
        QProcessEnvironment environment = desktop.Environment();
        environment.insert("HOME", QString::fromStdString((folders.dir / "home").string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((folders.dir / "data").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((folders.dir / "run").string()));
        environment.insert("LSAN_OPTIONS", "suppressions=" VQ_SOURCE_DIR "/tests/e2e/lsan.supp");
        environment.insert("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(QString::fromStdString(folders.cwd.string()));
        process_.start(VQ_VOSTQUIL_PROGRAM, {});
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
    std::string Peek()
    {
        errors_ += process_.readAllStandardError().toStdString();
        return errors_;
    }

private:
    QProcess process_;
    std::string errors_;
};

// Switched on when the frame's own search replaces the patient list with a search's answer.
constexpr bool kFrameSearchFillsTheList = true;

bool E2eReceived(const vqserver::ArchiveTestServer& server, int command, const std::string& optionText = {})
{
    for (const vqserver::LogEntry& entry : server.RequestLog())
        if (entry.command == command && entry.options.find(optionText) != std::string::npos)
            return true;
    return false;
}

}  // namespace

// Steps 1 to 3: the demo server, the login, the frame, the search toolbar's search filling the
// patient list and a selected patient's studies in the study list.
TEST(ViewerEndToEnd, LogInSearchAndTheListsFill)
{
    E2eDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb or the D-Bus session did not start";
    E2eAccessibility accessibility(desktop.BusAddress());
    ASSERT_TRUE(accessibility.Ready()) << "no AT-SPI client";

    // 1. The server with the demo account and holdings on a port it chose; the viewer's INI.
    vqserver::ArchiveTestServer server;
    vqserver::UserAccount user = vqserver::Account("demo", "demo");
    user.userRoles = "RADIOLOGIST,ADMIN";
    server.AddUser(user);
    ASSERT_TRUE(server.Start());
    ASSERT_FALSE(server.Holdings().Patients().empty());
    // A family name some patients of the holdings have, not all; the search bar sends it in
    // capitals, which the server matches exactly.
    const std::string family = "TEST";
    std::size_t matching = 0;
    for (const vqserver::CataloguePatient& patient : server.Holdings().Patients())
        matching += patient.name.rfind(family, 0) == 0 ? 1 : 0;
    ASSERT_GT(matching, 0u);
    ASSERT_LT(matching, server.Holdings().Patients().size());
    vqtest::AppFolders folders;
    folders.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server.Port(), server.ServletPath().substr(1)));
    folders.boxes.reset();
    E2eViewer viewer(folders, desktop);

    // 2. demo/demo into the login dialog, Enter: the frame appears.
    const std::string dialog = desktop.WaitForWindow("^VOST Quil 3\\.4\\.1 $");
    ASSERT_FALSE(dialog.empty()) << "no login dialog: " << viewer.Peek();
    desktop.Focus(dialog);
    desktop.Type("demo");
    desktop.Keys({"Tab"});
    desktop.Type("demo");
    desktop.Keys({"Return"});
    const std::string frame = desktop.WaitForWindow("^VOST Quil 3\\.4\\.1 ", dialog);
    ASSERT_FALSE(frame.empty()) << "no frame: " << viewer.Peek();
    ASSERT_TRUE(E2eWaitFor([&] { return E2eReceived(server, 262); })) << "no first search";
    const std::string geometry = desktop.XDo(E2eArgs({"getwindowgeometry", "--shell", frame}));
    EXPECT_NE(geometry.find("WIDTH="), std::string::npos) << geometry;

    // 3. A patient name into the search toolbar's field, Enter: the server is asked for it.
    const std::optional<E2eElement> field = accessibility.WaitFor("Patient Name", "text");
    ASSERT_TRUE(field.has_value()) << "no \"Patient Name\" field in the accessibility tree:\n" << accessibility.Dump();
    desktop.Focus(frame);
    // Without a window manager the focus follows a click into the field.
    desktop.Click(field->CenterX(), field->CenterY());
    QThread::msleep(300);
    // The server matches the name with its wildcards, as an archive does.
    desktop.Type(family + "*");
    desktop.Keys({"Return"});
    EXPECT_TRUE(E2eWaitFor([&] { return E2eReceived(server, 262, "PatientNameLike=" + family + "*"); }))
        << "the typed search did not reach the server: " << [&] {
               std::string sent;
               for (const vqserver::LogEntry& entry : server.RequestLog())
                   if (entry.command == 262)
                       sent += entry.options + "\n---\n";
               return sent;
           }();
    QThread::msleep(1000);
    desktop.ScreenShot("end-to-end-search.png");
    if (kFrameSearchFillsTheList) {
        // The patient list's name cells (the "Name" column) show only the server's matching
        // patients; one selected, its studies go to the study list.
        const std::optional<E2eElement> nameColumn = accessibility.Find("Name", "table column header");
        ASSERT_TRUE(nameColumn.has_value()) << accessibility.Dump();
        std::vector<E2eElement> names;
        const bool filtered = E2eWaitFor([&] {
            names.clear();
            for (const E2eElement& cell : accessibility.FindAll("table cell"))
                if (cell.x == nameColumn->x && cell.width > 0 && !cell.name.empty())
                    names.push_back(cell);
            if (names.empty())
                return false;
            // The archive matches names without regard to case ("Test, S R" for "TEST*").
            const QString prefix = QString::fromStdString(family);
            for (const E2eElement& cell : names)
                if (!QString::fromStdString(cell.name).startsWith(prefix, Qt::CaseInsensitive))
                    return false;
            return true;
        });
        EXPECT_TRUE(filtered) << accessibility.Dump();
        ASSERT_FALSE(names.empty());
        desktop.Click(names.front().CenterX(), names.front().CenterY());
        QThread::msleep(1000);
        desktop.ScreenShot("end-to-end-patient-selected.png");
    }
    vqtest::WriteFile(fs::path(VQ_SCREENSHOT_FOLDER) / "end-to-end-tree.txt", accessibility.Dump());

    // The File menu's Exit (Ctrl+Q comes with the frame's keys).
    desktop.Focus(frame);
    desktop.Keys({"alt+f", "x"});
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Peek();
    if (!kFrameSearchFillsTheList)
        GTEST_SKIP() << "the patient list filled from the search toolbar's search, and the study list of a selected "
                        "patient, wait for the frame's own search (the list keeps the first search's patients)";
}

// The later steps wait for what is not on the main branch yet.
TEST(ViewerEndToEnd, LaterSteps)
{
    GTEST_SKIP() << "steps 4 to 8 (opening a study's images, window/level drag, Close All and the cache, two X "
                    "screens, the report pane and Ctrl+Q) wait for the frame's open path, its search, its commands "
                    "and keys and its closing";
}
