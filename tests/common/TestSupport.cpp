#include "tests/common/TestSupport.h"

#include <QApplication>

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
    RuntimeDir runtimeDir;
    g_previousHandler = qInstallMessageHandler(QuietMessageHandler);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ShardVariablesStayHere);
    return RUN_ALL_TESTS();
}
