// Distance calibration of the frame: the selected two-node line of the annotation target and
// the length the user gives it.

#include "display/AImagearea.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "foundation/Log.h"
#include "imageframe/ImageCalibrate.h"
#include "imageframe/ImageFrame.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "platform/Notice.h"
#include "platform/ui/CmdUI.h"

#include <cmath>
#include <exception>

namespace {

// The selected mark's polyline when it is a line of two nodes, else null.
const GraphPolyline* CalibrateSelectedLine(const CMarkHolder* holder)
{
    const GraphItem* item = holder != nullptr ? holder->GetItem(holder->selectedIndex) : nullptr;
    // Only the item type is tested here, so callers look at the nodes themselves:
    // OnUpdateCalibrate asks for exactly two, Calibrate for at least two.
    if (item == nullptr || item->type != kGraphPolyline)
        return nullptr;
    return item->Payload<GraphPolyline>();
}

bool CalibrateShownInTrueSize(const AImagearea& cell)
{
    // A cell without a window gets zoom 0. The test for a nonzero true size keeps that 0 from
    // matching a true-size zoom that is 0 as well.
    const float zoom = cell.window != nullptr ? cell.window->zoom : 0;
    // The zooms are floats, so they match within 0.01: a zoom of 1.004 counts as a true size of
    // 1.0, while 1.02 does not.
    const auto near = [zoom](float trueSize) { return trueSize != 0 && std::fabs(zoom - trueSize) < 0.01f; };
    return near(cell.GetTrueSizeZoom()) || near(cell.GetCalibratedTrueSizeZoom());
}

}  // namespace

void CImageFrame::OnUpdateCalibrate(platform::ui::CmdUI& ui)
{
    const GraphPolyline* line = annotationEditMode ? CalibrateSelectedLine(TargetHolder()) : nullptr;
    // The measured length is held by the line's second node, and it must be there and not be 0 for
    // the command to be enabled.
    ui.Enable(line != nullptr && line->nodes.size() == 2 && line->nodes[1] != nullptr &&
              line->nodes[1]->lengthBox != nullptr && line->nodes[1]->lengthBox->value != 0);
}

void CImageFrame::OnCalibrate()
{
    try {
        Calibrate();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in void CImageFrame::OnCalibrate(): %s", e.what());
    }
}

void CImageFrame::Calibrate()
{
    try {
        AImagearea* cell = annotationTarget;
        AImage* image = EditTargetImage();
        if (!annotationEditMode || cell == nullptr || image == nullptr)
            return;
        DropMarkInProgress();
        const GraphPolyline* line = CalibrateSelectedLine(TargetHolder());
        if (line == nullptr || line->nodes.size() < 2 || line->nodes[0] == nullptr || line->nodes[1] == nullptr)
            return;
        const int x0 = line->nodes[0]->x;
        const int y0 = line->nodes[0]->y;
        const int x1 = line->nodes[1]->x;
        const int y1 = line->nodes[1]->y;
        // A line of no length would make the spacing a division by zero.
        if (x0 == x1 && y0 == y1) {
            platform::MessageBox("The line has length 0 and cannot be used for calibration.", "Calibration Failed",
                                 platform::MB_OK | platform::MB_ICONERROR);
            return;
        }
        const CUSRegionSequence regions = image->GetUSRegionSequence();
        if (regions.GetCount() > 0) {
            const CUSRegion first = regions.GetRegionAtPoint(x0, y0);
            const CUSRegion second = regions.GetRegionAtPoint(x1, y1);
            // Calibration is refused only when both ends lie in the same region and that region is
            // protected. Ends in different regions, or outside any region, pass this test.
            if (!first.IsEmpty() && first.Equals(second) && first.IsScalingProtected()) {
                platform::MessageBox("Selected region is protected.", "Calibration Failed",
                                     platform::MB_OK | platform::MB_ICONERROR);
                return;
            }
        }
        // Length and end points are taken before StartUndoStep, and the line pointer is not used
        // after it.
        const double length = line->nodes[1]->lengthBox != nullptr ? line->nodes[1]->lengthBox->value : 0;
        StartUndoStep();
        CMarkHolder* holder = TargetHolder();
        if (holder == nullptr)
            return;
        // This is noted before the dialog because a new spacing can move the true-size zoom, and
        // the comparison would then no longer tell how the cell was shown.
        const bool trueSize = CalibrateShownInTrueSize(*cell);
        CImageCalibrate dialog(length, holder->lengthUnit, x0 - x1, y0 - y1, image, trueSize);
        if (dialog.DoModal() != platform::IDOK)
            return;
        // Measurements are flagged before the redraw, as their values rest on the spacing from
        // before the calibration.
        holder->FlagMeasurementsForUpdate();
        RedrawTarget();
        RefreshZoomSlider();
        // An image shown in true size gets a true-size command again, so that it follows the new
        // spacing. The source is read after the dialog: 0 sends 36045, any other value 36044.
        if (Allscreens* tree = GetTree(); trueSize && tree != nullptr)
            tree->ImageTool(image->spacingSource == 0 ? 36045 : 36044, nullptr);
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in void CImageFrame::Calibrate(): %s", e.what());
    }
}
