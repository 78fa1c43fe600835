#pragma once
// Helpers shared by every test executable: the test-data folder, temporary folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vqtest {

// The folder of real DICOM files: $VQ_TESTDATA, else ../shared/testdata beside the source root.
std::filesystem::path TestDataDir();

// The folder of the real-sized DICOM files beside it: $VQ_TESTDATA_MORE, else
// ../shared/testdata-more beside the source root.
std::filesystem::path TestDataMoreDir();

// True when the test-data folder exists. Every test executable checks it before its first
// test and stops when it is missing, so a run without the test data never passes.
bool HaveTestData();

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or, with no value, removes) an environment variable for a scope and puts the old
// state back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const char* name, const char* value)
        : ScopedEnv(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt)
    {}
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, std::optional<std::string>(value)) {}
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Made here: the bytes of the test data's DICOMDIR with the length of its first record type
// raised to 0x04ff. The toolkit's value check then throws out of its parser (dcmdump aborts on
// it). Empty when the test data's DICOMDIR holds no record type.
std::string DicomDirTheToolkitThrowsOn();

}  // namespace vqtest

// Fails the test when the DICOM test data is not there. The test executables stop before their
// first test in that case already; this keeps a test that reads the data honest wherever it runs.
#define VQ_REQUIRE_TESTDATA()                                                     \
    do {                                                                          \
        if (!::vqtest::HaveTestData())                                            \
            FAIL() << "test data not found at " << ::vqtest::TestDataDir()        \
                   << " (set VQ_TESTDATA to the folder of the DICOM test files)"; \
    } while (0)
