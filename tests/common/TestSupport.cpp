#include "tests/common/TestSupport.h"

#include <QApplication>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace vqtest {

std::filesystem::path TestDataDir()
{
    if (const char* env = std::getenv("VQ_TESTDATA"); env != nullptr && *env != '\0')
        return env;
    return VQ_TESTDATA_DEFAULT;
}

std::filesystem::path TestDataMoreDir()
{
    if (const char* env = std::getenv("VQ_TESTDATA_MORE"); env != nullptr && *env != '\0')
        return env;
    return VQ_TESTDATA_MORE_DEFAULT;
}

bool HaveTestData()
{
    std::error_code ec;
    return std::filesystem::is_directory(TestDataDir(), ec);
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vqtest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string DicomDirTheToolkitThrowsOn()
{
    std::string bytes = ReadFile(TestDataDir() / "dicomdir" / "DICOMDIR");
    // (0004,1430) CS, explicit little endian: its 2-byte length follows.
    const std::size_t at = bytes.find(std::string("\x04\x00\x30\x14"
                                                  "CS",
                                                  6));
    if (at == std::string::npos || at + 8 > bytes.size())
        return {};
    bytes[at + 6] = '\xff';
    bytes[at + 7] = '\x04';
    return bytes;
}

}  // namespace vqtest

namespace {

// Qt's offscreen platform says this of every top-level window it shows; nothing to act on.
constexpr const char* kOffscreenNoise = "This plugin does not support propagateSizeHints()";

QtMessageHandler g_previousHandler = nullptr;

void QuietMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message == QLatin1String(kOffscreenNoise))
        return;
    if (g_previousHandler != nullptr)
        g_previousHandler(type, context, message);
}

// Qt wants a private runtime folder and warns at start when XDG_RUNTIME_DIR is not set (as in
// containers and CI): the run gets a fresh one of its own, removed at the end.
class RuntimeDir {
public:
    RuntimeDir()
    {
        if (const char* env = std::getenv("XDG_RUNTIME_DIR"); env != nullptr && *env != '\0')
            return;
        std::string pattern = (std::filesystem::temp_directory_path() / "vqtest-runtime-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        path_ = pattern;
        setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    }
    ~RuntimeDir()
    {
        if (path_.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;

private:
    std::filesystem::path path_;
};

// When VQ_TEST_CPU_LOCKS names a folder, the process takes the first CPU of its affinity
// that no other test process holds (a lock file per CPU in that folder) and keeps its
// threads, and the programs it starts, on that CPU. Its unmappings then need not interrupt
// the CPUs of the other test processes. Without a free CPU it runs where it may.
void TakeAFreeCpu()
{
    const char* folder = std::getenv("VQ_TEST_CPU_LOCKS");
    if (folder == nullptr || *folder == '\0')
        return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        const std::string path = std::string(folder) + "/cpu" + std::to_string(cpu) + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof(one), &one) != 0)
            ::close(fd);
        return;  // the lock is held until the process ends
    }
}

bool OnlyListsTests(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--gtest_list_tests")
            return true;
    return false;
}

// A shard of a test executable (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX) has chosen its cases
// once the program starts; the test programs that its cases start (the executable itself with
// one case, a writer to kill) must run what they are asked for, not a shard of it.
class ShardVariablesStayHere : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_SHARD_STATUS_FILE");
    }
};

}  // namespace

// Every suite runs with a QApplication on the main thread (offscreen platform), so that
// tests of windows, messages and widgets have the GUI thread they expect. Without the DICOM
// test data nothing runs: the executable names the folder it looked for and fails.
int main(int argc, char** argv)
{
    if (!OnlyListsTests(argc, argv) && !vqtest::HaveTestData()) {
        std::fprintf(stderr,
                     "%s: test data folder not found: %s (set VQ_TESTDATA to the folder of the DICOM test files)\n",
                     argv[0], vqtest::TestDataDir().c_str());
        return 1;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // As in the program: Qt's own high-dpi scaling stays off, one logical pixel is one device
    // pixel, and the code's own dpi rules are what the tests see.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    TakeAFreeCpu();
    RuntimeDir runtimeDir;
    g_previousHandler = qInstallMessageHandler(QuietMessageHandler);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ShardVariablesStayHere);
    return RUN_ALL_TESTS();
}
