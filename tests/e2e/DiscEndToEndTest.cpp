// The viewer as it runs from an exported disc. The disc is written by the program's own export:
// the studies of the test data's DICOMDIR tree, put into a cache folder here, copied onto it
// series by series, with the viewer's folder, its start script and its password file. The real
// VostQuil is then started by that script under Xvfb, from another folder, as a user starts it;
// the disc password goes into the real dialog through xdotool, and the lists are read from the
// accessibility tree. The test files' patients are read with DCMTK, the disc's DICOMDIR with
// dcmdump.

#include "cache/DicomDirMediaSession.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "config/DataFromINI.h"
#include "foundation/ObjID.h"
#include "foundation/PasswordHash.h"
#include "foundation/UtilitiesFiles.h"
#include "net/DownloadThread.h"
#include "tests/app/AppTestSupport.h"
#include "tests/e2e/EndToEndSupport.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/oflog/oflog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDiscLogin = "cduser";
constexpr const char* kDiscPassword = "Disc-Pw1";

// The values dcmdump prints for the tag in the file, in file order.
std::vector<std::string> DiscDumpValues(const fs::path& file, const std::string& tagName)
{
    QProcess tool;
    tool.start("dcmdump", {"-q", QString::fromStdString(file.string())});
    tool.waitForFinished(30000);
    const std::string dump = tool.readAllStandardOutput().toStdString();
    std::vector<std::string> values;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find('[');
        if (line.find("# ") == std::string::npos || line.find(" " + tagName) == std::string::npos ||
            open == std::string::npos)
            continue;
        values.push_back(line.substr(open + 1, line.find(']', open) - open - 1));
    }
    return values;
}

// The patient, study and series of a test image.
struct DiscSeriesKey {
    std::string patientId;
    std::string patientName;
    std::string studyUid;
    std::string seriesUid;
    bool operator<(const DiscSeriesKey& other) const
    {
        return std::tie(patientId, studyUid, seriesUid) < std::tie(other.patientId, other.studyUid, other.seriesUid);
    }
};

// The viewer installation the export copies: the program with its INI templates beside it, the
// INI tracing, so that the log shows every exit of the log-in.
fs::path DiscInstallViewer(const fs::path& folder)
{
    const fs::path viewer = folder / "install" / "Viewer";
    fs::create_directories(viewer);
    std::error_code error;
    fs::create_hard_link(VQ_VOSTQUIL_PROGRAM, viewer / "VostQuil", error);
    if (error)
        fs::copy_file(VQ_VOSTQUIL_PROGRAM, viewer / "VostQuil");
    const fs::path resources = fs::path(VQ_SOURCE_DIR) / "app/resources";
    std::string ini = vqtest::ReadFile(resources / "VostQuil.ini");
    const std::string level = "LogFileLevel=Information";
    ini.replace(ini.find(level), level.size(), "LogFileLevel=Trace");
    vqtest::WriteFile(viewer / "VostQuil.ini", ini);
    fs::copy_file(resources / "Favorites.ini", viewer / "Favorites.ini");
    return viewer;
}

// Writes the disc with the program's export: every series of the test data's DICOMDIR tree is
// cached under its patient as the download would keep it, then copied onto the disc. The
// series copied, by patient.
std::set<DiscSeriesKey> DiscExport(const fs::path& folder, const fs::path& disc)
{
    const fs::path cache = folder / "cache";
    std::set<DiscSeriesKey> series;
    for (const auto& entry : fs::recursive_directory_iterator(vqtest::TestDataDir() / "dicomdir")) {
        if (!entry.is_regular_file() || entry.path().filename() == "DICOMDIR")
            continue;
        DcmFileFormat file;
        if (file.loadFile(entry.path().c_str()).bad())
            continue;
        OFString values[4];
        const DcmTagKey tags[4] = {DCM_PatientID, DCM_PatientName, DCM_StudyInstanceUID, DCM_SeriesInstanceUID};
        for (int i = 0; i < 4; ++i)
            file.getDataset()->findAndGetOFString(tags[i], values[i]);
        const DiscSeriesKey key{values[0].c_str(), values[1].c_str(), values[2].c_str(), values[3].c_str()};
        const fs::path cached = CUtilities::GetCacheFolder(cache.string(), CObjID("Archive", "", key.patientId));
        fs::create_directories(cached);
        fs::copy_file(entry.path(), cached / (key.seriesUid + "-" + entry.path().filename().string() + ".dcm"));
        series.insert(key);
    }

    // The DICOMDIR writer reports every file it adds; only its warnings are wanted here.
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    CreateDataFromINI();
    gDataFromINI->VostQuilBinaries = DiscInstallViewer(folder).string();
    CDicomDirMediaSession session(
        DicomDirSessionSettings{(folder / "spool").string(), "", cache.string(), "exporting-user"});
    CDataFromINI::CExportToCDData settings;
    settings.exportFolder = disc.string();
    settings.viewerLogin = kDiscLogin;
    settings.viewerPassword = kDiscPassword;
    settings.addViewer = true;
    settings.autoRun = true;
    session.UpdateExportSettings(settings, true);
    // The session never runs on the thread it is handed; a real one, not started, stands for it.
    CDownloadThread thread(THREAD_TYPE_DICOMDIR);
    for (const DiscSeriesKey& key : series) {
        CDownloadItem item(DICOMDIR_COPY_SERIES);
        item.MonitorIndex = 0;
        item.ServerNickname = "Archive";
        item.PatientID = key.patientId;
        item.TargetPatientID = key.patientId;
        item.PatientName = key.patientName;
        item.StudyUID = key.studyUid;
        item.SeriesUID = key.seriesUid;
        EXPECT_EQ(session.ProcessDicomDirCommand(item, thread), 200)
            << key.seriesUid << ": " << session.TakeErrorText();
    }
    DestroyDataFromINI();
    return series;
}

// What the files below a disc start's spool root (it lies in the temporary folder) hold whose
// names pass the test: the log, the activity records.
std::string DiscSpoolText(const fs::path& temp, const std::function<bool(const fs::path&)>& wanted)
{
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(temp / "spoolquil", error))
        if (wanted(entry.path()))
            text += vqtest::ReadFile(entry.path());
    return text;
}

std::string DiscLogText(const fs::path& temp)
{
    return DiscSpoolText(temp, [](const fs::path& file) { return file.filename().string().rfind("Logfile", 0) == 0; });
}

std::string DiscActivityText(const fs::path& temp)
{
    return DiscSpoolText(temp, [](const fs::path& file) { return file.extension() == ".log"; });
}

// Every file and folder below the disc with its size and time of change: what a disc start
// must leave as it was.
std::map<std::string, std::string> DiscState(const fs::path& disc)
{
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(disc)) {
        const auto written = fs::last_write_time(entry.path()).time_since_epoch().count();
        state[fs::relative(entry.path(), disc).string()] =
            (entry.is_regular_file() ? std::to_string(entry.file_size()) : std::string("folder")) + " " +
            std::to_string(written);
    }
    return state;
}

}  // namespace

// The disc of the export, its script, the real dialog: the command line's user alone is refused
// (no password), a wrong password shows the local failure box, the disc's password logs in and
// the main frame lists the disc's studies; the disc stays as it was.
TEST(DiscEndToEnd, TheDiscsScriptStartsTheViewerAndItsPasswordLogsIn)
{
    E2eDesktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb or the D-Bus session did not start";
    E2eAccessibility accessibility(desktop.BusAddress());
    ASSERT_TRUE(accessibility.Ready()) << "no AT-SPI client";

    vqtest::AppFolders folders;
    const fs::path disc = folders.dir / "disc";
    const std::set<DiscSeriesKey> series = DiscExport(folders.dir.path(), disc);
    ASSERT_FALSE(series.empty());
    ASSERT_FALSE(::testing::Test::HasFailure());
    // What the disc holds: the start script, the password file in its new form, the DICOMDIR
    // naming every test patient.
    ASSERT_TRUE(fs::exists(disc / "vostquil.sh"));
    const std::string stored = vqtest::ReadFile(disc / "spoolquil" / "User" / kDiscLogin / "ptemp.dat");
    EXPECT_EQ(stored.rfind("VQP1$", 0), 0u);
    std::set<std::string> patientNames;
    for (const DiscSeriesKey& key : series)
        patientNames.insert(key.patientName);
    const std::vector<std::string> onDisc = DiscDumpValues(disc / "DICOMDIR", "PatientName");
    EXPECT_EQ(std::set<std::string>(onDisc.begin(), onDisc.end()), patientNames);

    // The script from another folder, the temporary folder (the disc start's spool root) the
    // test's own.
    const fs::path elsewhere = folders.dir / "elsewhere";
    const fs::path temp = folders.dir / "tmp";
    fs::create_directories(elsewhere);
    fs::create_directories(temp);
    const std::map<std::string, std::string> discBefore = DiscState(disc);
    folders.boxes.reset();
    E2eStart start;
    start.program = "sh";
    start.arguments = {QString::fromStdString((disc / "vostquil.sh").string())};
    start.folder = elsewhere;
    start.environment = {{"TMPDIR", QString::fromStdString(temp.string())}};
    E2eViewer viewer(folders, desktop, start);

    // The command line names the disc's user without a password: the dialog comes with the
    // user filled in and the caret in the password field.
    const std::string dialog = desktop.WaitForWindow("^VOST Quil 3\\.4\\.1 $");
    ASSERT_FALSE(dialog.empty()) << "no login dialog: " << viewer.Peek() << "\n" << DiscLogText(temp);
    const std::optional<E2eElement> server = accessibility.WaitFor("CD / DVD");
    EXPECT_TRUE(server.has_value()) << accessibility.Dump();
    desktop.ScreenShot("disc-login.png");

    // A wrong password: the local failure box.
    desktop.Focus(dialog);
    desktop.Type("wrong-pw");
    desktop.Keys({"Return"});
    const std::string box = desktop.WaitForWindow("^VOST Quil Login Message$");
    ASSERT_FALSE(box.empty()) << "no failure box: " << viewer.Peek() << "\n" << accessibility.Dump();
    EXPECT_TRUE(accessibility.WaitFor("VOST Quil Local Login Failed").has_value()) << accessibility.Dump();
    desktop.ScreenShot("disc-login-failed.png");
    desktop.Focus(box);
    desktop.Keys({"Return"});
    ASSERT_TRUE(E2eWaitFor([&] {
        return desktop.XDo(E2eArgs({"search", "--onlyvisible", "--name", "^VOST Quil Login Message$"})).empty();
    }));

    desktop.ScreenShot("disc-login-again.png");

    // The disc's password: the frame.
    desktop.Focus(dialog);
    desktop.Keys({"ctrl+a"});
    desktop.Type(kDiscPassword);
    desktop.Keys({"Return"});
    const std::string frame = desktop.WaitForWindow("^VOST Quil 3\\.4\\.1 ", dialog);
    ASSERT_FALSE(frame.empty()) << "no frame: " << viewer.Peek() << "\n" << DiscLogText(temp);

    // The log-in's exits, in order: the command line's user alone, the wrong password, the
    // disc's; the passwords never reach the log (it is written by its own thread).
    std::string log;
    E2eWaitFor(
        [&] { return (log = DiscLogText(temp)).find("Return 3 from CVostViewApp::UserLogin()") != std::string::npos; });
    const std::size_t noPassword = log.find("Return 1a from CVostViewApp::UserLogin: result false");
    const std::size_t refused = log.find("Return 4 from CVostViewApp::UserLogin: result false");
    const std::size_t accepted = log.find("Return 3 from CVostViewApp::UserLogin()");
    EXPECT_NE(noPassword, std::string::npos) << log;
    EXPECT_NE(refused, std::string::npos) << log;
    EXPECT_NE(accepted, std::string::npos) << log;
    EXPECT_LT(noPassword, refused);
    EXPECT_LT(refused, accepted);
    // The network layer was set up for the disc's log-in.
    const std::size_t network = log.find("Exiting NetManager::Init", refused);
    EXPECT_LT(network, accepted) << log;
    const std::string logon = std::string(kDiscLogin) + " Successfully logon to Off-line";
    EXPECT_TRUE(E2eWaitFor([&] { return DiscActivityText(temp).find(logon) != std::string::npos; }))
        << DiscActivityText(temp);
    EXPECT_EQ(log.find(kDiscPassword), std::string::npos);
    EXPECT_EQ(log.find("wrong-pw"), std::string::npos);

    // The main frame shows the disc: one row of the patient list for each of its studies, every
    // patient found by the parts of its name, whatever the list's form of the name.
    std::set<std::string> studies;
    for (const DiscSeriesKey& key : series)
        studies.insert(key.studyUid);
    const std::optional<E2eElement> nameColumn = accessibility.WaitFor("Name", "table column header");
    ASSERT_TRUE(nameColumn.has_value()) << accessibility.Dump();
    std::size_t rows = 0;
    EXPECT_TRUE(E2eWaitFor([&] {
        std::set<std::string> found;
        rows = 0;
        for (const E2eElement& cell : accessibility.FindAll("table cell")) {
            if (cell.x != nameColumn->x || cell.width <= 0 || cell.name.empty())
                continue;
            ++rows;
            const QString shown = QString::fromStdString(cell.name);
            for (const std::string& name : patientNames) {
                const QStringList parts = QString::fromStdString(name).split('^');
                if (std::all_of(parts.begin(), parts.end(),
                                [&](const QString& part) { return shown.contains(part, Qt::CaseInsensitive); }))
                    found.insert(name);
            }
        }
        return found == patientNames && rows == studies.size();
    })) << rows
        << " rows\n"
        << accessibility.Dump();
    desktop.ScreenShot("disc-frame.png");
    vqtest::WriteFile(fs::path(VQ_SCREENSHOT_FOLDER) / "disc-tree.txt", accessibility.Dump());

    desktop.Focus(frame);
    desktop.Keys({"alt+f", "x"});
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Peek();
    // The disc is read, never written.
    const std::map<std::string, std::string> discAfter = DiscState(disc);
    std::string changed;
    for (const auto& [path, state] : discAfter)
        if (discBefore.count(path) == 0 || discBefore.at(path) != state)
            changed += path + " " + state + "\n";
    for (const auto& [path, state] : discBefore)
        if (discAfter.count(path) == 0)
            changed += path + " removed\n";
    EXPECT_EQ(changed, "");
    const std::string errors = viewer.Peek();
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error"})
        EXPECT_EQ(errors.find(report), std::string::npos) << errors;
}
