// The whole viewer as a radiologist uses it: the real VostQuil program under Xvfb against an
// archive test server run inside this test. Input goes through xdotool; widgets, their texts and
// positions are read the way assistive tools read them, from Qt's accessibility bridge on an
// AT-SPI bus of the test's own D-Bus session; screens from the X root window.

#include "tests/app/AppTestSupport.h"
#include "tests/e2e/EndToEndSupport.h"
#include "tests/server/ArchiveTestServer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <atspi/atspi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Switched on when the frame's own search replaces the patient list with a search's answer.
constexpr bool kFrameSearchFillsTheList = true;
// Switched on when the frame's close-all command (Ctrl+Shift+W) closes the open studies.
constexpr bool kFrameClosesAll = true;

bool E2eReceived(const vqserver::ArchiveTestServer& server, int command, const std::string& optionText = {})
{
    for (const vqserver::LogEntry& entry : server.RequestLog())
        if (entry.command == command && entry.options.find(optionText) != std::string::npos)
            return true;
    return false;
}

// The screen as the X server holds it, through the screenshot helper.
QImage E2eScreen(const E2eDesktop& desktop, const std::string& name)
{
    desktop.ScreenShot(name);
    return QImage(QString::fromStdString(std::string(VQ_SCREENSHOT_FOLDER) + "/" + name))
        .convertToFormat(QImage::Format_RGB32);
}

// What dcmj2pnm draws of the file at that window, as 8-bit grey.
QImage E2eReference(const fs::path& file, double center, double width, const fs::path& folder)
{
    const fs::path out = folder / "reference.pgm";
    QProcess tool;
    tool.start("dcmj2pnm", {"--write-8-bit-pnm", "+Ww", QString::number(center), QString::number(width),
                            QString::fromStdString(file.string()), QString::fromStdString(out.string())});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return {};
    return QImage(QString::fromStdString(out.string())).convertToFormat(QImage::Format_Grayscale8);
}

// The image drawn at zoom x1 around the point: the block of non-black pixels there (the cell's
// background is black; the window chosen draws no pixel of the image black).
QRect E2eDrawnImage(const QImage& screen, QPoint around, int reach = 200)
{
    const QRect area = QRect(around - QPoint(reach, reach), QSize(2 * reach, 2 * reach)).intersected(screen.rect());
    int left = area.right(), top = area.bottom(), right = area.left(), bottom = area.top();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(screen.pixel(x, y)) > 8 && qRed(screen.pixel(x, y)) == qBlue(screen.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right >= left ? QRect(QPoint(left, top), QPoint(right, bottom)) : QRect();
}

// The share of the reference's central pixels that the screen shows at most one grey level
// apart, the reference's top left at `origin`; the central region leaves out a margin of an
// eighth on each side.
double E2eMatching(const QImage& screen, QPoint origin, const QImage& reference)
{
    const int marginX = reference.width() / 8, marginY = reference.height() / 8;
    int total = 0, close = 0;
    for (int y = marginY; y < reference.height() - marginY; ++y)
        for (int x = marginX; x < reference.width() - marginX; ++x) {
            ++total;
            const QPoint at = origin + QPoint(x, y);
            if (!screen.rect().contains(at))
                continue;
            const int shown = qGray(screen.pixel(at));
            const int expected = qGray(reference.pixel(x, y));
            close += std::abs(shown - expected) <= 1 ? 1 : 0;
        }
    return total > 0 ? static_cast<double>(close) / total : 0.0;
}

// The viewer logged in to a server of the test's own that holds one MR image of 64 x 64 (its
// window 600/1600 in the file, given an accession number with dcmodify: the report is kept under
// it), the patient list showing its patient. The images come as the file (no lossy transfer), so
// that the screen can be held against dcmj2pnm.
class E2eMrStudy {
public:
    E2eMrStudy(const E2eDesktop& desktop, const E2eAccessibility& accessibility)
        : desktop_(desktop), accessibility_(accessibility)
    {}

    // The server, the login and the search that lists the patient.
    ::testing::AssertionResult Start()
    {
        imageFile_ = holdings_ / "MR_small.dcm";
        fs::copy_file(vqserver::DefaultDataFolder() / "MR_small.dcm", imageFile_);
        QProcess modify;
        modify.start("dcmodify", {"-nb", "-i", "(0008,0050)=E2E0001", QString::fromStdString(imageFile_.string())});
        if (!modify.waitForFinished(30000) || modify.exitCode() != 0)
            return ::testing::AssertionFailure() << "dcmodify failed";
        vqserver::ServerOptions options;
        options.dataFolder = holdings_.path();
        server_ = std::make_unique<vqserver::ArchiveTestServer>(options);
        vqserver::UserAccount user = vqserver::Account("demo", "demo");
        user.userRoles = "RADIOLOGIST,ADMIN";
        server_->AddUser(user);
        if (!server_->Start())
            return ::testing::AssertionFailure() << "the archive test server did not start";
        patient_ = server_->Holdings().FindPatient("4MR1");
        if (patient_ == nullptr || patient_->studyUIDs.size() != 1)
            return ::testing::AssertionFailure() << "the holdings lack the MR patient's one study";
        study_ = server_->Holdings().FindStudy(patient_->studyUIDs.front());
        if (study_ == nullptr || study_->ImageCount() != 1)
            return ::testing::AssertionFailure() << "the MR study does not hold one image";
        server_->AddReport(study_->studyUID, std::string(kReportText) + "\r\n");
        folders_.WriteIni(vqtest::AppFolders::ServerEntry("Demo", server_->Port(), server_->ServletPath().substr(1)) +
                          "[COMPRESSION]\nDefault=dicom\n");
        folders_.boxes.reset();
        viewer_ = std::make_unique<E2eViewer>(folders_, desktop_);
        const std::string dialog = desktop_.WaitForWindow("^VOST Quil 3\\.4\\.1 $");
        if (dialog.empty())
            return ::testing::AssertionFailure() << "no login dialog: " << viewer_->Peek();
        desktop_.Focus(dialog);
        desktop_.Type("demo");
        desktop_.Keys({"Tab"});
        desktop_.Type("demo");
        desktop_.Keys({"Return"});
        frame_ = desktop_.WaitForWindow("^VOST Quil 3\\.4\\.1 ", dialog);
        if (frame_.empty())
            return ::testing::AssertionFailure() << "no frame: " << viewer_->Peek();
        if (!E2eWaitFor([&] { return E2eReceived(*server_, 262); }))
            return ::testing::AssertionFailure() << "no first search";
        const std::optional<E2eElement> field = accessibility_.WaitFor("Patient Name", "text");
        if (!field.has_value())
            return ::testing::AssertionFailure() << accessibility_.Dump();
        desktop_.Focus(frame_);
        desktop_.Click(field->CenterX(), field->CenterY());
        QThread::msleep(300);
        desktop_.Type("COMPRESSEDSAMPLES^MR*");
        desktop_.Keys({"Return"});
        if (!E2eWaitFor([&] { return accessibility_.Find(kPatientName, "table cell").has_value(); }))
            return ::testing::AssertionFailure() << accessibility_.Dump();
        return ::testing::AssertionSuccess();
    }

    // The window and level the status bar shows for the image under the mouse.
    std::optional<std::pair<int, int>> ShownWindow(QPoint over) const
    {
        std::optional<std::pair<int, int>> shown;
        E2eWaitFor(
            [&] {
                desktop_.XDo(E2eArgs({"mousemove", "--sync", std::to_string(over.x()), std::to_string(over.y())}));
                desktop_.XDo(E2eArgs({"mousemove", "--sync", std::to_string(over.x() + 1), std::to_string(over.y())}));
                QThread::msleep(300);
                for (const E2eElement& bar : accessibility_.FindAll("filler")) {
                    const std::size_t w = bar.name.find("W: ");
                    const std::size_t l = bar.name.find("L: ");
                    if (w != std::string::npos && l != std::string::npos) {
                        shown =
                            std::make_pair(std::atoi(bar.name.c_str() + w + 3), std::atoi(bar.name.c_str() + l + 3));
                        return true;
                    }
                }
                return false;
            },
            10000);
        return shown;
    }

    // The central region of the image at `drawn` against dcmj2pnm at the shown window.
    ::testing::AssertionResult CompareAt(const QRect& drawn, const std::string& shot) const
    {
        const std::optional<std::pair<int, int>> window = ShownWindow(drawn.center());
        if (!window)
            return ::testing::AssertionFailure() << shot << ": no window/level in the status bar:\n"
                                                 << accessibility_.Dump();
        const QImage reference = E2eReference(Image().file, window->second, window->first, folders_.dir.path());
        if (reference.isNull())
            return ::testing::AssertionFailure() << "dcmj2pnm gave no image";
        // Away from the image, so that the cursor covers none of it.
        desktop_.XDo({"mousemove", "--sync", "5", "500"});
        QThread::msleep(300);
        const double matching = E2eMatching(E2eScreen(desktop_, shot), drawn.topLeft(), reference);
        if (matching < 0.99)
            return ::testing::AssertionFailure()
                   << shot << ": W " << window->first << " L " << window->second << ", matching " << matching;
        return ::testing::AssertionSuccess() << "W " << window->first << " L " << window->second;
    }

    // The study's row double-clicked, zoom x1 (Ctrl+1): where the image is drawn.
    std::optional<QRect> Open(const std::string& shot) const
    {
        std::optional<E2eElement> cell;
        E2eWaitFor(
            [&] { return (cell = accessibility_.Find(kPatientName, "table cell")).has_value() && cell->width > 0; });
        if (!cell.has_value() || cell->width <= 0)
            return std::nullopt;
        QRect drawn;
        // On a loaded machine the lists may still be rebuilding (a study's thumbnails arriving)
        // when the double click comes, and it is lost: while the lists still show where the
        // image would be (a light background there, not the image frame's black), it is done
        // again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            desktop_.Click(cell->CenterX(), cell->CenterY());
            QThread::msleep(1500);
            desktop_.XDo({"click", "--repeat", "2", "--delay", "80", "1"});
            E2eWaitFor(
                [&] {
                    desktop_.Focus(frame_);
                    desktop_.Keys({"ctrl+1"});
                    desktop_.XDo({"mousemove", "--sync", "5", "500"});
                    QThread::msleep(500);
                    drawn = E2eDrawnImage(E2eScreen(desktop_, shot), QPoint(640, 560));
                    return drawn.width() == 64 && drawn.height() == 64;
                },
                30000);
            if (drawn.width() == 64 && drawn.height() == 64)
                return drawn;
            const QImage screen = E2eScreen(desktop_, shot);
            if (screen.isNull() || qGray(screen.pixel(200, 560)) < 100)
                break;  // the image frame is up: more clicks would land in it
        }
        return std::nullopt;
    }

    // The server's requests for the image file itself.
    int ImageRequests() const
    {
        int count = 0;
        for (const vqserver::LogEntry& entry : server_->RequestLog())
            count += entry.command == 897 && entry.options.find("ImageType=dcm") != std::string::npos ? 1 : 0;
        return count;
    }

    static constexpr const char* kPatientName = "CompressedSamples, MR1";
    static constexpr const char* kReportText = "Demo report: no findings.";
    vqserver::ArchiveTestServer& Server() const { return *server_; }
    const vqserver::CataloguePatient& Patient() const { return *patient_; }
    const vqserver::CatalogueObject& Image() const { return study_->series.front().objects.front(); }
    const vqtest::AppFolders& Folders() const { return folders_; }
    E2eViewer& Viewer() const { return *viewer_; }
    const std::string& Frame() const { return frame_; }

private:
    const E2eDesktop& desktop_;
    const E2eAccessibility& accessibility_;
    vqtest::TempDir holdings_;
    fs::path imageFile_;
    std::unique_ptr<vqserver::ArchiveTestServer> server_;
    const vqserver::CataloguePatient* patient_ = nullptr;
    const vqserver::CatalogueStudy* study_ = nullptr;
    vqtest::AppFolders folders_;
    std::unique_ptr<E2eViewer> viewer_;
    std::string frame_;
};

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
        // The patient's ID from its row's "Id" cell; the study list asks the server for the
        // series of that patient's study when it fills.
        const std::optional<E2eElement> idColumn = accessibility.Find("Id", "table column header");
        ASSERT_TRUE(idColumn.has_value()) << accessibility.Dump();
        // A patient whose study the list has not loaded yet (the first row may load by itself).
        std::optional<E2eElement> chosen;
        std::string studyUID;
        const std::vector<E2eElement> cells = accessibility.FindAll("table cell");
        for (const E2eElement& name : names)
            for (const E2eElement& cell : cells)
                if (!chosen && cell.x == idColumn->x && cell.y == name.y) {
                    const vqserver::CataloguePatient* patient = server.Holdings().FindPatient(cell.name);
                    if (patient != nullptr && !patient->studyUIDs.empty() &&
                        !E2eReceived(server, 640, "StudyUID=" + patient->studyUIDs.front())) {
                        chosen = name;
                        studyUID = patient->studyUIDs.front();
                    }
                }
        ASSERT_TRUE(chosen.has_value()) << "every listed patient's study was loaded before a choice";
        desktop.Click(chosen->CenterX(), chosen->CenterY());
        EXPECT_TRUE(E2eWaitFor([&] { return E2eReceived(server, 640, "StudyUID=" + studyUID); }))
            << "the selected patient's study did not load into the study list";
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

// Steps 4, 6 and 8: a study double-clicked is downloaded into the cache folder and drawn as
// dcmj2pnm draws the same file; after Close All it comes from the cache, also with the server
// stopped; the study's report shows in the report pane, and Ctrl+Q ends the program.
TEST(ViewerEndToEnd, OpenDrawCacheAndReport)
{
    E2eDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb or the D-Bus session did not start";
    E2eAccessibility accessibility(desktop.BusAddress());
    ASSERT_TRUE(accessibility.Ready()) << "no AT-SPI client";
    E2eMrStudy session(desktop, accessibility);
    ASSERT_TRUE(session.Start());
    vqserver::ArchiveTestServer& server = session.Server();
    const std::string& frame = session.Frame();
    const std::string reportText = E2eMrStudy::kReportText;
    auto shownWindow = [&](QPoint over) { return session.ShownWindow(over); };
    auto compareAt = [&](const QRect& drawn, const std::string& shot) { return session.CompareAt(drawn, shot); };
    auto open = [&](const std::string& shot) { return session.Open(shot); };
    auto imageRequests = [&] { return session.ImageRequests(); };
    const vqserver::CatalogueObject& image = session.Image();

    // 4. Downloaded into the cache folder (the server was asked for the file itself) and drawn
    // as dcmj2pnm draws it at the window and level shown (the file's).
    const std::optional<QRect> drawn = open("end-to-end-4-opened.png");
    ASSERT_TRUE(drawn.has_value()) << "the image at zoom x1 is not drawn:\n" << accessibility.Dump();
    const fs::path cached = session.Folders().SpoolRoot() / "DICOMImages" / "_srv_Demo" / session.Patient().patientID /
                            fs::path(image.objectName).filename();
    EXPECT_TRUE(fs::exists(cached)) << cached;
    EXPECT_EQ(imageRequests(), 1);
    EXPECT_EQ(shownWindow(drawn->center()), std::make_pair(1600, 600));
    EXPECT_TRUE(compareAt(*drawn, "end-to-end-4-opened.png"));

    // 5. A drag with the middle button, the viewer's window/level drag (the toolbar's "WL"
    // button sets the recommended window; no toolbar tool turns the left drag into one):
    // another window and level shown, and drawn as dcmj2pnm draws them.
    const QPoint from = drawn->center();
    desktop.XDo(E2eArgs({"mousemove", "--sync", std::to_string(from.x()), std::to_string(from.y())}));
    desktop.XDo({"mousedown", "2"});
    for (int step = 1; step <= 6; ++step) {
        desktop.XDo(E2eArgs(
            {"mousemove", "--sync", std::to_string(from.x() + 10 * step), std::to_string(from.y() + 8 * step)}));
        QThread::msleep(50);
    }
    desktop.XDo({"mouseup", "2"});
    QThread::msleep(500);
    const std::optional<std::pair<int, int>> dragged = shownWindow(drawn->center());
    ASSERT_TRUE(dragged.has_value());
    EXPECT_NE(*dragged, std::make_pair(1600, 600)) << "the drag did not change the window";
    EXPECT_TRUE(compareAt(*drawn, "end-to-end-5-dragged.png"));

    if (kFrameClosesAll) {
        // 6. Close All (Ctrl+Shift+W): the lists again.
        desktop.Focus(frame);
        desktop.Keys({"ctrl+shift+w"});
        QThread::msleep(1500);
        // 8. The study's report: its mark in the patient list's "Reports" column clicked, the
        // report pane shows it, its text read through the accessibility bus.
        const std::optional<E2eElement> reports = accessibility.Find("Reports", "table column header");
        const std::optional<E2eElement> name = accessibility.Find(E2eMrStudy::kPatientName, "table cell");
        ASSERT_TRUE(reports.has_value() && name.has_value()) << accessibility.Dump();
        desktop.Click(reports->CenterX(), name->CenterY());
        EXPECT_TRUE(E2eWaitFor([&] { return accessibility.AllTexts().find(reportText) != std::string::npos; }, 20000))
            << "texts shown:\n"
            << accessibility.AllTexts();
        desktop.ScreenShot("end-to-end-8-report.png");
        // 6. The study again: from the cache, no new image request.
        const std::optional<QRect> again = open("end-to-end-6-from-cache.png");
        ASSERT_TRUE(again.has_value()) << "the image from the cache is not drawn";
        EXPECT_TRUE(compareAt(*again, "end-to-end-6-from-cache.png"));
        EXPECT_EQ(imageRequests(), 1);
        // The server stopped: still drawn, and no notice came up.
        server.Stop();
        desktop.Focus(frame);
        desktop.Keys({"ctrl+shift+w"});
        QThread::msleep(1500);
        const std::optional<QRect> offline = open("end-to-end-6-server-stopped.png");
        ASSERT_TRUE(offline.has_value()) << "the image is not drawn with the server stopped";
        EXPECT_TRUE(compareAt(*offline, "end-to-end-6-server-stopped.png"));
        EXPECT_FALSE(accessibility.Find("", "alert").has_value()) << accessibility.Dump();
        EXPECT_FALSE(accessibility.Find("", "dialog").has_value()) << accessibility.Dump();
    }

    // 8. Ctrl+Q: the program ends with 0.
    vqtest::WriteFile(fs::path(VQ_SCREENSHOT_FOLDER) / "end-to-end-tree-open.txt", accessibility.Dump());
    desktop.Focus(frame);
    desktop.Keys({"ctrl+q"});
    EXPECT_EQ(session.Viewer().Wait(), 0) << session.Viewer().Peek();
    if (!kFrameClosesAll)
        GTEST_SKIP() << "steps 6 (Close All, the study again from the cache, then with the server stopped) and 8 "
                        "(the report pane, reached from the lists after Close All) wait for the frame's close-all "
                        "command";
}

// Step 7: two X screens; the program holds one monitor, so exactly one frame appears, on the
// primary screen inside its work area, nothing of the program on the second screen, and a study
// opened in it draws there. The two screens are the one X screen split into two RandR monitors,
// which the installed Qt reports as two screens.
TEST(ViewerEndToEnd, TwoScreensOneFrameOnThePrimary)
{
    E2eDesktop desktop(true);
    ASSERT_TRUE(desktop.Ready()) << "Xvfb or the D-Bus session did not start";
    E2eAccessibility accessibility(desktop.BusAddress());
    ASSERT_TRUE(accessibility.Ready()) << "no AT-SPI client";
    E2eMrStudy session(desktop, accessibility);
    ASSERT_TRUE(session.Start());
    const std::string& frame = session.Frame();
    QThread::msleep(1000);
    // Qt finds two screens on this display, the program's as the helper's.
    ASSERT_EQ(desktop.ScreenShot("end-to-end-7-two-screens.png"), 2) << "Qt does not see two screens";
    // Nothing of the program on the second screen: it stays the X server's black.
    auto drawnOnTheSecond = [](const QImage& shot) {
        int drawn = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 1280; x < shot.width(); x += 4)
                drawn += qGray(shot.pixel(x, y)) != 0 ? 1 : 0;
        return drawn;
    };
    const QImage shot =
        QImage(QString::fromStdString(std::string(VQ_SCREENSHOT_FOLDER) + "/end-to-end-7-two-screens.png"))
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.width(), 2560);
    EXPECT_EQ(drawnOnTheSecond(shot), 0) << "the program drew on the second screen";
    // One frame window of the program, inside the primary screen (x 0 to 1279, y 0 to 1023).
    const QStringList frames = QString::fromStdString(desktop.XDo({"search", "--onlyvisible", "--name", "^VOST Quil"}))
                                   .split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(frames.size(), 1) << frames.join(",").toStdString();
    std::map<std::string, int> geometry;
    for (const QString& line :
         QString::fromStdString(desktop.XDo(E2eArgs({"getwindowgeometry", "--shell", frame}))).split('\n')) {
        const QStringList pair = line.split('=');
        if (pair.size() == 2)
            geometry[pair[0].toStdString()] = pair[1].toInt();
    }
    ASSERT_EQ(geometry.count("WIDTH"), 1u);
    EXPECT_TRUE(geometry["X"] >= 0 && geometry["Y"] >= 0 && geometry["X"] + geometry["WIDTH"] <= 1280 &&
                geometry["Y"] + geometry["HEIGHT"] <= 1024)
        << geometry["X"] << "," << geometry["Y"] << " " << geometry["WIDTH"] << "x" << geometry["HEIGHT"];
    // Every shown window of the program, as the accessibility bus places it, lies there too.
    for (const E2eElement& window : accessibility.FindAll("frame"))
        if (window.width > 0 && window.height > 0)
            EXPECT_TRUE(window.x >= 0 && window.x + window.width <= 1280 && window.y >= 0 &&
                        window.y + window.height <= 1024)
                << window.name << " at " << window.x << "," << window.y << " " << window.width << "x" << window.height;
    // A study opened in the frame draws on the primary screen as dcmj2pnm draws the file.
    const std::optional<QRect> drawn = session.Open("end-to-end-7-opened.png");
    ASSERT_TRUE(drawn.has_value()) << "the image at zoom x1 is not drawn:\n" << accessibility.Dump();
    EXPECT_LT(drawn->right(), 1280);
    EXPECT_TRUE(session.CompareAt(*drawn, "end-to-end-7-opened.png"));
    EXPECT_EQ(drawnOnTheSecond(E2eScreen(desktop, "end-to-end-7-opened.png")), 0)
        << "the opened study drew on the second screen";
    desktop.Focus(frame);
    desktop.Keys({"ctrl+q"});
    EXPECT_EQ(session.Viewer().Wait(), 0) << session.Viewer().Peek();
}
