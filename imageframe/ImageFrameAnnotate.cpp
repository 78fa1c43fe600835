// Annotation edit mode of the frame: switching it on and off, the floating "Edit Markups" bar,
// undo and redo over the target image's history of marks, deleting marks, key-object notes and
// the default font sizes of annotation texts.

#include "config/DataFromINI.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "foundation/DateFilter.h"
#include "foundation/Log.h"
#include "imageframe/AddKONoteDlg.h"
#include "imageframe/FontSizeDialog.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/LabelingSpineDlg.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "platform/ui/CmdUI.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/CommandTarget.h"
#include "platform/ui/CommandToolBar.h"
#include "platform/ui/DockableBar.h"

#include <QMainWindow>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <vector>

namespace {

void LogAnnotateException(const char* where, const std::exception& e)
{
    VQ_LOG(1, "Exception in %s: %s", where, e.what());
}

// The "Edit Markups" bar, top to bottom; 0 is a separator.
const std::vector<platform::ToolBarButton>& AnnotationsToolbarButtons()
{
    // The ids are command ids, the same numbers RegisterAnnotationCommands binds for 36060 to
    // 36068 and 36099, so a changed id has to change in both places. A doubled ampersand is how Qt
    // button text shows a single one.
    static const std::vector<platform::ToolBarButton> buttons = {
        {36066, -1, " Tools: "},
        {0, -1, ""},
        {36053, -1, " Angle "},
        {36054, -1, " Draw Polygon "},
        {36074, -1, " Polygon ROI "},
        {36055, -1, " Distance "},
        {36056, -1, " Perpendicular "},
        {36069, -1, " Cobb Angle "},
        {36070, -1, " Draw Rectangle "},
        {36072, -1, " Rectangle ROI "},
        {36071, -1, " Draw Ellipse "},
        {36073, -1, " Ellipse ROI "},
        {36075, -1, " Draw Freehand "},
        {36076, -1, " Freehand ROI "},
        {36059, -1, " Draw Arrow "},
        {36058, -1, " Arrow && Text "},
        {36057, -1, " Text Box "},
        {36060, -1, " Label Spine "},
        {36063, -1, " Add key note... "},
        {36064, -1, " Calibrate... "},
        {0, -1, ""},
        {36065, -1, " Default font sizes... "},
        {0, -1, ""},
        {36061, -1, " Delete Selected "},
        {36062, -1, " Delete All "},
        {36067, -1, " Undo "},
        {36068, -1, " Redo "},
        {0, -1, ""},
        {36099, -1, " Exit Markup "},
    };
    return buttons;
}

// Both sizes are applied as fixed sizes, so the buttons line up as one even column whatever the
// length of their captions.
constexpr int kAnnotationsButtonWidth = 125;
constexpr int kAnnotationsButtonHeight = 25;

// The window is still one of the tree's (it may have been closed while edit mode was on).
bool AnnotateWindowInTree(const Allscreens* tree, const AWindow* window)
{
    // The window is only compared by address and never dereferenced, so a remembered pointer can
    // be tested here after its window was closed. A missing tree or a null window counts as not
    // found.
    if (tree == nullptr || window == nullptr)
        return false;
    for (const auto& screen : tree->screens)
        for (const auto& viewer : screen->viewers)
            for (const auto& shown : viewer->windows)
                if (shown.get() == window)
                    return true;
    return false;
}

}  // namespace

using platform::ui::CmdUI;

void CImageFrame::RegisterAnnotationCommands()
{
    // The command target is dereferenced at once, so commands_ has to be set before this method
    // runs.
    platform::ui::CommandTarget& t = *commands_;
    t.OnCommand(36099, [this] { OnAnnotationsOnoff(); });
    t.OnCommand(36067, [this] { OnAnnotationsUndo(); });
    t.OnCommand(36068, [this] { OnAnnotationsRedo(); });
    t.OnCommand(36061, [this] { OnDeleteItem(); });
    t.OnCommand(36062, [this] { OnAnnotationsClear(); });
    t.OnCommand(36063, [this] { OnAddKONote(); });
    t.OnCommand(36064, [this] { OnCalibrate(); });
    t.OnCommand(36065, [this] { OnChangeFont(); });
    t.OnCommand(36060, [this] { OnLabelSpine(); });
    t.OnUpdateCommandUI(36067, [this](CmdUI& ui) { OnUpdateAnnotationsUndo(ui); });
    t.OnUpdateCommandUI(36068, [this](CmdUI& ui) { OnUpdateAnnotationsRedo(ui); });
    t.OnUpdateCommandUI(36061, [this](CmdUI& ui) { OnUpdateDeleteItem(ui); });
    t.OnUpdateCommandUI(36062, [this](CmdUI& ui) { OnUpdateAnnotationsClear(ui); });
    t.OnUpdateCommandUI(36064, [this](CmdUI& ui) { OnUpdateCalibrate(ui); });
    t.OnCommand(34193, [this] { OnShowHideGraphNodeLabel(); });
    t.OnCommand(34194, [this] { OnShowAllLengthLabels(); });
    t.OnCommand(34195, [this] { OnHideAllLengthLabels(); });
    t.OnCommand(34196, [this] { OnShowAllAngleLabels(); });
    t.OnCommand(34197, [this] { OnHideAllAngleLabels(); });
    t.OnUpdateCommandUI(34193, [this](CmdUI& ui) { OnUpdateShowHideGraphNodeLabel(ui); });
    // The four show and hide commands for length and angle labels share one update handler, which
    // gets the id range 34194 to 34197 including both ends.
    t.OnUpdateCommandUIRange(34194, 34197, [this](CmdUI& ui) { OnUpdateShowHideAllLabels(ui); });
    // Leaving is always possible; entering comes through the monitor frame's command as well.
    t.OnUpdateCommandUI(36099, [](CmdUI& ui) { ui.Enable(true); });
}

// ---- helpers ------------------------------------------------------------------------------------

AImage* CImageFrame::EditTargetImage() const
{
    // Null stands for no target as well as for a target without an image, so callers need just one
    // test before they touch the marks.
    return annotationTarget != nullptr ? annotationTarget->GetImage() : nullptr;
}

void CImageFrame::DeselectTargetMarks()
{
    // Index -1 means no selection. OnDeleteItem relies on that when it rejects negative indexes.
    if (CMarkHolder* holder = TargetHolder())
        holder->SelectItem(-1);
}

void CImageFrame::SelectToolForEditMode()
{
    const CMarkHolder* holder = TargetHolder();
    // The starting tool depends on the same count that enables Delete All. With three counted
    // marks the tool is 1; with none, or without a holder, it is 6.
    currentDrawingTool = holder != nullptr && holder->CountItems(true) > 0 ? 1 : 6;
}

// ---- switching ----------------------------------------------------------------------------------

void CImageFrame::AnnotationsEditModeOnOff()
{
    try {
        // The tree through GetTree: frames made for the view tree's own use hold theirs there.
        Allscreens* tree = GetTree();
        // Entering needs both the flag off and no target. Every other combination falls through to
        // the leaving steps, so if entering threw after the target was set but before the flag
        // was, the next call clears that half-entered state.
        if (!annotationEditMode && annotationTarget == nullptr) {
            if (tree == nullptr || !tree->GetActiveTreeStruct())
                return;
            AWindow* window = tree->selectedWindow;
            AImagearea* cell = window != nullptr ? window->GetActiveImagearea() : nullptr;
            if (cell == nullptr)
                return;
            // The target comes first because later steps depend on it: EditTargetImage reads it,
            // and the toolbar takes its first position from the cell's corner. The returns above
            // happen before anything has been changed.
            SetAnnotationTarget(cell);
            if (AScreen* screen = tree->selectedScreen; screen != nullptr && screen->magnifierOn)
                screen->ShowMagnifier(false);
            SetFocus();
            if (gDataFromINI != nullptr && gDataFromINI->MaximizeImageWhenDrawingMarkups.load()) {
                // The four layout values are noted before command 36013 goes to the tree, since
                // leaving hands exactly these back to SetLayout. A window with one cell per page
                // has no layout to bring back and is skipped.
                if (window->cellsPerPage > 1) {
                    savedLayoutWindow_ = window;
                    savedLayout_[0] = window->layoutType;
                    savedLayout_[1] = window->columns;
                    savedLayout_[2] = window->rows;
                    savedLayout_[3] = window->cellsPerPage;
                    tree->ImageTool(36013, nullptr);
                }
                // This runs for single-cell windows too, but only with the setting on. The
                // matching call with false on leaving is made whatever the setting says.
                SwitchEditModeLayout(true);
            }
            // The update handlers treat a cleared flag as nothing to edit, so it is set before the
            // toolbar is shown and updated.
            annotationEditMode = true;
            SelectToolForEditMode();
            ShowAnnotationsToolbar();
            InitVertebraeArray();
            return;
        }
        // Marks are deselected while the target is still set; SetAnnotationTarget(nullptr) further
        // down takes it away.
        if (annotationTarget != nullptr && tree != nullptr && tree->selectedWindow != nullptr)
            DeselectTargetMarks();
        if (spineDlg_ != nullptr)
            spineDlg_->HideDialog();
        // Hiding also stores the bar's position, which the next ShowAnnotationsToolbar uses.
        HideAnnotationsToolbar();
        DropMarkInProgress();
        annotationEditMode = false;
        currentDrawingTool = 0;
        SetAnnotationTarget(nullptr);
        SwitchEditModeLayout(false);
        // The window may have been closed during edit mode, so it is looked up in the tree before
        // it is used. The pointer is then cleared, which keeps a later exit from applying this
        // layout again.
        if (savedLayoutWindow_ != nullptr && AnnotateWindowInTree(tree, savedLayoutWindow_))
            savedLayoutWindow_->SetLayout(savedLayout_[0], savedLayout_[1], savedLayout_[2], savedLayout_[3], 1);
        savedLayoutWindow_ = nullptr;
        SetCursorShape(Qt::ArrowCursor);
    } catch (const std::exception& e) {
        LogAnnotateException("void CImageFrame::AnnotationsEditModeOnOff()", e);
    }
}

void CImageFrame::OnAnnotationsOnoff()
{
    // The switch catches standard exceptions itself and may return without changing anything. The
    // redraw and the study sync follow in those cases too.
    AnnotationsEditModeOnOff();
    RenderActiveViewer();
    SyncStudyAnnotationsEditMode();
}

// ---- the annotations toolbar ----------------------------------------------------------------------

bool CImageFrame::CreateAnnotationsToolbar()
{
    try {
        if (mainWindow_ == nullptr)
            return false;
        // The bar is built once and afterwards only hidden and shown, so an existing bar counts as
        // success.
        if (annotationsBar_ != nullptr)
            return true;
        auto* bar = new platform::DockableBar("Edit Markups", mainWindow_.get());
        // No dock area is allowed, so the bar cannot be docked into the main window by dragging.
        bar->setAllowedAreas(Qt::NoDockWidgetArea);
        auto* tools = new platform::CommandToolBar("Edit Markups", nullptr);
        tools->setOrientation(Qt::Vertical);
        tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tools->setFont(MakeFramePixelFont(-12));
        tools->SetActionSource([this](int id) { return Router().Action(static_cast<platform::UINT>(id)); });
        tools->SetButtons(AnnotationsToolbarButtons());
        // Sizes can be fixed only after SetButtons has created the buttons. Separators have id 0
        // and are passed over, as is any id for which no button comes back.
        for (const platform::ToolBarButton& button : AnnotationsToolbarButtons())
            if (QToolButton* shown = button.id != 0 ? tools->ButtonOf(button.id) : nullptr)
                shown->setFixedSize(kAnnotationsButtonWidth, kAnnotationsButtonHeight);
        // One column: a row of 29 buttons of 125 pixels passes every monitor's width. The holder
        // keeps the bar from turning the toolbar horizontal whenever it floats.
        auto* holder = new QWidget(bar);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        // The toolbar was created without a parent; adding it to the layout makes the holder its
        // parent, and with that its owner.
        column->addWidget(tools);
        // The hint is read after the buttons got their fixed sizes, so the minimum leaves room for
        // the whole column.
        tools->setMinimumSize(tools->sizeHint());
        bar->SetBarWidget(holder);
        bar->setFloating(true);
        // The members are set only once the bar is complete. If a step above throws,
        // annotationsBar_ stays null and the next call builds the bar from the start.
        annotationsBar_ = bar;
        annotationsTools_ = tools;
        // This first position is the target cell's corner in screen coordinates. It is computed
        // only when the bar is created; later the point comes from HideAnnotationsToolbar.
        if (annotationTarget != nullptr)
            annotationsToolbarPoint = ClientToScreen(QPoint(annotationTarget->x, annotationTarget->y));
        UpdateToolbar();
        return true;
    } catch (const std::exception& e) {
        LogAnnotateException("BOOL CImageFrame::CreateAnnotationsToolbar()", e);
        return false;
    }
}

void CImageFrame::ShowAnnotationsToolbar()
{
    if (!CreateAnnotationsToolbar())
        return;
    if (!annotationsBar_->isFloating())
        annotationsBar_->setFloating(true);
    // The flag is set before show() because changing window flags hides a visible window.
    annotationsBar_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    annotationsBar_->show();
    annotationsBar_->adjustSize();
    annotationsBar_->move(annotationsToolbarPoint);
    UpdateToolbar();
}

void CImageFrame::HideAnnotationsToolbar()
{
    // Only a visible, floating bar has a position worth keeping. A second call in a row therefore
    // leaves the stored point as it was.
    if (annotationsBar_ == nullptr || !annotationsBar_->isVisible() || !annotationsBar_->isFloating())
        return;
    // The frame's corner is stored because move() places a window by its frame. Using geometry()
    // here would shift the bar by its title bar and border at each hide and show.
    annotationsToolbarPoint = annotationsBar_->frameGeometry().topLeft();
    annotationsBar_->hide();
}

void CImageFrame::SetAnnotationsToolbarTopMost(bool topMost)
{
    if (annotationsBar_ == nullptr || !annotationsBar_->isFloating())
        return;
    // Changing a window's flags hides it: shown again where it was, at its size.
    const bool visible = annotationsBar_->isVisible();
    // Here geometry() is right, since setGeometry() below also works without the window frame.
    const QRect place = annotationsBar_->geometry();
    annotationsBar_->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    if (visible) {
        annotationsBar_->setGeometry(place);
        annotationsBar_->show();
    }
}

// ---- undo, redo and deleting ------------------------------------------------------------------------

void CImageFrame::OnAnnotationsUndo()
{
    try {
        AImage* image = EditTargetImage();
        if (!annotationEditMode || image == nullptr)
            return;
        // A mark still being drawn is given up first, so that the history step does not run with
        // an unfinished mark in hand. Redo does the same.
        DropMarkInProgress();
        image->UndoMarks();
        RedrawTarget();
    } catch (const std::exception& e) {
        LogAnnotateException("void CImageFrame::OnAnnotationsUndo()", e);
    }
}

void CImageFrame::OnAnnotationsRedo()
{
    try {
        AImage* image = EditTargetImage();
        if (!annotationEditMode || image == nullptr)
            return;
        DropMarkInProgress();
        image->RedoMarks();
        RedrawTarget();
    } catch (const std::exception& e) {
        LogAnnotateException("void CImageFrame::OnAnnotationsRedo()", e);
    }
}

void CImageFrame::OnUpdateAnnotationsUndo(CmdUI& ui)
{
    const AImage* image = annotationEditMode ? EditTargetImage() : nullptr;
    // Undo needs a position above 0 that is also a valid index. With three holders in the history,
    // positions 1 and 2 allow it and position 0 does not.
    ui.Enable(image != nullptr && image->markPosition > 0 &&
              image->markPosition < static_cast<int>(image->markHolders.size()));
}

void CImageFrame::OnUpdateAnnotationsRedo(CmdUI& ui)
{
    const AImage* image = annotationEditMode ? EditTargetImage() : nullptr;
    // Redo needs a later entry: with three holders, positions 0 and 1 allow it and 2 does not. The
    // size is cast to int before 1 is subtracted, so an empty history gives -1 and disables the
    // command, where unsigned arithmetic would wrap to a huge number.
    ui.Enable(image != nullptr && image->markPosition >= 0 &&
              image->markPosition < static_cast<int>(image->markHolders.size()) - 1);
}

void CImageFrame::OnDeleteItem()
{
    try {
        if (!annotationEditMode || EditTargetImage() == nullptr)
            return;
        DropMarkInProgress();
        // The undo step is opened before the holder is fetched, so the deletion goes to the holder
        // that is current after the step. Keep this order in every method that edits marks.
        StartUndoStep();
        CMarkHolder* holder = TargetHolder();
        if (holder == nullptr)
            return;
        // The index is copied before SelectItem(-1) clears the selection it came from.
        const int index = holder->selectedIndex;
        if (index < 0 || index >= static_cast<int>(holder->items.size()))
            return;
        holder->SelectItem(-1);
        // DeleteItem has to run while the slot still exists; erasing first would leave the index
        // pointing at the next mark or past the end.
        holder->DeleteItem(index);
        holder->items.erase(holder->items.begin() + index);
        RedrawTarget();
        // The mark under the mouse may just have gone, so the cursor shape is worked out again
        // from the last known mouse position.
        SetCursorOnMouseMove(mouse_.LastPoint());
    } catch (const std::exception& e) {
        LogAnnotateException("void CImageFrame::DeleteItem()", e);
    }
}

void CImageFrame::OnUpdateDeleteItem(CmdUI& ui)
{
    const CMarkHolder* holder = annotationEditMode ? TargetHolder() : nullptr;
    ui.Enable(holder != nullptr && holder->GetItem(holder->selectedIndex) != nullptr);
}

void CImageFrame::OnAnnotationsClear()
{
    if (EditTargetImage() == nullptr)
        return;
    try {
        DropMarkInProgress();
        StartUndoStep();
        CMarkHolder* holder = TargetHolder();
        if (holder == nullptr)
            return;
        // The selection is an index, which would point at another mark or past the end once items
        // are erased.
        holder->SelectItem(-1);
        // Marks of presentation states and key objects stay.
        for (int i = static_cast<int>(holder->items.size()) - 1; i >= 0; --i) {
            // The loop runs from the end because erasing moves only the items behind the erased
            // one, and those have been visited. With five items, erasing index 3 moves the last
            // one to 3 while the loop goes on to 2.
            const GraphItem* item = holder->items[static_cast<std::size_t>(i)].get();
            // Empty slots and marks with userFlag 0 stay. Notes added through OnAddKONote carry 1
            // and are removed with the rest.
            if (item == nullptr || item->userFlag == 0)
                continue;
            holder->DeleteItem(i);
            holder->items.erase(holder->items.begin() + i);
        }
        RedrawTarget();
        SetCursorOnMouseMove(mouse_.LastPoint());
    } catch (const std::exception&) {
        VQ_LOG(1, "ERR: CImageFrame::OnAnnotationsClear: failed to remove annotations");
    }
}

void CImageFrame::OnUpdateAnnotationsClear(CmdUI& ui)
{
    const CMarkHolder* holder = annotationEditMode ? TargetHolder() : nullptr;
    ui.Enable(holder != nullptr && holder->CountItems(true) > 0);
}

// ---- key-object note and font sizes -------------------------------------------------------------------

void CImageFrame::OnAddKONote()
{
    try {
        if (!annotationEditMode || EditTargetImage() == nullptr)
            return;
        DropMarkInProgress();
        CAddKONoteDlg dialog("Radiologist", "Of Interest", "");
        if (dialog.DoModal() != platform::IDOK)
            return;
        // The undo step starts only after OK, so a cancelled dialog leaves the history as it was.
        StartUndoStep();
        CMarkHolder* holder = TargetHolder();
        if (holder == nullptr)
            return;
        GraphItem* note = holder->AddKONote(dialog.m_strNote, dialog.m_strFrom, CUtilities::GetTodayDicomDate(),
                                            CUtilities::GetNowDicomTime(), dialog.m_strReasonCode);
        // The flag marks the note as the user's own, which is what lets OnAnnotationsClear remove
        // it.
        if (note != nullptr)
            note->userFlag = 1;
        AImage* image = EditTargetImage();
        // The study is marked as having unsent changes. An image need not be linked to a series,
        // nor a series to a study, so both links are tested.
        if (image->parentSeries != nullptr && image->parentSeries->study != nullptr)
            image->parentSeries->study->HasUnsentChanges = true;
        RedrawTarget();
    } catch (const std::exception& e) {
        LogAnnotateException("void CImageFrame::AddKONote()", e);
    }
}

void CImageFrame::OnChangeFont()
{
    try {
        DropMarkInProgress();
        struct Size {
            QFont* font;
            std::atomic<int>* setting;
            int now;
        };
        // The order angle, length, text, key-object notes is shared by this table, the settings
        // below, the dialog's arguments and the chosen array. The loop pairs them by index alone,
        // so a reordering has to be made in all of them.
        Size sizes[] = {{&angleFont, nullptr, FontLogicalHeight(&angleFont)},
                        {&lengthFont, nullptr, FontLogicalHeight(&lengthFont)},
                        {&labelTextFont, nullptr, FontLogicalHeight(&labelTextFont)},
                        {&koNotesFont, nullptr, FontLogicalHeight(&koNotesFont)}};
        // Without the settings object the pointers stay null, and new sizes then reach only this
        // frame's fonts.
        if (gDataFromINI != nullptr) {
            sizes[0].setting = &gDataFromINI->AngleFont;
            sizes[1].setting = &gDataFromINI->LengthFont;
            sizes[2].setting = &gDataFromINI->TextFont;
            sizes[3].setting = &gDataFromINI->KONotesFont;
        }
        CFontSizeDialog dialog(sizes[0].now, sizes[1].now, sizes[2].now, sizes[3].now, mainWindow_.get());
        if (dialog.DoModal() != platform::IDOK)
            return;
        const int chosen[] = {dialog.m_nAngle, dialog.m_nLength, dialog.m_nText, dialog.m_nKONotes};
        bool changed = false;
        for (int i = 0; i < 4; ++i) {
            // Sizes left alone are skipped. If the current heights are 14, 14, 16, 12 and the
            // dialog returns 14, 18, 16, 12, only the length font and its setting change.
            if (chosen[i] == sizes[i].now)
                continue;
            // Same face and attributes, the new character height.
            sizes[i].font->setPixelSize(chosen[i]);
            if (sizes[i].setting != nullptr)
                sizes[i].setting->store(chosen[i]);
            changed = true;
        }
        // The parent frame is told once, after all sizes are stored, and not at all when OK was
        // pressed without a change. SendMessage waits until the message has been handled.
        if (changed)
            platform::SendMessage(GetParentFrameHandle(), platform::RegisterMessage("RWM_SAVE_ANNOTATION_FONT_SIZE"), 0,
                                  0);
    } catch (const std::exception& e) {
        LogAnnotateException("void CImageFrame::OnChangeFont()", e);
    }
}
