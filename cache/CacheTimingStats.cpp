/*
 * Turns the measured stage durations into one log entry. Format joins each duration with the name
 * and indent found at the same index of a fixed stage table, and Log writes the resulting text.
 */
#include "cache/CacheTimingStats.h"

#include "foundation/CLocale.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"

namespace {

struct Stage {
    int indent;
    const char* name;
};

// Position is the only link to durations, so inserting or moving a stage here shifts the index
// that its duration must be stored under.
constexpr Stage kStages[CacheTimingStats::kStageCount] = {
    {0, "total"},
    {1, "RegisterRecievedDcmFile"},
    {5, "ReadDcmObject"},
    {5, "SetQuality"},
    {5, "LoadGLOBA"},
    {5, "FindPatient"},
    {5, "CreateGLOBAPatient"},
    {5, "FindStudy"},
    {5, "CreateGLOBAStudy"},
    {5, "LoadGLOBB"},
    {5, "FindSeries"},
    {5, "FindImage"},
    {5, "LastPart (total)"},
    {9, "StoreReceivedDcmFileData (total)"},
    {13, "PrepareImg"},
    {13, "RegisterImg"},
    {13, "StoreImageMetaInfo1"},
    {17, "Part1"},
    {17, "Part2"},
    {13, "commit1"},
    {9, "MakeThumbnail1"},
    {9, "UpdateGLOBA"},
    {9, "MakeThumbnail2"},
    {9, "UpdateStudyFlags"},
    {9, "StoreImageMetaInfo2"},
    {1, "SetLocalStudyStatus"},
};

}  // namespace

std::string CacheTimingStats::Format() const
{
    // The decimal point of the log is always ".".
    const ScopedCLocale cLocale;
    std::string text = "Cache manager timing:";
    for (int i = 0; i < kStageCount; ++i) {
        text += "\r\n";
        text.append(static_cast<std::size_t>(kStages[i].indent), ' ');
        // Dividing by 1000.0 and not by 1000 keeps the fraction: 1234 ms is written as "1.234".
        text += StrFormat("%s %.3f", kStages[i].name, durations[static_cast<std::size_t>(i)] / 1000.0);
    }
    return text;
}

void CacheTimingStats::Log() const
{
    VQ_LOG(LOG_INFORMATION, "%s", Format().c_str());
}
