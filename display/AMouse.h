#pragma once
// AMouse: the mouse-tool state machine of one image frame. The frame hands it every mouse
// message of its client area (display/MouseInput.h turns Qt's events into them). It finds what
// lies under the pointer, tells clicks from drags, runs the configured action of each button
// combination, moves windows, viewers and the patient by drag and drop, reports the pixel
// value under the pointer to the monitor frame and hands the mouse to the frame's drawing tools
// in annotation edit mode. Every change to the view goes through Allscreens::ImageTool.
// GUI thread only.

#include "platform/Types.h"
#include "platform/Window.h"

#include <QPoint>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class AImage;
class AImagearea;
class APatient;
class AScreen;
class ASeries;
class AStudy;
class AViewer;
class AWindow;
class CImageFrameHost;
struct FormatParams;

// The pixel-value record of RWM_STATUS_APPEND_PIXVAL: made by the mouse tool, released into
// lParam; the monitor frame takes it back into a std::unique_ptr.
struct PixelValueRecord {
    int windowWidth = 0;
    int windowLevel = 0;
    bool windowKnown = false;
    int value = 0;
    bool valueKnown = false;
    bool hounsfield = false;  // CT and not a localizer: the value is signed
};

// The drag-and-drop tracker of the study browser as the mouse tool reaches it. Track runs the
// modal drag loop and leaves the drop in the fields. Kinds: 2 series window, 3 viewer, 4 patient.
class CVostImageTracker {
public:
    virtual ~CVostImageTracker() = default;
    // True when the loop ran (the drop is in the fields).
    virtual bool Track(CImageFrameHost* frame, platform::WindowHandle monitorFrame, int kind,
                       const QPoint* pressPoint) = 0;

    // 0 nothing; 1, 2 another monitor frame (targetFrames); 3 another window or viewer in place;
    // 4 another window of the same study format; 5 right edge, 6 bottom edge of a window/viewer.
    int dropKind = 0;
    std::vector<CImageFrameHost*> targetFrames;
    AViewer* dropViewer = nullptr;  // the viewer under the drop (kinds 3, 5, 6)
    AWindow* dropWindow = nullptr;  // the window under the drop (kinds 3, 4, 5, 6)
    int dropIndex = -1;             // its index in its viewer (windows) or screen (viewers)
};

// Stand-in until the study browser's tracker exists: no drag loop, nothing dropped.
class NullImageTracker : public CVostImageTracker {
public:
    bool Track(CImageFrameHost*, platform::WindowHandle, int, const QPoint*) override
    {
        dropKind = 0;
        targetFrames.clear();
        return false;
    }
};

// What the mouse tool uses of a study format (the windows of one study gathered from all image
// frames): its advanced-scroll flag, its windows in order, swapping two of them and showing the
// current page again. The view tree's study formats answer through StudyFormatLookup.
class MouseStudyFormat {
public:
    virtual ~MouseStudyFormat() = default;
    virtual int AdvancedScroll() const = 0;
    virtual std::vector<AWindow*> Windows() const = 0;
    virtual void SwapWindows(AWindow* first, AWindow* second) = 0;
    virtual void ShowCurrentPage() = 0;
};

class AMouse {
public:
    AMouse();
    virtual ~AMouse();
    AMouse(const AMouse&) = delete;
    AMouse& operator=(const AMouse&) = delete;

    bool SetFrame(CImageFrameHost* frame);
    // The entry point: false (and nothing done) without a frame.
    bool MouseMessage(platform::UINT message, platform::UINT flags, QPoint point, CImageFrameHost* frame,
                      short wheelDelta);
    bool PointAt(int x, int y);
    bool FindPointedElements(int x, int y);
    bool SelectPointed();
    bool FindTreePosition();
    // How deep the pointed chain matches the current selections: 0, 1, 3 or 4.
    int LevelPointed2();

    void ResetPointedElements();
    void ResetDragState();
    void ResetButtonState();

    // The drag tracker (owned); tests and the frame put theirs here.
    void SetTracker(std::unique_ptr<CVostImageTracker> tracker);
    CVostImageTracker* GetTracker() const { return tracker_.get(); }
    // Finds the study format of a study: the view tree's study format of the study's identity
    // by default; tests put their own lookup here.
    using StudyFormatLookup = std::function<MouseStudyFormat*(AStudy*)>;
    void SetStudyFormatLookup(StudyFormatLookup lookup) { studyFormatLookup_ = std::move(lookup); }
    // The clock of the tick (steady by default).
    void SetClock(std::function<std::chrono::steady_clock::time_point()> clock) { clock_ = std::move(clock); }

    // The grid after moving the item at `from` in front of / below `to` (see the source).
    static void GridAfterMove(int columns, int rows, int from, int to, int count, bool below, int& outColumns,
                              int& outRows);

    // The role actions shared by every mouse tool, loaded at each construction.
    struct RoleActions {
        int leftClick = 4;
        int rightClick = 6;
        int middleClick = 7;
        int bothClick = 7;
        int leftDrag = 0;
        int rightDrag = 2;
        int middleDrag = 1;
        int bothDrag = 1;
    };
    static RoleActions& Roles();
    static void LoadRoleActions();

    // ---- the pointed chain (what the frame's cursor and the drag tracker read) --------------
    struct PointedChain {
        QPoint point;
        AScreen* screen = nullptr;
        AViewer* viewer = nullptr;
        AWindow* window = nullptr;
        AImagearea* cell = nullptr;
        AImage* image = nullptr;
        APatient* patient = nullptr;
        AStudy* study = nullptr;
        ASeries* series = nullptr;
        int cellIndex = -1;
        int windowIndex = -1;
        int viewerIndex = -1;
        QPoint imagePoint{-1, -1};
        bool onImage = false;
        int zone = 0;
    };
    const PointedChain& Pointed() const { return pointed_; }
    int GetZone() const { return pointed_.zone; }

    // ---- state (read by the frame and the tests) ----------------------------------------------
    struct ButtonState {
        bool down = false;
        bool left = false;
        bool right = false;
        bool middle = false;
        bool both = false;
    };
    struct DragState {
        bool left = false;
        bool right = false;
        bool middle = false;
        bool both = false;
        bool glassBody = false;
        bool glassHandle = false;
        bool lensBody = false;
        bool lensHandle = false;
        bool Any() const { return left || right || middle || both || AnyZone(); }
        bool AnyZone() const { return glassBody || glassHandle || lensBody || lensHandle; }
    };
    const ButtonState& Buttons() const { return buttons_; }
    const DragState& Drags() const { return drags_; }
    bool DragStarted() const { return dragStarted_; }
    bool ScoutSwitchHot() const { return scoutSwitchHot_; }
    bool NotesBoxHot() const { return notesBoxHot_; }
    bool SelectModeActive() const { return selectModeActive_; }
    const int* TreePosition() const { return treePosition_; }
    QPoint LastPoint() const { return lastPoint_; }
    QPoint PressPoint() const { return pressPoint_; }
    char Modifier() const { return modifier_; }  // 'S', 'C', 'A' or 0

private:
    void ReadModifiers(platform::UINT flags);
    void ArmDragAction(int action);
    void DoDragAction(int action);
    void EndDragAction(int action);
    void DoClickAction(int action);
    bool FastScroll(int dy, AWindow* window);
    int AdjustPagingCommand(int command, bool& changed);
    void ShowPixelValue(AImage* image);
    void TitleBoxClick();
    void MoveWindowInViewer(bool below);
    void MoveViewerInScreen(bool below);

    bool OnMove(platform::UINT flags, QPoint point);
    bool OnLeftDown(platform::UINT flags, QPoint point);
    bool OnLeftUp(platform::UINT flags, QPoint point);
    bool OnLeftDouble(platform::UINT flags, QPoint point);
    bool OnRightDown(platform::UINT flags, QPoint point);
    bool OnRightUp(platform::UINT flags, QPoint point);
    bool OnMiddleDown(platform::UINT flags, QPoint point);
    bool OnMiddleUp(platform::UINT flags, QPoint point);
    void StorePress(platform::UINT flags, QPoint point);

    void MoveMouse();
    void MoveWheel(short delta);
    void ClickLeft();
    void ClickRight();
    void ClickMiddle();
    void DoubleClickLeft();
    void DragLeftStart();
    void DragLeft();
    void DragLeftEnd();
    void DragRightStart();
    void DragRight();
    void DragRightEnd();
    void DragMiddleStart();
    void DragMiddle();
    void DragMiddleEnd();
    void DragBothStart();
    void DragBoth();
    void DragBothEnd();
    void ZoneDragStart();
    void ZoneDrag();
    void ZoneDragEnd();

    // Runs an image command of the frame's tree with the record (the defaults when none).
    bool Command(int toolID, FormatParams* params = nullptr);
    void SendChangeSeriesState();
    void PostFrameCommand(int command);
    void SendMonitorCommand(int command);
    MouseStudyFormat* StudyFormatOf(AStudy* study) const;
    bool WindowPlaysCine(const AWindow* window) const;
    std::chrono::steady_clock::time_point Now() const;
    AScreen* ActiveScreen() const;
    AWindow* SelectedWindow() const;
    AImagearea* SelectedCell() const;
    APatient* ActivePatient() const;

    CImageFrameHost* frame_ = nullptr;  // not owned
    QPoint currentPoint_;
    platform::UINT lastFlags_ = 0;
    QPoint lastPoint_;
    QPoint pressPoint_;
    ButtonState buttons_;
    DragState drags_;
    char modifier_ = 0;
    bool selectionChangedAtPress_ = false;
    std::chrono::steady_clock::time_point tick_{};
    bool dragStarted_ = false;
    bool armedLevels_ = false;
    bool armedFastScroll_ = false;
    bool armedZoom_ = false;
    bool dragWindow_ = false;
    bool dragViewer_ = false;
    bool dragPatient_ = false;
    bool zoneArmed_[4] = {false, false, false, false};
    PointedChain pointed_;
    bool scoutSwitchHot_ = false;
    bool notesBoxHot_ = false;
    bool selectModeActive_ = false;
    std::unique_ptr<CVostImageTracker> tracker_;
    PointedChain chainAtDragStart_;
    bool chainSaved_ = false;
    int treePosition_[6] = {0, 0, 0, 0, 0, 0};
    StudyFormatLookup studyFormatLookup_;
    std::unique_ptr<MouseStudyFormat> treeFormat_;  // the adapter of the last tree format found
    std::function<std::chrono::steady_clock::time_point()> clock_;
};

// Registered messages the mouse tool sends to the monitor frame.
platform::UINT RwmChangeSeriesState();
platform::UINT RwmStatusAppendPixval();
platform::UINT RwmStatusAppendUsPixMeasures();
