// The start-up sweep over a cache seeded with the sqlite3 tool and a real folder tree: which
// files no row names, which studies lose their cached mark, and what it never touches.

#include "cache/CacheSweep.h"

#include "cache/CacheFileRemoval.h"
#include "cache/CacheManager.h"
#include "foundation/UtilitiesFiles.h"
#include "tests/cache/CacheSeedSupport.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace vqtest {
namespace {

namespace fs = std::filesystem;
using SweepClock = std::chrono::system_clock;

class CacheSweepTest : public CacheDatabaseTest {
protected:
    void SetUp() override
    {
        CacheDatabaseTest::SetUp();
        CreateAllTables();
        root_ = (dir_ / "images").string();
        fs::create_directories(root_);
    }

    void SeedStudy(const std::string& uid, const std::string& patient, std::vector<std::string> files)
    {
        CachedStudy study;
        study.uid = uid;
        study.patientId = patient;
        study.objects.clear();
        for (const std::string& file : files)
            study.objects.push_back({file, 1, 1});
        Sqlite3("BEGIN;" + SeedStatements(study, 1) + "COMMIT;");
    }
    std::string Folder(const std::string& patient) const
    {
        return CUtilities::GetCacheFolder(root_, CObjID("Archive", CFacility(), patient));
    }
    fs::path Put(const std::string& folder, const std::string& name) const
    {
        fs::create_directories(folder);
        const fs::path path = fs::path(folder) / name;
        WriteFile(path, "DICM");
        return path;
    }

    std::string root_;
};

TEST_F(CacheSweepTest, FilesNoRowNamesGoAndEverythingElseStays)
{
    SeedStudy("S1", "P1", {"1.2.3\\a.dcm", "b.dcm"});
    const std::string p1 = Folder("P1");
    struct Case {
        fs::path path;
        bool stays;
    };
    const Case cases[] = {
        {Put(p1, "a.dcm"), true},                           // named (the stored name's last part)
        {Put(p1, "b.dcm.lossy90"), true},                   // a copy of a named file
        {Put(p1, "c.dcm"), false},                          // no row names it
        {Put(p1, "c.dcm.lossless"), false},                 //   nor its copy
        {Put(p1, "1.2.3.4.jpg"), true},                     // a thumbnail: not an image file
        {Put(p1, "report.txt"), true},                      // a report of the patient
        {Put(Folder("GONE"), "x.dcm"), false},              // a patient folder no row names
        {Put(Folder("GONE"), "thumb.jpg"), false},          //   everything in it
        {Put(Folder("GONE") + "/deeper", "y.dcm"), false},  //   and below it
        {Put(root_, "dump.txt"), true},                     // the root's own files
        {Put(root_ + "/_srv_Archive", "list.txt"), true},   // and a server folder's
        {Put(root_ + "/P1", "a.dcm"), true},                // P1's "Off-line" folder
    };
    // Outside the root, reached through links from an orphan folder.
    const fs::path outside = dir_ / "outside";
    Put(outside.string(), "kept.dcm");
    fs::create_symlink(outside / "kept.dcm", fs::path(Folder("GONE")) / "link.dcm");
    fs::create_symlink(outside, fs::path(Folder("GONE")) / "linked");

    const CCacheSweep::Result result = CCacheSweep::Run(root_, SweepClock::now());
    EXPECT_TRUE(result.ran);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(c.path), c.stays) << c.path;
    EXPECT_EQ(result.filesRemoved, 5);
    EXPECT_TRUE(fs::exists(outside / "kept.dcm"));
    EXPECT_TRUE(fs::is_symlink(fs::path(Folder("GONE")) / "link.dcm")) << "links are never removed";
    EXPECT_TRUE(fs::is_symlink(fs::path(Folder("GONE")) / "linked"));
    EXPECT_FALSE(fs::exists(Folder("GONE") + "/deeper")) << "an emptied folder goes";
}

TEST_F(CacheSweepTest, WhatWasWrittenSinceTheStartStays)
{
    // A download in flight writes its file before its rows.
    const fs::path orphan = Put(Folder("GONE"), "old.dcm");
    const SweepClock::time_point since = SweepClock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const fs::path fresh = Put(Folder("NEW"), "new.dcm");
    // A download's patient folder, made right before its first file is written.
    fs::create_directories(Folder("MADE"));
    CCacheSweep::Run(root_, since);
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::is_directory(Folder("MADE")));
}

TEST_F(CacheSweepTest, AFileWrittenIntoAnEmptiedFolderAsItIsRemovedStays)
{
    const fs::path orphan = Put(Folder("GONE"), "old.dcm");
    const fs::path fresh = fs::path(Folder("GONE")) / "new.dcm";
    // The download's file lands between the sweep's look at the emptied folder and its removal.
    cachefiles::SetRemovalHookForTests([&](const std::string& path) {
        std::error_code error;
        if (fs::is_directory(path, error) && fs::equivalent(path, Folder("GONE"), error))
            WriteFile(fresh, "DICM");
    });
    const CCacheSweep::Result result = CCacheSweep::Run(root_, SweepClock::now());
    cachefiles::SetRemovalHookForTests({});
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(result.foldersRemoved, 0);
}

TEST_F(CacheSweepTest, AStudyMarkedCachedWhoseFolderIsMissingIsNoLongerCached)
{
    SeedStudy("S1", "P1", {"a.dcm"});
    SeedStudy("S2", "P2", {"b.dcm"});
    Put(Folder("P2"), "b.dcm");
    const CCacheSweep::Result result = CCacheSweep::Run(root_, SweepClock::now());
    EXPECT_EQ(result.studiesUncached, 1);
    EXPECT_EQ(Sqlite3("SELECT StudyUID, StudyLocalStatus FROM CACHE_GLOBA ORDER BY StudyUID;"), "S1|0\nS2|2\n");
    EXPECT_EQ(Sqlite3("SELECT StudyUID, IsItemCached FROM CACHE_GLOBB ORDER BY StudyUID;"), "S1|-1\nS2|1\n");
}

TEST_F(CacheSweepTest, ARootThatMustStayIsNotSweptAndAStartedSweepEnds)
{
    const fs::path orphan = Put(Folder("GONE"), "x.dcm");
    {
        ScopedEnv home("HOME", root_);
        EXPECT_FALSE(CCacheSweep::Run(root_, SweepClock::now()).ran);
    }
    EXPECT_TRUE(fs::exists(orphan));

    CCacheSweep sweep;
    sweep.Start(root_);
    for (int i = 0; i < 500 && !sweep.Finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(sweep.Finished());
    EXPECT_TRUE(sweep.LastResult().ran);
    EXPECT_FALSE(fs::exists(orphan));
    sweep.Stop();
}

}  // namespace
}  // namespace vqtest
