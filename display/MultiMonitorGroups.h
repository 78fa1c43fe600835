#pragma once
// The multi-monitor series groups as the view tree reaches them: windows on several monitors
// that show one series together. The registry itself is built with the patient model's group
// code; until then the instance below is a stand-in that knows no group.

#include <vector>

class AWindow;
class CImageFrame;

class MultiMonitorSeries {
public:
    MultiMonitorSeries() = default;
    virtual ~MultiMonitorSeries() = default;
    MultiMonitorSeries(const MultiMonitorSeries&) = delete;
    MultiMonitorSeries& operator=(const MultiMonitorSeries&) = delete;

    // The registry the view code uses (a stand-in without groups unless one was installed).
    static MultiMonitorSeries& Instance();
    // Installs another registry (null: the stand-in again); the caller keeps it alive.
    static void SetInstance(MultiMonitorSeries* registry);

    // Stand-in bodies: no window belongs to a group.
    // The number of windows of the window's group, 0 when it belongs to none.
    virtual int GetGroupSize(const AWindow* window) const
    {
        static_cast<void>(window);
        return 0;
    }
    // The member windows of the window's group (the window included), empty when none.
    virtual std::vector<AWindow*> GetGroupWindows(const AWindow* window) const
    {
        static_cast<void>(window);
        return {};
    }
    virtual void RemoveWindow(AWindow* window) { static_cast<void>(window); }
    // A group entry that referred to `from` refers to `to` from now on.
    virtual void ReplaceWindow(AWindow* from, AWindow* to)
    {
        static_cast<void>(from);
        static_cast<void>(to);
    }
};
