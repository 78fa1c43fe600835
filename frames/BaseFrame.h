#pragma once
// CBaseFrame: the top-level window of one monitor.
//
// STAND-IN: the window shows its title, a menu with Login, Work offline, Change Password and Exit and one status line (server,
// user, on-line state and the counts of its search's study list); its search is the thin
// search. The members the application shell calls are the frame's own and stay when the frame
// gets its views, toolbars and image frame.

#include "app/AppFrame.h"
#include "frames/BaseFrameCommands.h"
#include "frames/BatchFrame.h"
#include "frames/FrameBatchRunner.h"
#include "frames/ShowOperationsStandIn.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/ImageFrameOwner.h"
#include "platform/Window.h"

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class CVostStatusBar;
class QLabel;

class CBaseFrame : public QMainWindow, public AppFrame, public CImageFrameOwner, public BatchFrame {
    Q_OBJECT
public:
    static constexpr int ID_LOGIN = 32784;
    static constexpr int ID_CHANGEPASSWORD = 32794;
    static constexpr int ID_WORK_OFFLINE = 34172;
    static constexpr int ID_APP_EXIT = 57665;

    explicit CBaseFrame(int monitorIndex);
    ~CBaseFrame() override;

    std::vector<ServerInfo>& GetServerList() override { return m_ServerList; }
    std::vector<std::string>& GetSearchServerNames() override { return m_SearchServerNames; }
    void SetOnline(bool online) override { m_bOnline = online; }
    bool IsOnline() const override { return m_bOnline; }
    int GetMonitorIndex() const override { return m_nMonitorIndex; }
    QWidget* GetWindow() override { return this; }
    void Place(int x, int y, int width, int height, bool show) override;
    void SetUrlMode(bool urlMode) override { m_bUrlMode = urlMode; }
    void StartSearch(const std::string& queryText) override;
    void UpdateFrameTitles() override;
    void OnUpdateCommandLine(bool raised) override;
    void PrepareExit() override;
    CImageFrame* GetImageFrame() override { return m_pImageFrame.get(); }
    bool IsDicomDirMode() const override { return false; }
    CVostStatusBar* GetStatusBar() const { return m_pStatusBar; }
    int GetPrepareExitCount() const { return m_nPrepareExits; }

    // What the image frame asks of its monitor frame: neutral answers until the frame has its
    // views.
    platform::WindowHandle GetOwnerHandle() const override { return m_Messages->Handle(); }
    QWidget* GetOwnerWidget() const override { return const_cast<CBaseFrame*>(this); }
    bool IsDicomDirReadOnly() const override { return false; }
    int GetViewMode() const override { return 0; }
    std::vector<int> GetCustomActionIds() const override { return {}; }
    void BuildWindowLevelSubMenu(platform::ui::Menu& /*menu*/) override {}
    void RemoveTrueSizeOriginalItem(platform::ui::Menu& /*menu*/) override {}
    int FindStudyDownloadedStateByID(const std::string& /*studyKey*/) override { return -1; }

    // STAND-IN: the frame has no views yet; it records what the log-in's set-up asked of them.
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
    bool HasSearchedServer() const { return m_bHasSearchedServer; }
    bool IsLocalOnlyCheckShown() const { return m_bLocalOnlyShown; }

    // The counts of the last search's study list.
    int GetPatientCount() const { return m_nPatients; }
    int GetStudyCount() const { return m_nStudies; }
    int GetPendingSearches() const { return m_nPending; }
    std::string GetStatusText() const;
    // The menu commands.
    void OnCommand(int id);

    // ---- command batches and thumbnails (frames/BaseFrameBatches.cpp, BaseFrameThumbnails.cpp) ----
    // The frame takes the batch, lists its id and posts it to itself; returns the id.
    std::uint64_t StartProcessCommands(std::unique_ptr<CBaseFrameCommands> batch);
    platform::LRESULT OnStartProcessCommands(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnProcessCommands(platform::WPARAM wParam, platform::LPARAM lParam);
    void FreeCommands(std::uint64_t id);
    void CancelPendingDisplayCommands();
    const std::vector<std::uint64_t>& GetPendingCommands() const { return m_PendingCommands; }
    platform::LRESULT OnUpdateThumbnailImage(platform::WPARAM wParam, platform::LPARAM lParam);
    // What the steps of a batch ask of the frame.
    platform::WindowHandle GetBatchWindow() const override { return m_Messages->Handle(); }
    bool IsApplicationOnline() const override;
    bool IsApplicationCDMode() const override;
    bool IsSearchLocal() const override { return m_bLocalSearchMode; }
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
    // ---- end of command batches and thumbnails ----

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnLoadPatientList(bool success);

    int m_nMonitorIndex;
    bool m_bOnline = false;
    bool m_bUrlMode = false;
    std::vector<ServerInfo> m_ServerList;
    std::vector<std::string> m_SearchServerNames;
    int m_nPending = 0;
    bool m_bHasSearchedServer = false;
    bool m_bLocalSearchMode = false;
    bool m_bLocalOnlyShown = false;
    std::vector<std::string> m_SetUpCalls;
    std::string m_strColumnSet;
    std::string m_strColumnSetCD;
    int m_nStudyListSort = 2;
    int m_nPatients = 0;
    int m_nStudies = 0;
    QLabel* m_Status = nullptr;
    CVostStatusBar* m_pStatusBar = nullptr;
    int m_nPrepareExits = 0;
    std::unique_ptr<platform::MessageWindow> m_Messages;
    std::unique_ptr<CImageFrame> m_pImageFrame;

    // ---- command batches and thumbnails ----
    void InstallBatchHandlers();
    void FreeBatches();
    std::vector<std::uint64_t> m_PendingCommands;  // ids of the batches started here, not yet freed
    CFrameBatchRunner m_BatchRunner{*this, m_PendingCommands};
    CRecordingShowOperations m_ShowOperations;
    bool m_bReloadListsPending = false;
    bool m_bReloadStudyList = false;
    // ---- end of command batches and thumbnails ----
};
