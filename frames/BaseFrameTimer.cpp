// CBaseFrame: the one-second timer, the status-bar texts of the image under the mouse and the
// queued notices. Notices are kept by their text so that a server that keeps failing does not
// raise the same box again and again; at most one box per frame is on screen.

#include "frames/BaseFrame.h"

#include "app/SplashDlg.h"
#include "app/VostStatusBar.h"
#include "app/VostViewApp.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "display/AImagearea.h"
#include "display/AMouse.h"
#include "display/AWindow.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "imaging/AImage.h"
#include "net/DownloadThread.h"
#include "net/NetManager.h"
#include "platform/Notice.h"
#include "platform/Tick.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <json/json.h>

#include <algorithm>

namespace {

// The notice boxes open in the process, by caption and text: when one closes, the same notice
// on the other frames closes with it.
struct FrameTimerOpenNotice {
    std::string caption;
    std::string text;
    const CBaseFrame* frame;  // compared only; the box dies with its frame
    // Becomes null by itself when the box is deleted, so entries can outlive their boxes and are
    // swept out when a later notice closes.
    QPointer<QMessageBox> box;
};

// One list shared by the frames of the process, which is what lets a frame find the same notice on
// another.
std::vector<FrameTimerOpenNotice>& FrameTimerOpenNotices()
{
    static std::vector<FrameTimerOpenNotice> notices;  // GUI thread only
    return notices;
}

// Captions for notice boxes. Kind 0 has none because OnTimer shows it as a splash with its own
// caption.
const char* FrameTimerCaption(int kind)
{
    switch (kind) {
    case 1: return "Information";
    case 2: return "Error";
    case 3: return "Network error";
    case 4: return "Warning";
    default: return "";
    }
}

// Reports the wrong thread in the log but does not stop the caller. The queue has no lock, so its
// users have to stay on the GUI thread.
void FrameTimerAssertGuiThread()
{
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() != QCoreApplication::instance()->thread())
        VQ_LOG(LOG_ERROR, "CBaseFrame: the notice queue was touched outside the GUI thread");
}

}  // namespace

// A clock set in m_TickClock replaces the system tick count. The value is 32 bits wide and wraps,
// so QueueMessage compares times through TicksBetween, not with a plain less-than.
std::uint32_t CBaseFrame::Now() const
{
    return m_TickClock ? m_TickClock() : platform::GetTickCount();
}

// Serves two timers. The network queue timer is handled and left at once; any other id runs the
// regular tick: download progress, network indicators, a pending list reload, then at most one
// notice.
void CBaseFrame::OnTimer(platform::WPARAM timerId)
{
    try {
        if (timerId == kNetworkQueueTimerId) {
            m_bNetworkQueueShown = false;
            // Killed on its first tick, which makes it a one-shot timer.
            m_Messages->KillTimer(kNetworkQueueTimerId);
            return;
        }
        CVostViewApp* app = GetVostViewApp();
        if (app == nullptr || m_StatusBar == nullptr)
            return;
        CVostStatusBar& bar = *m_StatusBar;
        // A DICOMDIR frame skips the download counters, while the network indicators further down
        // are updated for it as well.
        if (!m_bDicomdirMode) {
            bar.m_nFailed = GetMonitorFailedCounter(m_nMonitor);
            const int pending = GetMonitorCounter(m_nMonitor);
            if (pending == 1) {
                bar.m_strStatusText = "DownLoading...";
                m_bDownloading = true;
                bar.m_nProgressPercent = 0;
                bar.m_nToGo = 0;
            } else if (pending > 1) {
                bar.m_strStatusText = "DownLoading...";
                m_bDownloading = true;
                // Kept as the status bar has always drawn it: the maximum lags one behind.
                if (pending > bar.m_nMaximum)
                    bar.m_nMaximum = pending - 1;
                bar.m_nProgressPercent =
                    static_cast<int>(static_cast<double>(pending) / static_cast<double>(bar.m_nMaximum) * 100.0);
                bar.m_nToGo = pending - 1;
            } else if (m_bDownloading) {
                m_bDownloading = false;
                bar.m_strStatusText.clear();
                bar.m_nProgressPercent = 0;
                bar.m_nMaximum = 1;
                bar.m_nToGo = 0;
                if (bar.m_nFailed > 0)
                    platform::PostMessage(
                        m_Messages->Handle(), RWM_NETWORK_QUEUE_ERROR_MSG(), 0,
                        std::make_unique<std::string>(StrFormat("Failed to download %0d object(s).", bar.m_nFailed)));
            }
        }
        bar.SetDownloadActive(NetManager::HasQueuedItems(false));
        bar.SetUploadActive(NetManager::HasQueuedItems(true));
        bool serversFailing = false;
        bool uploadFailing = false;
        NetManager::GetFailureStates(serversFailing, uploadFailing);
        bar.SetDownloadFailing(serversFailing);
        bar.SetUploadFailing(uploadFailing);
        app->SetHasPushedFiles(GetHasPushedFilesFlag());
        if (!bar.m_bNoRepaint)
            bar.InvalidateBuffer();
        // A thumbnail, report or order that arrived asked for the lists to be read again.
        if (m_bReloadListsPending)
            OnReloadLists(0, 0);

        // One notice at a time.
        FrameTimerAssertGuiThread();
        if (m_nPendingMessages > 0 && !m_bMessageBoxShowing) {
            // State 0 is waiting, 1 is handed to a box and 2 is shown, with the tick of that
            // moment. The first waiting entry in the container's order is taken, which need not be
            // the one queued first.
            auto next = std::find_if(m_PendingMessages.begin(), m_PendingMessages.end(),
                                     [](const auto& entry) { return entry.second.state == 0; });
            if (next != m_PendingMessages.end()) {
                --m_nPendingMessages;
                const std::string text = next->first;
                MessageData& data = next->second;
                // Set before the box is opened, so later ticks leave the queue alone until
                // MarkMessageShown clears the flag. Kind 0 opens no box and needs no such hold.
                if (data.kind != 0) {
                    data.state = 1;
                    m_bMessageBoxShowing = true;
                }
                // In light-box modes and mode 6, kinds 0 and 1 are marked as shown without
                // appearing. Kinds 2 to 4 still get their box there.
                if ((data.kind == 0 || data.kind == 1) &&
                    (CUtilities::IsLightBoxMode(m_nViewMode) || m_nViewMode == 6)) {
                    MarkMessageShown(text);
                } else if (data.kind == 0) {
                    ShowSplashDlg("Information", text, 2000, false);
                    MarkMessageShown(text);
                } else if (data.kind >= 1 && data.kind <= 4) {
                    ShowNotice(text, data);
                } else {
                    // An unknown kind must be marked too: the showing flag was set above, and with
                    // no box to clear it no further notice would appear.
                    MarkMessageShown(text);
                }
            }
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnTimer(WPARAM wParam, LPARAM lParam) - %s", error.what());
    }
}

// Opens the box without waiting for it. Its answer arrives later in `done`, which marks the text
// as shown and closes the same notice on other frames.
void CBaseFrame::ShowNotice(const std::string& text, const MessageData& data)
{
    const std::string caption = FrameTimerCaption(data.kind);
    CBaseFrame* self = this;
    // Caption and text are captured by value because the callback runs after this method has
    // returned.
    auto done = [self, caption, text](int) {
        // A box that goes with its frame answers while the frame is being destroyed.
        if (!IsLiveFrame(self))
            return;
        self->MarkMessageShown(text);
        // The same notice shown by another frame closes with this one.
        std::vector<QPointer<QMessageBox>> others;
        auto& notices = FrameTimerOpenNotices();
        for (auto it = notices.begin(); it != notices.end();) {
            const bool mine = it->frame == self && it->caption == caption && it->text == text;
            // Removes this frame's own entry together with any whose box is already gone.
            if (it->box == nullptr || mine) {
                it = notices.erase(it);
                continue;
            }
            if (it->frame != self && it->caption == caption && it->text == text)
                others.push_back(it->box);
            ++it;
        }
        // Rejected only after the loop, since closing a box can run its own callback, which erases
        // from the same list and would invalidate the iterator. This frame's entry is gone by
        // then, so the callbacks do not bounce back and forth. The QPointers cover boxes deleted
        // along the way.
        for (const QPointer<QMessageBox>& box : others)
            if (box != nullptr)
                box->reject();
    };
    // The box is not returned to this method, so it is recognised as the child that was not there
    // before the call.
    const QList<QMessageBox*> before = findChildren<QMessageBox*>();
    platform::MessageBoxAsync(text, caption, platform::MB_OK | platform::MB_ICONINFORMATION, std::move(done), this);
    for (QMessageBox* box : findChildren<QMessageBox*>())
        if (!before.contains(box))
            FrameTimerOpenNotices().push_back({caption, text, this, QPointer<QMessageBox>(box)});
}

// A new text is queued at once, and so is a repeat of kind 0 or 1. A repeat of another kind is
// dropped while the earlier one is waiting or on screen, and afterwards until the interval has
// passed.
void CBaseFrame::QueueMessage(const std::string& text, int kind)
{
    FrameTimerAssertGuiThread();
    const std::uint32_t now = Now();
    auto found = m_PendingMessages.find(text);
    if (found != m_PendingMessages.end() && kind != 0 && kind != 1) {
        // In seconds, used as it stands only when no INI data is loaded. Kind 3 has its own
        // setting.
        int interval = 120;
        if (gDataFromINI != nullptr)
            interval =
                kind == 3 ? gDataFromINI->ShowNetworkErrorTimeout.load() : gDataFromINI->ShowGeneralErrorTimeout.load();
        const MessageData& entry = found->second;
        // With an interval of 120 and a notice marked at tick 10000, a repeat is accepted from
        // tick 130000 on. An interval of 0 or less means that a text once queued is not repeated.
        const bool due = entry.state == 2 && interval > 0 &&
                         platform::TicksBetween(entry.tick, now) >= static_cast<std::uint32_t>(interval) * 1000u;
        if (!due)
            return;
    }
    // Replaces an earlier entry for the same text and puts it back to waiting. The tick stored
    // here is provisional: MarkMessageShown overwrites it.
    m_PendingMessages[text] = MessageData{kind, 0, now};
    ++m_nPendingMessages;
}

// For a boxed notice this runs when the box is answered, so the repeat interval counts from its
// closing, not its opening. Clearing the flag lets the next tick take another notice.
void CBaseFrame::MarkMessageShown(const std::string& text)
{
    FrameTimerAssertGuiThread();
    MessageData& entry = m_PendingMessages[text];
    entry.state = 2;
    entry.tick = Now();
    m_bMessageBoxShowing = false;
}

void CBaseFrame::ShowSplashDlg(const std::string& caption, const std::string& text, unsigned milliseconds, bool flag)
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::ShowSplashDlg");
    try {
        // Created at the first use and kept, so a later message reuses the same dialog and
        // replaces the earlier text.
        if (m_splashDlg == nullptr) {
            m_splashDlg = std::make_unique<CSplashDlg>(this);
            m_splashDlg->CreateSplash(this);
        }
        m_splashDlg->m_strCaption = caption;
        m_splashDlg->m_strText = text;
        m_splashDlg->m_nDisplayTime = milliseconds;
        m_splashDlg->m_bShowOK = flag;
        m_splashDlg->ShowMessage();
        // Shown and painted now, without waiting.
        m_splashDlg->repaint();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::ShowSplashDlg - %s", error.what());
    }
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::ShowSplashDlg");
}

platform::LRESULT CBaseFrame::OnStatusAppendPixVal(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        // The record is the frame's; the mouse tool sends it as the wParam or the lParam.
        std::unique_ptr<PixelValueRecord> record(
            reinterpret_cast<PixelValueRecord*>(wParam != 0 ? static_cast<platform::LPARAM>(wParam) : lParam));
        if (record == nullptr || m_StatusBar == nullptr)
            return 0;
        CVostStatusBar& bar = *m_StatusBar;
        // Unknown values leave the bare label, so numbers from an earlier image do not linger.
        // Known ones read, for example, "W: 400", "L: 40" and "HU: 35".
        bar.m_strWidthText = record->windowKnown ? StrFormat("W: %d", record->windowWidth) : std::string("W:");
        bar.m_strLevelText = record->windowKnown ? StrFormat("L: %d", record->windowLevel) : std::string("L:");
        const char* prefix = record->hounsfield ? "HU:" : "PixVal:";
        bar.m_strPixelText = record->valueKnown ? StrFormat("%s %d", prefix, record->value) : std::string(prefix);
        bar.m_bPixelInfoShown = true;
        bar.InvalidateBuffer();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnStatusAppendPixVal(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Unlike the pixel value record, the JSON value is only borrowed and must not be freed here.
// Returns 1 without a status bar or when the value is null or not an object, otherwise 0, also
// after an exception.
platform::LRESULT CBaseFrame::OnStatusAppendUsPixMeasures(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        if (m_StatusBar == nullptr)
            return 1;
        CVostStatusBar& bar = *m_StatusBar;
        bar.m_strXText = "X: ";
        bar.m_strYText = "Y: ";
        // The sender keeps the value; it lives for the send.
        const auto* value =
            reinterpret_cast<const Json::Value*>(wParam != 0 ? static_cast<platform::LPARAM>(wParam) : lParam);
        if (value == nullptr || !value->isObject())
            return 1;
        // Builds one axis: 12.5 with unit "cm" and gradient 3 gives "12.50cm (3.0 mmPg)". Unit and
        // gradient are optional, and without a numeric axis value the text is empty, leaving just
        // the label. Looking up a missing key is harmless because the value is const: it yields
        // null and adds nothing.
        auto measure = [value](const char* axis, const char* unit, const char* gradient) {
            std::string text;
            const Json::Value& v = (*value)[axis];
            if (v.isNull() || !v.isNumeric())
                return text;
            text = StrFormat("%.2f", v.asDouble());
            const Json::Value& u = (*value)[unit];
            if (u.isString())
                text += u.asString();
            const Json::Value& pg = (*value)[gradient];
            if (!pg.isNull() && pg.isNumeric())
                text += StrFormat(" (%.1f mmPg)", pg.asDouble());
            return text;
        };
        bar.m_strXText += measure("x", "xu", "xpg");
        bar.m_strYText += measure("y", "yu", "ypg");
        bar.m_bPixelInfoShown = true;
        bar.InvalidateBuffer();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnStatusAppendUsPixMeasures(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Takes the values from the selected window's active image, not from a message. If any link from
// image frame to image is missing, the texts stay as they are and the result is 0; 1 is returned
// only after an exception.
platform::LRESULT CBaseFrame::OnUpdateStatusBarWindowsLevel()
{
    try {
        if (m_pImageFrame == nullptr || m_StatusBar == nullptr)
            return 0;
        AWindow* window = m_pImageFrame->GetSelectedWindow();
        AImagearea* area = window != nullptr ? window->GetActiveImagearea() : nullptr;
        AImage* image = area != nullptr ? area->GetImage() : nullptr;
        if (image == nullptr)
            return 0;
        const int upper = image->winlevMax;
        const int lower = image->winlevMin;
        // The image stores the two ends of the range, and the texts show its width and middle.
        // Ends of 240 and -160 give "W: 400" and "L: 40". The middle is an integer division, so
        // 101 and 0 give 50.
        m_StatusBar->m_strWidthText = StrFormat("W: %d", upper - lower);
        m_StatusBar->m_strLevelText = StrFormat("L: %d", (upper + lower) / 2);
        m_StatusBar->m_bPixelInfoShown = true;
        m_StatusBar->InvalidateBuffer();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateStatusBarWindowsLevel() - %s", error.what());
        return 1;
    }
    return 0;
}
