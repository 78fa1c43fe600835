#pragma once
// CMFCQuilToolbar: an image frame's per-screen toolbar, a command bar (the user's buttons) in a
// dockable bar of the frame's docking host. It docks on any side or floats, cannot be closed,
// and keeps its place in the settings' position record of its monitor, which reaches the
// user's profile whenever the place is saved. A change of side or between floating and docked
// asks the frame to re-lay out its image area.

#include "platform/ui/CommandToolBar.h"
#include "platform/ui/DockableBar.h"

#include <QFont>
#include <QPoint>

#include <string>

class CImageFrame;

class CMFCQuilToolbar {
public:
    // The bar in the owner's docking host, docked at its top, titled `title`.
    CMFCQuilToolbar(CImageFrame* owner, const std::string& title);
    ~CMFCQuilToolbar();
    CMFCQuilToolbar(const CMFCQuilToolbar&) = delete;
    CMFCQuilToolbar& operator=(const CMFCQuilToolbar&) = delete;

    platform::DockableBar* Bar() const { return bar_; }
    platform::CommandToolBar* Tools() const { return tools_; }
    CImageFrame* Owner() const { return owner_; }

    // The captions' font: `face` at a character height of `height` pixels.
    void SetToolbarFont(int height, const std::string& face);

    // The bar's place now: floating with its floating window's corner, else docked on its side.
    bool ReadBarState();
    // Takes the monitor's stored record and docks the bar on its side unless it floats.
    bool ApplyStoredDock();
    // The stored place: floating at the stored point, or docked (again when the frame got
    // smaller than the bar).
    bool RestorePosition();
    bool LoadFullscreenPosition();
    // Full screen: floats the bar in one row as wide as the owner, at the full-screen point kept
    // on the owner.
    bool KeepInsideParent();
    // The current side, floating and point into the monitor's record (the full-screen point
    // stays), and the profile written; false when the monitor has no record.
    bool SaveBarStyle();
    // Leaving full screen: a floating bar's point becomes the record's full-screen point.
    bool SaveFullscreenBarStyle();
    void CloseButtonMenus(int id = -1);

    bool floating = false;
    int dockSide = 0;
    int x = 0;
    int y = 0;
    int fullscreenX = 0;
    int fullscreenY = 0;
    bool positioning = false;  // set while the program itself floats or docks the bar

private:
    bool HasRecord() const;
    void OnPlacementChanged();

    CImageFrame* owner_;               // not owned
    platform::DockableBar* bar_;       // owned by the frame's docking host
    platform::CommandToolBar* tools_;  // owned by the bar
    QFont font_;
};
