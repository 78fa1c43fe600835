// The cache manager's answers from the cache alone: the study-list search over the cached
// studies and the copy of a cached series list, both written into the working tables of a
// monitor the same way a server's answer is. Every value of a request is a bound parameter;
// a list of alternatives becomes one parameter per alternative.

#include "cache/CacheManager.h"

#include "cache/CacheSql.h"
#include "foundation/DateFilter.h"
#include "foundation/PersonName.h"
#include "foundation/StringUtils.h"
#include "foundation/VostDateTime.h"
#include "model/StudyListDatabase.h"
#include "cache/DownloadItem.h"

#include <string>
#include <utility>
#include <vector>

using cachesql::BindIdentity;
using studylist::RunOnCacheCommand;

namespace {

// The study-list columns a cached study brings into the working table, in both tables' names.
constexpr const char* kGlobaColumns =
    "ServerNick, PatientID, PatientName, PatientStudyCount, PatientSex, PatientDOB, PatientSSN, PatientICN, "
    "StudyUID, StudyDate, Modality, BodyPart, StudyDescription, StudyStatus, KeyImages, Reports, Orders, "
    "AccessionNumber, StudyTime, UrgentActionNeeded, Urgent, Held, DiscordanceActionNeeded, Discordance, "
    "DiscordanceCallUrgency, DiscordanceRedCall, GlobaMD5, GlobbMD5, StudyImages, Priority, PowerModeStatus, "
    "StudyKey, Facility, AETitle, Location, StudyArrivedDate, Radiologist, Physician";

// One list serves both as the INSERT columns and as the SELECT columns of the series copy, so a
// name added here must exist in TEMP_GLOBB and in CACHE_GLOBB, and the two orders cannot drift
// apart.
constexpr const char* kGlobbColumns =
    "StudyUID, SeriesUID, SeriesDescription, SeriesClass, ImageSopUID, ImageFilename, ImageSopClass, "
    "ImageSopClassType, ImageOrientationPatient, ImagePositionPatient, PixelSpacing, ImagerPixelSpacing, "
    "SpacingBetweenSlices, SliceThickness, FrameOfReferenceUID, ImageNumber, SliceLocation, Facility, AETitle, "
    "ServerNick, SortOrder, IsLocal, IsItemCached";

// The text of a statement and its parameters in order (all texts but the first, the monitor).
struct SearchStatement {
    // Each condition starts with its own AND, so this text can only follow a WHERE that already
    // has a condition; an empty search leaves it empty and the statement still parses.
    std::string where;
    std::vector<std::string> values;

    // Keeps text and values in step: the condition has to hold exactly one question mark per entry
    // of parameters, since ProcessLocalGlobaSearch later binds the values by position alone.
    void Add(const std::string& condition, std::vector<std::string> parameters)
    {
        where += " AND ";
        where += condition;
        for (std::string& value : parameters)
            values.push_back(std::move(value));
    }
    // Column names are pasted into the text and so have to be literals of the code; the value
    // itself goes in as a parameter.
    void AddEquals(const char* column, const std::string& value) { Add(StrFormat("g.%s = ?", column), {value}); }
    // Matches anywhere in the column, and a * inside the pattern stands for any run of characters:
    // SMI*TH is bound as %SMI%TH%.
    void AddLike(const char* column, std::string pattern)
    {
        ReplaceAll(pattern, "*", "%");
        Add(StrFormat("g.%s LIKE ?", column), {"%" + pattern + "%"});
    }
    // BETWEEN takes in both bounds, so lower equal to upper still finds that one value, while
    // lower above upper finds nothing.
    void AddBetween(const char* column, const std::string& lower, const std::string& upper)
    {
        Add(StrFormat("g.%s BETWEEN ? AND ?", column), {lower, upper});
    }
    // One alternative or a TAB-separated list of them.
    void AddOneOf(const char* column, const std::string& value, bool asList)
    {
        if (!asList) {
            AddEquals(column, value);
            return;
        }
        // Splits at each TAB: CT, TAB, MR gives two alternatives and the condition g.Modality IN
        // (?, ?). A value without a TAB gives one, and empty pieces are kept, so IN has at least
        // one mark.
        std::vector<std::string> alternatives;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = value.find('\t', start);
            alternatives.push_back(value.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        std::string marks;
        for (std::size_t i = 0; i < alternatives.size(); ++i)
            marks += i == 0 ? "?" : ", ?";
        Add(StrFormat("g.%s IN (%s)", column, marks.c_str()), std::move(alternatives));
    }
};

// Exact and case-sensitive; the search treats ALL like an empty field and adds no condition for
// it.
bool IsAll(const std::string& value)
{
    return value == "ALL";
}

bool StartsWithOperator(const std::string& value)
{
    return !value.empty() && (value[0] == '>' || value[0] == '<' || value[0] == '=');
}

// The conditions on the studies g whose UIDs the search selects.
SearchStatement BuildSearchConditions(const CDownloadItem& item, const VostDateTime& now)
{
    // Empty fields add nothing, and the conditions that are added have to hold together, so a
    // pattern and an exact value for the same column narrow each other. The order of the calls
    // fixes the order of the parameters.
    SearchStatement s;
    const std::string idLike = item.GetPatientIDLike();
    if (!idLike.empty())
        s.AddLike("PatientID", idLike);
    // The pattern is put through MakeNicePersonName before it is matched, whereas the exact name
    // further down is compared as given.
    const std::string nameLike = item.GetPatientNameLike();
    if (!nameLike.empty())
        s.AddLike("PatientName", MakeNicePersonName(nameLike));
    const std::string accessionLike = item.GetStudyAccessionNumberLike();
    if (!accessionLike.empty())
        s.AddLike("AccessionNumber", accessionLike);

    const std::string patientId = item.GetPatientID();
    if (!patientId.empty())
        s.AddEquals("PatientID", patientId);
    const std::string patientName = item.GetPatientName();
    if (!patientName.empty())
        s.AddEquals("PatientName", patientName);
    const std::string accession = item.GetStudyAccessionNumber();
    if (!accession.empty())
        s.AddEquals("AccessionNumber", accession);

    const std::string sex = item.GetPatientSex();
    if (!sex.empty() && !IsAll(sex))
        s.AddEquals("PatientSex", sex);
    const std::string status = item.GetStudyStatus();
    if (!status.empty() && !IsAll(status))
        s.AddOneOf("StudyStatus", status, status.find('\t') != std::string::npos);
    // A modality of one or two characters is compared directly; a longer one goes through the TAB
    // split. Without a TAB that yields a list of one, which selects the same rows as an equality.
    const std::string modality = item.GetStudyModality();
    if (!modality.empty() && !IsAll(modality))
        s.AddOneOf("Modality", modality, modality.size() > 2);
    const std::string bodyPart = item.GetStudyBodyPart();
    if (!bodyPart.empty() && !IsAll(bodyPart))
        s.AddOneOf("BodyPart", bodyPart, bodyPart.find('\t') != std::string::npos);

    const std::string age = item.GetPatientAge();
    if (!age.empty()) {
        // The age becomes a range of birth dates relative to now, and either end may stay open.
        // With both ends known both are included; with only one, an upper date is included and a
        // lower one is not.
        std::string lower, upper;
        CUtilities::ParseDateTimeRange(now, age, 2, lower, upper, false);
        if (!lower.empty() && !upper.empty())
            s.AddBetween("PatientDOB", lower, upper);
        else if (!upper.empty())
            s.Add("g.PatientDOB <= ?", {upper});
        else if (!lower.empty())
            s.Add("g.PatientDOB > ?", {lower});
    }
    const std::string birthDate = item.GetPatientDOB();
    if (!birthDate.empty()) {
        std::string lower, upper;
        CUtilities::ParseDateFilter(now, birthDate, 2, lower, upper, false);
        // Unlike the age, a birth date filter with only one bound adds no condition.
        if (!lower.empty() && !upper.empty())
            s.AddBetween("PatientDOB", lower, upper);
    }

    // A study time only narrows a search of one day.
    bool oneDay = true;
    const std::string studyDate = item.GetStudyDate();
    if (!studyDate.empty()) {
        std::string lower, upper;
        bool range = false;
        const std::size_t tab = studyDate.find('\t');
        // With a leading > the rest is the first day and today the last: >20240301 asked on 10
        // March 2024 gives BETWEEN 20240301 and 20240310.
        if (StartsWithOperator(studyDate)) {
            lower = studyDate.substr(1);
            upper = now.Format("%Y%m%d");
            range = true;
        } else if (tab != std::string::npos && tab > 0) {
            // Two days split at the TAB: 20240105, TAB, 20240107 becomes that range and rules out
            // the study time, while the same day given twice keeps oneDay true.
            lower = studyDate.substr(0, tab);
            upper = studyDate.substr(tab + 1);
            range = true;
        }
        if (range) {
            s.AddBetween("StudyDate", lower, upper);
            oneDay = lower == upper;
        }
    }
    const std::string studyTime = item.GetStudyTime();
    // Runs from the given time up to the present time of day: >083000 asked at 14:15:00 gives
    // BETWEEN 083000 and 141500.
    if (oneDay && StartsWithOperator(studyTime))
        s.AddBetween("StudyTime", studyTime.substr(1), now.Format("%H%M%S"));

    const std::string priority = item.GetStudyPriority();
    if (!priority.empty() && !IsAll(priority))
        s.AddOneOf("Priority", priority, priority.find('\t') != std::string::npos);

    // These conditions compare with constants and bring no parameters, so the list of values stays
    // in step. The test on Held also leaves out rows where it is NULL, as a comparison with NULL
    // is not true.
    switch (item.WorkflowStatus) {
    case 1: s.Add("g.DiscordanceActionNeeded = 'true'", {}); break;
    case 2: s.Add("g.UrgentActionNeeded = 'true'", {}); break;
    case 3: s.Add("g.Held <> ''", {}); break;
    default: break;
    }
    return s;
}

// RunOnCacheCommand for the two copies into the working tables, whose failure texts have two
// blanks after the dash ("<where> -  Code: %d, Msg: %s").
template <typename Body>
bool RunCopyOnCacheCommand(const char* where, std::string* errorText, Body&& body)
{
    SQLiteSlotCommand command(kCacheDatabaseSlot);
    if (!command) {
        studylist::ReportFailure(errorText, std::string(where) + " - Unable to get SQLiteCommand instance");
        return false;
    }
    // The body reports success through its own return value; only an SQLiteException is turned
    // into an error text here, anything else passes on to the caller.
    try {
        return std::forward<Body>(body)(*command);
    } catch (const SQLiteException& e) {
        studylist::ReportFailure(
            errorText, StrFormat("%s -  Code: %d, Msg: %s", where, e.GetErrorCode(), e.GetErrorMsg().c_str()));
        // The transaction object has rolled back on the way out.
        command->Finalize();
        return false;
    }
}

VostDateTime SearchLocalTime(std::time_t when)
{
    // localtime_r fills this local buffer instead of the one localtime shares between calls. The
    // structure counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    std::tm local{};
    localtime_r(&when, &local);
    return VostDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec);
}

}  // namespace

std::time_t CCacheManager::Now() const
{
    // A clock that has been set takes precedence, so the date conditions can be computed for a
    // fixed moment.
    return m_clock ? m_clock() : std::time(nullptr);
}

bool CCacheManager::ProcessLocalGlobaSearch(const CDownloadItem& item, int& count)
{
    count = 0;
    // The conditions pick study UIDs in the subquery on g, where the user's access and a
    // StudyLocalStatus of at least 0 are checked too; the rows copied are those of c with such a
    // UID. A row of c also needs an image row of its own server, facility and study with
    // ImageSopClassType 1 and IsItemCached of at least 0.
    const SearchStatement search = BuildSearchConditions(item, SearchLocalTime(Now()));
    const std::string server = item.GetServerNickname();
    // An empty nickname, or the off-line one, leaves the search open to the cached studies of
    // every server.
    const bool serverCondition = !server.empty() && server != kOfflineServerNick;

    // The user must also be known to CACHE_USERS: an access row of a user that was removed
    // grants nothing.
    std::string sql = StrFormat(
        "INSERT OR IGNORE INTO TEMP_GLOBA (MonitorIdx, BatchPending, %s) SELECT ?, 0, %s FROM CACHE_GLOBA c "
        "WHERE EXISTS (SELECT 1 FROM CACHE_GLOBB b WHERE b.ServerNick = c.ServerNick AND b.Facility = c.Facility "
        "AND b.StudyUID = c.StudyUID AND b.ImageSopClassType = 1 AND b.IsItemCached >= 0) "
        "AND c.StudyUID IN (SELECT g.StudyUID FROM CACHE_GLOBA g JOIN CACHE_USER_ACCESS a ON a.GlobaKey = "
        "g.GlobaKey JOIN CACHE_USERS u ON u.UserKey = a.UserKey WHERE a.UserKey = ? AND g.StudyLocalStatus >= 0%s)",
        kGlobaColumns, kGlobaColumns, search.where.c_str());
    // The brackets keep the OR from breaking out of the AND chain before it. IS NOT counts a NULL
    // StudyKey as different from 'OfflineCopy' and keeps the row, where <> would drop it.
    if (serverCondition)
        sql += " AND (c.ServerNick = ? OR (c.ServerNick = 'Off-line' AND c.StudyKey IS NOT 'OfflineCopy'))";

    return RunCopyOnCacheCommand(
        "CCacheManager::ProcessLocalGlobaSearch", &m_strLastError, [&](SQLiteCommand& command) {
            SQLiteTransaction transaction(command);
            command.SetCommandText(sql);
            command.Prepare();
            // Binding follows the text: monitor, user key, search values in the order they were
            // added, then the server nickname. A mark added to the SQL has to be bound at the same
            // place.
            int parameter = 1;
            command.BindInt(parameter++, item.MonitorIndex);
            command.BindInt64(parameter++, g_nCacheUserKey.load());
            for (const std::string& value : search.values)
                command.BindText(parameter++, value);
            if (serverCondition)
                command.BindText(parameter++, server);
            command.ExecuteNonQuery(true);
            transaction.Commit();

            // Counts what the monitor's working table now holds, not what the insert added: rows
            // that were there before are included, rows of a pending batch are not.
            command.SetCommandText("SELECT COUNT(*) FROM TEMP_GLOBA WHERE MonitorIdx = ? AND BatchPending = 0");
            command.Prepare();
            command.BindInt(1, item.MonitorIndex);
            const int rows = command.Step() == SQLiteCommand::kRow ? command.GetInt(0) : 0;
            command.Finalize();
            count = rows;
            return true;
        });
}

bool CCacheManager::RestoreTempGlobbForStudy(int monitor, const CObjID& study, int& count)
{
    count = 0;
    return RunCopyOnCacheCommand(
        "CCacheManager::RestoreTempGlobbForStudy", &m_strLastError, [&](SQLiteCommand& command) {
            SQLiteTransaction transaction(command);
            command.SetCommandText(StrFormat("INSERT OR IGNORE INTO TEMP_GLOBB (MonitorIdx, ObjectKey, %s) SELECT ?, "
                                             "'', %s FROM CACHE_GLOBB WHERE ServerNick = ? AND Facility = ? AND "
                                             "StudyUID = ?",
                                             kGlobbColumns, kGlobbColumns));
            command.Prepare();
            command.BindInt(1, monitor);
            // Fills the three marks from 2 on: server nickname, facility and study UID.
            BindIdentity(command, 2, study);
            command.ExecuteNonQuery(false);
            // Rows skipped by OR IGNORE are not counted. The caller's count is set only after the
            // commit, so a failure there leaves it at 0.
            const int changed = command.GetChanges();
            command.Finalize();
            transaction.Commit();
            count = changed;
            return true;
        });
}

bool CCacheManager::RestoreTempGlobbForItem(const CDownloadItem& item, int& count)
{
    return RestoreTempGlobbForStudy(item.MonitorIndex, item.GetStudyObjID(), count);
}

bool CCacheManager::IsStudyInTempGlobb(int monitor, const CObjID& study)
{
    return RunOnCacheCommand("CCacheManager::IsStudyInTempGlobb", &m_strLastError, false, [&](SQLiteCommand& command) {
        // Only rows with ImageSopClassType 1 count, so a study whose working rows are all of other
        // types is reported as absent.
        command.SetCommandText("SELECT COUNT(*) FROM TEMP_GLOBB WHERE ServerNick = ? AND Facility = ? AND "
                               "StudyUID = ? AND MonitorIdx = ? AND ImageSopClassType = 1");
        command.Prepare();
        BindIdentity(command, 1, study);
        // BindIdentity takes marks 1 to 3, which leaves 4 for the monitor.
        command.BindInt(4, monitor);
        const int rows = command.Step() == SQLiteCommand::kRow ? command.GetInt(0) : 0;
        command.Finalize();
        return rows > 0;
    });
}
