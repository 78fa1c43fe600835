// The one removal the cache uses: strictly inside the image files root, links removed as links.

#include "cache/CacheFileRemoval.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vqtest {
namespace {

namespace fs = std::filesystem;

TEST(CacheFileRemoval, OnlyWhatLiesStrictlyInsideTheRootGoesAndLinksAreNeverFollowed)
{
    TempDir dir;
    const fs::path root = dir / "images";
    const fs::path outside = dir / "outside";
    fs::create_directories(root / "P1" / "deeper");
    fs::create_directories(outside);
    WriteFile(root / "P1" / "a.dcm", "x");
    WriteFile(root / "P1" / "deeper" / "b.dcm", "x");
    WriteFile(outside / "kept.dcm", "outside");
    fs::create_symlink(outside, root / "linked");
    fs::create_symlink(outside / "kept.dcm", root / "P1" / "link.dcm");

    const struct {
        fs::path path;
        bool removed;
    } cases[] = {
        {root, false},                          // the root itself
        {root / ".." / "outside", false},       // outside by its name
        {outside / "kept.dcm", false},          // outside
        {root / "linked" / "kept.dcm", false},  // outside through a link on the way
        {root / "linked", true},                // the link itself, as a link
        {root / "P1", true},                    // a folder tree, its link removed as a link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(cachefiles::RemoveInsideRoot(root.string(), c.path.string()), c.removed);
    }
    EXPECT_TRUE(fs::exists(root));
    EXPECT_FALSE(fs::exists(root / "P1"));
    EXPECT_EQ(ReadFile(outside / "kept.dcm"), "outside");

    // Emptying keeps the folder, the root included.
    fs::create_directories(root / "P2");
    WriteFile(root / "P2" / "c.dcm", "x");
    EXPECT_TRUE(cachefiles::EmptyFolderInsideRoot(root.string(), root.string()));
    EXPECT_TRUE(fs::is_empty(root));
    EXPECT_FALSE(cachefiles::EmptyFolderInsideRoot(root.string(), outside.string()));
    EXPECT_TRUE(fs::exists(outside / "kept.dcm"));
}

}  // namespace
}  // namespace vqtest
