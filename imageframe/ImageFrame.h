#pragma once
// CImageFrame: the image frame of one monitor. The view tree reaches it through the interface
// it declares for its host frame (display/ImageFrameHost.h). Create makes its window, a child
// QMainWindow of the monitor frame (the docking host of the toolbars) whose central widget
// shows the window picture and takes the input; without Create the object has no window and
// serves the view tree's own tests as a plain host.
//
// It owns its view tree, its patient list, a full copy of the shown patient, the mouse-tool
// state machine, the two pictures and the fonts of the cells. GUI thread only, except
// CleanupMemory, which the memory budget calls on the GUI thread too (it purges only there).

#include "display/AMouse.h"
#include "display/ImageFrameHost.h"
#include "imageframe/ImageFrameOwner.h"
#include "imageframe/MagGlassSliderDlg.h"
#include "imageframe/QuilToolbarInfoList.h"
#include "imageframe/VertebraTable.h"
#include "imageframe/ZoomSliderDlg.h"
#include "imaging/GraphItem.h"
#include "imaging/MarkHolder.h"
#include "imaging/ImageFrameMemory.h"
#include "model/Allpatients.h"
#include "model/HangingData.h"
#include "platform/ui/Menu.h"

#include <QCursor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class AScoutLines;
class ASeries;
class AStudy;
class CImageFrameView;
class CLabelingSpineDlg;
class CMarkHolder;
class CMFCQuilToolbar;
namespace platform {
class CommandToolBar;
class DockableBar;
}  // namespace platform
namespace platform::ui {
class CmdUI;
class CommandRouter;
class CommandTarget;
}  // namespace platform::ui
class QDockWidget;
class QMainWindow;
class QPainter;

// The number of screens of every image frame; the application sets it at start-up.
extern int gScreensPerFrame;

// The numbers of the frame's ten fonts, and the members that hold them.
enum class FrameFont : int {
    kSmallOverlay = 0,      // smallOverlayFont, 6 pt
    kOverlay = 1,           // overlayFont, 10 pt
    kPresentationText = 2,  // presentationTextFont, 14 pt
    kCadText = 3,           // cadTextFont, 18 pt
    kLargeText = 4,         // largeTextFont, 20 pt
    kAngle = 5,             // angleFont, 8 pt
    kLength = 6,            // lengthFont, 8 pt
    kLabelText = 7,         // labelTextFont, 14 pt
    kKONotes = 8,           // koNotesFont, 14 pt
    kMagnifier = 9,         // magnifierFont: font 1 at 14 pixels, semibold, not antialiased
};

// The "Arial" of the cells (the platform's substitute) at a pixel height (negative heights as
// the font tables give them); weight 100-900.
QFont MakeFramePixelFont(int pixelHeight, int weight = 400, bool antialiased = true);
// A point size at the frames' font scale of 96.
QFont MakeFramePointFont(int pointSize);
// The cursor of a cursor resource (331, 333, 336, 337 the mouse tools' drags).
QCursor FrameCursor(int resource);

class CImageFrame : public CImageFrameHost, public CImageFrameMemory {
public:
    explicit CImageFrame(AScoutLines* scoutLines = nullptr, void* viewTreeArgument = nullptr);
    ~CImageFrame() override;
    CImageFrame(const CImageFrame&) = delete;
    CImageFrame& operator=(const CImageFrame&) = delete;

    // ---- creation ----------------------------------------------------------------------------
    // Makes the window under the owner (hidden, 10 x 10) with its image toolbar, binds the mouse,
    // makes the patient list and the view tree and registers the frame with the memory budget.
    // False (no window) when there is no scout-line service.
    bool Create(CImageFrameOwner* owner);
    QMainWindow* GetMainWindow() const { return mainWindow_.get(); }
    QWidget* GetView() const;
    CImageFrameOwner* GetOwner() const { return owner_; }
    // The per-screen toolbar area (a docked widget of the window); null until one is set.
    void SetToolbar(QDockWidget* toolbar) { toolbar_ = toolbar; }
    QDockWidget* GetToolbar() const { return toolbar_; }

    // ---- the per-screen toolbar and its commands (ImageFrameToolbar.cpp) ---------------------------
    // Makes the toolbar "Tools for Screen # <frameNumber>" with the user's buttons and the stored
    // place of this monitor's bar; false (no toolbar) when its pictures cannot be loaded.
    bool CreateMyToolbar(int frameNumber);
    void CloseMyToolbar();
    void FillToolbarButtons();
    CMFCQuilToolbar* GetMyToolbar() const { return myToolbar_.get(); }
    const ToolbarCatalogue& GetCatalogue();
    int GetToolbarImageIndex(int n);
    // The frame's commands: toolbar buttons, and what the owner passes on.
    platform::ui::CommandRouter& Router();
    bool RunCommand(int id);
    // Every toolbar button's update handler, as the idle hook runs them.
    void UpdateToolbar();
    // The owner's and the toolbar's CAD-marking commands (36123, 35619-35633).
    bool OnCadMarkings(int id);
    // The toolbar customisation dialog, modal; on OK the monitor frame re-creates every toolbar.
    void OpenCustomizeToolbarDlg();
    // A right click at a screen point on the toolbar: the drop-down of the first listed button there.
    void OnToolbarContextMenu(const QPoint& globalPoint);

    // ---- popup menus (ImageFramePopup.cpp) ---------------------------------------------------------
    // A right click at a client point: the label menu of a measurement's node under it, else the
    // image context menu. The chosen command goes to the monitor frame as WM_COMMAND.
    void CallPopupMenu(const QPoint& point) override;
    void ShowGraphNodeLabelsPopupMenu(int x, int y, int hitKind, int markIndex, int node, int position);
    void ShowPopupMenu(const QPoint& globalPoint, std::unique_ptr<platform::ui::Menu> popup);
    void ShowPopupMenuByItemID(int id);
    // The drop-down of a toolbar command (null: none); the caller owns it.
    std::unique_ptr<platform::ui::Menu> CreateToolbarMenu(int id);
    // The image context menu (id 0) or its sub-menu named for a toolbar command.
    std::unique_ptr<platform::ui::Menu> BuildToolPopupMenu(int id);
    static bool CopyMenuItems(platform::ui::Menu& target, const platform::ui::Menu& source);
    // A toolbar notification; true for the drop-down request (code -710), which it handled.
    bool OnNotify(int code, int id);
    // Every drop-down button of the per-screen toolbar opens its sub-menu.
    void InstallToolbarDropDowns();
    bool toolbarMenuOpen = false;  // a drop-down was asked for and no command chosen yet

    // ---- series linking (ImageFrameLink.cpp) ---------------------------------------------------------
    int LinkAutoAll(int mode, bool fallBackToTime, bool quiet);
    int LinkAutoAll(AStudy* study, AWindow* window, int mode, bool fallBackToTime, bool quiet);
    void LinkAutoThis();
    void LinkAutoThis(AStudy* study, AWindow* window);
    void LinkByTime();
    void LinkByTime(AStudy* study, AWindow* window);
    void LinkManualModeOnOff();
    void LinkManual(int linkStatus) override;
    void GetSelectedSeriesLinkState(int& type, int& flag);
    void RestoreSeriesLink(int type, int flag);

    // ---- hanging data and moves (ImageFrameHanging.cpp) -------------------------------------------
    // The first screen's layout as records; with clonePatient the records hold a copy of the
    // full patient and point into it.
    void GetHangingData(HangingData& data, bool clonePatient);
    void OpenHangingData(HangingData& data, bool* showStudyList);
    void AddHangingSeriesData(const CHangingSeriesDataArray& records, bool* showStudyList, bool allowDuplicates);
    void ApplyHangingSeriesData(const CHangingSeriesDataArray& records, bool setAllFormat);
    void LinkageHangingData(const HangingData& data);
    // The dragged study (series) goes to the targets through the monitor frame.
    void StudyMove(const std::vector<CImageFrameHost*>& targets) override;
    void SeriesMove(CImageFrameHost* target) override;
    // Closes the open study with the identity key (the monitor's study close, the server's
    // updates and the workspaces' automatic closing).
    void StudyCloseByUID(const std::string& key);
    // Two windows of a viewer change places, with their series in the study.
    void SwapSeriesWindows(AViewer* viewer, AWindow* window, AWindow* other) override;
    // The first viewer of the first screen showing the study of the identity.
    AStudy* GetStudyByUID(const CObjID& id, AViewer** viewer);
    bool workspaceClearing = false;  // set while the workspaces clear this frame

    // ---- the pictures --------------------------------------------------------------------------
    QImage* GetFrameDC() override;
    QImage* GetBufferDC() override;
    bool NewBufferBitmap();
    void EraseBufferBitmap();
    QPoint ClientToScreen(const QPoint& point) const override;
    void InvalidateWindow(const QRect& rect, bool now) override;
    // The paint handler: copies the window picture; the screens draw first after the pictures
    // were made anew. False on an exception.
    bool OnEraseBkgnd(QPainter& painter);
    QRect GetClientRect() const;
    QRect GetScreenRect() const;
    void ResizeAndRedrawImages(bool redraw);
    void OnRefreshImageLayout();

    // ---- windows and messages ------------------------------------------------------------------
    platform::WindowHandle GetWindowHandle() const override { return window_.Handle(); }
    platform::WindowHandle GetParentFrameHandle() const override;
    Allscreens* GetTree() const override { return viewTree_.get(); }
    void SetFocus() override;
    int PurgePendingInput() override;
    platform::LRESULT SendToParentFrame(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void NotifyParentFrame(CImageFrameHost* target) override;
    void SetCapture() override;
    void ReleaseCapture() override;

    // ---- accessors -------------------------------------------------------------------------------
    bool IsActiveTreeStruct();
    bool AreAllScreenElementsActive();
    APatient* GetActiveScreenPatient();
    AStudy* GetActiveStudy();
    AViewer* GetActiveViewer();
    AWindow* GetActiveWindow();
    AImagearea* GetActiveImagearea();
    AScreen* GetSelectedScreen();
    AViewer* GetSelectedViewer();
    AWindow* GetSelectedWindow();
    AImagearea* GetSelectedImagearea();
    ASeries* GetSelectedSeries();
    AScreen* GetActiveScreen() const;
    AScreen* GetFirstScreen() const;
    APatient* GetActivePatient() const;
    APatient* GetFullActivePatient() const;
    Allpatients* GetPatientList() const { return patients_.get(); }
    bool IsSeriesOpened(const ASeries* series) const;
    AMouse& Mouse() { return mouse_; }

    // ---- showing studies and series ----------------------------------------------------------------
    platform::LRESULT ResetImageData();
    bool RefreshAcivePatient(APatient* patient);
    AViewer* RefreshAcivePatient(APatient* patient, AStudy* study, bool* showStudyList, bool allowDuplicates,
                                 bool keepUncachedImages);
    AWindow* RefreshAcivePatient(APatient* patient, ASeries* series, bool* showStudyList, bool allowDuplicates,
                                 bool windowFlag);
    APatient* RefreshAcivePatientAndKeyImages(APatient* patient, AStudy* study, bool* showStudyList,
                                              bool allowDuplicates);
    APatient* SaveFullPatient(APatient* patient);
    AWindow* FrameAddSeries(AScreen* screen, ASeries* series, bool allowDuplicates, bool keepUncachedImages);
    void RenderActivePatient(const std::string& studyKey);
    void RenderActiveViewer() override;
    void RenderHangingSeriesData();

    // ---- annotation edit mode -------------------------------------------------------------------
    // Edit mode on maximises the selected viewer's series (when it shows several) and off
    // restores it, when this switch maximised it.
    void SwitchEditModeLayout(bool on);
    // The other frames of the active study's format follow this frame's edit mode and tool.
    void SyncStudyAnnotationsEditMode();
    void SyncStudyDrawingTool();
    static bool HasFrameInDicomDirMode(const std::vector<CImageFrame*>& frames);

    // ---- layout and font dialogs (ImageFrameLayout.cpp) ------------------------------------------
    void ShowGridFormatWnd(int mode) override;
    bool RunFormatImageDlg(int& columns, int& rows) override;

    // ---- annotation editing, spine labelling and calibration (ImageFrameAnnotate.cpp,
    // ImageFrameSpine.cpp, ImageFrameCalibrate.cpp) ------------------------------------------------
    static constexpr int kToolLabelSpine = 22;
    void AnnotationsEditModeOnOff() override;
    void OnAnnotationsOnoff();
    // The floating "Edit Markups" bar: made on first use, shown at its remembered screen point.
    bool CreateAnnotationsToolbar();
    void ShowAnnotationsToolbar();
    void HideAnnotationsToolbar();
    void SetAnnotationsToolbarTopMost(bool topMost);
    platform::DockableBar* GetAnnotationsToolbar() const { return annotationsBar_; }
    platform::CommandToolBar* GetAnnotationsTools() const { return annotationsTools_; }
    QPoint annotationsToolbarPoint;  // screen coordinates
    void OnAnnotationsUndo();
    void OnAnnotationsRedo();
    void OnDeleteItem();
    void OnAnnotationsClear();
    void OnAddKONote();
    void OnChangeFont();
    void OnUpdateAnnotationsUndo(platform::ui::CmdUI& ui);
    void OnUpdateAnnotationsRedo(platform::ui::CmdUI& ui);
    void OnUpdateDeleteItem(platform::ui::CmdUI& ui);
    void OnUpdateAnnotationsClear(platform::ui::CmdUI& ui);
    // The label visibility commands of the context menu, on the mark under the mouse's last point.
    void OnShowHideGraphNodeLabel();
    void OnShowAllLengthLabels();
    void OnHideAllLengthLabels();
    void OnShowAllAngleLabels();
    void OnHideAllAngleLabels();
    void OnUpdateShowHideGraphNodeLabel(platform::ui::CmdUI& ui);
    void OnUpdateShowHideAllLabels(platform::ui::CmdUI& ui);
    // Spine labelling: the vertebra table, its dialog and the tool.
    void InitVertebraeArray();
    void SetVertebraeSelected(int vertType, int selectMode, int vertIndex);
    int GetFirstSelectedVertebra() const;
    bool GetVertebraButtonState(int groupKey, int index) const;
    const CVertebraTable& Vertebrae() const { return vertebrae_; }
    CLabelingSpineDlg* GetSpineDlg() const { return spineDlg_; }
    void OnLabelSpine();
    void SelectLabelSpineTool();
    void LeaveLabelSpineTool();
    // A press with the spine tool: the first picked vertebra's label at the point; false when
    // nothing was placed.
    bool LabelSpineAt(const QPoint& point);
    // A move with the spine tool: the next label follows the mouse, 30 screen pixels right of it.
    void PreviewSpineLabel(const QPoint& point);
    // Calibration of the selected two-node line.
    void OnCalibrate();
    void OnUpdateCalibrate(platform::ui::CmdUI& ui);
    void Calibrate();
    // ---- drawing tools, mark selection and dragging (ImageFrameDraw.cpp, ImageFrameMarkDrag.cpp,
    // ImageFrameCobb.cpp) -----------------------------------------------------------------------
    // The tool commands (36053-36077, 36066 selection); each drops the mark in progress first.
    void OnSelectMode();
    void OnDrawlength();
    void OnDrawmode();
    void OnDrawPolygonROI();
    void OnDrawFreeHand();
    void OnDrawFreeHandROI();
    void OnDrawArrow();
    void OnDrawText();
    void OnDrawEllipse();
    void OnDrawRectangle();
    void OnDrawEllipseROI();
    void OnDrawRectangleROI();
    void OnDrawPerpendicular();
    void OnDrawLabel();
    void OnDrawAngle();
    void OnDrawCrossLines();
    void OnDrawCobbsAngle();
    // The tool of a tool command id (0 for none), and the other way round.
    static int DrawingToolOfCommand(int command);
    void RunDrawingToolCommand(int command) override;
    void SetSelectionTool();
    void SetAnnotationTarget(AImagearea* area) override;
    bool CanDrawPerpendicular();
    // 36056: enabled when a perpendicular can be drawn, checked while it is the tool.
    void OnUpdateDrawPerpendicular(platform::ui::CmdUI& ui);
    void LButtonDownDrawing(platform::UINT flags, const QPoint& point) override;
    void MouseMoveDrawing(platform::UINT flags, const QPoint& point) override;
    bool LButtonUpDrawing(platform::UINT flags, const QPoint& point) override;
    void LButtonDblClickDrawing(const QPoint& point) override;
    void RButtonClick(const QPoint& point) override;
    // Hands the mark in progress to the target image's marks; false when it was not of that type.
    bool AddGraphItemByDrag(int graphType, bool close, bool deleteLastNode);
    // The font with its height scaled to the target image (at least 8 pixels, sign kept).
    QFont CreateImageScaledFont(const QFont& font) const;
    void UpdateCobbPerpendiculars(GraphCrossLines* crossLines);
    // Box resize of a text or measurement box in frame pixels; false (box unchanged) when refused.
    static bool ResizeBoxKeepAspect(QRect& box, int x, int corner, double ratio);
    // Moves box so that the corner opposite `corner` lies where it lies in reference.
    static void AnchorBoxToCorner(QRect& box, const QRect& reference, int corner);
    // The point of the line through (x0, y0) perpendicular to a base of the slope code
    // (dy/dx + 1 for a mainly horizontal base, dx/dy - 1 otherwise) nearest to (xm, ym).
    static QPoint ProjectOnPerpendicular(double code, int x0, int y0, int xm, int ym);
    // The slope code of the line a perpendicular stands on (its base, else the normal of the
    // perpendicular itself); false when neither has a direction.
    static bool PerpendicularSlopeCode(const GraphPerpendicular& perpendicular, double& code);

    // The mark in progress: a mark being drawn, or the copy of a mark being dragged (the source
    // stays in the holder until the release commits the copy).
    bool HasMarkInProgress() const { return dragItem_.kind != kGraphNone; }
    bool IsDraggingMark() const { return HasMarkInProgress() && dragItem_.mark != nullptr && dragging_; }
    const DragItem& GetDragItem() const { return dragItem_; }
    // Drops the mark in progress or abandons the drag (the dragged mark stays as it was, its
    // perpendiculars back on it), clears the rubber band, releases the mouse and redraws the
    // target cell. Safe to call with nothing in progress.
    void DropMarkInProgress();
    AImagearea* DrawingTarget() const { return annotationTarget != nullptr ? annotationTarget : drawingTarget; }
    bool RubberBandFlag() const { return (drawingState & 0xFF00) != 0; }
    QRect resizeRect;  // the box being resized, in frame pixels

    // ---- fonts -----------------------------------------------------------------------------------
    void SetAnnotationFontSize(int scale) override;
    void LoadAnnotationFontSize();
    QFont& Font(FrameFont number);
    int fontScale = 96;
    int fontRemakes = 0;  // fonts re-made by SetAnnotationFontSize, for the benchmark
    QFont largeTextFont;
    QFont labelTextFont;

    // ---- input -----------------------------------------------------------------------------------
    // The Qt events of the view, in the program's message form (the view calls these).
    void OnMouseInput(platform::UINT message, platform::UINT flags, QPoint point, short wheelDelta);
    // WM_KEYDOWN; false when the key goes on to the default handling.
    bool OnKeyUp(int key);
    void OnCaptureChanged();
    // The view lost the mouse grab to another window.
    void OnMouseGrabLost();
    void CancelMarkDrag();
    void SetCursorOnMouseMove(const QPoint& point) override;
    // The cursor the frame chose last: a standard shape, or a cursor resource number (0: none).
    Qt::CursorShape cursorShape = Qt::ArrowCursor;
    int cursorResource = 0;
    // Input events the purge dropped (for tests), and the clock of the purge.
    int droppedInputEvents = 0;
    int layoutRefreshes = 0;  // RWM_REFRESH_IMAGE_LAYOUT_MSG handled (for tests)
    bool FilterInputEvent(const QEvent* event);

    // ---- memory ------------------------------------------------------------------------------------
    void CleanupMemory() override;

    // ---- the sliders ----------------------------------------------------------------------------------
    void ShowZoomSlider(AWindow* window) override;
    void RefreshZoomSlider() override;
    void ShowMagGlassSlider(AScreen* screen, bool show) override;
    CZoomSliderDlg& ZoomSlider() { return zoomSlider_; }
    CMagGlassSliderDlg& MagGlassSlider() { return magGlassSlider_; }

    // ---- state -----------------------------------------------------------------------------------
    bool onlineFrame = false;  // set by the owner: application on line and not in DICOMDIR mode
    int monitorIndex = 0;
    int drawingState = 0;  // its second byte is cleared when a drag is cancelled
    AImagearea* drawingTarget = nullptr;
    bool dragItemActive = false;  // a mark is being dragged by a drawing tool

private:
    void EnsureScreens(bool* showStudyList);
    void NewViewTree();
    void SetCursorShape(Qt::CursorShape shape);
    void SetCursorResource(int resource);
    void SetNoCursor();
    void MakeSlidersTranslucent();
    void TellTreeClientSize(Allscreens& tree) const;
    bool OwnerAnswers(const char* message) const;

    // WM_COMMAND of the frame's window (posted by the view tree, sent by the mouse tools) goes
    // to the command router.
    void BindFrameCommands();
    void RegisterToolbarCommands();
    void RegisterPopupMenuCommands();
    void TrackAndSendPopup(platform::ui::Menu& popup, const QPoint& globalPoint);
    bool SeriesReadyForLinking(AStudy* study);
    bool AnyLinks() const;
    void ClearLinks(bool invalidate);
    void MagnifierOff();
    bool LinkTargets(AStudy*& study, AWindow*& window);
    void OnStepSeries(bool previous);
    void OnPageCommand(int id);
    void OnSharpen(int id);
    void OnReport();
    void UpdateToolbarCommand(platform::ui::CmdUI& ui);
    void UpdateWindowLevelCommand(platform::ui::CmdUI& ui);
    void UpdateWorkflowCommand(platform::ui::CmdUI& ui);
    void UpdateDrawingToolCommand(platform::ui::CmdUI& ui);
    void UpdateCadMarkings(platform::ui::CmdUI& ui);
    bool WindowCineStill();

    // Annotation editing (ImageFrameAnnotate.cpp and its neighbours).
    void RegisterAnnotationCommands();
    AImage* EditTargetImage() const;
    void DeselectTargetMarks();
    void SelectToolForEditMode();
    // The mark under the mouse's last point on the target; kind 0 when none or it does not map.
    MarkHit HitUnderLastPoint(GraphItem*& item) const;
    void SetAllLabelsVisible(bool length, bool visible);

    platform::DockableBar* annotationsBar_ = nullptr;       // owned by the main window
    platform::CommandToolBar* annotationsTools_ = nullptr;  // owned by the bar
    AWindow* savedLayoutWindow_ = nullptr;                  // not owned
    int savedLayout_[4] = {0, 0, 0, 0};                     // type, columns, rows, cells
    CVertebraTable vertebrae_;
    CLabelingSpineDlg* spineDlg_ = nullptr;  // owned by the main window
    // Drawing (ImageFrameDraw.cpp and its neighbours).
    void SelectDrawingTool(int tool, const char* handler);
    void SetDrawingToolCursor(int tool);
    void SetRubberBand(bool on);
    void SetResizeFlag(bool on);
    void SyncMarkFlags();
    // False (and the mark in progress dropped) when another window took the mouse from it.
    bool GrabStillHeld();
    bool MapToTarget(const QPoint& point, QPoint& imagePixel) const;
    bool MapRelease(const QPoint& point, QPoint& imagePixel) const;
    double ScreenDistance(int x0, int y0, int x1, int y1) const;
    void StartUndoStep();
    CMarkHolder* TargetHolder() const;
    void RegisterDrawingCommands();
    void ShowRubberBand(bool lastSegmentOnly);
    void DrawRubberBand();
    void EraseRubberBand();
    void RedrawTarget();
    void ClearDragItem(bool deletePayload);
    void OnDrawingToolCommand(int tool, const char* handler);
    void PressPolyline(const QPoint& pixel);
    void MovePolyline(platform::UINT flags, const QPoint& pixel);
    bool ReleasePolyline(const QPoint& pixel);
    void PressCrossLines(const QPoint& pixel);
    bool ReleaseText(const QPoint& pixel);
    bool ReleaseLabel(const QPoint& pixel);
    void PressSelect(const QPoint& point, const QPoint& pixel);
    void MoveSelect(platform::UINT flags, const QPoint& point);
    bool ReleaseSelect(const QPoint& point);
    void DoubleClickSelect(const QPoint& pixel);
    bool StartMarkDrag(const QPoint& previousPixel);
    void ApplyDragDelta(platform::UINT flags, const QPoint& point, const QPoint& pixel, const QPoint& delta);
    void CommitBoxResize();
    int RunTextLabelDialog(int tool, std::string& text, QFont& font);

    DragItem dragItem_;
    std::unique_ptr<GraphPayload> rubberBand_;  // what the rubber band shows now, drawn inverted
    unsigned int rubberBandKind_ = kGraphNone;
    bool dragging_ = false;          // the mark in progress is a dragged copy of dragItem_.mark
    bool capturing_ = false;         // the mouse is grabbed for the mark in progress
    QPoint lastDrawPoint_;           // the previous mouse point of the drawing handlers (frame pixels)
    QPoint pressDrawPoint_;          // where the last press of tool 1 was
    bool resizeFrameShown_ = false;  // the box-resize frame is drawn on the picture
    double resizeRatio_ = 1;         // width / height of the box being resized
    int dragSourceWidth_ = 0;        // the dragged rectangle's size before the drag
    int dragSourceHeight_ = 0;

    AScoutLines* scoutLines_ = nullptr;  // not owned
    void* viewTreeArgument_ = nullptr;   // not owned
    CImageFrameOwner* owner_ = nullptr;  // not owned
    platform::MessageWindow window_;
    std::unique_ptr<QMainWindow> mainWindow_;
    CImageFrameView* view_ = nullptr;  // owned by the main window
    QDockWidget* toolbar_ = nullptr;   // owned by the main window
    std::unique_ptr<QImage> framePicture_;
    std::unique_ptr<QImage> bufferPicture_;
    bool screensToDraw_ = false;
    bool painting_ = false;
    bool registered_ = false;
    bool captured_ = false;
    std::uint64_t newestInputTime_ = 0;
    std::uint64_t purgeTime_ = 0;
    bool purged_ = false;
    bool editModeLayout_ = false;  // SwitchEditModeLayout maximised the series
    AMouse mouse_;
    std::unique_ptr<Allscreens> viewTree_;
    std::unique_ptr<Allpatients> patients_;
    Allpatients fullPatients_;
    CZoomSliderDlg zoomSlider_;
    CMagGlassSliderDlg magGlassSlider_;
    ToolbarCatalogue catalogue_;
    std::unique_ptr<platform::ui::CommandTarget> commands_;
    std::unique_ptr<platform::ui::CommandRouter> router_;
    std::unique_ptr<CMFCQuilToolbar> myToolbar_;
    int holdButtonIndex_ = -1;
    // The models of the toolbar's drop-downs, kept while their Qt menus live (two generations).
    std::map<int, std::vector<std::unique_ptr<platform::ui::Menu>>> dropDownModels_;
};
