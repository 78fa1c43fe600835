#pragma once
// CWorkspaces: the sets of patients shown on the monitors at one time, each with the hanging
// data of every monitor frame, and the "&Workspaces" menu that switches between them. Showing a
// patient the current workspace does not hold starts a new one; with Ctrl the patient joins the
// current one as its second patient.
//
// The same object keeps per-study counters of the series shown: they drive the unseen-series
// warning, the automatic closing of completely opened studies and the all-series-seen answer the
// cache writer asks for from its own thread. The counters live in node-stable storage (a pointer
// handed out stays valid while others are added) and every access to them takes the lock, a
// recursive mutex that also covers saving and applying a workspace. GUI thread for everything
// but AreAllSeriesSeen.

#include "model/HangingData.h"
#include "platform/ui/Menu.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class APatient;
class ASeries;
class AStudy;
class CImageFrameOwner;
class CObjID;

struct CSeriesCounter {
    std::string seriesUid;
    bool seen = false;
    int shownCount = 0;  // how many windows show the series now
};

struct CStudyCounter {
    std::string studyUid;
    std::string studyDescription;
    bool complete = false;  // the study was opened with all its series
    std::vector<CSeriesCounter> series;
};

class CWorkspaces {
public:
    CWorkspaces() = default;
    virtual ~CWorkspaces();
    CWorkspaces(const CWorkspaces&) = delete;
    CWorkspaces& operator=(const CWorkspaces&) = delete;

    // The monitor frames (not owned); entry i of every workspace belongs to frame i.
    void SetFrames(std::vector<CImageFrameOwner*> frames);

    // ---- workspaces ------------------------------------------------------------------------------
    // The frame shows the patient's study (add: Ctrl was held). False when it is refused.
    bool OpenWorkspace(CImageFrameOwner* frame, APatient* patient, AStudy* study, bool addToCurrent);
    // A workspace's menu item (its index), or the clear-all item.
    void SelectMenuItem(int index);
    // The clear-all item wherever the menu has it (the exit and a new log-in select it).
    static constexpr int kClearAllItem = -2;
    void ResetCurrent();
    void UpdateFromServerMessage(const CObjID& studyId);
    int WorkspaceCount() const { return static_cast<int>(workspaces_.size()); }
    int CurrentIndex() const { return current_; }
    // The frames' patient copies of workspace i, in frame order (null for an empty entry).
    const std::vector<HangingData>& GetWorkspace(int index) const
    {
        return workspaces_.at(static_cast<std::size_t>(index));
    }
    const platform::ui::Menu& PopupMenu() const { return menu_; }
    bool busy = false;  // while set, shown patients are not tracked

    // ---- counters ----------------------------------------------------------------------------------
    // The study's counter, made with one unseen series counter per image series when a frame's
    // patient list holds the study; null otherwise.
    CStudyCounter* GetStudyCounter(AStudy* study);
    CStudyCounter* FindStudyCounter(const std::string& studyUid);
    // True when the study has a counter and every counted series is seen. Any thread.
    bool AreAllSeriesSeen(const std::string& studyUid);
    void MarkSeriesSeen(ASeries* series, int delta, bool warn);
    void MarkSeriesListSeen(AStudy* study, int delta, bool warn);
    void MarkStudyComplete(const std::vector<ASeries*>& seriesList);
    // The counters by UIDs, for the cache writer's own tests.
    void AddStudyCounter(const std::string& studyUid, const std::vector<std::string>& imageSeriesUids);
    void MarkSeriesSeen(const std::string& studyUid, const std::string& seriesUid, int delta);

    // ---- automatic closing ---------------------------------------------------------------------------
    void CloseCompletedStudies(CImageFrameOwner* frame, AStudy* study);
    void CloseStudyEverywhere(CImageFrameOwner* frame, AStudy* study);

private:
    using Workspace = std::vector<HangingData>;

    int FindFrameIndex(const CImageFrameOwner* frame) const;
    bool IsWorkspaceEmpty(int index) const;
    void RemoveWorkspace(int index);
    void ClearFrame(int index);
    void ClearAllFrames();
    void BuildMenu();
    void ApplyWorkspace(int index);
    void SaveWorkspace(int index);
    void AddEmptyWorkspace();
    // Shows the warning (after the lock is released) when the counts add up to 0 and a series is
    // unseen, then resets the study's marks.
    void WarnUnseenSeries(CStudyCounter* counter, bool warn);
    CStudyCounter* FindCounterLocked(const std::string& studyUid);
    void StoreCopy(HangingData& entry, APatient* patient, AStudy* study);

    std::vector<CImageFrameOwner*> frames_;
    std::vector<Workspace> workspaces_;
    int current_ = -1;
    int clearAllPosition_ = -1;
    platform::ui::Menu menu_;
    std::deque<CStudyCounter> counters_;  // never shrinks; guarded by lock_
    std::recursive_mutex lock_;
};
