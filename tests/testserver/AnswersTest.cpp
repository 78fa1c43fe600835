// Every answer splits into records; study lists and series lists keep the line rules of their
// texts for every study of the test data.

#include "tests/testserver/ServerFixture.h"

#include <cctype>
#include <set>

namespace vqtest {
namespace {

// The 53 keys the study-list and series-list texts know, by index.
const char* const kKeys[] = {"imageSOPUID",
                             "imageFilename",
                             "SeriesUID",
                             "SeriesClass",
                             "SeriesDescription",
                             "KEYUID",
                             "KeyFile",
                             "TinyFile",
                             "StudyUID",
                             "StudyDate",
                             "StudyModality",
                             "StudyBodyPart",
                             "StudyDescription",
                             "StudyStatus",
                             "StudyHasKeyImages",
                             "StudyHasReports",
                             "StudyHasOrder",
                             "StudyAccessionNumber",
                             "PatientID",
                             "PatientName",
                             "PatientSex",
                             "PatientDOB",
                             "PatientStudyCount",
                             "StudyTime",
                             "PatientSSN",
                             "PatientICN",
                             "ImageOrientationPatient",
                             "ImagePositionPatient",
                             "PixelSpacing",
                             "ImagerPixelSpacing",
                             "SpacingBetweenSlices",
                             "SliceThickness",
                             "FrameOfReferenceUID",
                             "ImageNumber",
                             "SliceLocation",
                             "ImageSopClass",
                             "ImageSopClassType",
                             "AETitle",
                             "HoldReason",
                             "UrgentActionNeeded",
                             "Urgent",
                             "DiscordanceActionNeeded",
                             "Discordance",
                             "ImagesCount",
                             "RequestedProcedurePriority",
                             "State",
                             "StudyArrivalDate",
                             "StudyArrivalTime",
                             "StudyOrigin",
                             "OrderFacility",
                             "OrderLocation",
                             "StudyImageCount",
                             "StudyRefPhy"};

// Drops every byte of value 32 or below at both ends, so a CR left over from CR LF goes along with
// blanks and tabs. The cast to unsigned char keeps bytes above 127 from turning negative and being
// cut as blanks. " ab\r" stops at b = 1, e = 3 and gives "ab"; a text of blanks alone ends with b
// == e and gives "".
std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

// Finds a key's position in kKeys, ignoring outer blanks and letter case, or -1 when it is not
// there. The two rule checks below compare these positions with fixed numbers and ranges, so a key
// inserted or moved in kKeys shifts what they accept.
int KeyIndex(const std::string& key)
{
    const std::string k = Trim(key);
    // 53 is the length of kKeys written out; it has to change together with the table.
    for (int i = 0; i < 53; ++i) {
        const std::string name = kKeys[i];
        // The lengths are compared first because std::equal takes its length from name alone and
        // would read past the end of a shorter k.
        if (name.size() == k.size() && std::equal(name.begin(), name.end(), k.begin(),
                                                  [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return i;
    }
    return -1;
}

// Splits at LF and leaves the CR on each line, so that callers can check for it. "a\r\nb" gives
// "a\r" and "b". A closing LF adds no empty line after it, and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        lines.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

// The study-list rules: every line is key=value with one "=" not in front; keys in the study
// and patient range; a study opens under a patient and study keys follow their study; no
// empty line before the end.
void ExpectGlobaRules(const std::string& text, int expectedStudies)
{
    // These flags hold the place in the text: patient is set by the first PatientID line and stays
    // set, study is true from a StudyUID line to the next PatientID line. The function returns
    // void because gtest's ASSERT macros need that; a failed one leaves this function, not the
    // calling test.
    bool patient = false;
    bool study = false;
    int studies = 0;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        SCOPED_TRACE(line);
        // Lines keeps the CR, so an empty line that ended with CR LF arrives here as "\r".
        ASSERT_FALSE(line.empty() || line == "\r") << "empty line before the end";
        const std::size_t eq = line.find('=');
        ASSERT_TRUE(eq != std::string::npos && eq > 0);
        ASSERT_EQ(line.find('=', eq + 1), std::string::npos) << "a second = in a study-list line";
        ASSERT_EQ(line.back(), '\r') << "lines end with CR LF";
        const std::string key = Trim(line.substr(0, eq));
        // Callers pass whole answers, so the record's own header lines come by here. They are not
        // in kKeys and would fail the range check below.
        if (key == "Glob" || key == "HeaderSize" || key == "BodySize")
            continue;
        const int index = KeyIndex(key);
        // Leaves 8 to 25 and 38 to 52. HoldReason (38) passes; SliceThickness (31) belongs to an
        // image and fails, as does the -1 of an unknown key.
        ASSERT_TRUE(index >= 8 && index <= 52 && !(index >= 26 && index <= 37)) << key;
        // A new patient closes the open study, so a study key that follows without a StudyUID line
        // of its own is caught.
        if (index == 18) {
            patient = true;
            study = false;
        } else if (index == 8) {
            ASSERT_TRUE(patient);
            study = true;
            ++studies;
        } else if (index >= 19 && index <= 22) {
            // Name, sex, birth date and study count must stand between the PatientID line and the
            // patient's first StudyUID line.
            ASSERT_TRUE(patient && !study) << "patient keys follow their PatientID line";
        } else if (index == 24 || index == 25) {
            // PatientSSN and PatientICN may stand before or after a StudyUID line, as long as a
            // patient came first.
            ASSERT_TRUE(patient);
        } else {
            // What remains is 9 to 17, 23 and 38 to 52. StudyTime (23) sits among the patient keys
            // in the table but is treated as a study key.
            ASSERT_TRUE(study) << "study keys follow their StudyUID line";
        }
    }
    // Counts StudyUID lines, not distinct UIDs, so a study listed twice shows up as one too many.
    EXPECT_EQ(studies, expectedStudies);
}

// The series-list rules: the first line names the study; series keys follow a SeriesUID, image
// keys an imageSOPUID; every line splits at a first "=" that is not in front.
void ExpectGlobbRules(const std::string& text, const vqserver::CatalogueStudy& study)
{
    // Must come first: back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n') << "the series list ends with a line end";
    const std::vector<std::string> lines = Lines(text.substr(0, text.size() - 1));  // as the client reads it
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Trim(lines.front()), "StudyUID=" + study.studyUID);
    bool series = false;
    bool image = false;
    std::size_t images = 0;
    std::set<std::string> sops;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        SCOPED_TRACE(line);
        ASSERT_FALSE(line.empty() || line == "\r");
        const std::size_t eq = line.find('=');
        ASSERT_TRUE(eq != std::string::npos && eq > 0);
        const int index = KeyIndex(line.substr(0, eq));
        // A new series clears the image flag, so image keys between a SeriesUID and its first
        // imageSOPUID fail instead of being credited to the last image of the series before.
        if (index == 2) {
            series = true;
            image = false;
        } else if (index == 3 || index == 4) {
            ASSERT_TRUE(series);
        } else if (index == 0) {
            ASSERT_TRUE(series);
            image = true;
            ++images;
            // insert reports false in second when the UID is already in the set. The value is all
            // that follows the first "=", since values in this list may hold further ones.
            EXPECT_TRUE(sops.insert(Trim(line.substr(eq + 1))).second) << "an object listed twice";
        } else if (index == 1 || (index >= 26 && index <= 37)) {
            ASSERT_TRUE(image);
        } else {
            // Reached by unknown keys, by 5 to 7, and by patient and study keys; a second StudyUID
            // line (8) ends here too, as the first was checked before the loop.
            ADD_FAILURE() << "key outside the series list's range";
        }
    }
    // The list must hold as many images as the catalogue has objects over all series of the study;
    // together with the check for duplicates this shows up a dropped object.
    std::size_t objects = 0;
    for (const vqserver::CatalogueSeries& s : study.series)
        objects += s.objects.size();
    EXPECT_EQ(images, objects);
}

class AnswersTest : public ServerTest {};

// Sends one request per row and compares the record types of the answer, in order, with the row's
// list. The rows run against one server and change its state, so their order matters.
TEST_F(AnswersTest, EveryAnswerSplitsIntoRecordsOfItsType)
{
    const vqserver::CatalogueStudy& study = server->Holdings().Studies().front();
    const vqserver::CatalogueObject& object = study.series.front().objects.front();
    // Gives the later rows something to find: the report for command 1540, the order ORD1 for
    // 1027, the favorites file for 28745 and the changed study for the first 112.
    server->AddReport(study.studyUID, "Report text");
    server->AddOrder(study.studyUID, "ORD1", "Order text");
    server->SetFavorites("demo", "Favorites.ini", "[Favorites]\r\n");
    server->MarkStudyChanged(study.studyUID);
    struct Case {
        std::string options;
        int command;
        std::vector<std::string> types;
    };
    const std::string pid = "PatientID=" + study.patientID + "\r\n";
    const std::string uid = "StudyInstanceUID=" + study.studyUID + "\r\n";
    // Command 112 stands twice on purpose: the first check also brings a PatientList with the
    // marked study, the second has nothing left to tell. Command 999 shows that an unknown command
    // is still answered with status 200 and an Error record.
    const std::vector<Case> cases = {
        {"", 39321, {"Features"}},
        {"", 28751, {"StudyStatus", "StudyStatus", "StudyStatus"}},
        {"", 2179, {"ApplicationEntityList"}},
        {"GetPatientLocationData=YES\r\n", 1155, {"FacilityList"}},
        {"StudyInstanceUID=" + study.studyUID + "\r\n\r\n", 262, {"PatientList"}},
        {pid + "StudyUID=" + study.studyUID + "\r\nMonitorID=0\r\n", 640, {"StudyInformation"}},
        {pid + "ImageSopUID=" + object.sopInstanceUID + "\r\nImageFilename=" + object.objectName +
             "\r\nImageType=dcm\r\nImageQuality=High\r\n",
         897,
         {"ImageFile"}},
        {pid + "StudyUID=" + study.studyUID + "\r\nStudyAccessionNumber=A1\r\n", 1540, {"StudyReport"}},
        {pid + "OrderAccessionNumber=ORD1\r\n", 1027, {"OrderList"}},
        {"StudyPatientID=" + study.patientID + "\r\n" + uid + "StudyStatus=READ\r\n", 648, {"Information"}},
        {"FileName=Favorites.ini\r\nUserName=demo\r\n", 28745, {"UserFavorites"}},
        {uid + "HoldReason=Waiting\r\n", 28747, {"Information"}},
        {uid, 28748, {"Information"}},
        {"UrgentJSON={\"params\":{\"studyUID\":\"" + study.studyUID + "\", \"viewed\":true, \"isUrgent\":true}}\r\n",
         28749,
         {"Information"}},
        {"DiscordanceJSON={\"params\":{\"studyUID\":\"" + study.studyUID +
             "\", \"callMade\":true, \"viewed\":true}}\r\n",
         28750,
         {"Information"}},
        {uid + "viewed=true\r\n", 28750, {"Information"}},
        {"", 112, {"CheckUpdates", "PatientList"}},
        {"", 112, {"CheckUpdates"}},
        {"", 999, {"Error"}},
    };
    const std::string cookie = LogOn();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + c.options);
        const HttpReply reply = Post(*server, Framed(c.command, c.options), cookie);
        ASSERT_EQ(reply.status, 200);
        const std::vector<ReadRecord> records = Records(reply);
        std::vector<std::string> types;
        for (const ReadRecord& r : records) {
            types.push_back(r.type);
            // A header may take 2048 bytes at most, its own HeaderSize line included, because the
            // size is compared with the whole header text.
            EXPECT_LE(r.header.size(), 2048u);
            EXPECT_EQ(r.header.compare(0, 5, "Glob="), 0);
            EXPECT_EQ(r.header.compare(r.header.find("\r\n") + 2, 11, "HeaderSize="), 0) << "HeaderSize comes second";
            EXPECT_EQ(std::to_string(r.header.size()), r.Key("HeaderSize"));
            // This holds for the Error row as well: an Error record is an ordinary record and
            // carries no ErrorMessage line.
            EXPECT_EQ(r.header.find("ErrorMessage"), std::string::npos);
        }
        EXPECT_EQ(types, c.types);
    }
    // The rows for 648 and 28749 must have changed the study, not just been answered with an
    // Information record.
    EXPECT_EQ(server->StudyStatus(study.studyUID), "READ");
    EXPECT_EQ(server->StudyField(study.studyUID, "Urgent"), "true");
}

// Asks for each study alone, then for all in one list. The single lists show which study breaks a
// rule; the full list also tests the passage from one study or patient to the next.
TEST_F(AnswersTest, StudyListsOfEveryStudyKeepTheLineRules)
{
    const std::string cookie = LogOn();
    for (const vqserver::CatalogueStudy& study : server->Holdings().Studies()) {
        SCOPED_TRACE(study.studyUID);
        const HttpReply reply = Post(*server, Framed(262, "StudyInstanceUID=" + study.studyUID + "\r\n\r\n"), cookie);
        // The whole answer is the study-list text, its record lines included.
        ExpectGlobaRules(reply.body, 1);
        const std::vector<ReadRecord> records = Records(reply);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records.front().body.find("PatientID=" + study.patientID + "\r\n"), std::string::npos);
    }
    // Options of just the closing empty line are a query without conditions, which has to return
    // the whole holdings.
    const HttpReply all = Post(*server, Framed(262, "\r\n"), cookie);
    ExpectGlobaRules(all.body, static_cast<int>(server->Holdings().Studies().size()));
}

TEST_F(AnswersTest, SeriesListsOfEveryStudyKeepTheLineRules)
{
    const std::string cookie = LogOn();
    for (const vqserver::CatalogueStudy& study : server->Holdings().Studies()) {
        SCOPED_TRACE(study.studyUID);
        const HttpReply reply =
            Post(*server,
                 Framed(640, "PatientID=" + study.patientID + "\r\nStudyUID=" + study.studyUID + "\r\nMonitorID=0\r\n"),
                 cookie);
        const std::vector<ReadRecord> records = Records(reply);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().type, "StudyInformation");
        EXPECT_EQ(records.front().Key("PatientID"), study.patientID);
        // Passes the record's body alone, unlike the study-list test: these rules want the
        // StudyUID line first and have no exception for header lines.
        ExpectGlobbRules(records.front().body, study);
    }
}

TEST_F(AnswersTest, KeyObjectsPresentationStatesAndReportsStandInTheirStudies)
{
    for (const int kind : {2, 3, 4}) {
        const vqserver::CatalogueStudy& study = StudyWith(kind);
        const HttpReply reply =
            Post(*server, Framed(640, "PatientID=" + study.patientID + "\r\nStudyUID=" + study.studyUID +
                                          "\r\nMonitorID=0\r\n"));
        // The CR LF in the searched text pins the whole number; without it, 2 would also be found
        // in a value such as 21.
        EXPECT_NE(reply.body.find("ImageSopClassType=" + std::to_string(kind) + "\r\n"), std::string::npos) << kind;
    }
    // The key-object study also lists the images the key objects point at.
    EXPECT_GE(StudyWith(2).ImageCount(), 10);
}

// One study-list query with the type of its first record and the number of studies over all its
// records.
struct ListCase {
    const char* what;
    std::string options;
    const char* firstType;
    int studies;  // -1: at least one
};

// The expected numbers are those of the test data, so adding DICOM files to it can change them.
// Two rows mark the edge of the limit: four matches with MaximumResults=4 give a plain list, while
// more matches than MaximumResults=2 give a Warning and then a list of two.
TEST_F(AnswersTest, StudyListsAreFilteredAndLimited)
{
    const std::vector<ListCase> cases = {
        {"patient ID", "PatientID=98890234\r\n", "PatientList", 4},
        {"patient ID pattern", "PatientIDLike=9889*\r\n", "PatientList", 4},
        {"name pattern in other letter case", "PatientNameLike=doe^*\r\n", "PatientList", 6},
        {"name pattern inside", "PatientNameLike=*ARCHI*\r\n", "PatientList", 2},
        {"modality", "StudyModality=CT\r\n", "PatientList", 2},
        {"modality choices", "StudyModality=PT\tSR\r\n", "PatientList", 2},
        {"all modalities", "StudyModality=ALL\r\n", "PatientList", -1},
        {"no match", "PatientID=nobody\r\n", "Information", 0},
        {"over the limit", "MaximumResults=2\r\n", "Warning", 2},
        {"at the limit", "PatientID=98890234\r\nMaximumResults=4\r\n", "PatientList", 4},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = Post(*server, Framed(262, c.options + "\r\n"));
        const std::vector<ReadRecord> records = Records(reply);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().type, c.firstType);
        int studies = 0;
        for (const ReadRecord& r : records) {
            // Counts the "StudyUID=" lines over the bodies of all records. The search goes on one
            // byte after the last hit, so it moves forward and ends.
            for (std::size_t at = r.body.find("StudyUID="); at != std::string::npos;
                 at = r.body.find("StudyUID=", at + 1))
                ++studies;
        }
        if (c.studies >= 0)
            EXPECT_EQ(studies, c.studies);
        else
            EXPECT_GT(studies, 0);
        // A cut list comes as two records, the Warning first; the size is asserted before
        // records[1] is read.
        if (std::string(c.firstType) == "Warning") {
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[1].type, "PatientList");
        }
    }
}

// A value with "=", CR and LF must stay within its own line. Each of the three becomes one blank,
// so "a=b\r\nPatientID=forged" turns into "a b  PatientID forged", with two blanks where CR LF
// stood. The line rules then still count one study.
TEST_F(AnswersTest, ValuesCannotBreakTheirLines)
{
    const vqserver::CatalogueStudy& study = server->Holdings().Studies().front();
    server->SetStudyField(study.studyUID, "HoldReason", "a=b\r\nPatientID=forged");
    const HttpReply reply = Post(*server, Framed(262, "StudyInstanceUID=" + study.studyUID + "\r\n\r\n"));
    EXPECT_NE(reply.body.find("HoldReason=a b  PatientID forged\r\n"), std::string::npos);
    ExpectGlobaRules(reply.body, 1);
}

}  // namespace
}  // namespace vqtest
