/*
 * Writes lines through the CLog singleton and its entry functions into a file in a temporary
 * folder, then reads the bytes back and checks them. The fixture destroys the singleton around
 * each test and gives the new one a constant clock, so the date in the file name is known. Open
 * applies the settings first and the name last, because naming the file opens it. ReadLines checks
 * the frame of each line and Messages keeps only the texts. The parameterised suites vary threads,
 * buffering, size limit and file names; the last test covers the process-wide locks and uses no
 * log.
 */
#include "foundation/FlushThread.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "platform/Notice.h"
#include "platform/PlatformLog.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Label, "%m/%d/%y %H:%M:%S", two blanks, then the message, CR LF.
constexpr std::size_t kLineOverhead = 13 + 17 + 2 + 2;

std::time_t LocalTime(int year, int month, int day, int hour)
{
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so March 2012 is stored as 112 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    // A negative value lets mktime work out whether daylight saving applies on that date.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Midday lies well away from a change of date.
const std::time_t kMarch14 = LocalTime(2012, 3, 14, 12);

// "%m/%d/%y %H:%M:%S": digits with the separators in their places.
bool IsLineTime(const std::string& text)
{
    // A '0' stands for any digit and every other character for itself. Only the form is checked:
    // "99/99/99 99:99:99" would pass.
    const std::string shape = "00/00/00 00:00:00";
    if (text.size() != shape.size())
        return false;
    // The cast is needed because isdigit is undefined for negative char values.
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    return true;
}

// The label keeps its padding to 13 characters, and the message comes without its CR LF.
struct Line {
    std::string label;
    std::string time;
    std::string message;
};

// Splits the file into lines and checks the frame of each: the whole file is CR LF lines,
// each with a 13-character label, the time and two blanks.
std::vector<Line> ReadLines(const fs::path& path)
{
    const std::string content = vqtest::ReadFile(path);
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t end = content.find("\r\n", pos);
        // Bytes after the last CR LF are a line that was only partly written, which fails the
        // test.
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated line at byte " << pos;
            break;
        }
        const std::string raw = content.substr(pos, end - pos);
        pos = end + 2;
        // The label fills positions 0 to 12 and the time 13 to 29, the blanks are at 30 and 31,
        // and the message starts at 32. The length is tested first because compare and substr
        // throw when they start beyond the end. An empty message still passes with exactly 32
        // characters.
        if (raw.size() < kLineOverhead - 2 || raw.compare(30, 2, "  ") != 0 || !IsLineTime(raw.substr(13, 17))) {
            ADD_FAILURE() << "malformed line: " << raw.substr(0, 80);
            continue;
        }
        lines.push_back({raw.substr(0, 13), raw.substr(13, 17), raw.substr(32)});
    }
    return lines;
}

std::vector<std::string> Messages(const fs::path& path)
{
    // A malformed line is reported as a failure by ReadLines and is absent here.
    std::vector<std::string> out;
    for (const Line& line : ReadLines(path))
        out.push_back(line.message);
    return out;
}

std::uintmax_t SizeOf(const fs::path& path)
{
    // With an error code a missing file counts as 0 bytes and does not throw.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// Waits for something another thread does; the ceiling only keeps a broken build from hanging.
template <typename Predicate>
bool WaitFor(Predicate done)
{
    // The steady clock keeps the deadline right even if the system time is changed meanwhile.
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        if (done())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last look, in case the condition came true during the final sleep.
    return done();
}

// Every case starts with a fresh log whose file (if any) lies in its own folder.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CLog::DestroyInstance();
        log_ = CLog::GetInstance();
        // This clock decides the date in the file name. The times in the lines follow the system
        // clock, as the thread test shows by comparing them with std::time.
        log_->SetClock([] { return kMarch14; });
    }
    void TearDown() override { CLog::DestroyInstance(); }

    // Applies the settings as the INI reader does, then names the file, which opens it.
    fs::path Open(unsigned bufferSize, unsigned flushDelay, int level = LOG_TRACE,
                  const std::string& name = "Logfile.txt")
    {
        // The order matters: on an open log SetFlushDelay closes and reopens the file, so the
        // settings come before the name.
        log_->SetLevel(level);
        log_->SetBufferSize(bufferSize);
        log_->SetFlushDelay(flushDelay);
        log_->SetFileName((dir_ / name).string());
        EXPECT_TRUE(log_->IsOpen());
        // The log reports the dated name, which differs from the one it was given.
        return log_->GetFileName();
    }

    fs::path Expected(const std::string& name = "Logfile.txt") const
    {
        // Gives the path before the log opens it, so a test can put a file or a link there first.
        return CLog::DailyFileName((dir_ / name).string(), kMarch14);
    }

    vqtest::TempDir dir_;
    // The singleton is owned by CLog. After DestroyInstance this pointer must not be used until it
    // is fetched again.
    CLog* log_ = nullptr;
};

// ---------------------------------------------------------------------------------------

struct ThreadsCase {
    const char* name;
    unsigned bufferSize;
    unsigned flushDelay;
    int linesPerThread;
};

// Takes the fixture from LogTest and the row from the parameter interface, so each row gets a log
// of its own.
class LogThreads : public LogTest, public ::testing::WithParamInterface<ThreadsCase> {};

TEST_P(LogThreads, EightThreadsWriteWholeLinesInTheirOrder)
{
    const ThreadsCase& c = GetParam();
    const fs::path file = Open(c.bufferSize, c.flushDelay);
    log_->SetPrintThreadID(true);
    log_->SetPrintCodeLoc(true);

    constexpr int kThreads = 8;
    // Sized before the threads start. Each thread writes its own element, so no lock is needed.
    std::vector<unsigned> ids(kThreads);
    const std::time_t start = std::time(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ids[t] = static_cast<unsigned>(gettid());
            // The length differs by thread, 0, 37, 74, 111, 148, 35, 72 and 109, so mixed or cut
            // lines do not go unnoticed.
            const std::string padding(static_cast<std::size_t>(t * 37 % 150), 'x');
            // The levels run through 1 to 4, all of which Open's default level of LOG_TRACE lets
            // through.
            for (int i = 0; i < c.linesPerThread; ++i)
                LogWrite(1 + (t + i) % 4, false, "foundation/Worker.cpp", 100 + t, "thread %d line %d %s", t, i,
                         padding.c_str());
        });
    for (auto& thread : threads)
        thread.join();
    // The threads have to be joined before this, as they still write to the instance. The
    // DestroyInstance in TearDown then finds none and has to accept that.
    CLog::DestroyInstance();  // closing writes what is still buffered
    const std::time_t end = std::time(nullptr);

    // Indexed by level; the entry for level 0 only keeps the others in place.
    const char* labels[] = {"", "Error:       ", "Warning:     ", "Information: ", "Trace:       "};
    std::vector<int> next(kThreads, 0);
    const std::vector<Line> lines = ReadLines(file);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * c.linesPerThread));
    for (const Line& line : lines) {
        // "[ThreadID = XXXXXXXX] [loc = foundation/Worker.cpp:L] thread T line I x..."
        unsigned id = 0;
        int codeLine = 0, t = 0, i = 0, used = 0;
        const std::string& m = line.message;
        // The %n stores the number of characters read so far and is not counted in the result,
        // hence 4. The blank before it skips the separator, so "used" is where the padding starts.
        ASSERT_EQ(std::sscanf(m.c_str(), "[ThreadID = %8X] [loc = foundation/Worker.cpp:%d] thread %d line %d %n", &id,
                              &codeLine, &t, &i, &used),
                  4)
            << m;
        // "[ThreadID = " takes 12 characters, and 8 digits put the bracket at index 20.
        ASSERT_EQ(m.find(']'), 20u) << m;  // eight hexadecimal digits
        // Has to hold before t is used as an index below.
        ASSERT_TRUE(t >= 0 && t < kThreads) << m;
        // Together with the total number of lines this rules out lost, doubled and reordered
        // lines.
        EXPECT_EQ(i, next[t]) << "thread " << t;  // each thread's lines in the order written
        next[t] = i + 1;
        EXPECT_EQ(id, ids[t]);
        EXPECT_EQ(codeLine, 100 + t);
        EXPECT_EQ(m.substr(static_cast<std::size_t>(used)), std::string(static_cast<std::size_t>(t * 37 % 150), 'x'));
        EXPECT_EQ(line.label, labels[1 + (t + i) % 4]);
        std::tm parsed{};
        ASSERT_NE(strptime(line.time.c_str(), "%m/%d/%y %H:%M:%S", &parsed), nullptr);
        // strptime does not set the daylight saving field, so mktime is told to find it out.
        parsed.tm_isdst = -1;
        const std::time_t stamped = std::mktime(&parsed);
        // A second of leeway on each side, as the stamps hold whole seconds and may come from a
        // clock read slightly differently.
        EXPECT_GE(stamped, start - 1);
        EXPECT_LE(stamped, end + 1);
    }
}

// In the last row even the shortest line, 106 bytes with its frame and prefixes, is longer than
// the 100 bytes asked for.
INSTANTIATE_TEST_SUITE_P(Paths, LogThreads,
                         ::testing::Values(ThreadsCase{"Buffered", 65536, 1000, 500},
                                           ThreadsCase{"Unbuffered", 0, 1000, 300},
                                           ThreadsCase{"ImmediateFlush", 65536, 0, 500},
                                           ThreadsCase{"UnbufferedImmediateFlush", 0, 0, 50},
                                           ThreadsCase{"BufferSmallerThanLines", 100, 1000, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------

struct PathCase {
    const char* name;
    unsigned bufferSize;
    unsigned flushDelay;
    // Tells whether a line can be read from the file while the log is still open.
    bool onDiskAtOnce;
};

class LogPaths : public LogTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(LogPaths, LineIsOnDiskAtOnceOrAfterClosing)
{
    const PathCase& c = GetParam();
    const fs::path file = Open(c.bufferSize, c.flushDelay);
    log_->Write("first", LOG_ERROR);
    // The long delay keeps a flush from coming in between, so a buffered line cannot be on disk
    // yet.
    EXPECT_EQ(Messages(file), c.onDiskAtOnce ? std::vector<std::string>{"first"} : std::vector<std::string>{});
    log_->Close();
    // Exactly one line in every row: closing must not write again what is already on disk.
    EXPECT_EQ(Messages(file), std::vector<std::string>{"first"});
}

INSTANTIATE_TEST_SUITE_P(Paths, LogPaths,
                         ::testing::Values(PathCase{"BufferedWaitsForTheFlush", 65536, 300000, false},
                                           PathCase{"BufferedWithoutThreadWaitsForFullBuffer", 65536, 0, false},
                                           PathCase{"Unbuffered", 0, 300000, true},
                                           PathCase{"UnbufferedImmediateFlush", 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, ANewLogFileIsTheUsersAlone)
{
    // Even with no umask to take bits away, the log is made readable by its owner only.
    const mode_t saved = ::umask(0);
    // The file is created inside Open, so the umask has to be 0 during that call and is put back
    // right after it.
    const fs::path file = Open(0, 0);
    ::umask(saved);
    log_->Write("patient data", LOG_ERROR);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, FlushThreadWritesTheBufferWithoutClosing)
{
    const fs::path file = Open(65536, 20);
    log_->Write("ridden", LOG_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Messages(file).size() == 1; }));
    // A second line shows that the thread takes new requests after its first flush.
    log_->Write("second burst", LOG_ERROR);
    EXPECT_TRUE(WaitFor([&] { return Messages(file).size() == 2; }));
}

TEST_F(LogTest, AtMostOneFlushRequestIsPending)
{
    Open(65536, 300000);
    {
        // The delay is far longer than the test, so the first request stays pending until the
        // thread object is destroyed.
        CFlushThread slow(*log_, 300000);
        ASSERT_TRUE(slow.Start());
        EXPECT_TRUE(slow.RequestFlush());
        for (int i = 0; i < 100; ++i)
            EXPECT_FALSE(slow.RequestFlush());  // lines meanwhile ride on the pending request
        EXPECT_TRUE(slow.FlushPending());
    }  // ends although its timer is still running

    CFlushThread quick(*log_, 10);
    ASSERT_TRUE(quick.Start());
    EXPECT_TRUE(quick.RequestFlush());
    // The flush runs on the other thread, so its end has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return !quick.FlushPending(); }));
    EXPECT_TRUE(quick.RequestFlush());  // the timer's flush allows the next request
}

// ---------------------------------------------------------------------------------------

struct BufferCase {
    const char* name;
    unsigned bufferSize;  // as set; the log clamps it
    // Lengths of whole lines on disk, with the 34 bytes of label, time, blanks and CR LF. None may
    // be below 34, or the subtraction in the test would wrap around.
    std::vector<std::size_t> lineLengths;
    std::uintmax_t onDiskBeforeClose;
};

class LogBuffer : public LogTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(LogBuffer, FullBufferGoesOutWholeAndLongLinesBypassIt)
{
    const BufferCase& c = GetParam();
    // With this delay only a full buffer brings bytes to the file before Close.
    const fs::path file = Open(c.bufferSize, 300000);
    std::vector<std::string> texts;
    std::uintmax_t total = 0;
    for (std::size_t i = 0; i < c.lineLengths.size(); ++i) {
        // Each line repeats its own letter, so lines that were mixed up or joined show in the
        // comparison.
        texts.emplace_back(c.lineLengths[i] - kLineOverhead, static_cast<char>('a' + i));
        log_->Write(texts.back(), LOG_ERROR);
        total += c.lineLengths[i];
    }
    // With 65436 bytes buffered, 100 bytes of the 200000-byte line fill the buffer and 65536 go
    // out. Of the remaining 199900 bytes three times 65536, or 196608, are written as well, and
    // 3292 wait for Close.
    EXPECT_EQ(SizeOf(file), c.onDiskBeforeClose);
    log_->Close();
    EXPECT_EQ(SizeOf(file), total);
    EXPECT_EQ(Messages(file), texts);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LogBuffer,
    ::testing::Values(BufferCase{"ExactFillEmptiesTheBuffer", 65536, {1000, 64536}, 65536},
                      BufferCase{"OneByteShortStaysBuffered", 65536, {1000, 64535}, 0},
                      BufferCase{"LongLineWithHundredBytesOfRoom", 65536, {65436, 200000}, 65536 + 196608},
                      BufferCase{"LongLineIntoEmptyBuffer", 65536, {200000}, 65536 + 131072},
                      BufferCase{"SizeAboveTheMaximumIsClampedFull", 5000000, {1048576}, 1048576},
                      BufferCase{"SizeAboveTheMaximumIsClampedShort", 5000000, {1048575}, 0},
                      BufferCase{"Unbuffered", 0, {100, 200}, 300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, SettersClampAndReopen)
{
    log_->SetBufferSize(5000000);
    log_->SetFlushDelay(600000);
    EXPECT_EQ(log_->GetBufferSize(), 1048576u);
    EXPECT_EQ(log_->GetFlushDelay(), 300000u);
    EXPECT_FALSE(log_->IsOpen());  // no name yet: the setters only store

    const fs::path file = Open(65536, 300000);
    log_->Write("before", LOG_ERROR);
    // The line was still in the buffer, so changing the delay must write it before the file is
    // reopened.
    log_->SetFlushDelay(1000);  // closes (writing the buffer) and opens again
    EXPECT_TRUE(log_->IsOpen());
    EXPECT_EQ(Messages(file), std::vector<std::string>{"before"});
}

// ---------------------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    std::uintmax_t existing;
    bool emptied;
};

class LogLimit : public LogTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LogLimit, FileAboveTheLimitIsEmptiedAtOpening)
{
    const LimitCase& c = GetParam();
    vqtest::WriteFile(Expected(), "old\r\n");
    // Growing the file adds zero bytes after "old\r\n". With 5 bytes it stays as written.
    fs::resize_file(Expected(), c.existing);
    const fs::path file = Open(0, 0);
    log_->Write("new", LOG_ERROR);
    log_->Close();
    // The frame and the three letters of "new", 37 bytes in all.
    const std::uintmax_t line = kLineOverhead + 3;
    EXPECT_EQ(SizeOf(file), (c.emptied ? 0 : c.existing) + line);
    const std::string content = vqtest::ReadFile(file);
    // The first five bytes tell whether the old content still leads the file or the new line's
    // label does.
    EXPECT_EQ(content.substr(0, 5), c.emptied ? "Error" : "old\r\n");
}

// The limit itself, 10240000 bytes, is still allowed; one byte more empties the file.
INSTANTIATE_TEST_SUITE_P(Limit, LogLimit,
                         ::testing::Values(LimitCase{"OneByteAboveIsEmptied", 10240001, true},
                                           LimitCase{"ExactlyTheLimitIsAppended", 10240000, false},
                                           LimitCase{"SmallFileIsAppended", 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------

struct NameCase {
    const char* given;
    const char* onDisk;
};

class LogName : public LogTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LogName, DateGoesBeforeTheExtension)
{
    // The log does not create missing folders. The dot in this folder's name must not be taken for
    // the start of an extension.
    fs::create_directories(dir_ / "logs.d");
    const fs::path file = Open(0, 0, LOG_TRACE, GetParam().given);
    EXPECT_EQ(file, dir_ / GetParam().onDisk);
    log_->Write("here", LOG_ERROR);
    EXPECT_EQ(Messages(dir_ / GetParam().onDisk), std::vector<std::string>{"here"});
}

// The last dot of the file name counts, so "app.log.txt" keeps "app.log" before the date. A name
// without an extension gets ".log".
INSTANTIATE_TEST_SUITE_P(Names, LogName,
                         ::testing::Values(NameCase{"Logfile.txt", "Logfile_2012-03-14.txt"},
                                           NameCase{"Logfile", "Logfile_2012-03-14.log"},
                                           NameCase{"logs.d/Logfile", "logs.d/Logfile_2012-03-14.log"},
                                           NameCase{"app.log.txt", "app.log_2012-03-14.txt"}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names.
                             std::string name = info.param.given;  // "logs.d/Logfile" -> "logs_d_Logfile"
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST_F(LogTest, FileIsDatedAtEachOpeningOnly)
{
    std::time_t now = LocalTime(2012, 3, 14, 9);
    // Captured by reference, so each assignment to now moves the date the log sees.
    log_->SetClock([&] { return now; });
    const fs::path first = Open(0, 0);
    log_->Write("first start", LOG_ERROR);
    // Another running instance appends to the same file meanwhile: its line is kept.
    vqtest::WriteFile(first, vqtest::ReadFile(first) + "Error:       03/14/12 09:00:00  other instance\r\n");

    now = LocalTime(2012, 3, 15, 1);  // past midnight: the run keeps its file
    // The file has grown since the log last wrote to it. The line has to go to the real end, or it
    // would overwrite the other instance's line.
    log_->Write("after midnight", LOG_ERROR);
    EXPECT_EQ(log_->GetFileName(), first.string());

    now = LocalTime(2012, 3, 14, 23);  // a second start on the same day appends
    // Giving the same name again closes and reopens the file, which is how a new start is played
    // here.
    log_->SetFileName((dir_ / "Logfile.txt").string());
    log_->Write("second start", LOG_ERROR);
    EXPECT_EQ(log_->GetFileName(), first.string());

    now = LocalTime(2012, 3, 15, 8);  // a start on the next day begins a new file
    log_->SetFileName((dir_ / "Logfile.txt").string());
    log_->Write("next day", LOG_ERROR);
    const fs::path next = log_->GetFileName();
    log_->Close();

    EXPECT_EQ(next, dir_ / "Logfile_2012-03-15.txt");
    EXPECT_EQ(Messages(first),
              (std::vector<std::string>{"first start", "other instance", "after midnight", "second start"}));
    EXPECT_EQ(Messages(next), std::vector<std::string>{"next day"});
}

TEST_F(LogTest, LinesWithoutAnOpenFileAreDropped)
{
    // A line of level LOG_OFF passes every configured level, so only the lack of a file can be why
    // it is dropped.
    LogWrite(LOG_OFF, true, __FILE__, __LINE__, "before the name");
    EXPECT_EQ(log_->GetFileName(), "");
    log_->SetFileName((dir_ / "missing" / "Logfile.txt").string());
    EXPECT_FALSE(log_->IsOpen());
    LogWrite(LOG_OFF, true, __FILE__, __LINE__, "into a missing folder");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));

    const fs::path file = Open(0, 0);
    LogWrite(LOG_OFF, true, __FILE__, __LINE__, "named");
    // The earlier lines were not kept for later: the new file holds only the last one.
    EXPECT_EQ(Messages(file), std::vector<std::string>{"named"});
}

// A disk that is full: the line is dropped, one warning per opening, and the program goes on.
TEST_F(LogTest, WriteFailureDropsTheLineAndWarnsOncePerOpening)
{
    // The link stands where the log expects its daily file. Opening /dev/full works, but each
    // write to it fails with "No space left on device".
    fs::create_symlink("/dev/full", Expected());
    testing::internal::CaptureStderr();
    // Without a buffer each line meets the failure at once.
    Open(0, 0);
    LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "lost one");
    LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "lost two");
    log_->SetFileName((dir_ / "Logfile.txt").string());  // a new opening warns again
    LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "lost three");
    const std::string warnings = testing::internal::GetCapturedStderr();

    std::size_t count = 0;
    for (std::size_t pos = warnings.find("Warning"); pos != std::string::npos; pos = warnings.find("Warning", pos + 1))
        ++count;
    // The first two lost lines share one warning, and the third brings another after the
    // reopening.
    EXPECT_EQ(count, 2u) << warnings;
    EXPECT_NE(warnings.find("No space left on device"), std::string::npos) << warnings;

    // This removes the link and not the device, so the next opening creates an ordinary file.
    fs::remove(Expected());
    const fs::path file = Open(65536, 1000);
    LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "kept");
    log_->Close();
    EXPECT_EQ(Messages(file), std::vector<std::string>{"kept"});
}

// ---------------------------------------------------------------------------------------

TEST_F(LogTest, LineIsWrittenAtOrBelowTheConfiguredLevel)
{
    struct Case {
        int configured;
        int line;
        bool written;
    };
    const Case cases[] = {
        {LOG_OFF, LOG_OFF, true},        {LOG_OFF, LOG_ERROR, false},          {LOG_ERROR, LOG_ERROR, true},
        {LOG_ERROR, LOG_WARNING, false}, {LOG_INFORMATION, LOG_WARNING, true}, {LOG_INFORMATION, LOG_TRACE, false},
        {LOG_TRACE, LOG_TRACE, true},
    };
    const fs::path file = Open(0, 0);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        log_->SetLevel(c.configured);
        const std::string text = std::to_string(c.configured) + "/" + std::to_string(c.line);
        // The macro and the direct Write call each have to apply the level, so a row that is
        // written adds two lines.
        VQ_LOG(c.line, "%s", text.c_str());
        log_->Write("ready " + text, c.line);
        if (c.written) {
            expected.push_back(text);
            expected.push_back("ready " + text);
        }
    }
    EXPECT_EQ(Messages(file), expected);
    // Relies on the first row of the table being the one with a line of level LOG_OFF.
    EXPECT_EQ(ReadLines(file).front().label, std::string(13, ' '));  // level 0 has a blank label
}

TEST_F(LogTest, LevelNames)
{
    // Case does not matter, but the whole name has to match: an unknown or empty name, or one with
    // a trailing blank, gives level 0.
    const std::pair<const char*, int> byName[] = {
        {"Off", 0},   {"error", 1},   {"WARNING", 2}, {"Information", 3},
        {"trace", 4}, {"Verbose", 0}, {"", 0},        {"Trace ", 0},
    };
    for (const auto& [name, level] : byName) {
        // Starting from level 1 makes a fall back to 0 visible as a change.
        log_->SetLevel(LOG_ERROR);
        log_->SetLevelByName(name);
        EXPECT_EQ(log_->GetLevel(), level) << name;
    }
    // A level outside 0 to 4 is named "Off" as well.
    const std::pair<int, const char*> names[] = {
        {0, "Off"}, {1, "Error"}, {2, "Warning"}, {3, "Information"}, {4, "Trace"}, {7, "Off"},
    };
    for (const auto& [level, name] : names) {
        log_->SetLevel(level);
        EXPECT_EQ(log_->GetLevelName(), name);
    }
}

TEST_F(LogTest, PrefixesFollowTheFlags)
{
    // The text takes 21 characters and a terminator, so 32 bytes are enough.
    char id[32];
    std::snprintf(id, sizeof id, "[ThreadID = %08X]", static_cast<unsigned>(gettid()));
    const std::string thread = id;
    struct Case {
        bool threadId;
        bool codeLoc;
        std::string message;
    };
    // The thread prefix alone is followed by two blanks, but by one when the code location comes
    // after it.
    const Case cases[] = {
        {false, false, "text"},
        {true, false, thread + "  text"},
        {false, true, "[loc = app/Start.cpp:812] text"},
        {true, true, thread + " [loc = app/Start.cpp:812] text"},
    };
    const fs::path file = Open(0, 0);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        log_->SetPrintThreadID(c.threadId);
        log_->SetPrintCodeLoc(c.codeLoc);
        LogWrite(LOG_ERROR, true, "app/Start.cpp", 812, "text");
        LogInformation(true, "info");  // never prefixed
        expected.push_back(c.message);
        expected.push_back("info");
    }
    EXPECT_EQ(Messages(file), expected);
}

TEST_F(LogTest, RawTextIsWrittenAsItStandsFormattedTextIsCut)
{
    const std::string longText(10000, 'z');
    const fs::path file = Open(0, 0);
    LogWrite(LOG_ERROR, false, __FILE__, __LINE__, "%s", longText.c_str());
// The raw entries take their text in the format's place: that text is no literal here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    LogWrite(LOG_ERROR, true, __FILE__, __LINE__, longText.c_str());
    // Taken as a format, the percent sign would start a conversion; coming out unchanged shows
    // that raw text is not formatted.
    const std::string percent = "100% raw";  // a literal would draw the format check
    LogWrite(LOG_ERROR, true, __FILE__, __LINE__, percent.c_str());
    LogWrite(LOG_ERROR, false, __FILE__, __LINE__, "%d%% formatted", 100);
    LogInformation(false, "%s", longText.c_str());
    LogInformation(true, percent.c_str());
#pragma GCC diagnostic pop
    // The entry for a ready text: no format, no cut, a literal needs no escaping.
    VQ_LOG_TEXT(LOG_ERROR, "100% literal");
    VQ_LOG_TEXT(LOG_ERROR, longText);
    const std::vector<std::string> messages = Messages(file);
    // In the order of the eight calls above. Formatted text stops at 8191 characters, while raw
    // text keeps all 10000.
    const std::vector<std::string> expected = {
        std::string(8191, 'z'), longText,   "100% raw",     "100% formatted",
        std::string(8191, 'z'), "100% raw", "100% literal", longText,
    };
    EXPECT_EQ(messages, expected);

    // LogFormatV takes a va_list, so a variadic function is needed to build one.
    struct Formatter {
        static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)))
        {
            va_list args;
            va_start(args, format);
            std::string text = LogFormatV(format, args);
            va_end(args);
            return text;
        }
    };
    // 2.25 lies exactly between two results and is rounded to the even digit, 2.2; the width of 5
    // adds the leading zeros.
    EXPECT_EQ(Formatter::Format("%s|%05.1f|%X", "a", 2.25, 255u), "a|002.2|FF");
    EXPECT_EQ(Formatter::Format("%s", longText.c_str()).size(), 8191u);
}

TEST_F(LogTest, PlatformLinesReachTheLog)
{
    const fs::path file = Open(0, 0, LOG_WARNING);
    // With the log at LOG_WARNING the platform's warning passes and its trace line does not, so
    // the platform levels are mapped to the log's own.
    platform::PlatformLog(platform::LogLevel::Warning, "thread detached");
    platform::PlatformLog(platform::LogLevel::Trace, "too detailed");
    EXPECT_EQ(Messages(file), std::vector<std::string>{"thread detached"});
    CLog::DestroyInstance();
    platform::PlatformLog(platform::LogLevel::Error, "after the end");  // goes nowhere
    EXPECT_EQ(Messages(file), std::vector<std::string>{"thread detached"});
}

TEST_F(LogTest, OpenInViewerShowsTheFileOrSaysThereIsNone)
{
    std::vector<platform::NoticeRequest> boxes;
    // Answers the message box in place of a user and records it, so no window waits for a click.
    platform::SetNoticeAnswerer([&](const platform::NoticeRequest& box) {
        boxes.push_back(box);
        return platform::IDOK;
    });
    std::vector<std::string> shown;
    log_->SetViewer([&](const std::string& path) {
        shown.push_back(path);
        return true;
    });

    log_->OpenInViewer();  // no file yet
    const fs::path file = Open(0, 0);
    log_->OpenInViewer();
    // Reset before the first ASSERT, which leaves the function on failure: the answerer refers to
    // the local vector and must not outlive it.
    platform::SetNoticeAnswerer(nullptr);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "There is no log file to open.");
    // The mask separates the icon from the other bits of the style.
    EXPECT_EQ(boxes[0].style & platform::MB_ICONMASK, platform::MB_ICONERROR);
    EXPECT_EQ(shown, std::vector<std::string>{file.string()});
}

// ---------------------------------------------------------------------------------------

struct FirstProcessLock {};
// The empty structs only serve as names: each type selects a lock of its own.
struct SecondProcessLock {};

TEST(VostCriticalSection, ProcessLocksAreReentrantOnePerNameAndShared)
{
    CUtilities::CVostCriticalSection& first = CUtilities::ProcessLifetimeLock<FirstProcessLock>();
    EXPECT_EQ(&first, &CUtilities::ProcessLifetimeLock<FirstProcessLock>());
    EXPECT_NE(&first, &CUtilities::ProcessLifetimeLock<SecondProcessLock>());

    // Made once even when first asked for by several threads at the same time.
    struct RaceLock {};
    // One slot for each thread, so the addresses can be stored without a lock. RaceLock is used
    // nowhere else, so these threads are the first to ask for it.
    std::vector<CUtilities::CVostCriticalSection*> seen(8, nullptr);
    std::vector<std::thread> askers;
    for (std::size_t t = 0; t < seen.size(); ++t)
        askers.emplace_back([&seen, t] { seen[t] = &CUtilities::ProcessLifetimeLock<RaceLock>(); });
    for (auto& a : askers)
        a.join();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), static_cast<long>(seen.size()));

    EXPECT_TRUE(first.Lock());
    EXPECT_TRUE(first.Lock());
    // Both flags start with the value that fails, so the checks pass only if the thread has really
    // set them.
    bool otherGotIn = true;
    bool otherNameFree = false;
    std::thread([&] {
        // This has to be tried from another thread, as the owner would be let in again.
        otherGotIn = first.TryEnter();
        CUtilities::CVostCriticalSection& second = CUtilities::ProcessLifetimeLock<SecondProcessLock>();
        otherNameFree = second.TryEnter();
        // Only the thread that entered may leave, so the lock is given back before this thread
        // ends.
        if (otherNameFree)
            second.Leave();
    }).join();
    EXPECT_FALSE(otherGotIn);
    EXPECT_TRUE(otherNameFree);
    // Two Lock calls need two Unlock calls before the lock is free again.
    EXPECT_TRUE(first.Unlock());
    EXPECT_TRUE(first.Unlock());
    {
        // std::lock_guard calls lock and unlock in lower case, so the class has to offer these
        // next to Lock and Unlock.
        std::lock_guard guard(first);
    }
}

}  // namespace
