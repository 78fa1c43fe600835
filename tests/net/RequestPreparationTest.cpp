/*
 * Checks the request texts that CDownloadManager builds from a CDownloadItem, without any network.
 * Most tests fill an item, call PrepareRequest with a server type and a verb, and compare
 * RequestText byte for byte, so key names, line order and escapes are all fixed here. Study lists
 * get more attention, because PrepareRequest first validates them per server type and may raise
 * their result limit, which it reports in WidenedSearch. The last tests parse the JSON options
 * back, to show that field values cannot break out of their strings.
 */
#include "net/DownloadManager.h"

#include "cache/DownloadItem.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Setup = std::function<void(CDownloadItem&)>;

// The request text of a new item of `code`, filled by `setup`, for an HTTP server.
std::string Prepared(int code, const Setup& setup, const std::string& verb, int serverType = DOWNLOAD_SERVER_HTTP)
{
    CDownloadItem item(code);
    // A preset text shows that preparing replaces the old one, also for codes whose result is
    // empty.
    item.RequestText = "left over";
    // Some cases pass no setup, and calling an empty std::function would throw.
    if (setup)
        setup(item);
    EXPECT_EQ(CDownloadManager::PrepareRequest(serverType, item, verb), PREPARE_OK);
    return item.RequestText;
}

// Builds the expected POST text. Size counts the bytes of the options with their line ends:
// "StudyInstanceUID=1.2" and CR LF give Size=22. The default command, 262, is that of the study
// lists.
std::string Post(const std::string& options, int command = 262)
{
    return "Command=" + std::to_string(command) + "\r\nSize=" + std::to_string(options.size()) + "\r\n" + options;
}

// Shared by three image codes, so their texts can differ only through the code. The '=' in the
// patient ID and the blank in the file name show the escaping on GET.
void ImageFields(CDownloadItem& item)
{
    item.PatientID = "P=1";
    item.ImageSopUID = "1.2.3.4";
    item.ImageFilename = "dir/img 1.dcm";
    item.ImageType = "dcm";
    item.ImageQuality = "100";
    // Of the three codes that use these fields, the thumbnail alone sends this, as MonitorID=2.
    item.MonitorIndex = 2;
}

// One command with its full text for both verbs. The setup runs twice, each time on a new item, so
// nothing carries over from POST to GET.
struct Golden {
    const char* name;
    int code;
    Setup setup;
    std::string post;
    std::string get;
};

TEST(RequestPreparation, GoldenTextsOfEveryCommandOnPostAndGet)
{
    // Numbered commands write Command, Size and raw option lines on POST. On GET there is no Size,
    // and the options follow as one escaped value, where '=' becomes %3D and a line end %0D%0A,
    // while '/', '.', '{' and '}' stay as they are. Without options, GET leaves out the Options
    // part altogether.
    const Golden cases[] = {
        {"series list", REQUEST_GLOBB,
         [](CDownloadItem& i) {
             // The '=' inside the value is sent raw on POST, where the reader can cut at the first
             // one, and as %3D on GET.
             i.PatientID = "A=B";
             i.StudyUID = "1.2.3";
             i.MonitorIndex = 1;
         },
         Post("PatientID=A=B\r\nStudyUID=1.2.3\r\nMonitorID=1\r\n", 640),
         "?Command=640&Options=PatientID%3DA%3DB%0D%0AStudyUID%3D1.2.3%0D%0AMonitorID%3D1%0D%0A"},
        {"report", REQUEST_REPORT,
         [](CDownloadItem& i) {
             i.PatientID = "P1";
             i.StudyUID = "1.2";
             // The blank must become %20 on GET, not '+'.
             i.StudyAccessionNumber = "A 7";
         },
         Post("PatientID=P1\r\nStudyUID=1.2\r\nStudyAccessionNumber=A 7\r\n", 1540),
         "?Command=1540&Options=PatientID%3DP1%0D%0AStudyUID%3D1.2%0D%0AStudyAccessionNumber%3DA%207%0D%0A"},
        {"order", REQUEST_ORDER,
         [](CDownloadItem& i) {
             i.PatientID = "P1";
             i.OrderAccessionNumber = "O1";
         },
         Post("PatientID=P1\r\nOrderAccessionNumber=O1\r\n", 1027),
         "?Command=1027&Options=PatientID%3DP1%0D%0AOrderAccessionNumber%3DO1%0D%0A"},
        {"thumbnail", REQUEST_IMAGE_THUMBNAIL, ImageFields,
         Post("PatientID=P=1\r\nImageSopUID=1.2.3.4\r\nImageFilename=dir/img 1.dcm\r\nImageType=dcm\r\n"
              "ImageQuality=100\r\nMonitorID=2\r\n",
              897),
         "?Command=897&Options=PatientID%3DP%3D1%0D%0AImageSopUID%3D1.2.3.4%0D%0AImageFilename%3Ddir/img%201.dcm"
         "%0D%0AImageType%3Ddcm%0D%0AImageQuality%3D100%0D%0AMonitorID%3D2%0D%0A"},
        {"image", REQUEST_IMAGE_REGULAR, ImageFields,
         Post("PatientID=P=1\r\nImageSopUID=1.2.3.4\r\nImageFilename=dir/img 1.dcm\r\nImageType=dcm\r\n"
              "ImageQuality=100\r\n",
              897),
         "?Command=897&Options=PatientID%3DP%3D1%0D%0AImageSopUID%3D1.2.3.4%0D%0AImageFilename%3Ddir/img%201.dcm"
         "%0D%0AImageType%3Ddcm%0D%0AImageQuality%3D100%0D%0A"},
        {"presentation state", REQUEST_IMAGE_PS, ImageFields,
         Post("PatientID=P=1\r\nImageSopUID=1.2.3.4\r\nImageFilename=dir/img 1.dcm\r\nImageType=dcm\r\n"
              "ImageQuality=100\r\n",
              897),
         "?Command=897&Options=PatientID%3DP%3D1%0D%0AImageSopUID%3D1.2.3.4%0D%0AImageFilename%3Ddir/img%201.dcm"
         "%0D%0AImageType%3Ddcm%0D%0AImageQuality%3D100%0D%0A"},
        {"key object", REQUEST_IMAGE_KEY, [](CDownloadItem&) {},
         Post("PatientID=\r\nImageSopUID=\r\nImageFilename=\r\nImageType=\r\nImageQuality=\r\n", 897),
         "?Command=897&Options=PatientID%3D%0D%0AImageSopUID%3D%0D%0AImageFilename%3D%0D%0AImageType%3D%0D%0A"
         "ImageQuality%3D%0D%0A"},
        {"study status", DM_COMMAND_UPDATE_STUDY_STATUS,
         [](CDownloadItem& i) {
             // This command has its own key names: the patient ID goes out as StudyPatientID and
             // the study UID as StudyInstanceUID, unlike the series list above.
             i.PatientID = "P1";
             i.StudyUID = "1.2";
             i.StudyStatus = "READ";
         },
         Post("StudyPatientID=P1\r\nStudyInstanceUID=1.2\r\nStudyStatus=READ\r\n", 648),
         "?Command=648&Options=StudyPatientID%3DP1%0D%0AStudyInstanceUID%3D1.2%0D%0AStudyStatus%3DREAD%0D%0A"},
        {"preferences", DM_COMMAND_READ_USER_PREFERENCES,
         [](CDownloadItem& i) {
             i.PreferencesFileName = "Favorites.ini";
             i.UserName = "dr who";
         },
         Post("FileName=Favorites.ini\r\nUserName=dr who\r\n", 28745),
         "?Command=28745&Options=FileName%3DFavorites.ini%0D%0AUserName%3Ddr%20who%0D%0A"},
        {"urgent findings", DM_COMMAND_SEND_URGENT_FINDINGS,
         [](CDownloadItem& i) {
             // The study UID opens the params object and the fragment of BuildUrgentFindingsJson
             // follows it. "viewed":true is written although no field was set for it, and "true"
             // in ActionNeeded is sent without quotes.
             i.StudyUID = "1.2";
             i.Reason = "bleed";
             i.ActionNeeded = "true";
         },
         Post("UrgentJSON={\"params\":{\"studyUID\":\"1.2\", \"viewed\":true, \"reason\":\"bleed\", "
              "\"actionNeeded\":true}}\r\n",
              28749),
         "?Command=28749&Options=UrgentJSON%3D{%22params%22%3A{%22studyUID%22%3A%221.2%22%2C%20%22viewed%22%3Atrue"
         "%2C%20%22reason%22%3A%22bleed%22%2C%20%22actionNeeded%22%3Atrue}}%0D%0A"},
        {"hold", DM_COMMAND_SEND_HOLD_STUDY,
         [](CDownloadItem& i) {
             i.StudyUID = "1.2";
             // The same field has a different name in each message: HoldReason here, "reason" in
             // urgent findings and "callDiagnosis" in a discordance.
             i.Reason = "wait";
         },
         Post("StudyInstanceUID=1.2\r\nHoldReason=wait\r\n", 28747),
         "?Command=28747&Options=StudyInstanceUID%3D1.2%0D%0AHoldReason%3Dwait%0D%0A"},
        {"unhold", DM_COMMAND_SEND_UNHOLD_STUDY, [](CDownloadItem& i) { i.StudyUID = "1.2"; },
         Post("StudyInstanceUID=1.2\r\n", 28748), "?Command=28748&Options=StudyInstanceUID%3D1.2%0D%0A"},
        {"update message", DM_COMMAND_GET_UPDATE_MESSAGE, {}, "Command=112\r\nSize=0\r\n", "?Command=112"},
        {"discordance", DM_COMMAND_SEND_DISCORDANCE,
         [](CDownloadItem& i) {
             i.StudyUID = "1.2";
             // Reason, RadiologistCall and ActionNeeded are left empty in this case, and their
             // members are missing from the JSON instead of being sent as empty strings.
             i.Note = "n";
             i.CallUrgency = "high";
         },
         Post("DiscordanceJSON={\"params\":{\"studyUID\":\"1.2\", \"callMade\":true, \"viewed\":true, \"note\":\"n\", "
              "\"callUrgency\":\"high\"}}\r\n",
              28750),
         "?Command=28750&Options=DiscordanceJSON%3D{%22params%22%3A{%22studyUID%22%3A%221.2%22%2C%20%22callMade%22"
         "%3Atrue%2C%20%22viewed%22%3Atrue%2C%20%22note%22%3A%22n%22%2C%20%22callUrgency%22%3A%22high%22}}%0D%0A"},
        {"discordance viewed", DM_COMMAND_SEND_DISCORDANCE_VIEWED, [](CDownloadItem& i) { i.StudyUID = "1.2"; },
         Post("StudyInstanceUID=1.2\r\nviewed=true\r\n", 28750),
         "?Command=28750&Options=StudyInstanceUID%3D1.2%0D%0Aviewed%3Dtrue%0D%0A"},
        {"urgent viewed", DM_COMMAND_SEND_URGENT_FIND_VIEWED, [](CDownloadItem& i) { i.StudyUID = "1.2"; },
         Post("StudyInstanceUID=1.2\r\nviewed=true\r\n", 28749),
         "?Command=28749&Options=StudyInstanceUID%3D1.2%0D%0Aviewed%3Dtrue%0D%0A"},
        {"send", SEND_DCM_FILE, [](CDownloadItem& i) { i.ImageFilename = "/a/\"b\".dcm"; },
         "SEND_DCM_FILE=/a/\"b\".dcm\r\n", "SEND_DCM_FILE=/a/%22b%22.dcm%0D%0A"},
        {"send remote", SEND_DCM_FILE_REMOTE, [](CDownloadItem& i) { i.ImageFilename = "f"; },
         "SEND_DCM_FILE_REMOTE=f\r\n", "SEND_DCM_FILE_REMOTE=f%0D%0A"},
        {"forward", FORWARD_DCM_FILE, [](CDownloadItem& i) { i.ImageFilename = "f\r\nX=1"; },
         "DM_COMMAND_FORWARD_DCM_FILE=fX=1\r\n", "DM_COMMAND_FORWARD_DCM_FILE=fX=1%0D%0A"},
        {"print", DM_COMMAND_PRINT_DCM_FILE, [](CDownloadItem& i) { i.ImageFilename = "f"; },
         "DM_COMMAND_PRINT_DCM_FILE=f\r\n", "DM_COMMAND_PRINT_DCM_FILE=f%0D%0A"},
        {"media globs", DICOMDIR_GET_GLOBS, [](CDownloadItem& i) { i.MonitorIndex = 3; }, "GETGLOBS3", "GETGLOBS3"},
        {"media copy", DICOMDIR_COPY_SERIES,
         [](CDownloadItem& i) {
             // The media and file texts have no Command or Size. On GET the '=' after the key
             // stays raw and the value is escaped, so "A=B<" gives PatientID=A%3DB%3C.
             i.PatientID = "A=B<";
             i.StudyUID = "1.2";
             i.SeriesUID = "1.2.3";
         },
         "PatientID=A=B<\r\nStudyUID=1.2\r\nSeriesUID=1.2.3\r\n",
         "PatientID=A%3DB%3C%0D%0AStudyUID=1.2%0D%0ASeriesUID=1.2.3%0D%0A"},
        {"media remove", DICOMDIR_REMOVE_SERIES,
         [](CDownloadItem& i) {
             // The text has the same three lines as a media copy, so the two actions cannot be
             // told apart by it; the item's code makes the difference.
             i.PatientID = "P";
             i.StudyUID = "1";
             i.SeriesUID = "2";
         },
         "PatientID=P\r\nStudyUID=1\r\nSeriesUID=2\r\n", "PatientID=P%0D%0AStudyUID=1%0D%0ASeriesUID=2%0D%0A"},
        {"media remove all", DICOMDIR_REMOVE_ALL, [](CDownloadItem& i) { i.MonitorIndex = 0; }, "REMOVEALL0",
         "REMOVEALL0"},
        {"media import", DM_COMMAND_DICOMDIR_IMPORT_SERIES,
         [](CDownloadItem& i) {
             // An import starts with a line of its own, IMPORTSERIES, before the keys. No series
             // UID is set here and no line is written for it.
             i.PatientID = "P";
             i.StudyUID = "1";
         },
         "IMPORTSERIES\r\nPatientID=P\r\nStudyUID=1\r\n", "IMPORTSERIES%0D%0APatientID=P%0D%0AStudyUID=1%0D%0A"},
        {"media import globs", DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS, [](CDownloadItem& i) { i.MonitorIndex = 1; },
         "GETGLOBSIMPORT1", "GETGLOBSIMPORT1"},
    };
    for (const Golden& c : cases) {
        EXPECT_EQ(Prepared(c.code, c.setup, "POST"), c.post) << c.name;
        EXPECT_EQ(Prepared(c.code, c.setup, "GET"), c.get) << c.name;
    }
}

TEST(RequestPreparation, CodesWithoutARequestLeaveAnEmptyText)
{
    // These codes still return PREPARE_OK, which Prepared checks. The text must be cleared whether
    // or not the item has fields set.
    for (const int code : {0, 11, 13, 18, 22, 56, 57, 58, 59, 60, 61, 62, 100}) {
        EXPECT_EQ(Prepared(
                      code, [](CDownloadItem& i) { i.PatientID = "P"; }, "POST"),
                  "")
            << code;
        EXPECT_EQ(Prepared(code, {}, "GET"), "") << code;
    }
}

// ---- study lists ------------------------------------------------------------------------------

struct ListCase {
    const char* name;
    Setup setup;
    std::string options;  // the POST option text before the closing empty line
    // The value expected in WidenedSearch. It is true for any restricted search on an HTTP server,
    // even if the limit itself stays the same.
    bool widened;
};

TEST(RequestPreparation, StudyListOptionsOnAnHttpServer)
{
    // A restriction, such as a modality, status, body part, date or site, sets the widening in
    // motion; a patient name or a user type does not. FacilityText counts as a restriction but
    // adds no line to the request.
    const ListCase cases[] = {
        {"empty", {}, "", false},
        {"modality CT widens",
         [](CDownloadItem& i) {
             i.StudyModality = "CT";
             // The restricted search asks for ten times as many here: 100 becomes 1000. The steps
             // of this scale are in the MaximumResultsWidening test.
             i.MaximumResults = "100";
         },
         "MaximumResults=1000\r\nStudyModality=CT\r\n", true},
        {"ALL is no restriction",
         [](CDownloadItem& i) {
             // The modality line is still sent, but "ALL" filters nothing, so the limit stays 100.
             i.StudyModality = "ALL";
             i.MaximumResults = "100";
         },
         "MaximumResults=100\r\nStudyModality=ALL\r\n", false},
        {"restricted without a limit", [](CDownloadItem& i) { i.StudyBodyPart = "HEAD"; },
         "MaximumResults=4000\r\nStudyBodyPart=HEAD\r\n", true},
        {"restricted with an unreadable limit",
         [](CDownloadItem& i) {
             i.StudyStatus = "READ";
             // A restricted search whose limit is missing or cannot be read as a number asks for
             // 4000.
             i.MaximumResults = "many";
         },
         "MaximumResults=4000\r\nStudyStatus=READ\r\n", true},
        {"an unrestricted limit goes unchanged",
         [](CDownloadItem& i) {
             // Without a restriction the limit is not read as a number at all, so even this text
             // is passed on.
             i.MaximumResults = "many";
             i.PatientName = "DOE";
         },
         "MaximumResults=many\r\nPatientName=DOE\r\n", false},
        {"a site widens", [](CDownloadItem& i) { i.facility = CFacility("SiteA", ""); },
         "MaximumResults=4000\r\nStudyFacility=SiteA\r\n", true},
        {"a facility filter widens", [](CDownloadItem& i) { i.FacilityText = "AE1"; }, "MaximumResults=4000\r\n", true},
        {"every field in its order",
         [](CDownloadItem& i) {
             // From 4000 up the limit is left alone, which keeps this case about the order of the
             // lines.
             i.MaximumResults = "4000";
             i.PatientNameLike = "D*";
             i.PatientIDLike = "1*";
             // A study list sends this as StudyInstanceUID, while the series list uses the key
             // StudyUID.
             i.StudyUID = "1.2";
             i.StudyAccessionNumberLike = "A*";
             i.PatientName = "DOE";
             i.PatientID = "P1";
             i.PatientSex = "F";
             i.PatientDOB = "19800101";
             i.PatientAge = "44";
             i.StudyAccessionNumber = "A1";
             i.StudyStatus = "NEW";
             i.StudyModality = "MR";
             i.StudyBodyPart = "KNEE";
             i.StudyDescription = "desc";
             // With SearchByDate not set, the arrival date and the study date each keep their own
             // key.
             i.StudyArrivalDate = "20240102";
             i.StudyDate = "20240101";
             i.StudyTime = "1200";
             i.SocialSecurityNumber = "S1";
             i.SocialSecurityNumberLike = "S*";
             i.OtherID = "O1";
             i.PatientICN = "I1";
             i.PatientICNorDFN = "D1";
             i.QueryName = "Mine";
             i.SearchForGroup = "G";
             i.StudiesOriginTitle = "T";
             i.UserTypeForMyPatients = 1;
             i.UserKey = "U1";
             i.StudyPriority = "STAT";
             i.LocationName = "ER";
             i.facility = CFacility("SiteA", "");
         },
         "MaximumResults=4000\r\nPatientNameLike=D*\r\nPatientIDLike=1*\r\nStudyInstanceUID=1.2\r\n"
         "StudyAccessionNumberLike=A*\r\nPatientName=DOE\r\nPatientID=P1\r\nPatientSex=F\r\nPatientDOB=19800101\r\n"
         "PatientAge=44\r\nStudyAccessionNumber=A1\r\nStudyStatus=NEW\r\nStudyModality=MR\r\nStudyBodyPart=KNEE\r\n"
         "StudyDescription=desc\r\nStudyArrivalDate=20240102\r\nStudyDate=20240101\r\nStudyTime=1200\r\n"
         "SocialSecurityNumber=S1\r\nSocialSecurityNumberLike=S*\r\nOtherID=O1\r\nPatientICN=I1\r\n"
         "PatientICNorDFN=D1\r\nQuery=Mine\r\nSearchForGroup=G\r\nStudiesOriginTitle=T\r\nMyPatients=U1\r\n"
         "StudyPriority=STAT\r\nStudyOrderLocation=ER\r\nStudyFacility=SiteA\r\n",
         true},
        {"arrived within days",
         [](CDownloadItem& i) {
             // The value 2 switches the date options from the performed to the arrival keys. Days
             // win over hours, and either wins over a fixed date, so just
             // StudiesArrivedWithinDays=3 is written.
             i.SearchByDate = 2;
             i.StudyLastDays = "3";
             i.StudyLastHours = "5";
             i.StudyDate = "20240101";
             i.MaximumResults = "4000";
         },
         "MaximumResults=4000\r\nStudiesArrivedWithinDays=3\r\n", true},
        {"performed within hours",
         [](CDownloadItem& i) {
             // With no days set, the hours are used and the study date is dropped. SearchByDate is
             // not set, so the key speaks of performed studies.
             i.StudyLastHours = "5";
             i.StudyDate = "20240101";
             i.MaximumResults = "4000";
         },
         "MaximumResults=4000\r\nStudiesPerformedWithinHours=5\r\n", true},
        {"arrival date and time, arrival date twice",
         [](CDownloadItem& i) {
             // In arrival mode StudyDate is sent as StudyArrivalDate too. The item's own arrival
             // date is not replaced, so the key appears twice, with 20240102 first, and the time
             // becomes StudyArrivalTime.
             i.SearchByDate = 2;
             i.StudyArrivalDate = "20240102";
             i.StudyDate = "20240101";
             i.StudyTime = "0800-1200";
             i.MaximumResults = "4000";
         },
         "MaximumResults=4000\r\nStudyArrivalDate=20240102\r\nStudyArrivalDate=20240101\r\n"
         "StudyArrivalTime=0800-1200\r\n",
         true},
        {"performed time alone",
         [](CDownloadItem& i) {
             // A time without a date is enough to count as a restriction. The limit of 5000 is
             // above the range that is raised.
             i.StudyTime = "1200";
             i.MaximumResults = "5000";
         },
         "MaximumResults=5000\r\nStudyTime=1200\r\n", true},
        {"physician group", [](CDownloadItem& i) { i.UserTypeForMyPatients = 6; }, "SearchForGroup=PHYSICIAN\r\n",
         false},
        {"other user types write nothing",
         [](CDownloadItem& i) {
             // In these cases type 1 sends the user key and type 6 sends the fixed group
             // PHYSICIAN; for type 2 the key is ignored.
             i.UserTypeForMyPatients = 2;
             i.UserKey = "U1";
         },
         "", false},
        {"line ends in a value add no line", [](CDownloadItem& i) { i.PatientName = "DOE\r\nStudyStatus=READ\n\0"; },
         "PatientName=DOEStudyStatus=READ\r\n", false},
    };
    for (const ListCase& c : cases) {
        // The item is made here and not through Prepared, because WidenedSearch has to be read
        // from it afterwards.
        CDownloadItem item(REQUEST_GLOBA);
        if (c.setup)
            c.setup(item);
        ASSERT_EQ(CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_HTTP, item, "POST"), PREPARE_OK) << c.name;
        // The added line end is the empty line that closes a study list on POST; Size counts it.
        EXPECT_EQ(item.RequestText, Post(c.options + "\r\n")) << c.name;
        EXPECT_EQ(item.WidenedSearch, c.widened) << c.name;
    }
    // The update code builds the same request with the same widening. Size is 21 for the raised
    // limit line, 18 for the modality line and 2 for the closing line end, 41 in all.
    CDownloadItem edge(REQUEST_GLOBA_FOR_UPDATE);
    edge.StudyModality = "CT";
    edge.MaximumResults = "100";
    CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_HTTP, edge, "POST");
    EXPECT_EQ(edge.RequestText.substr(0, 22), "Command=262\r\nSize=41\r\n");
    CDownloadItem empty(REQUEST_GLOBA);
    CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_HTTP, empty, "POST");
    // With no options the closing line end remains, so Size is 2 and not 0.
    EXPECT_EQ(empty.RequestText, "Command=262\r\nSize=2\r\n\r\n");
}

TEST(RequestPreparation, MaximumResultsWidening)
{
    // Below 4000 the numbers follow wanted * (10.23 - 0.0023 * wanted), cut to a whole number: 500
    // * 9.08 = 4540 and 2000 * 5.63 = 11260. The factor shrinks as the limit grows, so 3999 asks
    // for less than 2000 does. For "250abc" the leading 250 is used, giving 2413.
    const std::pair<const char*, const char*> cases[] = {
        {"10", "102"},    {"100", "1000"},  {"500", "4540"}, {"1000", "7930"}, {"2000", "11260"},  {"3999", "4128"},
        {"4000", "4000"}, {"5000", "5000"}, {"1", "10"},     {"0", "0"},       {"250abc", "2413"},
    };
    for (const auto& [wanted, sent] : cases) {
        CDownloadItem item(REQUEST_GLOBA);
        // The modality is the restriction that sets off the widening; without it the limit would
        // be sent as it was written.
        item.StudyModality = "CT";
        item.MaximumResults = wanted;
        CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_HTTP, item, "POST");
        EXPECT_EQ(item.RequestText, Post(std::string("MaximumResults=") + sent + "\r\nStudyModality=CT\r\n\r\n"))
            << wanted;
    }
    // Only HTTP servers are asked for more.
    CDownloadItem json(REQUEST_GLOBA);
    json.StudyModality = "CT";
    json.MaximumResults = "100";
    CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_JSON, json, "POST");
    EXPECT_EQ(json.RequestText, Post("MaximumResults=100\r\nStudyModality=CT\r\n\r\n"));
    EXPECT_FALSE(json.WidenedSearch);
}

TEST(RequestPreparation, StudyListOnAGetServerEscapesEveryValueForTheUrl)
{
    CDownloadItem item(REQUEST_GLOBA);
    item.MaximumResults = "100";
    // Unescaped, '&' would end the Options value, '#' would cut off the rest of the URL, and '+'
    // could be read as a blank.
    item.PatientName = "O'Brien & Co #1+2?";
    item.PatientID = "A=B%";
    item.StudyModality = "CT\tMR";
    item.StudyDate = ">20240101";
    // The 8-bit byte is escaped as it is, to %FC, with no conversion to UTF-8. The description is
    // also sent before the study date, although it is set after it: the builder's order counts,
    // not the caller's.
    item.StudyDescription = "M\xFC"
                            "ller <x> \"q\"";
    item.UserTypeForMyPatients = 1;
    // Sent as MyPatient on GET, where POST has MyPatients. The GET text then ends with this line's
    // %0D%0A and has no closing empty line.
    item.UserKey = "U 1";
    ASSERT_EQ(CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_HTTP, item, "GET"), PREPARE_OK);
    EXPECT_EQ(item.RequestText,
              "?Command=262&Options=MaximumResults%3D1000%0D%0APatientName%3DO%27Brien%20%26%20Co%20%231%2B2%3F%0D%0A"
              "PatientID%3DA%3DB%25%0D%0AStudyModality%3DCT%09MR%0D%0AStudyDescription%3DM%FCller%20%3Cx%3E%20%22q%22"
              "%0D%0AStudyDate%3D%3E20240101%0D%0AMyPatient%3DU%201%0D%0A");
    EXPECT_TRUE(item.WidenedSearch);

    CDownloadItem group(REQUEST_GLOBA);
    group.UserTypeForMyPatients = 6;
    CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_HTTP, group, "GET");
    EXPECT_EQ(group.RequestText, "?Command=262&Options=SearchForGroup%3DPHYSICIAN%0D%0A");
}

struct ValidationCase {
    const char* name;
    Setup setup;
    // Expected results per server type: 0 accepts the query, 1 means a field the server type does
    // not support, 2 means a key and name pair of which the needed half is missing.
    int http, dicom, offline, json;
};

TEST(RequestPreparation, ValidationPerServerType)
{
    // For location, site and origin, an HTTP server needs the name and a JSON server the key; the
    // other half alone gives 2. The DICOM type refuses every case but the plain one, and the
    // offline type also accepts a workflow status and a priority.
    const ValidationCase cases[] = {
        {"plain", [](CDownloadItem& i) { i.PatientName = "DOE"; }, 0, 0, 0, 0},
        {"workflow status", [](CDownloadItem& i) { i.WorkflowStatus = 1; }, 1, 1, 0, 0},
        {"search by date 3", [](CDownloadItem& i) { i.SearchByDate = 3; }, 1, 1, 1, 0},
        {"search by date 2", [](CDownloadItem& i) { i.SearchByDate = 2; }, 0, 1, 1, 0},
        {"priority", [](CDownloadItem& i) { i.StudyPriority = "STAT"; }, 0, 1, 0, 0},
        {"group", [](CDownloadItem& i) { i.SearchForGroup = "G"; }, 0, 1, 1, 1},
        {"location name alone", [](CDownloadItem& i) { i.LocationName = "ER"; }, 0, 1, 1, 2},
        {"location key alone", [](CDownloadItem& i) { i.LocationKey = "7"; }, 2, 1, 1, 0},
        {"site key alone", [](CDownloadItem& i) { i.SiteKey = "7"; }, 2, 1, 1, 0},
        {"facility alone", [](CDownloadItem& i) { i.facility = CFacility("SiteA", ""); }, 0, 1, 1, 2},
        {"origin key alone", [](CDownloadItem& i) { i.StudiesOriginKey = "7"; }, 2, 1, 1, 0},
        {"origin title alone", [](CDownloadItem& i) { i.StudiesOriginTitle = "T"; }, 0, 1, 1, 2},
        {"user key", [](CDownloadItem& i) { i.UserKey = "U"; }, 0, 1, 1, 0},
        {"location both",
         [](CDownloadItem& i) {
             // With both halves set, HTTP and JSON each find the one they need. DICOM and offline
             // still refuse, as they do not support the field at all.
             i.LocationKey = "7";
             i.LocationName = "ER";
         },
         0, 1, 1, 0},
        {"unsupported before inconsistent",
         [](CDownloadItem& i) {
             // On HTTP this query has both faults, and the unsupported field is the one reported.
             i.WorkflowStatus = 1;
             i.LocationKey = "7";
         },
         1, 1, 1, 0},
    };
    for (const ValidationCase& c : cases) {
        CDownloadItem item(REQUEST_GLOBA);
        c.setup(item);
        EXPECT_EQ(CDownloadManager::ValidateGlobaQuery(DOWNLOAD_SERVER_HTTP, item), c.http) << c.name;
        EXPECT_EQ(CDownloadManager::ValidateGlobaQuery(DOWNLOAD_SERVER_DICOM, item), c.dicom) << c.name;
        EXPECT_EQ(CDownloadManager::ValidateGlobaQuery(DOWNLOAD_SERVER_OFFLINE, item), c.offline) << c.name;
        EXPECT_EQ(CDownloadManager::ValidateGlobaQuery(DOWNLOAD_SERVER_JSON, item), c.json) << c.name;
        // Server types outside the four known ones refuse every query, even the plain one.
        EXPECT_EQ(CDownloadManager::ValidateGlobaQuery(0, item), 1) << c.name;
        EXPECT_EQ(CDownloadManager::ValidateGlobaQuery(5, item), 1) << c.name;
    }
}

TEST(RequestPreparation, ARefusedQueryWritesNothing)
{
    CDownloadItem item(REQUEST_GLOBA);
    item.RequestText = "before";
    // This would raise the limit if the query were accepted. WidenedSearch staying false shows
    // that validation comes before any change to the item.
    item.StudyModality = "CT";
    item.LocationKey = "7";
    EXPECT_EQ(CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_HTTP, item, "POST"), PREPARE_INCONSISTENT_QUERY);
    EXPECT_EQ(item.RequestText, "before");
    EXPECT_FALSE(item.WidenedSearch);
    // The server type is refused before the unmatched location key matters, so the result is the
    // other error.
    EXPECT_EQ(CDownloadManager::PrepareRequest(0, item, "POST"), PREPARE_UNSUPPORTED_FIELD);
    EXPECT_EQ(item.RequestText, "before");
    // Only study lists are validated.
    CDownloadItem series(REQUEST_GLOBB);
    // In a study list this field is refused for HTTP; here even the unknown server type 0 does not
    // matter.
    series.WorkflowStatus = 1;
    EXPECT_EQ(CDownloadManager::PrepareRequest(0, series, "POST"), PREPARE_OK);
}

TEST(RequestPreparation, EveryItemOfAChainGetsItsOwnText)
{
    CDownloadItem head(REQUEST_IMAGE_REGULAR);
    head.ImageSopUID = "1";
    auto second = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
    second->ImageSopUID = "2";
    auto third = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
    third->ImageSopUID = "3";
    // The chain is linked from its tail: once second is moved into head, the local pointer is
    // empty and third could no longer be attached through it.
    second->SetNext(std::move(third));
    head.SetNext(std::move(second));
    // One call on the head prepares the whole chain. The loop below reads each item's own text.
    ASSERT_EQ(CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_JSON, head, "POST"), PREPARE_OK);
    int n = 1;
    for (const CDownloadItem* item = &head; item != nullptr; item = item->GetNext(), ++n) {
        EXPECT_EQ(item->RequestText, Post("PatientID=\r\nImageSopUID=" + std::to_string(n) +
                                              "\r\nImageFilename=\r\nImageType=\r\nImageQuality=\r\n",
                                          897));
    }
    // Counting starts at 1 and goes up once per item, so 4 means that all three were visited.
    EXPECT_EQ(n, 4);
}

// ---- JSON fragments ---------------------------------------------------------------------------

Json::Value ParseJson(const std::string& text)
{
    Json::CharReaderBuilder builder;
    // newCharReader returns an object that the caller must delete, hence the unique_ptr.
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // A text that is not valid JSON fails the test here, with the parser's message and the text
    // itself in the output.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors << "\n" << text;
    return root;
}

// The JSON value of a prepared request's one line: POST as it stands, GET decoded.
Json::Value RequestJson(const std::string& text, const char* key)
{
    const std::size_t start = text.find(key);
    EXPECT_NE(start, std::string::npos);
    std::string line = text.substr(start + std::string(key).size());
    // An escaped '=' right after the key marks a GET text. Decoding starts at index 3 to step over
    // it.
    if (line.rfind("%3D", 0) == 0) {
        std::string decoded;
        for (std::size_t i = 3; i < line.size(); ++i) {
            if (line[i] == '%' && i + 2 < line.size()) {
                // The two hex digits become one byte, so %22 gives a double quote. Skipping 2 here
                // and 1 in the loop moves past the whole escape.
                decoded += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += line[i];
            }
        }
        line = decoded;
    } else {
        // On POST the '=' is raw and is the one character to drop.
        line = line.substr(1);
    }
    EXPECT_GE(line.size(), 2u);
    // The JSON option is the last line of the text, so the rest after the key must end with its
    // line end, which is cut off before parsing.
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    return ParseJson(line.substr(0, line.size() - 2));
}

TEST(RequestPreparation, JsonFragmentsKeepHostileTextsInsideTheirStrings)
{
    // The text tries to close its string and its object and to add a false "viewed". It also holds
    // a backslash, a line end, markup characters and a two-byte UTF-8 character.
    const std::string hostile = "a\"b\\c\r\nd}, \"viewed\":false, {\"x\":'<&>'\xC2\xB2";
    CDownloadItem item(DM_COMMAND_SEND_DISCORDANCE);
    item.StudyUID = "1.2\"}";
    item.Reason = hostile;
    // The explicit length keeps the zero byte inside the text, where a plain literal would stop,
    // and 22 takes in the literal's closing zero as well. Zero bytes are dropped from the JSON, so
    // the note reads back as "line twoend" at its end.
    item.Note = std::string("line one\nline two\0end", 22);
    item.CallUrgency = hostile;
    item.RadiologistCall = "\"}";
    // This starts like a bare literal but is not one as a whole, so it must be written as a string
    // and not as two members.
    item.ActionNeeded = "true, \"injected\":1";
    for (const char* verb : {"POST", "GET"}) {
        CDownloadItem copy(DM_COMMAND_SEND_DISCORDANCE);
        copy.StudyUID = item.StudyUID;
        copy.Reason = item.Reason;
        copy.Note = item.Note;
        copy.CallUrgency = item.CallUrgency;
        copy.RadiologistCall = item.RadiologistCall;
        copy.ActionNeeded = item.ActionNeeded;
        ASSERT_EQ(CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_JSON, copy, verb), PREPARE_OK);
        const Json::Value root = RequestJson(copy.RequestText, "DiscordanceJSON");
        const Json::Value& params = root["params"];
        // A second member beside "params" would mean that a value had closed the object early.
        EXPECT_EQ(root.getMemberNames().size(), 1u) << verb;
        EXPECT_EQ(params["studyUID"].asString(), "1.2\"}") << verb;
        EXPECT_TRUE(params["callMade"].asBool());
        EXPECT_TRUE(params["viewed"].asBool()) << verb;
        EXPECT_EQ(params["callDiagnosis"].asString(), hostile) << verb;
        EXPECT_EQ(params["note"].asString(), "line one\nline twoend") << verb;
        EXPECT_EQ(params["callUrgency"].asString(), hostile) << verb;
        EXPECT_EQ(params["radCall"].asString(), "\"}") << verb;
        EXPECT_EQ(params["actionNeeded"].asString(), "true, \"injected\":1") << verb;
        EXPECT_FALSE(params.isMember("injected")) << verb;
        // PrepareRequest also keeps the fragment on the item, without the study UID and the params
        // wrapper.
        EXPECT_EQ(copy.DiscordanceJson, CDownloadManager::BuildDiscordanceJson(&copy));
        // No raw line end can end the option line early.
        const auto lineFeeds = std::count(copy.RequestText.begin(), copy.RequestText.end(), '\n');
        // The three line feeds on POST end the Command, Size and option lines. On GET every line
        // end is escaped, so there are none.
        EXPECT_EQ(lineFeeds, std::string(verb) == "GET" ? 0 : 3) << verb;
    }
}

TEST(RequestPreparation, JsonLiteralsStayBareAndOtherValuesBecomeStrings)
{
    // A value stays bare only if the whole of it is a JSON literal or number. JSON allows neither
    // a leading zero nor a point without digits after it, so "01" and "1." are quoted. The nullptr
    // marks a value that is left out.
    const std::pair<const char*, const char*> cases[] = {
        {"true", "true"},   {"false", "false"}, {"null", "null"}, {"12", "12"},  {"-0.5e3", "-0.5e3"},
        {"yes", "\"yes\""}, {"01", "\"01\""},   {"1.", "\"1.\""}, {"", nullptr}, {"true}", "\"true}\""},
    };
    for (const auto& [value, written] : cases) {
        CDownloadItem item;
        item.ActionNeeded = value;
        item.IsUrgent = value;
        // "viewed":true is written in any case, so an empty value leaves just that member and no
        // trailing comma.
        const std::string expected = written == nullptr ? "\"viewed\":true"
                                                        : std::string("\"viewed\":true, \"actionNeeded\":") + written +
                                                              ", \"isUrgent\":" + written;
        EXPECT_EQ(CDownloadManager::BuildUrgentFindingsJson(&item), expected) << value;
    }
    CDownloadItem all;
    all.Reason = "r";
    all.Note = "n";
    all.ActionNeeded = "false";
    all.IsUrgent = "true";
    EXPECT_EQ(CDownloadManager::BuildUrgentFindingsJson(&all),
              "\"viewed\":true, \"reason\":\"r\", \"note\":\"n\", \"actionNeeded\":false, \"isUrgent\":true");
    // The same item now gives the discordance fragment: the reason moves to "callDiagnosis", and
    // IsUrgent, though still set, is not written.
    all.CallUrgency = "c";
    all.RadiologistCall = "d";
    EXPECT_EQ(CDownloadManager::BuildDiscordanceJson(&all),
              "\"callMade\":true, \"viewed\":true, \"callDiagnosis\":\"r\", \"note\":\"n\", \"callUrgency\":\"c\", "
              "\"radCall\":\"d\", \"actionNeeded\":false");
    // Both builders answer a null item with an empty fragment.
    EXPECT_EQ(CDownloadManager::BuildDiscordanceJson(nullptr), "");
    EXPECT_EQ(CDownloadManager::BuildUrgentFindingsJson(nullptr), "");
    // A fragment has no braces of its own, so they are added to make it an object that can be
    // parsed.
    const Json::Value parsed = ParseJson("{" + CDownloadManager::BuildDiscordanceJson(&all) + "}");
    // This also proves that false was written bare, as JsonCpp does not convert a string to a
    // bool.
    EXPECT_FALSE(parsed["actionNeeded"].asBool());
}

}  // namespace
