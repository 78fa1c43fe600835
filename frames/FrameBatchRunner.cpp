/*
 * Drives a frame's command batches, which run as a series of posted messages rather than in one
 * call. Starting a batch hands it to the registry, lists its id in the pending list shared with
 * the frame, and posts a notice carrying that id. The handler takes the notice and runs steps
 * until one suspends, one stops the batch or none is left. A suspended batch stays registered for
 * a later message, and other endings free it. Because a step may free its own batch, code here
 * looks the id up again after running one.
 */
#include "frames/FrameBatchRunner.h"

#include "foundation/Log.h"
#include "frames/FrameSteps.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

std::uint64_t CFrameBatchRunner::StartProcessCommands(std::unique_ptr<CBaseFrameCommands> batch)
{
    if (batch == nullptr)
        return 0;
    const std::uint64_t id = CBaseFrameCommands::Adopt(std::move(batch), frame_.GetBatchWindow());
    pending_.push_back(id);
    std::unique_ptr<FailureMarkedNotice> notice = std::make_unique<BatchNotice>(id);
    platform::PostMessage(frame_.GetBatchWindow(), CBaseFrameCommands::ProcessCommandsMessage(), 0, std::move(notice));
    return id;
}

platform::LRESULT CFrameBatchRunner::OnProcessCommands(platform::WPARAM wParam, platform::LPARAM lParam)
{
    std::unique_ptr<FailureMarkedNotice> payload = platform::TakePayload<FailureMarkedNotice>(lParam);
    auto* notice = dynamic_cast<BatchNotice*>(payload.get());
    if (notice == nullptr) {
        VQ_LOG(LOG_ERROR, "commands is NULL");
        return 0;
    }
    // Both pointers name the same object, so the payload must let go before the new owner takes
    // it, or the notice would be deleted twice.
    static_cast<void>(payload.release());
    const std::uint64_t id = notice->batchId;
    ProcessCommands(id, wParam, std::unique_ptr<BatchNotice>(notice));
    VQ_LOG(LOG_TRACE, "Return from CBaseFrame::OnProcessCommands(WPARAM wParam, LPARAM lParam)");
    return 0;
}

void CFrameBatchRunner::ProcessCommands(std::uint64_t id, platform::WPARAM wParam, std::unique_ptr<BatchNotice> notice)
{
    CBaseFrameCommands* batch = CBaseFrameCommands::Find(id);
    // A batch freed meanwhile (its frame closed, the batch ended or cancelled and freed): the
    // late completion runs nothing and frees nothing.
    if (batch == nullptr)
        return;
    batch->SetCompletion(std::move(notice));
    // Only suspension clears this; running out of steps, a missing step, a gone study, a refused
    // push or an exception all end in freeing.
    bool free = true;
    try {
        bool running = batch->MoveNext();
        while (running) {
            CBaseFrameCommand* step = batch->GetCurrent();
            if (step == nullptr)
                break;
            const int result = step->ProcessCommand(&frame_, batch, wParam);
            if (result == CBaseFrameCommand::kSuspended) {
                free = false;
                break;
            }
            if (result == CBaseFrameCommand::kStudyGone || result == CBaseFrameCommand::kPushRefused)
                break;
            batch = CBaseFrameCommands::Find(id);
            running = batch != nullptr && batch->MoveNext();
        }
    } catch (const std::exception&) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnProcessCommands(WPARAM wParam, LPARAM lParam)\n");
        free = true;
    }
    // The notice belongs to this run only, so a suspended batch drops it; the fresh lookup covers
    // a step that freed the batch before suspending.
    if (CBaseFrameCommands* alive = CBaseFrameCommands::Find(id); alive != nullptr && !free)
        alive->SetCompletion(nullptr);
    if (free)
        FreeCommands(id);
}

void CFrameBatchRunner::FreeCommands(std::uint64_t id)
{
    if (!CBaseFrameCommands::IsAlive(id))
        return;
    pending_.erase(std::remove(pending_.begin(), pending_.end(), id), pending_.end());
    CBaseFrameCommands::Free(id);
}

void CFrameBatchRunner::CancelPendingDisplayCommands()
{
    std::vector<std::uint64_t> batches;
    // Emptying the shared list first keeps this walk valid even if a display step starts or frees
    // batches.
    batches.swap(pending_);
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
        CBaseFrameCommands* batch = CBaseFrameCommands::Find(*it);
        if (batch == nullptr)
            continue;
        try {
            batch->SetCompletion(nullptr);
            if (CBaseFrameCommand* step = batch->FindCommandByType(typeid(CCmdDisplayStudy)))
                step->ProcessCommand(&frame_, batch, 0);
            if (CBaseFrameCommand* step = batch->FindCommandByType(typeid(CCmdDisplayStudyDefault)))
                step->ProcessCommand(&frame_, batch, 0);
        } catch (const std::exception& e) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::CancelPendingDisplayCommands: %s", e.what());
        }
        // Reached after an exception too, so a failed display step still leaves its batch
        // cancelled.
        if (CBaseFrameCommands* alive = CBaseFrameCommands::Find(*it))
            alive->Cancel();
    }
}

void CFrameBatchRunner::FreeAll()
{
    std::vector<std::uint64_t> ids;
    ids.swap(pending_);
    for (const std::uint64_t id : ids)
        CBaseFrameCommands::Free(id);
    // Catches batches the list no longer names, such as those cancelled earlier, whose ids were
    // swapped out of it.
    CBaseFrameCommands::FreeAllOf(frame_.GetBatchWindow());
}
