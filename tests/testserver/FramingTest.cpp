// Requests as the viewer frames them are accepted; malformed ones get 400 and a log entry.

#include "tests/testserver/ServerFixture.h"

namespace vqtest {
namespace {

// One POST with its body written out byte for byte, so that rows can break the framing in ways the
// Framed helper would not.
struct PostCase {
    const char* what;
    std::string body;
    const char* contentType;
    long status;
    const char* firstType;  // record type of the answer's first record (200 only)
};

class FramingTest : public ServerTest {};

// Size counts the bytes after the Size line, with two for each CR LF: "A=1\r\nB=22\r\n" is 5 + 6 =
// 11, so 12 and 10 are refused. The closing empty line of a study list counts too: 21 + 18 + 2 =
// 41. Log-on and log-off have no Size line and differ in their line end, LF for the first and CR
// LF for the second.
TEST_F(FramingTest, PostBodiesAreCheckedStrictly)
{
    const std::string imageName = server->Holdings().Studies().front().series.front().objects.front().objectName;
    const std::string imageSop = server->Holdings().Studies().front().series.front().objects.front().sopInstanceUID;
    const std::string patient = server->Holdings().Studies().front().patientID;
    // Good framing and a known command are separate matters: the unknown command 777 gets 200 with
    // an Error record when its framing is right, and 400 when it is not. The row with
    // "ImageList=a=b" has the right Size of 13; it fails because a last line without CR LF is
    // allowed for command 897 but not for 640.
    const PostCase cases[] = {
        {"log-on as sent", "Command=1\n", "application/binary", 200, "Logon"},
        {"log-off as sent", "Command=4\r\n", "application/binary", 200, "Logoff"},
        {"command without options", "Command=28751\r\nSize=0\r\n", "application/binary", 200, "StudyStatus"},
        {"location request", "Command=1155\r\nSize=28\r\nGetPatientLocationData=YES\r\n", "application/binary", 200,
         "FacilityList"},
        {"study list with the closing empty line",
         "Command=262\r\nSize=41\r\nMaximumResults=1000\r\nStudyModality=CT\r\n\r\n", "application/binary", 200,
         "PatientList"},
        {"empty study-list query", "Command=262\r\nSize=2\r\n\r\n", "application/binary", 200, "PatientList"},
        {"two options A=1 and B=22", "Command=777\r\nSize=11\r\nA=1\r\nB=22\r\n", "application/binary", 200, "Error"},
        {"change check", "Command=112\r\nSize=0\r\n", "application/binary", 200, "CheckUpdates"},
        {"image list without its last line end",
         Framed(897, "PatientID=" + patient + "\r\nImageType=dcm\r\nImageQuality=High\r\nImageList=" + imageSop + "=" +
                         imageName),
         "application/binary", 200, "ImageFile"},
        {"empty request text", "", "application/binary", 200, "Error"},
        {"Size larger than the options", "Command=777\r\nSize=12\r\nA=1\r\nB=22\r\n", "application/binary", 400, ""},
        {"Size smaller than the options", "Command=777\r\nSize=10\r\nA=1\r\nB=22\r\n", "application/binary", 400, ""},
        {"option line without CR LF", "Command=777\r\nSize=9\r\nA=1\r\nB=22", "application/binary", 400, ""},
        {"option line ended by a bare LF", "Command=777\r\nSize=10\r\nA=1\r\nB=22\n", "application/binary", 400, ""},
        {"image list line in another command", "Command=640\r\nSize=13\r\nImageList=a=b", "application/binary", 400,
         ""},
        {"option line without =", "Command=777\r\nSize=6\r\nA=1\r\nB\r\n", "application/binary", 400, ""},
        {"log-on with CR LF", "Command=1\r\n", "application/binary", 400, ""},
        {"log-on with a Size line", "Command=1\r\nSize=0\r\n", "application/binary", 400, ""},
        {"log-off with a bare LF", "Command=4\n", "application/binary", 400, ""},
        {"no Size line", "Command=28751\r\n", "application/binary", 400, ""},
        {"Command line with a bare LF", "Command=28751\nSize=0\r\n", "application/binary", 400, ""},
        {"form content type", "Command=28751\r\nSize=0\r\n", "application/x-www-form-urlencoded", 400, ""},
    };
    // All rows share this cookie. The second row logs off, and the rows after it still expect
    // their usual answers.
    const std::string cookie = LogOn();
    for (const PostCase& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest request;
        request.url = server->Url();
        request.body = c.body;
        request.contentType = c.contentType;
        request.cookie = cookie;
        const HttpReply reply = Send(request);
        // A refused request must still get a proper HTTP answer; a connection that is simply
        // closed would fail here.
        ASSERT_EQ(reply.code, CURLE_OK);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 200) {
            const std::vector<ReadRecord> records = Records(reply);
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records.front().type, c.firstType);
        }
        // Requests go out one after another, so the last log entry belongs to this row. The log
        // must keep the body exactly as sent, malformed ones included.
        const std::vector<vqserver::LogEntry> log = server->RequestLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().body, c.body);
        EXPECT_EQ(log.back().status, c.status);
        if (c.status == 400) {
            // A refused request must leave a reason in the log, whose wording is left open.
            EXPECT_FALSE(log.back().note.empty());
        }
    }
}

// One GET query. A null options skips the check of the decoded text, while "" demands that it is
// empty.
struct GetCase {
    const char* what;
    std::string query;  // after the servlet path and "/"
    long status;
    const char* firstType;
    const char* options;  // the option text the server read (200 only)
};

// The option text comes URL-encoded and without a Size: %3D is "=", %0D%0A is CR LF and a plus
// sign is a blank. So "Note%3Da+b%0D%0A" must reach the server as "Note=a b\r\n". An option line
// needs its CR LF here too, as the row with "A%3D1" shows, but the location request (1155) is
// accepted without it.
TEST_F(FramingTest, GetQueriesAreDecodedAsByAServletContainer)
{
    const vqserver::CatalogueStudy& study = server->Holdings().Studies().front();
    const GetCase cases[] = {
        {"log-on", "?Command=1&Options=", 200, "Logon", ""},
        {"log-off", "?Command=4&Options=", 200, "Logoff", ""},
        {"location request as the viewer sends it", "?Command=1155&Options=GetPatientLocationData%3DYES", 200,
         "FacilityList", "GetPatientLocationData=YES"},
        {"entity list with nothing after the command", "?Command=2179", 200, "ApplicationEntityList", ""},
        {"change check with nothing after the command", "?Command=112", 200, "CheckUpdates", ""},
        {"features", "?Command=39321&Options=", 200, "Features", ""},
        {"two options A=1 and B=22", "?Command=777&Options=A%3D1%0D%0AB%3D22%0D%0A", 200, "Error", "A=1\r\nB=22\r\n"},
        {"an escaped equals sign inside a value, a plus sign as a blank",
         "?Command=777&Options=PatientID%3DA%3DB%0D%0ANote%3Da+b%0D%0A", 200, "Error", "PatientID=A=B\r\nNote=a b\r\n"},
        {"series list",
         "?Command=640&Options=PatientID%3D" + study.patientID + "%0D%0AStudyUID%3D" + study.studyUID +
             "%0D%0AMonitorID%3D0%0D%0A",
         200, "StudyInformation", nullptr},
        {"empty request text", "", 200, "Error", ""},
        {"option line without CR LF", "?Command=777&Options=A%3D1", 400, "", ""},
        {"no command", "?Options=A%3D1%0D%0A", 400, "", ""},
        {"log-on with options", "?Command=1&Options=A%3D1%0D%0A", 400, "", ""},
    };
    const std::string cookie = LogOn();
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = Get(*server, c.query, cookie);
        ASSERT_EQ(reply.code, CURLE_OK);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        // Refused requests end here: the HTML frame and the records are checked for status 200
        // alone.
        if (c.status != 200)
            continue;
        // Answers to GET are wrapped in HTML. The 18 characters are the 17 of the three tags and
        // the CR after them.
        ASSERT_EQ(reply.body.compare(0, 18, "<html><body><pre>\r"), 0) << reply.body.substr(0, 40);
        bool complete = false;
        // The wrapper has to come off before the text can be read as records, so ReadRecords is
        // called directly on the stripped body.
        const std::vector<ReadRecord> records = ReadRecords(StripPre(reply.body), complete);
        EXPECT_TRUE(complete);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().type, c.firstType);
        if (c.options != nullptr) {
            EXPECT_EQ(server->RequestLog().back().options, c.options);
        }
    }
}

// An address outside the servlet path gives 404, while the right address with the wrong method or
// form gives 400.
TEST_F(FramingTest, RequestsElsewhereThanTheServletAreRefused)
{
    HttpRequest request;
    request.url = server->BaseUrl() + "/other";
    request.body = "Command=1\n";
    EXPECT_EQ(Send(request).status, 404);
    request.method = "GET";
    // The query is a valid log-on, so the path alone can be the reason for the 404.
    request.url = server->BaseUrl() + "/other/?Command=1&Options=";
    EXPECT_EQ(Send(request).status, 404);
    // The servlet takes POST at its path and GET below it, nothing else.
    for (const auto& [method, url] : std::vector<std::pair<std::string, std::string>>{
             {"GET", server->Url() + "?Command=1&Options="}, {"POST", server->Url() + "/"}}) {
        // The request object is reused, so the POST to the path with a slash still carries the
        // valid body "Command=1\n"; its address is all that is wrong with it.
        request.method = method;
        request.url = url;
        EXPECT_EQ(Send(request).status, 400) << method << " " << url;
    }
}

}  // namespace
}  // namespace vqtest
