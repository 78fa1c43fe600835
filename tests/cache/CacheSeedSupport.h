#pragma once
// Cached studies written straight into the cache tables with the sqlite3 tool, the way an
// earlier run of the program would have left them: CACHE_GLOBA, the user's access row and the
// study's series-list rows.

#include "tests/cache/CacheTestSupport.h"

#include <ctime>
#include <string>
#include <vector>

namespace vqtest {

struct CachedStudy {
    std::string uid;
    std::string server = "Archive";
    std::string facility;
    std::string patientId = "P1";
    std::string patientName = "DOE, JOHN";
    std::string sex = "M";
    std::string dob = "19700101";
    std::string date = "20240101";
    std::string time = "120000";
    std::string modality = "CT";
    std::string bodyPart = "CHEST";
    std::string status = "READ";
    std::string priority = "ROUTINE";
    std::string accession = "A1";
    std::string studyKey = "K1";
    std::string urgentAction = "false";
    std::string discordanceAction = "false";
    std::string held;
    std::string localStatus = "2";     // SQL text: "NULL" for none
    std::string cachingDate = "NULL";  // SQL text, e.g. "'2024-01-01 10:00:00'"
    bool access = true;                // an access row for the current user
    // The series-list rows: {file name, ImageSopClassType, IsItemCached}.
    struct Object {
        std::string file;
        int sopClassType = 1;
        int cached = 1;
    };
    std::vector<Object> objects{{"img1.dcm", 1, 1}};
};

inline std::string SqlText(const std::string& value)
{
    std::string quoted = value;
    ReplaceAll(quoted, "'", "''");
    return "'" + quoted + "'";
}

// The statements that cache the study for the user of that key.
inline std::string SeedStatements(const CachedStudy& s, long long userKey)
{
    std::string sql = StrFormat(
        "INSERT INTO CACHE_GLOBA(ServerNick, Facility, PatientID, PatientName, PatientSex, PatientDOB, StudyUID, "
        "StudyDate, StudyTime, Modality, BodyPart, StudyStatus, Priority, AccessionNumber, StudyKey, "
        "UrgentActionNeeded, DiscordanceActionNeeded, Held, StudyLocalStatus, StudyCachingDate, StudyDescription) "
        "VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, 'desc');",
        SqlText(s.server).c_str(), SqlText(s.facility).c_str(), SqlText(s.patientId).c_str(),
        SqlText(s.patientName).c_str(), SqlText(s.sex).c_str(), SqlText(s.dob).c_str(), SqlText(s.uid).c_str(),
        SqlText(s.date).c_str(), SqlText(s.time).c_str(), SqlText(s.modality).c_str(), SqlText(s.bodyPart).c_str(),
        SqlText(s.status).c_str(), SqlText(s.priority).c_str(), SqlText(s.accession).c_str(),
        SqlText(s.studyKey).c_str(), SqlText(s.urgentAction).c_str(), SqlText(s.discordanceAction).c_str(),
        SqlText(s.held).c_str(), s.localStatus.c_str(), s.cachingDate.c_str());
    if (s.access)
        sql +=
            StrFormat("INSERT INTO CACHE_USER_ACCESS(UserKey, GlobaKey) VALUES (%lld, last_insert_rowid());", userKey);
    int number = 0;
    for (const CachedStudy::Object& object : s.objects) {
        sql += StrFormat("INSERT INTO CACHE_GLOBB(ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID, "
                         "ImageFilename, ImageSopClassType, IsItemCached, SortOrder, IsLocal, SeriesDescription) "
                         "VALUES (%s, %s, %s, %s, %s, %s, %d, %d, %d, 0, 'series');",
                         SqlText(s.server).c_str(), SqlText(s.facility).c_str(), SqlText(s.uid).c_str(),
                         SqlText(s.uid + ".1").c_str(), SqlText(StrFormat("%s.1.%d", s.uid.c_str(), number)).c_str(),
                         SqlText(object.file).c_str(), object.sopClassType, object.cached, number);
        ++number;
    }
    return sql;
}

// 15 June 2024, 14:00:00 local time: the "now" of the seeded searches.
inline std::time_t SearchNow()
{
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 14;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace vqtest
