#pragma once
// The wire format between the viewer and a web image server, as pure functions: the framing
// and escaping of requests for POST and GET, the texts of the commands the HTTP session sends
// itself, the record rules of a response (header size, body size, keys, record type, error
// mark), the HTML wrapping of GET answers and the raw response header lines the session reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ServerProtocol {

// Record-type values, stored as the type of the last record read.
inline constexpr int GLOB_UNKNOWN = 0;
inline constexpr int GLOB_PATIENT_LIST = 1;
inline constexpr int GLOB_STUDY_INFORMATION = 2;
inline constexpr int GLOB_STUDY_REPORT = 5;
inline constexpr int GLOB_IMAGE_FILE = 6;
inline constexpr int GLOB_ORDER_LIST = 7;
inline constexpr int GLOB_LOGON = 8;
inline constexpr int GLOB_LOGOFF = 9;
inline constexpr int GLOB_INFORMATION = 10;
inline constexpr int GLOB_ERROR = 11;
inline constexpr int GLOB_WARNING = 12;
inline constexpr int GLOB_FEATURES = 14;
inline constexpr int GLOB_IMAGE_OBJECT = 15;
inline constexpr int GLOB_USER_FAVORITES = 16;
inline constexpr int GLOB_STUDY_STATUS = 17;
inline constexpr int GLOB_CHECK_UPDATES = 18;
inline constexpr int GLOB_APPLICATION_ENTITY_LIST = 19;
inline constexpr int GLOB_FACILITY_LIST = 20;

// Bounds of the record rules.
inline constexpr std::size_t kHeaderWindow = 2048;       // a record header lies within these bytes
inline constexpr std::size_t kMaxKeyValue = 511;         // a header key's value
inline constexpr std::size_t kMaxErrorText = 1023;       // the text of an error mark
inline constexpr std::size_t kMaxBodySizeText = 63;      // the digits of BodySize
inline constexpr std::size_t kMaxRawHeaderValue = 8192;  // a raw response header line's value

using Options = std::vector<std::pair<std::string, std::string>>;

// ---- requests ------------------------------------------------------------------------------

// "key=value\r\n" per pair.
std::string OptionsText(const Options& options);
// "Command=N\r\nSize=<bytes of the options text>\r\n" + the options text.
std::string PostBody(int command, std::string_view optionsText);
// Per pair the key, "%3D", the escaped value and "%0D%0A".
std::string GetOptionsText(const Options& options);
// "?Command=N&Options=" + the (already escaped) options.
std::string GetQuery(int command, std::string_view escapedOptions);
// The request target of a GET: servlet path, "/", and the query once more through the
// escaping with "%", "=" and TAB left alone.
std::string GetTarget(std::string_view servletPath, std::string_view query);

// The commands the session sends itself (1 logon, 4 logout, 1155, 2179, 28751, 39321).
std::string SessionCommandText(int command, bool get);
// Options of command 897: PatientID, ImageType, ImageQuality lines and one ImageList line of
// image name = object name pairs joined by TAB, without a line end.
std::string MultipleImageOptions(std::string_view patientID, std::string_view imageType, std::string_view imageQuality,
                                 const std::vector<std::pair<std::string, std::string>>& images);
// Command 897 framed for the verb (for GET the options escaped as a whole, nothing left alone).
std::string MultipleImageRequest(std::string_view optionsText, bool get);

// ---- response records ----------------------------------------------------------------------

// The header size of the record at the start of `data` (0: no header within its first 2048
// bytes, or a NUL byte before "BodySize").
std::size_t HeaderSize(std::string_view data);
// BodySize of a header (0 when missing; `missing` tells which); the digits saturate at the
// largest 64-bit value.
std::int64_t BodySize(std::string_view header, bool* missing = nullptr);
// The value of a key: after the first "=" behind the first occurrence of its name, up to CR, LF
// or the header's end, at most 511 characters. False when the name does not occur.
bool HeaderValue(std::string_view header, std::string_view key, std::string& value);
// The record type of a header or of a response's first 2048 bytes (read up to a NUL).
int RecordType(std::string_view window);
// An "ErrorMessage" within the first 2048 bytes (up to a NUL): true, with its text.
bool ErrorMark(std::string_view data, std::string& text);
// The payload of a GET answer: from 7 bytes after the first "<pre>" to the first "</pre>"
// after it. The whole data when there is no "<pre>".
std::string_view StripGetWrapping(std::string_view data);

// StripGetWrapping for a stream given in pieces: everything up to 7 bytes after the first
// "<pre>" goes, and everything from the first "</pre>" after that. A stream without "<pre>" in
// its first 2048 bytes is taken whole.
class GetPageUnwrapper {
public:
    // Appends the payload bytes that `piece` completes to `out`; atEnd: the stream ends here.
    void Feed(std::string_view piece, bool atEnd, std::string& out);

private:
    enum class State { Searching, Skipping, Passing, Done };
    State state_ = State::Searching;
    bool wrapped_ = false;
    std::string held_;
    std::size_t skip_ = 0;
};

struct Record {
    std::size_t offset = 0;
    std::string_view header;
    std::string_view body;
};

// Cuts a response into records laid end to end. Stops at the first record without a header
// and at one whose body would run past the data (then `malformed` is set); never reads past
// the data.
std::vector<Record> SplitRecords(std::string_view data, bool* malformed = nullptr);

// ---- HTTP level ----------------------------------------------------------------------------

// The rest of the raw header line that starts with `prefix` ("Location: "), up to its LF (a CR
// before it dropped), at most 8 KiB. False when no line has it.
bool RawHeaderValue(std::string_view rawHeaders, std::string_view prefix, std::string& value);

struct Address {
    bool secure = false;
    std::string host;
    int port = 0;
    std::string object;  // path and query, "/" at least
};
// An absolute http: or https: address, split. False for anything else.
bool SplitAddress(std::string_view url, Address& address);

}  // namespace ServerProtocol
