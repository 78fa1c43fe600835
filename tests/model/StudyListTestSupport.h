#pragma once
// What the study-list tests share: a cache database in a temporary folder with the working
// and cache tables, the sqlite3 and md5sum tools as independent checks, and the fixture texts.

#include "cache/CacheTableDefs.h"
#include "foundation/SQLiteProvider.h"
#include "model/GLOBAFile.h"
#include "model/GLOBBFile.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vqtest {

// Runs a program with an argument vector (no shell) and returns its standard output. Safe on
// several threads at once: the program is started with posix_spawn and the pipe is closed on
// exec, so no other thread's child holds its write end.
inline std::string RunAndCapture(const std::vector<std::string>& arguments, int* exitCode = nullptr)
{
    if (exitCode != nullptr)
        *exitCode = -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(fds[0], buffer, sizeof(buffer))) > 0)
            output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fds[0]);
    if (spawned != 0)
        return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (exitCode != nullptr)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

inline std::string Hex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// A literal with its zero bytes.
template <std::size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// md5sum of the bytes, as lower-case hexadecimal.
inline std::string Md5sumOf(const TempDir& dir, const std::string& bytes)
{
    const std::filesystem::path path = dir / "md5-input.bin";
    WriteFile(path, bytes);
    const std::string output = RunAndCapture({"md5sum", path.string()});
    return output.substr(0, output.find(' '));
}

// The text in a heap block of exactly its size, so that AddressSanitizer sees any read past it.
class ExactBuffer {
public:
    explicit ExactBuffer(std::string_view text)
        : size_(text.size()), bytes_(new char[text.size() > 0 ? text.size() : 1])
    {
        if (!text.empty())
            std::memcpy(bytes_.get(), text.data(), text.size());
    }
    std::string_view view() const { return std::string_view(bytes_.get(), size_); }

private:
    std::size_t size_;
    std::unique_ptr<char[]> bytes_;
};

// The fixture texts beside the tests. A relative source path is relative to the build
// folder, the parent of the folder that holds the test executables.
inline std::string ReadFixture(const std::string& name)
{
    std::filesystem::path source(__FILE__);
    if (source.is_relative())
        source = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / source;
    const std::filesystem::path path = source.parent_path() / "data" / name;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    return ReadFile(path);
}

// A cache database with TEMP_GLOBA, TEMP_GLOBB and the cache tables the lists use.
class StudyListDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbPath_ = (dir_ / "cache.dat").string();
        SQLiteProvider::CreateInstance(dbPath_, (dir_ / "users.dat").string(), true);
        GLOBAFile list;
        ASSERT_TRUE(list.CreateGlobaTable()) << list.ErrorText;
        GLOBBFile series("", CObjID(), "");
        ASSERT_TRUE(series.CreateGlobbTable()) << series.ErrorText;
        for (const char* sql : {CACHE_DB_SQL_CREATE_CACHE_GLOBA_TBL, CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL,
                                CACHE_DB_SQL_CREATE_CHANGED_GLOBB_TBL, CACHE_DB_SQL_CREATE_IMAGE_INFO_TBL})
            Exec(sql);
    }
    void TearDown() override { SQLiteProvider::DestroyAll(); }

    static void Exec(const std::string& sql)
    {
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        ASSERT_TRUE(command);
        command->SetCommandText(sql);
        command->ExecuteNonQuery(true);
    }

    // The sqlite3 tool's answer (rows of "|"-separated values, one per line).
    std::string Sqlite3(const std::string& sql) const
    {
        int exitCode = -1;
        std::string output = RunAndCapture({"sqlite3", "-batch", dbPath_, sql}, &exitCode);
        EXPECT_EQ(exitCode, 0) << sql;
        return output;
    }

    TempDir dir_;
    std::string dbPath_;
};

}  // namespace vqtest
