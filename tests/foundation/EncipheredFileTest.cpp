/*
 * Checks deciphering of buffers, of whole files and of temporary copies by enciphering known bytes
 * and expecting the same bytes back. PlainBytes makes the data and Encipher brings it into the
 * medium's format; the code under test then has to undo that. The temporary copies are remembered
 * between calls, so their fixture points XDG_RUNTIME_DIR at a folder of its own and deletes all
 * copies before it restores the variable.
 */
#include "foundation/EncipheredFile.h"

#include "foundation/BlowfishCipher.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sources are enciphered and deciphered with this one key, as Blowfish is symmetric.
const std::string kKey = "medium key 7";

std::string PlainBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    // The factor 131 is odd, so 256 bytes in a row hold each byte value once, zero included. The
    // sequence starts 7, 138, 13, since 2 * 131 + 7 = 269 wraps to 13.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 256);
    return bytes;
}

// The medium's format: every whole 8-byte block enciphered, a short tail left plain.
std::string Encipher(std::string bytes, const std::string& key)
{
    BlowfishCipher cipher;
    cipher.SetKey(key);
    // The division rounds down to whole blocks: of 8195 bytes 8192 are enciphered and 3 stay
    // plain, and a 3-byte text is left as it is.
    cipher.Encrypt(bytes.data(), bytes.size() / 8 * 8);
    return bytes;
}

unsigned ModeOf(const fs::path& path)
{
    // The zeroed struct makes a failed stat come out as mode 0, which none of the expected modes
    // equals.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type and keeps the permission bits with set-uid, set-gid and sticky,
    // so a stray special bit fails the comparison too.
    return info.st_mode & 07777;
}

TEST(EncipheredFileTest, BufferDeciphersWholeBlocksOnly)
{
    const std::string plain = PlainBytes(16);
    std::string data = Encipher(plain, kKey);
    // Without this guard the last comparison could pass although nothing was deciphered.
    ASSERT_NE(data, plain);
    std::string odd = data.substr(0, 12);
    // Twelve bytes are one and a half blocks. The call has to refuse them before it changes
    // anything, which the next line checks.
    EXPECT_FALSE(CUtilities::DecryptBuffer(odd.data(), odd.size(), kKey));
    EXPECT_EQ(odd, data.substr(0, 12));
    // A length of 0 succeeds and leaves the data enciphered, so the full call after it still has
    // both blocks to do.
    EXPECT_TRUE(CUtilities::DecryptBuffer(data.data(), 0, kKey));
    EXPECT_TRUE(CUtilities::DecryptBuffer(data.data(), data.size(), kKey));
    EXPECT_EQ(data, plain);
}

// Sizes around the 4096-byte reads and the 8-byte blocks, an empty file included.
TEST(EncipheredFileTest, FileDeciphersToThePlainBytes)
{
    vqtest::TempDir dir;
    // 4095 ends in a 7-byte tail within the first read, 4100 leaves 4 plain bytes for a second
    // read, and 12289 is three full reads and one byte.
    for (std::size_t size : {0, 3, 8, 4095, 4096, 4100, 8192, 8195, 8200, 12289}) {
        const std::string plain = PlainBytes(size);
        vqtest::WriteFile(dir / "in", Encipher(plain, kKey));
        ASSERT_TRUE(CUtilities::DecryptFile((dir / "in").string(), (dir / "out").string(), kKey)) << size;
        EXPECT_EQ(vqtest::ReadFile(dir / "out"), plain) << size;
    }
}

TEST(EncipheredFileTest, FileFailsWhenASideCannotBeOpened)
{
    vqtest::TempDir dir;
    vqtest::WriteFile(dir / "in", Encipher(PlainBytes(64), kKey));
    EXPECT_FALSE(CUtilities::DecryptFile((dir / "missing").string(), (dir / "out").string(), kKey));
    // A source that cannot be opened must not leave an empty output file.
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(CUtilities::DecryptFile((dir / "in").string(), (dir / "no" / "out").string(), kKey));
    // A folder opens for reading but cannot be read: that is a failure, not an empty file.
    EXPECT_FALSE(CUtilities::DecryptFile(dir.str(), (dir / "out").string(), kKey));
}

class TempCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime_ = old;
        setenv("XDG_RUNTIME_DIR", runtime_.str().c_str(), 1);
    }
    void TearDown() override
    {
        // The copies outlive a single call, so they are dropped here, while their folder still
        // exists, and the next test starts with none.
        CUtilities::DeleteDecryptedTempCopies();
        if (oldRuntime_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    }

    // An enciphered source file in the test's folder.
    std::string Source(const std::string& name, std::size_t size = 100)
    {
        // The default of 100 bytes gives 12 enciphered blocks and a plain tail of 4 bytes, so even
        // the simple tests cover both parts.
        vqtest::WriteFile(sources_ / name, Encipher(PlainBytes(size), kKey));
        return (sources_ / name).string();
    }

    // Folders made for copies under the runtime folder.
    std::vector<fs::path> CopyFolders() const
    {
        std::vector<fs::path> folders;
        // Every entry counts, whatever its name, so an empty result means that nothing at all was
        // left in the runtime folder.
        for (const auto& entry : fs::directory_iterator(runtime_.path()))
            folders.push_back(entry.path());
        return folders;
    }

    vqtest::TempDir runtime_;
    vqtest::TempDir sources_;
    std::string oldRuntime_;
};

TEST_F(TempCopyTest, CopyIsPrivateDecipheredAndNamedByTheExtension)
{
    const std::string report = CUtilities::GetDecryptedTempCopy(Source("report"), kKey, "");
    const std::string thumb = CUtilities::GetDecryptedTempCopy(Source("thumb", 8195), kKey, "jpg");
    ASSERT_FALSE(report.empty());
    ASSERT_FALSE(thumb.empty());

    const fs::path folder = fs::path(report).parent_path();
    EXPECT_EQ(folder.parent_path(), runtime_.path());
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(folder.filename().string().rfind("$vosttmp$", 0), 0U) << folder;
    EXPECT_EQ(fs::path(thumb).parent_path(), folder);
    EXPECT_EQ(ModeOf(folder), 0700U);

    const std::string reportName = fs::path(report).filename().string();
    const std::string thumbName = fs::path(thumb).filename().string();
    EXPECT_EQ(reportName.rfind("~vt", 0), 0U);
    // "~vt" and ".tmp" take 7 characters together, so a longer name has something of its own
    // between them.
    EXPECT_TRUE(reportName.ends_with(".tmp") && reportName.size() > 7) << reportName;
    EXPECT_EQ(thumbName.rfind("~vt", 0), 0U);
    EXPECT_TRUE(thumbName.ends_with(".tmp.jpg")) << thumbName;

    EXPECT_EQ(ModeOf(report), 0600U);
    EXPECT_EQ(ModeOf(thumb), 0600U);
    EXPECT_EQ(vqtest::ReadFile(report), PlainBytes(100));
    EXPECT_EQ(vqtest::ReadFile(thumb), PlainBytes(8195));
}

TEST_F(TempCopyTest, CopyIsReusedWhileItsFileExists)
{
    const std::string source = Source("order");
    const std::string first = CUtilities::GetDecryptedTempCopy(source, kKey, "");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(CUtilities::GetDecryptedTempCopy(source, kKey, ""), first);

    fs::remove(first);
    const std::string second = CUtilities::GetDecryptedTempCopy(source, kKey, "");
    ASSERT_FALSE(second.empty());
    // A copy that was removed from outside is noticed and made again under a new name.
    EXPECT_NE(second, first);
    EXPECT_EQ(vqtest::ReadFile(second), PlainBytes(100));
}

TEST_F(TempCopyTest, ReleaseTakesSourceOrCopyAndTheLastOneTakesTheFolder)
{
    const std::string a = Source("a");
    const std::string b = Source("b");
    const std::string c = Source("c");
    const std::string copyA = CUtilities::GetDecryptedTempCopy(a, kKey, "");
    const std::string copyB = CUtilities::GetDecryptedTempCopy(b, kKey, "");
    const std::string copyC = CUtilities::GetDecryptedTempCopy(c, kKey, "jpg");
    const fs::path folder = fs::path(copyA).parent_path();

    CUtilities::ReleaseDecryptedTempCopy((sources_ / "unknown").string());
    CUtilities::ReleaseDecryptedTempCopy(a);      // by source
    CUtilities::ReleaseDecryptedTempCopy(copyB);  // by copy
    EXPECT_FALSE(fs::exists(copyA));
    EXPECT_FALSE(fs::exists(copyB));
    EXPECT_TRUE(fs::exists(copyC));
    EXPECT_EQ(CUtilities::GetDecryptedTempCopy(c, kKey, "jpg"), copyC);

    // The copy of c was requested twice, yet one release removes it: requests are not counted.
    CUtilities::ReleaseDecryptedTempCopy(c);
    EXPECT_FALSE(fs::exists(copyC));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(a) && fs::exists(b) && fs::exists(c));

    // A new request after the folder went makes a new one.
    const std::string again = CUtilities::GetDecryptedTempCopy(a, kKey, "");
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(vqtest::ReadFile(again), PlainBytes(100));
}

TEST_F(TempCopyTest, FailedCopyLeavesNothingBehind)
{
    const std::string good = CUtilities::GetDecryptedTempCopy(Source("good"), kKey, "");
    ASSERT_FALSE(good.empty());
    const fs::path folder = fs::path(good).parent_path();

    EXPECT_EQ(CUtilities::GetDecryptedTempCopy((sources_ / "missing").string(), kKey, "jpg"), "");
    // The extension becomes part of the file name, so one that holds path separators is refused.
    EXPECT_EQ(CUtilities::GetDecryptedTempCopy(Source("x"), kKey, "../../escape"), "");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    // Comparing the whole listing also catches a half-written copy under another name.
    EXPECT_EQ(files, std::vector<fs::path>{good});

    CUtilities::DeleteDecryptedTempCopies();
    EXPECT_FALSE(fs::exists(good));
    EXPECT_TRUE(CopyFolders().empty());
}

}  // namespace
