// Deleting cached studies and patients: the rows of the five tables, the queued file records,
// the files matched by exact name in a temporary cache tree, and folder trees, never outside
// the patient folder or the image files root.

#include "tests/cache/CacheTestSupport.h"

#include "cache/CacheSql.h"
#include "foundation/UtilitiesFiles.h"
#include "imaging/TransferSyntax.h"

#include <algorithm>
#include <filesystem>

namespace vqtest {
namespace {

namespace fs = std::filesystem;

const CFacility kDeleteSite("Main Hospital", "");
const CObjID kDeletePatient("srv", kDeleteSite, "PID1");
const CObjID kStudy1("srv", kDeleteSite, "1.2.840.1");
const CObjID kStudy2("srv", kDeleteSite, "1.2.840.2");
// The first study cached once more from another server.
const CObjID kPatientElsewhere("srv2", kDeleteSite, "PID1");
const CObjID kStudy1Elsewhere("srv2", kDeleteSite, "1.2.840.1");

// Each test gets its own image tree below the temporary folder dir_, a full set of tables and a
// manager that knows both its root and its user.
class CacheDeleteTest : public CacheDatabaseTest {
protected:
    void SetUp() override
    {
        CacheDatabaseTest::SetUp();
        CreateAllTables();
        // The root lies one level below dir_, so a test can plant files above the root and still
        // stay inside the temporary folder.
        root_ = (dir_ / "Images").string();
        fs::create_directories(root_);
        // The manager needs the root before it can delete files: DeleteFolderTree refuses a folder
        // when no root was set.
        manager_.SetImageFilesPath(root_);
        // AddStudyCacheInfo writes an access row for the current user, and the fifth number of
        // RowCounts depends on it.
        ASSERT_TRUE(manager_.AddUser("alice"));
    }

    // A cached study with its series list, one changed object and the image information of
    // every object.
    void CacheStudy(int monitor, const CObjID& patient, const CObjID& study, const std::vector<GlobbRow>& rows)
    {
        // The working rows of the monitor must be in place first, because AddStudyCacheInfo copies
        // the study and its series list from them.
        AddTempGloba(monitor, study, patient.GetUID(), Bytes("\x01\x02"));
        AddGlobbRows("TEMP_GLOBB", monitor, study, rows);
        ASSERT_TRUE(manager_.AddStudyCacheInfo(monitor, study)) << manager_.m_strLastError;
        // Only the first object is marked as changed, so the third number of RowCounts is 1
        // however many objects the study has.
        AddGlobbRows("CHANGED_GLOBB", 0, study, {rows.front()});
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        for (const GlobbRow& row : rows) {
            command->SetCommandText("INSERT INTO IMAGE_INFO(ServerNick, Facility, StudyUID, ImageSopUID, "
                                    "transferSyntax, isCompressed, isLossy) VALUES (?, ?, ?, ?, ?, ?, ?)");
            command->Prepare();
            // The identity fills parameters 1 to 3, server, facility and study UID, so the object
            // UID follows at 4.
            cachesql::BindIdentity(*command, 1, study);
            command->BindText(4, row.sop);
            const int number = TransferSyntax::NumberFromUID("1.2.840.10008.1.2.4.90");
            command->BindInt(5, number);
            command->BindInt(6, TransferSyntax::IsCompressed(number) ? 1 : 0);
            command->BindInt(7, TransferSyntax::IsLossy(number) ? 1 : 0);
            command->ExecuteNonQuery(true);
        }
    }

    // Rows of the study in each of the five tables, as "globa globb changed info access".
    std::string RowCounts(const CObjID& study)
    {
        // The facility is left out of the condition because the studies of this fixture share one;
        // server and study UID are enough to tell them apart.
        const std::string where =
            " WHERE ServerNick = '" + study.GetServerNick() + "' AND StudyUID = '" + study.GetUID() + "'";
        // Access rows are found through the GlobaKey of the study's row in CACHE_GLOBA. A study
        // cached with three objects reads "1 3 1 3 1".
        return StrFormat("%lld %lld %lld %lld %lld",
                         static_cast<long long>(QueryInt("SELECT count(*) FROM CACHE_GLOBA" + where)),
                         static_cast<long long>(QueryInt("SELECT count(*) FROM CACHE_GLOBB" + where)),
                         static_cast<long long>(QueryInt("SELECT count(*) FROM CHANGED_GLOBB" + where)),
                         static_cast<long long>(QueryInt("SELECT count(*) FROM IMAGE_INFO" + where)),
                         static_cast<long long>(
                             QueryInt("SELECT count(*) FROM CACHE_USER_ACCESS WHERE GlobaKey IN (SELECT GlobaKey FROM "
                                      "CACHE_GLOBA" +
                                      where + ")")));
    }

    // The folder depends on the patient and not on the study, so the files of two studies of one
    // patient lie side by side.
    std::string PatientFolder(const CObjID& patient) const { return CUtilities::GetCacheFolder(root_, patient); }

    static void Touch(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        WriteFile(path, "x");
    }

    // Names only, one level deep, with a subfolder listed like a file. They are sorted because
    // directory_iterator promises no order.
    static std::string Listing(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return JoinStrings(names, " ");
    }

    std::string root_;
    CCacheManager manager_;
};

// The first two file names carry a series folder before a backslash and the third has none, so
// both forms pass through the deletion.
const std::vector<GlobbRow> kThreeObjects = {
    {"1.2.3", "4.5.6", "1.2.3\\4.5.6.dcm"}, {"1.2.3", "4.5.7", "1.2.3\\4.5.7.dcm"}, {"1.2.4", "4.5.8", "4.5.8.dcm"}};

// The deleted study has two neighbours that must keep their rows: another study of the same
// patient, and the same study UID on another server.
TEST_F(CacheDeleteTest, StudyDeletionQueuesItsFilesAndRemovesExactlyItsRows)
{
    CacheStudy(1, kDeletePatient, kStudy1, kThreeObjects);
    CacheStudy(1, kDeletePatient, kStudy2, {{"9", "9.1", "9.1.dcm"}});
    CacheStudy(2, kPatientElsewhere, kStudy1Elsewhere, kThreeObjects);
    Touch(fs::path(PatientFolder(kDeletePatient)) / "4.5.6.dcm");
    ASSERT_EQ(RowCounts(kStudy1), "1 3 1 3 1");

    // This call touches the database and the queue only. The file created above is still there at
    // the end, because removing files is left to DeleteImageFiles.
    ASSERT_TRUE(manager_.DeleteCacheRecordsForStudy(kDeletePatient, kStudy1));
    EXPECT_EQ(RowCounts(kStudy1), "0 0 0 0 0");
    EXPECT_EQ(RowCounts(kStudy2), "1 1 1 1 1");
    EXPECT_EQ(RowCounts(kStudy1Elsewhere), "1 3 1 3 1");

    // One record for each object of the deleted study, and none for the objects of the other two.
    ASSERT_EQ(manager_.GetFilesToDeleteCount(), 3u);
    const CGlobbItem& first = *manager_.GetFilesToDeleteQueue().front();
    EXPECT_EQ(first.m_strPatientID, "PID1");
    EXPECT_EQ(first.m_strStudyUID, "1.2.840.1");
    EXPECT_EQ(first.m_strSeriesUID, "1.2.3");
    EXPECT_EQ(first.m_strImageName, "4.5.6");
    EXPECT_EQ(first.m_strObjectFileName, "1.2.3\\4.5.6.dcm");
    EXPECT_EQ(first.m_strServerNick, "srv");
    EXPECT_EQ(first.m_Facility.GetKey(), kDeleteSite.GetKey());
    EXPECT_TRUE(fs::exists(fs::path(PatientFolder(kDeletePatient)) / "4.5.6.dcm"));
}

// The patient's two studies go together in one transaction, while the study with the same UID and
// patient ID under srv2 keeps its rows.
TEST_F(CacheDeleteTest, PatientDeletionKeepsAnotherServersCopyAndIsAllOrNothing)
{
    CacheStudy(1, kDeletePatient, kStudy1, kThreeObjects);
    CacheStudy(1, kDeletePatient, kStudy2, {{"9", "9.1", "9.1.dcm"}});
    CacheStudy(2, kPatientElsewhere, kStudy1Elsewhere, kThreeObjects);

    // A failing statement in the middle undoes the ones before it.
    Exec("ALTER TABLE IMAGE_INFO RENAME TO MOVED");
    EXPECT_FALSE(manager_.DeleteCacheRecordsForPatient(kDeletePatient));
    // The table gets its name back before the counts are read, since RowCounts queries IMAGE_INFO
    // itself.
    Exec("ALTER TABLE MOVED RENAME TO IMAGE_INFO");
    EXPECT_EQ(RowCounts(kStudy1), "1 3 1 3 1");

    ASSERT_TRUE(manager_.DeleteCacheRecordsForPatient(kDeletePatient)) << manager_.m_strLastError;
    EXPECT_EQ(RowCounts(kStudy1), "0 0 0 0 0");
    EXPECT_EQ(RowCounts(kStudy2), "0 0 0 0 0");
    EXPECT_EQ(RowCounts(kStudy1Elsewhere), "1 3 1 3 1");
    // Unlike the deletion of a single study, this one queues no file records, so DeleteImageFiles
    // would find nothing to do for this patient.
    EXPECT_EQ(manager_.GetFilesToDeleteCount(), 0u);
}

// GetFilesToDelete compares the cached series list with the list one monitor holds in TEMP_GLOBB
// and queues the cached objects that are absent there.
TEST_F(CacheDeleteTest, GetFilesToDeleteQueuesExactlyTheObjectsMissingFromTheNewList)
{
    const std::vector<GlobbRow> four = {
        {"s", "a", "a.dcm"}, {"s", "b", "b.dcm"}, {"t", "c", "c.dcm"}, {"t", "d", "d.dcm"}};
    CacheStudy(1, kDeletePatient, kStudy1, four);
    AddGlobbRows("TEMP_GLOBB", 2, kStudy1, {four[0], four[2]});
    // The same objects listed for another study or server do not count.
    AddGlobbRows("TEMP_GLOBB", 2, kStudy1Elsewhere, four);

    // CacheStudy filled the list of monitor 1 with the same four objects, so nothing is missing
    // from it.
    ASSERT_TRUE(manager_.GetFilesToDelete(1, kDeletePatient, kStudy1));
    EXPECT_EQ(manager_.GetFilesToDeleteCount(), 0u);

    // Monitor 2 lists a and c out of the cached a, b, c and d, which leaves b and d. The joined
    // string below checks their order as well as their fields.
    ASSERT_TRUE(manager_.GetFilesToDelete(2, kDeletePatient, kStudy1));
    std::string queued;
    for (const auto& record : manager_.GetFilesToDeleteQueue())
        queued += record->m_strSeriesUID + "/" + record->m_strImageName + "/" + record->m_strObjectFileName + "/" +
                  record->m_strServerNick + " ";
    EXPECT_EQ(queued, "s/b/b.dcm/srv t/d/d.dcm/srv ");
}

TEST_F(CacheDeleteTest, DeleteImageFilesDeletesTheFileAndItsCopiesByExactName)
{
    // The second name uses a forward slash and has text after its extension. It still has to find
    // 7.8.DCM: the folder part is dropped and the name ends at the extension.
    CacheStudy(1, kDeletePatient, kStudy1,
               {{"1.2.3", "4.5.6", "1.2.3\\4.5.6.dcm"}, {"1.2.3", "7.8", "1.2.3/7.8.DCMextra"}});
    const fs::path folder = PatientFolder(kDeletePatient);
    const fs::path otherPatient = PatientFolder(CObjID("srv", kDeleteSite, "PID2"));
    // The first six names must go and the last five must stay. Case is ignored, as in
    // .DCM.LOSSY50, but a longer prefix, a longer extension, a signed number, a further suffix or
    // a subfolder is no match.
    for (const char* name :
         {"4.5.6.dcm", "4.5.6.dcm.lossless", "4.5.6.dcm.lossyHigh", "4.5.6.dcm.lossy90", "4.5.6.DCM.LOSSY50", "7.8.DCM",
          "14.5.6.dcm", "4.5.6.dcmX", "4.5.6.dcm.lossy-90", "4.5.6.dcm.lossless.bak", "sub/4.5.6.dcm"})
        Touch(folder / name);
    Touch(otherPatient / "4.5.6.dcm");

    ASSERT_TRUE(manager_.DeleteCacheRecordsForStudy(kDeletePatient, kStudy1));
    DeleteProgress progress{2, 0};
    EXPECT_TRUE(manager_.DeleteImageFiles(&progress));
    // Six files are gone, yet the count is 2, the number of queued records, so the copies of an
    // object do not add to it.
    EXPECT_EQ(progress.count, 2);
    EXPECT_EQ(manager_.GetFilesToDeleteCount(), 0u);
    EXPECT_EQ(Listing(folder), "14.5.6.dcm 4.5.6.dcm.lossless.bak 4.5.6.dcm.lossy-90 4.5.6.dcmX sub");
    // The search stays in the patient folder itself; a file of the same name one level down is not
    // a match.
    EXPECT_TRUE(fs::exists(folder / "sub/4.5.6.dcm"));
    EXPECT_TRUE(fs::exists(otherPatient / "4.5.6.dcm"));
}

TEST_F(CacheDeleteTest, NoRecordDeletesOutsideItsPatientFolder)
{
    // Files where a careless folder or pattern would reach: the site and server folders, the
    // root and the folder above it, and a folder outside reached through links.
    const fs::path siteFolder = fs::path(PatientFolder(kDeletePatient)).parent_path();
    const fs::path outside = dir_ / "outside";
    for (const fs::path& folder : {siteFolder, siteFolder.parent_path(), fs::path(root_), dir_.path(), outside})
        Touch(folder / "4.5.6.dcm");
    Touch(outside / "target.dcm");
    const fs::path linked = PatientFolder(CObjID("srv", kDeleteSite, "LINKED"));
    // The link stands where the patient folder would be. Its parent exists by now, because the
    // loop above created the site folder.
    fs::create_directory_symlink(outside, linked);
    const fs::path withLink = PatientFolder(CObjID("srv", kDeleteSite, "WITHLINK"));
    fs::create_directories(withLink);
    fs::create_symlink(outside / "target.dcm", withLink / "4.5.6.dcm");

    struct Case {
        std::string patientId;
        std::string fileName;
    };
    // Joined blindly, an empty or "." patient ID would lead to the site folder and ".." to the
    // server folder, where a 4.5.6.dcm waits. "1.2.3\\" has no file name left once its folder is
    // dropped.
    const Case cases[] = {
        {"", "4.5.6.dcm"},   {".", "4.5.6.dcm"},        {"..", "4.5.6.dcm"},     {"PID1", ""},
        {"PID1", "1.2.3\\"}, {"PID1", "..\\4.5.6.dcm"}, {"LINKED", "4.5.6.dcm"}, {"WITHLINK", "4.5.6.dcm"}};
    int n = 0;
    for (const Case& c : cases) {
        // A study UID of its own for each case, 9.9.0 to 9.9.7, so each deletion finds one row and
        // queues one record.
        const CObjID study("srv", kDeleteSite, "9.9." + std::to_string(n++));
        AddGlobbRows("CACHE_GLOBB", 0, study, {{"s", "i", c.fileName}});
        // There is no row in CACHE_GLOBA here, so the patient ID of the queued record comes from
        // this argument.
        ASSERT_TRUE(manager_.DeleteCacheRecordsForStudy(CObjID("srv", kDeleteSite, c.patientId), study));
    }
    // Even records with unusable names or patients are queued; they are turned down later, when
    // the files are deleted.
    ASSERT_EQ(manager_.GetFilesToDeleteCount(), std::size(cases));
    // A record that leads nowhere permitted is passed over and does not make the call fail. The
    // progress may be null.
    EXPECT_TRUE(manager_.DeleteImageFiles(nullptr));

    for (const fs::path& folder : {siteFolder, siteFolder.parent_path(), fs::path(root_), dir_.path(), outside})
        EXPECT_TRUE(fs::exists(folder / "4.5.6.dcm")) << folder;
    // The link inside a patient folder goes as a link; what it pointed at stays.
    EXPECT_FALSE(fs::exists(fs::symlink_status(withLink / "4.5.6.dcm")));
    EXPECT_TRUE(fs::exists(outside / "target.dcm"));

    // Folder trees: only strictly inside the root, and never through a link.
    EXPECT_FALSE(manager_.DeleteFolderTree(root_, nullptr));
    // As text this path begins with the root, but it resolves to a folder beside it, so comparing
    // prefixes would not be enough.
    EXPECT_FALSE(manager_.DeleteFolderTree(root_ + "/../outside", nullptr));
    // This path lies inside the root by name, but it is itself a link to the outside folder.
    EXPECT_FALSE(manager_.DeleteFolderTree(linked.string(), nullptr));
    EXPECT_TRUE(fs::exists(outside / "target.dcm"));
    // Without SetImageFilesPath there is no root to be inside of, so even an ordinary folder of
    // the cache tree is refused.
    CCacheManager noRoot;
    EXPECT_FALSE(noRoot.DeleteFolderTree(siteFolder.string(), nullptr));
    EXPECT_TRUE(fs::exists(siteFolder / "4.5.6.dcm"));
}

TEST_F(CacheDeleteTest, DeleteFolderTreeEmptiesTheFolderAndKeepsIt)
{
    const fs::path folder = PatientFolder(kDeletePatient);
    // A folder that does not exist gives false, while an existing empty one, as below, succeeds.
    EXPECT_FALSE(manager_.DeleteFolderTree(folder.string(), nullptr));
    fs::create_directories(folder);
    EXPECT_TRUE(manager_.DeleteFolderTree(folder.string(), nullptr));

    for (const char* name : {"a.dcm", "1.2/b.dcm", "1.2/3.4/c.dcm", "1.2/3.4/d.dcm"})
        Touch(folder / name);
    // The link is made before its target, which the next line creates. It must be removed as a
    // link, without emptying the folder behind it.
    fs::create_directory_symlink(dir_ / "outside", folder / "link");
    Touch(dir_ / "outside" / "keep.dcm");
    DeleteProgress progress{3, 0};
    EXPECT_TRUE(manager_.DeleteFolderTree(folder.string(), &progress));
    // The count ends at 3, the first number given, although four files and a link were removed.
    EXPECT_EQ(progress.count, 3);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(dir_ / "outside" / "keep.dcm"));
}

}  // namespace
}  // namespace vqtest
