#pragma once
// The frame's side of command batches: starting a batch, running its steps on each
// RWM_PROCESS_COMMANDS_MSG, freeing it, and cancelling the pending ones with their display
// done at once. The monitor frame holds one over its list of pending batch ids; a batch is
// named only by its id, looked up in the registry each time.

#include "frames/BaseFrameCommands.h"
#include "frames/BatchFrame.h"
#include "platform/Types.h"

#include <cstdint>
#include <memory>
#include <vector>

class CFrameBatchRunner {
public:
    CFrameBatchRunner(BatchFrame& frame, std::vector<std::uint64_t>& pending) : frame_(frame), pending_(pending) {}
    CFrameBatchRunner(const CFrameBatchRunner&) = delete;
    CFrameBatchRunner& operator=(const CFrameBatchRunner&) = delete;

    // The registry takes the batch, its id is listed as pending and the frame is posted
    // RWM_PROCESS_COMMANDS_MSG with wParam 0. Returns the id (0 for no batch).
    std::uint64_t StartProcessCommands(std::unique_ptr<CBaseFrameCommands> batch);
    // The handler of RWM_PROCESS_COMMANDS_MSG: lParam is the BatchNotice payload, which it takes.
    platform::LRESULT OnProcessCommands(platform::WPARAM wParam, platform::LPARAM lParam);
    // Runs the batch from its next step; what a completion does once its notice is taken.
    void ProcessCommands(std::uint64_t id, platform::WPARAM wParam, std::unique_ptr<BatchNotice> notice);
    // Frees a live batch and unlists it; an id no longer live is left alone.
    void FreeCommands(std::uint64_t id);
    // Every pending batch, the last started first: its display step runs now, then it is
    // cancelled (freed by its next message).
    void CancelPendingDisplayCommands();
    // The frame closes: its listed batches and every other batch it owns are freed.
    void FreeAll();

private:
    BatchFrame& frame_;
    std::vector<std::uint64_t>& pending_;
};
