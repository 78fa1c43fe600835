// Moving what monitors show: the patients of two frames exchanged with their layouts, and a
// second window on the selected series of one frame.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/ScoutLinks.h"
#include "foundation/Log.h"
#include "frames/FrameOpenMessages.h"
#include "imageframe/Workspaces.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/HangingData.h"
#include "platform/Window.h"

#include <QGuiApplication>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// Looked up in each frame's command table during the swap. A frame with no handler under this
// number is emptied by the fallback steps in OnSwapPatients instead.
constexpr int kFrameSwapCloseAll = 32831;

// Null when there is no application object, so callers test the result before each use.
CWorkspaces* FrameSwapWorkspaces()
{
    CVostViewApp* app = GetVostViewApp();
    return app != nullptr ? &app->GetWorkspaces() : nullptr;
}

// One side of an exchange: the frame's link state and its layout with a copy of its patient,
// taken before the frame is closed.
struct FrameSwapSide {
    CBaseFrame* frame = nullptr;
    int linkType = 0;
    int linkFlag = 0;
    // Filled before the frame is closed, with its own copy of the patient, and released explicitly
    // once both hand-overs are done.
    HangingData hanging;
};

// The frame's layout goes to `to`: a DICOMDIR frame is offered the studies one by one, any
// other frame opens the layout as it was.
void FrameSwapHandOver(const FrameSwapSide& from, const FrameSwapSide& to, bool ctrl)
{
    // Nothing leaves a DICOMDIR frame or a frame without a patient. An exchange with one DICOMDIR
    // frame is therefore one-way: it is offered the other side's studies, and the other side gets
    // nothing back from it.
    if (from.frame->IsDicomDirMode() || from.hanging.patient == nullptr)
        return;
    const platform::WindowHandle target = to.frame->Messages().Handle();
    if (to.frame->IsDicomDirMode()) {
        for (const HangingStudyData& entry : from.hanging.studies)
            platform::SendMessage(target, platform::RegisterMessage("RWM_SEND_STUDY_TO_DICOMDIR_MSG"),
                                  reinterpret_cast<platform::WPARAM>(entry.study),
                                  reinterpret_cast<platform::LPARAM>(to.frame));
        return;
    }
    // `from` is const while the handlers receive a plain pointer, so they get a local copy. Both
    // messages carry the same object, so the second handler sees whatever the first one changed in
    // it. Its address may be passed because the messages are sent, not posted: the local is still
    // alive while they are handled.
    HangingData layout = from.hanging;
    platform::SendMessage(target, platform::RegisterMessage("RWM_UPDATE_HANGING_STUDIES_MSG"), 0,
                          reinterpret_cast<platform::LPARAM>(&layout));
    platform::SendMessage(target, RWM_OPEN_HANGING_DATA_MSG(), ctrl ? 1 : 0,
                          reinterpret_cast<platform::LPARAM>(&layout));
    // The link state comes after the layout has been opened, and it is the one read from the
    // source frame before that frame was closed.
    if (CImageFrame* images = to.frame->GetImageFrame()) {
        images->SaveFullPatient(from.hanging.patient);
        images->RestoreSeriesLink(from.linkType, from.linkFlag);
    }
}

}  // namespace

// Each side is recorded and closed in turn, and only when both are closed does either layout go
// across, so no frame opens a new layout while the other still shows its old one. The result is 0
// for a completed swap, a refused one and a caught exception alike, so the sender can't tell them
// apart.
platform::LRESULT CBaseFrame::OnSwapPatients(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    CWorkspaces* workspaces = FrameSwapWorkspaces();
    try {
        // The image frame names the other monitor by its image frame; a frame pointer is taken
        // too. Only a frame of this program is used.
        CBaseFrame* other = nullptr;
        // The cast to CImageFrameHost* comes before the conversion to a number because a
        // base-class pointer can have a different address from the whole object. A frame without
        // an image frame yields 0 here and would match an lParam of 0, which is why the test below
        // also rejects 0.
        for (CBaseFrame* frame : AllFrames())
            if (reinterpret_cast<platform::LPARAM>(frame) == lParam ||
                reinterpret_cast<platform::LPARAM>(static_cast<CImageFrameHost*>(frame->m_pImageFrame.get())) == lParam)
                other = frame;
        // These refusals come before `busy` is set, so they may skip the ResetCurrent at the end.
        if (lParam == 0 || other == nullptr || other == this || m_pImageFrame == nullptr ||
            other->m_pImageFrame == nullptr)
            return 0;
        // Read once, before the closing work, so both hand-overs use the same answer even if the
        // key is released meanwhile.
        const bool ctrl = (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
        if (workspaces != nullptr)
            workspaces->busy = true;
        // Done before GetHangingData, so this frame's layout is recorded after compare mode has
        // been closed.
        if (Allscreens* tree = m_pImageFrame->GetTree()) {
            tree->CloseCompareMode(true, true);
            tree->ResetStudyFormat(true, true, true);
        }
        FrameSwapSide sides[2];
        sides[0].frame = this;
        sides[1].frame = other;
        // Within one side the order matters: link state and layout are read from the shown images,
        // which the close then takes away.
        for (FrameSwapSide& side : sides) {
            CImageFrame* images = side.frame->m_pImageFrame.get();
            images->GetSelectedSeriesLinkState(side.linkType, side.linkFlag);
            // The layout holds its own copy of the patient: closing the frame frees the shown one.
            images->GetHangingData(side.hanging, true);
            if (side.frame->m_Commands.HasCommandHandler(kFrameSwapCloseAll)) {
                // The images go over to the other frame: the close asks nothing about them.
                images->movingStudies = true;
                side.frame->m_Commands.RunCommand(kFrameSwapCloseAll);
                images->movingStudies = false;
            } else {
                // Without the frame's close-all command: what it does to the shown images.
                if (workspaces != nullptr)
                    workspaces->OpenWorkspace(side.frame, nullptr, nullptr, false);
                images->ResetImageData();
                side.frame->m_nViewMode = 1;
                side.frame->ArrangeViews();
            }
        }
        // With patient A here and B on the other frame, the first call opens A over there and the
        // second opens B here. Both work from the recorded sides, so the first cannot disturb what
        // the second sends.
        FrameSwapHandOver(sides[0], sides[1], ctrl);
        FrameSwapHandOver(sides[1], sides[0], ctrl);
        for (FrameSwapSide& side : sides)
            side.hanging.ReleasePatient();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSwapPatients(WPARAM wParam, LPARAM lParam) - %s", error.what());
    }
    // Also after a failure: the workspaces track the frames again.
    if (workspaces != nullptr)
        workspaces->ResetCurrent();
    return 0;
}

// Adds a copy of the selected window's layout entry, finds the window this produced by comparing
// the viewer before and after, gives it the link state of its source and moves it right behind
// that source.
void CBaseFrame::OnCloneseries()
{
    try {
        AWindow* window = m_pImageFrame != nullptr ? m_pImageFrame->GetSelectedWindow() : nullptr;
        if (window == nullptr || window->viewer == nullptr || window->series == nullptr)
            return;
        HangingData hanging;
        // Passed false, unlike in the swap: no patient copy is asked for, and so none is released
        // here.
        m_pImageFrame->GetHangingData(hanging, false);
        // Points into `hanging`, which must stay unchanged until the entry is copied into `clone`.
        const HangingSeriesData* entry = nullptr;
        for (const HangingStudyData& study : hanging.studies) {
            for (const HangingSeriesData& series : study.series)
                if (series.window == window) {
                    entry = &series;
                    break;
                }
            // The inner break leaves just the series loop; this one ends the search through the
            // studies.
            if (entry != nullptr)
                break;
        }
        if (entry == nullptr)
            return;
        Allscreens* tree = m_pImageFrame->GetTree();
        if (tree != nullptr) {
            tree->CloseCompareMode(true, true);
            tree->ResetStudyFormat(true, true, true);
        }
        AViewer* viewer = window->viewer;
        // Recorded after compare mode is closed and right before the add, so a window missing from
        // this list came from the add.
        std::vector<const AWindow*> before;
        for (const auto& each : viewer->windows)
            before.push_back(each.get());
        CHangingSeriesDataArray clone{*entry};
        clone.front().noReplace = true;
        OnAddSeriesHangingData(1, reinterpret_cast<platform::LPARAM>(&clone));

        const std::string uid = window->series->SeriesInstanceUID;
        AWindow* made = nullptr;
        // Searched from the back because the new window is added at the end. With A, B before and
        // A, B, A2 after, A2 is found at the first step. If the add put no matching window into
        // this viewer, `made` stays null and the steps that need it are skipped.
        for (auto it = viewer->windows.rbegin(); it != viewer->windows.rend() && made == nullptr; ++it) {
            AWindow* candidate = it->get();
            if (candidate != nullptr && std::find(before.begin(), before.end(), candidate) == before.end() &&
                candidate->series != nullptr && candidate->series->SeriesInstanceUID == uid)
                made = candidate;
        }
        if (made != nullptr)
            made->Render(1, true, true, false);

        AStudy* study = window->series->study;
        if (study != nullptr) {
            CVostViewApp* app = GetVostViewApp();
            AScoutLines* scout = app != nullptr ? app->GetScoutLines() : nullptr;
            if (study->LinkType == 1) {
                m_pImageFrame->LinkAutoAll(0, false, false);
                // With link type 3 the new window joins only if the copied one has a link record
                // whose owner is not empty. It is added and given its status before its scout
                // lines are calculated and the linked windows redrawn.
                m_pImageFrame->LinkAutoAll(0, false, false);
            } else if (made != nullptr && study->LinkType == 3 && scout != nullptr && window->linkRecord != nullptr &&
                       window->linkRecord->owner != nullptr && !window->linkRecord->owner->empty()) {
                scout->AddLinkedWindow(made, 0);
                scout->SetWindowLinkStatus(made, 3);
                scout->CalculateScoutLines(made);
                scout->RedrawLinkedWindows(0);
            }
            if (tree != nullptr && viewer->GetWindowCount() <= 1 && viewer->layoutType != 14)
                tree->ImageTool(116, nullptr);
        }

        // The clone goes right behind the window it copies (it was added at the end).
        if (made != nullptr) {
            const int at = viewer->FindWindow(window);
            const int from = viewer->FindWindow(made);
            // Nothing moves if the new window already follows its source. For A, B, C, A2, `at` is
            // 0 and `from` is 3: A2 is taken out of slot 3 and inserted at slot 1, giving A, A2,
            // B, C. Erasing behind `at` leaves `at` valid.
            if (at >= 0 && from > at + 1) {
                auto moving = std::move(viewer->windows[static_cast<std::size_t>(from)]);
                viewer->windows.erase(viewer->windows.begin() + from);
                viewer->windows.insert(viewer->windows.begin() + at + 1, std::move(moving));
                if (study != nullptr) {
                    // The study's series list gets the same move, with indexes looked up afresh
                    // because positions in the study need not equal positions in the viewer.
                    const int seriesFrom = study->FindSeriesIndexOfWindow(made);
                    const int seriesAt = study->FindSeriesIndexOfWindow(window);
                    if (seriesFrom > seriesAt + 1 && seriesAt >= 0) {
                        auto series = std::move(study->series[static_cast<std::size_t>(seriesFrom)]);
                        study->series.erase(study->series.begin() + seriesFrom);
                        study->series.insert(study->series.begin() + seriesAt + 1, std::move(series));
                    }
                }
                if (tree != nullptr) {
                    // A copy, so that setting the target leaves the tree's own parameters alone.
                    FormatParams params = tree->params;
                    params.target = viewer;
                    tree->ImageTool(113, &params);
                }
            }
            // The upper 16 bits stay the new window's own; the lower 16 become the source's plus
            // one. For 0x00020005 and a source of 0x00010002 the result is 0x00020003. The mask
            // keeps a carry out of the upper half, and -1 is left as it is.
            if (made->comparePosition != -1)
                made->comparePosition =
                    static_cast<int>((static_cast<unsigned>(made->comparePosition) & 0xFFFF0000u) |
                                     ((static_cast<unsigned>(window->comparePosition) + 1u) & 0xFFFFu));
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCloneseries() - %s", error.what());
    }
}
