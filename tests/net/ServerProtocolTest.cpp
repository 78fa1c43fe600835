/*
 * Checks the text protocol's builders and parsers against literal strings, without a server or
 * network. On the request side, options become text, which goes into a POST body or, escaped, into
 * a GET query and its target. On the reply side, the header's length is measured first, the body's
 * length is read from that header, and splitting a buffer into records rests on both. Many
 * expected values are byte counts or cut-off lengths, so a change to a line end, search window or
 * buffer limit shows up here. The tests share no state.
 */
#include "net/ServerProtocol.h"

#include <gtest/gtest.h>

#include <string>

using namespace ServerProtocol;
using namespace std::string_literals;

TEST(ServerProtocol, RequestsAreFramedByteForByte)
{
    const Options ab = {{"A", "1"}, {"B", "22"}};
    // Size counts the option bytes including their line ends: "A=1\r\n" is 5 and "B=22\r\n" is 6,
    // giving 11.
    EXPECT_EQ(PostBody(123, OptionsText(ab)), "Command=123\r\nSize=11\r\nA=1\r\nB=22\r\n");
    EXPECT_EQ(PostBody(28751, ""), "Command=28751\r\nSize=0\r\n");
    EXPECT_EQ(GetTarget("/vost/servlet", GetQuery(123, GetOptionsText(ab))),
              "/vost/servlet/?Command=123&Options=A%3D1%0D%0AB%3D22%0D%0A");
    // Each value's separators escaped; the final pass leaves % = TAB alone and catches the rest.
    EXPECT_EQ(GetOptionsText({{"Name", "a=b%'\"<>\t\r\n"}}), "Name%3Da%3Db%25%27%22%3C%3E%09%0D%0A%0D%0A");
    // The percent sign has to pass untouched because the options may be escaped already: escaping
    // again would turn %0D into %250D.
    EXPECT_EQ(GetTarget("p", "?Command=5&Options=x\"y<z>\r\n\t="), "p/?Command=5&Options=x%22y%3Cz%3E%0D%0A\t=");

    struct Case {
        int command;
        const char* post;
        const char* get;
    };
    // The forms differ by command and must stay so. Command 1 ends in a bare LF, and neither 1 nor
    // 4 has a Size line. For 1155 the POST size of 28 includes the final CR LF, which the GET form
    // drops. 2179 is the one without an Options parameter.
    const Case commands[] = {
        {1, "Command=1\n", "?Command=1&Options="},
        {4, "Command=4\r\n", "?Command=4&Options="},
        {1155, "Command=1155\r\nSize=28\r\nGetPatientLocationData=YES\r\n",
         "?Command=1155&Options=GetPatientLocationData%3DYES"},
        {2179, "Command=2179\r\nSize=0\r\n", "?Command=2179"},
        {28751, "Command=28751\r\nSize=0\r\n", "?Command=28751&Options="},
        {39321, "Command=39321\r\nSize=0\r\n", "?Command=39321&Options="},
    };
    for (const Case& c : commands) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(SessionCommandText(c.command, false), c.post);
        EXPECT_EQ(SessionCommandText(c.command, true), c.get);
        EXPECT_EQ(GetTarget("s", c.get), "s/"s + c.get);
    }
    // Image pairs are joined by a tab and the list has no closing line end, so the POST size is
    // exactly the length of this text, 68 bytes.
    const std::string options = MultipleImageOptions("P1", "DCM", "100", {{"i1", "o1"}, {"i2", "o2"}});
    EXPECT_EQ(options, "PatientID=P1\r\nImageType=DCM\r\nImageQuality=100\r\nImageList=i1=o1\ti2=o2");
    EXPECT_EQ(MultipleImageRequest(options, false),
              "Command=897\r\nSize=" + std::to_string(options.size()) + "\r\n" + options);
    EXPECT_EQ(MultipleImageRequest(options, true),
              "?Command=897&Options=PatientID%3DP1%0D%0AImageType%3DDCM%0D%0AImageQuality%3D100%0D%0A"
              "ImageList%3Di1%3Do1%09i2%3Do2");
}

TEST(ServerProtocol, RecordRules)
{
    // A headerSize of 0 means that no header was found.
    struct Case {
        const char* what;
        std::string data;
        std::size_t headerSize;
        std::int64_t bodySize;
        bool bodySizeMissing;
        int type;
    };
    const std::string big(3000, 'x');
    // The header is measured, not taken from a HeaderSize line: that case declares 40 but has 12 +
    // 15 + 12 = 39 bytes. It runs through every CR and LF after BodySize, so 24 bytes plus
    // "\r\n\n" make 27. The type goes by a fixed precedence, not by position: PatientList wins
    // over Warning even though it stands past the 26-byte header.
    const Case cases[] = {
        {"plain record", "Glob=Information\r\nBodySize=5\r\nhello", 30, 5, false, GLOB_INFORMATION},
        {"bare LF", "Glob=Error\nBodySize=3\nbad", 22, 3, false, GLOB_ERROR},
        {"HeaderSize line", "Glob=Logon\r\nHeaderSize=40\r\nBodySize=0\r\n", 39, 0, false, GLOB_LOGON},
        {"12abc reads as 12", "Glob=Error\r\nBodySize=12abc\r\n" + std::string(12, 'b'), 28, 12, false, GLOB_ERROR},
        {"empty BodySize", "Glob=Error\r\nBodySize=\r\n", 23, 0, false, GLOB_ERROR},
        {"blank before digits", "Glob=Error\r\nBodySize= 7\r\n", 25, 0, false, GLOB_ERROR},
        {"body's leading CR LF go to the header", "Glob=Error\r\nBodySize=2\r\n\r\n\nab", 27, 2, false, GLOB_ERROR},
        {"no line end after BodySize", "Glob=Error\r\nBodySize=9", 22, 9, false, GLOB_ERROR},
        {"no BodySize: no header", "Glob=Error\r\nSize=3\r\nabc", 0, 0, true, GLOB_ERROR},
        {"BodySize beyond 2048 bytes", "Glob=Error\r\n" + big + "BodySize=1\r\nx", 0, 0, true, GLOB_ERROR},
        {"NUL before BodySize", "Glob=Error\r\n\0BodySize=1\r\nx"s, 0, 0, true, GLOB_ERROR},
        {"huge BodySize saturates", "Glob=Error\r\nBodySize=99999999999999999999999\r\n", 46, INT64_MAX, false,
         GLOB_ERROR},
        {"more than 63 digits are cut", "Glob=Error\r\nBodySize=" + std::string(70, '0') + "5\r\n", 94, 0, false,
         GLOB_ERROR},
        {"CheckUpdates before PatientList", "Glob=PatientList\r\nGlob=CheckUpdates\r\nBodySize=0\r\n", 49, 0, false,
         GLOB_CHECK_UPDATES},
        {"PatientList before Warning", "Glob=Warning\r\nBodySize=0\r\nGlob=PatientList\r\n", 26, 0, false,
         GLOB_PATIENT_LIST},
        {"unknown type", "Glob=Nothing\r\nBodySize=0\r\n", 26, 0, false, GLOB_UNKNOWN},
        {"type is case-sensitive", "glob=error\r\nBodySize=0\r\n", 24, 0, false, GLOB_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t headerSize = HeaderSize(c.data);
        EXPECT_EQ(headerSize, c.headerSize);
        bool missing = false;
        const std::string_view header =
            headerSize != 0 ? std::string_view(c.data).substr(0, headerSize) : std::string_view(c.data);
        // A length of 0 is also a valid BodySize, so only the flag tells a missing one apart.
        // Without a header an empty view is passed, which must set the flag.
        const std::int64_t bodySize = BodySize(headerSize != 0 ? header : std::string_view(), &missing);
        EXPECT_EQ(bodySize, c.bodySize);
        EXPECT_EQ(missing, c.bodySizeMissing);
        EXPECT_EQ(RecordType(c.data), c.type);
    }
}

TEST(ServerProtocol, KeysErrorMarksAndWrapping)
{
    std::string value;
    const std::string header = "Glob=ImageFile\r\nPatientIDX=long\r\nPatientID=P1\r\nName= a b \r\nBodySize=0\r\n";
    // The value starts after the equals sign, not right after the key, or this would give
    // "X=long".
    EXPECT_TRUE(HeaderValue(header, "PatientID", value));
    EXPECT_EQ(value, "long");  // the first occurrence, inside the longer key
    EXPECT_TRUE(HeaderValue(header, "Name", value));
    EXPECT_EQ(value, " a b ");
    // A failed lookup empties the output, so the previous " a b " cannot be mistaken for a result.
    EXPECT_FALSE(HeaderValue(header, "StudyUID", value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(HeaderValue("Key=" + std::string(600, 'v'), "Key", value));
    EXPECT_EQ(value.size(), 511u);

    EXPECT_TRUE(ErrorMark("Glob=Error\r\nErrorMessage=Disk full\r\nBodySize=0\r\n", value));
    EXPECT_EQ(value, "Disk full");
    EXPECT_TRUE(ErrorMark("ErrorMessage=" + std::string(2000, 'e'), value));
    EXPECT_EQ(value.size(), 1023u);
    // The mark starts at offset 2048, just past the bytes that are searched.
    EXPECT_FALSE(ErrorMark(std::string(2048, 'x') + "ErrorMessage=late", value));
    EXPECT_FALSE(ErrorMark("abc\0ErrorMessage=after NUL"s, value));

    // The line end after the opening tag is dropped with it. A missing closing tag keeps the rest,
    // and text without the opening tag comes back unchanged.
    EXPECT_EQ(StripGetWrapping("<html><pre>\r\nPAYLOAD</pre></html>"), "PAYLOAD");
    EXPECT_EQ(StripGetWrapping("<pre>\r\nno end"), "no end");
    EXPECT_EQ(StripGetWrapping("<pre>"), "");
    EXPECT_EQ(StripGetWrapping("plain"), "plain");

    // Unlike HeaderValue, this matches only at the start of a line, so the "Location: " inside the
    // X line is passed over.
    EXPECT_TRUE(
        RawHeaderValue("HTTP/1.1 302 Found\r\nX: Location: no\r\nLocation: http://h:1/p\r\n\r\n", "Location: ", value));
    EXPECT_EQ(value, "http://h:1/p");
    EXPECT_TRUE(RawHeaderValue("HTTP/1.1 401 x\r\nError-Message: " + std::string(9000, 'm') + "\r\n",
                               "Error-Message: ", value));
    EXPECT_EQ(value.size(), 8192u);
    EXPECT_FALSE(RawHeaderValue("HTTP/1.1 301 x\r\n\r\n", "Location: ", value));
}

TEST(ServerProtocol, RecordsAreSplitEndToEndAndNeverPastTheData)
{
    const std::string two = "Glob=Information\r\nBodySize=2\r\nhiGlob=Error\r\nBodySize=3\r\nbad";
    // Starts as true so that the check below proves the call resets it.
    bool malformed = true;
    std::vector<Record> records = SplitRecords(two, &malformed);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(malformed);
    EXPECT_EQ(records[0].body, "hi");
    // 18 + 12 header bytes and a body of 2 put the next record at 32; nothing separates the two.
    EXPECT_EQ(records[1].offset, 32u);
    EXPECT_EQ(records[1].body, "bad");

    records = SplitRecords("Glob=Error\r\nBodySize=10\r\nshort", &malformed);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(malformed);
    // The size saturates at INT64_MAX, so adding the header size to it would overflow.
    records = SplitRecords("Glob=Error\r\nBodySize=99999999999999999999\r\nx", &malformed);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(malformed);
    // Leftover text without a header just ends the split. It is a header promising more bytes than
    // remain that counts as malformed.
    records = SplitRecords(two + "trailing without header", &malformed);
    EXPECT_EQ(records.size(), 2u);
    EXPECT_FALSE(malformed);
}

TEST(ServerProtocol, RedirectAddressesAreSplit)
{
    struct Case {
        const char* url;
        bool ok;
        bool secure;
        const char* host;
        int port;
        const char* object;
    };
    // The scheme is matched in any case and sets the default port, while the host keeps its
    // spelling. Colons in the user part or inside IPv6 brackets must not be taken for the port
    // separator. A bare query gets a leading slash.
    const Case cases[] = {
        {"http://localhost:8080/vost/servlet", true, false, "localhost", 8080, "/vost/servlet"},
        {"HTTPS://Example.org/a?b=c", true, true, "Example.org", 443, "/a?b=c"},
        {"http://h?x=1", true, false, "h", 80, "/?x=1"},
        {"http://user:pw@h:81", true, false, "h", 81, "/"},
        {"http://[::1]:9/p", true, false, "::1", 9, "/p"},
        {"ftp://h/p", false, false, "", 0, ""},
        {"/relative/path", false, false, "", 0, ""},
        {"http://h:99999/", false, false, "", 0, ""},
        {"http://:80/", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Address address;
        ASSERT_EQ(SplitAddress(c.url, address), c.ok);
        // The remaining fields of a rejected address are only placeholders in the table.
        if (!c.ok)
            continue;
        EXPECT_EQ(address.secure, c.secure);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.object, c.object);
    }
}
