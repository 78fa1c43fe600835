#pragma once
// CBaseFrameCommands: a command batch, the ordered steps that open one study on a frame,
// bound to copies of the study and its patient (the live objects are looked up by identity
// each time a step runs, so a batch never points into a frame's patient tree).
//
// Identity: a process-wide registry owns every started batch under a 64-bit id that is never
// given twice. Messages and completion records name a batch only by its id; a completion for
// a batch freed meanwhile finds nothing, even when a new batch has been made since. GUI thread
// only.

#include "foundation/ObjID.h"
#include "frames/BaseFrameCommand.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

class BatchFrame;

class CBaseFrameCommands {
public:
    // The batch for `study`: copies of its patient (without studies) and of the study (without
    // series). The id is given here.
    explicit CBaseFrameCommands(const AStudy* study);
    ~CBaseFrameCommands();
    CBaseFrameCommands(const CBaseFrameCommands&) = delete;
    CBaseFrameCommands& operator=(const CBaseFrameCommands&) = delete;

    std::uint64_t GetId() const { return m_nId; }

    // Appends a step (trace "Add command '%s'").
    void Add(std::unique_ptr<CBaseFrameCommand> step);
    // Inserts a step right after the current one (trace "Insert command '%s' before next").
    void InsertBeforeNext(std::unique_ptr<CBaseFrameCommand> step);
    // False when cancelled or on the last step; otherwise steps on.
    bool MoveNext();
    CBaseFrameCommand* GetCurrent() const;
    CBaseFrameCommand* GetNext() const;
    // The first step of exactly that class, or null.
    CBaseFrameCommand* FindCommandByType(const std::type_info& type) const;
    std::size_t GetCount() const { return m_Commands.size(); }
    int GetCurrentIndex() const { return m_nCurrent; }

    void Cancel() { m_bCancelled = true; }
    bool IsCancelled() const { return m_bCancelled; }
    bool GetSecondDisplay() const { return m_bSecondDisplay; }
    void SetSecondDisplay(bool second) { m_bSecondDisplay = second; }

    // The frame's live patient and study of the batch's identities; null when cancelled or gone.
    APatient* GetFramePatient(BatchFrame* frame) const;
    AStudy* GetFrameStudy(BatchFrame* frame) const;
    const APatient* GetPatientCopy() const { return m_pPatient.get(); }
    const AStudy* GetStudyCopy() const { return m_pStudy; }

    // The notice of the completion being handled (null for a start): its failure mark and the
    // object argument, which a singular step takes.
    void SetCompletion(std::unique_ptr<BatchNotice> notice) { m_pCompletion = std::move(notice); }
    bool CompletionFailed() const { return m_pCompletion != nullptr && m_pCompletion->failed; }
    std::unique_ptr<UpdateObjArg> TakeObjArg();

    // A completion record that resumes this batch on `window`: the message, `wParam` and a
    // notice with the id (and the argument), posted also when the request fails.
    DownloadNotifyRecord MakeCompletionRecord(platform::WindowHandle window, platform::WPARAM wParam,
                                              std::unique_ptr<UpdateObjArg> arg = nullptr) const;

    // ---- the registry ----------------------------------------------------------------------
    // The registry owns the batch from now on, for the frame of `owner`; returns its id.
    static std::uint64_t Adopt(std::unique_ptr<CBaseFrameCommands> batch, platform::WindowHandle owner);
    // The live batch of that id, or null.
    static CBaseFrameCommands* Find(std::uint64_t id);
    static bool IsAlive(std::uint64_t id) { return Find(id) != nullptr; }
    // Frees the batch of that id; nothing for an id no longer live.
    static void Free(std::uint64_t id);
    // Frees every live batch of the frame of `owner` (the frame is closing).
    static void FreeAllOf(platform::WindowHandle owner);
    static std::size_t LiveCount();

    // The registered message that runs a batch; its lParam is a BatchNotice payload.
    static platform::UINT ProcessCommandsMessage();

private:
    std::uint64_t m_nId;
    std::vector<std::unique_ptr<CBaseFrameCommand>> m_Commands;
    int m_nCurrent = -1;
    std::unique_ptr<APatient> m_pPatient;
    AStudy* m_pStudy = nullptr;  // owned by m_pPatient
    bool m_bCancelled = false;
    bool m_bSecondDisplay = false;
    std::unique_ptr<BatchNotice> m_pCompletion;
};
