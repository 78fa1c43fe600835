/*
 * Checks how ApplyCommandLineValues merges parsed command line values into the settings: the drive
 * and spool folder, the initial query and disc mode. Each case starts from a new Settings, whose
 * drive is a temporary folder, so that the spool folders it makes stay inside the test's own area.
 * Table-driven cases pass their inputs to the expectations as text to show which row failed.
 */
#include "config/CommandLineValues.h"
#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

struct Settings {
    // A known starting point: an expectation of "spool" means the command line left the root
    // directory alone.
    Settings()
    {
        data.Drive = dir.str();
        data.RootDirectory = "spool";
    }
    vqtest::TempDir dir;
    CDataFromINI data;
};

}  // namespace

TEST(CommandLineValues, DriveTakesEffectOnlyWithAnExplicitUncFlag)
{
    struct Case {
        const char* useUNC;
        bool driveTaken;
        bool useUNCAfter;
    };
    // Only a readable flag lets the drive through, in either letter case. "FALSE" still takes the
    // drive and just leaves UseUNC off, whereas an empty text or "maybe" keeps the old drive.
    for (const Case& c :
         {Case{"", false, false}, Case{"maybe", false, false}, Case{"true", true, true}, Case{"FALSE", true, false}}) {
        Settings s;
        CommandLineValues values;
        values.drive = s.dir.str() + "/other";
        values.useUNC = c.useUNC;
        ApplyCommandLineValues(values, s.data);
        EXPECT_EQ(s.data.Drive.get(), c.driveTaken ? values.drive : s.dir.str()) << c.useUNC;
        EXPECT_EQ(s.data.UseUNC.load(), c.useUNCAfter) << c.useUNC;
        // No row sets rootDirectory, so this value comes from a CommandLineValues left as
        // constructed, and it replaces "spool" whether or not the drive was taken.
        EXPECT_EQ(s.data.RootDirectory.get(), "spoolquil");
        EXPECT_TRUE(std::filesystem::is_directory(s.data.GetSpoolRootPath())) << c.useUNC;
    }
}

TEST(CommandLineValues, ADriveLetterStandsForTheUsersDataFolder)
{
    Settings s;
    // Points the data folder into the temporary folder, so drive "C" cannot reach the real one.
    // Declared after s, it is undone before that folder is removed.
    const vqtest::ScopedEnv dataHome("XDG_DATA_HOME", (s.dir / "data").string());
    CommandLineValues values;
    values.drive = "C";
    values.useUNC = "FALSE";
    values.rootDirectory = "spoolquil";
    ApplyCommandLineValues(values, s.data);
    const std::string spool = (s.dir / "data" / "VostQuil" / "spoolquil").string();
    EXPECT_EQ(s.data.GetSpoolRootPath(), spool);
    EXPECT_TRUE(std::filesystem::is_directory(spool));
    struct stat st {};
    ASSERT_EQ(::stat((s.dir / "data" / "VostQuil").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions, which must give access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(CommandLineValues, PatientAndAccessionBecomeTheInitialQuery)
{
    struct Case {
        const char* patientID;
        const char* accession;
        bool urlMode;
        const char* verb;
        const char* expected;
    };
    // Without URL mode the keys end in Like; with it they are exact. The GET row expects the same
    // kind of text percent-encoded: "=" as %3D and the closing line break as %0D%0A. With neither
    // value given, the earlier query stays.
    const Case cases[] = {
        {"123", "", false, "", "PatientIDLike=123\r\n"},
        {"123", "A9", true, "POST", "PatientID=123\r\nStudyAccessionNumber=A9\r\n"},
        {"", "A9", false, "GET", "StudyAccessionNumberLike%3DA9%0D%0A"},
        {"", "", false, "", "kept"},
        // A line break inside a value cannot add a key of its own.
        {"123\r\nPatientNameLike=*", "A9\n", true, "POST",
         "PatientID=123PatientNameLike=*\r\nStudyAccessionNumber=A9\r\n"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.data.InitialQuery = "kept";
        CommandLineValues values;
        values.patientID = c.patientID;
        values.accessionNumber = c.accession;
        values.urlMode = c.urlMode;
        values.requestVerb = c.verb;
        // An empty root directory means no override, which the last expectation confirms by
        // finding "spool" again.
        values.rootDirectory.clear();
        ApplyCommandLineValues(values, s.data);
        EXPECT_EQ(s.data.InitialQuery.get(), c.expected) << c.patientID << c.accession;
        EXPECT_EQ(s.data.RequestVerb.get(), c.verb);
        EXPECT_EQ(s.data.RootDirectory.get(), "spool");
    }
}

TEST(CommandLineValues, DiscModeWithoutADriveStopsBeforeTheFolders)
{
    Settings s;
    s.data.Drive = std::string();
    // Remembered before the call, to prove that the export folder is not changed.
    const std::string exportFolder = s.data.ImageDirectoryPath;
    CommandLineValues values;
    values.cdMode = true;
    values.patientID = "1";
    ApplyCommandLineValues(values, s.data);
    EXPECT_TRUE(s.data.CDMode);
    EXPECT_EQ(s.data.ImageDirectoryPath.get(), exportFolder);
    // The patient ID "1" was given, yet no query appears, so the call ended before building one.
    EXPECT_EQ(s.data.InitialQuery.get(), "");
}

TEST(CommandLineValues, DiscModeTakesTheDiscsSpoolFolderFromTheCurrentFolder)
{
    Settings s;
    // The disc start runs the viewer with the disc root as its current folder.
    const std::filesystem::path disc = s.dir.path() / "disc";
    std::filesystem::create_directories(disc);
    // The current folder belongs to the whole process, so it is saved here and put back right
    // after the call, before the temporary folder is removed.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(disc);
    CommandLineValues values;
    values.cdMode = true;
    values.rootDirectory = "spooldisc";
    ApplyCommandLineValues(values, s.data);
    std::filesystem::current_path(previous);
    // This global outlives the test; clearing it keeps a folder inside the removed temporary
    // folder from reaching later tests.
    gIniFolder = std::string();
    EXPECT_TRUE(s.data.CDMode);
    // The relative "spooldisc" is expected as an absolute path under the folder that was current
    // during the call, while RootDirectory keeps the bare name.
    EXPECT_EQ(s.data.DiscSpoolPath.get(), disc.generic_string() + "/spooldisc");
    EXPECT_EQ(s.data.RootDirectory.get(), "spooldisc");
}
