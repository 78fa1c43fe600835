#include "tests/common/TestSupport.h"

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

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

// Every suite runs with a QApplication on the main thread (offscreen platform), so that
// tests of windows, messages and widgets have the GUI thread they expect.
int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
