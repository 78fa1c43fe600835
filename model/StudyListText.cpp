/*
 * Takes the text of a server list apart: first into lines, then each line into key and value, then
 * the key into its fixed index. The caller drives the steps and holds the read position, which the
 * line reader moves forward. The two splitting rules share one helper and differ only in whether a
 * second "=" is refused. The index lookup uses a map made once, on first use, from the name table,
 * so table and lookup cannot drift apart.
 */
#include "model/StudyListText.h"

#include "foundation/StringUtils.h"

#include <array>
#include <unordered_map>

namespace {

// The position of a name is its index and must match GlobKeyIndex, so a name may not move. A list
// shorter than kGlobKeyCount would still compile and leave empty names at the end.
constexpr std::array<std::string_view, kGlobKeyCount> kGlobKeyNames = {
    "imageSOPUID",
    "imageFilename",
    "SeriesUID",
    "SeriesClass",
    "SeriesDescription",
    "KEYUID",
    "KeyFile",
    "TinyFile",
    "StudyUID",
    "StudyDate",
    "StudyModality",
    "StudyBodyPart",
    "StudyDescription",
    "StudyStatus",
    "StudyHasKeyImages",
    "StudyHasReports",
    "StudyHasOrder",
    "StudyAccessionNumber",
    "PatientID",
    "PatientName",
    "PatientSex",
    "PatientDOB",
    "PatientStudyCount",
    "StudyTime",
    "PatientSSN",
    "PatientICN",
    "ImageOrientationPatient",
    "ImagePositionPatient",
    "PixelSpacing",
    "ImagerPixelSpacing",
    "SpacingBetweenSlices",
    "SliceThickness",
    "FrameOfReferenceUID",
    "ImageNumber",
    "SliceLocation",
    "ImageSopClass",
    "ImageSopClassType",
    "AETitle",
    "HoldReason",
    "UrgentActionNeeded",
    "Urgent",
    "DiscordanceActionNeeded",
    "Discordance",
    "ImagesCount",
    "RequestedProcedurePriority",
    "State",
    "StudyArrivalDate",
    "StudyArrivalTime",
    "StudyOrigin",
    "OrderFacility",
    "OrderLocation",
    "StudyImageCount",
    "StudyRefPhy",
};

bool SplitLine(std::string_view line, std::string& key, std::string& value, bool singleEquals)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return false;
    // The test covers the whole line: "A=b=c" is refused here, while the series-list rule reads it
    // as "A" and "b=c". On a refusal key and value keep what they held.
    if (singleEquals && line.find('=', equals + 1) != std::string_view::npos)
        return false;
    std::string_view rest = line.substr(equals + 1);
    const std::size_t lineFeed = rest.find('\n');
    if (lineFeed != std::string_view::npos)
        rest = rest.substr(0, lineFeed);
    key = Trim(line.substr(0, equals));
    value = Trim(rest);
    return true;
}

}  // namespace

std::string_view GlobKeyName(int index)
{
    if (index < 0 || index >= kGlobKeyCount)
        return {};
    return kGlobKeyNames[static_cast<std::size_t>(index)];
}

bool ReadTextLine(std::string_view text, std::size_t& pos, std::string_view& line)
{
    if (pos >= text.size()) {
        pos = text.size();
        line = {};
        return false;
    }
    const std::size_t lineFeed = text.find('\n', pos);
    if (lineFeed == std::string_view::npos) {
        line = text.substr(pos);
        pos = text.size();
    } else {
        line = text.substr(pos, lineFeed - pos);
        pos = lineFeed + 1;
    }
    // A blank line in the middle gives false too, so only `pos` tells the end: "a\n\nb" gives "a"
    // with pos 2, an empty line with pos 3, then "b" with pos 4.
    return !line.empty();
}

bool SplitKeyValueLine(std::string_view line, std::string& key, std::string& value)
{
    return SplitLine(line, key, value, true);
}

bool SplitGlobbKeyValueLine(std::string_view line, std::string& key, std::string& value)
{
    return SplitLine(line, key, value, false);
}

int CleanGlobKeyText(std::string& key)
{
    for (char& c : key) {
        switch (c) {
        case '\a':
        case '\b':
        case '\f':
        case '\n':
        case '\r':
        case '\t':
        case '\v': c = ' '; break;
        default: break;
        }
    }
    return static_cast<int>(key.size());
}

int GetGlobKeyIndex(std::string_view key)
{
    // The names differ without regard to case, so the one with the folded text is the first
    // equal name of the table. Every line of every list is looked up here.
    static const std::unordered_map<std::string, int> kIndexByFoldedName = [] {
        std::unordered_map<std::string, int> map;
        for (int index = 0; index < kGlobKeyCount; ++index)
            map.emplace(ToLower(kGlobKeyNames[static_cast<std::size_t>(index)]), index);
        return map;
    }();
    std::string cleaned(key);
    // Cleaning comes before trimming so that control characters at the ends are already blanks.
    // One inside the key stays as a blank, and the lookup then fails.
    CleanGlobKeyText(cleaned);
    TrimBlanks(cleaned);
    if (cleaned.empty())
        return -1;
    MakeLower(cleaned);
    const auto found = kIndexByFoldedName.find(cleaned);
    return found != kIndexByFoldedName.end() ? found->second : -1;
}
