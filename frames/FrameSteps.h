/*
 * Declares the steps a command batch is made of, all run through ProcessCommand, which receives
 * the running frame, the batch and a wParam. Most steps have no members and work only from those
 * three arguments. The others store their constructor arguments until they run, and exactly these
 * also override IsSameType, since two steps of one such class can differ in content. No step
 * stores a study or series pointer; series are named by their UID text.
 */
#pragma once
// The step classes of a command batch. Download steps hand one request to the network layer
// and suspend the batch; plural steps request every missing object of one kind and insert one
// singular step per object; singular steps take one arrived object in; display steps show the
// study on the target frames; bookkeeping steps mark the study. Every request a step makes
// resumes the batch through a completion record that names the batch by its id and is posted
// also on failure.

#include "frames/BaseFrameCommand.h"
#include "frames/BatchFrame.h"

#include <string>
#include <vector>

// Has no state, so CFrameLinkBatch::Append can create it from the kind alone.
class CCmdGetStudyGlobB : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdGetStudyGlobB"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};

class CCmdUpdateThumbnails : public CBaseFrameCommand {
public:
    // The form CFrameLinkBatch::Append uses: the UID stays empty, so the step covers the whole
    // study.
    CCmdUpdateThumbnails() = default;
    // Only that series; empty: every series of the study.
    explicit CCmdUpdateThumbnails(std::string seriesUID) : m_strSeriesUID(std::move(seriesUID)) {}
    // One step may cover a single series and another the whole study, so equal classes alone do
    // not make two steps equal in work.
    bool IsSameType(const CBaseFrameCommand* other) const override;
    const char* Name() const override { return "CCmdUpdateThumbnails"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;

private:
    // Empty is a meaningful value here, not a missing one; passing an empty UID to the other
    // constructor has the same effect as the default one.
    std::string m_strSeriesUID;
};

// There is no default constructor, so a step for one image cannot be made without giving a series
// UID.
class CCmdUpdateThumbnailImage : public CBaseFrameCommand {
public:
    explicit CCmdUpdateThumbnailImage(std::string seriesUID) : m_strSeriesUID(std::move(seriesUID)) {}
    bool IsSameType(const CBaseFrameCommand* other) const override;
    const char* Name() const override { return "CCmdUpdateThumbnailImage"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;

private:
    // A copy of the step's own, so the text stays valid however long the batch is suspended before
    // the step runs.
    std::string m_strSeriesUID;
};

// The plural object steps: one kind of object each.
class CCmdUpdateKeyObjects : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdUpdateKeyObjects"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
// Like the other plural object steps it takes no arguments, and each of the four has its own
// FrameCommandKind in CFrameLinkBatch::Append. A new plural step that controls should be able to
// append needs a kind and a case there too.
class CCmdUpdatePSObjects : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdUpdatePSObjects"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
class CCmdUpdateStructuredReports : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdUpdateStructuredReports"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
class CCmdUpdateAttachements : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdUpdateAttachements"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};

// The singular object steps: the object named by the completion's argument.
class CCmdUpdateKeyObject : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdUpdateKeyObject"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
// With no member to hold an object, the step learns which one arrived only through the wParam of
// ProcessCommand; it cannot be prepared for a certain object when it is created.
class CCmdUpdatePSObject : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdUpdatePSObject"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
class CCmdUpdateStructuredReport : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdUpdateStructuredReport"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
// Spelled differently from the plural CCmdUpdateAttachements, in the class name and in Name()
// alike, so a text search for one does not find the other.
class CCmdUpdateAttachment : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdUpdateAttachment"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};

// This step and CCmdGetOrderFile can be appended by kind; CCmdUpdateReport and CCmdUpdateOrder
// cannot, as CFrameLinkBatch::Append has no case for them.
class CCmdGetReportFile : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdGetReportFile"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
class CCmdGetOrderFile : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdGetOrderFile"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
class CCmdUpdateReport : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdUpdateReport"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
class CCmdUpdateOrder : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdUpdateOrder"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};

// Has no FrameCommandKind case in CFrameLinkBatch::Append, and neither has CCmdSendGlobbFinished,
// so controls that build a batch through that class cannot add them.
class CCmdFinishStudyUpdate : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdFinishStudyUpdate"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
class CCmdSendGlobbFinished : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdSendGlobbFinished"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};
// Can be appended by kind, through FrameCommandKind::StudyOpen.
class CCmdStudyOpen : public CBaseFrameCommand {
public:
    const char* Name() const override { return "CCmdStudyOpen"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;
};

class CCmdDisplayStudy : public CBaseFrameCommand {
public:
    // The frame array is taken by value and moved in, so later changes to the caller's array do
    // not reach the step.
    CCmdDisplayStudy(CBatchFrameArray frames, bool ctrl, bool sendOpen)
        : m_Frames(std::move(frames)), m_bCtrl(ctrl), m_bSendOpen(sendOpen)
    {}
    bool IsSameType(const CBaseFrameCommand* other) const override;
    const char* Name() const override { return "CCmdDisplayStudy"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;

private:
    // The step refers to these frames but does not own them; they must still exist when the batch
    // gets to it, which may be after a download.
    CBatchFrameArray m_Frames;
    bool m_bCtrl;
    bool m_bSendOpen;
};

// Carries no sendOpen flag, matching SendStudyToFramesByDefault of the show operations, which has
// no such parameter either.
class CCmdDisplayStudyDefault : public CBaseFrameCommand {
public:
    CCmdDisplayStudyDefault(CBatchFrameArray frames, bool ctrl) : m_Frames(std::move(frames)), m_bCtrl(ctrl) {}
    bool IsSameType(const CBaseFrameCommand* other) const override;
    const char* Name() const override { return "CCmdDisplayStudyDefault"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;

private:
    CBatchFrameArray m_Frames;
    bool m_bCtrl;
};

class CCmdDisplaySeries : public CBaseFrameCommand {
public:
    // The UIDs are stored as given: order and duplicates are kept, and an empty list is accepted.
    CCmdDisplaySeries(CBatchFrameArray frames, bool ctrl, std::vector<std::string> seriesUIDs)
        : m_Frames(std::move(frames)), m_bCtrl(ctrl), m_SeriesUIDs(std::move(seriesUIDs))
    {}
    bool IsSameType(const CBaseFrameCommand* other) const override;
    const char* Name() const override { return "CCmdDisplaySeries"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;

private:
    CBatchFrameArray m_Frames;
    bool m_bCtrl;
    // Texts instead of ASeries pointers, so the step holds nothing that dangles if a series object
    // is replaced while the batch waits.
    std::vector<std::string> m_SeriesUIDs;
};

class CCmdDisplayKeyImages : public CBaseFrameCommand {
public:
    // A null target: the frame that runs the batch.
    CCmdDisplayKeyImages(BatchFrame* target, bool ctrl) : m_pTarget(target), m_bCtrl(ctrl) {}
    // Target and Ctrl state can both differ between two steps of this class, so it brings its own
    // comparison.
    bool IsSameType(const CBaseFrameCommand* other) const override;
    const char* Name() const override { return "CCmdDisplayKeyImages"; }
    int ProcessCommand(BatchFrame* frame, CBaseFrameCommands* batch, platform::WPARAM wParam) override;

private:
    // Not owned. Null is stored as it is, because the running frame is known only once
    // ProcessCommand receives it; CFrameLinkBatch also ends up with null when its target is no
    // BatchFrame.
    BatchFrame* m_pTarget;
    bool m_bCtrl;
};

// The texts the panes show when a report or an order could not be downloaded.
inline constexpr const char* kReportDownloadFailedText = "The report could not be downloaded.";
// Being inline, the constant can be defined in this header and still be one object across all
// sources that include it.
inline constexpr const char* kOrderDownloadFailedText = "The order could not be downloaded.";
