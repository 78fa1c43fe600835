#pragma once
// MultiMonitorSeries: the one program-wide registry of series windows that show one series
// together on several monitors, each window the next page of the others. The monitor frames
// build a group when they send one series to several frames, the view tree lays a group out
// again whenever one of its windows changes page, grid, zoom, pan, window or orientation, and
// windows leave their group when they close (a destroyed window leaves on its own). The
// registry owns its groups and their entries, never the frames or windows. GUI thread only.

#include <memory>
#include <vector>

class AViewer;
class AWindow;
class CBaseFrame;

// One window of a group.
struct MMSeriesInfo {
    CBaseFrame* frame = nullptr;  // not owned: the monitor frame that shows the window
    AWindow* window = nullptr;    // not owned
    // Set once the frames have divided the series' images between the group's windows; such an
    // entry is no longer found when a group is laid out again.
    bool splitOff = false;
};

// The entries of one group, in the order they were added (which decides the pages).
using MMSeriesGroup = std::vector<MMSeriesInfo>;

class MultiMonitorSeries final {
public:
    MultiMonitorSeries();
    ~MultiMonitorSeries();
    MultiMonitorSeries(const MultiMonitorSeries&) = delete;
    MultiMonitorSeries& operator=(const MultiMonitorSeries&) = delete;

    // The program's registry.
    static MultiMonitorSeries& Instance();

    // ---- building a group ------------------------------------------------------------------
    // A new empty group at the end of the list, being built from now on.
    void BeginGroup();
    // Appends the window to the group being built (after taking it out of any other group);
    // nothing without such a group or without a window.
    void AddWindow(CBaseFrame* frame, AWindow* window);
    // Ends the group being built: one with fewer than 2 windows is dissolved; otherwise its
    // windows are marked split over monitors and laid out from its first window.
    void EndGroup();

    // ---- leaving groups ----------------------------------------------------------------------
    // Takes the window out of every group and clears its split-over-monitors flag; a finished
    // group left with fewer than 2 windows is dissolved (its last window's flag cleared too).
    // The frame is not used.
    void RemoveWindow(CBaseFrame* frame, AWindow* window);
    void RemoveWindow(AWindow* window) { RemoveWindow(nullptr, window); }
    // RemoveWindow for each window of the viewer.
    void RemoveViewerWindows(CBaseFrame* frame, AViewer* viewer);
    // Deletes the group with its entries and takes it out of the list.
    void DeleteGroup(const MMSeriesGroup* group);
    // Deletes every group (the registry empty, as at program start).
    void Clear();
    // Called by a window's destructor: the window leaves every group. Safe at any time of the
    // program's exit, also after the registry itself is gone.
    static void WindowDestroyed(AWindow* window);

    // ---- queries -----------------------------------------------------------------------------
    // The number of entries of the first group that holds the window (split off or not); 0
    // when it belongs to none.
    int GetGroupSize(const AWindow* window) const;
    // The windows of that group (the window included), in group order; empty when none.
    std::vector<AWindow*> GetGroupWindows(const AWindow* window) const;
    // The groups in list order, for the frames that walk them.
    const std::vector<std::unique_ptr<MMSeriesGroup>>& GetGroups() const { return groups_; }
    // The first group with an entry of this frame and window (split off or not); null when none.
    const MMSeriesGroup* FindGroup(const CBaseFrame* frame, const AWindow* window) const;

    // ---- changes -----------------------------------------------------------------------------
    // A group entry that referred to `from` refers to `to` from now on.
    void ReplaceWindow(AWindow* from, AWindow* to);
    // The frames have divided the series between the group's windows: every entry is split off
    // and no window of the group counts as split over monitors any more.
    void MarkGroupSplit(const MMSeriesGroup* group);
    // Lays the other windows of the window's group out after a change of the window: grid,
    // window bounds and mode, grey inversion, sigmoid, sharpening, zoom, pan, split flag and
    // orientation follow it; with `force` or a pending move of the window every window of the
    // group moves to its page. Nothing unless the window is in a group that is still in step.
    // The frame is not used.
    void Relayout(CBaseFrame* frame, AWindow* window, bool force);
    void Relayout(AWindow* window) { Relayout(nullptr, window, false); }

private:
    MMSeriesGroup* FindLiveGroup(const AWindow* window);
    std::vector<std::unique_ptr<MMSeriesGroup>>::iterator Find(const MMSeriesGroup* group);

    std::vector<std::unique_ptr<MMSeriesGroup>> groups_;
    MMSeriesGroup* current_ = nullptr;  // the group being built
};
