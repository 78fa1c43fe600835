/*
 * Drives the activity log through its static Log calls, which write to the live instance set up by
 * Create, and compares the resulting files byte for byte. The fixture supplies the clock, so a
 * test moves to another day by assigning now_. Records go to one file per day, and the first
 * record of a new day moves the old file to the backup folder before it is written to a new one.
 * The tests also cover failed opens, files left from earlier days and several threads writing at
 * once.
 */
#include "foundation/UserActivityLog.h"

#include "foundation/Log.h"

#include "platform/Notice.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

using vqtest::LogCapture;

namespace {

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    // tm counts years from 1900 and months from 0: March 2012 becomes 112 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets mktime find out whether summer time applies on that date. A fixed 0 would shift summer
    // times by an hour in zones that have it, and the records would show the wrong hour.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class UserActivityLogTest : public ::testing::Test {
protected:
    // The clock reads now_ at each call through the captured this, so a later assignment takes
    // effect on the next record.
    UserActivityLogTest() : log_([this] { return now_; }) {}

    std::string LogFolder() const { return (dir_ / "Log").string(); }
    std::string BackupFolder() const { return (dir_ / "Log" / "Backup").string(); }
    fs::path DayFile(const std::string& date) const { return dir_ / "Log" / ("VostQuil-" + date + ".log"); }
    fs::path BackupFile(const std::string& date) const
    {
        return dir_ / "Log" / "Backup" / ("VostQuil-" + date + ".log");
    }

    // Creates the log folder alone. The backup folder is left to the log, which the date change
    // test depends on.
    void Open()
    {
        fs::create_directories(LogFolder());
        ASSERT_TRUE(log_.Create("VostQuil", LogFolder(), BackupFolder()));
    }

    // The order matters: now_ has its value before log_ is built with a clock that reads it, and
    // log_ is destroyed before the folder that holds its files.
    vqtest::TempDir dir_;
    std::time_t now_ = LocalTime(2012, 3, 14, 9, 5, 7);
    UserActivityLog log_;
};

TEST_F(UserActivityLogTest, RecordsHaveTheirLayout)
{
    Open();
    const CObjID patient(std::string("PACS1"), std::string("SiteA"), std::string("PID-7"));
    const CObjID study(std::string("PACS1"), std::string("SiteA"), std::string("1.2.840.5"));
    const std::string head = "03/14/12 09:05:07 jdoe ";
    const std::string indent(23, ' ');  // under the action text: 17 + 1 + 4 + 1

    struct Case {
        const char* name;
        std::function<void()> write;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"action", [] { UserActivityLog::LogAction("jdoe", "", 6); }, head + "ViewStudy\n"},
        {"action with detail", [] { UserActivityLog::LogAction("jdoe", "CT HEAD", 7); },
         head + "ViewSeries\n" + indent + "CT HEAD\n"},
        {"unlisted code", [] { UserActivityLog::LogAction("jdoe", "", 24); }, head + "Unknown\n"},
        {"with object", [] { UserActivityLog::LogActionWithObject("jdoe", "PACS1", 1, "as radiologist"); },
         head + "Successfully logon to PACS1\n" + indent + "as radiologist\n"},
        {"patient", [&] { UserActivityLog::LogPatientAction("jdoe", 6, "DOE^JOHN", patient, study, "CHEST"); },
         head + "ViewStudy\n" + indent + "PatientName:DOE^JOHN PatientId:PID-7\n" + indent +
             "StudyUID:1.2.840.5 StudyDescription:CHEST\n"},
        {"patient with note",
         [&] { UserActivityLog::LogPatientActionEx("jdoe", 49, "DOE^JOHN", patient, study, "CHEST", "a\nb\nc"); },
         head + "Update Urgent Finding\n" + indent + "PatientName:DOE^JOHN PatientId:PID-7\n" + indent +
             "StudyUID:1.2.840.5 StudyDescription:CHEST\n" + indent + "a\n  b\n  c\n"},
        // Texts from a server or a user never start a line of their own: what follows a CR
        // or LF would read as a record of its own.
        {"patient name and description with CR LF",
         [&] {
             // Each CR and each LF turns into one space, so CR LF leaves two spaces in the name
             // and the single LF in the description leaves one. In a note, by contrast, CR LF
             // counts as one line end and the next line is indented by two further spaces.
             UserActivityLog::LogPatientAction("jdoe", 6, "DOE^JOHN\r\n03/14/12 09:05:07 admin DeleteAllLocalImages",
                                               patient, study, "CHEST\nPA");
         },
         head + "ViewStudy\n" + indent +
             "PatientName:DOE^JOHN  03/14/12 09:05:07 admin DeleteAllLocalImages PatientId:PID-7\n" + indent +
             "StudyUID:1.2.840.5 StudyDescription:CHEST PA\n"},
        {"detail with CR", [] { UserActivityLog::LogAction("jdoe", "CT\rHEAD", 7); },
         head + "ViewSeries\n" + indent + "CT HEAD\n"},
        {"object and second text with LF",
         [] { UserActivityLog::LogActionWithObject("jdoe", "PACS1\nx", 1, "as\r\nadmin"); },
         head + "Successfully logon to PACS1 x\n" + indent + "as  admin\n"},
        {"identities with LF",
         [&] {
             // Serves as patient and as study, so that the cleaned identity has to appear in both
             // fields.
             const CObjID odd(std::string("PACS1"), std::string("SiteA"), std::string("PID\n7"));
             UserActivityLog::LogPatientAction("jdoe", 6, "DOE", odd, odd, "");
         },
         head + "ViewStudy\n" + indent + "PatientName:DOE PatientId:PID 7\n" + indent +
             "StudyUID:PID 7 StudyDescription:\n"},
        {"note lines ended by CR LF or CR stay indented",
         [&] { UserActivityLog::LogPatientActionEx("jdoe", 49, "DOE", patient, study, "", "a\r\nb\rc"); },
         head + "Update Urgent Finding\n" + indent + "PatientName:DOE PatientId:PID-7\n" + indent +
             "StudyUID:1.2.840.5 StudyDescription:\n" + indent + "a\n  b\n  c\n"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The cases share one day file. Comparing all of it with the earlier content plus the new
        // record also reveals a changed older record or an extra line.
        const std::string before = vqtest::ReadFile(DayFile("2012-03-14"));
        tc.write();
        EXPECT_EQ(vqtest::ReadFile(DayFile("2012-03-14")), before + tc.expected);
    }

    // Nothing is written without a live instance.
    log_.Close();
    EXPECT_EQ(UserActivityLog::GetLiveInstance(), nullptr);
    const std::string closed = vqtest::ReadFile(DayFile("2012-03-14"));
    UserActivityLog::LogAction("jdoe", "late", 3);
    EXPECT_EQ(vqtest::ReadFile(DayFile("2012-03-14")), closed);
}

TEST_F(UserActivityLogTest, TodaysFileIsTheUsersAlone)
{
    // With the process mask cleared, the 0600 below can come only from the mode the log itself
    // asks for. The mask belongs to the whole process and is put back before the checks.
    const mode_t saved = ::umask(0);
    Open();
    UserActivityLog::LogAction("jdoe", "", 6);
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(DayFile("2012-03-14").c_str(), &st), 0);
    // st_mode also holds the file type, which 0777 cuts off.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserActivityLogTest, ActionTexts)
{
    // Gaps inside the list (14, 24) and numbers outside it (-1, 99) share the text of code 0.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "Unknown"},
        {14, "Unknown"},
        {24, "Unknown"},
        {99, "Unknown"},
        {-1, "Unknown"},
        {3, "Logoff"},
        {25, "Back To"},
        {26, "WorkOfline"},
        {50, "Discordance Viewed"},
        {51, "Update Discordance"},
        {58, "Edit 3rd Party Worklists"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(UserActivityLog::ActionText(code), text) << code;
    // 17 for date and time, 1 space and 4 for the name. The space before the action text is not
    // included, which is why the layout test counts 23.
    EXPECT_EQ(UserActivityLog::MakeIndent("jdoe"), std::string(22, ' '));
}

TEST_F(UserActivityLogTest, DateChangeMovesYesterdaysFileToBackup)
{
    // Set up before Open, so that the start message is caught too.
    LogCapture log(dir_);
    now_ = LocalTime(2012, 1, 31, 23, 59, 0);
    Open();
    EXPECT_TRUE(log.Has("UserActivityLog::Create - Log started."));
    UserActivityLog::LogAction("jdoe", "", 4);
    now_ = LocalTime(2012, 2, 1, 0, 1, 0);
    // Nothing calls BackupLog here: writing the record notices the new date, moves the January
    // file and opens the one for February.
    UserActivityLog::LogAction("jdoe", "", 5);

    EXPECT_FALSE(fs::exists(DayFile("2012-01-31")));
    EXPECT_EQ(vqtest::ReadFile(BackupFile("2012-01-31")), "01/31/12 23:59:00 jdoe SearchPatients\n");
    EXPECT_EQ(vqtest::ReadFile(DayFile("2012-02-01")), "02/01/12 00:01:00 jdoe QueryStudy\n");
    EXPECT_TRUE(log.Has("UserActivityLog::BackupLog - Log file backup to " + BackupFile("2012-01-31").string()))
        << log.Text();

    // A clock that steps back is no new day.
    now_ = LocalTime(2012, 1, 31, 23, 59, 30);
    // Called directly, so the check runs without a record being written at the earlier time.
    log_.BackupLog();
    EXPECT_TRUE(fs::exists(DayFile("2012-02-01")));
    EXPECT_FALSE(fs::exists(BackupFile("2012-02-01")));

    // A backup of that name already there is never replaced: the move fails and the day's
    // file stays in the log folder.
    vqtest::WriteFile(BackupFile("2012-02-01"), "older copy");
    // The failed move must not hold up the new day: the record below still goes to a file of its
    // own date.
    now_ = LocalTime(2012, 2, 2, 8, 0, 0);
    UserActivityLog::LogAction("jdoe", "", 3);
    EXPECT_EQ(vqtest::ReadFile(BackupFile("2012-02-01")), "older copy");
    EXPECT_EQ(vqtest::ReadFile(DayFile("2012-02-01")), "02/01/12 00:01:00 jdoe QueryStudy\n");
    EXPECT_EQ(vqtest::ReadFile(DayFile("2012-02-02")), "02/02/12 08:00:00 jdoe Logoff\n");
    EXPECT_TRUE(log.Has("UserActivityLog::BackupLog - Can't backup (move) log file " + DayFile("2012-02-01").string() +
                        " to " + BackupFile("2012-02-01").string()))
        << log.Text();
}

TEST_F(UserActivityLogTest, FailedReopenAtMidnightRecoversOnTheNextRecord)
{
    LogCapture log(dir_);
    // Two minutes before the end of a leap day, so the next file has to be the one for 1 March.
    now_ = LocalTime(2012, 2, 29, 23, 58, 0);
    Open();
    UserActivityLog::LogAction("jdoe", "", 4);

    // Something in the way of today's file: the reopen fails and the record is lost.
    fs::create_directory(DayFile("2012-03-01"));
    now_ = LocalTime(2012, 3, 1, 0, 0, 5);
    UserActivityLog::LogAction("jdoe", "lost", 5);
    // The old file is moved before the new one is opened, so the backup is complete even though
    // the open fails.
    EXPECT_TRUE(fs::exists(BackupFile("2012-02-29")));
    EXPECT_FALSE(log_.IsOpen());
    EXPECT_TRUE(log.Has("UserActivityLog::BackupLog - Can't open log file " + DayFile("2012-03-01").string()));
    // Opening a folder for writing fails with EISDIR, and the lost record is reported with that
    // number.
    EXPECT_TRUE(log.Has("UserActivityLog::WriteRecord - Can't write log record. Cause: " + std::to_string(EISDIR)))
        << log.Text();

    fs::remove(DayFile("2012-03-01"));
    now_ = LocalTime(2012, 3, 1, 0, 0, 9);
    // A failed open is not final: the next record tries again. The file then holds this record
    // alone, as the lost one is not written later.
    UserActivityLog::LogAction("jdoe", "", 6);
    EXPECT_EQ(vqtest::ReadFile(DayFile("2012-03-01")), "03/01/12 00:00:09 jdoe ViewStudy\n");
}

TEST_F(UserActivityLogTest, StartUpMovesEarlierDaysUnlessAlreadyBackedUp)
{
    // Made by hand this time, because an older copy has to lie there before the log starts.
    fs::create_directories(BackupFolder());
    struct File {
        std::string name;
        bool inBackupAlready;
        bool expectMoved;
    };
    // Only the second file qualifies. The others fail on one point each: a copy already in backup,
    // today's date, a month without its leading zero, the year 1999, another program name, another
    // extension.
    const std::vector<File> files = {
        {"VostQuil-2012-03-12.log", true, false},  {"VostQuil-2012-03-13.log", false, true},
        {"VostQuil-2012-03-14.log", false, false},  // today's
        {"VostQuil-2012-3-13.log", false, false},  {"VostQuil-1999-03-13.log", false, false},
        {"Other-2012-03-13.log", false, false},    {"VostQuil-2012-03-13.txt", false, false},
    };
    fs::create_directories(LogFolder());
    for (const File& f : files) {
        // The content carries the file's name, so a file moved under the wrong name would show.
        vqtest::WriteFile(fs::path(LogFolder()) / f.name, "log " + f.name);
        if (f.inBackupAlready)
            vqtest::WriteFile(fs::path(BackupFolder()) / f.name, "older copy");
    }
    Open();
    // Runs after Open, when today's file is already in use and has to stay where it is.
    log_.BackupPrevDaysLogs();
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        // Holds for each row: a moved file is gone from the log folder, one that is left alone is
        // still there.
        EXPECT_EQ(fs::exists(fs::path(LogFolder()) / f.name), !f.expectMoved);
        if (f.expectMoved) {
            EXPECT_EQ(vqtest::ReadFile(fs::path(BackupFolder()) / f.name), "log " + f.name);
        }
        if (f.inBackupAlready) {
            EXPECT_EQ(vqtest::ReadFile(fs::path(BackupFolder()) / f.name), "older copy");
        }
    }
    // Today's file was continued, not replaced.
    UserActivityLog::LogAction("jdoe", "", 3);
    // The prepared content has no line end, so the new record follows it directly. This shows that
    // the file was opened for appending.
    EXPECT_EQ(vqtest::ReadFile(DayFile("2012-03-14")), "log VostQuil-2012-03-14.log03/14/12 09:05:07 jdoe Logoff\n");
}

TEST_F(UserActivityLogTest, MissingLogFolderFailsWithABox)
{
    LogCapture log(dir_);
    std::vector<platform::NoticeRequest> boxes;
    platform::SetNoticeAnswerer([&boxes](const platform::NoticeRequest& r) {
        boxes.push_back(r);
        return platform::IDOK;
    });
    // Create does not make the log folder itself; that is why Open creates it first.
    EXPECT_FALSE(log_.Create("VostQuil", (dir_ / "missing").string(), BackupFolder()));
    // Removed before the checks, since an ASSERT may leave the test early while the answerer still
    // refers to boxes.
    platform::SetNoticeAnswerer({});
    // A failed Create must not leave an instance behind that the static calls would write to.
    EXPECT_EQ(UserActivityLog::GetLiveInstance(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Log Activity Error");
    EXPECT_EQ(boxes[0].text, "Couldn't open log file: No such file or directory");
    EXPECT_EQ(boxes[0].style & platform::MB_ICONMASK, platform::MB_ICONERROR);
    EXPECT_TRUE(log.Has("UserActivityLog::Create - Couldn't open log file: No such file or directory"));
}

TEST_F(UserActivityLogTest, RecordsFromManyThreadsStayWhole)
{
    Open();
    constexpr int kThreads = 8;
    constexpr int kRecords = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, as the loop changes it while the threads are running.
        threads.emplace_back([t] {
            for (int i = 0; i < kRecords; ++i)
                UserActivityLog::LogAction("user" + std::to_string(t), "detail " + std::to_string(t), 4);
        });
    }
    // All threads must have ended before the file is read, or records would be missing from the
    // count.
    for (std::thread& th : threads)
        th.join();

    std::istringstream lines(vqtest::ReadFile(DayFile("2012-03-14")));
    std::string first;
    std::string second;
    int records = 0;
    while (std::getline(lines, first)) {
        // A record takes two lines. If two threads mixed their output, the pairs would no longer
        // fit together and one of the checks below would fail.
        ASSERT_TRUE(std::getline(lines, second));
        // The name starts at column 18, behind 17 characters of date and time and a space. For
        // user3 the next space is at 23, which gives 5 characters.
        const std::string user = first.substr(18, first.find(' ', 18) - 18);
        EXPECT_EQ(first, "03/14/12 09:05:07 " + user + " SearchPatients");
        // The indent is 18 + name + 1, so 24 spaces for user3. The digit from position 4 of the
        // name ties the detail to the thread that wrote the first line.
        EXPECT_EQ(second, std::string(user.size() + 19, ' ') + "detail " + user.substr(4));
        ++records;
    }
    // 8 threads with 40 records each make 320. The order between threads is left open.
    EXPECT_EQ(records, kThreads * kRecords);
}

}  // namespace
