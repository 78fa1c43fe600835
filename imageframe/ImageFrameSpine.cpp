// Spine labelling of the frame: the vertebra table, its dialog, and the labels placed on the
// annotation target one click per picked vertebra.

#include "display/AImagearea.h"
#include "foundation/Log.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/LabelingSpineDlg.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "platform/Window.h"

#include <QMainWindow>

#include <cmath>
#include <memory>
#include <exception>

namespace {

// 30 screen pixels in image pixels of the cell.
int SpineLabelOffset(const AImagearea& cell)
{
    // At zoom 2 the result is 15 image pixels, at zoom 0.5 it is 60. A zoom of zero or less gives
    // a plain 30, which avoids dividing by zero.
    const float zoom = cell.GetZoom();
    return zoom > 0 ? static_cast<int>(std::lround(30.0 / zoom)) : 30;
}

}  // namespace

void CImageFrame::InitVertebraeArray()
{
    vertebrae_.Init();
}

void CImageFrame::SetVertebraeSelected(int vertType, int selectMode, int vertIndex)
{
    try {
        vertebrae_.SetSelected(vertType, selectMode, vertIndex);
    } catch (const std::exception& e) {
        VQ_LOG(1,
               "Exception in void CImageFrame::SetVertebraeSelected(int vertType, int selectMode, int vertIndex): %s",
               e.what());
    }
}

// A negative result means that no vertebra is selected; the labelling methods below depend on
// this.
int CImageFrame::GetFirstSelectedVertebra() const
{
    return vertebrae_.GetFirstSelected();
}

bool CImageFrame::GetVertebraButtonState(int groupKey, int index) const
{
    return vertebrae_.GetButtonState(groupKey, index);
}

void CImageFrame::SelectLabelSpineTool()
{
    currentDrawingTool = kToolLabelSpine;
    SetCursorShape(Qt::CrossCursor);
}

// Ends labelling: gives back the mouse capture that the preview may hold, returns to the selection
// tool and resets the vertebra table. The dialog is refreshed last so that it shows the reset
// table.
void CImageFrame::LeaveLabelSpineTool()
{
    ReleaseCapture();
    SetSelectionTool();
    InitVertebraeArray();
    if (spineDlg_ != nullptr)
        spineDlg_->ShowTable();
}

// Starts labelling, but only in annotation edit mode and with a main window. An unfinished mark is
// dropped first. The dialog is created on first use and reused later; the tool becomes active only
// if the dialog accepts this frame.
void CImageFrame::OnLabelSpine()
{
    try {
        if (!annotationEditMode || mainWindow_ == nullptr)
            return;
        DropMarkInProgress();
        HideAnnotationsToolbar();
        if (spineDlg_ == nullptr)
            spineDlg_ = new CLabelingSpineDlg(mainWindow_.get());
        if (spineDlg_->ShowForFrame(this))
            SelectLabelSpineTool();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in void CImageFrame::OnLabelSpine(): %s", e.what());
    }
}

// Places the label of the first selected vertebra at the click and takes that vertebra off the
// selection, so the next click labels the next one. Returns true only if a label was added.
bool CImageFrame::LabelSpineAt(const QPoint& point)
{
    try {
        const int entry = GetFirstSelectedVertebra();
        AImagearea* cell = annotationTarget;
        AImage* image = EditTargetImage();
        if (entry < 0 || cell == nullptr || image == nullptr)
            return false;
        QPoint display;
        QPoint pixel;
        // Tested before the undo step starts, so a click that hits no image pixel leaves the undo
        // history alone.
        if (!cell->ScreenPointToImagePixel(point, display, pixel))
            return false;
        // The text stands 30 screen pixels right of the click, its pointer line back to it.
        const int d = SpineLabelOffset(*cell);
        StartUndoStep();
        CMarkHolder* holder = TargetHolder();
        if (holder == nullptr)
            return false;
        const QFont font = CreateImageScaledFont(labelTextFont);
        // With zoom 2 and a click on image pixel (100, 80), the text stands at (115, 80) and its
        // pointer line ends at (100, 80).
        GraphItem* label =
            holder->AddLabelItem(vertebrae_[entry].name, pixel.x() + d, pixel.y(), &font, pixel.x(), pixel.y());
        if (label == nullptr)
            return false;
        label->userFlag = 1;
        holder->SelectItemByPointer(label);
        // The study is flagged only once the label exists, so a failed attempt does not mark it as
        // changed.
        if (image->parentSeries != nullptr && image->parentSeries->study != nullptr)
            image->parentSeries->study->HasUnsentChanges = true;
        RedrawTarget();
        // Clearing the selection is what moves labelling on; the dialog buttons are updated
        // afterwards to match.
        vertebrae_[entry].labelled = true;
        vertebrae_[entry].selected = false;
        DropMarkInProgress();
        if (spineDlg_ != nullptr)
            spineDlg_->UpdateButtons();
        // After the last selected vertebra the tool ends by itself.
        if (GetFirstSelectedVertebra() < 0)
            LeaveLabelSpineTool();
        // Posted rather than sent, so this method returns without waiting for the parent to handle
        // it.
        platform::PostMessage(GetParentFrameHandle(), platform::RegisterMessage("RWM_NOTIFY_ADD_ANNOTATION_MSG"),
                              kToolLabelSpine, reinterpret_cast<platform::LPARAM>(cell));
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in void CImageFrame::LabelSpineAt(CPoint point): %s", e.what());
        return false;
    }
}

// Draws the name of the next vertebra at the pointer before the click. The text is held in the
// drag item and not added to the mark holder, so it never becomes an annotation here.
void CImageFrame::PreviewSpineLabel(const QPoint& point)
{
    try {
        const int entry = GetFirstSelectedVertebra();
        AImagearea* cell = annotationTarget;
        if (entry < 0 || cell == nullptr)
            return;
        const std::string& name = vertebrae_[entry].name;
        // After a click the next vertebra has another name, so a preview with the old text is
        // cleared and a new one is built below. The kind is checked before the cast, since the
        // payload's type depends on it.
        if (dragItem_.kind == kGraphText) {
            const auto* shown = static_cast<const GraphLabel*>(dragItem_.payload.get());
            if (shown == nullptr || shown->text != name)
                ClearDragItem(true);
        }
        // Runs once per preview, not on each move: it takes the mouse capture and creates the text
        // item with a font scaled to the image.
        if (dragItem_.kind == kGraphNone) {
            capturing_ = true;
            SetCapture();
            auto preview = std::make_unique<GraphText>();
            preview->text = name;
            const QFont font = CreateImageScaledFont(labelTextFont);
            preview->SetFontHeight(&font);
            dragItem_.payload = std::move(preview);
            dragItem_.kind = kGraphText;
            SyncMarkFlags();
        }
        // Repainting the cell first wipes the preview from its former position. It comes before
        // the coordinate test, so the old text also disappears when the pointer leaves the image.
        cell->Render(false, true, 0, true, false);
        QPoint display;
        QPoint pixel;
        if (!cell->ScreenPointToImagePixel(point, display, pixel))
            return;
        auto* preview = static_cast<GraphLabel*>(dragItem_.payload.get());
        // Uses the same offset as LabelSpineAt, so the preview stands where the click would put
        // the text.
        preview->x = pixel.x() + SpineLabelOffset(*cell);
        preview->y = pixel.y();
        cell->DrawTextMark(nullptr, preview, 1, 0, 0xFFFFFF, 0x0F000000);
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in void CImageFrame::PreviewSpineLabel(CPoint point): %s", e.what());
    }
}
