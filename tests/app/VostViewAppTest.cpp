/*
 * Starts and ends the application object in temporary folders and checks what is left on disk, in
 * the message boxes and in the log. Some tests run only the global part through InitGlobals,
 * others the whole start through InitInstance, where a false return can also be a normal end and
 * the exit code tells the difference. Objects are often kept in an inner scope, because the
 * log-off entry and the deletion of the temporary folder happen when the application object is
 * destroyed. The last test also puts a frame factory in place, so that the start gets recording
 * frames instead of real ones.
 */
#include "app/VostViewApp.h"
#include "foundation/PasswordHash.h"
#include "foundation/StringUtils.h"
#include "imageframe/ImageFrame.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const kTemplates[] = {"Favorites.ini", "HangingProtocols.xml", "markup-template.xml",
                                  "report_template.html"};

// Test folders holding the INI and the four templates, from which Start can be called repeatedly.
// The folders stay between calls, so a second call meets what the first one left.
struct FirstStart : vqtest::AppFolders {
    FirstStart()
    {
        WriteIni();
        // Each template's content carries its own name, so a file copied under the wrong name is
        // noticed.
        for (const char* name : kTemplates)
            vqtest::WriteFile(cwd / name, std::string("template ") + name);
    }
    // One start's global part, then the end of the application object.
    bool Start(std::vector<std::string> arguments = {})
    {
        CVostViewApp app(std::move(arguments));
        const bool started = app.InitGlobals();
        // Read while the application object exists, since it is destroyed when this function
        // returns and the test checks the file afterwards.
        activityFile = app.GetActivityLog().GetLogFileName();
        return started;
    }
    std::string activityFile;
};

// A frame that keeps the DICOMDIR mode calls it gets.
class DiscStartFrame : public AppFrame {
public:
    // Uses the application object without a check, so such a frame can only be made while one
    // exists.
    explicit DiscStartFrame(int monitor) : monitor_(monitor)
    {
        imageFrame_ = std::make_unique<CImageFrame>(GetVostViewApp()->GetScoutLines());
        imageFrame_->Create(nullptr);
    }
    std::vector<ServerInfo>& GetServerList() override { return servers_; }
    std::vector<std::string>& GetSearchServerNames() override { return names_; }
    void SetOnline(bool) override {}
    bool IsOnline() const override { return false; }
    int GetMonitorIndex() const override { return monitor_; }
    QWidget* GetWindow() override { return &window_; }
    // The show flag is ignored, so placing this frame never makes its window visible.
    void Place(int x, int y, int width, int height, bool) override { window_.setGeometry(x, y, width, height); }
    void SetUrlMode(bool) override {}
    void StartSearch(const std::string& query) override { calls.push_back("search " + query); }
    void UpdateFrameTitles() override {}
    void OnUpdateCommandLine(bool) override {}
    void PrepareExit() override {}
    CImageFrame* GetImageFrame() override { return imageFrame_.get(); }
    // Records both flags as text: on without media becomes "dicomdir on export", the entry the
    // disc start expects.
    void SetDicomdirMode(bool on, bool media) override
    {
        calls.push_back(std::string("dicomdir ") + (on ? "on" : "off") + (media ? " media" : " export"));
    }

    // Shared by all frames of this type, so that a call on any frame is seen in one list. It
    // outlives the frames, and a test has to clear it first.
    static inline std::vector<std::string> calls;

private:
    int monitor_;
    QWidget window_;
    std::vector<ServerInfo> servers_;
    std::vector<std::string> names_;
    std::unique_ptr<CImageFrame> imageFrame_;
};

}  // namespace

TEST(VostViewApp, AFirstStartMakesTheFoldersAndCopiesOnceASecondStartCopiesNothing)
{
    FirstStart start;
    ASSERT_TRUE(start.Start());
    const fs::path spool = start.SpoolRoot();
    // The empty name stands for the spool root itself.
    for (const char* folder : {"", "DICOMImages", "User", "User/Backup", "Log", "Log/Backup", "Config"})
        EXPECT_TRUE(fs::is_directory(spool / folder)) << folder;
    EXPECT_EQ(vqtest::ReadFile(start.ConfigIni()), vqtest::ReadFile(start.cwd / "VostQuil.ini"));
    for (const char* name : kTemplates)
        EXPECT_EQ(vqtest::ReadFile(spool / "Config" / name), std::string("template ") + name) << name;

    // The log's first line names the version; today's activity file exists; both databases open.
    const std::string log = start.LogText();
    // Log lines end with a carriage return and a line feed, so the first line is what comes before
    // the first such pair.
    const std::string firstLine = log.substr(0, log.find("\r\n"));
    const std::string started = "  *****  VOST Quil 3.4.1.0  started.  *****";
    // Guards the subtraction below, which is unsigned and would wrap around if the line were
    // shorter than the expected text. It also requires something in front of that text, whose
    // content is not checked.
    ASSERT_GT(firstLine.size(), started.size()) << log;
    EXPECT_EQ(firstLine.substr(firstLine.size() - started.size()), started);
    EXPECT_TRUE(fs::is_regular_file(start.activityFile)) << start.activityFile;
    for (const char* database : {"vostquil.dat", "vostquil.dat.users"}) {
        int status = -1;
        // SQLite's integrity check answers "ok" for a sound database, and the command line tool
        // adds the line feed.
        EXPECT_EQ(vqtest::AppFolders::Sqlite3(spool / database, "PRAGMA integrity_check;", &status), "ok\n")
            << database;
        EXPECT_EQ(status, 0) << database;
    }

    // The configuration folder's own copies stay, newer templates or not.
    vqtest::WriteFile(spool / "Config" / "markup-template.xml", "own markup");
    // All four sources change, but only the markup template was edited in the configuration
    // folder. Favorites.ini must keep its first content as well, so an existing copy is left alone
    // even when nobody touched it.
    for (const char* name : kTemplates)
        vqtest::WriteFile(start.cwd / name, "newer");
    ASSERT_TRUE(start.Start());
    EXPECT_EQ(vqtest::ReadFile(spool / "Config" / "markup-template.xml"), "own markup");
    EXPECT_EQ(vqtest::ReadFile(spool / "Config" / "Favorites.ini"), "template Favorites.ini");
    EXPECT_TRUE(start.Boxes().empty());
}

TEST(VostViewApp, AFolderThatCannotBeMadeStopsTheStartThere)
{
    FirstStart start;
    // A file where the image folder should be: the spool root is made, the image folder and
    // everything after it are not.
    fs::create_directories(start.SpoolRoot());
    vqtest::WriteFile(start.SpoolRoot() / "DICOMImages", "in the way");
    EXPECT_FALSE(start.Start());
    const std::vector<std::string> boxes = start.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // Searching backwards from position 0 can only match at the start, so this tests a prefix. The
    // reason that follows the line break is left open.
    EXPECT_EQ(boxes[0].rfind("File Error|Could not create image directory \"" +
                                 (start.SpoolRoot() / "DICOMImages").string() + "\":\n",
                             0),
              0u)
        << boxes[0];
    EXPECT_EQ(boxes[1], "Fatal Error|Failed to create directories.");
    // Neither of these later folders may exist, which shows that the start stopped at the first
    // failure instead of going on with the rest.
    EXPECT_FALSE(fs::exists(start.SpoolRoot() / "User"));
    EXPECT_FALSE(fs::exists(start.SpoolRoot() / "Config"));
}

TEST(VostViewApp, FailedStartsEndWithTheirBoxAndStatus)
{
    struct Case {
        const char* arguments;
        bool writeIni;
        int status;
        const char* lastBox;
    };
    const Case cases[] = {
        {"/CL WEB /DRIVE %NOSUCHVAR_APP%", true, CVostViewApp::kExitCommandLine,
         "ERROR|Cannot get NOSUCHVAR_APP environment variable"},
        {"/CL WEB", false, CVostViewApp::kExitError, "Fatal Error|Failed to read INI file."},
    };
    for (const Case& c : cases) {
        // New folders for every case, because the second one depends on there being no INI.
        vqtest::AppFolders folders;
        if (c.writeIni)
            folders.WriteIni();
        std::vector<std::string> arguments;
        for (const std::string& piece : SplitString(c.arguments, ' '))
            arguments.push_back(piece);
        CVostViewApp app(arguments);
        EXPECT_FALSE(app.InitInstance()) << c.arguments;
        EXPECT_EQ(app.ExitCode(), c.status) << c.arguments;
        // Taking the last box of an empty list would be undefined, so the case stops here if no
        // box was shown.
        ASSERT_FALSE(folders.Boxes().empty()) << c.arguments;
        // Only the last box is compared; others may have come before it.
        EXPECT_EQ(folders.Boxes().back(), c.lastBox) << c.arguments;
    }
}

TEST(VostViewApp, AddModifyServerWritesItsEntryAndEnds)
{
    vqtest::AppFolders folders;
    folders.WriteIni();
    // Each call is a complete start with its own box recorder and scripted answers, but on the
    // same folders, so every step works on the INI the previous one left. InitInstance returns
    // false although all went well: the program has done its job and ends with the normal exit
    // code. The INI is read before the application object is destroyed, so the entry must be
    // written by then.
    const auto start = [&](const std::string& value, std::vector<int> answers = {}) {
        folders.boxes.emplace(std::move(answers));
        CVostViewApp app({"/CL", "/ADDMODIFYSERVER", value});
        EXPECT_FALSE(app.InitInstance()) << value;
        EXPECT_EQ(app.ExitCode(), CVostViewApp::kExitNormal) << value;
        return vqtest::ReadFile(folders.ConfigIni());
    };
    // The pieces are nickname, protocol, host, port and path. The path "/viewer/" is stored with
    // the servlet's name appended, and "https" becomes the TRUE of the last line.
    const std::string added = start("Main;https;pacs;443;/viewer/");
    for (const char* line :
         {"Server_1_Nickname=Main", "Server_1_Host=pacs", "Server_1_HTTPPort=443",
          "Server_1_ServletPath=/viewer/com.vost.Fendrix.Servlet.WebClientServlet", "Server_1_UseHttps=TRUE"})
        EXPECT_NE(added.find(line), std::string::npos) << line << "\n" << added;
    EXPECT_TRUE(folders.Boxes().empty());

    // Four pieces, or the values the entry holds already: not a byte of the INI changes.
    EXPECT_EQ(start("Main;https;elsewhere;443"), added);
    EXPECT_EQ(start("Main;https;pacs;443;/viewer/"), added);
    EXPECT_TRUE(folders.Boxes().empty());

    // Another host asks first; No keeps the entry, Yes moves it.
    EXPECT_EQ(start("Main;https;other;8443;/viewer/", {platform::IDNO}), added);
    ASSERT_EQ(folders.Boxes().size(), 1u);
    EXPECT_EQ(folders.Boxes()[0], "Warning|The command line changes the server \"Main\" from https://pacs:443 to "
                                  "https://other:8443. Apply the change?");
    const std::string moved = start("Main;https;other;8443;/viewer/", {platform::IDYES});
    EXPECT_NE(moved.find("Server_1_Host=other"), std::string::npos) << moved;
    EXPECT_NE(moved.find("Server_1_HTTPPort=8443"), std::string::npos) << moved;
}

// The end of the application object deletes the temporary folder, never what a TempPath of "."
// or nothing would name (the spool root itself), and says why; it writes the log-off activity.
TEST(VostViewApp, TheEndDeletesTheTemporaryFolderOnlyWhenItIsOne)
{
    // An empty TempPath in the INI keeps the default folder; the empty value is set directly.
    const struct {
        const char* tempPath;
        bool deleted;
    } cases[] = {{"Temp", true}, {".", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempPath);
        vqtest::AppFolders folders;
        std::string ini = vqtest::ReadFile(fs::path(VQ_SOURCE_DIR) / "app/resources/VostQuil.ini");
        // Replaces the five characters of "[LOG]" with the TempPath line followed by the same
        // heading, so the setting ends up in the section before it.
        ini.replace(ini.find("[LOG]"), 5, std::string("TempPath=") + c.tempPath + "\n\n[LOG]");
        vqtest::WriteFile(folders.cwd / "VostQuil.ini", ini);
        std::string temp;
        {
            CVostViewApp app({});
            ASSERT_TRUE(app.InitGlobals());
            gDataFromINI->TempPath = std::string(c.tempPath);
            // The full path is taken now, because the settings are needed to work it out and the
            // checks run after the application object has ended.
            temp = gDataFromINI->GetTempFullPath();
            fs::create_directories(temp);
            // A file inside the folder shows whether the folder's content was deleted: it must be
            // gone for "Temp" and still there for the other two values.
            vqtest::WriteFile(fs::path(temp) / "left.tmp", "x");
        }
        EXPECT_EQ(fs::exists(fs::path(temp) / "left.tmp"), !c.deleted) << temp;
        // The log entry must appear exactly when the folder is kept, and not after a real
        // deletion.
        EXPECT_EQ(folders.LogText().find("is not deleted") != std::string::npos, !c.deleted);
        EXPECT_TRUE(fs::exists(folders.ConfigIni()));
        EXPECT_NE(folders.ActivityText().find("Logoff"), std::string::npos);
    }
}

// The disc start as the disc's script runs it, in the disc root with the password file the
// export wrote: the command line's user and password log in off-line, the disc root is the
// export folder, and the main frame alone enters its CD/DVD export mode.
TEST(VostViewApp, ADiscStartLogsInFromTheDiscAndShowsItOnTheMainFrame)
{
    vqtest::AppFolders folders;
    folders.WriteIni();
    // Sends temporary files into the test's own folder. The disc start keeps its log below it,
    // which is where the failure message further down reads it.
    vqtest::ScopedEnv temp("TMPDIR", (folders.dir / "tmp").string());
    fs::create_directories(folders.dir / "tmp");
    fs::create_directories(folders.cwd / "spoolquil" / "User" / "cd");
    // The folder names match the command line: "spoolquil" from /RD and "cd" from /UID. The file
    // holds the hash of the password that /PWD gives in plain text.
    vqtest::WriteFile(folders.cwd / "spoolquil" / "User" / "cd" / "ptemp.dat", CUtilities::MakePasswordHash("cd-pass"));
    DiscStartFrame::calls.clear();
    // Must be set before InitInstance, which makes the frames.
    SetAppFrameFactory([](int monitor) { return std::make_unique<DiscStartFrame>(monitor); });
    {
        CVostViewApp app(SplitString("/CL /CDROM /SERVER CDR /RD spoolquil /DRIVE C /UID cd /PWD cd-pass", ' '));
        ASSERT_TRUE(app.InitInstance()) << vqtest::ReadFile(folders.dir / "tmp" / "spoolquil" / "Log" / "Logfile.txt");
        EXPECT_EQ(app.m_CurrentServer.type, SERVER_TYPE_OFFLINE);
        EXPECT_EQ(app.GetUserName(), "cd");
        // The current folder plays the disc root, and the comparison uses forward slashes on every
        // platform.
        EXPECT_EQ(gDataFromINI->GetExportToCDData().exportFolder, fs::current_path().generic_string());
        // Comparing the whole list also rules out a second mode call and any search started on a
        // frame.
        EXPECT_EQ(DiscStartFrame::calls, std::vector<std::string>{"dicomdir on export"});
        EXPECT_TRUE(folders.Boxes().empty());
    }
    // Cleared only after the application object and its frames are gone, so that later tests do
    // not get this frame type.
    SetAppFrameFactory({});
}
