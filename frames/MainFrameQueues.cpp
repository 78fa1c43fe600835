// The network queue window's commands to the main frame: remove, retry or reorder what the
// download and upload queues hold, then bring the per-monitor counters, the prefetch threads
// and the study lists in line with what is left. Also the two requests other programs may send
// to open the network queue and the options sheets.

#include "frames/MainFrame.h"

#include "app/VostViewApp.h"
#include "cache/DicomDir.h"
#include "cache/DownloadTables.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UserActivityLog.h"
#include "net/NetManager.h"
#include "net/NetworkQueuePage.h"
#include "net/QueueBookkeeping.h"

#include <exception>
#include <string>

namespace {

// Codes written to the user activity log, one for each queue and scope. Whether only failed items
// were removed is not part of the code: where a handler logs both variants, the entries look the
// same.
constexpr int kQueuesActionPopAllDownloads = 30;
constexpr int kQueuesActionPopSeriesDownloads = 31;
constexpr int kQueuesActionPopAllUploads = 32;
constexpr int kQueuesActionPopSeriesUploads = 33;

// Gives an empty name when there is no application object, so a queue command can still be logged
// without one.
std::string MainFrameQueuesUser()
{
    const CVostViewApp* app = GetVostViewApp();
    return app != nullptr ? app->GetUserName() : std::string();
}

// Puts the three values that identify a series in the queue calls into one log line. It takes a
// reference, so the handlers test the key for null before calling it.
std::string MainFrameQueuesSeriesDetail(const SeriesQueueKey& key)
{
    return StrFormat("SeriesUID: %s Server Nickname: %s Facility: %s", key.seriesUID.c_str(),
                     key.serverNickname.c_str(), key.facilityKey.c_str());
}

// The message parameter carries an address, not a copy. The sender's key must therefore stay alive
// until the handler returns, and no handler may keep the pointer. A parameter of 0 becomes a null
// pointer, which each caller tests before reading a field.
const SeriesQueueKey* MainFrameQueuesKey(platform::WPARAM wParam)
{
    return reinterpret_cast<const SeriesQueueKey*>(wParam);
}

}  // namespace

// The name is registered on the first call and the id kept in a function-local static, so later
// calls return the same id without registering again. The next three functions work the same way.
platform::UINT RWM_UPLOAD_MANAGER_POP_ALL_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_UPLOAD_MANAGER_POP_ALL_MSG");
    return id;
}

platform::UINT RWM_DOWNLOAD_MANAGER_POP_MONITOR_ID_MSG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_DOWNLOAD_MANAGER_POP_MONITOR_ID_MSG");
    return id;
}

platform::UINT RWM_SHOW_NETWORK_QUEUE_DLG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_SHOW_NETWORK_QUEUE_DLG");
    return id;
}

platform::UINT RWM_SHOW_OPTIONS_DLG()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_SHOW_OPTIONS_DLG");
    return id;
}

// Binds each message to its handler on this frame's message window. The lambdas hold a bare
// `this`, so no message may be delivered once the frame is gone. Parameters that a handler has no
// use for are left unnamed and dropped here.
void CMainFrame::RegisterQueueHandlers()
{
    platform::MessageWindow& w = Messages();
    w.OnMessage(RWM_DOWNLOAD_MANAGER_POP_ALL_MSG(),
                [this](platform::WPARAM, platform::LPARAM lParam) { return OnDownloadManagerPopAll(lParam); });
    w.OnMessage(RWM_DOWNLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(),
                [this](platform::WPARAM wParam, platform::LPARAM lParam) {
                    return OnDownloadManagerPopAllForSeries(wParam, lParam);
                });
    w.OnMessage(RWM_DOWNLOAD_MANAGER_LOAD_AGAIN_SERIES_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnDownloadManagerLoadAgainSeries(wParam, lParam);
    });
    w.OnMessage(RWM_UPLOAD_MANAGER_POP_ALL_MSG(),
                [this](platform::WPARAM, platform::LPARAM lParam) { return OnUploadManagerPopAll(lParam); });
    w.OnMessage(RWM_UPLOAD_MANAGER_POP_ALL_FOR_SERIES_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnUploadManagerPopAllForSeries(wParam, lParam);
    });
    w.OnMessage(RWM_DOWNLOAD_MANAGER_MOVE_SERIES_TO_HEAD_MSG(), [this](platform::WPARAM wParam, platform::LPARAM) {
        return OnDownloadManagerMoveSeriesToHead(wParam);
    });
    w.OnMessage(RWM_DOWNLOAD_MANAGER_POP_MONITOR_ID_MSG(),
                [this](platform::WPARAM wParam, platform::LPARAM) { return OnDownloadManagerPopMonitorId(wParam); });
    w.OnMessage(RWM_SHOW_NETWORK_QUEUE_DLG(), [this](platform::WPARAM wParam, platform::LPARAM) {
        ShowNetworkQueueStats(static_cast<int>(wParam));
        // The typed zero gives the lambda the same return type as the other handlers; a plain 0
        // would make it return int.
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_SHOW_OPTIONS_DLG(), [this](platform::WPARAM wParam, platform::LPARAM) {
        ShowOptions(static_cast<int>(wParam));
        return platform::LRESULT{0};
    });
}

// With lParam 0 the whole download queue is emptied and everything that described it is reset;
// otherwise only failed items go and the method leaves early, without an activity entry.
// Exceptions end here, so none reaches the message dispatch, and the result is 0 on every path.
platform::LRESULT CMainFrame::OnDownloadManagerPopAll(platform::LPARAM lParam)
{
    VQ_LOG(LOG_TRACE, "Enter into CMainFrame::OnDownloadManagerPopAll(WPARAM wParam, LPARAM lParam)");
    try {
        if (lParam != 0) {
            // Only the failed items: what still runs or waits keeps its counters and lists.
            NetManager::PopAllErrorItems(false);
            VQ_LOG(LOG_TRACE, "Exit from CMainFrame::OnDownloadManagerPopAll(WPARAM wParam, LPARAM lParam)");
            return 0;
        }
        // The queue is emptied first, so that the counters, study states and lists brought up to
        // date below describe what is left. If this call throws, those steps and the log entry are
        // skipped. The false selects downloads; the upload handlers pass true.
        NetManager::PopAll(false);
        for (CBaseFrame* frame : AllFrames())
            frame->ClearBatchLoading();
        // No download is left for any monitor, so the counters are reset outright instead of being
        // lowered by a number of removed items.
        ResetMonitorCounters();
        UpdatePatientStudyDownloadedState(nullptr, true);
        InvalidateAllStudyList();
        // The detail is empty because the command concerns no single series. Logging comes last,
        // so an action that failed with an exception is not recorded as done.
        UserActivityLog::LogAction(MainFrameQueuesUser(), "", kQueuesActionPopAllDownloads);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CMainFrame::OnDownloadManagerPopAll(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
    VQ_LOG(LOG_TRACE, "Exit from CMainFrame::OnDownloadManagerPopAll(WPARAM wParam, LPARAM lParam)");
    return 0;
}

// Works on the upload queue alone. The per-monitor counters and study lists follow downloads, so
// nothing is refreshed here, and both variants are logged.
platform::LRESULT CMainFrame::OnUploadManagerPopAll(platform::LPARAM lParam)
{
    try {
        if (lParam != 0)
            NetManager::PopAllErrorItems(true);
        else
            NetManager::PopAll(true);
        UserActivityLog::LogAction(MainFrameQueuesUser(), "", kQueuesActionPopAllUploads);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CMainFrame::OnUploadManagerPopAll(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Removes one series from the download queue, either completely or only its failed items. Both
// variants write an activity entry; only the complete one touches the monitor counter and the
// study lists.
platform::LRESULT CMainFrame::OnDownloadManagerPopAllForSeries(platform::WPARAM wParam, platform::LPARAM lParam)
{
    VQ_LOG(LOG_TRACE, "Enter into CMainFrame::OnDownloadManagerPopAllForSeries(WPARAM wParam, LPARAM lParam)");
    try {
        const SeriesQueueKey* key = MainFrameQueuesKey(wParam);
        if (key == nullptr) {
            VQ_LOG(LOG_TRACE,
                   "Return 0 from CMainFrame::OnDownloadManagerPopAllForSeries(WPARAM wParam, LPARAM lParam)");
            return 0;
        }
        if (lParam != 0) {
            NetManager::PopAllErrorItemsForSeries(key->seriesUID, key->serverNickname, key->facilityKey, false);
        } else {
            // PopAllForSeries fills in both values: how many items it removed and the monitor they
            // were queued for. If it reports 12 items for monitor 1, that monitor's counter drops
            // by 12; if monitor stays -1 or count stays 0, no counter changes.
            int count = 0;
            int monitor = -1;
            NetManager::PopAllForSeries(key->seriesUID, key->serverNickname, key->facilityKey, count, monitor, false);
            // The removed items were counted as pending on their monitor when they were queued.
            if (monitor != -1 && count != 0)
                DecreaseMonitorCounter(monitor, count);
            UpdatePatientStudyDownloadedState(nullptr, true);
            InvalidateAllStudyList();
        }
        UserActivityLog::LogAction(MainFrameQueuesUser(), MainFrameQueuesSeriesDetail(*key),
                                   kQueuesActionPopSeriesDownloads);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CMainFrame::OnDownloadManagerPopAllForSeries(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
    VQ_LOG(LOG_TRACE, "Exit from CMainFrame::OnDownloadManagerPopAllForSeries(WPARAM wParam, LPARAM lParam)");
    return 0;
}

// The upload counterpart of OnDownloadManagerPopAllForSeries. A missing key returns before
// anything is removed or logged.
platform::LRESULT CMainFrame::OnUploadManagerPopAllForSeries(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        const SeriesQueueKey* key = MainFrameQueuesKey(wParam);
        if (key == nullptr)
            return 0;
        if (lParam != 0) {
            NetManager::PopAllErrorItemsForSeries(key->seriesUID, key->serverNickname, key->facilityKey, true);
        } else {
            // The call shared with downloads requires these two outputs. They are not read
            // afterwards, because this handler adjusts no monitor counter.
            int count = 0;
            int monitor = -1;
            NetManager::PopAllForSeries(key->seriesUID, key->serverNickname, key->facilityKey, count, monitor, true);
        }
        UserActivityLog::LogAction(MainFrameQueuesUser(), MainFrameQueuesSeriesDetail(*key),
                                   kQueuesActionPopSeriesUploads);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CMainFrame::OnUploadManagerPopAllForSeries(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Queues a series for loading again rather than removing it. lParam becomes the last argument as a
// plain yes or no, so any non-zero value selects the upload side. The study states and lists are
// refreshed afterwards because the queue's content may have changed.
platform::LRESULT CMainFrame::OnDownloadManagerLoadAgainSeries(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        const SeriesQueueKey* key = MainFrameQueuesKey(wParam);
        if (key == nullptr)
            return 0;
        int count = 0;
        int monitor = -1;
        NetManager::LoadAgainSeries(key->seriesUID, key->serverNickname, key->facilityKey, count, monitor, lParam != 0);
        UpdatePatientStudyDownloadedState(nullptr, true);
        InvalidateAllStudyList();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CMainFrame::OnDownloadManagerLoadAgainSeries(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Changes only the order of waiting items. Nothing is added or removed, so the counters, study
// states and lists stay valid without a refresh. A null key makes the command do nothing.
platform::LRESULT CMainFrame::OnDownloadManagerMoveSeriesToHead(platform::WPARAM wParam)
{
    try {
        if (const SeriesQueueKey* key = MainFrameQueuesKey(wParam))
            NetManager::MoveSeriesToHead(key->seriesUID, key->serverNickname, key->facilityKey);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CMainFrame::OnDownloadManagerMoveSeriesToHead(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Here wParam is the monitor index itself, not the address of a key, so 0 is a real monitor and
// not a missing argument.
platform::LRESULT CMainFrame::OnDownloadManagerPopMonitorId(platform::WPARAM monitor)
{
    try {
        const int index = static_cast<int>(monitor);
        NetManager::Pop(index);
        // The counter is set to 0 instead of being lowered, since the monitor's items have just
        // been popped: with 7 pending on monitor 2, its counter goes from 7 to 0 and the others
        // keep theirs. This follows Pop, so an exception there leaves the counter as it was.
        SetMonitorCounter(index, 0);
        UpdatePatientStudyDownloadedState(nullptr, true);
        InvalidateAllStudyList();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CMainFrame::OnDownloadManagerPopMonitorId(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}
