#pragma once
// The scout-line service as the view tree reaches it: the links between series windows and the
// operations that the commands' after-step and the series windows call. The service itself is
// built later; until then AScoutLines is a stand-in whose operations keep no links and draw
// nothing (the window records still exist so that windows can point to theirs).

#include <vector>

class AStudy;
class AWindow;

// A series window's record in the scout-line links.
struct tagLinkedSeries_struct {
    AWindow* window = nullptr;  // not owned
    // The records of the link list the record belongs to (not owned; null when unlinked).
    std::vector<tagLinkedSeries_struct*>* owner = nullptr;
    // 0 not linked, 1 reference, 2 linked, 3 inactive, 4 no image shown.
    int state = 0;
    int group = 0;     // above 0 while the window belongs to a link group
    int linkKind = 0;  // 1 scout lines, 2 auto, 3 manual, 4 by time
};

class AScoutLines {
public:
    AScoutLines() = default;
    virtual ~AScoutLines() = default;
    AScoutLines(const AScoutLines&) = delete;
    AScoutLines& operator=(const AScoutLines&) = delete;

    // Stand-in bodies: nothing is linked yet.
    virtual void SetReferenceWindow(AStudy* study, AWindow* window)
    {
        static_cast<void>(study);
        static_cast<void>(window);
    }
    virtual void CalculateScoutLines(AWindow* window) { static_cast<void>(window); }
    // The windows of the window's link group take its zoom / its image layout.
    virtual void SyncZoom(AWindow* window) { static_cast<void>(window); }
    virtual void SyncLayout(AWindow* window) { static_cast<void>(window); }
    virtual void RedrawLinkedWindows(int mode) { static_cast<void>(mode); }
    // The windows linked to the window (the window itself may be among them).
    virtual std::vector<AWindow*> GetLinkedWindows(AWindow* window)
    {
        static_cast<void>(window);
        return {};
    }
    // A window is going away: its record leaves the links.
    virtual void RemoveWindow(AWindow* window) { static_cast<void>(window); }
};
