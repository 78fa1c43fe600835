#pragma once
// CBaseFrameCommand: one step of a command batch. A step runs on the frame's GUI thread and
// tells the frame what to do next by its result; it keeps no state between runs. The notice
// that a step's request carries back to the frame (which batch, whether it failed, and the
// object a plural step asked for) is defined here too.

#include "cache/DownloadItem.h"
#include "platform/Types.h"

#include <cstdint>
#include <memory>
#include <string>

class BatchFrame;
class CBaseFrameCommands;

// The object a plural step asks for and the matching singular step takes in: its series and
// its name in the series.
struct UpdateObjArg {
    std::string seriesUID;
    std::string imageName;
};

// The payload of every completion record a step builds and of the frame's own start message:
// the batch named by its id (a freed batch's id is never given again), the failure mark the
// download layer sets, and the object argument of an object request.
class BatchNotice : public FailureMarkedNotice {
public:
    explicit BatchNotice(std::uint64_t id = 0) : batchId(id) {}
    std::uint64_t batchId = 0;
    std::unique_ptr<UpdateObjArg> objArg;
};

class CBaseFrameCommand {
public:
    enum Result { kDone = 0, kSuspended = 1, kStudyGone = 2, kPushRefused = 3 };

    virtual ~CBaseFrameCommand() = default;
    // True when `other` is of exactly this class; steps with parameters compare them too.
    virtual bool IsSameType(const CBaseFrameCommand* other) const;
    // The step's class name for the trace lines; the same on every compiler.
    virtual const char* Name() const = 0;
    virtual int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) = 0;
};
