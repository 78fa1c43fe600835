#include "foundation/GuardedDelete.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A root with a folder tree, a file, a home folder, a spool root two levels down and a link
// that leads out of the root to a folder beside it.
struct DeleteTree {
    DeleteTree()
    {
        fs::create_directories(root / "studies" / "s1");
        vqtest::WriteFile(root / "studies" / "s1" / "image.dcm", "x");
        vqtest::WriteFile(root / "note.txt", "x");
        fs::create_directories(root / "home");
        fs::create_directories(root / "data" / "spoolquil");
        fs::create_directories(outside);
        vqtest::WriteFile(outside / "keep.txt", "x");
        fs::create_directory_symlink(outside, root / "link");
        // A link inside a folder that goes: it is removed as a link, its target stays.
        fs::create_directory_symlink(outside, root / "studies" / "s1" / "out");
        CUtilities::SetProtectedFolders(CUtilities::kProtectAll, {});
        CUtilities::SetProtectedFolders(CUtilities::kProtectSpoolRoot, {(root / "data" / "spoolquil").string()});
    }
    ~DeleteTree() { CUtilities::SetProtectedFolders(CUtilities::kProtectAll, {}); }
    vqtest::TempDir dir;
    fs::path root = dir / "root";
    fs::path outside = dir / "outside";
    vqtest::ScopedEnv home{"HOME", (dir / "root" / "home").string()};
};

}  // namespace

TEST(GuardedDelete, DeletesOnlyWhatLiesStrictlyInsideItsRootAndHoldsNothingProtected)
{
    struct Case {
        const char* target;  // below the test folder; "/" is the file-system root
        const char* root;
        unsigned protect;
        bool deleted;
        const char* why;  // the logged reason of a refusal
    };
    using namespace CUtilities;
    const Case cases[] = {
        {"root/studies", "root", kProtectAll, true, nullptr},
        {"root/note.txt", "root", kProtectAll, true, nullptr},
        {"root/studies/../note.txt", "root", kProtectAll, true, nullptr},
        {"root", "root", kProtectAll, false, "not strictly inside the root"},
        {"root/../outside", "root", kProtectAll, false, "not strictly inside the root"},
        {"/", "/", kProtectAll, false, "not strictly inside the root"},
        {"root/home", "/", kProtectAll, false, "the home folder"},
        {"root/data", "root", kProtectAll, false, "a protected folder"},
        {"root/data/spoolquil", "root", kProtectSpoolRoot, false, "a protected folder"},
        {"root/data", "root", kProtectViewer, true, nullptr},  // the caller keeps fewer
        {"root/link", "root", kProtectAll, false, "a symbolic link on its way"},
        {"root/link/keep.txt", "root", kProtectAll, false, "a symbolic link on its way"},
        {"root/missing", "root", kProtectAll, true, nullptr},
    };
    for (const Case& c : cases) {
        DeleteTree tree;
        vqtest::LogCapture log(tree.dir);
        const std::string target = c.target == std::string("/") ? "/" : (tree.dir / c.target).string();
        const std::string root = c.root == std::string("/") ? "/" : (tree.dir / c.root).string();
        EXPECT_EQ(CUtilities::DeleteInsideRoot(target, root, c.protect), c.deleted) << c.target;
        const bool exists = fs::exists(fs::symlink_status(target));
        EXPECT_EQ(exists, !c.deleted) << c.target;
        if (c.why != nullptr)
            EXPECT_NE(log.Text().find(std::string("is not deleted (root \"" + root + "\"): ") + c.why),
                      std::string::npos)
                << c.target << "\n"
                << log.Text();
        // Nothing beyond the root is ever touched, whatever link the tree holds.
        EXPECT_TRUE(fs::exists(tree.outside / "keep.txt")) << c.target;
        EXPECT_TRUE(fs::is_directory(tree.root)) << c.target;
    }
}

TEST(GuardedDelete, TheEmptyFolderFormDeletesOnlyAnEmptyFolderUnderTheSameRules)
{
    struct Case {
        const char* target;  // below the test folder
        bool deleted;
    };
    const Case cases[] = {
        {"root/empty", true},            // empty: it goes
        {"root/studies/s1", false},      // holds a file: nothing in it is deleted
        {"root/note.txt", false},        // not a folder
        {"root/data/spoolquil", false},  // a protected folder
        {"root/link", false},            // a link
        {"root/missing", true},          // nothing there
    };
    for (const Case& c : cases) {
        DeleteTree tree;
        fs::create_directories(tree.root / "empty");
        const fs::path target = tree.dir / c.target;
        EXPECT_EQ(CUtilities::DeleteEmptyFolderInsideRoot(target.string(), tree.root.string()), c.deleted) << c.target;
        EXPECT_EQ(fs::exists(fs::symlink_status(target)), !c.deleted) << c.target;
        EXPECT_TRUE(fs::exists(tree.root / "studies" / "s1" / "image.dcm")) << c.target;
        EXPECT_TRUE(fs::exists(tree.outside / "keep.txt")) << c.target;
    }
}
