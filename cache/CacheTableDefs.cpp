/*
 * Describes the cache database's schema in two forms: SQLite CREATE statements and column lists
 * that code can walk, bound together per table by CacheTableDefs. A reader goes from table to
 * table until the empty name, and within a table from column to column until the empty pair, since
 * neither list carries a count. The two forms are separate literals and nothing compares them at
 * compile time, so a changed column must be changed in the statement and in its list, at the same
 * position.
 */
#include "cache/CacheTableDefs.h"

// One row per cached study of a patient.
const char* const CACHE_DB_SQL_CREATE_CACHE_GLOBA_TBL =
    "CREATE TABLE CACHE_GLOBA(GlobaKey INTEGER PRIMARY KEY AUTOINCREMENT, PatientID text, PatientName text, "
    "PatientStudyCount text, PatientSex text, PatientDOB text, PatientSSN text, PatientICN text, StudyUID text, "
    "StudyDate text, Modality text, BodyPart text, StudyDescription text, StudyStatus text, KeyImages text, "
    "Reports text, Orders text, AccessionNumber text, StudyTime text, UrgentActionNeeded text, Urgent text, "
    "Held text, DiscordanceActionNeeded text, Discordance text, DiscordanceCallUrgency text, "
    "DiscordanceRedCall text, GlobaMD5 text, GlobbMD5 text, StudyLocalStatus INTEGER, StudyCachingDate DATETIME, "
    "StudyImages text, Priority text, PowerModeStatus INTEGER, StudyKey text, Facility text, AETitle text, "
    "ServerNick text, Location text, StudyArrivedDate text, Radiologist text, Physician text, Comparison text, "
    "UNIQUE (ServerNick, Facility, PatientID, StudyUID))";

// One row per object of a cached study's series list.
const char* const CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL =
    "CREATE TABLE CACHE_GLOBB(GlobbKey INTEGER PRIMARY KEY AUTOINCREMENT, StudyUID text, SeriesUID text, "
    "SeriesDescription text, SeriesClass text, ImageSopUID text, ImageFilename text, ImageSopClass text, "
    "ImageSopClassType INTEGER, ImageOrientationPatient text, ImagePositionPatient text, PixelSpacing text, "
    "ImagerPixelSpacing text, SpacingBetweenSlices text, SliceThickness text, FrameOfReferenceUID text, "
    "ImageNumber text, SliceLocation text, Facility text, AETitle text, ServerNick text, SortOrder INTEGER, "
    "IsItemCached INTEGER, IsLocal INTEGER, UNIQUE (ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID))";

// Objects changed or made here.
const char* const CACHE_DB_SQL_CREATE_CHANGED_GLOBB_TBL =
    "CREATE TABLE CHANGED_GLOBB(GlobbKey INTEGER PRIMARY KEY AUTOINCREMENT, StudyUID text, SeriesUID text, "
    "SeriesDescription text, SeriesClass text, ImageSopUID text, ImageFilename text, ImageSopClass text, "
    "ImageSopClassType INTEGER, ImageOrientationPatient text, ImagePositionPatient text, PixelSpacing text, "
    "ImagerPixelSpacing text, SpacingBetweenSlices text, SliceThickness text, FrameOfReferenceUID text, "
    "ImageNumber text, SliceLocation text, Facility text, AETitle text, ServerNick text, IsLocal INTEGER, "
    "IsDicomDir INTEGER, IsItemSent INTEGER, UNIQUE (ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID))";

// Header data of one cached image.
const char* const CACHE_DB_SQL_CREATE_IMAGE_INFO_TBL =
    "CREATE TABLE IMAGE_INFO(ServerNick TEXT, Facility TEXT, StudyUID TEXT, ImageSopUID TEXT, "
    "photometricinterpretation TEXT, imagetype TEXT, refuid TEXT, rightLabel TEXT, topLabel TEXT, leftLabel TEXT, "
    "bottomLabel TEXT, classuid TEXT, imageDate TEXT, imageTime TEXT, refSOPInstanceUID TEXT, "
    "numberOfFrames INTEGER, transferSyntax INTEGER, dataoffset INTEGER, isCompressed INTEGER, isLossy INTEGER, "
    "isCT INTEGER, isLocalizer INTEGER, isbigendian INTEGER, issigned INTEGER, isinvertcontrast INTEGER, "
    "height INTEGER, width INTEGER, bithigh INTEGER, bitsallocated INTEGER, bitsstored INTEGER, "
    "sampsperpix INTEGER, padding INTEGER, planar INTEGER, defwindow INTEGER, deflevel INTEGER, "
    "winlevMax INTEGER, winlevMin INTEGER, measureUnits INTEGER, bViewingMultiframe INTEGER, imgnum INTEGER, "
    "slope REAL, intercept REAL, xspacing REAL, yspacing REAL, slicespacing REAL, slicelocation REAL, zrx REAL, "
    "zry REAL, zrz REAL, zcx REAL, zcy REAL, zcz REAL, zpx REAL, zpy REAL, zpz REAL, "
    "PRIMARY KEY (ServerNick, Facility, StudyUID, ImageSopUID))";

// The users who have used the cache.
const char* const CACHE_DB_SQL_CREATE_CACHE_USERS_TBL =
    "CREATE TABLE CACHE_USERS(UserKey INTEGER PRIMARY KEY AUTOINCREMENT, UserName text, UNIQUE (UserName))";

// Which user cached (and so may see off-line) which cached study.
const char* const CACHE_DB_SQL_CREATE_CACHE_USER_ACCESS_TBL =
    "CREATE TABLE CACHE_USER_ACCESS(UserKey INTEGER, GlobaKey INTEGER, UNIQUE (UserKey, GlobaKey))";

// Objects forwarded to another server; their studies are left alone by the cache refresh.
const char* const CACHE_DB_SQL_CREATE_FORWARDED_IMAGES_INFO_TBL =
    "CREATE TABLE FORWARDED_IMAGES_INFO(ImageSopUID text, PatientID text, StudyUID text, SeriesUID text, "
    "ImageFilename text, Facility text, ServerNick text, UserKey text, "
    "PRIMARY KEY (ImageSopUID, ServerNick, Facility, UserKey))";

// Serves lookups by file name, which the table's own unique key cannot narrow beyond server and
// site, as ImageFilename is not among its columns. IF NOT EXISTS lets the statement run again on a
// database that has the index; the CREATE TABLE texts above lack that clause and fail when their
// table exists.
const char* const CACHE_DB_SQL_CREATE_CACHE_GLOBB_FILE_IDX =
    "CREATE INDEX IF NOT EXISTS CACHE_GLOBB_FILE_IDX ON CACHE_GLOBB(ServerNick, Facility, ImageFilename)";
// The unique key of CACHE_GLOBA has PatientID between Facility and StudyUID, so a search that
// knows the study but not the patient could narrow by the key's first two columns only. This index
// leaves PatientID out. It cannot be unique, because the table allows one StudyUID under two
// patients of the same server and facility.
const char* const CACHE_DB_SQL_CREATE_CACHE_GLOBA_STUDY_IDX =
    "CREATE INDEX IF NOT EXISTS CACHE_GLOBA_STUDY_IDX ON CACHE_GLOBA(ServerNick, Facility, StudyUID)";

namespace {

// Columns 1 to 21 of CACHE_GLOBB and CHANGED_GLOBB.
// clang-format off
#define VQ_GLOBB_COMMON_COLUMNS                                                                             \
    {"GlobbKey", "INTEGER"}, {"StudyUID", "text"}, {"SeriesUID", "text"}, {"SeriesDescription", "text"},    \
        {"SeriesClass", "text"}, {"ImageSopUID", "text"}, {"ImageFilename", "text"}, {"ImageSopClass", "text"}, \
        {"ImageSopClassType", "INTEGER"}, {"ImageOrientationPatient", "text"},                               \
        {"ImagePositionPatient", "text"}, {"PixelSpacing", "text"}, {"ImagerPixelSpacing", "text"},          \
        {"SpacingBetweenSlices", "text"}, {"SliceThickness", "text"}, {"FrameOfReferenceUID", "text"},       \
        {"ImageNumber", "text"}, {"SliceLocation", "text"}, {"Facility", "text"}, {"AETitle", "text"},       \
        {"ServerNick", "text"}

// Follows the CREATE text through its 42 columns; constraints such as PRIMARY KEY are not part of
// the type given here. SQLite assigns GlobaKey, and AUTOINCREMENT keeps the number of a deleted
// row from being given out again while the table exists, so an old CACHE_USER_ACCESS row cannot
// come to mean a newer study.
const CacheColumnDef kCacheGlobaColumns[] = {
    {"GlobaKey", "INTEGER"}, {"PatientID", "text"}, {"PatientName", "text"}, {"PatientStudyCount", "text"},
    {"PatientSex", "text"}, {"PatientDOB", "text"}, {"PatientSSN", "text"}, {"PatientICN", "text"},
    {"StudyUID", "text"}, {"StudyDate", "text"}, {"Modality", "text"}, {"BodyPart", "text"},
    {"StudyDescription", "text"}, {"StudyStatus", "text"}, {"KeyImages", "text"}, {"Reports", "text"},
    {"Orders", "text"}, {"AccessionNumber", "text"}, {"StudyTime", "text"}, {"UrgentActionNeeded", "text"},
    {"Urgent", "text"}, {"Held", "text"}, {"DiscordanceActionNeeded", "text"}, {"Discordance", "text"},
    {"DiscordanceCallUrgency", "text"}, {"DiscordanceRedCall", "text"}, {"GlobaMD5", "text"},
    {"GlobbMD5", "text"}, {"StudyLocalStatus", "INTEGER"}, {"StudyCachingDate", "DATETIME"},
    {"StudyImages", "text"}, {"Priority", "text"}, {"PowerModeStatus", "INTEGER"}, {"StudyKey", "text"},
    {"Facility", "text"}, {"AETitle", "text"}, {"ServerNick", "text"}, {"Location", "text"},
    {"StudyArrivedDate", "text"}, {"Radiologist", "text"}, {"Physician", "text"}, {"Comparison", "text"},
    {"", ""}};

// Columns 22 to 24 follow the 21 shared ones. IsLocal is column 24 here but column 22 in
// CHANGED_GLOBB, so code that reads by column number can treat the two tables alike only up to
// ServerNick.
const CacheColumnDef kCacheGlobbColumns[] = {VQ_GLOBB_COMMON_COLUMNS,
                                             {"SortOrder", "INTEGER"},
                                             {"IsItemCached", "INTEGER"},
                                             {"IsLocal", "INTEGER"},
                                             {"", ""}};

// An edit of the macro changes this list and the one above together, but the two CREATE texts do
// not use it and must each be edited as well.
const CacheColumnDef kChangedGlobbColumns[] = {VQ_GLOBB_COMMON_COLUMNS,
                                               {"IsLocal", "INTEGER"},
                                               {"IsDicomDir", "INTEGER"},
                                               {"IsItemSent", "INTEGER"},
                                               {"", ""}};

#undef VQ_GLOBB_COMMON_COLUMNS

// The unique UserName gives a name one UserKey. SQLite compares text by case unless told
// otherwise, so "anna" and "Anna" would be two users.
const CacheColumnDef kCacheUsersColumns[] = {{"UserKey", "INTEGER"}, {"UserName", "text"}, {"", ""}};

// Only the pair is unique: a user may have many studies and a study many users, but the same pair
// is refused a second time. The table declares no foreign keys, so deleting a user or a study does
// not by itself delete the rows here.
const CacheColumnDef kCacheUserAccessColumns[] = {{"UserKey", "INTEGER"}, {"GlobaKey", "INTEGER"}, {"", ""}};

// Holds 55 columns in three runs: 15 TEXT, 25 INTEGER, 15 REAL. There is no numbered key; the
// first four columns form the primary key, and as no series is among them, an image is identified
// by its study and SOP UID within a server and facility. The types are in capitals because this
// table's CREATE text has them so.
const CacheColumnDef kImageInfoColumns[] = {
    {"ServerNick", "TEXT"}, {"Facility", "TEXT"}, {"StudyUID", "TEXT"}, {"ImageSopUID", "TEXT"},
    {"photometricinterpretation", "TEXT"}, {"imagetype", "TEXT"}, {"refuid", "TEXT"}, {"rightLabel", "TEXT"},
    {"topLabel", "TEXT"}, {"leftLabel", "TEXT"}, {"bottomLabel", "TEXT"}, {"classuid", "TEXT"},
    {"imageDate", "TEXT"}, {"imageTime", "TEXT"}, {"refSOPInstanceUID", "TEXT"}, {"numberOfFrames", "INTEGER"},
    {"transferSyntax", "INTEGER"}, {"dataoffset", "INTEGER"}, {"isCompressed", "INTEGER"}, {"isLossy", "INTEGER"},
    {"isCT", "INTEGER"}, {"isLocalizer", "INTEGER"}, {"isbigendian", "INTEGER"}, {"issigned", "INTEGER"},
    {"isinvertcontrast", "INTEGER"}, {"height", "INTEGER"}, {"width", "INTEGER"}, {"bithigh", "INTEGER"},
    {"bitsallocated", "INTEGER"}, {"bitsstored", "INTEGER"}, {"sampsperpix", "INTEGER"}, {"padding", "INTEGER"},
    {"planar", "INTEGER"}, {"defwindow", "INTEGER"}, {"deflevel", "INTEGER"}, {"winlevMax", "INTEGER"},
    {"winlevMin", "INTEGER"}, {"measureUnits", "INTEGER"}, {"bViewingMultiframe", "INTEGER"}, {"imgnum", "INTEGER"},
    {"slope", "REAL"}, {"intercept", "REAL"}, {"xspacing", "REAL"}, {"yspacing", "REAL"},
    {"slicespacing", "REAL"}, {"slicelocation", "REAL"}, {"zrx", "REAL"}, {"zry", "REAL"}, {"zrz", "REAL"},
    {"zcx", "REAL"}, {"zcy", "REAL"}, {"zcz", "REAL"}, {"zpx", "REAL"}, {"zpy", "REAL"}, {"zpz", "REAL"},
    {"", ""}};

// UserKey is text in this table and INTEGER in CACHE_USERS and CACHE_USER_ACCESS, so SQLite stores
// the number 7 here as the text "7". It belongs to the primary key, so one image can have a row
// for each of several users.
const CacheColumnDef kForwardedImagesInfoColumns[] = {
    {"ImageSopUID", "text"}, {"PatientID", "text"}, {"StudyUID", "text"}, {"SeriesUID", "text"},
    {"ImageFilename", "text"}, {"Facility", "text"}, {"ServerNick", "text"}, {"UserKey", "text"}, {"", ""}};

}  // namespace

// The third member must repeat the columns of the UNIQUE or PRIMARY KEY clause in the same order,
// as it is a separate text. Test the name before using an entry, since the other three pointers of
// the end entry are null. A new table goes before that entry and also needs its name in
// szTablesArray and a higher kCacheTableCount.
const CacheTableDef CacheTableDefs[] = {
    {"CACHE_GLOBA", kCacheGlobaColumns, "ServerNick, Facility, PatientID, StudyUID",
     CACHE_DB_SQL_CREATE_CACHE_GLOBA_TBL},
    {"CACHE_GLOBB", kCacheGlobbColumns, "ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID",
     CACHE_DB_SQL_CREATE_CACHE_GLOBB_TBL},
    {"CHANGED_GLOBB", kChangedGlobbColumns, "ServerNick, Facility, StudyUID, SeriesUID, ImageSopUID",
     CACHE_DB_SQL_CREATE_CHANGED_GLOBB_TBL},
    {"CACHE_USERS", kCacheUsersColumns, "UserName", CACHE_DB_SQL_CREATE_CACHE_USERS_TBL},
    {"CACHE_USER_ACCESS", kCacheUserAccessColumns, "UserKey, GlobaKey", CACHE_DB_SQL_CREATE_CACHE_USER_ACCESS_TBL},
    {"IMAGE_INFO", kImageInfoColumns, "ServerNick, Facility, StudyUID, ImageSopUID",
     CACHE_DB_SQL_CREATE_IMAGE_INFO_TBL},
    {"FORWARDED_IMAGES_INFO", kForwardedImagesInfoColumns, "ImageSopUID, ServerNick, Facility, UserKey",
     CACHE_DB_SQL_CREATE_FORWARDED_IMAGES_INFO_TBL},
    {"", nullptr, nullptr, nullptr}};

// Has no end entry, so loops over it go by kCacheTableCount. A name too many does not compile, but
// a count raised without a new name does, and leaves a null pointer in the last place.
const char* const szTablesArray[kCacheTableCount] = {"CACHE_GLOBA",       "CACHE_GLOBB", "CHANGED_GLOBB",
                                                     "CACHE_USERS",       "CACHE_USER_ACCESS", "IMAGE_INFO",
                                                     "FORWARDED_IMAGES_INFO"};
// clang-format on
