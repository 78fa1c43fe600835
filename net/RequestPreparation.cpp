// The request texts of download items: the server's numeric command and its option lines,
// as a URL query for servers asked by GET and as a POST body otherwise, or a short command
// text for the local executors (media, send and print).
//
// Every value is one option line: CR, LF and NUL are taken out of it, so that no value can
// add a line of its own. By GET each value is escaped for the server protocol and for the
// URL it travels in, so that the server reads back exactly the value that was set.

#include "net/DownloadManager.h"

#include "foundation/StringUtils.h"
#include "cache/DownloadItem.h"
#include "net/ServerProtocol.h"

#include <cstdint>
#include <vector>

namespace {

bool IsSet(const std::string& text)
{
    return !text.empty();
}

// The three bytes are dropped and nothing takes their place, so "A\r\nB" becomes "AB". POST values
// and the local executors' texts depend on this, because a kept CR LF would end the line early.
std::string WithoutLineBreaks(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c != '\r' && c != '\n' && c != '\0')
            out += c;
    }
    return out;
}

// Unlike WithoutLineBreaks this keeps CR and LF: JsonLine passes a whole line through here, and
// its closing line end has to survive.
std::string WithoutNul(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c != '\0')
            out += c;
    }
    return out;
}

// Bytes that a URL query cannot carry as they are, beyond the protocol's own escapes.
bool NeedsUrlEscape(unsigned char c)
{
    // '%' is left out on purpose: the text has already been through an escaping step when it gets
    // here, and escaping '%' again would turn "%20" into "%2520".
    return c <= 0x20 || c >= 0x7F || c == '&' || c == '#' || c == '+' || c == '?';
}

// Works byte by byte, so a UTF-8 character becomes one escape per byte. A blank becomes "%20" and
// byte 0xE9 becomes "%E9".
void PercentEncodeUrlBytes(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The cast matters where char is signed: byte 0xE9 would otherwise be widened as a
        // negative number and print as more than two hex digits.
        const auto byte = static_cast<unsigned char>(c);
        if (NeedsUrlEscape(byte))
            out += StrFormat("%%%02X", byte);
        else
            out += c;
    }
    text.swap(out);
}

// One option line, or one local command line, as the verb wants it.
class RequestWriter {
public:
    // The verb is fixed for the writer's lifetime, so the lines gathered in one text all have the
    // same form.
    explicit RequestWriter(bool get) : get_(get) {}

    bool Get() const { return get_; }

    // The key is copied without any escaping, so it must be plain text that suits a URL as it
    // stands. An empty value still gives a line, "key=" by POST; use LineIfSet where an absent
    // value should send nothing.
    void Line(const char* key, const std::string& value)
    {
        text_ += key;
        if (get_) {
            // The separator and the line end are written already encoded, "%3D" for '=' and
            // "%0D%0A" for CR LF, because they belong to the option text inside the URL and not to
            // the URL's own syntax.
            text_ += "%3D";
            text_ += EscapedValue(value);
            text_ += "%0D%0A";
        } else {
            text_ += '=';
            text_ += WithoutLineBreaks(value);
            text_ += "\r\n";
        }
    }
    void Line(const char* key, int value) { Line(key, IntToString(value)); }
    void LineIfSet(const char* key, const std::string& value)
    {
        if (IsSet(value))
            Line(key, value);
    }
    // A line of fixed text, already in the verb's form.
    void Fixed(const char* postForm, const char* getForm) { text_ += get_ ? getForm : postForm; }
    // One JSON line: by GET URL-encoded as a whole, line end included.
    void JsonLine(const std::string& line)
    {
        // Only NUL goes here. CR and LF inside the JSON values were already turned into escapes by
        // JsonString, so the line ends still present are the ones that close the line.
        std::string clean = WithoutNul(line);
        if (get_) {
            UrlEncode(clean);
            PercentEncodeUrlBytes(clean);
        }
        text_ += clean;
    }

    const std::string& Text() const { return text_; }

    static std::string EscapedValue(const std::string& value)
    {
        // Line breaks have to leave before any escaping. PercentEncodeUrlBytes would turn a CR
        // into "%0D", which WithoutLineBreaks no longer recognises, and the server would decode it
        // back into a line end.
        std::string escaped = WithoutLineBreaks(value);
        EscapeSpecialChars(escaped);
        PercentEncodeUrlBytes(escaped);
        return escaped;
    }

private:
    bool get_;
    std::string text_;
};

// `get` must be the same value the writer was built with. The writer has already chosen the form
// of its lines, and a mismatch would put raw line ends into a URL or percent escapes into a body.
std::string WebRequest(int command, const RequestWriter& options, bool get)
{
    return get ? ServerProtocol::GetQuery(command, options.Text()) : ServerProtocol::PostBody(command, options.Text());
}

// The comparison is exact: "ALL" means no restriction, while "All" or "all" counts as one.
bool SetAndNotAll(const std::string& text)
{
    return IsSet(text) && text != "ALL";
}

// The MaximumResults value to send; sets `widened` when the server is asked for more.
std::string MaximumResultsToSend(int serverType, const CDownloadItem& item, bool& widened)
{
    widened = false;
    // Other server types get the caller's number as it is, and `widened` stays false, so their
    // answers are not filtered again in WriteFile.
    if (serverType != DOWNLOAD_SERVER_HTTP)
        return item.MaximumResults;
    const std::string facilityKey = item.facility.GetKey();
    // Patient names, patient IDs and the study UID are not in this list, so a search by those
    // alone keeps its own maximum. One listed criterion is enough to widen the request.
    const bool restricted =
        SetAndNotAll(item.StudyBodyPart) || SetAndNotAll(item.StudyModality) || SetAndNotAll(item.StudiesOriginTitle) ||
        SetAndNotAll(item.StudyStatus) || SetAndNotAll(item.LocationName) || SetAndNotAll(item.StudyPriority) ||
        SetAndNotAll(facilityKey) || SetAndNotAll(item.FacilityText) || IsSet(item.StudyAccessionNumberLike) ||
        IsSet(item.StudyDate) || IsSet(item.StudyTime) || IsSet(item.StudyLastDays) || IsSet(item.StudyLastHours);
    if (!restricted)
        return item.MaximumResults;
    // The server filters with fewer criteria than the list: ask for more, filter here.
    std::int64_t n = 4000;
    if (IsSet(item.MaximumResults)) {
        std::size_t pos = 0;
        int read = 0;
        // A maximum that is not set or cannot be read as a number leaves n at 4000, which also
        // skips the formula below.
        if (ScanInteger(item.MaximumResults, pos, read, 10))
            n = read;
    }
    // n * (10.23 - 0.0023 n) in exact decimal arithmetic, truncated toward zero, so that the
    // round cases (100 -> 1000) do not lose one to binary rounding.
    if (n < 4000)
        n = n * (102300 - 23 * n) / 10000;
    widened = true;
    // Only the request line carries the larger number. item.MaximumResults keeps what was asked
    // for, and WriteFile hands the item's maximum to the filter for the answer.
    return StrFormat("%lld", static_cast<long long>(n));
}

std::string StudyListRequest(int serverType, const CDownloadItem& item, bool get, bool& widened)
{
    RequestWriter w(get);
    // This call also decides `widened`, as a side effect of working out the line's value.
    w.LineIfSet("MaximumResults", MaximumResultsToSend(serverType, item, widened));
    w.LineIfSet("PatientNameLike", item.PatientNameLike);
    w.LineIfSet("PatientIDLike", item.PatientIDLike);
    w.LineIfSet("StudyInstanceUID", item.StudyUID);
    w.LineIfSet("StudyAccessionNumberLike", item.StudyAccessionNumberLike);
    w.LineIfSet("PatientName", item.PatientName);
    w.LineIfSet("PatientID", item.PatientID);
    w.LineIfSet("PatientSex", item.PatientSex);
    w.LineIfSet("PatientDOB", item.PatientDOB);
    w.LineIfSet("PatientAge", item.PatientAge);
    w.LineIfSet("StudyAccessionNumber", item.StudyAccessionNumber);
    w.LineIfSet("StudyStatus", item.StudyStatus);
    w.LineIfSet("StudyModality", item.StudyModality);
    w.LineIfSet("StudyBodyPart", item.StudyBodyPart);
    w.LineIfSet("StudyDescription", item.StudyDescription);
    w.LineIfSet("StudyArrivalDate", item.StudyArrivalDate);

    const bool arrival = item.SearchByDate == 2;
    // Only one kind of time restriction is sent: days win over hours, and hours win over an
    // explicit date and time. With StudyLastDays "3" and a StudyDate both set, the date is not
    // sent from here. SearchByDate 2 switches each kind to its arrival key.
    if (IsSet(item.StudyLastDays)) {
        w.Line(arrival ? "StudiesArrivedWithinDays" : "StudiesPerformedWithinDays", item.StudyLastDays);
    } else if (IsSet(item.StudyLastHours)) {
        w.Line(arrival ? "StudiesArrivedWithinHours" : "StudiesPerformedWithinHours", item.StudyLastHours);
    } else {
        w.LineIfSet(arrival ? "StudyArrivalDate" : "StudyDate", item.StudyDate);
        w.LineIfSet(arrival ? "StudyArrivalTime" : "StudyTime", item.StudyTime);
    }

    w.LineIfSet("SocialSecurityNumber", item.SocialSecurityNumber);
    w.LineIfSet("SocialSecurityNumberLike", item.SocialSecurityNumberLike);
    w.LineIfSet("OtherID", item.OtherID);
    w.LineIfSet("PatientICN", item.PatientICN);
    w.LineIfSet("PatientICNorDFN", item.PatientICNorDFN);
    w.LineIfSet("Query", item.QueryName);
    w.LineIfSet("SearchForGroup", item.SearchForGroup);
    w.LineIfSet("StudiesOriginTitle", item.StudiesOriginTitle);
    // Type 1 sends the user's key under a name that differs by verb, MyPatient by GET and
    // MyPatients by POST. Type 6 sends a constant group and ignores UserKey; other types send
    // neither line.
    if (item.UserTypeForMyPatients == 1)
        w.LineIfSet(get ? "MyPatient" : "MyPatients", item.UserKey);
    else if (item.UserTypeForMyPatients == 6)
        w.Fixed("SearchForGroup=PHYSICIAN\r\n", "SearchForGroup%3DPHYSICIAN%0D%0A");
    w.LineIfSet("StudyPriority", item.StudyPriority);
    w.LineIfSet("StudyOrderLocation", item.LocationName);
    w.LineIfSet("StudyFacility", item.facility.GetKey());
    // By POST the option list of this request ends with an empty line. The other requests built
    // here do not add one.
    if (!get)
        w.Fixed("\r\n", "");
    return WebRequest(262, w, get);
}

// A JSON string value: line ends and quotes become escapes, NUL goes.
std::string JsonString(const std::string& value)
{
    std::string escaped = WithoutNul(value);
    EscapeForScript(escaped);
    // The enclosing quotes are added after escaping; added earlier, they would be escaped along
    // with the quotes inside the value.
    return "\"" + escaped + "\"";
}

// Follows the JSON number grammar from left to right with one cursor. "-0.5e3" passes; "", "-",
// "+5", ".5", "1." and "1e" fail.
bool IsJsonNumber(const std::string& text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Moves the shared cursor `i` past a run of digits and returns the length of the run, so that
    // 0 means a required digit is missing.
    auto digits = [&] {
        const std::size_t start = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < n && text[i] == '-')
        ++i;
    // A leading zero must stand alone. For "007" the cursor stops after the first zero, no
    // fraction or exponent follows, and the final test fails with i = 1 and n = 3.
    if (i < n && text[i] == '0')
        ++i;
    else if (digits() == 0)
        return false;
    if (i < n && text[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    // Text left over after a valid number, such as the blank in "12 ", makes the whole value a
    // non-number.
    return i == n;
}

// A member meant to be a JSON literal is written bare only when it is one.
std::string JsonBare(const std::string& value)
{
    // The literals are matched exactly, so "True" is written as a quoted string. The result is one
    // complete JSON value whatever the member holds, and free text cannot break the object around
    // it.
    if (value == "true" || value == "false" || value == "null" || IsJsonNumber(value))
        return value;
    return JsonString(value);
}

// The separator comes first, so `json` must already hold a member; both builders start with a
// constant one. An empty value adds nothing. "actionNeeded" with the bare value "true" appends `,
// "actionNeeded":true`.
void AddMember(std::string& json, const char* name, const std::string& value, bool bare)
{
    if (!IsSet(value))
        return;
    json += ", \"";
    json += name;
    json += "\":";
    json += bare ? JsonBare(value) : JsonString(value);
}

// The fragment is a list of members without braces, and it must not be empty, or the comma after
// studyUID would have nothing behind it. With the fragment `"viewed":true` the line ends in `,
// "viewed":true}}` and CR LF.
std::string JsonLine(const char* key, const CDownloadItem& item, const std::string& fragment)
{
    return StrFormat("%s={\"params\":{\"studyUID\":%s, %s}}\r\n", key, JsonString(item.StudyUID).c_str(),
                     fragment.c_str());
}

// The text of one item; false (and nothing) for a study-list query the server cannot take.
int BuildRequest(int serverType, CDownloadItem& item, bool get, std::string& text, bool& widened)
{
    widened = false;
    RequestWriter w(get);
    switch (item.CommandCode) {
    case REQUEST_GLOBA:
    case REQUEST_GLOBA_FOR_UPDATE: {
        // The query is checked before any text is built, and the refusal code goes back through
        // PrepareRequest to its caller unchanged.
        const int valid = CDownloadManager::ValidateGlobaQuery(serverType, item);
        if (valid != PREPARE_OK)
            return valid;
        text = StudyListRequest(serverType, item, get, widened);
        return PREPARE_OK;
    }
    // These requests use Line and not LineIfSet, so their options are present even when the item's
    // member is empty.
    case REQUEST_GLOBB:
        w.Line("PatientID", item.PatientID);
        w.Line("StudyUID", item.StudyUID);
        w.Line("MonitorID", item.MonitorIndex);
        text = WebRequest(640, w, get);
        break;
    case REQUEST_REPORT:
        w.Line("PatientID", item.PatientID);
        w.Line("StudyUID", item.StudyUID);
        w.Line("StudyAccessionNumber", item.StudyAccessionNumber);
        text = WebRequest(1540, w, get);
        break;
    case REQUEST_ORDER:
        w.Line("PatientID", item.PatientID);
        w.Line("OrderAccessionNumber", item.OrderAccessionNumber);
        text = WebRequest(1027, w, get);
        break;
    case REQUEST_IMAGE_THUMBNAIL:
    case REQUEST_IMAGE_REGULAR:
    case REQUEST_IMAGE_PS:
    case REQUEST_IMAGE_KEY:
        w.Line("PatientID", item.PatientID);
        w.Line("ImageSopUID", item.ImageSopUID);
        w.Line("ImageFilename", item.ImageFilename);
        w.Line("ImageType", item.ImageType);
        w.Line("ImageQuality", item.ImageQuality);
        // Only thumbnails carry the monitor; the other three image requests share the remaining
        // lines and the command number.
        if (item.CommandCode == REQUEST_IMAGE_THUMBNAIL)
            w.Line("MonitorID", item.MonitorIndex);
        text = WebRequest(897, w, get);
        break;
    case DM_COMMAND_UPDATE_STUDY_STATUS:
        w.Line("StudyPatientID", item.PatientID);
        w.Line("StudyInstanceUID", item.StudyUID);
        w.Line("StudyStatus", item.StudyStatus);
        text = WebRequest(648, w, get);
        break;
    case DM_COMMAND_READ_USER_PREFERENCES:
        w.Line("FileName", item.PreferencesFileName);
        w.Line("UserName", item.UserName);
        text = WebRequest(28745, w, get);
        break;
    case DM_COMMAND_SEND_URGENT_FINDINGS: {
        // The fragment is also kept on the item, so the item holds the same members that go to the
        // server.
        const std::string fragment = CDownloadManager::BuildUrgentFindingsJson(&item);
        item.SetUrgentFindingsJson(fragment);
        w.JsonLine(JsonLine("UrgentJSON", item, fragment));
        text = WebRequest(28749, w, get);
        break;
    }
    case DM_COMMAND_SEND_HOLD_STUDY:
        w.Line("StudyInstanceUID", item.StudyUID);
        w.Line("HoldReason", item.Reason);
        text = WebRequest(28747, w, get);
        break;
    case DM_COMMAND_SEND_UNHOLD_STUDY:
        w.Line("StudyInstanceUID", item.StudyUID);
        text = WebRequest(28748, w, get);
        break;
    // This command has no options: by GET the query is a constant, and by POST the writer passed
    // on is still empty.
    case DM_COMMAND_GET_UPDATE_MESSAGE: text = get ? "?Command=112" : WebRequest(112, w, false); break;
    case DM_COMMAND_SEND_DISCORDANCE: {
        const std::string fragment = CDownloadManager::BuildDiscordanceJson(&item);
        item.SetDiscordanceJson(fragment);
        w.JsonLine(JsonLine("DiscordanceJSON", item, fragment));
        text = WebRequest(28750, w, get);
        break;
    }
    // The viewed notices reuse the command numbers of the findings themselves, 28750 and 28749.
    // What tells them apart is the line viewed=true in place of the JSON line.
    case DM_COMMAND_SEND_DISCORDANCE_VIEWED:
    case DM_COMMAND_SEND_URGENT_FIND_VIEWED:
        w.Line("StudyInstanceUID", item.StudyUID);
        w.Fixed("viewed=true\r\n", "viewed%3Dtrue%0D%0A");
        text = WebRequest(item.CommandCode == DM_COMMAND_SEND_DISCORDANCE_VIEWED ? 28750 : 28749, w, get);
        break;
    case SEND_DCM_FILE: text = "SEND_DCM_FILE=" + WithoutLineBreaks(item.ImageFilename) + "\r\n"; break;
    case SEND_DCM_FILE_REMOTE: text = "SEND_DCM_FILE_REMOTE=" + WithoutLineBreaks(item.ImageFilename) + "\r\n"; break;
    // The prefix is longer than the name of the command code. It is the text the executor
    // receives, so it must not be derived from the constant's name.
    case FORWARD_DCM_FILE:
        text = "DM_COMMAND_FORWARD_DCM_FILE=" + WithoutLineBreaks(item.ImageFilename) + "\r\n";
        break;
    case DM_COMMAND_PRINT_DCM_FILE:
        text = "DM_COMMAND_PRINT_DCM_FILE=" + WithoutLineBreaks(item.ImageFilename) + "\r\n";
        break;
    // The monitor index follows the word directly, as in GETGLOBS2. GETGLOBSIMPORT2 begins with
    // the same letters, so a reader that compares prefixes has to try the longer word first.
    case DICOMDIR_GET_GLOBS: text = StrFormat("GETGLOBS%d", item.MonitorIndex); break;
    case DICOMDIR_COPY_SERIES:
    case DICOMDIR_REMOVE_SERIES:
    case DM_COMMAND_DICOMDIR_IMPORT_SERIES: {
        // The local executor reads plain lines; only the patient ID is escaped by GET.
        std::string patientID = WithoutLineBreaks(item.PatientID);
        if (get)
            EscapeSpecialChars(patientID);
        // Import starts with its own command word and names no series. Copy and remove produce
        // identical texts, so only the item's command code tells these two apart.
        if (item.CommandCode == DM_COMMAND_DICOMDIR_IMPORT_SERIES)
            text =
                "IMPORTSERIES\r\nPatientID=" + patientID + "\r\nStudyUID=" + WithoutLineBreaks(item.StudyUID) + "\r\n";
        else
            text = "PatientID=" + patientID + "\r\nStudyUID=" + WithoutLineBreaks(item.StudyUID) +
                   "\r\nSeriesUID=" + WithoutLineBreaks(item.SeriesUID) + "\r\n";
        break;
    }
    case DICOMDIR_REMOVE_ALL: text = StrFormat("REMOVEALL%d", item.MonitorIndex); break;
    case DM_COMMAND_DICOMDIR_GET_IMPORT_GLOBS: text = StrFormat("GETGLOBSIMPORT%d", item.MonitorIndex); break;
    // An unknown command is not refused: it returns PREPARE_OK with an empty text, which then
    // replaces the item's RequestText.
    default: text.clear(); break;
    }
    return PREPARE_OK;
}

}  // namespace

// Refuses a query whose restriction would be lost on the given server type. The first failing test
// decides the code: a field the type cannot take is reported before a key and name that do not
// match.
int CDownloadManager::ValidateGlobaQuery(int serverType, const CDownloadItem& item)
{
    const std::string facilityKey = item.facility.GetKey();
    switch (serverType) {
    case DOWNLOAD_SERVER_HTTP:
        if (item.WorkflowStatus > 0 || item.SearchByDate == 3)
            return PREPARE_UNSUPPORTED_FIELD;
        // StudyListRequest sends the location name, the facility key and the origin title, but not
        // LocationKey, SiteKey or StudiesOriginKey. A key without its partner would therefore
        // vanish from the request and the list would come back unrestricted.
        if ((IsSet(item.LocationKey) && !IsSet(item.LocationName)) || (IsSet(item.SiteKey) && !IsSet(facilityKey)) ||
            (IsSet(item.StudiesOriginKey) && !IsSet(item.StudiesOriginTitle)))
            return PREPARE_INCONSISTENT_QUERY;
        return PREPARE_OK;
    case DOWNLOAD_SERVER_DICOM:
        // DICOM has two refusals of its own and then shares the offline ones, so a field added to
        // the offline test is refused for DICOM as well.
        if (item.WorkflowStatus > 0 || IsSet(item.StudyPriority))
            return PREPARE_UNSUPPORTED_FIELD;
        [[fallthrough]];
    case DOWNLOAD_SERVER_OFFLINE:
        if (IsSet(item.StudiesOriginTitle) || IsSet(item.StudiesOriginKey) || IsSet(item.SearchForGroup) ||
            IsSet(facilityKey) || IsSet(item.SiteKey) || IsSet(item.LocationKey) || IsSet(item.LocationName) ||
            IsSet(item.UserKey) || item.SearchByDate != 0)
            return PREPARE_UNSUPPORTED_FIELD;
        return PREPARE_OK;
    case DOWNLOAD_SERVER_JSON:
        if (IsSet(item.SearchForGroup))
            return PREPARE_UNSUPPORTED_FIELD;
        // The reverse of the HTTP rule: here a name without its key is inconsistent, while a key
        // without its name is accepted.
        if ((!IsSet(item.LocationKey) && IsSet(item.LocationName)) || (!IsSet(item.SiteKey) && IsSet(facilityKey)) ||
            (!IsSet(item.StudiesOriginKey) && IsSet(item.StudiesOriginTitle)))
            return PREPARE_INCONSISTENT_QUERY;
        return PREPARE_OK;
    default: return PREPARE_UNSUPPORTED_FIELD;
    }
}

// Builds only the members; JsonLine puts the braces and the study UID around them. With
// ActionNeeded "true" and the other members empty, the result is `"callMade":true, "viewed":true,
// "actionNeeded":true`.
std::string CDownloadManager::BuildDiscordanceJson(const CDownloadItem* item)
{
    if (item == nullptr)
        return {};
    std::string json = "\"callMade\":true, \"viewed\":true";
    AddMember(json, "callDiagnosis", item->Reason, false);
    AddMember(json, "note", item->Note, false);
    AddMember(json, "callUrgency", item->CallUrgency, false);
    AddMember(json, "radCall", item->RadiologistCall, false);
    AddMember(json, "actionNeeded", item->ActionNeeded, true);
    return json;
}

// The same scheme as BuildDiscordanceJson, but the item's Reason goes out as "reason" here and as
// "callDiagnosis" there.
std::string CDownloadManager::BuildUrgentFindingsJson(const CDownloadItem* item)
{
    if (item == nullptr)
        return {};
    std::string json = "\"viewed\":true";
    AddMember(json, "reason", item->Reason, false);
    AddMember(json, "note", item->Note, false);
    AddMember(json, "actionNeeded", item->ActionNeeded, true);
    AddMember(json, "isUrgent", item->IsUrgent, true);
    return json;
}

int CDownloadManager::PrepareRequest(int serverType, CDownloadItem& item, const std::string& httpVerb)
{
    // The comparison is case-sensitive: anything other than exactly "GET", "get" included, is
    // prepared as POST.
    const bool get = httpVerb == "GET";
    struct Prepared {
        CDownloadItem* item;
        std::string text;
        bool widened;
    };
    // Every text is built first, so that a refused query leaves the whole chain as it was.
    std::vector<Prepared> chain;
    for (CDownloadItem* current = &item; current != nullptr; current = current->GetNext()) {
        Prepared prepared{current, {}, false};
        const int result = BuildRequest(serverType, *current, get, prepared.text, prepared.widened);
        if (result != PREPARE_OK)
            return result;
        // By GET this pass runs over each finished text, including the local executors' commands,
        // which do not go through WebRequest.
        if (get)
            EscapeSpecialChars(prepared.text, "%=\t");
        chain.push_back(std::move(prepared));
    }
    // Reached only when each item in the chain was accepted, so texts are stored for all of them
    // or for none. WidenedSearch is what later makes WriteFile filter the study list.
    for (Prepared& prepared : chain) {
        prepared.item->RequestText = std::move(prepared.text);
        if (prepared.widened)
            prepared.item->WidenedSearch = true;
    }
    return PREPARE_OK;
}
