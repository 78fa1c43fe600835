// CVostViewApp: the frames on the monitors, their default rectangles and the services the
// frames ask of the application object for all frames at once.

#include "app/VostViewApp.h"

#include "config/DataFromINI.h"
#include "config/MonitorTables.h"
#include "foundation/Log.h"
#include "imageframe/ImageFrame.h"
#include "platform/ui/Monitors.h"

#include <limits>

// Turns the monitors into frame windows and keeps the frames in step with the settings.
// InitMonitors lets MonitorPlacement work out the rectangles, makes an AppFrame for each one and
// notes the resulting window geometry in m_DefaultFrameRects, which RestoreDefaultFrameRects
// applies again later. The index in m_Frames is the shared key: it selects the default rectangle
// and the entries in ColumnSettings, ColumnSettingsCD and StudyListSort, which InitMonitors hands
// out and CollectColumnSettings reads back. The remaining methods walk m_Frames, so they have no
// effect before InitMonitors has filled it.
bool CVostViewApp::InitMonitors(bool show)
{
    VQ_LOG(LOG_TRACE, "Enter into CVostViewApp::InitMonitors.");
    CDataFromINI* data = gDataFromINI;
    // Missing settings count as resize on; further down they stand for no monitor data, not all
    // monitors and a minimum size of 800 x 600.
    const bool resize = data == nullptr || data->resize.load();
    const MonitorPlacement monitors(platform::ui::EnumMonitors(std::numeric_limits<int>::max()), kMonitorLimit, resize);
    m_Monitors = monitors.Monitors();
    m_ReducedWorkArea = monitors.ReducedWorkArea();
    m_FullMonitorArea = monitors.FullMonitorArea();
    FramePlacement placement = monitors.Place(
        data != nullptr ? data->MonitorDataList : std::vector<CDataFromINI::CMonitorData>{}, resize,
        data != nullptr && data->UseAllMonitors.load(), data != nullptr ? data->minsize : CDataFromINI::Size{800, 600});
    if (placement.frames.empty())
        placement.frames.push_back(QRect(0, 0, 1024, 768));  // no monitor known: a usual first size
    // The placement returns a minimum size of its own, and the settings take it over so that later
    // readers see the one that belongs to these rectangles.
    if (data != nullptr)
        data->minsize = placement.minsize;

    for (const QRect& area : placement.covers) {
        // Without a Qt parent the cover is a top-level window that nothing else deletes, so
        // m_CoverWindows has to own it.
        auto cover = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        cover->setObjectName(QString::fromStdString(GetFrameClassName()));
        cover->setGeometry(area);
        cover->show();
        m_CoverWindows.push_back(std::move(cover));
    }

    for (const QRect& rect : placement.frames) {
        // The number given to a frame is the count of frames made so far, which is also its index
        // in m_Frames.
        std::unique_ptr<AppFrame> frame = CreateAppFrame(static_cast<int>(m_Frames.size()));
        if (frame == nullptr) {
            // Only a failure on the first frame makes the method fail. With three rectangles and a
            // failure on the second, the loop ends and the application goes on with one frame.
            if (m_Frames.empty())
                return false;
            break;
        }
        frame->SetUrlMode(IsUrlMode());
        frame->Place(rect.x(), rect.y(), rect.width(), rect.height(), false);
        // The image frame registered itself with the memory budget when it was made.
        if (CImageFrame* imageFrame = frame->GetImageFrame())
            m_pScoutLines->AddFrame(imageFrame);
        m_Frames.push_back(std::move(frame));
    }

    m_DefaultFrameRects.clear();
    for (std::size_t i = 0; i < m_Frames.size(); ++i) {
        AppFrame& frame = *m_Frames[i];
        QWidget* window = frame.GetWindow();
        // The geometry is read back from the window, not copied from the requested rectangle. A
        // frame without a window still gets an empty entry, because skipping it would shift the
        // rectangles of the frames after it.
        m_DefaultFrameRects.push_back(window != nullptr ? window->geometry() : QRect());
        if (show && window != nullptr)
            window->show();
        if (data != nullptr) {
            // A frame beyond the end of ColumnSettings gets two empty strings; a frame that lacks
            // only its ColumnSettingsCD entry gets an empty string for that one.
            if (i < data->ColumnSettings.size())
                frame.ApplyColumnSettings(data->ColumnSettings[i], i < data->ColumnSettingsCD.size()
                                                                       ? data->ColumnSettingsCD[i]
                                                                       : std::string());
            else
                frame.ApplyColumnSettings(std::string(), std::string());
            frame.SetStudyListSort(StudyListSortAt<kMonitorLimit>(data->StudyListSort, static_cast<int>(i)));
        }
    }
    VQ_LOG(LOG_TRACE, "Exit from CVostViewApp::InitMonitors.");
    return true;
}

const std::string& CVostViewApp::GetFrameClassName()
{
    // Qt has no window classes: the name is kept for the windows that are made with it.
    if (m_strFrameClassName.empty())
        m_strFrameClassName = "VostQuilFrameWindow";
    return m_strFrameClassName;
}

// Gives the first match in the order of creation. The frame stays owned by m_Frames, and null
// means that no frame is in this mode or that the check threw.
AppFrame* CVostViewApp::GetDicomDirFrame() const
{
    try {
        for (const auto& frame : m_Frames)
            if (frame->IsDicomDirMode())
                return frame.get();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::GetDicomDirFrame - %s", error.what());
    }
    return nullptr;
}

void CVostViewApp::RestoreDefaultFrameRects()
{
    try {
        // Both lengths bound the loop, so a frame without a recorded rectangle stays where it is.
        for (std::size_t i = 0; i < m_Frames.size() && i < m_DefaultFrameRects.size(); ++i)
            if (QWidget* window = m_Frames[i]->GetWindow()) {
                window->setGeometry(m_DefaultFrameRects[i]);
                window->update();
            }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::RestoreDefaultFrameRects - %s", error.what());
    }
}

void CVostViewApp::ShowZoomSliders(bool show)
{
    for (const auto& frame : m_Frames) {
        CImageFrame* imageFrame = frame->GetImageFrame();
        if (imageFrame == nullptr)
            continue;
        if (show)
            imageFrame->ZoomSlider().Show(imageFrame);
        else
            imageFrame->ZoomSlider().Hide();
    }
}

// Copies the column layouts and list sorts of the frames back into the settings. ProfileChanged is
// set only on a real difference and is not cleared here, so a change noted elsewhere survives.
void CVostViewApp::CollectColumnSettings()
{
    CDataFromINI* data = gDataFromINI;
    if (data == nullptr)
        return;
    // A differing count is a change in itself: with one frame and two saved entries, both lists
    // are replaced by lists of one entry.
    bool different = m_Frames.size() != data->ColumnSettings.size() || m_Frames.size() != data->ColumnSettingsCD.size();
    TextList normal;
    TextList disc;
    for (std::size_t i = 0; i < m_Frames.size(); ++i) {
        std::string text;
        std::string discText;
        m_Frames[i]->GetColumnSettings(text, discText);
        // Once a difference is known the comparison is skipped, but the texts are still gathered,
        // because the lists are replaced as a whole below.
        if (!different) {
            different = (i < data->ColumnSettings.size() && data->ColumnSettings[i] != text) ||
                        (i < data->ColumnSettingsCD.size() && data->ColumnSettingsCD[i] != discText);
        }
        normal.push_back(std::move(text));
        disc.push_back(std::move(discText));
    }
    if (different) {
        data->ColumnSettings = std::move(normal);
        data->ColumnSettingsCD = std::move(disc);
        data->ProfileChanged = true;
    }
    for (std::size_t i = 0; i < m_Frames.size(); ++i) {
        const int sort = m_Frames[i]->GetStudyListSort();
        const int index = static_cast<int>(i);
        // The flag needs both a sort that differs from the stored one and a true result from the
        // setter. The template argument must match the one in InitMonitors, so that index i means
        // the same entry on reading and writing.
        if (sort != StudyListSortAt<kMonitorLimit>(data->StudyListSort, index) &&
            SetStudyListSortAt<kMonitorLimit>(data->StudyListSort, index, sort))
            data->ProfileChanged = true;
    }
}
