// Prepared request texts sent with plain libcurl to the archive test server, by POST and by
// GET: the server's request log must show every option line with the value as it was set.

#include "cache/DownloadItem.h"
#include "net/DownloadManager.h"
#include "tests/testserver/ServerFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The vector keeps the order and any repeated key, so comparing two results also checks the
// sequence of option lines. Empty lines are skipped, which drops the blank line that closes a POST
// study list.
Pairs SplitOptions(const std::string& options)
{
    Pairs pairs;
    std::size_t pos = 0;
    while (pos < options.size()) {
        std::size_t end = options.find("\r\n", pos);
        // A last line without a line end runs to the end of the text; the step to end + 2 then
        // passes the size and stops the loop.
        if (end == std::string::npos)
            end = options.size();
        const std::string line = options.substr(pos, end - pos);
        if (!line.empty()) {
            // Cutting at the first '=' leaves later ones in the value: "PatientID=A=B" gives
            // "PatientID" and "A=B". A line without '=' becomes a key with an empty value.
            const std::size_t eq = line.find('=');
            pairs.emplace_back(line.substr(0, eq), eq == std::string::npos ? std::string() : line.substr(eq + 1));
        }
        pos = end + 2;
    }
    return pairs;
}

// Prepare builds an item and its request text, and Send passes that text to the fixture's server,
// so a test compares what was set with what the server logged.
class RequestOnServer : public vqtest::ServerTest {
protected:
    // Sends the item's prepared text as the download thread does and returns the server's log
    // entry of it.
    vqserver::LogEntry Send(const CDownloadItem& item, bool get)
    {
        // The tests send several requests to one server. Clearing first makes the single entry
        // expected below belong to this request.
        server->ClearLog();
        vqtest::HttpRequest request;
        if (get) {
            request.method = "GET";
            // The GET text becomes part of the URL as it stands, so anything the builder left
            // unescaped would be read as URL syntax. POST carries the same kind of text as the
            // body.
            request.url = server->Url() + "/" + item.RequestText;
        } else {
            request.url = server->Url();
            request.body = item.RequestText;
        }
        // The curl code covers the transfer alone; whether the server could read the request shows
        // in the logged status below.
        const vqtest::HttpReply reply = vqtest::Send(request);
        EXPECT_EQ(reply.code, CURLE_OK);
        const std::vector<vqserver::LogEntry> log = server->RequestLog();
        EXPECT_EQ(log.size(), 1u);
        // EXPECT lets the function go on after a failure, and ASSERT cannot be used where a value
        // is returned, so an empty log has to be caught before front().
        if (log.empty())
            return {};
        EXPECT_NE(log.front().status, 400) << log.front().note;
        return log.front();
    }

    static std::unique_ptr<CDownloadItem> Prepare(int code, bool get, const std::function<void(CDownloadItem&)>& fill)
    {
        auto item = std::make_unique<CDownloadItem>(code);
        fill(*item);
        // The verb is fixed here because the text differs by verb; Send must get the same flag.
        // The fields are filled first, since the text is built from them.
        EXPECT_EQ(CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_HTTP, *item, get ? "GET" : "POST"), PREPARE_OK);
        return item;
    }
};

// Values that a careless request builder would break: the protocol's separators, URL
// separators, escapes that look decoded already, blanks and 8-bit bytes.
const std::string kAwkward[] = {
    "A=B",
    "50%",
    "%3D",
    "Tom & Jerry",
    "C++",
    "#1",
    "a b  c",
    "M\xFC"
    "ller \xC3\xA9",
    "'quoted' \"too\"",
    "<x>",
    "a?b",
};

// Every awkward value is used once, each in a field that is sent under its own key, so a wrong
// escape shows up as one differing pair.
TEST_F(RequestOnServer, StudyListValuesArriveAsTheyWereSet)
{
    for (const bool get : {false, true}) {
        auto item = Prepare(REQUEST_GLOBA, get, [](CDownloadItem& i) {
            // The one value that changes on the way: the modality restricts the search, so the
            // limit of 100 is raised to 1000 and WidenedSearch is set.
            i.MaximumResults = "100";
            i.PatientNameLike = kAwkward[7];
            i.PatientIDLike = kAwkward[1];
            i.PatientName = kAwkward[3];
            i.PatientID = kAwkward[0];
            i.PatientDOB = kAwkward[2];
            i.StudyModality = "CT\tMR";
            i.StudyDescription = kAwkward[4] + kAwkward[5];
            i.StudyDate = ">20200101";
            i.OtherID = kAwkward[6];
            i.QueryName = kAwkward[8];
            i.SearchForGroup = kAwkward[9];
            i.StudiesOriginTitle = kAwkward[10];
            // User type 1 makes the user key go out as an option of its own, named "MyPatients" on
            // POST but "MyPatient" on GET.
            i.UserTypeForMyPatients = 1;
            i.UserKey = "user=1&x";
            i.LocationName = "ER #2";
        });
        const vqserver::LogEntry entry = Send(*item, get);
        EXPECT_EQ(entry.command, 262);
        const Pairs expected = {
            {"MaximumResults", "1000"},
            {"PatientNameLike", kAwkward[7]},
            {"PatientIDLike", kAwkward[1]},
            {"PatientName", kAwkward[3]},
            {"PatientID", kAwkward[0]},
            {"PatientDOB", kAwkward[2]},
            {"StudyModality", "CT\tMR"},
            {"StudyDescription", kAwkward[4] + kAwkward[5]},
            {"StudyDate", ">20200101"},
            {"OtherID", kAwkward[6]},
            {"Query", kAwkward[8]},
            {"SearchForGroup", kAwkward[9]},
            {"StudiesOriginTitle", kAwkward[10]},
            {get ? "MyPatient" : "MyPatients", "user=1&x"},
            {"StudyOrderLocation", "ER #2"},
        };
        EXPECT_EQ(SplitOptions(entry.options), expected) << (get ? "GET" : "POST");
        EXPECT_TRUE(item->WidenedSearch);
    }
}

TEST_F(RequestOnServer, RequestsOfOneStudyCarryTheirValues)
{
    for (const bool get : {false, true}) {
        for (const std::string& awkward : kAwkward) {
            // The lambdas below capture this by reference, which is fine because Prepare runs them
            // before it returns.
            const std::string& value = awkward;
            auto series = Prepare(REQUEST_GLOBB, get, [&value](CDownloadItem& i) {
                i.PatientID = value;
                i.StudyUID = "1.2.840.99";
                i.MonitorIndex = 1;
            });
            vqserver::LogEntry entry = Send(*series, get);
            EXPECT_EQ(entry.command, 640);
            EXPECT_EQ(SplitOptions(entry.options),
                      (Pairs{{"PatientID", value}, {"StudyUID", "1.2.840.99"}, {"MonitorID", "1"}}))
                << value << (get ? " GET" : " POST");

            auto image = Prepare(REQUEST_IMAGE_REGULAR, get, [&value](CDownloadItem& i) {
                i.PatientID = value;
                i.ImageSopUID = "1.2.3";
                // Puts the awkward characters in the middle of a path, with plain text on both
                // sides that must survive too.
                i.ImageFilename = "folder/" + value + ".dcm";
                i.ImageType = "dcm";
                i.ImageQuality = "100";
            });
            entry = Send(*image, get);
            EXPECT_EQ(entry.command, 897);
            EXPECT_EQ(SplitOptions(entry.options), (Pairs{{"PatientID", value},
                                                          {"ImageSopUID", "1.2.3"},
                                                          {"ImageFilename", "folder/" + value + ".dcm"},
                                                          {"ImageType", "dcm"},
                                                          {"ImageQuality", "100"}}))
                << value << (get ? " GET" : " POST");

            auto hold = Prepare(DM_COMMAND_SEND_HOLD_STUDY, get, [&value](CDownloadItem& i) {
                i.StudyUID = "1.2.840.99";
                // The line end in the reason would start a second StudyInstanceUID line. The
                // builder drops CR and LF from the value, so the server sees two options and the
                // study stays 1.2.840.99.
                i.Reason = value + "\r\nStudyInstanceUID=9.9";
            });
            entry = Send(*hold, get);
            EXPECT_EQ(entry.command, 28747);
            EXPECT_EQ(SplitOptions(entry.options),
                      (Pairs{{"StudyInstanceUID", "1.2.840.99"}, {"HoldReason", value + "StudyInstanceUID=9.9"}}))
                << value << (get ? " GET" : " POST");
        }
    }
}

TEST_F(RequestOnServer, WorkflowJsonReachesTheServerWhole)
{
    // The study comes from the server's own holdings because the test reads its stored fields back
    // afterwards.
    const vqserver::CatalogueStudy& study = server->Holdings().Studies().front();
    for (const bool get : {false, true}) {
        CDownloadItem item(DM_COMMAND_SEND_DISCORDANCE);
        item.StudyUID = study.studyUID;
        // Here the line end must survive: inside JSON it is escaped, not dropped as in a plain
        // option value. The other characters test the JSON quoting and the URL escaping together.
        item.Reason = "line \"one\"\r\nline two & #3 + \xFC";
        item.ActionNeeded = "true";
        ASSERT_EQ(CDownloadManager::PrepareRequest(DOWNLOAD_SERVER_JSON, item, get ? "GET" : "POST"), PREPARE_OK);
        const vqserver::LogEntry entry = Send(item, get);
        EXPECT_EQ(entry.command, 28750);
        // The command number alone would not prove which message arrived, as the notice that a
        // discordance was viewed uses 28750 as well.
        EXPECT_EQ(entry.note, "discordance") << (get ? "GET" : "POST");
        EXPECT_EQ(server->StudyField(study.studyUID, "Discordance"), item.Reason) << (get ? "GET" : "POST");
        EXPECT_EQ(server->StudyField(study.studyUID, "DiscordanceActionNeeded"), "true");
    }
}

}  // namespace
