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
