#pragma once
// The line format the servers use for their study lists (GLOBA: patients and studies of a
// search) and series lists (GLOBB: series and objects of one study): LF-ended lines of a key,
// "=" and a value, the keys drawn from one table of 53 names with fixed indices.

#include <cstddef>
#include <string>
#include <string_view>

// Fixed indices of the key table; both readers switch on them.
enum GlobKeyIndex : int {
    kGlobImageSOPUID = 0,
    kGlobImageFilename = 1,
    kGlobSeriesUID = 2,
    kGlobSeriesClass = 3,
    kGlobSeriesDescription = 4,
    kGlobKEYUID = 5,
    kGlobKeyFile = 6,
    kGlobTinyFile = 7,
    kGlobStudyUID = 8,
    kGlobStudyDate = 9,
    kGlobStudyModality = 10,
    kGlobStudyBodyPart = 11,
    kGlobStudyDescription = 12,
    kGlobStudyStatus = 13,
    kGlobStudyHasKeyImages = 14,
    kGlobStudyHasReports = 15,
    kGlobStudyHasOrder = 16,
    kGlobStudyAccessionNumber = 17,
    kGlobPatientID = 18,
    kGlobPatientName = 19,
    kGlobPatientSex = 20,
    kGlobPatientDOB = 21,
    kGlobPatientStudyCount = 22,
    kGlobStudyTime = 23,
    kGlobPatientSSN = 24,
    kGlobPatientICN = 25,
    kGlobImageOrientationPatient = 26,
    kGlobImagePositionPatient = 27,
    kGlobPixelSpacing = 28,
    kGlobImagerPixelSpacing = 29,
    kGlobSpacingBetweenSlices = 30,
    kGlobSliceThickness = 31,
    kGlobFrameOfReferenceUID = 32,
    kGlobImageNumber = 33,
    kGlobSliceLocation = 34,
    kGlobImageSopClass = 35,
    kGlobImageSopClassType = 36,
    kGlobAETitle = 37,
    kGlobHoldReason = 38,
    kGlobUrgentActionNeeded = 39,
    kGlobUrgent = 40,
    kGlobDiscordanceActionNeeded = 41,
    kGlobDiscordance = 42,
    kGlobImagesCount = 43,
    kGlobRequestedProcedurePriority = 44,
    kGlobState = 45,
    kGlobStudyArrivalDate = 46,
    kGlobStudyArrivalTime = 47,
    kGlobStudyOrigin = 48,
    kGlobOrderFacility = 49,
    kGlobOrderLocation = 50,
    kGlobStudyImageCount = 51,
    kGlobStudyRefPhy = 52,
};

inline constexpr int kGlobKeyCount = 53;

// The key name of an index of the table; empty outside 0..52.
std::string_view GlobKeyName(int index);

// The line that starts at `pos`: the bytes up to the next LF (without it) or to the end of
// the text; a CR before the LF stays in the line. `pos` moves past the LF. False for an
// empty line and at the end of the text. Never reads past text.size().
bool ReadTextLine(std::string_view text, std::size_t& pos, std::string_view& line);

// The study-list rule: key before the first "=", value after it, both trimmed of the bytes
// 0x00-0x20. False without "=", with "=" first, or with a second "=" (a study-list value
// never holds one). Other server lists use it too.
bool SplitKeyValueLine(std::string_view line, std::string& key, std::string& value);
// The series-list rule: the same without the second-"=" test, so a value may hold "=".
bool SplitGlobbKeyValueLine(std::string_view line, std::string& key, std::string& value);

// Turns the control characters BEL, BS, FF, LF, CR, TAB and VT into blanks; returns the length.
int CleanGlobKeyText(std::string& key);
// The index of the key in the table (compared without regard to case after cleaning and
// trimming), or -1.
int GetGlobKeyIndex(std::string_view key);
