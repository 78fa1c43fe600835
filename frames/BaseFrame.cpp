/*
 * Builds and runs the top-level window of one monitor, with its lists, report and order views,
 * image frame, menus and status bar. Construction only makes the message window and the router and
 * lists the frame; OnCreate then builds the views and hooks up messages, commands and the timer,
 * and Place gives the window its rectangle, toolbar and layout. Commands arrive through the router
 * and requests by handle through the message window, and both end in methods of the frame.
 * Activation, minimising and the switch between server and off-line work reach the other frames
 * through one process-wide list.
 */
#include "frames/BaseFrame.h"

#include "app/ContextHelper.h"
#include "app/FullScreenWindow.h"
#include "app/SplashDlg.h"
#include "app/VostStatusBar.h"
#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "browser/DragTracker.h"
#include "browser/PatientFormView.h"
#include "cache/CacheProcessThread.h"
#include "cache/DownloadTables.h"
#include "config/DataFromINI.h"
#include "display/Allscreens.h"
#include "display/PlayCineCtrl.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "frames/FrameCommands.h"
#include "frames/FrameMessages.h"
#include "imageframe/MFCQuilToolbar.h"
#include "model/APatient.h"
#include "model/Allpatients.h"
#include "net/DownloadManager.h"
#include "net/DownloadThread.h"
#include "net/StudyPrefetch.h"
#include "platform/Notice.h"

#include <QCloseEvent>
#include <QScreen>
#include <QDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace {

// The live frames in the order they were made: the application's frames are exactly these.
std::vector<CBaseFrame*>& LiveFrames()
{
    // Made on first use, so it exists before the first frame registers itself. The constructor
    // adds and the destructor removes; the list owns nothing.
    static std::vector<CBaseFrame*> frames;  // GUI thread only
    return frames;
}

QString FrameQText(const std::string& text)
{
    // The length is passed on, so a zero byte inside the text does not cut it short.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

bool FrameResizeSwitch()
{
    // Without loaded settings the switch counts as on, which gives a normal window with a caption.
    return gDataFromINI == nullptr || gDataFromINI->resize.load();
}

}  // namespace

CBaseFrame::CBaseFrame(int monitorIndex) : m_nMonitor(monitorIndex)
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::CBaseFrame()");
    setObjectName(monitorIndex == 0 ? "main_frame" : "monitor_frame");
    // "resize" off: a window without caption on its monitor's rectangle.
    if (!FrameResizeSwitch())
        setWindowFlag(Qt::FramelessWindowHint, true);
    // Both objects exist from here on but have no handlers until OnCreate registers them. The
    // router is given m_Commands by address, so commands registered later still reach it.
    m_Messages = std::make_unique<platform::MessageWindow>(this);
    m_Router = std::make_unique<platform::ui::CommandRouter>(this, &m_Commands);
    // From here AllFrames hands the frame out although OnCreate has not run, so code that walks
    // the frames has to allow for null views and a null image frame.
    LiveFrames().push_back(this);
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::CBaseFrame()");
}

CBaseFrame::~CBaseFrame()
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::~CBaseFrame()");
    // Off the list first: from here IsLiveFrame denies the frame and AllFrames no longer returns
    // it while it is being taken apart.
    std::erase(LiveFrames(), this);
    StopBatchLoading();
    // The batches still listed, and the thumbnails' batches of this frame, are freed: a
    // completion that arrives later finds none.
    FreeBatches();
    // Handlers use the members: no message may reach them from here on.
    if (m_Messages)
        m_Messages->DestroyHandle();
    m_splashDlg.reset();
    // In full screen the image window is a child of the full-screen window, and Qt deletes
    // children with their parent. It is taken back to this frame first, so that resetting the
    // full-screen window does not delete it while m_pImageFrame still uses it.
    if (m_pFullScreenWnd != nullptr && m_pImageFrame != nullptr && m_pImageFrame->GetMainWindow() != nullptr)
        m_pImageFrame->GetMainWindow()->setParent(this, Qt::Widget);
    m_pFullScreenWnd.reset();
    m_pImageFrame.reset();
    m_pAccelerators = nullptr;
    m_Router.reset();
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::~CBaseFrame()");
}

// ---- creation -------------------------------------------------------------------------------------

QWidget* CBaseFrame::CreateFormView(FrameView kind, QWidget* parent)
{
    // The new view is a child of parent, which deletes it with itself unless DestroyViews comes
    // first. A value outside the enumeration gives null, and OnCreate gives up on a null view.
    switch (kind) {
    case FrameView::Patient: {
        auto* view = new CPatientFormView(parent);
        view->setObjectName("patient_view");
        return view;
    }
    case FrameView::Study: {
        auto* view = new CStudyFormView(parent);
        view->setObjectName("study_view");
        return view;
    }
    case FrameView::Report: {
        auto* view = new CReportFormView(parent);
        view->setObjectName("report_view");
        return view;
    }
    case FrameView::Order: {
        auto* view = new COrderFormView(parent);
        view->setObjectName("order_view");
        return view;
    }
    case FrameView::MonitorSelection: {
        auto* view = new CMonitorSelectionFormView(parent);
        view->setObjectName("monitor_view");
        return view;
    }
    case FrameView::DicomDirInfo: return new CPlaceholderView("dicomdir_info_view", parent);
    }
    return nullptr;
}

void CBaseFrame::DestroyViews()
{
    // Deleting a child widget also takes it off its parent, so the central widget will not delete
    // it again. The pointer is cleared right away because other methods take null to mean that the
    // view is not there; a second call then does nothing.
    delete m_pPatientView;
    m_pPatientView = nullptr;
    delete m_pStudyView;
    m_pStudyView = nullptr;
    delete m_pReportView;
    m_pReportView = nullptr;
    delete m_pOrderView;
    m_pOrderView = nullptr;
    delete m_pMonitorView;
    m_pMonitorView = nullptr;
    delete m_pDicomdirInfoView;
    m_pDicomdirInfoView = nullptr;
}

int CBaseFrame::OnCreate()
{
    // A step that fails through here puts its number in the trace log only; the caller gets -1
    // whatever the step. The views and the image frame made so far are freed and their pointers
    // are null again.
    auto fail = [this](int step) {
        VQ_LOG(LOG_TRACE, "Return %d CBaseFrame::OnCreate(LPCREATESTRUCT lpCreateStruct)", step);
        DestroyViews();
        m_pImageFrame.reset();
        return -1;
    };
    try {
        // 2. The title ends with one blank: the third part of its format is empty.
        setWindowTitle(FrameQText(StrFormat("%s %.5s %s", CVostViewApp::kProductName, CVostViewApp::kVersionText, "")));

        // 3. The status bar.
        m_StatusBar = new CVostStatusBar(this);
        m_StatusBar->setObjectName("frame_status_bar");
        statusBar()->setSizeGripEnabled(false);
        statusBar()->addWidget(m_StatusBar, 1);

        // 4. The views, children of the central widget that the layout places.
        auto* central = new QWidget(this);
        central->setObjectName("frame_client");
        setCentralWidget(central);
        if ((m_pPatientView = MakeView<CPatientFormView>(FrameView::Patient, central)) == nullptr)
            return fail(3);
        if ((m_pStudyView = MakeView<CStudyFormView>(FrameView::Study, central)) == nullptr)
            return fail(4);
        // The two lists refer to each other: the study view gets the patient view as a pointer,
        // the patient view gets the study view's handle. Both widgets are therefore made before
        // either is wired up, and each is given its frame, its search settings and the server
        // permission before its OnInitialUpdate runs.
        m_pStudyView->SetFrame(this);
        m_pStudyView->SetPatientView(m_pPatientView);
        m_pStudyView->SetMonitorIndex(m_nMonitor);
        m_pStudyView->SetAccessionSearch(&m_Accession);
        m_pStudyView->SetCanRequestFromServer(CanRequestFromServer());
        m_pStudyView->SetDicomDirMode(m_bDicomdirMode);
        m_pStudyView->OnInitialUpdate();
        m_pPatientView->SetStudyView(m_pStudyView->Handle());
        m_pPatientView->SetFrame(this);
        m_pPatientView->SetAccessionPreference(&m_Accession);
        m_pPatientView->SetCanRequestFromServer(CanRequestFromServer());
        m_pPatientView->OnInitialUpdate();
        m_pPatientView->InitImageList();
        if ((m_pReportView = MakeView<CReportFormView>(FrameView::Report, central)) == nullptr)
            return fail(5);
        // The report and order views reach the frame by messages, so they get the handle of its
        // message window and not the frame itself. Both start hidden.
        m_pReportView->SetFrame(m_Messages->Handle());
        m_pReportView->hide();
        m_pReportView->OnInitialUpdate();
        if ((m_pOrderView = MakeView<COrderFormView>(FrameView::Order, central)) == nullptr)
            return fail(6);
        m_pOrderView->SetFrame(m_Messages->Handle());
        m_pOrderView->hide();
        m_pOrderView->OnInitialUpdate();
        if ((m_pMonitorView = MakeView<CMonitorSelectionFormView>(FrameView::MonitorSelection, central)) == nullptr)
            return fail(7);
        // The monitor view gets a function instead of a finished list, so each call sees the
        // frames that live at that moment. The last value of an entry is true only for a frame
        // that is in DICOMDIR mode and also has the media flag.
        m_pMonitorView->SetFrames(this, m_nMonitor, [this] {
            std::vector<MonitorFrameEntry> entries;
            for (CBaseFrame* frame : AllFrames())
                entries.push_back({frame, frame->m_bDicomdirMode, frame->m_bDicomdirMode && frame->m_bDicomdirMedia});
            return entries;
        });
        m_pMonitorView->hide();
        if ((m_pDicomdirInfoView = CreateFormView(FrameView::DicomDirInfo, central)) == nullptr)
            return fail(8);
        m_pDicomdirInfoView->hide();

        // 5. The application object and its services.
        CVostViewApp* app = GetVostViewApp();
        if (app == nullptr) {
            VQ_LOG(LOG_ERROR, "Can't get CVostViewApp\n");
            return fail(8);
        }
        // CreateImageFrame passes the scout lines to the image frame it makes, so creation stops
        // here without them.
        if (app->GetScoutLines() == nullptr) {
            VQ_LOG(LOG_ERROR, "pApp->m_pScoutLines == NULL\n");
            return fail(10);
        }

        // 6. The image frame; the lists are shown.
        CreateImageFrame();
        // The lists are shown even when no image frame could be made: m_pImageFrame then stays
        // null, which the methods using it test for.
        m_pPatientView->show();
        m_pStudyView->show();

        // 7. The export list works for this frame.
        m_DicomDir.Attach(this);

        // 8. The one-second timer.
        RegisterMessageHandlers();
        RegisterSearchHandlers();
        RegisterUpdateMessageHandlers();
        // Started after the handlers are in place, so the first tick finds OnTimer.
        m_Messages->SetTimer(kFrameTimerId, 1000);

        // 9. An empty patient list for the patient view.
        m_pPatientView->SetPatients(std::make_unique<Allpatients>());

        // 10. The process-wide split of multi-frame series.
        if (gDataFromINI != nullptr)
            gDataFromINI->SplitSeries.store(gDataFromINI->SplitSeries.load());

        // 12. The menus and the frame's keys.
        RegisterCommands();
        RegisterStateHandlers();
        RegisterReportHandlers();
        InitMenus();
        // The key table works on the router, whose commands have been registered by now.
        m_pAccelerators = new platform::ui::AcceleratorTable(this, *m_Router);
        InstallFrameKeys();

        // 13. Searching is allowed; the floating windows belong to this monitor.
        m_bSearchEnabled = true;
        m_FloatingReport.m_nPlacementIndex = m_nMonitor;
        m_FloatingOrder.m_nPlacementIndex = m_nMonitor;
        // Set last: until then resizeEvent and changeEvent do no more than call the base class, so
        // a half-built frame is not laid out by them.
        m_bCreated = true;
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) - %s", error.what());
        return fail(1);
    }
}

void CBaseFrame::CreateImageFrame()
{
    CVostViewApp* app = GetVostViewApp();
    // A second call does nothing, so an existing image frame is not replaced.
    if (app == nullptr || m_pImageFrame != nullptr)
        return;
    // Held locally until Create succeeds; a failure frees it and leaves the member null.
    auto imageFrame = std::make_unique<CImageFrame>(app->GetScoutLines());
    if (!imageFrame->Create(this))
        return;
    m_pImageFrame = std::move(imageFrame);
    m_pImageFrame->Mouse().SetTracker(std::make_unique<CDragTracker>());
    if (QMainWindow* window = m_pImageFrame->GetMainWindow()) {
        if (centralWidget() != nullptr)
            window->setParent(centralWidget(), Qt::Widget);
        window->setObjectName("image_frame");
        // A small hidden window inside the central widget until the layout gives it its place.
        window->setGeometry(0, 0, 10, 10);
        window->hide();
    }
}

bool CBaseFrame::CanRequestFromServer() const
{
    const CVostViewApp* app = GetVostViewApp();
    // Needs an application object, a login, the application on-line and no DICOMDIR mode in this
    // frame. OnCreate hands both lists the answer of that moment, so a later change does not reach
    // them by itself.
    return app != nullptr && app->IsLoggedIn() && app->m_bOnline && !m_bDicomdirMode;
}

void CBaseFrame::StopBatchLoading()
{
    if (m_pBatchLoading != nullptr)
        m_pBatchLoading->Stop();
}

void CBaseFrame::ClearBatchLoading()
{
    if (m_pBatchLoading != nullptr)
        m_pBatchLoading->RequestClear(false);
}

void CBaseFrame::RepositionToolDialogs()
{
    if (m_pImageFrame == nullptr)
        return;
    m_pImageFrame->RefreshZoomSlider();
}

void CBaseFrame::RegisterMessageHandlers()
{
    // The first four handlers answer questions about the frame's state with a number or with 0 and
    // 1, so a sender needs only the handle and not the frame.
    platform::MessageWindow& w = *m_Messages;
    w.OnMessage(RWM_GET_MONITORID(),
                [this](platform::WPARAM, platform::LPARAM) { return static_cast<platform::LRESULT>(m_nMonitor); });
    w.OnMessage(RWM_GET_ISSEARCHLOCALMODE(), [this](platform::WPARAM, platform::LPARAM) {
        return static_cast<platform::LRESULT>(m_bSearchLocal ? 1 : 0);
    });
    w.OnMessage(RWM_GET_ISDICOMDIRMODE(), [this](platform::WPARAM, platform::LPARAM) {
        return static_cast<platform::LRESULT>(m_bDicomdirMode ? 1 : 0);
    });
    w.OnMessage(RWM_IS_SEARCHING_NOW_MSG(), [this](platform::WPARAM, platform::LPARAM) {
        return static_cast<platform::LRESULT>(m_bSearching ? 1 : 0);
    });
    w.OnMessage(platform::WM_TIMER, [this](platform::WPARAM timerId, platform::LPARAM) {
        OnTimer(timerId);
        return platform::LRESULT{0};
    });
    // The queue notices: the text is the frame's from here on.
    auto queueHandler = [this](const char* where, int kindBox, int kindShort) {
        // The returned handler outlives this call, so it copies the two kinds and the name; the
        // name points to a string literal, which stays valid. A non-zero wParam picks kindBox and
        // zero picks kindShort, which makes a difference only for the information notice below (1
        // or 0).
        return [this, where, kindBox, kindShort](platform::WPARAM wParam, platform::LPARAM lParam) {
            try {
                // Taken over before the text is used, so it is freed also when QueueMessage
                // throws. A null payload is passed over without a notice.
                std::unique_ptr<std::string> text = platform::TakePayload<std::string>(lParam);
                if (text != nullptr)
                    QueueMessage(*text, wParam != 0 ? kindBox : kindShort);
            } catch (const std::exception& error) {
                VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::%s(WPARAM wParam, LPARAM lParam) - %s", where,
                       error.what());
            }
            return platform::LRESULT{0};
        };
    };
    w.OnMessage(RWM_NETWORK_QUEUE_ERROR_MSG(), queueHandler("OnNetworkQueueError", 3, 3));
    w.OnMessage(RWM_CRITICAL_QUEUE_ERROR_MSG(), queueHandler("OnCriticalQueueError", 2, 2));
    w.OnMessage(RWM_INFORMATION_QUEUE_MESSAGE_MSG(), queueHandler("OnInformationQueueMessage", 1, 0));
    w.OnMessage(RWM_LOW_QUALITY_WARNING_MESSAGE(), [this](platform::WPARAM, platform::LPARAM) {
        try {
            // The warning is about images that come from a server, so it is dropped while the
            // application is off-line or the search is local.
            const CVostViewApp* app = GetVostViewApp();
            if (app != nullptr && app->m_bOnline && !m_bSearchLocal)
                QueueMessage("You are receiving images with lower quality than in your settings. This study will "
                             "not be shown as locally cached.",
                             4);
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnLowQualityWarningMessage(WPARAM wParam, LPARAM lParam) - %s",
                   error.what());
        }
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_STATUS_APPEND_PIXVAL(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnStatusAppendPixVal(wParam, lParam);
    });
    w.OnMessage(RWM_STATUS_APPEND_USPIXMEASURES(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnStatusAppendUsPixMeasures(wParam, lParam);
    });
    w.OnMessage(RWM_UPDATE_STATUSBAR_WINDOWSLEVEL(),
                [this](platform::WPARAM, platform::LPARAM) { return OnUpdateStatusBarWindowsLevel(); });
    // The cine player is one shared instance, not one per frame, so these two handlers need no
    // frame and capture nothing.
    w.OnMessage(RwmDestroyCine(),
                [](platform::WPARAM wParam, platform::LPARAM lParam) { return OnDestroyCineMessage(wParam, lParam); });
    w.OnMessage(RwmCineNotEnoughMemory(), [](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnCineNotEnoughMemoryMessage(wParam, lParam);
    });
    w.OnMessage(RWM_RECREATE_TOOLBARS(), [this](platform::WPARAM, platform::LPARAM) { return OnReCreateToolbars(); });
    InstallBatchHandlers();
    RegisterOpenPathHandlers();
}

void CBaseFrame::RegisterCommands()
{
    // Login, password change and exit go through OnCommand, so a menu choice and a direct call run
    // the same code. The close command shares the exit path.
    m_Commands.OnCommand(ID_LOGIN, [this] { OnCommand(ID_LOGIN); });
    m_Commands.OnCommand(ID_WORK_OFFLINE, [this] { OnWorkOfflineOrBackToServer(); });
    m_Commands.OnCommand(ID_CHANGEPASSWORD, [this] { OnCommand(ID_CHANGEPASSWORD); });
    m_Commands.OnCommand(ID_APP_EXIT, [this] { OnCommand(ID_APP_EXIT); });
    m_Commands.OnCommand(framecmd::kLightBox, [this] { OnShowHideLightbox(); });
    m_Commands.OnCommand(framecmd::kShowStudyList, [this] { OnShowstudylist(); });
    m_Commands.OnUpdateCommandUI(framecmd::kShowStudyList,
                                 [this](platform::ui::CmdUI& ui) { OnUpdateShowstudylist(ui); });
    m_Commands.OnCommand(framecmd::kFullScreen, [this] { OnFullScreen(); });
    m_Commands.OnCommand(framecmd::kAnnotationsOnOff, [this] { OnAnnotationsOnoff(); });
    m_Commands.OnCommand(framecmd::kAnnotationsOnOffToolbar, [this] { OnAnnotationsOnoff(); });
    m_Commands.OnCommand(framecmd::kMinimize, [this] { showMinimized(); });
    m_Commands.OnCommand(framecmd::kClose, [this] { OnCommand(ID_APP_EXIT); });
    m_Commands.OnCommand(framecmd::kAbout, [] {});
    m_Router->SetPopupInitHandler([this](platform::ui::Menu& popup) { OnInitMenuPopup(popup); });
    RegisterFrameCommandHandlers();
    RegisterQueueSheetCommands();
    // The session commands are found by name (tests, the accessibility tree).
    m_Router->Action(ID_LOGIN)->setObjectName("menu_login");
    m_Router->Action(ID_WORK_OFFLINE)->setObjectName("menu_work_offline");
    m_Router->Action(ID_CHANGEPASSWORD)->setObjectName("menu_change_password");
    m_Router->Action(ID_APP_EXIT)->setObjectName("menu_exit");
}

// ---- the shell's side ---------------------------------------------------------------------------------

void CBaseFrame::Place(int x, int y, int width, int height, bool show)
{
    // The minimum goes first, because Qt holds setGeometry to the minimum size in force.
    if (FrameResizeSwitch())
        setMinimumSize(MinimumTrackingSize());
    setGeometry(x, y, width, height);
    // The toolbar is made at the first placing, when the frame has its rectangle, and not again at
    // later ones. The views are arranged after it and the window is shown last, so it appears with
    // its layout done.
    if (!m_bToolbarMade) {
        m_bToolbarMade = true;
        InitToolbar(m_bMultilineToolbar);
    }
    ArrangeViews();
    if (show)
        this->show();
}

std::string CBaseFrame::GetStatusText() const
{
    const CVostViewApp* app = GetVostViewApp();
    // The first server searched, else the first entry of m_Servers, else an empty name.
    const std::string server = m_SearchServerNames.empty()
                                   ? (m_Servers.empty() ? std::string() : m_Servers.front().nickname)
                                   : m_SearchServerNames.front();
    const std::string user = app != nullptr ? app->GetUserName() : std::string();
    return StrFormat("Server: %s   User: %s   %s   Patients: %d   Studies: %d", server.c_str(), user.c_str(),
                     m_bOnline ? "On-line" : "Off-line", m_nPatients, m_nStudies);
}

void CBaseFrame::UpdateFrameTitles()
{
    // "%.5s" keeps the first five characters of the version text; the suffix of the current
    // context follows the blank at the end.
    std::string title = StrFormat("%s %.5s %s", CVostViewApp::kProductName, CVostViewApp::kVersionText, "");
    title += GetContextHelper().TitleSuffix();
    setWindowTitle(FrameQText(title));
    // The session command says where it leads.
    const std::string offlineText = m_bOnline ? "&Work offline" : "&Back to server";
    // The text names where the command leads, the opposite of m_bOnline. It is held in two menu
    // models and in the router's action, and all three have to change together or the places that
    // show the command would disagree.
    for (platform::ui::Menu* menu : {&m_Menu, &m_BarMenu})
        if (platform::ui::MenuItem* item = menu->FindCommand(ID_WORK_OFFLINE))
            item->text = offlineText;
    if (QAction* workOffline = m_Router != nullptr ? m_Router->FindAction(ID_WORK_OFFLINE) : nullptr)
        workOffline->setText(FrameQText(offlineText));
    if (m_StatusBar != nullptr)
        m_StatusBar->m_SearchServerNames = m_SearchServerNames;
}

void CBaseFrame::OnUpdateCommandLine(bool raised)
{
    if (raised) {
        showNormal();
        raise();
        activateWindow();
    }
}

void CBaseFrame::PrepareExit()
{
    ++m_nPrepareExits;
    StopBatchLoading();
}

void CBaseFrame::UpdateMonitorButtons()
{
    // m_SetUpCalls records such requests as text in the order they came, also when the view that
    // would carry them out does not exist.
    m_SetUpCalls.push_back("UpdateButtonStates");
    if (m_pMonitorView != nullptr) {
        m_pMonitorView->InitButtons();
        m_pMonitorView->UpdateButtonStates();
    }
}

void CBaseFrame::SortPatientList(int column, bool control, bool toggle)
{
    m_SetUpCalls.push_back(StrFormat("SortList %d %d %d", column, control ? 1 : 0, toggle ? 1 : 0));
    if (m_pPatientView != nullptr)
        m_pPatientView->SortList(column, control, toggle);
}

void CBaseFrame::PostLoadPatientList(bool online)
{
    m_SetUpCalls.push_back(StrFormat("RWM_LOAD_PATIENT_LIST_MSG %d", online ? 1 : 0));
    // Posted, not sent: the caller goes on at once and the list is loaded when the message is
    // handled. wParam is 1 for an on-line load, else 0.
    platform::PostMessage(m_Messages->Handle(), RWM_LOAD_PATIENT_LIST_MSG(), online ? 1 : 0, 0);
}

void CBaseFrame::SetLocalSearchMode(bool local)
{
    m_bSearchLocal = local;
    m_SetUpCalls.push_back(StrFormat("LocalSearchMode %d", local ? 1 : 0));
}

void CBaseFrame::ClearHasSearchedServer()
{
    m_bServerSearchDone = false;
    m_SetUpCalls.push_back("ClearHasSearchedServer");
}

void CBaseFrame::RecalcWindowFrame()
{
    m_SetUpCalls.push_back("RecalcWindowFrame");
}

void CBaseFrame::GetColumnSettings(std::string& normal, std::string& disc) const
{
    normal = m_strColumnSet;
    disc = m_strColumnSetCD;
}

void CBaseFrame::ApplyColumnSettings(const std::string& normal, const std::string& disc)
{
    // Both sets are kept even without a patient view, and GetColumnSettings gives them back.
    m_strColumnSet = normal;
    m_strColumnSetCD = disc;
    m_SetUpCalls.push_back("ApplyColumnSet " + normal + "|" + disc);
    // A frame without stored column sets gets the default widths.
    if (m_pPatientView != nullptr && (!normal.empty() || !disc.empty()))
        m_pPatientView->ApplyColumnSet(normal, disc);
    else if (m_pPatientView != nullptr)
        m_pPatientView->resetColumnsWidthDef();
}

void CBaseFrame::ResetColumnsWidthDef()
{
    m_SetUpCalls.push_back("resetColumnsWidthDef");
    if (m_pPatientView != nullptr)
        m_pPatientView->resetColumnsWidthDef();
}

void CBaseFrame::SetStudyListSort(int sort)
{
    m_nStudyListSort = sort;
    m_SetUpCalls.push_back(StrFormat("StudyListSort %d", sort));
}

void CBaseFrame::ShowLocalOnlyCheck(bool show)
{
    // The choice is remembered also when there is no search toolbar to show the box in.
    m_bLocalOnlyShown = show;
    m_SetUpCalls.push_back(StrFormat("ShowLocalOnlyCheck %d", show ? 1 : 0));
    if (m_SearchToolBar != nullptr)
        m_SearchToolBar->ShowLocalOnlyCheck(show);
}

void CBaseFrame::OnCommand(int id)
{
    CVostViewApp* app = GetVostViewApp();
    // With an application object the session commands are answered here and return. Other ids go
    // on to the router, which runs them as if they had been chosen from a menu.
    if (id == ID_LOGIN && app != nullptr) {
        OnVostlogin();
        return;
    }
    if (id == ID_WORK_OFFLINE && app != nullptr) {
        OnWorkOfflineOrBackToServer();
        return;
    }
    if (id == ID_CHANGEPASSWORD && app != nullptr) {
        app->OnChangePasswordCommand(this);
        return;
    }
    if (id == ID_APP_EXIT) {
        // Without an application object nobody can be asked, so the window just closes, and
        // closeEvent then accepts the event.
        if (app != nullptr)
            app->OnExitCommand();
        else
            close();
        return;
    }
    if (m_Router != nullptr)
        m_Router->Execute(static_cast<platform::UINT>(id), platform::ui::CommandSource::Menu);
}

// ---- what the lower folders ask of the frame ----------------------------------------------------------

int CBaseFrame::FindStudyDownloadedStateByID(const std::string& studyKey)
{
    StudyDownloadedState state;
    // -1 means that no state was found for the study.
    return FindStudyDownloadedState(studyKey, state) ? state.state : -1;
}

void CBaseFrame::KeepPatientCopy(APatient* /*patient*/)
{
    // The image frame keeps its own copy when a batch shows the patient.
}

platform::WindowHandle CBaseFrame::GetMainWindowHandle() const
{
    const CVostViewApp* app = GetVostViewApp();
    // Without an application, or when its main frame is not a CBaseFrame, the frame's own message
    // window stands in.
    if (app != nullptr)
        if (auto* main = dynamic_cast<CBaseFrame*>(app->GetMainFrame()))
            return main->m_Messages->Handle();
    return m_Messages->Handle();
}

void CBaseFrame::SetPatientsStudiesText(int patients, int studies)
{
    if (m_StatusBar != nullptr) {
        m_StatusBar->SetPatientsStudiesText(patients, studies);
        m_StatusBar->InvalidateBuffer();
    }
}

bool CBaseFrame::AreListViewsVisible() const
{
    return (m_pPatientView != nullptr && m_pPatientView->isVisible()) ||
           (m_pStudyView != nullptr && m_pStudyView->isVisible());
}

bool CBaseFrame::IsUrlOrCDAutoViewMode() const
{
    return m_bUrlMode || IsCDAutoView();
}

const Allpatients* CBaseFrame::GetDicomDirPatients() const
{
    // The list is only lent: SetPatients took it over as a unique_ptr, so the caller must not
    // delete it.
    return m_pPatientView != nullptr ? m_pPatientView->GetPatients() : nullptr;
}

std::string CBaseFrame::GetLoginPassword() const
{
    const CVostViewApp* app = GetVostViewApp();
    return app != nullptr ? app->GetPassword() : std::string();
}

std::optional<IDicomDirFrame::PatientNameAnswer> CBaseFrame::AskPatientName(const std::string& currentName)
{
    return AskPatientNameByDialog(currentName, this);
}

void CBaseFrame::ShowPatientNameError(const std::string& text)
{
    platform::MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONERROR);
}

bool CBaseFrame::IsLiveFrame(const CBaseFrame* frame)
{
    // Only addresses are compared and the frame is not looked into, so the question may also be
    // asked about a frame that has already been destroyed.
    const std::vector<CBaseFrame*>& frames = LiveFrames();
    return frame != nullptr && std::find(frames.begin(), frames.end(), frame) != frames.end();
}

std::vector<CBaseFrame*> CBaseFrame::AllFrames()
{
    // A copy, so a caller's loop is not upset when frames are made or destroyed meanwhile; a frame
    // destroyed during the loop does stay in that copy. The stable sort keeps the order of
    // creation among frames with the same monitor index.
    std::vector<CBaseFrame*> frames = LiveFrames();
    std::stable_sort(frames.begin(), frames.end(),
                     [](const CBaseFrame* a, const CBaseFrame* b) { return a->m_nMonitor < b->m_nMonitor; });
    return frames;
}

// ---- window messages ----------------------------------------------------------------------------------

QSize CBaseFrame::MinimumTrackingSize() const
{
    // The configured minimum, never more than the maximised window less 5 pixels.
    const CDataFromINI::Size configured = gDataFromINI != nullptr ? gDataFromINI->minsize : CDataFromINI::Size{0, 0};
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    const QRect maximised = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A configured 1200 x 900 with 1024 x 768 available gives 1019 x 763, while a smaller
    // configured size is used as it is. The outer max keeps the result from going below zero.
    return QSize(std::max(0, std::min(configured.width, maximised.width() - 5)),
                 std::max(0, std::min(configured.height, maximised.height() - 5)));
}

void CBaseFrame::OnSize(bool minimized, bool maximized, int cx, int cy)
{
    try {
        if (minimized) {
            VQ_LOG(LOG_TRACE, "Return 1 from CBaseFrame::OnSize(UINT nType, int cx, int cy)");
            return;
        }
        // A maximised window that reports the size already handled is skipped; a normal window of
        // unchanged size is still laid out again.
        if (cx == m_nLastCx && cy == m_nLastCy && maximized)
            return;
        m_nLastCx = cx;
        m_nLastCy = cy;
        // Sent, not posted, so the handler for the cine player has finished before the views are
        // arranged for the new size.
        platform::SendMessage(m_Messages->Handle(), RwmDestroyCine(), 0, 0);
        // Without the search toolbar a resize leaves the layout alone; Place runs the layout in
        // any case.
        if (m_SearchToolBar != nullptr)
            ArrangeViews();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSize(UINT nType, int cx, int cy) - %s", error.what());
    }
}

void CBaseFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_bCreated)
        OnSize(isMinimized(), isMaximized(), event->size().width(), event->size().height());
}

void CBaseFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // A move leaves the sizes as they are, so only the zoom slider is refreshed and the views are
    // not arranged again.
    RepositionToolDialogs();
}

void CBaseFrame::SetCineTopMost(bool topMost)
{
    PlayCineCtrl& cine = PlayCineCtrl::Instance();
    if (!cine.IsCreated())
        return;
    if (QDialog* dialog = cine.Dialog()) {
        // Qt hides a visible window when its flags change, so the visibility is read first and the
        // dialog is shown again afterwards. A hidden dialog stays hidden.
        const bool visible = dialog->isVisible();
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
        if (visible)
            dialog->show();
    }
}

bool CBaseFrame::event(QEvent* event)
{
    try {
        switch (event->type()) {
        case QEvent::WindowBlocked:
            // An application-modal dialog blocks every frame: the cine player gives way to it.
            m_bCineHeldBack = true;
            SetCineTopMost(false);
            break;
        case QEvent::WindowUnblocked:
            // The player goes back on top only if this frame held it back, so an unblock without
            // an earlier block changes nothing.
            if (m_bCineHeldBack)
                SetCineTopMost(true);
            m_bCineHeldBack = false;
            break;
        case QEvent::WindowActivate: OnActivate(); break;
        case QEvent::ShortcutOverride: break;
        default: break;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::event - %s", error.what());
    }
    // The event goes on to the base class whatever happened above, also after an exception; the
    // cases only add to Qt's own handling.
    return QMainWindow::event(event);
}

void CBaseFrame::OnActivate()
{
    try {
        // A frame becoming active closes the toolbar menus of every other frame.
        for (CBaseFrame* frame : AllFrames())
            if (frame != this && frame->m_pImageFrame != nullptr && frame->m_pImageFrame->GetMyToolbar() != nullptr)
                frame->m_pImageFrame->GetMyToolbar()->CloseButtonMenus(-1);
        if (m_pImageFrame != nullptr) {
            // The borders are drawn again only when SetActive returns true. A frame without an
            // image frame or a tree skips this and still becomes the active one below.
            if (Allscreens* tree = m_pImageFrame->GetTree(); tree != nullptr && tree->SetActive())
                tree->RenderBorders();
            if (m_pImageFrame->GetMyToolbar() != nullptr)
                m_pImageFrame->GetMyToolbar()->CloseButtonMenus(-1);
        }
        if (CVostViewApp* app = GetVostViewApp())
            app->m_pActiveFrame = this;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnActivate\n - %s", error.what());
    }
}

void CBaseFrame::OnActivateApp(bool /*active*/)
{
    // The main frame's application activation.
}

void CBaseFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // State changes are followed only for a finished frame with the resize switch on.
    if (event->type() != QEvent::WindowStateChange || !FrameResizeSwitch() || !m_bCreated)
        return;
    try {
        CVostViewApp* app = GetVostViewApp();
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // The branches below compare the old state with the new one, so each runs on a real change
        // to minimised, maximised or normal and not when some other flag changes.
        const Qt::WindowStates was = change->oldState();
        if (isMinimized() && !(was & Qt::WindowMinimized)) {
            // Minimise: full screen ends on every frame, the main window goes down, the sliders hide.
            for (CBaseFrame* frame : AllFrames())
                if (frame->IsFullScreen())
                    frame->OnFullScreen();
            // OnFullScreen is a toggle, which is why the loop above asks IsFullScreen first.
            // Minimising one frame takes the main window down as well; when this frame is the main
            // window it is already down and is left out.
            if (app != nullptr) {
                if (AppFrame* main = app->GetMainFrame(); main != nullptr && main->GetWindow() != this)
                    main->GetWindow()->showMinimized();
                app->ShowZoomSliders(false);
            }
        } else if (isMaximized() && !(was & Qt::WindowMaximized)) {
            // Maximise restores the default frame rectangles instead.
            setWindowState(windowState() & ~Qt::WindowMaximized);
            // Taking the maximised flag off is a state change of its own, from maximised to
            // normal, so the restore branch below runs for it too. A main window that was
            // minimised is brought back before the rectangles are restored.
            if (app != nullptr) {
                if (AppFrame* main = app->GetMainFrame(); main != nullptr && main->GetWindow()->isMinimized()) {
                    main->GetWindow()->showNormal();
                    app->ShowZoomSliders(true);
                }
                app->RestoreDefaultFrameRects();
            }
        } else if ((was & (Qt::WindowMinimized | Qt::WindowMaximized)) != 0 &&
                   !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
            // Restore.
            if (app != nullptr) {
                if (auto* main = dynamic_cast<CBaseFrame*>(app->GetMainFrame()))
                    main->OnActivateApp(true);
                app->ShowZoomSliders(true);
            }
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSysCommand(UINT nID, LPARAM lParam) - %s", error.what());
    }
}

void CBaseFrame::closeEvent(QCloseEvent* event)
{
    CVostViewApp* app = GetVostViewApp();
    if (app != nullptr && !app->IsExiting()) {
        // A close from the window manager is the Exit command, with its question.
        app->OnExitCommand();
        // IsExiting tells how the exit command ended: still false means that the program goes on,
        // so the event is ignored and the window stays. Once an exit is under way the outer test
        // skips the command, so closing the frames does not ask again.
        if (!app->IsExiting()) {
            event->ignore();
            return;
        }
    }
    // Tied to the frame of monitor 0, so that the closing of the other frames does not repeat it.
    if (m_nMonitor == 0 && app != nullptr)
        app->ClearCachedStudiesOnExit();
    event->accept();
}

// ---- commands of the window ---------------------------------------------------------------------------

void CBaseFrame::OnFullScreen()
{
    try {
        if (m_pImageFrame == nullptr || m_pImageFrame->GetMainWindow() == nullptr)
            return;
        QMainWindow* images = m_pImageFrame->GetMainWindow();
        CVostViewApp* app = GetVostViewApp();
        // The full-screen window itself is the state of this toggle: null means that the images
        // are inside the frame, so one command both enters and leaves full screen.
        if (m_pFullScreenWnd == nullptr) {
            const QRect rect = frameGeometry();
            m_pFullScreenWnd = std::make_unique<CFullScreenWindow>(
                this, app != nullptr ? app->GetFrameClassName() : std::string("VostQuilFrameWindow"));
            m_pFullScreenWnd->CoverMonitor(rect);
            // The style is saved while the toolbar still exists. CloseMyToolbar follows, then the
            // image window changes its parent, and CreateMyToolbar makes a new toolbar there;
            // leaving full screen keeps the same order.
            if (CMFCQuilToolbar* toolbar = m_pImageFrame->GetMyToolbar())
                toolbar->SaveBarStyle();
            m_pImageFrame->CloseMyToolbar();
            images->setParent(m_pFullScreenWnd.get(), Qt::Widget);
            // The position is relative to the new parent, so 0, 0 is the corner of the full-screen
            // window. The show after it is needed because Qt hides a widget whose parent changes.
            images->setGeometry(0, 0, rect.width(), rect.height());
            images->show();
            m_pImageFrame->ResizeAndRedrawImages(true);
            m_pImageFrame->CreateMyToolbar(m_nMonitor + 1);
            m_pFullScreenWnd->show();
        } else {
            if (CMFCQuilToolbar* toolbar = m_pImageFrame->GetMyToolbar())
                toolbar->SaveBarStyle();
            m_pImageFrame->CloseMyToolbar();
            // Back into the frame before the full-screen window is destroyed, since that would
            // delete its children with it.
            images->setParent(centralWidget(), Qt::Widget);
            m_pImageFrame->CreateMyToolbar(m_nMonitor + 1);
            // The layout places the image frame again once the frame is out of full screen; the
            // window goes after it.
            std::unique_ptr<CFullScreenWindow> fullScreen = std::move(m_pFullScreenWnd);
            ArrangeViews();
            fullScreen.reset();
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnFullScreen() - %s", error.what());
    }
}

void CBaseFrame::OnWorkOfflineOrBackToServer()
{
    try {
        CVostViewApp* app = GetVostViewApp();
        if (app == nullptr)
            return;
        // Asked before anything is changed, so a refusal leaves the session, the notices and the
        // download states as they were.
        if (!app->ConfirmStopDownloads(false))
            return;
        // Status bar notices of the session being left are dropped on all frames, not just on the
        // one where the command was given. The download states of the studies go with them.
        for (CBaseFrame* frame : AllFrames())
            if (frame->m_StatusBar != nullptr)
                frame->m_StatusBar->m_Messages.clear();
        ClearStudyDownloadedStates();
        app->CollectColumnSettings();
        // The frame's on-line flag decides the way; a failed re-login runs the full login.
        if (!app->ReLogin(this, !m_bOnline)) {
            // The method ends after the full login; the changes per frame below belong to a
            // ReLogin that worked.
            app->Login(false);
            return;
        }
        for (CBaseFrame* frame : AllFrames()) {
            // Each frame gives up what belonged to the previous session: the search panel's
            // contents, the DICOMDIR mode and the open floating windows. Those windows are members
            // of the frame, so they are hidden and not deleted.
            frame->ResetSearchPanel();
            if (frame->m_bDicomdirMode)
                frame->SetDicomdirMode(false, false);
            for (QWidget* floating :
                 {static_cast<QWidget*>(&frame->m_FloatingReport), static_cast<QWidget*>(&frame->m_FloatingOrder)})
                if (floating->isVisible())
                    floating->hide();
            // Off-line work forces view mode 1, and the layout runs only when that changes the
            // mode. Going back to the server leaves the mode as it is.
            if (!app->m_bOnline && frame->m_nViewMode != 1) {
                frame->m_nViewMode = 1;
                frame->ArrangeViews();
            }
            // The submenu holding the compression commands is enabled only on-line. The menu bar
            // is rebuilt after this change, not before it.
            EnableSubMenuOf(frame->m_Menu, framecmd::kCompressionFast, app->m_bOnline);
            frame->RebuildMenuBar();
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnWorkOfflineOrBackToServer() - %s", error.what());
    }
}

void CBaseFrame::OnAnnotationsOnoff()
{
    try {
        // The menu command and the toolbar command both arrive here and the image frame does the
        // work; without an image frame the command has no effect.
        if (m_pImageFrame != nullptr)
            m_pImageFrame->OnAnnotationsOnoff();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnAnnotationsOnoff() - %s", error.what());
    }
}
