// A downloaded file reaches the screen: the cells that wait for it get their image's
// attributes, take their place in the window's order and are drawn.

#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/Allscreens.h"
#include "display/AWindow.h"
#include "display/MultiMonitorGroups.h"
#include "display/ScoutLinks.h"
#include "foundation/StringUtils.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "model/ASeries.h"
#include "platform/Window.h"

#include <algorithm>
#include <vector>

// Searches the shown viewers and windows for the first cell whose image still lacks its meta info
// and whose file name matches. The image gets its attributes and is re-sorted within its window.
// Then a multi-frame image is expanded, an image of a multi-frame series may reorder the windows
// of several viewers, and otherwise only the affected cells are redrawn. The first match ends the
// call.
bool AScreen::RefreshFromServerData(const std::string& fileName, AImage* source)
{
    for (int v = pageStart; v >= 0 && v < ShownEnd(); ++v) {
        AViewer* viewer = viewers[static_cast<std::size_t>(v)].get();
        for (int w = viewer->pageStart; w >= 0 && w < viewer->ShownEnd(); ++w) {
            AWindow* window = viewer->windows[static_cast<std::size_t>(w)].get();
            // Covers cells scrolled out of view too, as their images also affect the order;
            // visibility is checked only when drawing.
            for (int i = 0; i < window->GetCellCount(); ++i) {
                AImagearea* cell = window->cells[static_cast<std::size_t>(i)].get();
                AImage* image = cell->GetImage();
                // The series is dereferenced further down, so an image without one cannot be
                // handled here.
                if (image == nullptr || image->parentSeries == nullptr || image->IsMetaInfoLoaded())
                    continue;
                if (!EqualsNoCase(image->fileName, fileName))
                    continue;
                // The file is read only when there is no source or copying from it returns false.
                const bool loaded =
                    (source != nullptr && image->CopyMetaInfoFrom(source)) || image->LoadImageMetaInfo(false);
                // Without attributes there is nothing to sort by, so the index stays and only this
                // cell is redrawn.
                int newIndex = i;
                if (loaded)
                    newIndex = window->SortImages(i, i);
                window->ResetLayout(2);
                ASeries* series = image->parentSeries;
                if (series->MultiFrameNumber == 0 && image->numberOfFrames > 1) {
                    bool split = false;
                    if (!window->ExpandMultiFrameImages(split))
                        return false;
                    // After a split the parent frame is notified by a posted message; otherwise
                    // this window is laid out and drawn here.
                    if (split) {
                        if (frame != nullptr)
                            platform::PostMessage(frame->GetParentFrameHandle(), RwmMultiFrameRefresh(), 0, 0);
                    } else {
                        window->ResetLayout(1);
                        window->Render(1, false, true, false);
                        if (frame != nullptr)
                            frame->ShowZoomSlider(window);
                    }
                    return true;
                }
                if (series->MultiFrameNumber != 0) {
                    std::vector<AViewer*> sortViewers;
                    // Several windows of the group can belong to one viewer, which must enter the
                    // sort only once.
                    for (AWindow* member : MultiMonitorSeries::Instance().GetGroupWindows(window))
                        if (member->viewer != nullptr &&
                            std::find(sortViewers.begin(), sortViewers.end(), member->viewer) == sortViewers.end())
                            sortViewers.push_back(member->viewer);
                    if (sortViewers.empty())
                        sortViewers.push_back(viewer);
                    // An unchanged order falls through to the cell redraw below.
                    if (SortWindowsAcrossViewers(sortViewers)) {
                        for (AViewer* sorted : sortViewers) {
                            sorted->ResetWindows();
                            sorted->UpdateLabels();
                            sorted->ResetLayout(3);
                            sorted->Draw(3, 1, 1, 0);
                        }
                        return true;
                    }
                }
                // A move shifts every cell between both positions: from 5 to 2, cells 2 to 5 are
                // redrawn, or just 4 and 5 if firstVisible is 4.
                const int first = std::min(newIndex, i);
                const int last = std::max(newIndex, i);
                for (int k = first; k <= last; ++k) {
                    if (k < window->firstVisible || k >= window->VisibleEnd())
                        continue;
                    if (frame != nullptr)
                        frame->ShowZoomSlider(window);
                    window->cells[static_cast<std::size_t>(k)]->Render(true, true, 1, true, false);
                    // The new attributes can change the series number, and then the caption and
                    // whole window are redrawn.
                    const int before = window->seriesNumber;
                    window->UpdateSeriesNumber();
                    if (window->seriesNumber != before) {
                        window->UpdateCaption();
                        window->Render(0, false, true, false);
                    } else if (series->MultiFrameNumber != 0) {
                        window->cells[static_cast<std::size_t>(k)]->Render(true, true, 1, true, false);
                    }
                }
                return true;
            }
        }
    }
    return false;
}
