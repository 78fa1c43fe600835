/*
 * Feeds manifest texts to ParseUpdateManifest and checks the folder code, folder name, file list
 * and digests it returns. Accepted texts show how loosely the format is read; refused ones must
 * give no manifest and a reason. The rule for file names is also tested directly through
 * IsPlainFileName.
 */
#include "updater/UpdateManifest.h"

#include <gtest/gtest.h>

using updater::IsPlainFileName;
using updater::ParseUpdateManifest;

namespace {

// `files` needs its own line ends, and `extra` follows directly, so it has to open with a section
// header to leave the file list.
std::string Manifest(const std::string& destination, const std::string& files, const std::string& extra = "")
{
    return "[DestinationDirs]\r\nInstallFilesSection=" + destination + "\r\n[InstallFilesSection]\r\n" + files + extra;
}

const std::string kDigestA(64, 'a');
// 64 digits in mixed case, to show that a digest is returned in lower case.
const std::string kDigestB = "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef";

}  // namespace

TEST(UpdateManifest, ReadsFolderAndFilesAsTheInstallerWritesThem)
{
    // Section and key names match in any case, quotes around the value are dropped and the
    // backslash becomes a slash. The comment line is skipped, "Updater" counts without a key,
    // "File3 = lib.so=1" is split at its first equals sign, and the second VostQuil is not listed
    // again.
    const auto manifest =
        ParseUpdateManifest("[Version]\r\nSignature=\"$CHICAGO$\"\r\n"
                            "[destinationdirs]\r\ninstallfilessection = \"53,VostQuil\\bin\"\r\n"
                            "[InstallFilesSection]\r\nFile1=VostQuil\r\n; a comment\r\nUpdater\r\nFile3 = lib.so=1\r\n"
                            "File4=VostQuil\r\n\r\n[Other]\r\nx=y\r\n");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->folderCode, 53);
    EXPECT_EQ(manifest->folderName, "VostQuil/bin");
    EXPECT_EQ(manifest->files, (std::vector<std::string>{"VostQuil", "Updater", "lib.so=1"}));
    EXPECT_FALSE(manifest->hasDigests);
}

TEST(UpdateManifest, OtherFolderCodesAreReadForTheCallerToRefuse)
{
    // The parser accepts these codes and leaves the decision to its caller. A blank before the
    // number is skipped, text without a number gives 0, and a minus sign is kept.
    for (const auto& [value, code] : std::vector<std::pair<std::string, int>>{
             {"54,VostQuil", 54}, {" 53,VostQuil", 53}, {"abc,VostQuil", 0}, {"-1,VostQuil", -1}}) {
        const auto manifest = ParseUpdateManifest(Manifest(value, "File1=a\r\n"));
        ASSERT_TRUE(manifest) << value;
        EXPECT_EQ(manifest->folderCode, code) << value;
    }
}

TEST(UpdateManifest, DigestsWhenTheSectionIsPresent)
{
    // "B.BIN" in the digest section belongs to the listed "b.bin", so names are matched without
    // regard to case.
    const auto manifest = ParseUpdateManifest(Manifest(
        "53,V", "File1=a.bin\r\nb.bin\r\n", "[sha256]\r\na.bin=" + kDigestA + "\r\nB.BIN=" + kDigestB + "\r\n"));
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->hasDigests);
    EXPECT_EQ(manifest->sha256.at("a.bin"), kDigestA);
    EXPECT_EQ(manifest->sha256.at("b.bin"), "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
}

TEST(UpdateManifest, RefusesWhatIsNotUsable)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // Once a digest section is present, each listed file needs a valid entry, so an empty section
    // is refused as well. The control-byte literal is split because "\x01b" would be read as the
    // single byte 0x1B.
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"two bytes", "\r\n"},
        {"no destination", "[InstallFilesSection]\r\nFile1=a\r\n"},
        {"no folder name", Manifest("53", "File1=a\r\n")},
        {"empty folder name", Manifest("53,", "File1=a\r\n")},
        {"folder climbs out", Manifest("53,../../x", "File1=a\r\n")},
        {"folder climbs out with backslashes", Manifest("53,..\\..\\x", "File1=a\r\n")},
        {"absolute folder", Manifest("53,/etc", "File1=a\r\n")},
        {"folder with an empty part", Manifest("53,a//b", "File1=a\r\n")},
        {"folder ending in a separator", Manifest("53,a\\", "File1=a\r\n")},
        {"folder with a control byte", Manifest("53,a\x01"
                                                "b",
                                                "File1=a\r\n")},
        {"file climbs out", Manifest("53,V", "File1=../x\r\n")},
        {"absolute file", Manifest("53,V", "File1=/x\r\n")},
        {"file in a subfolder", Manifest("53,V", "File1=a/b\r\n")},
        {"file with a backslash", Manifest("53,V", "File1=a\\b\r\n")},
        {"file ..", Manifest("53,V", "..\r\n")},
        {"file .", Manifest("53,V", "File1=.\r\n")},
        {"empty file name", Manifest("53,V", "File1=\r\n")},
        {"file with DEL", Manifest("53,V", "File1=a\x7F\r\n")},
        {"digest missing", Manifest("53,V", "File1=a\r\nFile2=b\r\n", "[SHA256]\r\na=" + kDigestA + "\r\n")},
        {"digest too short", Manifest("53,V", "File1=a\r\n", "[SHA256]\r\na=" + kDigestA.substr(1) + "\r\n")},
        {"digest not hex", Manifest("53,V", "File1=a\r\n", "[SHA256]\r\na=" + std::string(64, 'g') + "\r\n")},
        {"empty digest section", Manifest("53,V", "File1=a\r\n", "[SHA256]\r\n")},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a reason left by the one before cannot satisfy the check.
        std::string why;
        EXPECT_FALSE(ParseUpdateManifest(c.text, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(UpdateManifest, PlainFileNames)
{
    // Only "." and ".." are special: "..." and ".hidden" are ordinary names, and so are bytes
    // above 0x7F, as in the UTF-8 name.
    for (const char* good : {"VostQuil", "a b", ".hidden", "...", "x.ini", "\xC3\xA9t\xC3\xA9"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/", "a\tb", "a\nb"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    // The length is given because a plain literal would end at the NUL and test just "a".
    EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
}
