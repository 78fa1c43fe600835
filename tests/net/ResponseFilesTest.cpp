// Answers that are read whole, against the archive test server: study and series lists land in
// the working tables, files in the cache folder tree byte for byte as the server sent them, and
// what has no writer goes to dump.txt.

#include "cache/BackgroundCopyThread.h"
#include "net/VostWorksMessage.h"
#include "platform/Notice.h"
#include "tests/common/LogCapture.h"
#include "tests/server/Variants.h"
#include "tests/net/SessionFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using vqtest::ReadFile;

namespace {

// The bool parameter is the HTTP verb: true sends the request as GET, false as POST. Each test
// passes it both to Prepared and to Run, because the item is built for one verb and has to be sent
// with the same one. What is expected afterwards does not depend on it.
class ResponseFiles : public vqtest::SessionFixture, public ::testing::WithParamInterface<bool> {};

std::size_t StudyCount(const vqserver::Catalogue& holdings)
{
    return holdings.Studies().size();
}

// The first study in catalogue order with an object of this kind. A miss is recorded with
// ADD_FAILURE, since ASSERT macros work only in functions returning void; the test then goes on
// with the first study, so the catalogue must not be empty. The reference points into the
// catalogue and is good only as long as the server's holdings stay in place.
const vqserver::CatalogueStudy& StudyWith(const vqserver::Catalogue& holdings, int kind)
{
    for (const vqserver::CatalogueStudy& s : holdings.Studies())
        if (s.HasKind(kind))
            return s;
    ADD_FAILURE() << "no study with objects of kind " << kind;
    return holdings.Studies().front();
}

// Searches series by series, so the result is the first match of the earliest series that has one.
// On a miss the test fails but carries on with the study's very first object, whatever its kind;
// later mismatches in the same run may then be only a consequence of this one.
const vqserver::CatalogueObject& ObjectOf(const vqserver::CatalogueStudy& study, int kind)
{
    for (const vqserver::CatalogueSeries& series : study.series)
        for (const vqserver::CatalogueObject& o : series.objects)
            if (o.kind == kind)
                return o;
    ADD_FAILURE() << "no object of kind " << kind;
    return study.series.front().objects.front();
}

}  // namespace

// The generator turns the parameter into the end of the test name, so a run shows for example
// Verbs/ResponseFiles.ErrorRecordsGiveTheirCodes/Get. A failure under one verb only can be told
// from the name.
INSTANTIATE_TEST_SUITE_P(Verbs, ResponseFiles, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Get" : "Post"; });

TEST_P(ResponseFiles, StudyListsLandInTheWorkingTable)
{
    const bool get = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    auto session = NewSession();
    auto all = Prepared(REQUEST_GLOBA, get, [](CDownloadItem& item) { item.PatientIDLike = "*"; });
    ASSERT_EQ(Run(*session, all.get(), get), 200) << session->m_strMessage;
    // Sqlite3 gives the result as text with a line end after each row, which is why every expected
    // value carries "\n". The table holds one row per study, not per patient.
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA WHERE MonitorIdx = 0 AND ServerNick = 'Archive';"),
              std::to_string(StudyCount(server.Holdings())) + "\n");

    // A narrower answer with keep-rows leaves the others; without it, the listed patient's rows go
    // first (its other studies included) and come back from the answer.
    const vqserver::CatalogueStudy& one = server.Holdings().Studies().front();
    // SearchFlag is the keep-rows switch. The study asked for is already listed, so the total must
    // stay the same: its row is replaced, not added a second time, and no other row is lost.
    auto keep = Prepared(REQUEST_GLOBA, get, [&](CDownloadItem& item) {
        item.StudyUID = one.studyUID;
        item.SearchFlag = true;
    });
    ASSERT_EQ(Run(*session, keep.get(), get), 200);
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA WHERE MonitorIdx = 0;"),
              std::to_string(StudyCount(server.Holdings())) + "\n");
    auto replace = Prepared(REQUEST_GLOBA, get, [&](CDownloadItem& item) { item.StudyUID = one.studyUID; });
    ASSERT_EQ(Run(*session, replace.get(), get), 200);
    // Counts the studies of all other patients, which are the rows that must survive. With 10
    // studies, 3 of them belonging to this patient, others is 7 and the table ends with 7 + 1 = 8
    // rows: the patient's three go and only the one in the answer returns.
    std::size_t others = 0;
    for (const vqserver::CatalogueStudy& s : server.Holdings().Studies())
        others += s.patientID != one.patientID ? 1 : 0;
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA WHERE MonitorIdx = 0;"), std::to_string(others + 1) + "\n");
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA WHERE StudyUID = '" + one.studyUID + "';"), "1\n");

    // An Information answer to a study-list request leaves the empty-list marker row.
    auto none = Prepared(REQUEST_GLOBA, get, [](CDownloadItem& item) { item.PatientID = "NO-SUCH-PATIENT"; });
    // Finding nothing is not an error: the request still ends with 200, and the server's text
    // lands in m_strInformation rather than in m_strMessage.
    ASSERT_EQ(Run(*session, none.get(), get), 200);
    EXPECT_EQ(session->m_strInformation, "No studies match the search");
    // The marker is a row of this server without a study UID. The query accepts both NULL and an
    // empty string, so it does not depend on which of the two the writer stores.
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA WHERE ServerNick = 'Archive' AND (StudyUID IS NULL OR "
                      "StudyUID = '');"),
              "1\n");
}

TEST_P(ResponseFiles, AnImageRecordInAStudyListAnswerWritesNoFile)
{
    const bool get = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    vqserver::FaultRule rule;
    rule.kind = vqserver::FaultKind::ImageRecordFirst;
    rule.command = 262;
    server.AddFault(rule);
    auto session = NewSession();
    auto all = Prepared(REQUEST_GLOBA, get, [](CDownloadItem& item) { item.PatientIDLike = "*"; });
    // The capture has to exist before the request runs, or the line looked for at the end would
    // not be in it.
    vqtest::LogCapture log(dir_);
    // The study list after the image record is the answer.
    ASSERT_EQ(Run(*session, all.get(), get), 200) << session->m_strMessage;
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA WHERE MonitorIdx = 0 AND ServerNick = 'Archive';"),
              std::to_string(StudyCount(server.Holdings())) + "\n");
    std::vector<std::string> written;
    std::error_code error;
    // The error_code forms do not throw. If the image folder was never created, the constructor
    // sets the error and the loop does not run, which counts as no file written.
    for (auto it = std::filesystem::recursive_directory_iterator(images_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (!it->is_directory())
            written.push_back(it->path().string());
    // The streamed text is evaluated only when the check fails, that is when the list has an
    // element, so front() is never called on an empty vector.
    EXPECT_TRUE(written.empty()) << written.front();
    // Shows that the image record was really met and turned away. Without this check the test
    // would also pass if the fault rule had never taken effect.
    EXPECT_NE(log.Text().find("an image record in the answer to a"), std::string::npos);
}

// For behaviour that is checked with one verb only: the requests in these tests pass false and go
// out as POST.
class ResponseFilesOnce : public vqtest::SessionFixture {};

TEST_F(ResponseFilesOnce, AWarningFirstIsShownAndNothingIsStored)
{
    vqserver::ServerOptions options;
    // With a limit of one result, the search for "*" cannot be answered in full, and that is what
    // brings the warning.
    options.maximumResultsDefault = 1;
    StartServer(options);
    auto session = NewSession();
    // Answers the notice boxes in place of a user and records them, so it must be in place before
    // the request that shows one.
    platform::ScriptedNoticeAnswerer boxes;
    auto all = Prepared(REQUEST_GLOBA, false, [](CDownloadItem& item) { item.PatientIDLike = "*"; });
    EXPECT_EQ(Run(*session, all.get(), false), 200);
    const std::vector<platform::NoticeRequest> shown = boxes.Requests();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().caption, "Warning");
    // The style can hold other bits besides the icon, so only the icon part is compared.
    EXPECT_EQ(shown.front().style & platform::MB_ICONMASK, platform::MB_ICONWARNING);
    EXPECT_NE(shown.front().text.find("only the first 1 are listed"), std::string::npos) << shown.front().text;
    // The count has no filter, so it also rules out the marker row that an Information answer
    // leaves.
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA;"), "0\n");
}

TEST_F(ResponseFilesOnce, AWidenedSearchIsTrimmedToTheUsersLimitBeforeItIsStored)
{
    vqserver::ArchiveTestServer& server = StartServer();
    // A set, because the limit counts patients: several studies of one patient make one entry.
    std::set<std::string> patients;
    for (const auto& study : server.Holdings().Studies())
        patients.insert(study.patientID);
    // With a single patient the trimmed and the untrimmed list would both give 1, and the test
    // would prove nothing.
    ASSERT_GT(patients.size(), 1u);
    auto session = NewSession();
    auto widened = Prepared(REQUEST_GLOBA, false, [](CDownloadItem& item) { item.PatientIDLike = "*"; });
    // Both fields are needed for the trimming. WidenedSearch says that the answer may hold more
    // than the user asked for, and MaximumResults, kept as text, is the limit to cut it back to.
    // The second half of the test sets the limit alone and gets every patient.
    widened->WidenedSearch = true;
    widened->MaximumResults = "1";
    EXPECT_EQ(Run(*session, widened.get(), false), 200);
    EXPECT_EQ(Sqlite3("SELECT COUNT(DISTINCT PatientID) FROM TEMP_GLOBA;"), "1\n");
    EXPECT_FALSE(session->m_strInformation.empty()) << "the user is told that studies were left out";
    // The same search not widened keeps the whole list.
    auto plain = Prepared(REQUEST_GLOBA, false, [](CDownloadItem& item) { item.PatientIDLike = "*"; });
    plain->MaximumResults = "1";
    EXPECT_EQ(Run(*session, plain.get(), false), 200);
    // The table still holds the trimmed list when this request runs, so the full count also shows
    // that the patients left out before are now added.
    EXPECT_EQ(Sqlite3("SELECT COUNT(DISTINCT PatientID) FROM TEMP_GLOBA;"), std::to_string(patients.size()) + "\n");
}

TEST_P(ResponseFiles, SeriesListsLandWithTheirDigest)
{
    const bool get = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    auto session = NewSession();
    const vqserver::CatalogueStudy& study = StudyWith(server.Holdings(), 2);
    // The digest checked below is a column of the study's row in TEMP_GLOBA, so the study list has
    // to be fetched before the series list.
    auto list = Prepared(REQUEST_GLOBA, get, [&](CDownloadItem& item) { item.StudyUID = study.studyUID; });
    ASSERT_EQ(Run(*session, list.get(), get), 200);
    auto series = Prepared(REQUEST_GLOBB, get, [&](CDownloadItem& item) {
        item.PatientID = study.patientID;
        item.StudyUID = study.studyUID;
    });
    ASSERT_EQ(Run(*session, series.get(), get), 200) << session->m_strMessage;
    std::size_t objects = 0;
    for (const vqserver::CatalogueSeries& s : study.series)
        objects += s.objects.size();
    // TEMP_GLOBB has one row per object, not per series: a study with two series of 3 and 4
    // objects gives 7 rows.
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBB WHERE StudyUID = '" + study.studyUID + "';"),
              std::to_string(objects) + "\n");
    const std::string digest =
        Sqlite3("SELECT hex(GlobbMD5) FROM TEMP_GLOBA WHERE StudyUID = '" + study.studyUID + "';");
    // An MD5 digest is 16 bytes, so hex() gives 32 characters, and the line end makes 33. A
    // missing digest would give an empty line of length 1, and a second row for the study would
    // give 66.
    EXPECT_EQ(digest.size(), 33u) << digest;
    // The same list again replaces the rows instead of doubling them.
    ASSERT_EQ(Run(*session, series.get(), get), 200);
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBB WHERE StudyUID = '" + study.studyUID + "';"),
              std::to_string(objects) + "\n");
}

TEST_P(ResponseFiles, FilesLandInTheirFoldersAsTheServerSentThem)
{
    const bool get = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    const vqserver::CatalogueStudy& study = StudyWith(server.Holdings(), 2);
    server.AddReport(study.studyUID, "Impression: nothing acute.\r\n");
    server.AddOrder(study.studyUID, "ORD-7", "Order text\r\n");
    server.SetFavorites("demo", "fav.xml", "<favorites>1</favorites>");
    // The real background copier takes every placed file into the patient's off-line folder.
    CBackgroundCopyThread& copier = GetBackgroundCopyThread();
    // The copier gets its root folder before its thread starts, and it must be running before the
    // first file is placed.
    copier.SetImageFilesPath(images_);
    copier.Start();
    auto session = NewSession();
    const std::filesystem::path folder = PatientFolder(study.patientID);

    // Key object and presentation state (when the study has one) in the stored form.
    for (const int kind : {2, 3}) {
        if (!study.HasKind(kind))
            continue;
        const vqserver::CatalogueObject& o = ObjectOf(study, kind);
        auto item = ImageItem(kind == 2 ? REQUEST_IMAGE_KEY : REQUEST_IMAGE_PS, get, study, o);
        ASSERT_EQ(Run(*session, item.get(), get), 200) << session->m_strMessage;
        EXPECT_EQ(ReadFile(folder / FileNameOf(o.objectName)), ReadFile(o.file)) << o.objectName;
        EXPECT_EQ(item->DoneMark, 1);
    }
    // A thumbnail is stored under the item's JPEG name.
    const vqserver::CatalogueObject& image = ObjectOf(study, 1);
    auto thumbnail = ImageItem(REQUEST_IMAGE_THUMBNAIL, get, study, image, "tinyjpg");
    // The name comes from the item and not from the server's object name, unlike the files above.
    thumbnail->OutputFileName = "thumb-1.jpg";
    ASSERT_EQ(Run(*session, thumbnail.get(), get), 200) << session->m_strMessage;
    // The expected bytes are made again from the source image with the test server's own function,
    // so the comparison relies on it giving the same result for the same file.
    EXPECT_EQ(ReadFile(folder / "thumb-1.jpg"), vqserver::MakeThumbnail(image.file));
    EXPECT_EQ(thumbnail->DoneMark, 0) << "thumbnails are not marked done here";

    auto report = Prepared(REQUEST_REPORT, get, [&](CDownloadItem& item) {
        item.PatientID = study.patientID;
        item.StudyUID = study.studyUID;
        item.StudyAccessionNumber = "ACC/1";
    });
    ASSERT_EQ(Run(*session, report.get(), get), 200) << session->m_strMessage;
    // The slash in the accession number "ACC/1" becomes an underscore, so the report stays one
    // file in the patient's folder instead of opening a subfolder "ACC".
    EXPECT_EQ(ReadFile(folder / "ACC_1.rpt"), "Impression: nothing acute.\r\n");
    auto order = Prepared(REQUEST_ORDER, get, [&](CDownloadItem& item) {
        item.PatientID = study.patientID;
        item.OrderAccessionNumber = "ORD-7";
    });
    ASSERT_EQ(Run(*session, order.get(), get), 200) << session->m_strMessage;
    EXPECT_EQ(ReadFile(folder / "ORD-7.ord"), "Order text\r\n");

    auto favorites = Prepared(DM_COMMAND_READ_USER_PREFERENCES, get, [&](CDownloadItem& item) {
        item.UserName = "demo";
        item.PreferencesFileName = "fav.xml";
        item.ProfilesFolder = (dir_ / "profiles").string();
    });
    ASSERT_EQ(Run(*session, favorites.get(), get), 200) << session->m_strMessage;
    // Preferences go below the profiles folder, in a folder named after the user, and get the
    // ending ".downloaded". They lie outside the image tree and so do not count among the placed
    // files below.
    EXPECT_EQ(ReadFile(dir_ / "profiles" / "demo" / "fav.xml.downloaded"), "<favorites>1</favorites>");

    // Every placed file went to the background copy; only the thumbnail without the flag.
    bool sawThumbnail = false;
    for (const BackgroundCopyRequest& copy : Copies()) {
        EXPECT_EQ(copy.patient.GetUID(), study.patientID);
        if (copy.fileName == "thumb-1.jpg") {
            sawThumbnail = true;
            EXPECT_FALSE(copy.copyFlag);
        }
    }
    EXPECT_TRUE(sawThumbnail);
    std::string offline;
    ASSERT_TRUE(CUtilities::GetCacheFolderChecked(images_, CObjID("Off-line", CFacility(), study.patientID), offline));
    // The fixed 3 stands for thumbnail, report and order. A study with both a key object and a
    // presentation state gives 1 + 1 + 3 = 5.
    const std::size_t placed = (study.HasKind(2) ? 1u : 0u) + (study.HasKind(3) ? 1u : 0u) + 3u;
    // The copier works on its own thread, so the files appear some time after the requests end.
    // The loop waits at most 1000 times 10 ms, about ten seconds, and leaves the verdict to the
    // count after Stop.
    for (int i = 0; i < 1000 && FilesBelow(offline).size() < placed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(copier.Stop());
    EXPECT_EQ(FilesBelow(offline).size(), placed);
    EXPECT_EQ(ReadFile(std::filesystem::path(offline) / "thumb-1.jpg"), ReadFile(folder / "thumb-1.jpg"));
    // No temporary is left anywhere in the cache tree.
    for (const std::string& file : FilesBelow(images_))
        EXPECT_EQ(file.find(".XXXX"), std::string::npos) << file;
    // The off-line folder is itself inside the image folder, so each file is found twice, once
    // where it was placed and once as its copy: 5 placed files make 10.
    EXPECT_EQ(FilesBelow(images_).size(), 2 * placed);
}

TEST_F(ResponseFilesOnce, AnswersWithoutAWriterGoToTheDump)
{
    vqserver::ArchiveTestServer& server = StartServer();
    const vqserver::CatalogueStudy& study = server.Holdings().Studies().front();
    server.AddReport(study.studyUID, "text");
    vqserver::FaultRule rule;
    rule.kind = vqserver::FaultKind::UnknownRecordType;
    rule.command = 1540;
    server.AddFault(rule);
    auto session = NewSession();
    auto report = Prepared(REQUEST_REPORT, false, [&](CDownloadItem& item) {
        item.PatientID = study.patientID;
        item.StudyUID = study.studyUID;
        item.StudyAccessionNumber = "A1";
    });
    // The request ends with a code of its own, neither 200 nor the 0 that a refused file name
    // gives.
    EXPECT_EQ(Run(*session, report.get(), false), -3);
    const std::string dump = ReadFile(std::filesystem::path(images_) / "dump.txt");
    // rfind with position 0 can match only at the start, so this is a test for a prefix: the dump
    // begins with the record's header line.
    EXPECT_EQ(dump.rfind("Glob=Nonsense\r\n", 0), 0u) << dump;
    // The last four characters are the report's whole text, so the dump holds the body as well as
    // the header.
    EXPECT_EQ(dump.substr(dump.size() - 4), "text");
    // The message quotes at most the first 128 characters of the dump; substr simply takes less
    // when the dump is shorter.
    EXPECT_EQ(session->m_strMessage, "The server returned: " + dump.substr(0, 128));
}

// Names from the server name one element inside the patient's folder, or nothing is written.
TEST_F(ResponseFilesOnce, HostileNamesNeverWriteOutsideTheImageDirectory)
{
    vqserver::ArchiveTestServer& server = StartServer();
    const vqserver::CatalogueStudy& study = StudyWith(server.Holdings(), 2);
    const vqserver::CatalogueObject& key = ObjectOf(study, 2);
    const vqserver::CatalogueObject& image = ObjectOf(study, 1);
    struct Case {
        std::string name;
        bool stored;  // as the last element "b.dcm" of "a/../b.dcm"
    };
    // Only what follows the last slash is judged: "a/../b.dcm" leaves "b.dcm", "a/.." leaves "..",
    // and "/" leaves nothing. A backslash, a colon or a control character spoils the name even
    // without a slash. In the last entry the hex escape takes all the digits after the x, so the
    // name is "e" followed by the single character 0x1F.
    const Case cases[] = {{".", false}, {"..", false},   {"a/../b.dcm", true}, {"x\\y", false},  {"", false},
                          {"/", false}, {"a/..", false}, {"c:d", false},       {"e\x01f", false}};
    // Key objects and regular images are requested with different codes, so every name is tried
    // with both.
    for (const int code : {REQUEST_IMAGE_KEY, REQUEST_IMAGE_REGULAR}) {
        for (const Case& c : cases) {
            // Each case starts without the files of the one before it, and with a single fault
            // rule, so what is found afterwards belongs to this name alone.
            std::filesystem::remove_all(images_);
            server.ClearFaults();
            vqserver::FaultRule rule;
            rule.kind = vqserver::FaultKind::ImageFilename;
            rule.command = 897;
            rule.text = c.name;
            server.AddFault(rule);
            auto session = NewSession();
            auto item = ImageItem(code, false, study, code == REQUEST_IMAGE_KEY ? key : image);
            const int result = Run(*session, item.get(), false);
            const std::vector<std::string> files = FilesBelow(images_);
            if (c.stored) {
                EXPECT_EQ(result, 200) << c.name;
                // Fatal on purpose, because the next lines read files[0].
                ASSERT_EQ(files.size(), 1u) << c.name;
                EXPECT_EQ(std::filesystem::path(files[0]).filename(), "b.dcm");
                // The whole path is compared, so the "a/.." part must not have left its mark: the
                // file is directly in the patient's folder.
                EXPECT_EQ(std::filesystem::path(images_) / files[0], PatientFolder(study.patientID) / "b.dcm");
            } else {
                EXPECT_EQ(result, 0) << "'" << c.name << "' code " << code;
                EXPECT_TRUE(files.empty()) << c.name;
            }
            // Holds for stored and refused names alike: a finished request leaves nothing in the
            // temporary folder either.
            EXPECT_TRUE(FilesBelow(temp_).empty()) << c.name;
        }
    }
    // Accession numbers name one element too.
    server.ClearFaults();
    server.AddReport(study.studyUID, "r");
    // Here the name is made from a value in the request instead of one in the answer. The report
    // exists on the server, so the result 0 comes from the accession number and not from a missing
    // report.
    for (const std::string accession : {"..", ".", ""}) {
        std::filesystem::remove_all(images_);
        auto session = NewSession();
        auto report = Prepared(REQUEST_REPORT, false, [&](CDownloadItem& item) {
            item.PatientID = study.patientID;
            item.StudyUID = study.studyUID;
            item.StudyAccessionNumber = accession;
        });
        EXPECT_EQ(Run(*session, report.get(), false), 0) << accession;
        EXPECT_TRUE(FilesBelow(images_).empty()) << accession;
    }
    // Nothing beside the database and the two folders appeared in the test's folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        // The two database names are matched as prefixes, because SQLite may put files such as a
        // journal beside a database, named after it with an ending added.
        EXPECT_TRUE(name == "images" || name == "tmp" || name.rfind("cache.dat", 0) == 0 ||
                    name.rfind("users.dat", 0) == 0)
            << name;
    }
}

TEST_F(ResponseFilesOnce, SafeFilesReplaceTheTargetWholeOrNotAtAll)
{
    const std::filesystem::path target = dir_ / "file.bin";
    vqtest::WriteFile(target, "old");
    EXPECT_TRUE(CVostInternetSession::WriteSafeFile("new contents", target.string()));
    EXPECT_EQ(ReadFile(target), "new contents");
    // A failed write (no such folder) leaves nothing behind.
    EXPECT_FALSE(CVostInternetSession::WriteSafeFile("x", (dir_ / "missing" / "file.bin").string()));
    // The missing parent folder is not created on the way; callers have to make it first.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
    std::size_t entries = 0;
    // Counts every name that begins with "file.bin", so a temporary made by adding an ending to
    // the target's name would raise the count above 1.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        entries += entry.path().filename().string().rfind("file.bin", 0) == 0 ? 1 : 0;
    EXPECT_EQ(entries, 1u) << "no temporary left";
    // A target that is a folder cannot be replaced: it stays as it was.
    std::filesystem::create_directory(dir_ / "folder");
    vqtest::WriteFile(dir_ / "folder" / "inner", "keep");
    // The file inside shows that a failed replacement does not empty or remove the folder that is
    // in the way.
    EXPECT_FALSE(CVostInternetSession::WriteSafeFile("x", (dir_ / "folder").string()));
    EXPECT_EQ(ReadFile(dir_ / "folder" / "inner"), "keep");
}

TEST_P(ResponseFiles, ListChangesBecomeUpdateMessagesAndRefreshTheLists)
{
    const bool get = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    auto session = NewSession();
    const vqserver::CatalogueStudy& study = server.Holdings().Studies().front();
    // Monitor 1 lists every study; the change reaches its rows.
    session->m_nMonitorIndex = 1;
    auto all = Prepared(REQUEST_GLOBA, get, [](CDownloadItem& item) {
        item.PatientIDLike = "*";
        item.MonitorIndex = 1;
    });
    ASSERT_EQ(Run(*session, all.get(), get), 200);
    // Both changes come after the list was fetched, so the stored row still has the old status,
    // and only the update check can bring in the new one.
    server.SetStudyStatus(study.studyUID, "CHANGED-STATUS");
    server.MarkStudyChanged(study.studyUID);

    auto check = Prepared(DM_COMMAND_GET_UPDATE_MESSAGE, get, [](CDownloadItem&) {});
    ASSERT_EQ(Run(*session, check.get(), get), 200) << session->m_strMessage;
    // Taking the messages moves the list out of the item. The reference m below points into this
    // list, so it must stay alive until the last check on it.
    auto messages = check->TakeUpdateMessages<VostWorksMessageList>();
    ASSERT_NE(messages, nullptr);
    ASSERT_EQ(messages->size(), 1u);
    const VostWorksMessage& m = *messages->front();
    EXPECT_EQ(m.type, "MORDALIX");
    EXPECT_EQ(m.command, "UPDATESTUDY");
    EXPECT_EQ(m.source, "Internal");
    EXPECT_EQ(m.flag, 1);
    EXPECT_EQ(m.patientID, study.patientID);
    EXPECT_EQ(m.studyUID, study.studyUID);
    EXPECT_EQ(m.serverNickname, "Archive");
    // A single row with monitor 1 shows that the existing row was refreshed; a second row for the
    // study, or one under another monitor, would change this text. The bar separates the two
    // columns.
    EXPECT_EQ(Sqlite3("SELECT MonitorIdx, StudyStatus FROM TEMP_GLOBA WHERE StudyUID = '" + study.studyUID + "';"),
              "1|CHANGED-STATUS\n");
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA;"), std::to_string(server.Holdings().Studies().size()) + "\n");

    // Nothing changed since: no message list.
    auto again = Prepared(DM_COMMAND_GET_UPDATE_MESSAGE, get, [](CDownloadItem&) {});
    // The first check used up the change, so this one succeeds with 200 and carries no list at
    // all, rather than an empty one.
    ASSERT_EQ(Run(*session, again.get(), get), 200);
    EXPECT_FALSE(again->HasUpdateMessages());
}

TEST_P(ResponseFiles, ErrorRecordsGiveTheirCodes)
{
    const bool get = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    auto session = NewSession();
    // Makes the server answer the status change with an error record, whose code comes back as the
    // result of Run.
    server.RefuseStatusChanges(true);
    const vqserver::CatalogueStudy& study = server.Holdings().Studies().front();
    auto status = Prepared(DM_COMMAND_UPDATE_STUDY_STATUS, get, [&](CDownloadItem& item) {
        item.PatientID = study.patientID;
        item.StudyUID = study.studyUID;
        item.StudyStatus = "READ";
    });
    EXPECT_EQ(Run(*session, status.get(), get), -14);
    EXPECT_EQ(session->m_strMessage, "Failed to change the study status");
    auto report = Prepared(REQUEST_REPORT, get, [&](CDownloadItem& item) {
        item.PatientID = study.patientID;
        item.StudyUID = study.studyUID;
        item.StudyAccessionNumber = "A";
    });
    // No report was added to this server, hence the error. The same session is used again after
    // the refused status change, and its message is replaced by the new one.
    EXPECT_EQ(Run(*session, report.get(), get), -10);
    EXPECT_EQ(session->m_strMessage, "No report for the study");

    // An answer over the size limit ends the request (a small limit here; 256 MiB by default).
    EXPECT_EQ(session->m_nMaxAnswerSize, std::size_t{256} << 20);
    // Lowered to 1048576 bytes so that the test need not send 256 MiB; the answer set up below is
    // 1048577 bytes, one more than allowed.
    session->m_nMaxAnswerSize = 1 << 20;
    vqserver::FaultRule rule;
    rule.kind = vqserver::FaultKind::OversizedAnswer;
    rule.command = 262;
    rule.bytes = (1 << 20) + 1;
    server.AddFault(rule);
    auto all = Prepared(REQUEST_GLOBA, get, [](CDownloadItem& item) { item.PatientIDLike = "*"; });
    // Going over the limit gives 0, not a negative code, since no error record was read from the
    // server.
    EXPECT_EQ(Run(*session, all.get(), get), 0);
    EXPECT_EQ(session->m_strMessage, "The server's answer is too large");
    // The answer is dropped as a whole: neither studies nor a marker row reach the table.
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TEMP_GLOBA;"), "0\n");
}
