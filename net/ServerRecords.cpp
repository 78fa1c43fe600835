// The record rules of a response and the HTTP-level texts the session reads. Nothing here
// depends on the rest of the program, so the fuzz target builds it alone.

#include "net/ServerProtocol.h"

#include <algorithm>
#include <limits>

namespace ServerProtocol {
namespace {

// The first `limit` bytes of the data, up to a NUL: the text a C reader of the window sees.
std::string_view TextWindow(std::string_view data, std::size_t limit = kHeaderWindow)
{
    std::string_view window = data.substr(0, std::min(limit, data.size()));
    const std::size_t nul = window.find('\0');
    return nul == std::string_view::npos ? window : window.substr(0, nul);
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Compares character ranges directly, so the answer does not depend on the locale and bytes above
// 127 are refused.
bool IsAlnumAscii(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value after the first "=" behind `from`, up to CR, LF or the end, at most `limit` bytes.
std::string ValueAfter(std::string_view text, std::size_t from, std::size_t limit)
{
    const std::size_t equals = text.find('=', from);
    if (equals == std::string_view::npos)
        return {};
    std::size_t end = equals + 1;
    // The term end - equals - 1 is the number of value bytes taken so far, so a longer value is
    // cut at the limit without notice.
    while (end < text.size() && !IsLineEnd(text[end]) && end - equals - 1 < limit)
        ++end;
    return std::string(text.substr(equals + 1, end - equals - 1));
}

struct TypeText {
    const char* text;
    int type;
};

// In search order: the first text found decides, wherever it stands in the data.
constexpr TypeText kRecordTypes[] = {
    {"Glob=CheckUpdates", GLOB_CHECK_UPDATES},
    {"Glob=PatientList", GLOB_PATIENT_LIST},
    {"Glob=StudyInformation", GLOB_STUDY_INFORMATION},
    {"Glob=ImageFile", GLOB_IMAGE_FILE},
    {"Glob=StudyReport", GLOB_STUDY_REPORT},
    {"Glob=OrderList", GLOB_ORDER_LIST},
    {"Glob=Logon", GLOB_LOGON},
    {"Glob=Logoff", GLOB_LOGOFF},
    {"Glob=Information", GLOB_INFORMATION},
    {"Glob=Error", GLOB_ERROR},
    {"Glob=Warning", GLOB_WARNING},
    {"Glob=Features", GLOB_FEATURES},
    {"Glob=ImageObject", GLOB_IMAGE_OBJECT},
    {"Glob=UserFavorites", GLOB_USER_FAVORITES},
    {"Glob=StudyStatus", GLOB_STUDY_STATUS},
    {"Glob=ApplicationEntityList", GLOB_APPLICATION_ENTITY_LIST},
    {"Glob=FacilityList", GLOB_FACILITY_LIST},
};

}  // namespace

// Counts from the start of the data, so lines before "BodySize" belong to the header too. For
// "BodySize=3\r\nabc" the line ends at 10 and the result is 12. A header that is found has at
// least the 8 bytes of "BodySize", so 0 can only mean that there is none.
std::size_t HeaderSize(std::string_view data)
{
    const std::string_view text = TextWindow(data);
    const std::size_t at = text.find("BodySize");
    if (at == std::string_view::npos)
        return 0;
    std::size_t end = at;
    while (end < text.size() && !IsLineEnd(text[end]))
        ++end;
    // The line ends that follow belong to the header: a body never begins with CR or LF.
    while (end < text.size() && IsLineEnd(text[end]))
        ++end;
    return end;
}

// The result is never negative: a minus sign ends the digits before they begin, so "BodySize=-5"
// gives 0, and "BodySize=12abc" gives 12. SplitRecords relies on this when it casts the size to
// unsigned.
std::int64_t BodySize(std::string_view header, bool* missing)
{
    const std::size_t at = header.find("BodySize");
    if (missing != nullptr)
        *missing = at == std::string_view::npos;
    if (at == std::string_view::npos)
        return 0;
    const std::size_t equals = header.find('=', at);
    if (equals == std::string_view::npos)
        return 0;
    std::size_t end = equals + 1;
    while (end < header.size() && IsAlnumAscii(header[end]) && end - equals - 1 < kMaxBodySizeText)
        ++end;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (std::size_t i = equals + 1; i < end && header[i] >= '0' && header[i] <= '9'; ++i) {
        const int digit = header[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a digit 7 still fits and gives exactly the maximum, while an 8 saturates.
        if (value > (kMax - digit) / 10)
            return kMax;
        value = value * 10 + digit;
    }
    return value;
}

bool HeaderValue(std::string_view header, std::string_view key, std::string& value)
{
    value.clear();
    // An empty key would match at position 0, so it is treated as not found.
    const std::size_t at = key.empty() ? std::string_view::npos : header.find(key);
    if (at == std::string_view::npos)
        return false;
    // When no "=" follows the name, the value stays empty but the result is still true, since the
    // name itself was found.
    value = ValueAfter(header, at + key.size(), kMaxKeyValue);
    return true;
}

int RecordType(std::string_view window)
{
    const std::string_view text = TextWindow(window);
    // Each text is searched through the whole window before the next one is tried. A window with
    // "Glob=Error" first and "Glob=Logon" later therefore gives GLOB_LOGON, which stands earlier
    // in the table; reordering the table can change results.
    for (const TypeText& t : kRecordTypes)
        if (text.find(t.text) != std::string_view::npos)
            return t.type;
    return GLOB_UNKNOWN;
}

bool ErrorMark(std::string_view data, std::string& text)
{
    text.clear();
    const std::string_view window = TextWindow(data);
    const std::size_t at = window.find("ErrorMessage");
    if (at == std::string_view::npos)
        return false;
    // 12 is the length of "ErrorMessage". The search runs on the window, so the text also ends
    // where the window does.
    text = ValueAfter(window, at + 12, kMaxErrorText);
    return true;
}

std::string_view StripGetWrapping(std::string_view data)
{
    const std::size_t open = data.find("<pre>");
    if (open == std::string_view::npos)
        return data;
    // The 7 bytes are the 5 of "<pre>" and 2 more. The minimum keeps start inside the data when it
    // ends right after the tag, as substr throws for a position past the end.
    const std::size_t start = std::min(data.size(), open + 7);
    const std::size_t close = data.find("</pre>", start);
    return data.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start);
}

// held_ keeps the bytes that cannot be decided yet, and the state only moves forward, so one
// object serves one stream. The loop lets a single piece pass through several states. Fed "<pr",
// "e>\r\nab</p" and "re>", it waits on the first piece, drops the tag and the line end on the
// second while holding "ab</p", and appends "ab" on the third.
void GetPageUnwrapper::Feed(std::string_view piece, bool atEnd, std::string& out)
{
    held_.append(piece);
    while (true) {
        switch (state_) {
        case State::Searching: {
            const std::size_t open = held_.find("<pre>");
            if (open != std::string::npos) {
                held_.erase(0, open + 5);
                skip_ = 2;
                wrapped_ = true;
                state_ = State::Skipping;
                continue;
            }
            // The tag may still be completed by a later piece, so nothing is given out until 2048
            // bytes are held or the stream ends. After that wrapped_ stays false, and a "</pre>"
            // in the data passes as ordinary payload.
            if (held_.size() < kHeaderWindow && !atEnd)
                return;
            state_ = State::Passing;
            continue;
        }
        case State::Skipping: {
            const std::size_t n = std::min(skip_, held_.size());
            held_.erase(0, n);
            skip_ -= n;
            // The piece ended inside the bytes to drop; skip_ carries the rest over to the next
            // call.
            if (skip_ > 0)
                return;
            state_ = State::Passing;
            continue;
        }
        case State::Passing: {
            const std::size_t close = wrapped_ ? held_.find("</pre>") : std::string::npos;
            if (close != std::string::npos) {
                out.append(held_, 0, close);
                held_.clear();
                state_ = State::Done;
                return;
            }
            // The end of the piece may be the start of "</pre>".
            const std::size_t keep = atEnd || !wrapped_ ? 0 : std::min<std::size_t>(5, held_.size());
            out.append(held_, 0, held_.size() - keep);
            held_.erase(0, held_.size() - keep);
            return;
        }
        case State::Done: held_.clear(); return;
        }
    }
}

// The records hold views into data, so they are valid only as long as its buffer is. Bytes left
// over without a "BodySize" end the loop without setting malformed.
std::vector<Record> SplitRecords(std::string_view data, bool* malformed)
{
    std::vector<Record> records;
    if (malformed != nullptr)
        *malformed = false;
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::string_view rest = data.substr(offset);
        const std::size_t headerSize = HeaderSize(rest);
        if (headerSize == 0)
            break;
        const std::int64_t bodySize = BodySize(rest.substr(0, headerSize));
        // Compares with the bytes left instead of adding the sizes, since a saturated body size
        // could overflow a sum. The subtraction cannot wrap, because the header lies within rest.
        if (static_cast<std::uint64_t>(bodySize) > rest.size() - headerSize) {
            if (malformed != nullptr)
                *malformed = true;
            break;
        }
        const auto body = static_cast<std::size_t>(bodySize);
        records.push_back({offset, rest.substr(0, headerSize), rest.substr(headerSize, body)});
        // The header is never empty here, so the offset grows even when the body size is 0 and the
        // loop ends. "BodySize=3\r\nabc" moves it by 12 + 3 = 15.
        offset += headerSize + body;
    }
    return records;
}

bool RawHeaderValue(std::string_view rawHeaders, std::string_view prefix, std::string& value)
{
    value.clear();
    std::size_t at = 0;
    // Only at the start of a line, so that a value holding the text does not count.
    while (true) {
        at = rawHeaders.find(prefix, at);
        if (at == std::string_view::npos)
            return false;
        if (at == 0 || rawHeaders[at - 1] == '\n')
            break;
        // A match in the middle of a line is passed over by one byte, and the search goes on from
        // there.
        ++at;
    }
    const std::size_t start = at + prefix.size();
    std::size_t end = rawHeaders.find('\n', start);
    if (end == std::string_view::npos)
        end = rawHeaders.size();
    if (end > start && rawHeaders[end - 1] == '\r')
        --end;
    value = std::string(rawHeaders.substr(start, std::min(end - start, kMaxRawHeaderValue)));
    return true;
}

// The address is reset first and filled step by step, so after a false result it may hold some of
// the parts and must not be used.
bool SplitAddress(std::string_view url, Address& address)
{
    address = Address();
    const std::size_t mark = url.find("://");
    if (mark == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, mark));
    for (char& c : scheme)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (scheme != "http" && scheme != "https")
        return false;
    address.secure = scheme == "https";
    std::string_view rest = url.substr(mark + 3);
    const std::size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    if (end == std::string_view::npos)
        address.object = "/";
    else if (rest[end] == '?')
        address.object = "/" + std::string(rest.substr(end));
    else
        address.object = std::string(rest.substr(end));
    // Anything up to the last "@" is user information and is left out of the host.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view portText;
    // A bracketed IPv6 host contains colons itself, so the port is looked for only after the "]".
    // "[::1]:8080" gives the host "::1", without brackets, and port 8080.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        address.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            portText = after.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        address.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    if (address.host.empty())
        return false;
    address.port = address.secure ? 443 : 80;
    if (!portText.empty()) {
        // At most five digits reach std::stoi, so it can neither fail to parse nor overflow. The
        // largest, 99999, is then refused by the range check.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        address.port = std::stoi(std::string(portText));
        if (address.port < 1 || address.port > 65535)
            return false;
    }
    return true;
}

}  // namespace ServerProtocol
