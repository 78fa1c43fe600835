// Hanging data on the frame: layouts and series placements from the image frame, other frames
// and the workspaces, and the split of one series' images over the monitors of its group.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/MultiMonitorGroups.h"
#include "foundation/Log.h"
#include "foundation/SystemInfo.h"
#include "frames/FrameOpenMessages.h"
#include "imageframe/Workspaces.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "model/HangingData.h"

#include <QGuiApplication>

#include <stdexcept>

#include <QApplication>
#include <QCursor>

namespace {

CWorkspaces* FrameHangingWorkspaces()
{
    CVostViewApp* app = GetVostViewApp();
    return app != nullptr ? &app->GetWorkspaces() : nullptr;
}

}  // namespace

platform::LRESULT CBaseFrame::OnOpenHangingData(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        auto* data = reinterpret_cast<HangingData*>(lParam);
        if (data == nullptr || m_pImageFrame == nullptr)
            return 0;
        AStudy* first = data->studies.empty() ? nullptr : data->studies.front().study;
        CWorkspaces* workspaces = FrameHangingWorkspaces();
        if (workspaces != nullptr && !workspaces->OpenWorkspace(this, data->patient, first, wParam != 0))
            return 0;
        if (!CUtilities::IsLightBoxMode(m_nViewMode)) {
            m_nViewMode = GetViewModeForImageView(first);
            ArrangeViews();
        }
        m_pImageFrame->OpenHangingData(*data, &m_bStudyListShown);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnOpenHangingData(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

platform::LRESULT CBaseFrame::OnDisplayStudyKeyImages(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        if (m_pImageFrame == nullptr)
            return 0;
        // A key-image display that follows another keeps the image data.
        if (!m_bKeyImagesShown)
            m_pImageFrame->ResetImageData();
        auto* study = reinterpret_cast<AStudy*>(lParam);
        if (study == nullptr || study->patient == nullptr)
            return 0;
        Allpatients updated;
        if (!GetUpdatedStudy(updated, study))
            throw std::invalid_argument("the updated patient list holds no study");
        APatient* copy = updated.patients.front().get();
        AStudy* shown = copy->studies.front().get();
        const bool ctrl = wParam != 0;
        CWorkspaces* workspaces = FrameHangingWorkspaces();
        if (workspaces != nullptr && !workspaces->OpenWorkspace(this, copy, study, ctrl))
            return 0;
        const int mode = GetViewModeForImageView(shown);
        if (mode != m_nViewMode) {
            m_nViewMode = mode;
            ArrangeViews();
        }
        if (shown->id.GetKey().empty())
            return 0;
        if (m_pImageFrame->RefreshAcivePatientAndKeyImages(copy, shown, &m_bStudyListShown, ctrl) != nullptr) {
            m_pImageFrame->RenderActivePatient(std::string());
            m_pImageFrame->PurgePendingInput();
            OnChangeSeriesState(0, 0);
            m_bKeyImagesShown = true;
            return 1;
        }
        // No key image to show: back to the lists.
        m_pImageFrame->ResetImageData();
        if (workspaces != nullptr)
            workspaces->OpenWorkspace(this, nullptr, nullptr, false);
        m_nViewMode = 1;
        ArrangeViews();
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnDisplayStudyKeyImages(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
}

platform::LRESULT CBaseFrame::OnAddSeriesHangingData(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        const auto* entries = reinterpret_cast<const CHangingSeriesDataArray*>(lParam);
        if (entries == nullptr || entries->empty() || m_pImageFrame == nullptr)
            return 0;
        const ASeries* firstSeries = entries->front().series;
        AStudy* study = firstSeries != nullptr ? firstSeries->study : nullptr;
        APatient* patient = study != nullptr ? study->patient : nullptr;
        CWorkspaces* workspaces = FrameHangingWorkspaces();
        if (workspaces != nullptr && !workspaces->OpenWorkspace(this, patient, study, wParam != 0))
            return 0;
        const int mode = GetViewModeForImageView(study);
        if (mode != m_nViewMode) {
            m_nViewMode = mode;
            ArrangeViews();
        }
        m_pImageFrame->AddHangingSeriesData(*entries, &m_bStudyListShown, wParam != 0);
        m_pImageFrame->RenderHangingSeriesData();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnAddSeriesHangingData(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

platform::LRESULT CBaseFrame::OnSendSeriesHangingToFrames(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        const auto* entries = reinterpret_cast<const CHangingSeriesDataArray*>(wParam);
        const auto* frames = reinterpret_cast<const CFrameWndArray*>(lParam);
        if (entries == nullptr || entries->empty() || frames == nullptr || frames->empty())
            return 0;
        const ASeries* firstSeries = entries->front().series;
        AStudy* study = firstSeries != nullptr ? firstSeries->study : nullptr;
        APatient* patient = study != nullptr ? study->patient : nullptr;
        const bool ctrl = (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
        const std::vector<int> counts =
            SplitCounts(static_cast<int>(entries->size()), static_cast<int>(frames->size()));
        bool allEmpty = true;
        for (FrameLink* frame : *frames) {
            const CImageFrame* images = frame != nullptr ? frame->GetImageFrame() : nullptr;
            allEmpty = allEmpty && (images == nullptr || images->GetActivePatient() == nullptr);
        }
        HangingData layout;
        std::size_t next = 0;
        for (std::size_t k = 0; k < frames->size() && next < entries->size(); ++k) {
            FrameLink* frame = (*frames)[k];
            const std::size_t end = std::min(entries->size(), next + static_cast<std::size_t>(counts[k]));
            CHangingSeriesDataArray share(entries->begin() + static_cast<std::ptrdiff_t>(next),
                                          entries->begin() + static_cast<std::ptrdiff_t>(end));
            const platform::WindowHandle handle =
                frame != nullptr ? frame->GetWindowHandle() : platform::WindowHandle::Null;
            CImageFrame* images = frame != nullptr ? frame->GetImageFrame() : nullptr;
            if (k > 0 && !layout.studies.empty()) {
                HangingData hanging;
                hanging.columns = 1;
                hanging.rows = 1;
                hanging.patient = patient;
                HangingStudyData entry;
                entry.study = study;
                entry.columns = layout.studies.front().columns;
                entry.rows = layout.studies.front().rows;
                entry.series = share;
                hanging.studies.push_back(entry);
                platform::SendMessage(handle, RWM_OPEN_HANGING_DATA_MSG(), ctrl ? 1 : 0,
                                      reinterpret_cast<platform::LPARAM>(&hanging));
            } else {
                platform::SendMessage(handle, RWM_ADD_SERIES_HANGING_DATA_MSG(), ctrl ? 1 : 0,
                                      reinterpret_cast<platform::LPARAM>(&share));
                if (allEmpty && images != nullptr)
                    images->GetHangingData(layout, false);
            }
            if (images != nullptr)
                images->SaveFullPatient(patient);
            next = end;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSendSeriesHangingToFrames(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

platform::LRESULT CBaseFrame::OnSplitMultimonitorSeries(platform::WPARAM wParam, platform::LPARAM /*lParam*/)
{
    try {
        auto* asking = reinterpret_cast<AWindow*>(wParam);
        if (asking == nullptr)
            return 0;
        MultiMonitorSeries& groups = MultiMonitorSeries::Instance();
        const MMSeriesGroup* group = groups.FindGroup(this, asking);
        if (group == nullptr || group->empty())
            return 0;
        const std::vector<int> counts = SplitCounts(asking->GetCellCount(), static_cast<int>(group->size()));
        int first = 0;
        for (std::size_t j = 0; j < group->size(); ++j) {
            const MMSeriesInfo& entry = (*group)[j];
            if (entry.window == nullptr || entry.window->ApplyMultiFrameSplit(first, counts[j]) == 0)
                return 0;
            first += counts[j];
            if (entry.frame != nullptr)
                platform::PostMessage(entry.frame->m_Messages->Handle(), RwmMultiFrameRefresh(), 0, 0);
        }
        groups.MarkGroupSplit(group);
        return 1;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSplitMultimonitorSeries(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
}

platform::LRESULT CBaseFrame::OnMultiframeRefresh(platform::WPARAM /*wParam*/, platform::LPARAM /*lParam*/)
{
    try {
        if (m_pImageFrame == nullptr || m_pImageFrame->GetTree() == nullptr)
            return 0;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_pImageFrame->GetTree()->ImageTool(36049, nullptr);
        QApplication::restoreOverrideCursor();
        m_pImageFrame->RefreshZoomSlider();
    } catch (const std::exception& error) {
        QApplication::restoreOverrideCursor();
        VQ_LOG(LOG_ERROR, "Exception in LRESULT CBaseFrame::OnMultiframeRefresh(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

platform::LRESULT CBaseFrame::OnUpdateMMSeries(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    try {
        if (auto* window = reinterpret_cast<AWindow*>(lParam))
            MultiMonitorSeries::Instance().Relayout(window);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateMMSeries(WPARAM wParam, LPARAM lParam)\n - %s",
               error.what());
    }
    return 0;
}
