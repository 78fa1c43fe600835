#pragma once
// STAND-IN for the frames' show operations (sending studies and series to frames, showing key
// images), which are not built yet: the display steps call these, and the stand-in only
// records each call as one line, so that a batch's end is visible. The real operations take
// the same arguments.

#include "frames/BatchFrame.h"

#include <string>
#include <vector>

class AStudy;
class ASeries;

class CRecordingShowOperations {
public:
    virtual ~CRecordingShowOperations() = default;
    // The monitor frame's real operations override these (frames/FrameShowOperations.h) and
    // record as well.
    virtual void SendStudyToFrames(AStudy* study, const CBatchFrameArray& frames, bool ctrl, bool sendOpen,
                                   bool secondDisplay);
    virtual void SendStudyToFramesByDefault(AStudy* study, const CBatchFrameArray& frames, bool ctrl,
                                            bool secondDisplay);
    virtual void SendOneSeriesToFrames(ASeries* series, const CBatchFrameArray& frames, bool ctrl);
    virtual void SendSeriesToFrames(const std::vector<ASeries*>& series, const CBatchFrameArray& frames, bool ctrl,
                                    bool requestImages);
    virtual void GetStudyKeyImageFiles(BatchFrame* target, AStudy* study);
    virtual void DisplayStudyKeyImages(BatchFrame* target, bool ctrl, AStudy* study);

    // One line per call: the operation, the study's UID or the series' UIDs, the frame count
    // and the flags.
    std::vector<std::string> calls;
};
