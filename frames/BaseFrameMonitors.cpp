// The monitor queries of the lists: which frames the monitor selection view has selected, and
// which frames lie under the drop point of a dragged study or series.

#include "frames/BaseFrame.h"

#include "browser/IconTextButton.h"
#include "browser/MonitorSelectionFormView.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "foundation/Log.h"

#include <QPoint>
#include <QRect>

#include <algorithm>

namespace {

// Answers two questions with a list of frames: which monitors are selected, and which frames lie
// under a drop point. Both handlers return a heap-allocated CFrameWndArray cast to LRESULT; the
// receiver becomes its owner and must delete it, and 0 means an exception was caught. Until
// release() a unique_ptr holds the array, so an exception does not leak it. Positions are compared
// in global screen coordinates, and a hidden widget is never hit.
bool FrameMonitorsHolds(const QWidget* widget, const QPoint& global)
{
    return widget != nullptr && widget->isVisible() &&
           QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(global);
}

}  // namespace

// A successful answer is never empty: in DICOMDIR mode, without a monitor view or with nothing
// selected, it holds this frame alone. The step of 2 skips the link buttons between monitors.
platform::LRESULT CBaseFrame::OnMonitorGetSelected(platform::WPARAM /*wParam*/, platform::LPARAM /*lParam*/)
{
    try {
        auto frames = std::make_unique<CFrameWndArray>();
        if (!m_bDicomdirMode && m_pMonitorView != nullptr)
            for (int i = 0; i < m_pMonitorView->ButtonCount(); i += 2)
                if (const CIconTextButton* button = m_pMonitorView->Button(i);
                    button != nullptr && button->m_bSelected && button->m_pMonitorFrame != nullptr)
                    frames->push_back(button->m_pMonitorFrame);
        if (frames->empty())
            frames->push_back(this);
        return reinterpret_cast<platform::LRESULT>(frames.release());
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnMonitorGetSelected(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
}

// lParam points to a QPoint in global coordinates, and a null one hits nothing. Unlike
// OnMonitorGetSelected, this may return an empty array, which still has to be deleted.
platform::LRESULT CBaseFrame::OnMonitorHitTest(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        const auto* point = reinterpret_cast<const QPoint*>(lParam);
        auto frames = std::make_unique<CFrameWndArray>();
        if (point != nullptr) {
            for (CBaseFrame* frame : AllFrames()) {
                // This frame's patient list counts as a target but its own study list does not.
                // The first frame hit ends the search.
                if (FrameMonitorsHolds(frame->m_pPatientView, *point) ||
                    (frame != this && FrameMonitorsHolds(frame->m_pStudyView, *point))) {
                    frames->push_back(frame);
                    break;
                }
            }
            // Button 2k stands for monitor k; button 2k+1 links monitors k and k+1.
            if (m_pMonitorView != nullptr && m_pMonitorView->isVisible()) {
                for (int i = 0; i < m_pMonitorView->ButtonCount(); ++i) {
                    const CIconTextButton* button = m_pMonitorView->Button(i);
                    if (button == nullptr || !FrameMonitorsHolds(button, *point))
                        continue;
                    // Button 2 gives the frame of monitor 1; button 3 gives those of buttons 2 and
                    // 4, monitors 1 and 2.
                    for (int index : (i % 2 == 0) ? std::vector<int>{i} : std::vector<int>{i - 1, i + 1})
                        if (const CIconTextButton* monitor = m_pMonitorView->Button(index);
                            monitor != nullptr && monitor->m_pMonitorFrame != nullptr)
                            frames->push_back(monitor->m_pMonitorFrame);
                    break;
                }
            }
        }
        // A non-zero wParam leaves this frame out of the answer.
        if (wParam != 0)
            if (auto own = std::find(frames->begin(), frames->end(), static_cast<FrameLink*>(this));
                own != frames->end())
                frames->erase(own);
        // In DICOMDIR mode only this frame may remain, so together with a non-zero wParam the list
        // can end up empty.
        if (m_bDicomdirMode)
            std::erase_if(*frames,
                          [this](const FrameLink* frame) { return frame != static_cast<const FrameLink*>(this); });
        return reinterpret_cast<platform::LRESULT>(frames.release());
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnMonitorHitTest(WPARAM wParam, LPARAM lParam) - %s", error.what());
        return 0;
    }
}
