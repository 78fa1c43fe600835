#pragma once
// The command batch the study browser's controls build through their frame link: each kind
// they append becomes its step, and the frame takes the batch inside when it is handed over.

#include "browser/FrameLink.h"
#include "frames/BaseFrameCommands.h"

#include <memory>

class CFrameLinkBatch : public FrameCommandBatch {
public:
    explicit CFrameLinkBatch(AStudy* study) : m_pBatch(std::make_unique<CBaseFrameCommands>(study)) {}

    void Append(FrameCommandKind kind) override;
    void AppendDisplayKeyImages(FrameLink* target, bool ctrlDown) override;

    CBaseFrameCommands* GetBatch() const { return m_pBatch.get(); }
    // The batch inside, for the frame to start; empty for a batch of another kind.
    static std::unique_ptr<CBaseFrameCommands> TakeBatch(std::unique_ptr<FrameCommandBatch> batch);

private:
    std::unique_ptr<CBaseFrameCommands> m_pBatch;
};
