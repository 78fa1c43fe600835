/*
 * Turns the command kinds a caller appends into step objects inside an owned CBaseFrameCommands,
 * which TakeBatch finally moves out. After that the inner batch is null and further appends do
 * nothing.
 */
#include "frames/FrameLinkBatch.h"

#include "frames/BatchFrame.h"
#include "frames/FrameSteps.h"

void CFrameLinkBatch::Append(FrameCommandKind kind)
{
    if (m_pBatch == nullptr)
        return;
    switch (kind) {
    case FrameCommandKind::GetStudyGlobB: m_pBatch->Add(std::make_unique<CCmdGetStudyGlobB>()); break;
    case FrameCommandKind::UpdateThumbnails: m_pBatch->Add(std::make_unique<CCmdUpdateThumbnails>()); break;
    case FrameCommandKind::UpdateKeyObjects: m_pBatch->Add(std::make_unique<CCmdUpdateKeyObjects>()); break;
    case FrameCommandKind::UpdatePSObjects: m_pBatch->Add(std::make_unique<CCmdUpdatePSObjects>()); break;
    case FrameCommandKind::UpdateStructuredReports:
        m_pBatch->Add(std::make_unique<CCmdUpdateStructuredReports>());
        break;
    case FrameCommandKind::UpdateAttachements: m_pBatch->Add(std::make_unique<CCmdUpdateAttachements>()); break;
    case FrameCommandKind::GetReportFile: m_pBatch->Add(std::make_unique<CCmdGetReportFile>()); break;
    case FrameCommandKind::GetOrderFile: m_pBatch->Add(std::make_unique<CCmdGetOrderFile>()); break;
    case FrameCommandKind::DisplayKeyImages:
        // No target and no Ctrl: the step falls back to the frame that runs the batch.
        // AppendDisplayKeyImages is the way to pass either.
        m_pBatch->Add(std::make_unique<CCmdDisplayKeyImages>(nullptr, false));
        break;
    case FrameCommandKind::StudyOpen: m_pBatch->Add(std::make_unique<CCmdStudyOpen>()); break;
    }
}

void CFrameLinkBatch::AppendDisplayKeyImages(FrameLink* target, bool ctrlDown)
{
    // A link that is null or not a BatchFrame becomes a null target, which again means the running
    // frame.
    if (m_pBatch != nullptr)
        m_pBatch->Add(std::make_unique<CCmdDisplayKeyImages>(dynamic_cast<BatchFrame*>(target), ctrlDown));
}

std::unique_ptr<CBaseFrameCommands> CFrameLinkBatch::TakeBatch(std::unique_ptr<FrameCommandBatch> batch)
{
    // The wrapper is owned by this call and destroyed on return; only the inner batch survives. A
    // null or foreign batch gives null, and a foreign one is destroyed with its contents.
    auto* mine = dynamic_cast<CFrameLinkBatch*>(batch.get());
    return mine != nullptr ? std::move(mine->m_pBatch) : nullptr;
}
