// The two application-wide sheets a frame opens: "Network Queue" (what every server's download
// manager holds, series by series) and "Options" (general, window/level presets, what the image
// areas show), with their menu commands, and the hand-over of the disc-export settings to the
// network layer.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "browser/EditGeneralOptions.h"
#include "browser/EditShowOptionsDlg.h"
#include "browser/EditWindowsPreset.h"
#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "display/Allscreens.h"
#include "foundation/Log.h"
#include "frames/FrameCommands.h"
#include "imageframe/ImageFrame.h"
#include "net/NetManager.h"
#include "net/NetworkQueuePage.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "platform/ui/PropertyPage.h"
#include "platform/ui/PropertySheet.h"

#include <QVBoxLayout>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr std::uint32_t kQueueSheetsAutoShowPauseMs = 30000;

// A sheet that opens on a chosen page; a page number beyond the last opens the first.
class QueueSheetsStartPageSheet : public platform::ui::PropertySheet {
public:
    QueueSheetsStartPageSheet(int id, const std::string& caption, QWidget* parent, int startPage)
        : PropertySheet(id, caption, parent), startPage_(startPage)
    {}

protected:
    bool OnInitDialog() override
    {
        if (!SetActivePage(startPage_))
            SetActivePage(0);
        return true;
    }

private:
    int startPage_;
};

// The network queue page as a sheet page: it fills itself and starts its refresh when first shown.
class QueueSheetsNetworkPage : public platform::ui::PropertyPage {
public:
    explicit QueueSheetsNetworkPage(platform::WindowHandle mainWindow)
        : PropertyPage(platform::DialogTemplate{IDD_NETWORK_QUEUE, 0, 0, {}, kNetworkQueueDownloadCaption})
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        queue_ =
            new CNetworkQueueDlg(kNetworkQueueDownloadCaption, mainWindow, CNetworkQueueDlg::NetManagerRows(), this);
        layout->addWidget(queue_);
    }

    CNetworkQueueDlg& Queue() const { return *queue_; }

protected:
    bool OnInitDialog() override
    {
        queue_->OnInitDialog();
        return true;
    }

private:
    CNetworkQueueDlg* queue_;  // child of the page
};

}  // namespace

void CBaseFrame::RegisterQueueSheetCommands()
{
    m_Commands.OnCommand(framecmd::kNetworkQueue, [this] { OnNetworkQueue(); });
    m_Commands.OnCommand(framecmd::kOptions, [this] { OnOptions(); });
}

void CBaseFrame::ShowNetworkQueueStats(int tabNumber)
{
    try {
        CVostViewApp* app = GetVostViewApp();
        const platform::WindowHandle mainWindow = GetMainWindowHandle();
        if (app == nullptr || !platform::IsWindow(mainWindow) || app->IsHiddenInTray())
            return;
        // An automatic request: the sheet shows again only after a pause without such requests.
        if (tabNumber == 1)
            m_Messages->SetTimer(kNetworkQueueTimerId, kQueueSheetsAutoShowPauseMs);
        if (m_pNetworkQueueSheet != nullptr || m_bNetworkQueueShown)
            return;
        QueueSheetsStartPageSheet sheet(kNetworkQueueSheetId, kNetworkQueueSheetCaption, this, tabNumber);
        if (QWidget* apply = sheet.Item(platform::ui::ID_APPLY_NOW))
            apply->hide();
        auto page = std::make_unique<QueueSheetsNetworkPage>(mainWindow);
        CNetworkQueueDlg& queue = page->Queue();
        sheet.AddPage(std::move(page));
        m_bNetworkQueueShown = true;
        m_pNetworkQueueSheet = &sheet;
        struct ClearSheet {
            platform::ui::PropertySheet*& sheet;
            ~ClearSheet() { sheet = nullptr; }
        } clear{m_pNetworkQueueSheet};
        sheet.DoModal();
        queue.OnDestroy();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::ShowNetworkQueueStats(int tabNumber) - %s", error.what());
    }
}

void CBaseFrame::OnNetworkQueue()
{
    // The menu always opens the sheet, however recently it was shown.
    m_bNetworkQueueShown = false;
    ShowNetworkQueueStats(0);
}

void CBaseFrame::ShowOptions(int tabNumber)
{
    try {
        const int startPage = tabNumber == 11 ? 2 : tabNumber == 4 ? 1 : 0;
        QueueSheetsStartPageSheet sheet(kOptionsSheetId, "Options", this, startPage);
        sheet.AddPage(std::make_unique<EditGeneralOptions>());
        sheet.AddPage(std::make_unique<CEditWindowsPreset>());
        sheet.AddPage(std::make_unique<EditShowOptionsDlg>());
        const bool sequentialBefore = gDataFromINI != nullptr && gDataFromINI->SequentialSeriesNumbering.load();
        const int result = sheet.DoModal();
        if (gDataFromINI == nullptr)
            return;
        if (result == platform::IDOK && m_pImageFrame != nullptr && m_pImageFrame->GetTree() != nullptr) {
            // Another series numbering changes the overlay texts, which are rebuilt first.
            FormatParams params;
            params.refreshMarkups = gDataFromINI->SequentialSeriesNumbering.load() != sequentialBefore;
            m_pImageFrame->GetTree()->ImageTool(115, &params);
        }
        CVostViewIni ini;
        if (ini.getINIfile())
            ini.setINIValues();
        ini.setINIUserProfileValues();
        OnUpdateCDExportData(gDataFromINI->GetExportToCDData(), false);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::ShowOptions(int tabNumber) - %s", error.what());
    }
}

void CBaseFrame::OnOptions()
{
    try {
        ShowOptions(0);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnOptions() - %s", error.what());
    }
}

void CBaseFrame::OnUpdateCDExportData(CDataFromINI::CExportToCDData exportToCDData, bool isLogin)
{
    try {
        NetManager::UpdateCDExportData(std::move(exportToCDData), isLogin);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR,
               "Exception in CBaseFrame::OnUpdateCDExportData(CDataFromINI::CExportToCDData exportToCDData, bool "
               "isLogin) - %s",
               error.what());
    }
}
