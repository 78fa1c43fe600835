/*
 * Reads the requests of the archive protocol strictly and writes its answer records. A POST body
 * or a GET query is split into a command number and an option text, and both paths meet in Framed,
 * which has ParseOptionLines cut that text into key and value pairs. A misfit comes back as a
 * FramingResult with ok false and a reason. On the way out, WriteRecords lays the records end to
 * end and can distort the first one as a test asks. The functions keep no state between calls.
 */
#include "tests/server/Protocol.h"

#include <cstddef>

namespace vqserver {

namespace {

// Nine digits at most, so that the largest number, 999999999, still fits the int that ToInt builds
// without any check of its own.
bool AllDigits(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

int ToInt(std::string_view digits)
{
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Reads "Key=digits\r\n" at the front of text; advances past it.
bool ReadNumberLine(std::string_view& text, std::string_view key, int& value)
{
    if (text.substr(0, key.size()) != key || text.size() <= key.size() || text[key.size()] != '=')
        return false;
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos)
        return false;
    // The key and its equals sign lie before end, so the length cannot wrap below zero. With
    // Size=12 the key takes 4 characters, end is 7, and 7 - 4 - 1 leaves the 2 digits.
    const std::string_view digits = text.substr(key.size() + 1, end - key.size() - 1);
    if (!AllDigits(digits))
        return false;
    value = ToInt(digits);
    text.remove_prefix(end + 2);
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

FramingResult Refused(std::string error)
{
    FramingResult result;
    result.error = std::move(error);
    return result;
}

FramingResult Framed(int command, std::string options, bool get)
{
    FramingResult result;
    result.request.form = RequestText::Form::Framed;
    result.request.command = command;
    if (!ParseOptionLines(options, command, result.request.pairs, result.error, get))
        return result;
    // Moved only after the parse, which reads this string through a view; the pairs hold copies
    // and are not affected.
    result.request.options = std::move(options);
    result.ok = true;
    return result;
}

FramingResult OfForm(RequestText::Form form, int command)
{
    FramingResult result;
    result.ok = true;
    result.request.form = form;
    result.request.command = command;
    return result;
}

}  // namespace

std::string RequestText::Option(std::string_view key) const
{
    for (const auto& [k, v] : pairs) {
        if (k == key)
            return v;
    }
    return {};
}

bool RequestText::HasOption(std::string_view key) const
{
    for (const auto& entry : pairs) {
        if (entry.first == key)
            return true;
    }
    return false;
}

bool ParseOptionLines(std::string_view text, int command, OptionList& pairs, std::string& error, bool get)
{
    // Cleared first, but a refusal further down leaves the pairs read so far in the list, so pairs
    // counts only when the result is true.
    pairs.clear();
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        const bool lastWithoutEnd = end == std::string_view::npos;
        const std::string_view line = lastWithoutEnd ? text : text.substr(0, end);
        // The image list that ends an image request has no line end; so has the one option of
        // the location request when it goes by GET.
        const bool unendedAllowed = (command == 897 && line.substr(0, 10) == "ImageList=") ||
                                    (get && command == 1155 && line == "GetPatientLocationData=YES");
        if (lastWithoutEnd && !unendedAllowed) {
            error = "option line without CR LF: " + std::string(line.substr(0, 80));
            return false;
        }
        // The search above stops at a CR LF pair, so a CR or LF still inside the line stands
        // alone. A line A=1 ended by CR CR LF keeps its first CR and is refused.
        if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos) {
            error = "option line with a bare CR or LF: " + std::string(line.substr(0, 80));
            return false;
        }
        if (!line.empty()) {
            const std::size_t eq = line.find('=');
            if (eq == std::string_view::npos || eq == 0) {
                error = "option line is not key=value: " + std::string(line.substr(0, 80));
                return false;
            }
            pairs.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
        }
        // end is npos here, and npos + 2 would wrap around to 1 and cut off a single character
        // instead of ending the loop.
        if (lastWithoutEnd)
            break;
        text.remove_prefix(end + 2);
    }
    return true;
}

FramingResult ParsePostBody(std::string_view body)
{
    if (body.empty())
        return OfForm(RequestText::Form::Empty, 0);
    // The two short bodies are compared whole, with LF after the log-on and CR LF after the
    // log-off. A log-on ended by CR LF misses this test and is refused further down, at the check
    // for commands 1 and 4.
    if (body == "Command=1\n")
        return OfForm(RequestText::Form::Logon, 1);
    if (body == "Command=4\r\n")
        return OfForm(RequestText::Form::Logoff, 4);
    std::string_view rest = body;
    int command = 0;
    int size = 0;
    if (!ReadNumberLine(rest, "Command", command))
        return Refused("the body does not begin with a Command line ended by CR LF");
    if (command == 1 || command == 4)
        return Refused("log-on and log-off bodies are sent without a Size line");
    if (!ReadNumberLine(rest, "Size", size))
        return Refused("the Command line is not followed by a Size line ended by CR LF");
    // ReadNumberLine has moved rest behind the Size line, so it holds the options alone. For the
    // one option A=B with its CR LF, Size must be 5.
    if (static_cast<std::size_t>(size) != rest.size()) {
        return Refused("Size=" + std::to_string(size) + " but the options hold " + std::to_string(rest.size()) +
                       " bytes");
    }
    return Framed(command, std::string(rest), false);
}

FramingResult ParseGetQuery(std::string_view query, bool hasQuery)
{
    if (!hasQuery || query.empty())
        return OfForm(RequestText::Form::Empty, 0);
    std::string commandText;
    std::string options;
    bool haveCommand = false;
    // The query is split at & before its parts are decoded, so an & sent as %26 stays inside its
    // value.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        const std::size_t eq = part.find('=');
        const std::string name = DecodeQueryComponent(part.substr(0, eq));
        const std::string value =
            eq == std::string_view::npos ? std::string() : DecodeQueryComponent(part.substr(eq + 1));
        // Of repeated parameters the first Command counts, but the last Options; other names are
        // passed over.
        if (name == "Command" && !haveCommand) {
            commandText = value;
            haveCommand = true;
        } else if (name == "Options") {
            options = value;
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    if (!haveCommand || !AllDigits(commandText))
        return Refused("the query has no numeric Command parameter");
    const int command = ToInt(commandText);
    if (command == 1 && options.empty())
        return OfForm(RequestText::Form::Logon, 1);
    if (command == 4 && options.empty())
        return OfForm(RequestText::Form::Logoff, 4);
    if (command == 1 || command == 4)
        return Refused("log-on and log-off carry no options");
    return Framed(command, std::move(options), true);
}

std::string DecodeQueryComponent(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool DecodeBase64(std::string_view text, std::string& out)
{
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last group and only as its third or fourth character; the
            // pad > 0 test below refuses a letter after it, as in QQ=A.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if (pad > 0 || (v[k] = Base64Value(c)) < 0) {
                return false;
            }
        }
        // Joins four 6-bit values into 24 bits. TWE= gives 19, 22, 4 and 0 with one pad, so the
        // first two bytes, M and a, are written and the third is left out.
        const unsigned n = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out += static_cast<char>(n >> 16 & 0xFF);
        if (pad < 2)
            out += static_cast<char>(n >> 8 & 0xFF);
        if (pad < 1)
            out += static_cast<char>(n & 0xFF);
    }
    return true;
}

bool ParseBasicAuthorization(std::string_view headerValue, std::string& user, std::string& password)
{
    headerValue = TrimBlanks(headerValue);
    const std::size_t blank = headerValue.find(' ');
    if (blank == std::string_view::npos)
        return false;
    const std::string_view scheme = headerValue.substr(0, blank);
    if (scheme.size() != 5)
        return false;
    for (std::size_t i = 0; i < 5; ++i) {
        // Setting bit 0x20 turns a capital letter into its small one, so Basic, BASIC and basic
        // all match.
        if ((scheme[i] | 0x20) != "basic"[i])
            return false;
    }
    std::string decoded;
    if (!DecodeBase64(TrimBlanks(headerValue.substr(blank + 1)), decoded))
        return false;
    // The first colon separates, so a password may hold colons while a user name cannot. user and
    // password are set only when the header is accepted.
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    user = decoded.substr(0, colon);
    password = decoded.substr(colon + 1);
    return true;
}

std::string CookieValue(std::string_view cookieHeader, std::string_view name)
{
    while (!cookieHeader.empty()) {
        const std::size_t semi = cookieHeader.find(';');
        const std::string_view part = TrimBlanks(cookieHeader.substr(0, semi));
        const std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name)
            return std::string(part.substr(eq + 1));
        if (semi == std::string_view::npos)
            break;
        cookieHeader.remove_prefix(semi + 1);
    }
    return {};
}

std::string WriteRecords(const std::vector<Record>& records, const RecordFaults& faults)
{
    std::string out;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const Record& record = records[r];
        const bool first = r == 0;
        std::string keys;
        if (first && !faults.errorMark.empty())
            keys += "ErrorMessage=" + faults.errorMark + "\r\n";
        for (const auto& [key, value] : record.keys)
            keys += key + "=" + value + "\r\n";
        // With a delta only the stated number changes and the body is still written whole: 10
        // bytes with a delta of -3 are announced as 7.
        long stated = static_cast<long>(record.body.size());
        if (first)
            stated += faults.bodySizeDelta;
        const std::string bodySize =
            first && faults.omitBodySize ? std::string() : "BodySize=" + std::to_string(stated) + "\r\n";
        const std::string globLine =
            "Glob=" + (first && faults.unknownType ? std::string("Nonsense") : record.type) + "\r\n";
        // HeaderSize counts the whole header, its own line included.
        const std::size_t fixed =
            globLine.size() + keys.size() + bodySize.size() + std::string("HeaderSize=\r\n").size();
        // The size has to count its own digits, so total is raised until it agrees with itself.
        // With fixed at 98 it goes from 99 to 100 to 101, where 98 + 3 digits = 101 ends the loop.
        std::size_t total = fixed + 1;
        while (fixed + std::to_string(total).size() != total)
            total = fixed + std::to_string(total).size();
        // The faults are applied before the measuring, so HeaderSize matches the header as written
        // even with a line added or left out.
        out += globLine + "HeaderSize=" + std::to_string(total) + "\r\n" + keys + bodySize + record.body;
    }
    if (faults.trailingCrLf)
        out += "\r\n";
    return out;
}

Record TextRecord(std::string type, std::string body)
{
    Record record;
    record.type = std::move(type);
    record.body = std::move(body);
    return record;
}

std::string WrapForGet(std::string_view payload)
{
    std::string page = "<html><body><pre>\r\n";
    page += payload;
    page += "</pre></body></html>\r\n";
    return page;
}

std::string LineValue(std::string_view value, bool replaceEquals)
{
    // Characters are replaced one for one, so the length stays and a CR LF becomes two blanks.
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n' || (replaceEquals && c == '='))
            c = ' ';
    }
    return out;
}

}  // namespace vqserver
