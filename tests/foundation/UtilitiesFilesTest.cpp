/*
 * Checks how file and folder names are built and what the file functions do on disk. The cache
 * folder tests are mostly text in, text out: names go in, a path comes out, and IsInsideFolder
 * confirms that it stays below its root. The other tests work in a temporary folder and look at
 * what was created, renamed, deleted or left alone. Volume, access and program path tests depend
 * on the machine, so they allow for root rights, mount layout and the name of the test program.
 */
#include "foundation/UtilitiesFiles.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace CUtilities;

namespace {

struct CacheFolderCase {
    const char* root;
    const char* nickname;
    const char* facility;
    const char* uid;
    const char* expected;
};

// Restores the working folder when a test has moved it.
class WorkingFolder {
public:
    // saved_ is filled before the body changes the folder; the other way round the old folder
    // would be lost.
    explicit WorkingFolder(const fs::path& to) : saved_(fs::current_path()) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

}  // namespace

TEST(CacheFolder, FollowsTheStoredGrammar)
{
    // The parts are root, _srv_ with the nickname, _site_ with the facility, and the uid; an empty
    // nickname or facility drops its part. The nickname "Off-line" drops the server part too, but
    // only in this spelling. Special characters in the first two become % and their decimal code,
    // so '/' gives %47 and '|' gives %124, and '%' is doubled. In the uid, '/' and ':' become '_'
    // instead, and a uid of dots alone becomes underscores. A nickname of ".." may stay, since
    // "_srv_.." is an ordinary name.
    const CacheFolderCase cases[] = {
        {"/spool/DICOMImages", "PACS1", "Main", "1.2.3", "/spool/DICOMImages/_srv_PACS1/_site_Main/1.2.3"},
        {"/spool/DICOMImages/", "PACS1", "Main", "1.2.3", "/spool/DICOMImages/_srv_PACS1/_site_Main/1.2.3"},
        {"\\spool\\DICOMImages", "PACS1", "", "1.2.3", "/spool/DICOMImages/_srv_PACS1/1.2.3"},
        {"/r", "Off-line", "", "1.2.3", "/r/1.2.3"},
        {"/r", "off-line", "", "1.2.3", "/r/_srv_off-line/1.2.3"},
        {"/r", "", "Main", "1.2.3", "/r/_site_Main/1.2.3"},
        {"/r", "A/B:C", "", "1", "/r/_srv_A%47B%58C/1"},
        {"/r", "50%", "", "1", "/r/_srv_50%%/1"},
        {"/r", "P", "Main Site", "1", "/r/_srv_P/_site_Main%32Site/1"},
        {"/r", "a\\b|c\x01", "", "1", "/r/_srv_a%92b%124c%01/1"},
        {"/r", "P", "M", "1.2:3", "/r/_srv_P/_site_M/1.2_3"},
        {"/r", "P", "M", "", "/r/_srv_P/_site_M/"},
        // Names from outside stay single elements below the root.
        {"/r", "P", "", ".", "/r/_srv_P/_"},
        {"/r", "P", "", "..", "/r/_srv_P/__"},
        {"/r", "", "", "a/../../b", "/r/a_.._.._b"},
        {"/r", "..", "../x", "1", "/r/_srv_../_site_..%47x/1"},
    };
    for (const auto& c : cases) {
        const std::string folder = MakeCacheFolder(c.root, c.nickname, CFacility(c.facility, ""), c.uid);
        EXPECT_EQ(folder, c.expected) << "nickname '" << c.nickname << "' facility '" << c.facility << "' uid '"
                                      << c.uid << "'";
        // The rows use two roots, so the folder has to lie below one of them.
        EXPECT_TRUE(IsInsideFolder("/r", folder, true) || IsInsideFolder("/spool/DICOMImages", folder)) << folder;
    }
}

TEST(CacheFolder, IdentityGivesNicknameSiteNameAndUid)
{
    // The site's second name is not part of the folder.
    const CObjID patient("PACS1", CFacility("Main", "East"), "1.2.3");
    EXPECT_EQ(GetCacheFolder("/spool/DICOMImages", patient), "/spool/DICOMImages/_srv_PACS1/_site_Main/1.2.3");
    std::string folder;
    ASSERT_TRUE(GetCacheFolderChecked("/spool/DICOMImages", patient, folder));
    EXPECT_EQ(folder, "/spool/DICOMImages/_srv_PACS1/_site_Main/1.2.3");
}

TEST(CacheFolder, OnePatientHasOneUtf8FolderWhicheverEncodingItsNamesCameIn)
{
    const std::string root = "/spool/DICOMImages";
    // The same name in two encodings: ü is C3 BC in UTF-8 and the single byte FC in Windows-1252.
    // The euro sign in the nickname is E2 82 AC and 80.
    const std::string utf8 = "M\xC3\xBCller";
    const std::string windows1252 = "M\xFCller";
    const std::string fromUtf8 = MakeCacheFolder(root, "PACS\xE2\x82\xAC", CFacility("K\xC3\xB6ln", ""), utf8);
    const std::string from1252 = MakeCacheFolder(root, "PACS\x80", CFacility("K\xF6ln", ""), windows1252);
    EXPECT_EQ(fromUtf8, root + "/_srv_PACS\xE2\x82\xAC/_site_K\xC3\xB6ln/" + utf8);
    // Without this, a patient whose name came in both encodings would get two cache folders.
    EXPECT_EQ(from1252, fromUtf8);
    // The identity's texts stay as they came; only the folder name is decoded.
    const CObjID patient("PACS1", CFacility(), windows1252);
    EXPECT_EQ(patient.GetUID(), windows1252);
    std::string folder;
    ASSERT_TRUE(GetCacheFolderChecked(root, patient, folder));
    EXPECT_EQ(folder, root + "/_srv_PACS1/" + utf8);
    // A byte the code page leaves free decodes as the control character of that number.
    EXPECT_EQ(MakeCacheFolder("/r", "", CFacility(), "a\x81z"), "/r/a\xC2\x81z");
}

TEST(CacheFolder, CheckedFormRefusesAnEmptyUid)
{
    // Starts with a value so that the check below proves it is cleared on refusal.
    std::string folder = "stale";
    EXPECT_FALSE(GetCacheFolderChecked("/r", CObjID("P", CFacility("M", ""), ""), folder));
    EXPECT_EQ(folder, "");
    // Without a uid the path would end at the folder shared by the whole site, or, with "Off-line"
    // and no facility, at the root itself.
    EXPECT_FALSE(MakeCacheFolderChecked("/r", "Off-line", CFacility(), "", folder));
    for (const char* uid : {".", "..", "a/../../b", "../..", "1.2.3"}) {
        ASSERT_TRUE(MakeCacheFolderChecked("/r", "P", CFacility("M", ""), uid, folder)) << uid;
        // Tested against the site folder and not just "/r": a uid of ".." must not even reach the
        // server folder.
        EXPECT_TRUE(IsInsideFolder("/r/_srv_P/_site_M", folder)) << folder;
    }
}

TEST(CacheFolder, EscapeIsOneToOne)
{
    // Texts that a careless escape would merge.
    const std::pair<const char*, const char*> cases[] = {
        {" ", "%32"},
        {"%32", "%%32"},
        {"%", "%%"},
        {"%%", "%%%%"},
        {"\x10", "\x10"},
        {"\x1f", "\x1f"},
        {"*?\"<>", "%42%63%34%60%62"},
    };
    // Doubling '%' keeps the texts apart: a space gives %32, while the literal text %32 gives
    // %%32. Without it both would share one name. The control characters 10 and 1f (hex) pass
    // unchanged.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(EscapeFileName(in), out) << in;
}

TEST(CacheFolder, InsideFolderNormalisesBothSides)
{
    // "/rx" begins with the same letters as "/r" but is its neighbour, so a plain prefix test
    // would be wrong. "/r/a/../../x" resolves to "/x" and lies outside; "/r/a/.." resolves to "/r"
    // itself, which counts only with allowEqual.
    const struct {
        const char* root;
        const char* path;
        bool allowEqual;
        bool inside;
    } cases[] = {
        {"/r", "/r/a", false, true},       {"/r/", "/r/a/", false, true},        {"/r", "/r", false, false},
        {"/r", "/r/", true, true},         {"/r", "/r/a/../../x", false, false}, {"/r", "/rx", false, false},
        {"/r/./s", "/r/s/t", false, true}, {"/r", "/r/a/..", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInsideFolder(c.root, c.path, c.allowEqual), c.inside) << c.root << " " << c.path;
}

TEST(Folders, CreateFullPathMakesTheFolderPartOnly)
{
    vqtest::TempDir tmp;
    // Without a slash at the end the last element is taken as a file name and not created.
    ASSERT_TRUE(CreateFullPath((tmp / "data/a/b.dcm").string()));
    EXPECT_TRUE(fs::is_directory(tmp / "data/a"));
    EXPECT_FALSE(fs::exists(tmp / "data/a/b.dcm"));

    // The slash at the end makes "b" a folder as well.
    ASSERT_TRUE(CreateFullPath((tmp / "data/a/b/").string()));
    EXPECT_TRUE(fs::is_directory(tmp / "data/a/b"));

    // Backslashes separate folders just like slashes.
    ASSERT_TRUE(CreateFullPath(tmp.str() + "\\w\\v\\"));
    EXPECT_TRUE(fs::is_directory(tmp / "w/v"));

    // A plain file in the middle of the path cannot hold a folder, so the call has to report
    // failure.
    vqtest::WriteFile(tmp / "file", "x");
    EXPECT_FALSE(CreateFullPath((tmp / "file/x/").string()));
    EXPECT_FALSE(CreateFullPath(""));
}

TEST(Folders, CreateFullPathLeavesTheWorkingFolderAlone)
{
    vqtest::TempDir tmp;
    // Declared after tmp and so destroyed before it: the process leaves the folder before that is
    // removed.
    WorkingFolder inside(tmp.path());
    // Read back and not taken from tmp, as the system may report another spelling where the path
    // leads through a link.
    const fs::path before = fs::current_path();
    ASSERT_TRUE(CreateFullPath("rel/x/"));
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_TRUE(fs::is_directory(tmp / "rel/x"));
}

TEST(Folders, CreateDirectoriesStopsBeforeTheLastElement)
{
    vqtest::TempDir tmp;
    // "z" is treated as a file name, as in CreateFullPath.
    EXPECT_TRUE(CreateDirectories((tmp / "x/y/z").c_str()));
    EXPECT_TRUE(fs::is_directory(tmp / "x/y"));
    EXPECT_FALSE(fs::exists(tmp / "x/y/z"));
    // Blanks and a slash leave nothing to create, which counts as success.
    EXPECT_TRUE(CreateDirectories("  /"));

    vqtest::WriteFile(tmp / "file", "x");
    // The errors are printed to standard output, so their text is caught there. "file" is no
    // folder, hence ENOTDIR as the number, and one line per failed call.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CreateDirectories((tmp / "file/q/r").c_str()));
    EXPECT_FALSE(CreateDirectories(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Unable to create directory (" + std::to_string(ENOTDIR) + ").\nError: Empty directory name.\n");
}

TEST(Folders, CreatePathFoldersReportsTheLastCreation)
{
    vqtest::TempDir tmp;
    // A name without a slash creates nothing and gives false.
    EXPECT_FALSE(CreatePathFolders("nofolder"));
    // Here the last element is created too, even without a slash at the end.
    EXPECT_TRUE(CreatePathFolders((tmp / "p/q").string()));
    EXPECT_TRUE(fs::is_directory(tmp / "p/q"));
    // False does not mean that the folder is missing: the second call creates nothing because it
    // is already there.
    EXPECT_FALSE(CreatePathFolders((tmp / "p/q").string()));
}

TEST(Folders, DeleteFolderTreeEmptiesTheFolderAndNeverFollowsLinks)
{
    vqtest::TempDir tmp;
    const fs::path tree = tmp / "tree";
    const fs::path outside = tmp / "outside";
    fs::create_directories(tree / "a/b/c");
    fs::create_directories(outside / "keep");
    vqtest::WriteFile(tree / "top.dcm", "1");
    vqtest::WriteFile(tree / "a/b/c/deep.dcm", "2");
    vqtest::WriteFile(outside / "keep/precious", "3");
    // One link to a folder deep in the tree and one to a file at the top. Both have to go as
    // links, while what they point to stays.
    fs::create_directory_symlink(outside, tree / "a/link-to-folder");
    fs::create_symlink(outside / "keep/precious", tree / "link-to-file");

    ASSERT_TRUE(DeleteFolderTree(tree.string()));
    // The folder itself remains; only its content is deleted.
    EXPECT_TRUE(fs::is_directory(tree));
    EXPECT_TRUE(fs::is_empty(tree));
    EXPECT_EQ(vqtest::ReadFile(outside / "keep/precious"), "3");

    // A folder that is itself a link, an empty name, the root and a missing folder are refused.
    fs::create_directory_symlink(outside, tmp / "linked");
    EXPECT_FALSE(DeleteFolderTree((tmp / "linked").string()));
    // With "//" or "/." at the end the system follows the link and reports a real folder, so a
    // check of the path as given would let it through.
    EXPECT_FALSE(DeleteFolderTree((tmp / "linked").string() + "//"));
    EXPECT_FALSE(DeleteFolderTree((tmp / "linked").string() + "/."));
    EXPECT_FALSE(DeleteFolderTree(""));
    EXPECT_FALSE(DeleteFolderTree("/"));
    // The parent of the root is the root again.
    EXPECT_FALSE(DeleteFolderTree("/.."));
    EXPECT_FALSE(DeleteFolderTree((tmp / "missing").string()));
    EXPECT_EQ(vqtest::ReadFile(outside / "keep/precious"), "3");
}

TEST(Folders, RenameInFolderMovesTheUnderscoreForm)
{
    vqtest::TempDir tmp;
    fs::create_directory(tmp / "john_doe");
    fs::create_directory(tmp / "plain");
    // The old form has '_' for the special character, the new one % and its hexadecimal code. A
    // space is %20 here, but %32 in cache folder names, which use decimal.
    EXPECT_EQ(RenameInFolder(tmp.str(), "john doe"), 0);
    EXPECT_TRUE(fs::is_directory(tmp / "john%20doe"));
    EXPECT_FALSE(fs::exists(tmp / "john_doe"));

    EXPECT_EQ(RenameInFolder(tmp.str(), "plain"), 0);  // nothing to rename
    EXPECT_TRUE(fs::is_directory(tmp / "plain"));
    // Neither form exists for this name, so there is nothing to move and the call reports failure.
    EXPECT_EQ(RenameInFolder(tmp.str(), "no one"), -1);  // no old folder

    // An existing new-form folder is never replaced.
    fs::create_directory(tmp / "a_b");
    fs::create_directory(tmp / "a%3ab");
    // ':' is 3a in hexadecimal, so both forms of the name exist and the old one stays as it was.
    EXPECT_EQ(RenameInFolder(tmp.str(), "a:b"), -1);
    EXPECT_TRUE(fs::is_directory(tmp / "a_b"));

    // A hostile name stays one element of the folder.
    fs::create_directory(tmp / ".._x");
    EXPECT_EQ(RenameInFolder(tmp.str(), "../x"), 0);
    EXPECT_TRUE(fs::is_directory(tmp / "..%2fx"));
}

TEST(Files, TempFileNameCreatesAPrivateEmptyFile)
{
    vqtest::TempDir tmp;
    const std::string folder = (tmp / "new/temp").string();
    std::string first, second;
    ASSERT_TRUE(GetTempFileName(folder, first));
    ASSERT_TRUE(GetTempFileName(folder, second));
    // The file exists as soon as the call returns, which keeps a second call from getting the same
    // name.
    EXPECT_NE(first, second);
    const fs::path p(first);
    EXPECT_EQ(p.parent_path(), fs::path(folder));
    EXPECT_EQ(p.filename().string().rfind("ZUK", 0), 0u);
    EXPECT_EQ(p.extension(), ".tmp");
    EXPECT_EQ(fs::file_size(p), 0u);
    // All permission bits are compared, so any right for group or others fails the test.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(GetTempFileName("", first));
}

TEST(Files, AccessCheckByMode)
{
    vqtest::TempDir tmp;
    vqtest::WriteFile(tmp / "rw", "x");
    vqtest::WriteFile(tmp / "ro", "x");
    fs::permissions(tmp / "ro", fs::perms::owner_read);
    // Permission bits do not stop root from writing, so the last row expects success when the
    // tests run as root.
    const bool root = ::geteuid() == 0;
    // The modes are those of access(): 0 asks whether the file exists, 2 for writing, 4 for
    // reading and 6 for both.
    const struct {
        std::string path;
        int mode;
        int result;
    } cases[] = {
        {(tmp / "rw").string(), 0, 0},
        {(tmp / "rw").string(), 6, 0},
        {(tmp / "missing").string(), 0, -1},
        {(tmp / "missing").string(), 4, -1},
        {tmp.str(), 4, 0},
        {(tmp / "ro").string(), 4, 0},
        {(tmp / "ro").string(), 2, root ? 0 : -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileAccessCheck(c.path, c.mode), c.result) << c.path << " mode " << c.mode;
}

TEST(Volumes, VolumeOfATemporaryFolder)
{
    vqtest::TempDir tmp;
    // Starts as true, so that the false below must have been written by the call.
    bool isCdRom = true;
    std::string root;
    GetVolumePath(tmp.str(), isCdRom, root);
    // Stops the test on an empty root, as back() on an empty string is undefined.
    ASSERT_FALSE(root.empty());
    EXPECT_FALSE(isCdRom);
    EXPECT_EQ(root.back(), '/');
    // Equality is allowed because the temporary folder may itself be a mount point.
    EXPECT_TRUE(IsInsideFolder(root, tmp.str(), true));
    EXPECT_EQ(GetVolumeWriteState(tmp.str()), 0);

    // An empty path clears the root left by the call before.
    GetVolumePath("", isCdRom, root);
    EXPECT_TRUE(root.empty());
    EXPECT_FALSE(isCdRom);
    EXPECT_EQ(GetVolumeWriteState(""), 0);
}

TEST(Volumes, ReadOnlyMountGivesOne)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, options, rest;
    while (mounts >> device >> point >> type >> options && std::getline(mounts, rest)) {
        // Looks for "ro" as the first option only: a search anywhere would also hit
        // errors=remount-ro. Mount points with a backslash are passed over, since the list writes
        // a space in a name as \040.
        if ((options == "ro" || options.rfind("ro,", 0) == 0) && point.find('\\') == std::string::npos) {
            bool isCdRom = false;
            std::string root;
            GetVolumePath(point, isCdRom, root);
            // The volume path ends with a slash, which "/" already has.
            if (root != (point == "/" ? point : point + "/"))
                continue;  // hidden under another mount
            EXPECT_EQ(GetVolumeWriteState(point), 1) << point;
            // One read-only mount is enough; without any the test is skipped and not failed.
            return;
        }
    }
    GTEST_SKIP() << "no read-only mount on this system";
}

TEST(Shortcuts, DesktopEntryStartsTheTarget)
{
    vqtest::TempDir tmp;
    const std::string target = (tmp / "bin/Vost \"Quil\" $x").string();
    const fs::path file = tmp / "VostQuil.desktop";
    // The line break in the comment must come out as \n in text. Otherwise "Exec=/bin/evil" would
    // become an entry of its own.
    ASSERT_EQ(CreateShortcut(target, file.string(), "Viewer\nExec=/bin/evil"), 0);
    const std::string text = vqtest::ReadFile(file);
    const std::string bin = (tmp / "bin").string();
    // The program path is escaped twice. Inside the quoted Exec value, '"' and '$' each get a
    // backslash, and that backslash is then doubled as in any text value, so '$' ends up as two
    // backslashes and '$'.
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nVersion=1.0\nName=VostQuil\nComment=Viewer\\nExec=/bin/evil\n"
                    "Exec=\"" +
                        bin + "/Vost \\\\\"Quil\\\\\" \\\\$x\"\nPath=" + bin + "\nTerminal=false\n");
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
    // The folder for the shortcut is not created; a missing one gives a result other than 0.
    EXPECT_NE(CreateShortcut(target, (tmp / "missing/x.desktop").string(), ""), 0);
}

TEST(Paths, ExeFolderHoldsTheRunningProgram)
{
    const std::string folder = GetExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // Works by simple joining because the folder ends with a slash. The name must be that of the
    // built test program, so renaming the program breaks this check.
    EXPECT_TRUE(fs::exists(folder + "tests_foundation"));
    EXPECT_EQ(GetDesktopFolder().back(), '/');
}

TEST(Paths, AbsolutePaths)
{
    // A leading slash or backslash decides. A drive letter such as "C:" does not make a path
    // absolute.
    const std::pair<const char*, bool> cases[] = {
        {"/", true},       {"/data", true}, {"//server/share", true}, {"\\data", true}, {"", false},
        {"data/x", false}, {"C:", false},   {"./x", false},
    };
    for (const auto& [path, absolute] : cases)
        EXPECT_EQ(IsAbsolutePath(path), absolute) << path;
}
