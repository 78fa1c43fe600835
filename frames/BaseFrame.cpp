#include "frames/BaseFrame.h"

#include "app/ContextHelper.h"
#include "app/VostStatusBar.h"
#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "frames/ThinSearch.h"
#include "model/APatient.h"
#include "model/Allpatients.h"
#include "net/DownloadManager.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

QString FrameQText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

CBaseFrame::CBaseFrame(int monitorIndex) : m_nMonitorIndex(monitorIndex)
{
    setObjectName(monitorIndex == 0 ? "main_frame" : "monitor_frame");
    QMenu* file = menuBar()->addMenu("&File");
    QAction* login = file->addAction("&Login");
    login->setData(ID_LOGIN);
    login->setObjectName("menu_login");
    connect(login, &QAction::triggered, this, [this] { OnCommand(ID_LOGIN); });
    QAction* workOffline = file->addAction("&Work offline");
    workOffline->setData(ID_WORK_OFFLINE);
    workOffline->setObjectName("menu_work_offline");
    connect(workOffline, &QAction::triggered, this, [this] { OnCommand(ID_WORK_OFFLINE); });
    QAction* changePassword = file->addAction("Change &Password");
    changePassword->setData(ID_CHANGEPASSWORD);
    changePassword->setObjectName("menu_change_password");
    connect(changePassword, &QAction::triggered, this, [this] { OnCommand(ID_CHANGEPASSWORD); });
    file->addSeparator();
    QAction* exit = file->addAction("E&xit");
    exit->setData(ID_APP_EXIT);
    exit->setObjectName("menu_exit");
    connect(exit, &QAction::triggered, this, [this] { OnCommand(ID_APP_EXIT); });

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    m_Status = new QLabel(central);
    m_Status->setObjectName("frame_status");
    m_Status->setFont(QFont("Arial", 12));
    layout->addWidget(m_Status);
    layout->addStretch();
    setCentralWidget(central);

    m_pStatusBar = new CVostStatusBar(this);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(m_pStatusBar, 1);

    m_Messages = std::make_unique<platform::MessageWindow>(this);
    m_Messages->OnMessage(RWM_LOAD_PATIENT_LIST_MSG(), [this](platform::WPARAM wParam, platform::LPARAM) {
        OnLoadPatientList(wParam != 0);
        return platform::LRESULT{0};
    });
    InstallBatchHandlers();
    // The image frame's window waits hidden until the frame shows images.
    if (CVostViewApp* app = GetVostViewApp()) {
        m_pImageFrame = std::make_unique<CImageFrame>(app->GetScoutLines());
        if (!m_pImageFrame->Create(this))
            m_pImageFrame.reset();
    }
    UpdateFrameTitles();
}

CBaseFrame::~CBaseFrame()
{
    FreeBatches();
    m_pImageFrame.reset();
    m_Messages.reset();
}

void CBaseFrame::Place(int x, int y, int width, int height, bool show)
{
    setGeometry(x, y, width, height);
    if (show)
        this->show();
}

void CBaseFrame::StartSearch(const std::string& queryText)
{
    m_bHasSearchedServer = m_bHasSearchedServer || !m_ServerList.empty();
    m_nPatients = 0;
    m_nStudies = 0;
    m_nPending +=
        RunThinSearch(m_ServerList, queryText, m_nMonitorIndex, m_Messages->Handle(), RWM_LOAD_PATIENT_LIST_MSG());
    UpdateFrameTitles();
}

void CBaseFrame::OnLoadPatientList(bool /*success*/)
{
    try {
        if (m_nPending > 0)
            --m_nPending;
        std::vector<std::string> order;
        for (const ServerInfo& server : m_ServerList)
            order.push_back(server.nickname);
        Allpatients list;
        list.OpenPatientListByGlobA(m_nMonitorIndex, nullptr, "", order, CObjID(), true);
        m_nPatients = static_cast<int>(list.patients.size());
        m_nStudies = 0;
        for (const auto& patient : list.patients)
            m_nStudies += static_cast<int>(patient->studies.size());
        m_pStatusBar->SetPatientsStudiesText(m_nPatients, m_nStudies);
        UpdateFrameTitles();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnLoadPatientList - %s", error.what());
    }
}

std::string CBaseFrame::GetStatusText() const
{
    const CVostViewApp* app = GetVostViewApp();
    const std::string server = m_SearchServerNames.empty()
                                   ? (m_ServerList.empty() ? std::string() : m_ServerList.front().nickname)
                                   : m_SearchServerNames.front();
    const std::string user = app != nullptr ? app->GetUserName() : std::string();
    return StrFormat("Server: %s   User: %s   %s   Patients: %d   Studies: %d", server.c_str(), user.c_str(),
                     m_bOnline ? "On-line" : "Off-line", m_nPatients, m_nStudies);
}

void CBaseFrame::UpdateFrameTitles()
{
    std::string title = StrFormat("%s %s", CVostViewApp::kProductName, CVostViewApp::kVersionText);
    if (!m_SearchServerNames.empty())
        title += " - " + m_SearchServerNames.front();
    title += GetContextHelper().TitleSuffix();
    setWindowTitle(FrameQText(title));
    if (auto* workOffline = findChild<QAction*>("menu_work_offline"))
        workOffline->setText(m_bOnline ? "&Work offline" : "&Back to server");
    m_Status->setText(FrameQText(GetStatusText()));
    m_pStatusBar->m_SearchServerNames = m_SearchServerNames;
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
}

void CBaseFrame::UpdateMonitorButtons()
{
    m_SetUpCalls.push_back("UpdateButtonStates");
}

void CBaseFrame::SortPatientList(int column, bool control, bool toggle)
{
    m_SetUpCalls.push_back(StrFormat("SortList %d %d %d", column, control ? 1 : 0, toggle ? 1 : 0));
}

void CBaseFrame::PostLoadPatientList(bool online)
{
    m_SetUpCalls.push_back(StrFormat("RWM_LOAD_PATIENT_LIST_MSG %d", online ? 1 : 0));
    platform::PostMessage(m_Messages->Handle(), RWM_LOAD_PATIENT_LIST_MSG(), online ? 1 : 0, 0);
}

void CBaseFrame::SetLocalSearchMode(bool local)
{
    m_bLocalSearchMode = local;
    m_SetUpCalls.push_back(StrFormat("LocalSearchMode %d", local ? 1 : 0));
}

void CBaseFrame::ClearHasSearchedServer()
{
    m_bHasSearchedServer = false;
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
    m_strColumnSet = normal;
    m_strColumnSetCD = disc;
    m_SetUpCalls.push_back("ApplyColumnSet " + normal + "|" + disc);
}

void CBaseFrame::ResetColumnsWidthDef()
{
    m_SetUpCalls.push_back("resetColumnsWidthDef");
}

void CBaseFrame::SetStudyListSort(int sort)
{
    m_nStudyListSort = sort;
    m_SetUpCalls.push_back(StrFormat("StudyListSort %d", sort));
}

void CBaseFrame::ShowLocalOnlyCheck(bool show)
{
    m_bLocalOnlyShown = show;
    m_SetUpCalls.push_back(StrFormat("ShowLocalOnlyCheck %d", show ? 1 : 0));
}

void CBaseFrame::OnCommand(int id)
{
    CVostViewApp* app = GetVostViewApp();
    if (id == ID_LOGIN && app != nullptr) {
        // A new log-in breaks the current connection: queued transfers would be lost.
        if (app->ConfirmStopDownloads(false))
            app->Login(false);
        return;
    }
    if (id == ID_WORK_OFFLINE && app != nullptr) {
        // The frame's on-line flag decides the way; a failed re-login runs the full login.
        if (!app->ReLogin(this, !m_bOnline))
            app->Login(false);
        return;
    }
    if (id == ID_CHANGEPASSWORD && app != nullptr) {
        app->OnChangePasswordCommand(this);
        return;
    }
    if (id == ID_APP_EXIT) {
        if (app != nullptr)
            app->OnExitCommand();
        else
            close();
    }
}

void CBaseFrame::closeEvent(QCloseEvent* event)
{
    if (m_nMonitorIndex == 0) {
        if (CVostViewApp* app = GetVostViewApp()) {
            // A close from the window manager is the Exit command, with its question.
            if (!app->IsExiting())
                app->OnExitCommand();
            if (!app->IsExiting()) {
                event->ignore();
                return;
            }
            app->ClearCachedStudiesOnExit();
        }
    }
    event->accept();
}
