// The main INI reader: CVostViewIni::getINIValues fills the settings object from
// "VostQuil.ini", section by section in a fixed order.

#include "config/AppState.h"
#include "config/CommandLineValues.h"
#include "config/DataFromINI.h"
#include "config/DisplayConstants.h"
#include "foundation/StringUtils.h"
#include "config/LogSettings.h"
#include "config/SettingPaths.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "platform/Notice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Upper bound for one comma list; SplitCommaList stops there, so further tokens of an overlong INI
// value are dropped without a message.
constexpr std::size_t kMaxListTokens = 1002;

// scanf's "%d": true and the number when the text starts with one.
bool ScanIniDecimal(const std::string& value, int& number)
{
    // The end position is not looked at, so text after the number is ignored: "30 days" gives 30.
    std::size_t pos = 0;
    return ScanInteger(value, pos, number);
}

// Reads keys of one section of the main INI into members by their value kind; a missing
// key (absent, empty or "_ERROR_") leaves the member as it is.
class SectionReader {
public:
    // Keeps a reference to the INI object and the bare section pointer, so both must outlive the
    // reader; the callers here pass string literals.
    SectionReader(CVostViewIni& ini, const char* section) : ini_(ini), section_(section) {}

    // Every other method of this class goes through here. Callers reuse one string for many keys,
    // so the text counts only when this returned true.
    bool get(const std::string& key, std::string& value) { return ini_.getStringFromINIfile(section_, key, value); }
    void text(const std::string& key, SharedSetting<std::string>& member)
    {
        std::string value;
        if (get(key, value))
            member = value;
    }
    // A folder or file value, made a Linux path where it is read.
    void path(const std::string& key, SharedSetting<std::string>& member, PathForm form)
    {
        std::string value;
        if (get(key, value))
            member = SettingPath(value, form);
    }
    void flag(const std::string& key, std::atomic<bool>& member)
    {
        std::string value;
        if (get(key, value))
            member = IsTrueString(value);
    }
    void digits(const std::string& key, std::atomic<int>& member)
    {
        std::string value;
        if (get(key, value))
            member = DigitsToInt(value);
    }
    void integer(const std::string& key, std::atomic<int>& member)
    {
        std::string value;
        if (get(key, value))
            member = ParseInt(value);
    }
    void colour(const std::string& key, std::atomic<platform::COLORREF>& member)
    {
        std::string value;
        if (get(key, value))
            member = ParseRGB(value);
    }
    void rect(const std::string& key, CDataFromINI::Rect& member)
    {
        std::string value;
        if (get(key, value)) {
            const VostRect rect = ParseRect(value);
            member = {rect.left, rect.top, rect.right, rect.bottom};
        }
    }
    // Sets `preset`, then the scanned number when the key is there and scans.
    void number(const std::string& key, std::atomic<int>& member, int preset)
    {
        // Unlike the other readers, this one overwrites the member even when the key is missing or
        // does not scan, so the preset given by the caller wins over whatever the member held
        // before.
        member = preset;
        std::string value;
        int scanned = 0;
        if (get(key, value) && ScanIniDecimal(value, scanned))
            member = scanned;
    }
    // Numbered keys format % n for n = first, first + 1, ... up to the first missing one.
    TextList numbered(const char* format, int first)
    {
        TextList list;
        std::string value;
        // Numbering must have no gaps: with search1, search2 and search4 in the section, the list
        // holds two entries. A key with an empty value ends it as well.
        for (int n = first; get(StrFormat(format, n), value); ++n)
            list.push_back(value);
        return list;
    }

private:
    CVostViewIni& ini_;
    const char* section_;
};

// An INI value is a single line, so "@" stands for a tab and "&" for a line break.
// "Query=A&StudyDate=Today" becomes two CR LF ended "key=value" lines, the shape of the search
// text form. The final CR LF is added even to an empty value.
std::string QueryText(const std::string& value)
{
    std::string text;
    for (const char c : value) {
        if (c == '@')
            text += '\t';
        else if (c == '&')
            text += "\r\n";
        else
            text += c;
    }
    return text + "\r\n";
}

// Tokens up to the first empty one, at most kMaxListTokens.
TextList SplitCommaList(const std::string& value, std::size_t maxTokens)
{
    TextList tokens;
    std::size_t start = 0;
    // An empty token ends the list instead of being skipped: "CT,MR,,US" gives CT and MR. Spaces
    // around a token are kept as part of it.
    while (tokens.size() < maxTokens) {
        const std::size_t comma = value.find(',', start);
        // After a trailing comma start equals the text length; substr allows that and returns an
        // empty token, which ends the loop.
        const std::string token = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (token.empty())
            break;
        tokens.push_back(token);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return tokens;
}

// "ALL" first, the other tokens in ascending byte order, equal ones in the order read.
TextList SortedCommaList(const std::string& value)
{
    // Built by insertion: "MR,ALL,CT" goes through MR, then ALL MR, then ALL CT MR.
    TextList list;
    for (const std::string& token : SplitCommaList(value, kMaxListTokens)) {
        if (token == "ALL") {
            list.insert(list.begin(), token);
            continue;
        }
        // Entries equal to "ALL" are passed over, since "ABD" sorts before "ALL" and would
        // otherwise be put in front of it. The strict comparison places a token after its equals,
        // which keeps duplicates in reading order.
        auto at = std::find_if(list.begin(), list.end(),
                               [&](const std::string& entry) { return entry != "ALL" && entry > token; });
        list.insert(at, token);
    }
    return list;
}

// Returns one list for each entry, at the same index, so the two lists must be kept in step. Each
// entry is itself looked up as a key of the section: with "CT=CT,PT" the entry CT yields CT and
// PT, and without such a key it yields just CT.
std::vector<TextList> PerEntryValues(SectionReader& search, const TextList& entries)
{
    std::vector<TextList> values;
    values.reserve(entries.size());
    for (const std::string& entry : entries) {
        std::string value;
        if (search.get(entry, value))
            values.push_back(SplitCommaList(value, kMaxListTokens));
        else
            values.push_back({entry});
    }
    return values;
}

// Fills the search lists. A missing list key keeps the list already in the settings, while the
// saved searches are replaced outright.
void ReadSearch(CVostViewIni& ini, CDataFromINI& data)
{
    SectionReader search(ini, "SEARCH");
    // The conversion runs on the current member even when the key is absent, so the member has to
    // hold unconverted text on entry; converting it twice would append a second CR LF.
    std::string initialQuery = data.InitialQuery;
    search.get("InitialQuery", initialQuery);
    data.InitialQuery = QueryText(initialQuery);
    search.flag("SkipInitialQuery", data.SkipInitialQuery);

    // Cleared before reading, so an INI without "search1" leaves no saved searches.
    data.SearchQueries.clear();
    for (const std::string& query : search.numbered("search%d", 1))
        data.SearchQueries.push_back(QueryText(query));

    std::string value;
    if (search.get("BodyPart", value))
        data.BodyParts = SortedCommaList(value);
    // Runs whether or not the BodyPart key was there, so that a list kept from before also gets
    // its values. It must follow the assignment above, because the values are matched to the
    // sorted order by index.
    data.BodyPartValues = PerEntryValues(search, data.BodyParts);
    if (search.get("Modality", value))
        data.Modalities = SortedCommaList(value);
    data.ModalityValues = PerEntryValues(search, data.Modalities);
    if (search.get("StudiesOriginTitle", value))
        data.StudiesOriginTitle = SortedCommaList(value);
    if (search.get("SearchForGroup", value))
        data.SearchForGroup = SortedCommaList(value);
}

// Compares without regard to case; a missing key or an unknown word leaves the current setting as
// it is.
void ReadCompressionDefault(CVostViewIni& ini, CDataFromINI& data)
{
    static const char* const kWords[] = {"dicom", "lossless", "high", "good", "fast"};
    std::string value;
    if (!ini.getStringFromINIfile("COMPRESSION", "Default", value))
        return;
    // The number runs against the word order: "dicom" at index 0 gives 4, "lossless" 3, "high" 2,
    // "good" 1 and "fast" 0. Reordering the words changes the stored numbers.
    for (int i = 0; i < 5; ++i) {
        if (EqualsNoCase(value, kWords[i])) {
            data.CompressionDefault = 4 - i;
            return;
        }
    }
}

// These values are not kept in the settings object but go straight to the log. The optional fields
// keep a present 0 or false apart from a missing key, which a plain default could not do.
void ReadLogSettings(CVostViewIni& ini)
{
    SectionReader log(ini, "LOG");
    LogIniSettings settings;
    std::string value;
    if (log.get("LogFileLevel", value))
        settings.level = value;
    if (log.get("LogFileBufferSize", value))
        settings.bufferSize = DigitsToInt(value);
    if (log.get("LogFileFlushDelay", value))
        settings.flushDelay = DigitsToInt(value);
    if (log.get("LogPrintThreadID", value))
        settings.printThreadID = IsTrueString(value);
    if (log.get("LogPrintCodeLoc", value))
        settings.printCodeLoc = IsTrueString(value);
    ApplyLogIniSettings(settings);
}

// Reads one key of the IMAGE section for each entry of VQ_DISPLAY_CONSTANTS and assigns it to the
// variable of the same name. A new entry in that list is therefore read here without further code,
// but a new kind needs its own VQ_READ_ macro.
void ReadDisplayConstants(CVostViewIni& ini)
{
    std::string value;
    // Captures value by reference: the macros below convert the text that this call has just
    // fetched.
    const auto present = [&](const char* name) { return ini.getStringFromINIfile("IMAGE", name, value); };
#define VQ_READ_Width(name) \
    if (present(#name))     \
        name = DigitsToInt(value);
#define VQ_READ_Colour(name) \
    if (present(#name))      \
        name = ParseRGB(value);
#define VQ_READ_Fraction(name) \
    if (present(#name))        \
        name = ParseFloat(value);
// Pastes the kind onto VQ_READ_, so an entry of kind Width is read as digits, Colour as RGB and
// Fraction as a float. The default is not used here; a missing key leaves the variable alone.
#define VQ_READ_DISPLAY_CONSTANT(name, kind, defaultValue) VQ_READ_##kind(name)
    VQ_DISPLAY_CONSTANTS(VQ_READ_DISPLAY_CONSTANT)
#undef VQ_READ_DISPLAY_CONSTANT
#undef VQ_READ_Width
#undef VQ_READ_Colour
#undef VQ_READ_Fraction
}

// The fallback for the patient ID rank looks at all six ranks together, so it has to stay behind
// the last of these reads. A rank of zero or below counts as none: with all six at 0,
// PatientIDSearchOrder becomes 1.
void ReadCCOW(CVostViewIni& ini, CDataFromINI& data)
{
    SectionReader ccow(ini, "CCOW");
    ccow.flag("UseCCOW", data.UseCCOW);
    ccow.flag("UseUserContext", data.UseUserContext);
    ccow.text("UserID", data.CCOWUserID);
    ccow.flag("ExitOnUserChange", data.ExitOnUserChange);
    ccow.text("PatientIDkey", data.PatientIDkey);
    ccow.integer("PatientIDSearchOrder", data.PatientIDSearchOrder);
    ccow.text("PatientDFNkey", data.PatientDFNkey);
    ccow.integer("PatientDFNSearchOrder", data.PatientDFNSearchOrder);
    ccow.text("PatientICNkey", data.PatientICNkey);
    ccow.integer("PatientICNSearchOrder", data.PatientICNSearchOrder);
    ccow.text("PatientSSNkey", data.PatientSSNkey);
    ccow.integer("PatientSSNSearchOrder", data.PatientSSNSearchOrder);
    ccow.text("PatientNamekey", data.PatientNamekey);
    ccow.integer("PatientNameSearchOrder", data.PatientNameSearchOrder);
    ccow.integer("PatientICNorDFNSearchOrder", data.PatientICNorDFNSearchOrder);
    ccow.flag("DFNasSSN", data.DFNasSSN);
    // The patient ID is always tried when no identifier has a rank.
    if (data.PatientIDSearchOrder <= 0 && data.PatientDFNSearchOrder <= 0 && data.PatientICNSearchOrder <= 0 &&
        data.PatientSSNSearchOrder <= 0 && data.PatientNameSearchOrder <= 0 && data.PatientICNorDFNSearchOrder <= 0)
        data.PatientIDSearchOrder = 1;
    ccow.text("LoginNamekey", data.LoginNamekey);
    ccow.text("LoginSitekey", data.LoginSitekey);
    ccow.text("LoginTokenkey", data.LoginTokenkey);
    ccow.text("Firstkey", data.Firstkey);
    ccow.flag("PatientIDisSSN", data.PatientIDisSSN);
    ccow.text("ApplicationPasscode", data.ApplicationPasscode);
}

// Numbers are read with a preset and then bounded where a limit applies. The bound comes second
// because the scanned number is stored as it stands.
void ReadOther(CVostViewIni& ini, CDataFromINI& data)
{
    SectionReader other(ini, "OTHER");
    other.flag("NoPasswordChange", data.NoPasswordChange);
    other.number("IdleLogoutSeconds", data.IdleLogoutSeconds, 1800);
    // The global is a separate copy of the setting, so it must be refreshed after the read above
    // or it would keep the previous timeout.
    gIdleLogoutSeconds = data.IdleLogoutSeconds.load();
    other.flag("AutoCreateLogins", data.AutoCreateLogins);
    other.number("RequestTimeout", data.RequestTimeout, 120);
    // Zero and negative values become 1, so the timeout is at least one.
    data.RequestTimeout = std::max(1, data.RequestTimeout.load());
    other.number("MinimumTransferRate", data.MinimumTransferRate, 1024);
    // Here 0 is allowed, and only negative values are raised, to 0.
    data.MinimumTransferRate = std::max(0, data.MinimumTransferRate.load());
    other.number("MinimumTransferRateWindow", data.MinimumTransferRateWindow, 30);
    data.MinimumTransferRateWindow = std::max(1, data.MinimumTransferRateWindow.load());
    other.text("TrustedCertificatesFile", data.TrustedCertificatesFile);
    other.number("UserTimeout", data.UserTimeout, 30);
    data.UserTimeout = std::max(1, data.UserTimeout.load());
    other.number("ShowNetworkErrorTimeout", data.ShowNetworkErrorTimeout, 120);
    other.number("ShowGeneralErrorTimeout", data.ShowGeneralErrorTimeout, 120);
    other.number("AutoCompleteStudyTimeout", data.AutoCompleteStudyTimeout, 10);
}

// Reads pairs of keys, "Range_0_PixVal" with "Range_0_WindowLevel", then number 1 and so on. The
// existing ranges are kept unless at least one complete pair is found.
void ReadCTValueRanges(CVostViewIni& ini, CDataFromINI& data)
{
    SectionReader section(ini, "MiddleClickCTValue");
    bool first = true;
    std::string value;
    for (int n = 0; section.get(StrFormat("Range_%d_", n) + "PixVal", value); ++n) {
        CDataFromINI::CCTValue range;
        int pixels[2] = {0, 0};
        // A value without two numbers skips this range only, and the next number is still tried.
        if (ScanIntegers(value, pixels, 2, ',', 10) < 2)
            continue;
        range.pixelLow = pixels[0];
        range.pixelHigh = pixels[1];
        // A missing partner key, by contrast, ends the whole reading, and later ranges are not
        // looked at.
        if (!section.get(StrFormat("Range_%d_", n) + "WindowLevel", value))
            break;
        int window[2] = {0, 0};
        if (ScanIntegers(value, window, 2, ',', 10) < 2)
            continue;
        range.window = window[0];
        range.level = window[1];
        // Clearing waits for the first valid range, so a section that is absent or holds no usable
        // pair does not wipe the list already there.
        if (first) {
            data.CTValueRanges.clear();
            first = false;
        }
        data.CTValueRanges.push_back(range);
    }
}

// Reads "Status_1_Value", "Status_2_Value" and so on up to the first missing one. The optional
// "Status_1_Default" key belongs to the same number.
void ReadStudyStatuses(CVostViewIni& ini, CDataFromINI& data)
{
    static const char* const kReadStatuses[] = {"READ",        "PREVIEWED", "CRITICALPREVIEWED", "DICTATED",
                                                "PRELIMINARY", "COMPLETE",  "REPORTED",          "AMENDED"};
    SectionReader section(ini, "StudyStatusList");
    bool first = true;
    std::string value;
    for (int n = 1;; ++n) {
        StudyStatusDesc status;
        status.Reset();
        if (!section.get(StrFormat("Status_%d_", n) + "Value", value))
            break;
        // Both names are taken before the next lookup reuses value for the Default key.
        status.name = value;
        status.displayName = value;
        if (section.get(StrFormat("Status_%d_", n) + "Default", value))
            status.isDefault = IsTrueString(value);
        // The list already there is dropped only once the INI supplies a status of its own.
        if (first) {
            data.StudyStatuses.clear();
            first = false;
        }
        status.StatusStudy = true;
        // A status counts as unread unless its name is one of the eight above, compared without
        // regard to case: "Dictated" is read, while "NEW" or a site's own name is unread.
        status.StatusUnread = std::none_of(std::begin(kReadStatuses), std::end(kReadStatuses),
                                           [&](const char* read) { return EqualsNoCase(status.name, read); });
        data.StudyStatuses.push_back(status);
    }
}

std::string TrimWhiteSpace(const std::string& text, bool front, bool back)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters: isspace is undefined for negative values, which a plain char can hold for
    // bytes above 127. The bounds test lets a blank text shrink to an empty one.
    while (front && begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (back && end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Each "Set_n" value becomes one rule of tag and value pairs: "Modality = CT & BodyPart = HEAD"
// gives the pairs Modality, CT and BodyPart, HEAD. The old rules are dropped even when the section
// has none.
void ReadIgnoreRecommendedWL(CVostViewIni& ini, CDataFromINI& data)
{
    SectionReader section(ini, "IgnoreRecommendedWL");
    data.IgnoreRecommendedWLRules.clear();
    for (const std::string& set : section.numbered("Set_%d", 1)) {
        CDataFromINI::CIgnoreRecommendedWL rule;
        // The added "&" closes the last piece, so the loop handles it like the others and needs no
        // code after it.
        const std::string text = set + "&";
        std::size_t start = 0;
        for (std::size_t amp = text.find('&'); amp != std::string::npos; amp = text.find('&', start)) {
            const std::string piece = TrimWhiteSpace(text.substr(start, amp - start), true, true);
            start = amp + 1;
            const std::size_t equals = piece.find('=');
            // Blank pieces, as left by "&&", and pieces without "=" are skipped; the rest of the
            // set still counts.
            if (piece.empty() || equals == std::string::npos)
                continue;
            // The outer ends were trimmed with the piece, so only the sides facing "=" are left to
            // do. The split is at the first "=", so the value may contain further ones.
            rule.tags.push_back({TrimWhiteSpace(piece.substr(0, equals), false, true),
                                 TrimWhiteSpace(piece.substr(equals + 1), true, false)});
        }
        if (!rule.tags.empty())
            data.IgnoreRecommendedWLRules.push_back(rule);
    }
}

// "%2d%2d": hour and minute, both -1 unless both are read and valid.
CDataFromINI::HourMinute ParseTimeOfDay(const std::string& value)
{
    int hour = 0;
    int minute = 0;
    // Two digits are taken for each part, so the hour needs its leading zero: "0730" gives 7 and
    // 30, but "730" reads as hour 73 and is refused. "07:30" fails too, since the colon stops the
    // second number.
    if (std::sscanf(value.c_str(), "%2d%2d", &hour, &minute) != 2 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return {};
    return {hour, minute};
}

void ReadCleanup(CVostViewIni& ini, CDataFromINI& data)
{
    SectionReader cleanup(ini, "Cleanup");
    std::string value;
    if (cleanup.get("CleanImagesOlderThan", value)) {
        int days = -1;
        // A key that is present but does not start with a number sets -1, while a missing key
        // keeps the current value.
        data.CleanImagesOlderThan = ScanIniDecimal(value, days) ? days : -1;
    }
    // Applied to a kept value as well as to one just read: -5 becomes -1 and 50000 becomes 30000.
    data.CleanImagesOlderThan = std::clamp(data.CleanImagesOlderThan.load(), -1, 30000);
    if (cleanup.get("CleanEveryday", value))
        data.CleanEveryday = ParseTimeOfDay(value);
    // Keys run from "CleanDay_0" to "CleanDay_6", and each is optional, so a gap does not end the
    // loop. A present but invalid time still replaces the old one with -1 and -1.
    for (int day = 0; day < 7; ++day)
        if (cleanup.get(StrFormat("CleanDay_%d", day), value))
            data.CleanDay[static_cast<std::size_t>(day)] = ParseTimeOfDay(value);
}

// A spool root with an empty half goes into the user's home folder (or the drive root
// without one), and the user is told where. Both halves have built-in defaults, so only a
// command line or a caller that empties one gets here.
void SpoolRootFallback(CDataFromINI& data)
{
    // Both halves must be filled to pass. If only RootDirectory is empty, Drive is replaced below
    // all the same.
    if (!data.RootDirectory.empty() && !data.Drive.empty())
        return;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        // The home folder is a full path rather than a drive, so it is stored with UseUNC set; the
        // branch without a home folder clears that flag again.
        data.UseUNC = true;
        data.Drive = std::string(home);
    } else {
        data.UseUNC = false;
        data.Drive = SettingPath("C", PathForm::Drive);
    }
    // A folder name that was set is kept and now lies below the new Drive.
    if (data.RootDirectory.empty())
        data.RootDirectory = "spool";
    // Shown after both halves are settled, so that GetSpoolRootPath names the place that will
    // really be used.
    platform::MessageBox(
        StrFormat("Could not read the spool directory from INI file.\nDefault value \"%s\" will be used.",
                  data.GetSpoolRootPath().c_str()),
        "Warning", platform::MB_OK | platform::MB_ICONWARNING);
    // The relocation of an unwritable spool root for a low-integrity process has no place
    // here: a Linux process never runs at low integrity.
}

}  // namespace

// Returns true only when every section was read. The order of the sections matters: later steps
// use or override members set by earlier ones. Values are written straight into the shared
// settings object, so a failure halfway leaves those already read in place.
bool CVostViewIni::getINIValues(bool firstReading)
{
    try {
        if (!getINIfile())
            return false;
        // The settings object must exist before this call; it is filled here, not created.
        CDataFromINI& data = *gDataFromINI;

        SectionReader gui(*this, "GUI");
        gui.flag("resize", data.resize);
        gui.flag("EnableBalloonTips", data.EnableBalloonTips);
        std::string value;
        if (read("GUI", "minsize", value)) {
            const VostPoint point = ParsePoint(value);
            data.minsize = {point.x, point.y};
        }
        // Set at each reading and not taken from the INI.
        data.ExitOnClose = true;
#define VQ_READ_LIST_COLOUR(name, r, g, b) gui.colour(#name, data.name);
        // Expands to one colour read for each entry of the list, with the member's name as its key
        // in the GUI section. The r, g and b of the entry are not used here.
        VQ_LIST_COLOURS(VQ_READ_LIST_COLOUR)
#undef VQ_READ_LIST_COLOUR

        SectionReader downloading(*this, "DOWNLOADING");
        downloading.digits("ThreadsNum", data.ThreadsNum);
        downloading.flag("AutoCopyForOfflineServer", data.AutoCopyForOfflineServer);

        SectionReader path(*this, "PATH");
        // The spool root is read from the INI at the first reading only; a later one does not
        // touch RootDirectory, Drive or UseUNC at this point.
        if (firstReading) {
            path.path("RootDirectory", data.RootDirectory, PathForm::Name);
            path.path("Drive", data.Drive, PathForm::Drive);
        }
        path.path("ImageDirectory", data.ImageDirectory, PathForm::DriveRootFolder);
        path.path("UsersActivityLogPath", data.UsersActivityLogPath, PathForm::DriveFolder);
        path.path("UsersActivityLogBackupPath", data.UsersActivityLogBackupPath, PathForm::DriveFolder);
        path.path("UsersProfilesPath", data.UsersProfilesPath, PathForm::DriveFolder);
        path.path("UsersProfilesBackupPath", data.UsersProfilesBackupPath, PathForm::DriveFolder);
        path.path("ConfigPath", data.ConfigPath, PathForm::DriveFolder);
        path.path("TempPath", data.TempPath, PathForm::DriveFolder);
        path.path("ImageNotificationPath", data.ImageNotificationPath, PathForm::DriveRootFolder);
        path.flag("DeleteOnExit", data.DeleteOnExit);
        path.number("DeleteImagesOlderThan", data.DeleteImagesOlderThan, 0);
        // Negative ages become 0 and those above 30000 are cut to 30000.
        data.DeleteImagesOlderThan = std::clamp(data.DeleteImagesOlderThan.load(), 0, 30000);
        if (firstReading) {
            path.flag("UseUNC", data.UseUNC);
            // Needs Drive and UseUNC from the reads above. The flag may also be on from before
            // when its key is missing.
            if (data.UseUNC) {
                const std::string expanded = LocalPathFromUNCwithEnvVars(data.Drive);
                // An expansion shorter than two characters is discarded, and Drive stays as read.
                if (expanded.size() >= 2)
                    data.Drive = SettingPath(expanded, PathForm::Drive);
            }
        }
        // A missing key sets the built-in name rather than keeping the current value, unlike the
        // path reads above.
        if (!read("PATH", "Database", value))
            value = "vostquil.dat";
        data.Database = SettingPath(value, PathForm::Name);
        path.digits("MakeShortcut", data.MakeShortcut);

        ReadSearch(*this, data);
        ReadCompressionDefault(*this, data);
        ReadLogSettings(*this);
        SectionReader exportToCD(*this, "ExportToCD");
        exportToCD.text("VostQuilCommand", data.VostQuilCommand);
        exportToCD.path("VostQuilBinaries", data.VostQuilBinaries, PathForm::DriveFolder);
        exportToCD.path("DICOMRootDirectory", data.DICOMRootDirectory, PathForm::Name);
        ReadDisplayConstants(*this);
        SectionReader(*this, "INTERPOLATION").flag("useHardwareInterpolation", data.useHardwareInterpolation);
        // The global int is a copy and has to follow the read above to match the setting.
        gUseHardwareInterpolation = data.useHardwareInterpolation ? 1 : 0;
        SectionReader database(*this, "DATABASE");
        database.flag("refresh", data.refresh);
        SectionReader(*this, "MULTIFRAME").flag("SplitSeries", data.SplitSeries);
        database.flag("LoadAllStudies", data.LoadAllStudies);
        // This key can only switch the scan off: any value containing "false", in any case, does
        // so, and all others leave the setting as it is.
        if (database.get("AllowScanForNewFiles", value) && ToUpper(value).find("FALSE") != std::string::npos)
            data.AllowScanForNewFiles = false;
        database.digits("DeleteOldImages", data.DeleteOldImages);
        gui.digits("limitstudyview", data.limitstudyview);
        gui.flag("LinePerStudyPatientList", data.LinePerStudyPatientList);

        ReadCCOW(*this, data);
        gui.flag("floatingreport", data.floatingreport);
        gui.rect("floatingreportrect_0", data.floatingreportrect);
        gui.flag("floatingorder", data.floatingorder);
        gui.rect("floatingorderrect_0", data.floatingorderrect);
        ReadOther(*this, data);

        getAdditionalInfoParameters();
        SectionReader access(*this, "ACCESS");
        access.digits("PasswordExpirationTime", data.PasswordExpirationTime);
        getHelpItems();
        getMonitorParameters();

        if (read("CINE", "CineDefaultFrameRate", value))
            data.CineDefaultFrameRate = ParseFloat(value);
        SectionReader(*this, "MEMORY").digits("MemoryUsagePercent", data.MemoryUsagePercent);
        // Zero is not accepted as a share of memory and becomes 80, whether it was read or was
        // there before.
        if (data.MemoryUsagePercent == 0)
            data.MemoryUsagePercent = 80;
        ReadCTValueRanges(*this, data);
        ReadStudyStatuses(*this, data);
        // Assigned even when no key is found, so the previous keywords never survive a reading.
        data.ReportSnipKeywords = SectionReader(*this, "ReportSnip").numbered("SnipKeyword_%d", 1);
        ReadIgnoreRecommendedWL(*this, data);
        SectionReader(*this, "Harnwickmore").path("HarnwickmorePath", data.HarnwickmorePath, PathForm::DriveFolder);

        // Command-line values win over what was read so far and lose against what follows; they
        // apply at both readings, since the settings start again from their defaults in between.
        if (const auto values = GetParsedCommandLineValues())
            ApplyCommandLineValues(*values, data);

        SectionReader admin(*this, "AdministratorSettings");
        admin.flag("AllowEditServerList", data.AllowEditServerList);
        admin.flag("AllowCreateOfflineUsers", data.AllowCreateOfflineUsers);
        admin.flag("AllowChangeAETitleSettings", data.AllowChangeAETitleSettings);
        admin.flag("AllowManageHangingProtocols", data.AllowManageHangingProtocols);
        admin.flag("AllowSetIdleTime", data.AllowSetIdleTime);
        admin.flag("AllowClearCacheOnExit", data.AllowClearCacheOnExit);
        admin.flag("AllowRememberUserID", data.AllowRememberUserID);
        SectionReader feedback(*this, "Feedback");
        feedback.text("MailServer", data.MailServer);
        feedback.digits("MailPort", data.MailPort);
        feedback.text("EmailTo", data.EmailTo);
        feedback.flag("MailUseTLS", data.MailUseTLS);
        feedback.text("MailCAFile", data.MailCAFile);
        // "%0d" without a width pads nothing, so the keys are "Reason_1", "Reason_2" and so on.
        // Each of these three lists ends up empty when its first key is missing.
        data.HoldReasons = SectionReader(*this, "HOLD").numbered("Reason_%0d", 1);
        data.UrgentReasons = SectionReader(*this, "URGENT").numbered("Reason_%0d", 1);
        data.DiscordanceDiagnoses = SectionReader(*this, "DISCORDANCE").numbered("Diagnosis_%0d", 1);

        getCustomActionParameters();
        GetQCAttributes();

        access.flag("RememberUserID", data.RememberUserID);
        // The stored ID is read only with the flag on. Otherwise it is emptied, which also removes
        // a value set earlier in this reading.
        if (data.RememberUserID)
            access.text("LastUserID", data.LastUserID);
        else
            data.LastUserID = std::string();

        // Comes after the command-line values, since those may empty a half of the spool root.
        // Later readings neither move the root nor show the message.
        if (firstReading)
            SpoolRootFallback(data);

        SectionReader updates(*this, "CheckForUpdates");
        updates.flag("GetURLFromServer", data.GetURLFromServer);
        updates.flag("GetURLFromIni", data.GetURLFromIni);
        updates.text("URLForUpdates", data.URLForUpdates);
        SectionReader(*this, "WebLaunch").flag("NotCloseBrowser", data.NotCloseBrowser);
        ReadCleanup(*this, data);
        SectionReader xmlrpc(*this, "XMLRPC");
        xmlrpc.flag("Enable", data.XMLRPCEnable);
        xmlrpc.digits("Port", data.XMLRPCPort);
        xmlrpc.flag("Https", data.XMLRPCHttps);
        gui.flag("AutoShowMammoReports", data.AutoShowMammoReports);
        return true;
    } catch (const std::exception& error) {
        // Logged and turned into a false return, so that no exception reaches the caller; the
        // handler below does the same for types without a message.
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getINIValues - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getINIValues");
    }
    return false;
}
