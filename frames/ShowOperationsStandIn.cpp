/*
 * Turns each show operation into one line of text appended to `calls`, in the order the operations
 * are invoked; no study, series or frame is touched. A line holds the operation's name, the UID
 * text, then `key=value` fields with flags as 1 or 0. The study operations share
 * ShowStandInStudyUid, which makes a null study a valid argument. Nothing here empties `calls`, so
 * it grows until its owner clears it.
 */
#include "frames/ShowOperationsStandIn.h"

#include "foundation/StringUtils.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

namespace {

// The string is returned by value; a caller's c_str() stays valid because the temporary lives
// until the whole push_back expression ends.
std::string ShowStandInStudyUid(const AStudy* study)
{
    return study != nullptr ? study->id.GetUID() : std::string("-");
}

}  // namespace

void CRecordingShowOperations::SendStudyToFrames(AStudy* study, const CBatchFrameArray& frames, bool ctrl,
                                                 bool sendOpen, bool secondDisplay)
{
    calls.push_back(StrFormat("SendStudyToFrames %s frames=%zu ctrl=%d open=%d second=%d",
                              ShowStandInStudyUid(study).c_str(), frames.size(), ctrl ? 1 : 0, sendOpen ? 1 : 0,
                              secondDisplay ? 1 : 0));
}

void CRecordingShowOperations::SendStudyToFramesByDefault(AStudy* study, const CBatchFrameArray& frames, bool ctrl,
                                                          bool secondDisplay)
{
    calls.push_back(StrFormat("SendStudyToFramesByDefault %s frames=%zu ctrl=%d second=%d",
                              ShowStandInStudyUid(study).c_str(), frames.size(), ctrl ? 1 : 0, secondDisplay ? 1 : 0));
}

void CRecordingShowOperations::SendOneSeriesToFrames(ASeries* series, const CBatchFrameArray& frames, bool ctrl)
{
    calls.push_back(StrFormat("SendOneSeriesToFrames %s frames=%zu ctrl=%d",
                              series != nullptr ? series->SeriesInstanceUID.c_str() : "-", frames.size(),
                              ctrl ? 1 : 0));
}

void CRecordingShowOperations::SendSeriesToFrames(const std::vector<ASeries*>& series, const CBatchFrameArray& frames,
                                                  bool ctrl, bool requestImages)
{
    std::string uids;
    // The pointers must not be null, as each is dereferenced. The comma is chosen before
    // appending, so two series give "1.2,1.3"; an empty vector gives an empty UID text.
    for (const ASeries* s : series)
        uids += (uids.empty() ? "" : ",") + s->SeriesInstanceUID;
    calls.push_back(StrFormat("SendSeriesToFrames %s frames=%zu ctrl=%d images=%d", uids.c_str(), frames.size(),
                              ctrl ? 1 : 0, requestImages ? 1 : 0));
}

void CRecordingShowOperations::GetStudyKeyImageFiles(BatchFrame* /*target*/, AStudy* study)
{
    // The target frame is not part of the line, so calls for different frames look alike.
    calls.push_back("GetStudyKeyImageFiles " + ShowStandInStudyUid(study));
}

void CRecordingShowOperations::DisplayStudyKeyImages(BatchFrame* /*target*/, bool ctrl, AStudy* study)
{
    calls.push_back(StrFormat("DisplayStudyKeyImages %s ctrl=%d", ShowStandInStudyUid(study).c_str(), ctrl ? 1 : 0));
}
