#pragma once
// The server's own reading and writing of the archive protocol: request framing, query
// decoding, Basic credentials and answer records. Kept apart from the viewer's client code on
// purpose, so that a misreading of the protocol cannot hide on both sides.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vqserver {

using OptionList = std::vector<std::pair<std::string, std::string>>;

// One request text of the viewer, read and checked.
struct RequestText {
    enum class Form { Empty, Logon, Logoff, Framed };
    Form form = Form::Empty;
    int command = 0;
    std::string options;  // the option text as it came (after query decoding for GET)
    OptionList pairs;     // the option lines split at their first "=", in order

    // Value of the first option with this key, or an empty text.
    std::string Option(std::string_view key) const;
    bool HasOption(std::string_view key) const;
};

// Result of reading a request: a refused request carries the reason (answered with 400).
struct FramingResult {
    bool ok = false;
    std::string error;
    RequestText request;
};

// A POST body: "Command=1\n", "Command=4\r\n", empty, or "Command=N\r\nSize=S\r\n" followed by
// exactly S bytes of option lines.
FramingResult ParsePostBody(std::string_view body);

// The raw query of a GET request (the text after "?", not yet decoded; empty when there is none):
// "Command=N&Options=...", each part decoded as a servlet container does.
FramingResult ParseGetQuery(std::string_view query, bool hasQuery);

// Option lines: each "key=value" ended by CR LF; empty lines are allowed. Only the ImageList
// line that ends an image-list request (command 897) may lack its CR LF, and, by GET, the one
// option line of the location request (command 1155), which the viewer sends without one.
bool ParseOptionLines(std::string_view text, int command, OptionList& pairs, std::string& error, bool get);

// "%XX" becomes the byte, "+" a blank; a "%" that is not followed by two hex digits stays.
std::string DecodeQueryComponent(std::string_view text);

// Standard base64 with padding; false for anything else.
bool DecodeBase64(std::string_view text, std::string& out);

// The user name and password of an "Authorization: Basic ..." header value.
bool ParseBasicAuthorization(std::string_view headerValue, std::string& user, std::string& password);

// The value of one cookie in a Cookie header ("a=1; JSESSIONID=xyz"), or empty.
std::string CookieValue(std::string_view cookieHeader, std::string_view name);

// One answer record: "Glob=" + type, "HeaderSize", the keys, "BodySize" last, then the body.
struct Record {
    std::string type;
    OptionList keys;
    std::string body;
};

// Changes to the written records that fault rules ask for (first record only where it says so).
struct RecordFaults {
    bool omitBodySize = false;  // first record
    long bodySizeDelta = 0;     // first record: BodySize states the body length plus this
    std::string errorMark;      // first record: an "ErrorMessage=" line with this text
    bool unknownType = false;   // first record: an unknown record type
    bool trailingCrLf = false;  // CR LF after the last record
};

std::string WriteRecords(const std::vector<Record>& records, const RecordFaults& faults = {});

// A record of one type with no keys and a text body.
Record TextRecord(std::string type, std::string body);

// The page a servlet sends for a GET request: the payload between "<pre>" + CR LF and "</pre>".
std::string WrapForGet(std::string_view payload);

// A value made safe for a key=value line: CR and LF (and, for study lists, "=") become blanks.
std::string LineValue(std::string_view value, bool replaceEquals);

}  // namespace vqserver
