// The whole viewer as a radiologist uses it: the real VostQuil program under Xvfb against an
// archive test server run inside this test. Input goes through xdotool; widgets, their texts and
// positions are read the way assistive tools read them, from Qt's accessibility bridge on an
// AT-SPI bus of the test's own D-Bus session; screens from the X root window.

#include "tests/app/AppTestSupport.h"
#include "tests/e2e/EndToEndSupport.h"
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
