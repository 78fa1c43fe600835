#pragma once
// SyncViewerSet: one study format, the series windows of one study gathered from every image
// frame that shows the study (one viewer per frame) and dealt out over those viewers page by
// page in a common grid. The set remembers how many windows each viewer had so that ending the
// format gives every viewer back exactly its windows. The global list of sets (StudyFormats())
// and the compared windows of compare mode live with Allscreens. GUI thread only.

#include <string>
#include <vector>

class AViewer;
class AWindow;
class CImageFrameHost;

// The frame command that selects each drawing tool (0 for a tool that is not passed on).
int DrawingToolCommand(int tool);

class SyncViewerSet : public std::vector<AViewer*> {
public:
    SyncViewerSet();
    // Deletes every window of the all-windows list that none of the set's viewers shows (never
    // the viewers).
    virtual ~SyncViewerSet();
    SyncViewerSet(const SyncViewerSet&) = delete;
    SyncViewerSet& operator=(const SyncViewerSet&) = delete;

    // Gathers the viewers of the study (by screen number of their frames) and their windows;
    // false when no viewer shows it.
    bool BuildFromFrames(const std::string& key);
    // Type 2 forces one column and one row; the page count follows, no page is shown.
    void SetFormat(int type, int columns, int rows);
    void CopyAllToPages();
    // Shows a page: below 0 the last, past the last page the first. The page shown.
    int ShowPage(int page);
    void RemoveFromPages(AWindow* window);
    // Every viewer gets back its windows; the lists are emptied.
    void PutBack(bool render, const void* skipTree, bool resetLayouts);
    const std::string& GetKey() const { return key; }
    int FindWindowIndex(const AWindow* window) const;
    int FindPageWindowIndex(const AWindow* window) const;
    // Some list of the set holds the window and none of its viewers shows it.
    bool IsWindowHidden(const AWindow* window) const;
    void GetAllWindows(std::vector<AWindow*>& out) const;
    void SwapWindows(AWindow* window, AWindow* other);
    // A clone takes the place of the window it was made from.
    void InsertWindowBefore(AWindow* oldWindow, AWindow* newWindow);
    void ResetWindows();
    // Annotation edit mode on every frame of the set (on) or off on all but the given frame.
    void SyncAnnotationsEditMode(bool on, CImageFrameHost* frame);
    // The other frames of the set take the frame's drawing tool, each under its propagation guard.
    void SyncDrawingTool(CImageFrameHost* frame);

    std::vector<AWindow*> allWindows;
    std::vector<AWindow*> pageWindows;
    std::vector<unsigned short> windowCounts;
    int columns = 1;
    int rows = 1;
    int type = 5;
    int currentPage = -1;
    int pageCount = 0;
    int advancedScroll = -1;
    std::string key;

private:
    // The windows of the set's viewers find their series in the viewer's study (else a clone).
    void AdoptWindow(AViewer* viewer, AWindow* window);
    std::vector<CImageFrameHost*> Frames() const;
};
