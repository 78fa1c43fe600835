/*
 * Checks how a patient list is built from rows of the study and series tables, and how patients,
 * studies, series and images end up in memory. The tests write rows through the fixture's helpers,
 * load them for monitor 1, then compare folders, names, order and merging with expected values.
 * Series and images come in a second step: the list must be loaded first, because the series load
 * is called on a patient with one of its studies. The settings pointer, the CCOW link flag and the
 * server list are process-wide, so the fixture sets or clears them around each test.
 */
#include "model/Allpatients.h"

#include "config/AppState.h"
#include "config/DataFromINI.h"
#include "config/ServerInfo.h"
#include "foundation/PersonName.h"
#include "foundation/UtilitiesFiles.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/common/LogCapture.h"
#include "tests/model/StudyListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A cache database with the working tables, and settings whose folders lie in the test folder.
class AllpatientsTest : public vqtest::StudyListDatabaseTest {
protected:
    // The base set-up has to run first, since the folders below are built from dir_. The global
    // settings pointer is set last, when the folders are already filled in.
    void SetUp() override
    {
        StudyListDatabaseTest::SetUp();
        imageRoot_ = (dir_ / "images").string();
        settings_.ImageDirectory = imageRoot_;
        settings_.ImageDirectoryPath = (dir_ / "export").string();
        settings_.CDImportDirectory = (dir_ / "import").string();
        gDataFromINI = &settings_;
    }
    // The global pointer refers to a member of this fixture, so it is cleared before the fixture
    // goes away. The link flag and the server list would otherwise carry over into the next test
    // in the same process.
    void TearDown() override
    {
        gDataFromINI = nullptr;
        SetCCOWLinkActive(false);
        GlobalServerList().clear();
        StudyListDatabaseTest::TearDown();
    }

    // One TEMP_GLOBA row of monitor 1 written with the sqlite3 tool.
    void Row(const std::string& server, const std::string& patientId, const std::string& studyUid,
             const std::string& facility = "", const std::string& description = "DESC")
    {
        // Arguments are joined into the SQL text as they are, so none of them may contain a single
        // quote. The study key is derived from the UID: study 1.1 gets the key K1.1, which later
        // lookups rely on.
        Sqlite3("INSERT INTO TEMP_GLOBA (MonitorIdx, ServerNick, PatientID, PatientName, StudyUID, StudyDate, "
                "StudyTime, StudyDescription, Facility, StudyKey, UrgentActionNeeded, BatchPending) VALUES (1, '" +
                server + "', '" + patientId + "', 'DOE^JANE', '" + studyUid + "', '20200102', '1200', '" + description +
                "', '" + facility + "', 'K" + studyUid + "', 'true', 0)");
    }

    // One TEMP_GLOBB row of study 1.1 of server srv on monitor 1.
    void SeriesRow(const std::string& seriesUid, const std::string& sopUid, const std::string& fileName, int kind,
                   int sortOrder, const std::string& description = "Axial")
    {
        // The kind goes unquoted into ImageSopClassType and decides between an image (1) and a key
        // object (2). The object key follows the image UID, so image A1 carries OK-A1.
        Sqlite3("INSERT INTO TEMP_GLOBB (MonitorIdx, StudyUID, SeriesUID, SeriesDescription, SeriesClass, ImageSopUID, "
                "ImageFilename, ImageSopClass, ImageSopClassType, ImageNumber, Facility, AETitle, ServerNick, "
                "SortOrder, IsItemCached, IsLocal, IsRemote, ObjectKey) VALUES (1, '1.1', '" +
                seriesUid + "', '" + description + "', 'CLS', '" + sopUid + "', '" + fileName +
                "', '1.2.840.10008.5.1.4.1.1.2', " + std::to_string(kind) + ", '7', '', 'AE', 'srv', " +
                std::to_string(sortOrder) + ", 0, 0, 1, 'OK-" + sopUid + "')");
    }

    // Reads monitor 1, the monitor that Row and SeriesRow write. A null media pointer means the
    // local cache, and an empty order gives no preference between servers.
    bool Load(Allpatients& list, const MediaSourceInfo* media = nullptr, std::vector<std::string> order = {})
    {
        return list.OpenPatientListByGlobA(1, media, settings_.GetDatabaseFullFileName(), order, CObjID(), true);
    }

    // gDataFromINI points here while a test runs, so this must stay a member and not become a
    // local of SetUp.
    CDataFromINI settings_;
    std::string imageRoot_;
};

// A patient P1 of server srv with one study S1 and one series holding images i1..iN.
struct Tree {
    explicit Tree(int images = 2, const std::string& patientId = "P1")
    {
        patient =
            std::make_unique<APatient>(CObjID("srv", CFacility("North", ""), patientId), "/cache/P1/", "/cache/P1/");
        auto newStudy = std::make_unique<AStudy>();
        newStudy->id = CObjID("srv", CFacility("North", ""), "S1");
        study = patient->AddStudy(std::move(newStudy));
        auto newSeries = std::make_unique<ASeries>();
        newSeries->SeriesInstanceUID = "1.2.3";
        series = study->AddSeries(std::move(newSeries));
        for (int i = 1; i <= images; ++i) {
            auto image = std::make_unique<AImage>();
            image->ImageSopUID = "i" + std::to_string(i);
            image->objectKind = kObjectImage;
            series->AddImage(std::move(image));
        }
    }
    std::unique_ptr<APatient> patient;
    AStudy* study;
    ASeries* series;
};

// Keeps the stored order, so one vector comparison checks both which series exist and how they are
// sorted.
std::vector<std::string> SeriesUids(const AStudy& study)
{
    std::vector<std::string> uids;
    for (const auto& series : study.series)
        uids.push_back(series->SeriesInstanceUID);
    return uids;
}

}  // namespace

TEST_F(AllpatientsTest, NothingLoadedIsFalse)
{
    // With no row in TEMP_GLOBA the load reports false, so callers can't take the result as an
    // error alone.
    Allpatients list;
    EXPECT_FALSE(Load(list));
    EXPECT_TRUE(list.patients.empty());
}

TEST_F(AllpatientsTest, CachePatientsGetCheckedFoldersInsideTheImageDirectory)
{
    // The length and the id are both put into the study UID so that the five rows stay five
    // different studies: PID gives 1.3PID and the empty id gives 1.0. Equal UIDs could be merged
    // and spoil the count below.
    for (const char* id : {"PID", "..", "", "a/../../b", "."})
        Row("srv", id, std::string("1.") + std::to_string(std::string(id).size()) + id);
    Allpatients list;
    ASSERT_TRUE(Load(list));
    ASSERT_EQ(list.patients.size(), 5u);
    for (const auto& patient : list.patients) {
        const std::string id = patient->id.GetUID();
        // Off a medium there is one folder for both purposes; the medium test below shows the two
        // differing.
        EXPECT_EQ(patient->ImageFolder, patient->PatientFolder) << id;
        EXPECT_EQ(patient->patients, &list);
        if (id.empty()) {
            EXPECT_EQ(patient->PatientFolder, "") << "an empty PatientID names no folder";
            continue;
        }
        ASSERT_FALSE(patient->PatientFolder.empty()) << id;
        EXPECT_EQ(patient->PatientFolder.back(), '/');
        // Joined to the root unchanged, an id such as a/../../b would climb out of the image
        // directory, so the check is made on the finished path and not on the id.
        EXPECT_TRUE(CUtilities::IsInsideFolder(imageRoot_, patient->PatientFolder))
            << id << " " << patient->PatientFolder;
        EXPECT_EQ(patient->PatientFolder, patient->GetPatientFolder()) << id;
    }
    // The lookup uses lower case although the row holds PID. It still finds the patient, while the
    // folder keeps the case of the stored id.
    const APatient* plain = list.FindPatient(CObjID("srv", CFacility(), "pid"), nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->PatientFolder, imageRoot_ + "/_srv_srv/PID/");
    EXPECT_EQ(plain->PatientStudyCount, "1");
}

TEST_F(AllpatientsTest, MediumPatientsGetExportOrImportFolders)
{
    Row("srv", "a/b:c", "1.1");
    Row("srv", "..", "1.2");
    Row("srv", "", "1.3");
    // Each case pairs a media record with the two roots it must lead to: root for PatientFolder
    // and imageRoot for ImageFolder.
    struct Case {
        const char* name;
        bool importing;
        std::string mediumFolder;
        std::string root;
        std::string imageRoot;
    };
    const std::string medium = (dir_ / "disc").string();
    // An import with an empty medium folder falls back to the configured import directory; a given
    // medium folder replaces it. The export case uses neither.
    const Case cases[] = {
        {"export", false, "", settings_.GetCDExportDirectory(), settings_.GetCDExportImagePath()},
        {"import, configured folder", true, "", settings_.GetCDImportDirectory(), settings_.GetCDImportImagePath("")},
        {"import from a medium folder", true, medium, medium, settings_.GetCDImportImagePath(medium)},
    };
    for (const Case& c : cases) {
        MediaSourceInfo media;
        media.OnMedium = true;
        media.Importing = c.importing;
        media.MediumFolder = c.mediumFolder;
        Allpatients list;
        ASSERT_TRUE(Load(list, &media)) << c.name;
        ASSERT_EQ(list.patients.size(), 3u) << c.name;
        const APatient* slashes = list.FindPatient(CObjID("srv", CFacility(), "a/b:c"), nullptr);
        const APatient* dots = list.FindPatient(CObjID("srv", CFacility(), ".."), nullptr);
        const APatient* empty = list.FindPatient(CObjID("srv", CFacility(), ""), nullptr);
        ASSERT_TRUE(slashes && dots && empty) << c.name;
        // The slash and the colon each become an underscore, so a/b:c stays a single folder level
        // named a_b_c. In the same way the two dots become two underscores, which can't climb to
        // the parent.
        EXPECT_EQ(slashes->PatientFolder, c.root + "/a_b_c/") << c.name;
        EXPECT_EQ(slashes->ImageFolder, c.imageRoot + "/a_b_c/") << c.name;
        EXPECT_EQ(dots->PatientFolder, c.root + "/__/") << c.name;
        EXPECT_EQ(empty->PatientFolder, "") << c.name;
        EXPECT_EQ(empty->ImageFolder, "") << c.name;
        // Checked for presence before it is dereferenced on the next line.
        ASSERT_TRUE(slashes->MediaSource) << c.name;
        EXPECT_EQ(slashes->MediaSource->Importing, c.importing);
    }
    // A list that is not on a medium keeps no medium record.
    MediaSourceInfo notOnMedium;
    // A media record is passed here too, but OnMedium is left at its default, and that flag
    // decides whether the record is kept.
    Allpatients list;
    ASSERT_TRUE(Load(list, &notOnMedium));
    EXPECT_FALSE(list.patients[0]->MediaSource);
}

TEST_F(AllpatientsTest, TheCCOWLinkKeepsDicomNamesOffMedia)
{
    Row("srv", "PID", "1.1");
    MediaSourceInfo media;
    media.OnMedium = true;
    struct Case {
        bool link;
        const MediaSourceInfo* media;
        std::string name;
    };
    // The guard below matters: if the formatted name equalled the raw one, the four cases could
    // not tell the two apart.
    const std::string nice = MakeNicePersonName("DOE^JANE");
    ASSERT_NE(nice, "DOE^JANE");
    // Only the second case keeps the raw name, because the link is active and no medium is given.
    // With a medium the formatted name is used whatever the link says.
    for (const Case& c : {Case{false, nullptr, nice}, Case{true, nullptr, "DOE^JANE"}, Case{true, &media, nice},
                          Case{false, &media, nice}}) {
        // Must be set before the load, since that is where PatientName is filled.
        SetCCOWLinkActive(c.link);
        Allpatients list;
        ASSERT_TRUE(Load(list, c.media));
        EXPECT_EQ(list.patients[0]->PatientName, c.name) << c.link << (c.media != nullptr);
    }
}

TEST_F(AllpatientsTest, ASecondLoadMergesIntoTheSamePatientsAndStudies)
{
    Row("srv", "PID", "1.1");
    // An item with IsItemSent 0 for the same study, server and facility is what makes the loaded
    // study report unsent changes.
    Exec(
        "INSERT INTO CHANGED_GLOBB (StudyUID, ServerNick, Facility, ImageSopUID, IsItemSent) VALUES ('1.1', 'srv', '', "
        "'x', 0)");
    Allpatients list;
    ASSERT_TRUE(Load(list));
    // Kept as a raw pointer across the second load to prove that the study object is reused and
    // not replaced. The date in the row, 20200102, is shown as 01/02/2020.
    AStudy* study = list.patients[0]->studies[0].get();
    EXPECT_TRUE(study->HasUnsentChanges);
    EXPECT_TRUE(study->UrgentActionNeeded);
    EXPECT_EQ(study->StudyKey, "K1.1");
    EXPECT_EQ(study->StudyDate, "01/02/2020");

    // Only one row exists at this point, so the update without a condition touches study 1.1
    // alone. Its new text must reach the existing object.
    Sqlite3("UPDATE TEMP_GLOBA SET StudyDescription = 'NEW'");
    Row("srv", "pid", "1.2");  // the same patient: PatientIDs compare without regard to case
    ASSERT_TRUE(Load(list));
    ASSERT_EQ(list.patients.size(), 1u);
    APatient& patient = *list.patients[0];
    ASSERT_EQ(patient.studies.size(), 2u);
    EXPECT_EQ(patient.studies[0].get(), study) << "updated in place";
    EXPECT_EQ(study->StudyDescription, "NEW");
    EXPECT_EQ(patient.PatientStudyCount, "2");
    EXPECT_EQ(list.FindStudyByKey("K1.2"), patient.studies[1].get());
    // Study keys are compared with regard to case, unlike the PatientIDs above.
    EXPECT_EQ(list.FindStudyByKey("k1.2"), nullptr);
}

TEST_F(AllpatientsTest, OneStudyOfTwoServersStaysOnceInServerOrder)
{
    // The UIDs ending in ABC and abc count as the same study, so of the srvA and srvB rows with an
    // empty facility only one may stay when both servers are ranked.
    Row("srvA", "PID", "1.2.3.ABC");
    Row("srvA", "PID", "1.9");
    Row("srvB", "PID", "1.2.3.abc");
    Row("srvB", "PID", "1.2.3.abc", "Other");  // the same UID at another site is another study
    struct Case {
        std::vector<std::string> order;
        std::vector<std::string> patientsAndStudies;
    };
    // With srvB first, srvA loses 1.2.3.ABC and keeps 1.9. With srvA first, srvB loses its copy
    // but keeps the one of facility Other, which sits under its own patient. With srvB missing
    // from the order, nothing is dropped. The order picks the surviving copy, not the sequence of
    // patients: srvA is listed first in each case.
    const Case cases[] = {
        {{"srvB", "srvA"}, {"srvA:1.9", "srvB:1.2.3.abc", "srvB:1.2.3.abc"}},
        {{"srvA", "srvB"}, {"srvA:1.2.3.ABC,1.9", "srvB:1.2.3.abc"}},
        {{"srvA"}, {"srvA:1.2.3.ABC,1.9", "srvB:1.2.3.abc", "srvB:1.2.3.abc"}},
    };
    for (const Case& c : cases) {
        Allpatients list;
        ASSERT_TRUE(Load(list, nullptr, c.order));
        std::vector<std::string> got;
        for (const auto& patient : list.patients) {
            std::string text = patient->id.GetServerNick() + ":";
            for (const auto& study : patient->studies)
                text += (text.back() == ':' ? "" : ",") + study->id.GetUID();
            got.push_back(text);
            // The count has to follow the removal: srvA shows 1 and not 2 when its copy of the
            // shared study is dropped.
            EXPECT_EQ(patient->PatientStudyCount, std::to_string(patient->studies.size()));
        }
        EXPECT_EQ(got, c.patientsAndStudies) << c.order.front();
    }
}

TEST_F(AllpatientsTest, SeriesAndImagesComeFromTheSeriesListInOrder)
{
    // The file names cover a plain sub folder, a climb to the parent, a path ending in two dots,
    // an empty name, a control byte and Windows separators. Sort orders 0 to 7 fix the list order,
    // which puts 1.2.10 before 1.2.9.
    SeriesRow("1.2.10", "A1", "sub/dir/CT.1.dcm", 1, 0);
    SeriesRow("1.2.10", "A2", "../x.dcm", 1, 1);
    SeriesRow("1.2.9", "B1", "a\\b\\..", 1, 2);
    SeriesRow("1.2.9", "B2", "", 1, 3);
    SeriesRow("1.2.9", "B3", std::string("bad\x01name.dcm"), 1, 4);
    SeriesRow("1.2.9", "B4", "win\\path\\CT.4.dcm", 1, 5);
    SeriesRow("1.3", "K1", "KO.1.dcm", 2, 6, "");
    SeriesRow("1.4", "C1", "CT.5.dcm", 1, 7, "");
    // Only A1 gets cached image details, so A2 serves as the counterpart without them.
    Exec("INSERT INTO IMAGE_INFO (ServerNick, Facility, StudyUID, ImageSopUID, photometricinterpretation, classuid, "
         "height, width, isinvertcontrast, measureUnits, slope, zpz) VALUES ('srv', '', '1.1', 'A1', 'MONOCHROME2', "
         "'1.2.9.9', 512, 256, 1, 1, 2.5, 7.25)");
    Row("srv", "PID", "1.1");

    for (const bool json : {false, true}) {
        // Each pass starts from an empty server list; only the second adds srv as a JSON server.
        GlobalServerList().clear();
        if (json) {
            ServerInfo server;
            server.nickname = "srv";
            server.type = SERVER_TYPE_JSON;
            GlobalServerList().push_back(server);
        }
        Allpatients list;
        ASSERT_TRUE(Load(list));
        APatient& patient = *list.patients[0];
        AStudy& study = *patient.studies[0];
        // The number of runs matters: without a JSON server a single run would leave 1.2.9 ahead
        // of 1.2.10 and fail the order check.
        for (int run = 0; run < 2; ++run)
            ASSERT_TRUE(patient.LoadStudySeriesFromGlobb(&study, 1));
        // A JSON server keeps the list order; others put the UIDs in dotted-number order on the
        // first load, and the second load swaps them back into the list order.
        EXPECT_EQ(SeriesUids(study), (std::vector<std::string>{"1.2.10", "1.2.9", "1.3", "1.4"})) << json;
        ASSERT_EQ(study.series.size(), 4u);
        ASSERT_EQ(study.series[0]->images.size(), 2u) << "no duplicates after two loads";
        ASSERT_EQ(study.series[1]->images.size(), 4u);
        // The count adds images over the whole study, key object included: 2 + 4 + 1 + 1 = 8. The
        // text without the suffix is kept apart, and two loads still leave just one suffix.
        EXPECT_EQ(study.StudyDescription, "DESC - # Imgs=8");
        EXPECT_EQ(study.BaseStudyDescription, "DESC");
        EXPECT_TRUE(study.SeriesLoaded);
        EXPECT_FALSE(study.SeriesDescriptionsComplete) << "an image series without a description";

        const ASeries& first = *study.series[0];
        EXPECT_EQ(first.SeriesClass, "CLS");
        EXPECT_TRUE(first.IsRemote);
        const AImage& a1 = *first.images[0];
        // The path from the list is kept in full, but the local file uses only its last part,
        // placed directly in the patient folder without sub/dir.
        EXPECT_EQ(a1.relativePath, "sub/dir/CT.1.dcm");
        EXPECT_EQ(a1.fileName, "CT.1.dcm");
        EXPECT_EQ(a1.fullLocalPath, patient.PatientFolder + "CT.1.dcm");
        EXPECT_EQ(a1.seriesListText1, "AE");
        EXPECT_EQ(a1.seriesListText2, "OK-A1");
        EXPECT_EQ(a1.photometricinterpretation, "MONOCHROME2");
        EXPECT_EQ(a1.classuid, "1.2.9.9") << "the cached SOP class replaces the list's";
        EXPECT_EQ(a1.height, 512);
        EXPECT_EQ(a1.width, 256);
        EXPECT_DOUBLE_EQ(a1.slope, 2.5);
        EXPECT_DOUBLE_EQ(a1.zpz, 7.25);
        EXPECT_EQ(a1.isinvertcontrast, 2) << "not copied";
        EXPECT_EQ(a1.GetCurrentMarkHolder()->lengthUnit, 1);
        EXPECT_TRUE(a1.IsMetaInfoLoaded());
        EXPECT_FALSE(first.images[1]->IsMetaInfoLoaded());
        EXPECT_EQ(first.images[1]->classuid, "1.2.840.10008.5.1.4.1.1.2");

        // Names that climb out, are empty or hold control bytes mean "no local file".
        for (const AImage* image : {first.images[1].get(), study.series[1]->images[0].get(),
                                    study.series[1]->images[1].get(), study.series[1]->images[2].get()}) {
            EXPECT_EQ(image->fileName, "") << image->ImageSopUID;
            EXPECT_EQ(image->fullLocalPath, "") << image->ImageSopUID;
            // Starts as true so that the check below proves the call itself sets it to false.
            bool found = true;
            EXPECT_EQ(image->GetFullLocalFileName(found), "");
            EXPECT_FALSE(found);
        }
        EXPECT_EQ(study.series[1]->images[3]->fileName, "CT.4.dcm");

        // Only image series are numbered, in list order. The key object series gets 0 and uses up
        // no number, so 1.4 becomes 3 and not 4.
        EXPECT_EQ(study.series[0]->ImageSeriesNumber, 1);
        EXPECT_EQ(study.series[1]->ImageSeriesNumber, 2);
        EXPECT_EQ(study.series[2]->ObjectKind, kObjectKeyObject);
        EXPECT_EQ(study.series[2]->ImageSeriesNumber, 0);
        EXPECT_EQ(study.series[3]->ImageSeriesNumber, 3);
        EXPECT_TRUE(patient.AreAllStudiesInTempGlobb(1));
        // No series rows were written for monitor 2, so its answer has to differ from monitor 1.
        EXPECT_FALSE(patient.AreAllStudiesInTempGlobb(2));
    }
}

TEST_F(AllpatientsTest, DottedOrderOnTheFirstLoadOfANewSeries)
{
    // The list delivers 1.2.10 first; without a JSON server the new series goes before the
    // first existing series with a greater UID by number.
    SeriesRow("1.2.9", "B1", "CT.1.dcm", 1, 0);
    SeriesRow("1.2.10", "A1", "CT.2.dcm", 1, 1);
    SeriesRow("1.2.8", "C1", "CT.3.dcm", 1, 2);
    Row("srv", "PID", "1.1");
    Allpatients list;
    ASSERT_TRUE(Load(list));
    APatient& patient = *list.patients[0];
    AStudy& study = *patient.studies[0];
    ASSERT_TRUE(patient.LoadStudySeriesFromGlobb(&study, 1));
    EXPECT_EQ(SeriesUids(study), (std::vector<std::string>{"1.2.8", "1.2.9", "1.2.10"}));
    // An empty UID is refused; rows of another study change nothing.
    AStudy empty;
    // The call still returns true for a study without a UID; that nothing was loaded shows only in
    // the empty series list and the unset flag.
    EXPECT_TRUE(patient.LoadStudySeriesFromGlobb(&empty, 1));
    EXPECT_TRUE(empty.series.empty());
    EXPECT_FALSE(empty.SeriesLoaded);
}

TEST_F(AllpatientsTest, MediumFilesMustLieInsideTheMediumFolder)
{
    const std::string medium = (dir_ / "disc").string();
    // The second path begins with the medium folder but leaves it through the parent step, so
    // comparing the beginning of the text would not be enough. The third lies elsewhere
    // altogether.
    SeriesRow("1.2", "A1", medium + "/IMAGES/IM1", 1, 0);
    SeriesRow("1.2", "A2", medium + "/../elsewhere/IM2", 1, 1);
    SeriesRow("1.2", "A3", "/etc/IM3", 1, 2);
    Row("srv", "PID", "1.1");
    MediaSourceInfo media;
    media.OnMedium = true;
    media.Importing = true;
    media.MediumFolder = medium;
    Allpatients list;
    ASSERT_TRUE(Load(list, &media));
    APatient& patient = *list.patients[0];
    ASSERT_TRUE(patient.LoadStudySeriesFromGlobb(patient.studies[0].get(), 1));
    const auto& images = patient.studies[0]->series[0]->images;
    // Refused paths don't remove the image: all three stay in the series and only the local path
    // is blank.
    ASSERT_EQ(images.size(), 3u);
    // On a medium the path from the list is used whole, with its sub folder, unlike in the cache,
    // where only the file name is kept.
    EXPECT_EQ(images[0]->fullLocalPath, medium + "/IMAGES/IM1");
    EXPECT_EQ(images[1]->fullLocalPath, "");
    EXPECT_EQ(images[2]->fullLocalPath, "");
}
