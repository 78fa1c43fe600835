// The cache verification and the scan for new files: one study checked against a real cache
// folder tree (files present under their own name, as lossless or lossy copies, or gone),
// the worker's walk reported to a window, the timing entry of the scan, and the dialog on the
// offscreen platform, closed every way while its worker runs (QTest).

#include "cache/CacheTimingStats.h"
#include "cache/VerifyCacheDialog.h"
#include "cache/VerifyCacheThread.h"
#include "foundation/UtilitiesFiles.h"
#include "tests/cache/CacheSeedSupport.h"
#include "tests/common/LogCapture.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace vqtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the cache verification and the file scan at three levels: the manager for one study, the
// worker posting to a recording window, and the dialog that starts its own worker. The fixtures
// seed CACHE_GLOBA and CACHE_GLOBB rows, put files under a temporary root, run the code and read
// the rows back with SQL. Rows and files must be in place before a worker starts, and the test
// must keep processing events while it waits, since the worker's progress arrives as posted
// messages.
class VerifyCacheTest : public CacheDatabaseTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the folder and the tables made here build on it.
        CacheDatabaseTest::SetUp();
        CreateAllTables();
        root_ = (dir_ / "images").string();
        fs::create_directories(root_);
        ASSERT_TRUE(user_.AddUser("alice"));
    }

    void Seed(const std::vector<CachedStudy>& studies)
    {
        // One transaction for the whole batch saves a commit per statement, which counts when
        // thousands of studies are seeded.
        std::string sql = "BEGIN;";
        for (const CachedStudy& study : studies)
            sql += SeedStatements(study, g_nCacheUserKey.load());
        Sqlite3(sql + "COMMIT;");
    }
    std::string Folder(const CachedStudy& s) const
    {
        const std::string folder =
            CUtilities::GetCacheFolder(root_, CObjID(s.server, CFacility(s.facility), s.patientId));
        // Asking for the folder also creates it, so a study that never passes through here gets no
        // patient folder from the fixture.
        fs::create_directories(folder);
        return folder;
    }
    std::string Cached(const std::string& uid) const
    {
        // The inner SELECT sorts before group_concat joins, giving text such as "a.dcm=1 b.dcm=1"
        // in SortOrder; rows that share a file name each keep their own entry.
        return Sqlite3("SELECT group_concat(ImageFilename || '=' || IsItemCached, ' ') FROM (SELECT * FROM CACHE_GLOBB "
                       "WHERE StudyUID = '" +
                       uid + "' ORDER BY SortOrder);");
    }
    std::string Status(const std::string& uid) const
    {
        // Without IFNULL a missing date would turn the whole concatenation into NULL and hide the
        // status as well.
        return Sqlite3("SELECT StudyLocalStatus || '|' || IFNULL(StudyCachingDate, '') FROM CACHE_GLOBA WHERE "
                       "StudyUID = '" +
                       uid + "';");
    }

    std::string root_;
    CCacheManager user_;
};

TEST_F(VerifyCacheTest, MissingFilesAreMarkedAndTheStudyDropsToPartlyCached)
{
    CachedStudy study;
    study.uid = "S1";
    // The inner quotes belong to the SQL literal; Status reads the date back without them.
    study.cachingDate = "'2024-01-01 10:00:00'";
    // Present; present as a lossy copy; present as a lossless copy, its row naming a path in
    // another case; gone (two rows name it); only a file that merely ends with its name; empty.
    study.objects = {{"a.dcm", 1, 1}, {"b.dcm", 1, 1}, {"sub\\dir/C.DCM", 1, 3}, {"d.dcm", 1, 1}, {"d.dcm", 2, 1},
                     {"e.dcm", 1, 1}, {"", 1, 1},      {"x.dcm", 1, -1}};
    // The control study: its only file exists, so its row, status and date must come through
    // unchanged. Its own patient ID gives it a separate folder.
    CachedStudy complete;
    complete.uid = "S2";
    complete.patientId = "P2";
    complete.cachingDate = "'2024-01-01 10:00:00'";
    complete.objects = {{"f.dcm", 1, 1}};
    Seed({study, complete});
    const fs::path folder = Folder(study);
    WriteFile(folder / "a.dcm", "DICM");
    WriteFile(folder / "b.dcm.lossy90", "DICM");
    // Has to satisfy the row "sub\dir/C.DCM": the directory part is dropped at either kind of
    // slash and case is ignored.
    WriteFile(folder / "c.dcm.lossless", "DICM");
    // Ends in "e.dcm", so a comparison of name endings alone would wrongly keep that row at 1.
    WriteFile(folder / "old_e.dcm", "DICM");
    fs::create_directories(folder / "d.dcm");  // a folder of that name is no file
    WriteFile(fs::path(Folder(complete)) / "f.dcm", "DICM");

    CCacheManager manager;
    manager.SetImageFilesPath(root_);
    ASSERT_TRUE(
        manager.VerifyCacheForStudy(CObjID("Archive", CFacility(), "P2"), CObjID("Archive", CFacility(), "S2")));
    EXPECT_EQ(Cached("S2"), "f.dcm=1\n");
    EXPECT_EQ(Status("S2"), "2|2024-01-01 10:00:00\n");

    ASSERT_TRUE(
        manager.VerifyCacheForStudy(CObjID("Archive", CFacility(), "P1"), CObjID("Archive", CFacility(), "S1")));
    // A file that is found keeps the value its row had, so the 3 stays 3 and is not reset to 1.
    // Both d.dcm rows turn to -1, and x.dcm, already -1, stays so.
    EXPECT_EQ(Cached("S1"), "a.dcm=1 b.dcm=1 sub\\dir/C.DCM=3 d.dcm=-1 d.dcm=-1 e.dcm=-1 =-1 x.dcm=-1\n");
    // The status falls to 0 but the caching date stays.
    EXPECT_EQ(Status("S1"), "0|2024-01-01 10:00:00\n");

    // Reading the rows fails: nothing is marked.
    Exec("ALTER TABLE CACHE_GLOBB RENAME TO GLOBB_AWAY");
    // With the table renamed the query itself fails, which must come back as false and not pass
    // for a study without files.
    EXPECT_FALSE(
        manager.VerifyCacheForStudy(CObjID("Archive", CFacility(), "P1"), CObjID("Archive", CFacility(), "S1")));
    EXPECT_TRUE(StartsWith(manager.m_strLastError, "CCacheManager::VerifyCacheForStudy - Code: "));
}

// A window that records what the worker posts.
class Recorder : public platform::MessageWindow {
public:
    // Each handler appends one line to a single string, so a test can compare the order of the
    // messages as well as their content.
    Recorder()
    {
        OnMessage(RWM_VERIFY_CACHE_TOTAL_STEPS_MSG(), [this](platform::WPARAM, platform::LPARAM steps) {
            events += StrFormat("total %d\n", static_cast<int>(steps));
            return 0;
        });
        OnMessage(RWM_VERIFY_CACHE_NEXT_STEP_MSG(), [this](platform::WPARAM, platform::LPARAM) {
            events += "step\n";
            return 0;
        });
        OnMessage(RWM_VERIFY_CACHE_CURRENT_INFO_MSG(), [this](platform::WPARAM, platform::LPARAM lParam) {
            // The payload is taken over from the message here and lives until the handler returns.
            const auto info = platform::TakePayload<VerifyCacheInfo>(lParam);
            events += "info " + info->first + " | " + info->second + "\n";
            return 0;
        });
        OnMessage(RWM_VERIFY_CACHE_COMPLETED_MSG(), [this](platform::WPARAM, platform::LPARAM) {
            events += "completed\n";
            completed = true;
            return 0;
        });
    }
    bool WaitForCompletion()
    {
        // qWaitFor processes events while it waits; a plain sleep would leave the posted messages
        // undelivered and the flag unset. It gives up with false after 60 seconds.
        return QTest::qWaitFor([this] { return completed; }, 60000);
    }

    std::string events;
    bool completed = false;
};

TEST_F(VerifyCacheTest, TheScanListsTheDcmFilesOfThePatientFoldersAndLogsItsTiming)
{
    LogCapture capture(dir_);
    const fs::path root(root_);
    for (const char* folder : {"_srv_Archive/P1", "_srv_Archive/_site_North/P2", "P3", "_srv_Empty"})
        fs::create_directories(root / folder);
    // Only a.dcm, b.dcm.lossless and C.DCM are to be reported: the copy suffix and upper case are
    // accepted, while the text file, the directory named folder.dcm and the file lying directly in
    // the root are passed over.
    WriteFile(root / "_srv_Archive/P1/a.dcm", "x");
    WriteFile(root / "_srv_Archive/P1/b.dcm.lossless", "x");
    WriteFile(root / "_srv_Archive/P1/notes.txt", "x");
    fs::create_directories(root / "_srv_Archive/P1/folder.dcm");
    WriteFile(root / "_srv_Archive/_site_North/P2/C.DCM", "x");
    WriteFile(root / "P3/readme", "x");
    WriteFile(root / "loose.dcm", "x");
    // Following this link would report the archive's files a second time under "link".
    fs::create_directory_symlink(root / "_srv_Archive", root / "link");

    Recorder recorder;
    CVerifyCacheThread worker(recorder.Handle(), root_, "alice", CVerifyCacheThread::kModeScan);
    // Set before Start, so that the worker begins its walk without waiting.
    worker.m_startDelay = 0ms;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(recorder.WaitForCompletion());
    // The completion message can arrive while the thread is still winding down, so its end is
    // awaited before the log is read.
    EXPECT_TRUE(worker.WaitForEnd(60s));
    const std::string p1 = root_ + "/_srv_Archive/P1";
    const std::string p2 = root_ + "/_srv_Archive/_site_North/P2";
    // A step follows the files of a folder, not each file: the two files of P1 share one. P3,
    // which holds only "readme", produces neither an info nor a step.
    EXPECT_EQ(recorder.events, "total 3\ninfo " + p1 + " | a.dcm\ninfo " + p1 + " | b.dcm.lossless\nstep\ninfo " + p2 +
                                   " | C.DCM\nstep\ncompleted\n");

    const std::string log = capture.Text();
    const std::size_t block = log.find("Cache manager timing:\r\ntotal ");
    ASSERT_NE(block, std::string::npos) << log;
    // Searching from the start of the block keeps an earlier log entry from satisfying these
    // checks. The SetLocalStudyStatus line is matched by its label alone, without its time.
    EXPECT_NE(log.find("\r\n                 Part1 0.000\r\n", block), std::string::npos);
    EXPECT_NE(log.find("\r\n SetLocalStudyStatus ", block), std::string::npos);
}

TEST_F(VerifyCacheTest, TheScanOfATreeWithoutPatientFoldersPostsNoTotal)
{
    fs::create_directories(fs::path(root_) / "_srv_Archive/_site_North");
    Recorder recorder;
    CVerifyCacheThread worker(recorder.Handle(), root_, "alice", CVerifyCacheThread::kModeScan);
    worker.m_startDelay = 0ms;
    // Called directly on the test's thread without Start, so there is no thread to wait for; the
    // posts are simply processed afterwards.
    EXPECT_EQ(worker.ScanForNewFiles(), -1);
    platform::ProcessPostedMessages();
    EXPECT_EQ(recorder.events, "completed\n");
}

TEST(CacheTimingStatsTest, TheEntryHasItsTwentySixIndentedLines)
{
    CacheTimingStats stats;
    // Multiples of 1001 ms give each stage its own recognisable figure: stage 12 gets 12012 ms and
    // must print as 12.012. A swapped stage or a lost leading zero in the milliseconds would show.
    for (int i = 0; i < CacheTimingStats::kStageCount; ++i)
        stats.durations[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i * 1001);
    const std::string text = stats.Format();
    std::vector<std::string> lines = SplitString(text, '\n');
    // Lines are separated by CR LF, so splitting at LF leaves a CR on each piece but the last,
    // which is therefore skipped.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_TRUE(EndsWith(lines[i], "\r")) << i;
        lines[i].pop_back();
    }
    ASSERT_EQ(lines.size(), 27u) << text;
    EXPECT_EQ(lines[0], "Cache manager timing:");
    EXPECT_EQ(lines[1], "total 0.000");
    EXPECT_EQ(lines[2], " RegisterRecievedDcmFile 1.001");
    EXPECT_EQ(lines[3], "     ReadDcmObject 2.002");
    EXPECT_EQ(lines[13], "     LastPart (total) 12.012");
    EXPECT_EQ(lines[14], "         StoreReceivedDcmFileData (total) 13.013");
    EXPECT_EQ(lines[18], "                 Part1 17.017");
    EXPECT_EQ(lines[20], "             commit1 19.019");
    EXPECT_EQ(lines[25], "         StoreImageMetaInfo2 24.024");
    EXPECT_EQ(lines[26], " SetLocalStudyStatus 25.025");
}

class VerifyDialogTest : public VerifyCacheTest {
protected:
    // A cache of `count` studies whose files are all gone.
    void SeedMissing(int count)
    {
        std::vector<CachedStudy> studies;
        for (int i = 0; i < count; ++i) {
            CachedStudy s;
            // Five padded digits make the text order of the UIDs equal to their numeric order.
            s.uid = StrFormat("S%05d", i);
            s.patientId = StrFormat("P%05d", i);
            // The cache marks a file by its name on the server: each study names its own.
            s.objects = {{s.uid + ".dcm", 1, 1}};
            studies.push_back(s);
            // In parts: one argument of the sqlite3 tool holds at most 128 KiB.
            if (studies.size() == 100 || i + 1 == count) {
                // Flushes full batches and the remainder: 250 studies go in as 100, 100 and 50,
                // and a count of 200 leaves no empty batch at the end.
                Seed(studies);
                studies.clear();
            }
        }
    }
    int Marked() const
    {
        // SeedMissing gives each study one row, starting at 1, so this count is also the number of
        // studies the worker has checked.
        return static_cast<int>(QueryInt("SELECT COUNT(*) FROM CACHE_GLOBB WHERE IsItemCached = -1"));
    }
    static QProgressBar* Progress(const CVerifyCacheDialog& dialog)
    {
        // The cast is unchecked: the ID must belong to a progress bar.
        return static_cast<QProgressBar*>(dialog.Control(CVerifyCacheDialog::IDC_PROGRESS));
    }
    static QString Text(const CVerifyCacheDialog& dialog, int id)
    {
        return static_cast<QLabel*>(dialog.Control(id))->text();
    }
};

TEST_F(VerifyDialogTest, AnEmptyCacheClosesTheDialogAtOnce)
{
    CVerifyCacheDialog dialog(CVerifyCacheThread::kModeVerify, root_, "alice");
    dialog.show();
    // The dialog is shown and initialised by hand instead of run modally, so the test keeps
    // control while the worker runs.
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.windowTitle(), "Verifying local cache");
    EXPECT_EQ(Text(dialog, CVerifyCacheDialog::IDC_LABEL1), "Patient:");
    EXPECT_EQ(Text(dialog, CVerifyCacheDialog::IDC_LABEL2), "Study:");
    // The wait delivers the worker's messages, and it is the completion that makes the dialog hide
    // itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000));
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_EQ(Progress(dialog)->maximum(), 0);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(VerifyDialogTest, TheVerificationMarksMissingFilesAndShowsTheLastStudy)
{
    SeedMissing(3);
    CVerifyCacheDialog dialog(CVerifyCacheThread::kModeVerify, root_, "alice");
    dialog.show();
    ASSERT_TRUE(dialog.OnInitDialog());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000));
    EXPECT_EQ(Marked(), 3);
    EXPECT_EQ(Progress(dialog)->maximum(), 3);
    EXPECT_EQ(Progress(dialog)->value(), 3);
    // The labels can still be read after the dialog has hidden and hold the last study walked,
    // S00002 of the three.
    EXPECT_EQ(Text(dialog, CVerifyCacheDialog::IDC_VALUE1), "DOE, JOHN [P00002]");
    EXPECT_EQ(Text(dialog, CVerifyCacheDialog::IDC_VALUE2), "S00002");
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM CACHE_GLOBA WHERE StudyLocalStatus = 0"), 3);
}

TEST_F(VerifyDialogTest, TheScanDialogHasItsOwnCaptionAndLabels)
{
    CVerifyCacheDialog dialog(CVerifyCacheThread::kModeScan, root_, "alice");
    // Must be set before OnInitDialog, which starts the worker. The long delay keeps the worker
    // idle while the labels are read.
    dialog.m_workerStartDelay = 60s;
    dialog.show();
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.windowTitle(), "Scanning for new DICOM files");
    EXPECT_EQ(Text(dialog, CVerifyCacheDialog::IDC_LABEL1), "Folder:");
    EXPECT_EQ(Text(dialog, CVerifyCacheDialog::IDC_LABEL2), "File:");
    dialog.reject();
    // No events are processed in between, so reject itself has to cut the delay short and wait for
    // the worker.
    EXPECT_FALSE(dialog.IsRunning());
}

// One way to close the dialog; the name becomes part of the test's name, so it must be unique and
// free of spaces and punctuation.
struct CloseCase {
    const char* name;
    std::function<void(CVerifyCacheDialog&)> close;
};

class DialogCloseWays : public VerifyDialogTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(DialogCloseWays, StopTheWorkerBeforeTheDialogGoes)
{
    SeedMissing(2);
    CVerifyCacheDialog dialog(CVerifyCacheThread::kModeVerify, root_, "alice");
    // The worker waits before its walk: the close comes while it runs and before it checked
    // anything.
    dialog.m_workerStartDelay = 120s;
    dialog.show();
    // The window has to be on screen before the simulated clicks and keys are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(dialog.OnInitDialog());
    ASSERT_TRUE(dialog.IsRunning());
    GetParam().close(dialog);
    // Checked straight after the close: each way must have ended the worker before returning,
    // despite the 120 second delay.
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Marked(), 0);
}

const CloseCase kCloseCases[] = {
    {"CancelButton",
     [](CVerifyCacheDialog& d) {
         // While the worker runs, this button acts as Cancel.
         QTest::mouseClick(static_cast<QPushButton*>(d.Control(CVerifyCacheDialog::IDC_BUTTON_VERIFY)), Qt::LeftButton);
     }},
    {"Escape", [](CVerifyCacheDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    {"Enter", [](CVerifyCacheDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }},
    {"CloseBox", [](CVerifyCacheDialog& d) { d.close(); }},
};

INSTANTIATE_TEST_SUITE_P(VerifyDialog, DialogCloseWays, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(VerifyDialogTest, CancelDuringALongWalkStopsItAtTheNextStudy)
{
    // Enough studies that the walk is still under way when the first step has been shown and the
    // click arrives.
    constexpr int kStudies = 4000;
    SeedMissing(kStudies);
    CVerifyCacheDialog dialog(CVerifyCacheThread::kModeVerify, root_, "alice");
    dialog.show();
    ASSERT_TRUE(dialog.OnInitDialog());
    // Hiding also ends the wait, so a walk that finishes too early fails at the next line at once
    // and not after a minute.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Progress(dialog)->value() >= 1 || !dialog.isVisible(); }, 60000));
    ASSERT_TRUE(dialog.isVisible()) << "the walk ended before Cancel";
    QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(CVerifyCacheDialog::IDC_BUTTON_VERIFY)), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Stopped: no study is checked after the dialog has gone.
    const int marked = Marked();
    // Some studies may be marked already, but fewer than all 4000 if the click really interrupted
    // the walk.
    EXPECT_LT(marked, kStudies);
    // Gives a worker that was still alive time to mark another study, which would change the
    // count.
    QTest::qWait(50);
    EXPECT_EQ(Marked(), marked);
}

}  // namespace
}  // namespace vqtest
