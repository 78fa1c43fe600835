#pragma once
// CBaseFrame: the top-level window of one monitor. It holds the patient and study lists, the
// report, order, monitor-selection and DICOMDIR-information views, the search toolbar, a status
// bar and one child image frame, and lays them out by its view mode (BaseFrameLayout.cpp). It
// runs a one-second timer that turns the download layer's counters into the status bar and shows
// queued notices one at a time (BaseFrameTimer.cpp); its menu bar is built from the command
// table (FrameCommands.h, BaseFrameMenus.cpp). Every registered message reaches it through its
// message window, inside the process only. GUI thread only.
//
// Creation: construct, SetUrlMode, OnCreate (0, or -1 when a part could not be made: the frame
// then holds no views and is deleted by its creator), Place (the toolbar, the layout, shown).

#include "app/AppFrame.h"
#include "browser/FloatingOrder.h"
#include "browser/FloatingReport.h"
#include "browser/FrameLink.h"
#include "browser/MonitorSelectionFormView.h"
#include "browser/OrderFormView.h"
#include "browser/ReportFormView.h"
#include "browser/SearchTab.h"
#include "browser/SearchTabWindow.h"
#include "browser/SearchToolBar.h"
#include "browser/StudyFormView.h"
#include "browser/PatientListOwner.h"
#include "browser/PatientViewFrame.h"
#include "browser/SearchProgressDlg.h"
#include "cache/DownloadItem.h"
#include "cache/GlobbItem.h"
#include "cache/DicomDir.h"
#include "config/DataFromINI.h"
#include "config/GlobaQueryParameters.h"
#include "config/ServerInfo.h"
#include "frames/BaseFrameCommands.h"
#include "frames/BatchFrame.h"
#include "frames/FrameBatchRunner.h"
#include "frames/PlaceholderView.h"
#include "frames/FrameShowOperations.h"
#include "frames/ShowOperationsStandIn.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/ImageFrameOwner.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/GLOBAFile.h"
#include "net/StudyPrefetch.h"
#include "net/VostWorksMessage.h"
#include "platform/Window.h"
#include "platform/ui/AcceleratorTable.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/CommandTarget.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PropertySheet.h"

#include <QMainWindow>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class AImage;
class APatient;
class ASeries;
class AStudy;
class CObjID;
struct UpdateStudyStatusParameters;
class AWindow;
class Allpatients;
class CDownloadItem;
class CGlobbItem;
class CFullScreenWindow;
class CPatientFormView;
class CSplashDlg;
class CVostStatusBar;
class QToolButton;

class CBaseFrame : public QMainWindow,
                   public AppFrame,
                   public CImageFrameOwner,
                   public PatientViewFrame,
                   public IDicomDirFrame,
                   public BatchFrame {
    Q_OBJECT
public:
    static constexpr int ID_LOGIN = 32784;
    static constexpr int ID_CHANGEPASSWORD = 32794;
    static constexpr int ID_WORK_OFFLINE = 34172;
    static constexpr int ID_APP_EXIT = 57665;
    static constexpr platform::WPARAM kFrameTimerId = 1;
    static constexpr platform::WPARAM kNetworkQueueTimerId = 20003;
    static constexpr int kStatusBarId = 59393;
    static constexpr int kViewPaneId = 59648;
    static constexpr int kSearchToolBarId = 59392;

    // The views OnCreate makes, in its order; CreateFormView makes each.
    enum class FrameView { Patient, Study, Report, Order, MonitorSelection, DicomDirInfo };

    // The value of m_PendingMessages.
    struct MessageData {
        int kind = 0;   // 0 short window, 1 information, 2 error, 3 network error, 4 warning
        int state = 0;  // 0 queued, 1 on screen, 2 shown and closed
        std::uint32_t tick = 0;
    };

    explicit CBaseFrame(int monitorIndex);
    ~CBaseFrame() override;

    // ---- creation and destruction -------------------------------------------------------------
    int OnCreate();
    void CreateImageFrame();
    bool CanRequestFromServer() const;
    void StopBatchLoading();
    // The prefetch empties its queue but goes on, for the studies later server messages bring.
    void ClearBatchLoading();
    void RepositionToolDialogs();

    // ---- AppFrame -------------------------------------------------------------------------------
    std::vector<ServerInfo>& GetServerList() override { return m_Servers; }
    const std::vector<ServerInfo>& GetServerList() const override { return m_Servers; }
    std::vector<std::string>& GetSearchServerNames() override { return m_SearchServerNames; }
    void SetOnline(bool online) override
    {
        m_bOnline = online;
        if (!online)
            EndUpdateChains();
    }
    bool IsOnline() const override { return m_bOnline; }
    int GetMonitorIndex() const override { return m_nMonitor; }
    QWidget* GetWindow() override { return this; }
    void Place(int x, int y, int width, int height, bool show) override;
    void SetUrlMode(bool urlMode) override { m_bUrlMode = urlMode; }
    void StartSearch(const std::string& queryText) override;
    void UpdateFrameTitles() override;
    void OnUpdateCommandLine(bool raised) override;
    void PrepareExit() override;
    CImageFrame* GetImageFrame() override { return m_pImageFrame.get(); }
    CImageFrame* GetImageFrame() const override { return m_pImageFrame.get(); }
    bool IsDicomDirMode() const override { return m_bDicomdirMode; }
    CVostStatusBar* GetStatusBar() const { return m_StatusBar; }
    int GetPrepareExitCount() const { return m_nPrepareExits; }
    void UpdateMonitorButtons() override;
    void SortPatientList(int column, bool control, bool toggle) override;
    void PostLoadPatientList(bool online) override;
    void SetLocalSearchMode(bool local) override;
    void ClearHasSearchedServer() override;
    void RecalcWindowFrame() override;
    void GetColumnSettings(std::string& normal, std::string& disc) const override;
    void ApplyColumnSettings(const std::string& normal, const std::string& disc) override;
    void ResetColumnsWidthDef() override;
    int GetStudyListSort() const override { return m_nStudyListSort; }
    void SetStudyListSort(int sort) override;
    void ShowLocalOnlyCheck(bool show) override;
    const std::vector<std::string>& GetSetUpCalls() const { return m_SetUpCalls; }
    void ClearSetUpCalls() { m_SetUpCalls.clear(); }
    bool HasSearchedServer() const { return m_bServerSearchDone; }
    bool IsLocalOnlyCheckShown() const { return m_bLocalOnlyShown; }
    // The counts of the last search's study list.
    int GetPatientCount() const { return m_nPatients; }
    int GetStudyCount() const { return m_nStudies; }
    // The list refreshes not yet answered; a search running counts as one at least.
    int GetPendingSearches() const { return m_bSearching ? std::max(1, m_nListRefreshPending) : m_nListRefreshPending; }
    std::string GetStatusText() const;
    // Runs a command of the frame as the menu does.
    void OnCommand(int id);

    // ---- CImageFrameOwner -----------------------------------------------------------------------
    platform::WindowHandle GetOwnerHandle() const override { return m_Messages->Handle(); }
    QWidget* GetOwnerWidget() const override { return const_cast<CBaseFrame*>(this); }
    // Leaving the media mode keeps the media flag: only a frame in the mode shows a disc.
    bool IsDicomDirReadOnly() const override { return m_bDicomdirMode && m_bDicomdirMedia; }
    int GetViewMode() const override { return m_nViewMode; }
    std::vector<int> GetCustomActionIds() const override { return {}; }
    void BuildWindowLevelSubMenu(platform::ui::Menu& menu) override;
    void RemoveTrueSizeOriginalItem(platform::ui::Menu& menu) override { RemoveTrueSizeOriginalMenuEntry(menu); }
    int FindStudyDownloadedStateByID(const std::string& studyKey) override;
    platform::ui::Menu* GetFrameMenu() override { return &m_Menu; }
    void MenuChanged() override { RebuildMenuBar(); }

    // ---- FrameLink and PatientViewFrame ---------------------------------------------------------
    platform::WindowHandle GetWindowHandle() const override { return m_Messages->Handle(); }
    bool IsCDExportMode() const override { return m_bDicomdirMode && !m_bDicomdirMedia; }
    bool ShowsExportContent() const override { return m_bDicomdirMode && !m_bDicomdirMedia; }
    void KeepPatientCopy(APatient* patient) override;
    std::unique_ptr<FrameCommandBatch> StartBatch(AStudy* study) override;
    void HandOverBatch(std::unique_ptr<FrameCommandBatch> batch) override;
    int GetFrameIndex() const override { return m_nMonitor; }
    platform::WindowHandle GetMainWindowHandle() const override;
    void SetPatientsStudiesText(int patients, int studies) override;
    bool AreListViewsVisible() const override;
    bool IsUrlOrCDAutoViewMode() const override;
    platform::ui::CommandRouter* GetCommandRouter() override { return m_Router.get(); }

    // ---- IDicomDirFrame -------------------------------------------------------------------------
    const Allpatients* GetDicomDirPatients() const override;
    platform::WindowHandle GetDicomDirWindow() const override { return m_Messages->Handle(); }
    std::string GetLoginPassword() const override;
    std::optional<PatientNameAnswer> AskPatientName(const std::string& currentName) override;
    void ShowPatientNameError(const std::string& text) override;
    platform::WindowHandle GetMainWindow() const override { return GetMainWindowHandle(); }
    void SetOpenProgressDialog(CDicomDirProgressDlg* dialog) override { m_pDicomdirProgressDlg = dialog; }
    void ResetDicomDirListState() override {}

    // ---- view arrangement (BaseFrameLayout.cpp) -------------------------------------------------
    void ArrangeViews();
    int GetViewModeForImageView(const AStudy* study) const;
    void SaveViewState();
    void OnShowHideLightbox();
    void OnShowstudylist();
    void OnUpdateShowstudylist(platform::ui::CmdUI& ui);
    void UpdateCineCtrlStatus();
    static platform::ui::Menu* EnableSubMenuOf(platform::ui::Menu& menu, platform::UINT command, bool enable);
    // The top bar's height for the current modes.
    int TopBarHeight() const;
    void SetViewMode(int mode) { m_nViewMode = mode; }
    int GetPrevViewMode() const { return m_nPrevViewMode; }
    int GetArrangedViewMode() const { return m_nArrangedViewMode; }
    bool IsStudyListShown() const { return m_bStudyListShown; }
    bool IsBrowserStudyListHidden() const { return m_bBrowserStudyListHidden; }
    void SetBrowserStudyListHidden(bool hidden) { m_bBrowserStudyListHidden = hidden; }
    void SetDicomdirMode(bool on, bool media) override;
    int GetArrangeCount() const { return m_nArrangeCount; }

    // ---- timer, status bar and notices (BaseFrameTimer.cpp) -------------------------------------
    void OnTimer(platform::WPARAM timerId);
    void QueueMessage(const std::string& text, int kind);
    void MarkMessageShown(const std::string& text);
    void ShowSplashDlg(const std::string& caption, const std::string& text, unsigned milliseconds, bool flag);
    platform::LRESULT OnStatusAppendPixVal(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnStatusAppendUsPixMeasures(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnUpdateStatusBarWindowsLevel();
    const std::map<std::string, MessageData>& GetPendingMessages() const { return m_PendingMessages; }
    int GetPendingMessageCount() const { return m_nPendingMessages; }
    bool IsMessageBoxShowing() const { return m_bMessageBoxShowing; }
    CSplashDlg* GetSplashDlg() const { return m_splashDlg.get(); }
    // The clock of the notices' repeat intervals (tests set one; none: the tick count).
    using TickClock = std::function<std::uint32_t()>;
    void SetTickClock(TickClock clock) { m_TickClock = std::move(clock); }

    // ---- menus and toolbars (BaseFrameMenus.cpp) ------------------------------------------------
    void InitToolbar(bool multiline);
    void InitMenus();
    void CreateHelpMenuItems();
    platform::LRESULT OnReCreateToolbars();
    void OnInitMenuPopup(platform::ui::Menu& popup);
    void DisableItemsForEditAnnotationMode(platform::ui::Menu& menu, bool disable);
    void RebuildMenuBar();
    const platform::ui::Menu& GetMenuModel() const { return m_Menu; }
    // The tool buttons at the right end of the menu bar (34096, and 33886 and 33887 on the main
    // monitor's frame while "resize" is off).
    std::vector<QToolButton*> GetMenuBarButtons() const;
    CSearchToolBar* GetSearchToolBar() const { return m_SearchToolBar; }
    // The keys of the frame; the full table comes with the frame's key commands.
    platform::ui::AcceleratorTable* GetAcceleratorTable() const { return m_pAccelerators; }
    // True while a command that came from a key runs.
    bool IsAcceleratorKey() const { return m_Router != nullptr && m_Router->FromKeyboard(); }

    // ---- window messages and commands ---------------------------------------------------------
    // The size handling of a new client size (the restored type unless `maximized`).
    void OnSize(bool minimized, bool maximized, int cx, int cy);
    // The smallest size the frame may be given: the configured one, capped at the maximised
    // window less 5 pixels.
    QSize MinimumTrackingSize() const;
    bool IsCineHeldBack() const { return m_bCineHeldBack; }
    void OnFullScreen();
    void OnWorkOfflineOrBackToServer();
    void OnAnnotationsOnoff();
    bool IsFullScreen() const { return m_pFullScreenWnd != nullptr; }
    CFullScreenWindow* GetFullScreenWindow() const { return m_pFullScreenWnd.get(); }
    // The main frame's handler of the application's activation; the main frame fills it.
    virtual void OnActivateApp(bool active);

    // ---- the views --------------------------------------------------------------------------------
    CPatientFormView* GetPatientView() const { return m_pPatientView; }
    CStudyFormView* GetStudyView() const { return m_pStudyView; }
    CReportFormView* GetReportView() const { return m_pReportView; }
    COrderFormView* GetOrderView() const { return m_pOrderView; }
    CMonitorSelectionFormView* GetMonitorView() const { return m_pMonitorView; }
    QWidget* GetDicomdirInfoView() const { return m_pDicomdirInfoView; }
    int GetFloatingReportMonitor() const { return m_FloatingReport.m_nPlacementIndex; }
    int GetFloatingOrderMonitor() const { return m_FloatingOrder.m_nPlacementIndex; }
    CFloatingReport& GetFloatingReport() { return m_FloatingReport; }
    CFloatingOrder& GetFloatingOrder() { return m_FloatingOrder; }
    platform::MessageWindow& Messages() { return *m_Messages; }

    // Every frame of the application, in monitor order.
    std::vector<CBaseFrame*> AllFrames();
    // True from the frame's construction until its destruction begins.
    static bool IsLiveFrame(const CBaseFrame* frame);

    // ---- the frame's commands, window/level and dynamic menus, session commands, keys ----------
    // (BEGIN frame commands; BaseFrameCommandHandlers.cpp, BaseFrameWindowLevel.cpp,
    // BaseFrameSession.cpp, FrameKeys.h)
    // Binds every command id of the frame's menus, toolbars and keys to its handler and update
    // handler; the frame's messages carry WM_COMMAND to the router.
    void RegisterFrameCommandHandlers();
    void RegisterWindowLevelHandlers();
    void RegisterSessionHandlers();
    // The frame's key table (FrameKeys.h): keys with Ctrl, Alt or an F-key everywhere but in
    // text fields, the plain keys only while the image frame has the focus.
    void InstallFrameKeys();
    // Fills the window/level popup of `menu` (found by its items' ids) with the image's
    // recommended values and the study's presets; gives the modality group used.
    std::string BuildWindowLevelSubMenu(platform::ui::Menu& menu, AStudy* study, AImage* image);
    void RemoveTrueSizeOriginalMenuEntry(platform::ui::Menu& menu);
    // The file or address help item `id` opens; empty when it has none.
    std::string GetHelpItemTarget(platform::UINT id) const;
    void OnHelpItem(platform::UINT id);
    void OnStudyclose();
    void OnCopyToClipboard();
    void OnShowOptionsDialog();
    void OnUserFavoritesLoadFromServer();
    void OnUserFavoritesStoreToServer();
    platform::ui::AcceleratorTable* GetImageKeyTable() const { return m_pImageKeys; }
    // Session items (BaseFrameSessionItems.cpp): the search panel, the site-flag request, the
    // update check, the list preferences and the media item.
    void RegisterSessionItemHandlers();
    void OnPatientsearch();
    // Closes the search panel and forgets its remembered state (login, work off-line).
    void ResetSearchPanel();
    CSearchTab& GetSearchTab();
    CSearchTabWindow* GetSearchPanel() const { return m_pSearchPanel; }
    void OnToggleSiteFlag();
    void OnCheckForUpdates();
    bool CanCheckForUpdates() const;
    void OnApplyListPreferences();
    // The medium's folder the frame's DICOMDIR mode reads (the DICOMDIR session's); empty when
    // none.
    void SetDicomdirPath(const std::string& path) { m_DicomDir.SetMediaFolder(path); }
    const std::string& GetDicomdirPath() const { return m_DicomDir.GetMediaFolder(); }

private:
    std::unique_ptr<SearchTabOwner> m_pSearchTabOwner;
    std::unique_ptr<CSearchTab> m_pSearchTab;
    QPointer<CSearchTabWindow> m_pSearchPanel;

public:
    // (END frame commands)

    // ---- the login command and the image frame made anew (BaseFrameLogin.cpp) -------------------
    // (BEGIN login command)
    // The File menu's Login: the session ends (after the queued-downloads question) and the login
    // runs again; the frames start afresh, with a new image frame when the user or the server
    // changed. 1 when the login succeeded or the application has no main window, else 0.
    int OnVostlogin();
    // Leaves full screen, then destroys the image frame with its zoom slider and toolbar.
    void DestroyImageFrame();
    // (END login command)

    // ---- reports and orders (BaseFrameReports.cpp) ----------------------------------------------
    // (BEGIN reports and orders)
    // Fill the report (order) pane and its floating window when created (LoadStudyReport and
    // LoadStudyOrder are also the command steps' calls, declared with them); the floating form
    // without the visibility test: 1 when the study or its patient is missing, else 0.
    int LoadStudyFloatingReport(AStudy* study);
    // The study's cached order text, "No Order" or "No Data".
    std::string GetOrderdata(const AStudy* study);
    void OnShowReport(platform::WPARAM wParam, AStudy* study);
    void OnLoadReport(platform::WPARAM wParam, AStudy* study);
    void OnLoadFloatingReport(platform::WPARAM wParam, AStudy* study);
    void OnCloseReport();
    void OnShowOrder(platform::WPARAM wParam, AStudy* study);
    void OnLoadOrder(platform::WPARAM wParam, AStudy* study);
    void CloseOrder();
    void OnPrintReport();
    void OnPrintOrder();
    void OnUpdatePrintReport(platform::ui::CmdUI& ui);
    void OnUpdatePrintOrder(platform::ui::CmdUI& ui);
    // The studies of the panes, found in the patient list by their keys; null when gone.
    AStudy* GetReportStudy() const;
    AStudy* GetOrderStudy() const;
    // The messages and print commands of the panes (from OnCreate).
    void RegisterReportHandlers();
    // (END reports and orders)

    // ---- command batches: declarations of the batch handlers go here -----------------------------
    // (BEGIN command batches)
    // Command batches and thumbnails: frames/BaseFrameBatches.cpp, frames/BaseFrameThumbnails.cpp.
    // The frame takes the batch, lists its id and posts it to itself; returns the id.
    std::uint64_t StartProcessCommands(std::unique_ptr<CBaseFrameCommands> batch);
    platform::LRESULT OnStartProcessCommands(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnProcessCommands(platform::WPARAM wParam, platform::LPARAM lParam);
    void FreeCommands(std::uint64_t id);
    void CancelPendingDisplayCommands();
    const std::vector<std::uint64_t>& GetPendingCommands() const { return m_PendingCommands; }
    platform::LRESULT OnUpdateThumbnailImage(platform::WPARAM wParam, platform::LPARAM lParam);
    // lParam: a patient row record (LS_item) or 0; see BaseFrameThumbnails.cpp.
    platform::LRESULT OnLoadPatientThumbnails(platform::WPARAM wParam, platform::LPARAM lParam);
    // Asks the cache writer for the download state of the patient's studies (null: every
    // patient of the study view).
    void UpdatePatientStudyDownloadedState(APatient* patient, bool refreshStatuses);
    // The frame's server of that name, else the "Off-line" record.
    ServerInfo GetServerByName(const std::string& nickname) const;
    // With the cache writer's answer on a study's state: the image counts under that study's
    // thumbnails in every frame's study list (outside DICOMDIR mode) from the files present.
    void RefreshStudyThumbnailCounts(const CObjID& study);
    // What the steps of a batch ask of the frame.
    platform::WindowHandle GetBatchWindow() const override { return m_Messages->Handle(); }
    bool IsApplicationOnline() const override;
    bool IsApplicationCDMode() const override;
    bool IsSearchLocal() const override { return m_bSearchLocal; }
    std::string GetActivityUser() const override;
    APatient* FindStudyViewPatient(const CObjID& patient) override;
    void GiveStudyViewPatient(APatient* patient) override;
    bool StudyViewHasPatient() const override;
    void NotifyStudyOpen(const CObjID& study) override;
    void RefreshStudyState(APatient* patient) override;
    AStudy* FindPatientListStudy(const CObjID& study) override;
    void SelectPatientListStudy(AStudy* study) override;
    void LoadReportPane(AStudy* study) override;
    void SetReloadListsPending() override { m_bReloadListsPending = true; }
    void RedrawSeriesThumbnail(const CObjID& study, const std::string& seriesUID) override;
    void SetReloadStudyList() override { m_bReloadStudyList = true; }
    void PostLoadPatientThumbnails() override;
    void LoadStudyReport(AStudy* study) override;
    void LoadStudyOrder(AStudy* study) override;
    void ShowReportPaneText(const std::string& text) override;
    void ShowOrderPaneText(const std::string& text) override;
    unsigned PushRequest(const std::string& server, std::unique_ptr<CDownloadItem> item, int priority,
                         bool addAtHead) override;
    CRecordingShowOperations& GetShowOperations() override { return m_ShowOperations; }
    bool IsReloadListsPending() const { return m_bReloadListsPending; }
    // (END command batches)

    // ---- study and patient state, closing, cache clearing, marks sent back -----------------------
    // (BEGIN state, closing, cache clearing and marks)
    static constexpr int ID_CLOSEALL = 32831;  // no menu item
    static constexpr int ID_CLOSE_ALL_MONITORS = 34123;
    static constexpr int ID_PATIENTCLOSE = 35597;  // no menu item
    static constexpr int ID_CACHE_CLEAR_ALL = 33889;
    static constexpr int ID_CACHE_CLEAR_PATIENT = 33890;
    static constexpr int ID_CACHE_CLEAR_STUDY = 34175;
    static constexpr int ID_URGENT_FINDINGS = 34988;
    static constexpr int ID_OLD_CACHED_STUDIES_CLEAR = 34345;  // no menu item
    // Frame-wide close of what the image frame shows; false when the user cancelled.
    bool Closeall();
    void OnCloseAllMonitors();
    void OnPatientclose();
    // The frame-wide presentation-state question; always null (marks are neither saved nor sent).
    QWidget* SavePSandKOQuestion();
    bool UpdateStudyInControls(const UpdateStudyStatusParameters* param);
    bool UpdateStudyInAllPatients(Allpatients* patients, const UpdateStudyStatusParameters* param,
                                  CPatientFormView* patientView);
    void RefreshPatientStudyStatus(const std::string& patientKey, const std::string& studyKey,
                                   const std::string& serverNickname, int newStatus);
    platform::LRESULT OnUpdateStudyJsonStatus(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnStudyCacheStatusChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnRefreshPatientStudyStatus(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnBatchLoadingGotGlobb(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnCacheClearAll();
    void OnCacheClearPatient();
    void OnCacheClearStudy();
    void OnUpdateCacheClearPatient(platform::ui::CmdUI& ui);
    void OnUpdateCacheClearStudy(platform::ui::CmdUI& ui);
    void PostClearCache(const std::string& patientKey, const std::string& studyKey);
    void PostClearCacheAll(int cacheActionType);
    void OnOldCachedStudiesClear();
    void OldCachedStudiesClear(int oldDays);
    platform::LRESULT OnUpdateCacheGlobInfo(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSavePSandKOQuestionForSeries(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSendPSandKOtoServer(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnCopyCadMarkOptions(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnOpenUrgentFindingsDlgRequest(platform::WPARAM wParam, platform::LPARAM lParam);
    // The study's OnGetSeriesDicomFiles requests of the cache-status question (tests read them).
    int GetUpdateRequestCount() const { return m_nCacheUpdateRequests; }
    int GetCloseAllCount() const { return m_nCloseAlls; }
    int GetRowRedrawCount() const { return m_nRowRedraws; }
    // (END state, closing, cache clearing and marks)

    // ---- the open path, image requests, hanging data and balloon notices -------------------------
    // (BEGIN open path)
    // Studies and series sent to frames and shown (BaseFrameDisplay.cpp). The target frames of
    // the lists are FrameLink pointers; every target is told by a sent message to its window.
    platform::LRESULT OnDisplayStudy(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnDisplaySeries(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSendStudyToFrames(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSendSeriesToFrames(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnNotifyOpenSeries(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnNotifyCloseSeries(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnCheckForStudy(platform::WPARAM wParam, platform::LPARAM lParam);
    // wParam a const std::string* study ID (the sender's), or 0.
    platform::LRESULT OnOpenStudyFromStudyList(platform::WPARAM wParam, platform::LPARAM lParam);
    void OpenStudyByID(const std::string& studyId);
    // The pushed-study question, asked with the notice held back; the answer.
    platform::LRESULT OnStudyOpenedQuestionForStudy(platform::WPARAM wParam, platform::LPARAM lParam);
    void SendStudyToFrames(AStudy* study, const CFrameWndArray* frames, bool ctrl, bool sendOpenCommand,
                           bool secondDisplay);
    void SendStudyToFramesByDefault(AStudy* study, const CFrameWndArray* frames, bool ctrl, bool secondDisplay);
    void SendSeriesToFrames(const CASeriesArray* series, const CFrameWndArray* frames, bool ctrl, bool requestImages);
    bool SendOneSeriesToFrames(ASeries* series, const CFrameWndArray* frames, bool ctrl);
    // Which update steps a study needs before it is shown; `routine` is the asker: 0 the two study
    // routines, 1 SendSeriesToFrames, 2 SendOneSeriesToFrames. A batch is built when the series
    // list, key objects, presentation states or structured reports are needed.
    struct StudyNeeds {
        bool seriesList = false;
        bool keyObjects = false;
        bool presentationStates = false;
        bool structuredReports = false;
        bool attachments = false;
        bool NeedsBatch() const { return seriesList || keyObjects || presentationStates || structuredReports; }
        // The steps in batch order before the display step.
        std::vector<FrameCommandKind> Steps() const;
    };
    static StudyNeeds DecideStudyNeeds(const AStudy& study, bool online, int routine);
    // Queues the update batch of the study: the steps of `needs`, CCmdFinishStudyUpdate when
    // `finish`, then `display`.
    void QueueStudyBatch(AStudy* study, const StudyNeeds& needs, bool finish,
                         std::unique_ptr<CBaseFrameCommand> display, bool secondDisplay);
    // The share of each of `frames` frames when `items` go over them in order: items / frames
    // each, one more for the first items mod frames.
    static std::vector<int> SplitCounts(int items, int frames);
    // The monitor queries of the lists (BaseFrameMonitors.cpp): a new CFrameWndArray released into
    // the result, which the sender deletes; 0 on a failure.
    platform::LRESULT OnMonitorGetSelected(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnMonitorHitTest(platform::WPARAM wParam, platform::LPARAM lParam);
    // Study and series state on the frame (BaseFrameSeriesState.cpp).
    platform::LRESULT OnChangeSeriesState(platform::WPARAM wParam, platform::LPARAM lParam);
    // A fresh copy of the source patient holding the studies of the keys as they now stand; the
    // list owns what is made. A study linked to another patient lands under that patient's copy
    // first, and at the end every study is under the first patient.
    void GetUpdatedStudies(Allpatients& list, APatient* source, const std::vector<std::string>& studyKeys);
    bool GetUpdatedStudy(Allpatients& list, AStudy* study);
    // Hanging data and series split over monitors (BaseFrameHanging.cpp).
    platform::LRESULT OnOpenHangingData(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnDisplayStudyKeyImages(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnAddSeriesHangingData(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSendSeriesHangingToFrames(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSplitMultimonitorSeries(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnMultiframeRefresh(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnUpdateMMSeries(platform::WPARAM wParam, platform::LPARAM lParam);
    // Image requests and their completions (BaseFrameImages.cpp).
    std::unique_ptr<CDownloadItem> GenerateRegularImageDowloadItem(APatient* patient, ASeries* series, int imageIndex);
    bool RequestSeriesImages(ASeries* series, int queueFlag, int first, int count);
    platform::LRESULT OnGetSeriesDicomFiles(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnGetSeriesDicomFilesFirstOnly(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnGetStudyDicomFiles(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnGetStudyDicomKeyImageFiles(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnGlobbConflictForVariousServers(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnUpdateDicomFiles(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnGetRegularImagesSeriesCount(platform::WPARAM wParam, platform::LPARAM lParam);
    std::unique_ptr<AImage> CreateImageAndLoadMetainfo(const CGlobbItem& record);
    // The network layer's push (tests script it); none: NetManager::Push.
    using PushFunction = std::function<unsigned(const std::string&, std::unique_ptr<CDownloadItem>, int, bool)>;
    void SetPushFunction(PushFunction push) { m_PushFunction = std::move(push); }
    // Balloon notices (BaseFrameBalloon.cpp). Any thread.
    static bool IsBalloonTipsEnabled();
    // A message box's replacement: a notice over `window` (the active window without one) when
    // notices are on, else the box itself. The result is the box's answer, IDOK for a notice;
    // 0 for an empty text, which is not shown.
    static int BalloonMessageBox(unsigned flags, const std::string& title, const std::string& text, QWidget* window);
    static int BalloonMessageBoxRes(unsigned flags, int titleId, int textId, QWidget* window);
    // The program's texts of the string ids the notices use; empty for an unknown id.
    static std::string LoadResourceString(int id);
    // Two monitors exchange their patients with the layouts they show (lParam the other
    // CBaseFrame*; BaseFrameSwap.cpp).
    platform::LRESULT OnSwapPatients(platform::WPARAM wParam, platform::LPARAM lParam);
    // Selects the patient (by identity key; empty: the first patient holding the study) in the
    // frame's patient list and opens the study of that key (empty: none) on this frame.
    void SelectStudyById(const std::string& patientId, const std::string& studyId);
    // "Clone series": a second window on the selected series, behind it (BaseFrameSwap.cpp).
    void OnCloneseries();
    platform::LRESULT OnOpenSimpleHangingData(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnLinkageHangingData(platform::WPARAM wParam, platform::LPARAM lParam);
    void LinkAutoAll(int first, int second);
    void OnUpdateLinkAutoAll(platform::ui::CmdUI& ui);
    void OnUpdateLinkNoScout(platform::ui::CmdUI& ui);
    // The compression type 0-4 of later image requests ("Fast" .. "Dicom"); the queued downloads
    // are dropped and the lists reloaded even when the type does not change (BaseFrameCompress.cpp).
    void SetCompressQuality(int quality);
    void OnUpdateCompressQuality(platform::ui::CmdUI& ui, int quality);
    static constexpr int ID_CLONESERIES = 34191;
    static constexpr int ID_COMPRESS_DICOM = 32789;  // .. 32793 "Fast": types 4 .. 0

private:
    void RegisterOpenPathHandlers();
    void RegisterOpenPathCommands();
    // The split's instance numbers: images of later windows of the group take the numbers the
    // earlier windows' images of the same name key have.
    static void CopyGroupInstanceNumbers(const std::vector<AWindow*>& windows);
    // The site and order origin of a study copy from its order file, when the patient has orders
    // and the study names neither; then the site's description from the study's server.
    static void ApplyStudyOrderFile(AStudy& study, const APatient& patient);
    unsigned PushImageRequest(const std::string& server, std::unique_ptr<CDownloadItem> item, int priority, bool head);
    PushFunction m_PushFunction;
    // (END open path)

    // ---- search on the frame, patient lists, favourite searches -------------------------------
    // (BEGIN search and patient lists: BaseFrameSearch.cpp, BaseFramePatientLists.cpp,
    // BaseFrameFavorites.cpp)
public:
    static constexpr platform::UINT kFavoriteDefaultId = 34209;
    static constexpr platform::UINT kFirstFavoriteId = 34210;
    static constexpr platform::UINT kLastFavoriteId = 34239;
    void OnSearchbutton();
    void OnSearchLocalOnly();
    void OnRepeatLastSearch();
    void GetQueryParameters(GlobaQueryParameters& query);
    void SearchSendtoServer(GlobaQueryParameters& query);
    platform::LRESULT OnServerSearchPatient(platform::WPARAM wParam, platform::LPARAM lParam);
    // Study-list requests to the frame's servers; `reply` -1 for the default reply. False when a
    // server refused its request (the others still got theirs).
    bool GetGlobAFiles(APatient* patient, bool refresh, int reply, bool quiet);
    // A copy of the study-list request `templ` to every visible server, in list order; the
    // number the network layer took.
    static int PushStudyListRequests(const std::vector<ServerInfo>& servers, const CDownloadItem& templ);
    platform::LRESULT OnGetGlobAForSecondaryServers(platform::LPARAM patient);
    platform::LRESULT OnLoadPatientListMult(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnCancelLoadPatientList();
    void OnViewAllStudies();
    bool OnDoFilterUncached(int state) const;
    bool IsSearchingNow() const;
    bool IsSearchEnabled() const { return m_bSearchEnabled; }
    const GlobaQueryParameters& GetCurrentQuery() const { return m_QueryParameters; }
    CSearchProgressDlg* GetSearchProgressDlg() const { return m_SearchProgressDlg.get(); }
    // The server update messages ask for list refreshes; each reload answers one.
    void AddListRefreshPending(int count) { m_nListRefreshPending += count; }
    int GetListRefreshPending() const { return m_nListRefreshPending; }
    platform::LRESULT OnLoadPatientList(platform::WPARAM wParam, platform::LPARAM lParam);
    bool LoadPatientDataFromFile();
    bool loadDataIntoListCtrl();
    platform::LRESULT OnReLoadPatientList(platform::WPARAM wParam, platform::LPARAM lParam);
    bool UpdatePatientDataFromFile(const CObjID& patient);
    platform::LRESULT OnUpdatePatientList(std::unique_ptr<APatient> patient);
    void OnRefreshPatientList();
    platform::LRESULT OnStudyListDownloadedAllCallback(int state, std::unique_ptr<CGlobbItem> record);
    // A status-change request for the study; false when it could not be handed to the network.
    bool OnChangeStudyStatus(const ServerInfo& server, const AStudy& study, const std::string& status, bool flag,
                             int commandCode);
    platform::LRESULT OnReloadLists(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnStudyListSelectionChanged();
    // Appends copies of the studies of the study view's other patients to `target`, when
    // `patient` is one of them.
    void OnAddExtraStudiesFromStudyList(APatient* target, const APatient* patient);
    void OnPatientListFilterOptions();
    // The cache dialog in mode 1 (verify) or 2 (scan for new images), then every frame's
    // repeated search.
    void OnVerifyLocalCache();
    void OnScanLocalCache();
    void InvalidateAllStudyList();
    void ReCreateFavoriteSearchMenuItems();
    void ReCreateFavoriteSearchesForAllMonitors();
    void OnChooseFavoriteSearchItem(platform::UINT id);
    void OnUpdateFavoriteSearchItem(platform::ui::CmdUI& ui);
    platform::ui::Menu* FavoritesPopup();

private:
    void RegisterSearchHandlers();
    void RegisterPatientListHandlers();
    void RegisterFavoriteSearchHandlers();
    CSearchToolBar* SearchBar() const;
    void EndSearch();
    std::vector<std::string> ListServerOrder() const;
    void CountListRows();
    bool MarkStudyDelivered(const CGlobbItem& record, AStudy* open);
    // The source of the frame's list loads: the medium in DICOMDIR mode.
    MediaSourceInfo ListSource() const;
    // Asks the cache thread for the states of the patients' studies that have none yet.
    void RequestMissingStudyStates(const Allpatients& patients);
    void RunLocalCacheDialog(int mode);
    bool RefreshSelectedPatient(APatient* patient, const CDownloadItem& templ, int reply);
    void RunFavoriteSearch(std::size_t index);
    void SendFavoriteSearch(GlobaQueryParameters& search);
    std::unique_ptr<CSearchProgressDlg> m_SearchProgressDlg;
    // (END search and patient lists)

    // ---- server update messages, studies opened for server messages, DICOMDIR modes ----------
    // (BEGIN update messages and DICOMDIR: BaseFrameUpdates.cpp, BaseFrameServerStudies.cpp,
    // BaseFrameDicomDir.cpp)
public:
    // After a log-in or "back to server": one update request for each server of the frame that
    // accepts updates and has no request outstanding (JSON servers keep asking, HTTP servers get
    // this one). The number of requests pushed.
    int StartUpdateMessages() override;
    // The answer of an update request: the server record it went to (null: none) and the
    // messages, which the handler frees. 0; 1 without a server or after a failure.
    platform::LRESULT OnUpdateMessage(const ServerInfo* server, std::unique_ptr<VostWorksMessageList> list);
    // Studies whose status changed on this machine (flags 2: statuses changed).
    struct LocalUpdateRecord {
        std::vector<std::string> unused;
        std::vector<std::string> studyKeys;
        std::vector<std::string> serverNames;
    };
    platform::LRESULT OnLocalUpdateMessage(platform::WPARAM flags, std::unique_ptr<LocalUpdateRecord> record);
    // A file the upload queue delivered to the archive: 0 removed or not there, 1 kept.
    platform::LRESULT OnRemoveDcmSentToArchive(platform::WPARAM flag, const std::string* path);
    // True while a request of the server's chain is outstanding.
    bool IsUpdateRequestPending(const std::string& nickname) const;
    // The studies asked for by a server message (BaseFrameServerStudies.cpp).
    void RequestOpenStudyByKey(const std::string& originKey, const std::string& studyKey, const ServerInfo& server);
    void LoadRadilogistsStudiesGLOBA(const ServerInfo& server);
    // The answers of those requests: the study found by its key, the study's data, the work list.
    platform::LRESULT OnGlobaStudy(const ServerInfo& server, const std::string& studyKey);
    platform::LRESULT OnGlobaStudies(const ServerInfo& server, const std::string& identityKey);
    platform::LRESULT OnLoadRadiologistStudies(const ServerInfo& server);
    // Hands the studies of the file to the frame's prefetch: 0 when it cannot be started, else 1.
    int StartBatchLoading(std::unique_ptr<GLOBAFile> file);
    CBatchLoading* GetBatchLoading() const { return m_pBatchLoading.get(); }
    // The DICOMDIR modes (BaseFrameDicomDir.cpp).
    bool IsDicomDirMedia() const { return m_bDicomdirMedia; }
    CDicomDir& GetDicomDir() { return m_DicomDir; }
    void OnShowHideDicomdir();
    void OnShowHideDicomdirReadOnly();
    void OnUpdateShowHideDicomdir(platform::ui::CmdUI& ui);
    void OnUpdateShowHideDicomdirReadOnly(platform::ui::CmdUI& ui);
    void OnAddSeriesToDicomdir();
    void OnRemoveSeriesFromDicomdir();
    void OnSaveCDDVDContent();
    void OnUpdateSaveCDDVDContent(platform::ui::CmdUI& ui);
    platform::LRESULT OnSendSeriesToDicomdir(const CASeriesArray* series, CBaseFrame* target);
    platform::LRESULT OnSendStudyToDicomdir(AStudy* study, CBaseFrame* target);
    platform::LRESULT OnDicomdirInfoSize(platform::WPARAM high, platform::LPARAM low);
    // The export size the information view last showed, in bytes.
    std::uint64_t GetDicomdirShownSize() const { return m_nDicomdirShownSize; }
    // The first frame in DICOMDIR mode; null when none is.
    CBaseFrame* FindDicomDirFrame();
    // The live frame a message's target names (the frame, its frame link or its image frame).
    CBaseFrame* DicomDirTargetFrame(platform::LPARAM target);

private:
    void RegisterUpdateMessageHandlers();
    void RegisterDicomDirHandlers();
    void RegisterServerStudyHandlers();
    // The frame's record of a server by its nickname; false when the frame lists none.
    bool FindServerStudiesServer(const std::string& nickname, ServerInfo& server) const;
    // Pushes the server's next update request; false when the network layer refused it.
    bool PushUpdateRequest(const ServerInfo& server);
    void EndUpdateChains() { m_UpdateChains.clear(); }
    // Per frame (its place in AllFrames) the changed studies it shows: identity key to the
    // 1-based place of the message in its list, a later message replacing an earlier one.
    using ChangedStudies = std::map<std::size_t, std::map<std::string, int>>;
    void HandleStudyUpdate(const ServerInfo& server, const VostWorksMessage& message, int position,
                           ChangedStudies& changed);
    void HandleServerCommand(const ServerInfo& server, const VostWorksMessage& message);
    void HandleRemoteThumbnail(const VostWorksMessage& message);
    void HandleSiteChange(const VostWorksMessage& message);
    // The update requests outstanding, by server nickname (lower case); the request's wParam is
    // the chain's token, so that an answer never points into a server list since replaced.
    std::map<std::string, platform::WPARAM> m_UpdateChains;
    platform::WPARAM m_nLastUpdateToken = 0;
    std::unique_ptr<CBatchLoading> m_pBatchLoading;
    std::uint64_t m_nDicomdirShownSize = 0;
    // (END update messages and DICOMDIR)

    // ---- the network queue and options sheets (BaseFrameQueueSheets.cpp) -----------------------
    // (BEGIN queue and options sheets)
public:
    // A sheet has no template of its own; these ids name the two sheets to the dialog hook.
    static constexpr int kNetworkQueueSheetId = 9101;
    static constexpr int kOptionsSheetId = 9102;
    // The modal "Network Queue" sheet; tab 1 (an automatic request) also restarts the 30-second
    // timer after which a further automatic request may show it again.
    void ShowNetworkQueueStats(int tabNumber);
    // The modal "Options" sheet: tab 11 starts on "Show Options", tab 4 on "Window Level
    // Presets", any other on "General".
    void ShowOptions(int tabNumber);
    void OnUpdateCDExportData(CDataFromINI::CExportToCDData exportToCDData, bool isLogin);
    void OnNetworkQueue();
    void OnOptions();
    bool IsNetworkQueueShown() const { return m_bNetworkQueueShown; }

private:
    void RegisterQueueSheetCommands();
    platform::ui::PropertySheet* m_pNetworkQueueSheet = nullptr;  // the open sheet; not owned
    // (END queue and options sheets)

protected:
    // Makes one view as a child of `parent`; null when it cannot be made.
    virtual QWidget* CreateFormView(FrameView kind, QWidget* parent);

    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;

private:
    void RegisterMessageHandlers();
    void RegisterCommands();
    void DestroyViews();
    void RegisterStateHandlers();
    // The delete step of every cache-clearing command: the cached files and rows, then the frames.
    void ClearCacheStep(const std::string& patientKey, const std::string& studyKey);
    // Makes the view of `kind` and keeps it when it is of type T; null (and nothing kept) else.
    template <class T>
    T* MakeView(FrameView kind, QWidget* parent)
    {
        QWidget* made = CreateFormView(kind, parent);
        T* view = dynamic_cast<T*>(made);
        if (view == nullptr)
            delete made;
        return view;
    }
    void OnActivate();
    void BringPatientContextInLine();
    void ArrangeListViews(int mode, int width, int height, int top);
    void ArrangeLightBoxViews(int mode, int width, int height, int top);
    void UpdateMenusForMode();
    void ShowNotice(const std::string& text, const MessageData& data);
    std::uint32_t Now() const;
    void SetCineTopMost(bool topMost);

    // ---- the members, in the order of the frame's data model ------------------------------------
    int m_nMonitor = 0;
    bool m_bDicomdirMode = false;
    bool m_bDicomdirMedia = false;
    AccessionSearch m_Accession;  // the accession pair: flag first, text after it
    int m_nViewMode = 1;
    int m_nPrevViewMode = 4;
    int m_nArrangedViewMode = 0;
    bool m_bSearchLocal = false;
    bool m_bSearchEnabled = true;
    bool m_bSearching = false;
    bool m_bStudyListShown = true;
    bool m_bReloadStudyList = false;
    bool m_bBrowserStudyListHidden = false;
    int m_nListRefreshPending = 0;
    CPatientFormView* m_pPatientView = nullptr;  // child of the central widget
    CStudyFormView* m_pStudyView = nullptr;      // child of the central widget
    std::unique_ptr<CImageFrame> m_pImageFrame;
    CReportFormView* m_pReportView = nullptr;
    COrderFormView* m_pOrderView = nullptr;
    CMonitorSelectionFormView* m_pMonitorView = nullptr;
    QWidget* m_pDicomdirInfoView = nullptr;
    CDicomDirProgressDlg* m_pDicomdirProgressDlg = nullptr;  // not owned: the open dialog's
    CFloatingReport m_FloatingReport;                        // made over the frame when a report is first shown
    CFloatingOrder m_FloatingOrder;
    CDicomDir m_DicomDir;
    std::vector<ServerInfo> m_Servers;
    bool m_bAcceptUpdateMessages = true;
    bool m_bReloadListsPending = false;
    std::unique_ptr<CSplashDlg> m_splashDlg;
    // The identity keys (StudyKey) of the studies the report and order panes show, looked up
    // in the patient list when needed, so that a list reload cannot leave them dangling.
    std::string m_pReportStudy;
    std::string m_pOrderStudy;
    bool m_bKeyImagesShown = false;
    CVostStatusBar* m_StatusBar = nullptr;      // child of the status bar
    CSearchToolBar* m_SearchToolBar = nullptr;  // child of the central widget
    int m_nLastCx = 0;
    int m_nLastCy = 0;
    struct SavedViewState {
        bool restorePending = false;
        int viewMode = 1;
        int selectedRow = -1;
        bool reportShown = false;
        bool orderShown = false;
        bool searchLocal = false;
    } m_SavedViewState;
    std::map<std::string, MessageData> m_PendingMessages;
    int m_nPendingMessages = 0;
    bool m_bMessageBoxShowing = false;
    std::unique_ptr<CFullScreenWindow> m_pFullScreenWnd;
    bool m_bNetworkQueueShown = false;
    std::vector<AWindow*> m_OverlayWindows;
    GlobaQueryParameters m_QueryParameters;
    GlobaQueryParameters m_LastQueryParameters;
    bool m_bServerSearchDone = false;
    bool m_bSavedServerSearchDone = false;
    std::string m_strSavedPatientKey;
    std::string m_strSavedStudyKey;
    bool m_bUrlMode = false;
    // The ids of the command batches started on this frame and not yet ended; the batch
    // registry owns the batches, so a completion that arrives after the frame is gone finds none.
    std::vector<std::uint64_t> m_PendingCommands;

    // ---- the frame's own state beside the data model --------------------------------------------
    bool m_bOnline = false;
    std::vector<std::string> m_SearchServerNames;
    bool m_bLocalOnlyShown = false;
    std::vector<std::string> m_SetUpCalls;
    std::string m_strColumnSet;
    std::string m_strColumnSetCD;
    int m_nStudyListSort = 2;
    int m_nPatients = 0;
    int m_nStudies = 0;
    int m_nPrepareExits = 0;
    int m_nArrangeCount = 0;
    bool m_bDownloading = false;  // the status bar shows the monitor's downloads
    bool m_bCreated = false;
    bool m_bToolbarMade = false;
    bool m_bMultilineToolbar = false;
    bool m_bCineHeldBack = false;
    TickClock m_TickClock;
    platform::ui::Menu m_Menu;     // menu 128 or 405 with the frame's run-time changes
    platform::ui::Menu m_BarMenu;  // what the Qt menu bar shows: m_Menu without its right-aligned items
    platform::ui::CommandTarget m_Commands;
    std::unique_ptr<platform::ui::CommandRouter> m_Router;
    platform::ui::AcceleratorTable* m_pAccelerators = nullptr;  // child of the frame
    platform::ui::AcceleratorTable* m_pImageKeys = nullptr;     // child of the frame: the plain keys
    QWidget* m_pCorner = nullptr;                               // the menu bar's corner buttons
    std::unique_ptr<platform::MessageWindow> m_Messages;

    // ---- command batches and thumbnails ---------------------------------------------------------
    void InstallBatchHandlers();
    void FreeBatches();
    CFrameBatchRunner m_BatchRunner{*this, m_PendingCommands};
    CFrameShowOperations m_ShowOperations{this};
    // ---- end of command batches and thumbnails --------------------------------------------------

    // ---- state, closing, cache clearing and marks -------------------------------------------------
    int m_nCacheUpdateRequests = 0;
    int m_nCloseAlls = 0;
    int m_nRowRedraws = 0;
};
