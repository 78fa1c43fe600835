#pragma once
// The show operations of a monitor frame as the display steps of its batches call them: each
// call is recorded as the recording operations record it, then runs the frame's own operation
// (sending the study or series to the target frames, the key images of a study).

#include "frames/BatchFrame.h"
#include "frames/ShowOperationsStandIn.h"

#include <vector>

class AStudy;
class ASeries;
class CBaseFrame;

class CFrameShowOperations : public CRecordingShowOperations {
public:
    explicit CFrameShowOperations(CBaseFrame* frame) : frame_(frame) {}

    void SendStudyToFrames(AStudy* study, const CBatchFrameArray& frames, bool ctrl, bool sendOpen,
                           bool secondDisplay) override;
    void SendStudyToFramesByDefault(AStudy* study, const CBatchFrameArray& frames, bool ctrl,
                                    bool secondDisplay) override;
    void SendOneSeriesToFrames(ASeries* series, const CBatchFrameArray& frames, bool ctrl) override;
    void SendSeriesToFrames(const std::vector<ASeries*>& series, const CBatchFrameArray& frames, bool ctrl,
                            bool requestImages) override;
    void GetStudyKeyImageFiles(BatchFrame* target, AStudy* study) override;
    void DisplayStudyKeyImages(BatchFrame* target, bool ctrl, AStudy* study) override;

private:
    CBaseFrame* frame_;  // not owned: the frame that holds these operations
};
