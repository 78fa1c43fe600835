#pragma once
// Allscreens: the root of the view tree of one image frame. It owns the frame's screens, keeps
// the active and selected chains into the tree, the display options that all frames share and
// the parameters of the command being executed, and runs every image command (ImageTool). All
// trees of the process stay in one list, through which the operations reach every monitor.
// GUI thread only.

#include "platform/Types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AImagearea;
class APatient;
class AScoutLines;
class AScreen;
class AStudy;
class AViewer;
class AWindow;
class CImageFrameHost;
class SyncViewerSet;

// The parameter record of ImageTool.
struct FormatParams {
    int flags = 396;
    int x = 0;
    int y = 0;
    int dx = 0;
    int dy = 0;
    void* target = nullptr;  // a cell, window, viewer or screen, depending on the command
    int imageIndex = -1;
    float zoom = 0;
    int levelLow = 0;
    int levelHigh = 0;
    int recommendedIndex = 0;
    bool applyToSeries = false;  // 104: the whole series; 101: render the whole window
    bool resetLevelsMode = false;
    bool flag3 = true;
    bool refreshMarkups = false;  // 115: rebuild the overlay texts first
    int extra = 0;
};

// The flag bits of FormatParams.
enum FormatFlag : int {
    kFlagWaitCursor = 1,
    kFlagPagingLock = 2,
    kFlagDefault = 4,
    kFlagScoutLines = 8,
    kFlagSyncZoom = 16,
    kFlagSyncLayout = 32,
    kFlagResetImages = 64,
    kFlagMagnifier = 128,
    kFlagMultiMonitor = 256,
    kFlagResetPresentation = 512,
};

// A layout record {type, columns, rows, count, fixed}.
struct LayoutRecord {
    int type = 14;
    int columns = 0;
    int rows = 0;
    int count = 0;
    bool fixed = false;
};

// The display options, shared by all frames (SyncOptions).
struct DisplayOptions {
    bool imageLabels = true;
    bool keyNotes = true;
    bool psMarkups = true;
    bool scoutLines = true;
    bool statusIcons = true;
    bool locatePoints = true;
    bool zoomSlider = true;
    bool overlays = true;
    bool showAllTexts = false;
    bool hideAllTexts = false;
    bool syncZoom = true;
    bool syncFormat = true;
    float magGlassZoom = 1.0f;
};

class Allscreens {
public:
    Allscreens(CImageFrameHost* frame, AScoutLines* scoutLines, void* appObject);
    virtual ~Allscreens();
    Allscreens(const Allscreens&) = delete;
    Allscreens& operator=(const Allscreens&) = delete;

    // ---- registration ---------------------------------------------------------------------
    bool AddThisAllscreens();
    bool RemoveThisAllscreens();
    // Marks this tree active (focus to its frame) and every other tree inactive; true when this
    // tree was not active before.
    bool SetActive();
    // The registered trees in creation order.
    static const std::vector<Allscreens*>& GetAllscreensList();
    // Whether the window (viewer) is still part of a registered tree: a receiver of a posted
    // window or viewer checks it before use.
    static bool IsOpenedWindow(const AWindow* window);
    static bool IsOpenedViewer(const AViewer* viewer);

    // ---- chains and commands ----------------------------------------------------------------
    int GetActiveTreeStruct();
    bool ImageTool(int toolID, FormatParams* param);
    bool PrepareWindowCommand(AWindow* window);
    void FinishCommand(AWindow* window);
    bool SetSeriesFormat(const LayoutRecord& layout);
    void FlipRotate(int kind);
    // Whether the window or a window linked to it plays cine.
    bool IsCinePlayingInLink(AWindow* window) const;

    // ---- rendering ---------------------------------------------------------------------------
    int Render(int childrenAlso);
    void RenderBorders();
    void RenderWindow(AWindow* window);
    int RenderImagearea(AImagearea* cell);
    void RenderViewer(AViewer* viewer);
    void RenderScreen(AScreen* screen);

    // ---- options and other monitors ------------------------------------------------------------
    void SyncOptions();
    void RefreshMarkups();
    void SetSeriesSelectMode(int mode);
    bool IsStudyOpenedOnOtherMonitors(const std::string& studyKey) const;
    void SetActiveStudyOnOtherMonitors(const std::string& studyKey,
                                       const std::function<void(Allscreens*, int)>& callback);
    bool HighlightWindow(AWindow* window);
    // Every window of every registered tree, in list order (the caller owns the list, not the
    // windows); null on failure.
    static std::unique_ptr<std::vector<AWindow*>> GetOpenedWindowsList();
    // Two factors of count: (first, second) as columns and rows; 0 by 0 for a count below 1.
    static void FactorGrid(int width, int height, int count, int& first, int& second);

    // ---- compare mode and study formats --------------------------------------------------------
    bool IsCompareModeActive() const;
    bool IsWindowOutsideCompare(const AWindow* window) const;
    void ResetStudyFormat(bool a, bool b, bool c);
    void CloseCompareMode(bool a, bool b);
    // Compare mode (CompareMode.cpp): the picked window joins the compared list; its compare
    // number comes back (the mouse tool stores it in the window).
    int AddComparedWindow(AWindow* window);
    void ClearComparedFlags();
    void ClearComparedSeriesLists();
    // Moves the compared windows and their viewers to the front and lays out only those.
    void GoToCompareMode();
    // Study formats (CompareMode.cpp): the selected study's windows over every frame showing it
    // (type 2 one window per viewer, 5 columns x rows per viewer, 14 ends the format).
    void SetStudyFormat(int type, int columns, int rows);
    static SyncViewerSet* FindSyncViewerSetByKey(const std::string& key, int* index);
    static SyncViewerSet* FindSyncViewerSetByWindow(const AWindow* window, int* index);
    static bool IsWindowHiddenByStudyFormat(const AWindow* window);
    // Navigation commands (Navigation.cpp), reached through ImageTool 116 to 122 and 126.
    void ToggleSeriesMaximize();
    void ToggleStudyMaximize(bool propagate);
    void CloseSeries();
    void CloseStudy();
    void StepSeries(int step);
    void NextStudy(bool propagate);

    // ---- tree access ----------------------------------------------------------------------------
    CImageFrameHost* GetFrame() const { return frame_; }
    AScoutLines* GetScoutLines() const { return scoutLines_; }
    // The screen at an index; an index outside the array throws.
    AScreen* GetScreen(int index) const;
    int GetScreenCount() const { return static_cast<int>(screens.size()); }
    // Appends a screen the tree then owns and sets its owner.
    AScreen* AddScreen(std::unique_ptr<AScreen> screen);

    // ---- fields --------------------------------------------------------------------------------
    int selectedScreenIndex = 0;
    AScreen* activeScreen = nullptr;
    AViewer* activeViewer = nullptr;
    AWindow* activeWindow = nullptr;
    AImagearea* activeImagearea = nullptr;
    AScreen* selectedScreen = nullptr;
    AViewer* selectedViewer = nullptr;
    AWindow* selectedWindow = nullptr;
    AImagearea* selectedImagearea = nullptr;
    std::vector<std::unique_ptr<AScreen>> screens;
    int activeScreenIndex = 0;
    int unusedIndex = 0;
    int outerWidth = 0;
    int outerHeight = 0;
    int innerWidth = 0;
    int innerHeight = 0;
    int spare[4] = {0, 0, 0, 0};
    int borderWidth = 10;
    platform::COLORREF borderColor = 0;
    int titleHeight = 30;
    double titleHeightFraction = 0.0;
    platform::COLORREF titleColor = 0;
    std::string text1;
    std::string text2;
    int layoutType = 14;
    DisplayOptions options;
    FormatParams params;
    bool isActive = false;
    bool spareByte = false;
    // 0 normal, 1 manual linking, 2 series selection for compare mode.
    int seriesSelectMode = 0;
    // The frame's series-step flag (set by the mouse wheel, read by the next/previous commands).
    bool seriesStepFlag = false;
    // Set when the monitor frame was activated; the next press of the mouse tool clears it.
    bool justActivated = false;

protected:
    // Reset all (every command number without a branch), the navigation commands and compare
    // mode (Navigation.cpp, CompareMode.cpp).
    virtual void ResetAll();
    virtual void NavigationCommand(int toolID);
    virtual void CompareCommand();

private:
    // Paging commands (36002, 36003, 102).
    void Page(int kind);
    void SetZoomCommand(float zoom);
    void MagnifierOnOff();
    void MagnifierZoom(int zoom);
    void MagnifierRadius();
    void MagnifierMove();
    void LensRadius();
    void LensMove();
    void SetLevels();
    void LevelCommand(int toolID);

    CImageFrameHost* frame_ = nullptr;   // not owned
    AScoutLines* scoutLines_ = nullptr;  // not owned
    void* appObject_ = nullptr;          // not owned; stored only
};

// The compared windows and the study formats (compare mode fills them).
std::vector<AWindow*>& ComparedWindows();
std::vector<SyncViewerSet*>& StudyFormats();

// Registered message ids of the view tree.
platform::UINT RwmUpdateMmSeries();
platform::UINT RwmMultiFrameRefresh();
platform::UINT RwmUpdateStatusbarWindowsLevel();
platform::UINT RwmSplitMultimonitorSeries();
platform::UINT RwmOpenUrgentFindingsDlgRequest();
inline constexpr platform::UINT WM_COMMAND = 0x0111;
