/*
 * Runs the main window, the frame of monitor 0, and installs the factory that creates it and the
 * frames of the other monitors. Toolkit signals and registered messages arrive here and are passed
 * on to all frames: activation, minimizing, a changed patient context. A second start's command
 * line is compared with the remembered one, may switch the session, and then starts a search
 * through the same window messages. Closing stores the floating windows' places and ends the
 * program. The workspaces' list of frames must follow each frame made and the main frame's end.
 */
#include "frames/MainFrame.h"

#include "app/CommandLineHandler.h"
#include "app/ContextHelper.h"
#include "app/OpenStudyInUrlModeDlg.h"
#include "app/PatientContextHandler.h"
#include "app/UserContextHandler.h"
#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "display/PlayCineCtrl.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "frames/FrameSearchMessages.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/MFCQuilToolbar.h"
#include "imageframe/Workspaces.h"
#include "platform/Notice.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QWindowStateChangeEvent>

#include <vector>

namespace {

void MainFrameSetCineTopMost(bool topMost)
{
    PlayCineCtrl& cine = PlayCineCtrl::Instance();
    if (!cine.IsCreated())
        return;
    if (QDialog* dialog = cine.Dialog()) {
        // Changing a window flag makes Qt hide the window, so its visibility is read beforehand
        // and a visible dialog is shown again afterwards.
        const bool visible = dialog->isVisible();
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
        if (visible)
            dialog->show();
    }
}

CDataFromINI::Rect MainFrameRectOf(const QWidget& window)
{
    const QRect rect = window.frameGeometry();
    // Right and bottom lie one past the last pixel: left 100 and width 300 give 400, where
    // QRect::right() would give 399.
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

}  // namespace

CMainFrame::CMainFrame() : CBaseFrame(0)
{
    CreateDataFromINI();
    m_AutoBackup.Start();
    // Starting from inactive, the first activation signal counts as a change and is handled by
    // OnActivateApp.
    m_bAppActive = 0;
    // The application's activation comes from the toolkit, not from a message to this window.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { OnActivateApp(state == Qt::ApplicationActive); });
    Messages().OnMessage(RWM_PATIENT_CONTEXT_UPDATED_MESSAGE(),
                         [this](platform::WPARAM, platform::LPARAM) { return OnUpdatePatientContext(); });
    RegisterQueueHandlers();
    GetContextHelper().SetMainWindow(Messages().Handle());
    if (const CommandLineHandler* handler = GetCommandLineHandler()) {
        // Text and parsed values are both kept: OnUpdateCommandLine compares a later start with
        // the values and can restore the handler from the text.
        m_strCommandLineText = handler->m_strCommandLine;
        m_CommandLine = GetParsedCommandLineValues();
    }
}

CMainFrame::~CMainFrame()
{
    // The helper is cleared only if it still points to this window, so another window registered
    // since then is left alone.
    if (GetContextHelper().GetMainWindow() == Messages().Handle())
        GetContextHelper().SetMainWindow(platform::WindowHandle{});
    // The backup worker ends before the frame's parts go.
    m_AutoBackup.Stop();
    // The workspaces keep no pointer to a frame that is gone.
    if (CVostViewApp* app = GetVostViewApp()) {
        std::vector<CImageFrameOwner*> owners;
        // AllFrames can still list this frame while it is being destroyed, hence the explicit
        // exclusion.
        for (CBaseFrame* one : AllFrames())
            if (one != this)
                owners.push_back(one);
        app->GetWorkspaces().SetFrames(std::move(owners));
    }
}

void CMainFrame::OnActivateApp(bool active)
{
    try {
        const int flag = active ? 1 : 0;
        // Qt's inactive, hidden and suspended states all arrive as not active, so moving between
        // them changes nothing. m_nActivateApp counts real changes in both directions.
        if (flag == m_bAppActive)
            return;
        m_bAppActive = flag;
        ++m_nActivateApp;
        // The cine dialog stays above other windows only while the application is active;
        // otherwise it would cover other programs.
        MainFrameSetCineTopMost(active);
        if (active)
            return;
        for (CBaseFrame* frame : AllFrames()) {
            if (CImageFrame* images = frame->GetImageFrame(); images != nullptr && images->GetMyToolbar() != nullptr)
                images->GetMyToolbar()->CloseButtonMenus(-1);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CMainFrame::OnActivateApp - %s", error.what());
    }
}

void CMainFrame::OnMainWindowShown(bool minimized)
{
    CVostViewApp* app = GetVostViewApp();
    // The range below needs a reference in both cases, and a vector of unique_ptr cannot be
    // copied; this empty one serves when there is no application.
    static const std::vector<std::unique_ptr<QWidget>> kNoCovers;
    for (const std::unique_ptr<QWidget>& cover : app != nullptr ? app->GetCoverWindows() : kNoCovers) {
        if (cover == nullptr)
            continue;
        if (minimized) {
            cover->hide();
        } else {
            cover->show();
            // Showing a window can bring it to the front, so each cover is pushed behind the
            // others right after.
            cover->lower();
        }
    }
    for (CBaseFrame* frame : AllFrames()) {
        CSearchTabWindow* panel = frame->GetSearchPanel();
        if (panel == nullptr)
            continue;
        if (minimized) {
            panel->hide();
        } else {
            // Back on screen, the search tab does not take the focus from the main window.
            const bool without = panel->testAttribute(Qt::WA_ShowWithoutActivating);
            panel->setAttribute(Qt::WA_ShowWithoutActivating, true);
            panel->show();
            // The earlier value is put back, so later shows of the panel activate it or not as
            // before.
            panel->setAttribute(Qt::WA_ShowWithoutActivating, without);
        }
    }
}

void CMainFrame::changeEvent(QEvent* event)
{
    CBaseFrame::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Only a change of the minimized state matters. From minimized to maximized calls
    // OnMainWindowShown(false); from maximized to normal calls nothing.
    const Qt::WindowStates was = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    if (isMinimized() && !(was & Qt::WindowMinimized))
        OnMainWindowShown(true);
    else if ((was & Qt::WindowMinimized) && !isMinimized())
        OnMainWindowShown(false);
}

std::optional<GlobaQueryParameters> PatientContextQuery(int kind, const std::string& patientId, const std::string& dfn,
                                                        const std::string& icn, const std::string& ssn,
                                                        const std::string& name, bool dfnAsSsn)
{
    GlobaQueryParameters query;
    // Exactly one field is filled, chosen by the identifier kind. With kDFN and dfn 123 the value
    // goes to SocialSecurityNumber if dfnAsSsn is set, otherwise to OtherID.
    switch (kind) {
    case CPatientContextHandler::kPatientID: query.PatientID = patientId; break;
    case CPatientContextHandler::kDFN: (dfnAsSsn ? query.SocialSecurityNumber : query.OtherID) = dfn; break;
    case CPatientContextHandler::kICN: (dfnAsSsn ? query.SocialSecurityNumber : query.PatientICN) = icn; break;
    case CPatientContextHandler::kSSN: query.SocialSecurityNumberLike = ssn; break;
    // Both identifiers travel in one field with a backslash between them: icn 77 and dfn 12 give
    // 77\12.
    case CPatientContextHandler::kICNorDFN: query.PatientICNorDFN = icn + "\\" + dfn; break;
    case CPatientContextHandler::kName: query.PatientNameLike = name; break;
    // An unknown kind gives no query at all, rather than an empty one that would search without a
    // condition.
    default: return std::nullopt;
    }
    return query;
}

platform::LRESULT CMainFrame::OnUpdatePatientContext()
{
    try {
        const CVostViewApp* app = GetVostViewApp();
        // Returns 1 when the context is not acted on here and 0 when it has been dealt with.
        if (app == nullptr || !app->m_bOnline || IsDicomDirMode())
            return 1;
        CContextHelper& link = GetContextHelper();
        const CPatientContextHandler& patient = link.GetPatientHandler();
        auto run = [this](const GlobaQueryParameters& query, int level) {
            // The search text drops CR and LF, so a context value cannot add a line of its own.
            m_strContextSearch = query.getSearchString();
            VQ_LOG(level, "CMainFrame::OnUpdatePatientContext - strQuery = %s", m_strContextSearch.c_str());
            StartSearch(m_strContextSearch);
        };
        // The state is stored first, then every frame rebuilds its title, not just the main one.
        auto titles = [this, &link](int state) {
            link.SetTitleState(state);
            for (CBaseFrame* frame : AllFrames())
                frame->UpdateFrameTitles();
        };
        if (!patient.HasPatientContext()) {
            GlobaQueryParameters query;
            // With no patient in the context a search still runs, under this fixed id, so the
            // former patient's search is replaced before the titles change to not linked.
            query.PatientID = "NO_PATIENT_ID";
            run(query, LOG_TRACE);
            titles(CContextHelper::kTitleNotLinked);
            return 0;
        }
        // Without a user context the patient is left alone: no search starts and the titles stay
        // as they are.
        if (!link.GetUserHandler().HasUserContext()) {
            VQ_LOG(LOG_INFORMATION, "Patient context is present whereas user context is not");
            return 0;
        }
        const bool dfnAsSsn = gDataFromINI != nullptr && gDataFromINI->DFNasSSN.load();
        const std::optional<GlobaQueryParameters> query =
            PatientContextQuery(patient.GetIdentifierKind(), patient.GetPatientID(), patient.GetDFN(), patient.GetICN(),
                                patient.GetSSN(), patient.GetPatientName(), dfnAsSsn);
        // Leaving before the titles change keeps them from staying at the changing state when no
        // search follows.
        if (!query)
            return 1;
        titles(CContextHelper::kTitleChanging);
        run(*query, LOG_INFORMATION);
        titles(CContextHelper::kTitleLinked);
        return 0;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CMainFrame::OnUpdatePatientContext - %s", error.what());
        return 1;
    }
}

void CMainFrame::OnUpdateCommandLine(bool raised)
{
    try {
        CBaseFrame::OnUpdateCommandLine(raised);
        const std::optional<CommandLineValues> next = GetParsedCommandLineValues();
        const CommandLineHandler* handler = GetCommandLineHandler();
        if (!next || handler == nullptr)
            return;
        // If no command line was remembered, the comparison runs against empty values, so any
        // patient id or accession number counts as a change.
        const CommandLineValues current = m_CommandLine.value_or(CommandLineValues{});
        // Letter case is ignored: patient ab12 after AB12 with the same accession number is no
        // change, and no question is asked.
        const bool changed = !EqualsNoCase(current.patientID, next->patientID) ||
                             !EqualsNoCase(current.accessionNumber, next->accessionNumber);
        bool openNewStudy = false;
        if (next->urlMode && changed) {
            // If m_AskOpenNewStudy is set it answers in place of the dialog. In the dialog
            // anything but OK means the open study stays.
            const bool open = m_AskOpenNewStudy ? m_AskOpenNewStudy(current, *next) : [&] {
                COpenStudyInUrlModeDlg dialog(this, current.patientID, current.accessionNumber, next->patientID,
                                              next->accessionNumber);
                return dialog.DoModal() == platform::IDOK;
            }();
            if (!open) {
                // The previous command line is back, so later look-ups see the first patient.
                auto previous = std::make_unique<CommandLineHandler>();
                // m_strCommandLineText still holds the previous text, as it is overwritten only
                // further down, after the question is settled.
                previous->checkForCommandLineOperation(m_strCommandLineText.c_str());
                SetCommandLineHandler(std::move(previous));
                return;
            }
            // The open studies are closed before the new command line is taken over and its search
            // begins.
            OnCommand(ID_CLOSEALL);
            openNewStudy = true;
        }
        m_strCommandLineText = handler->m_strCommandLine;
        m_CommandLine = next;
        // The session is settled before the search, which should run on the server and for the
        // user the new command line names.
        TakeCommandLineSession(raised);
        // Outside URL mode there is no question: a second start's search runs on-line.
        const CVostViewApp* app = GetVostViewApp();
        // In URL mode with an unchanged patient and accession number nothing is searched.
        if (openNewStudy || (!next->urlMode && app != nullptr && app->m_bOnline))
            RunCommandLineSearch();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in MainFrame::OnUpdateAppCommandLine(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
}

void CMainFrame::TakeCommandLineSession(bool raised)
{
    CVostViewApp* app = GetVostViewApp();
    if (app == nullptr)
        return;
    bool serversChanged = false;
    // These settings are applied for every second start, raised or not; serversChanged reports
    // back whether a new login is needed below.
    app->ApplyCommandLineSettings(serversChanged);
    // Only a second start whose window came to the front may switch the session.
    if (!raised)
        return;
    CommandLineHandler* handler = GetCommandLineHandler();
    if (handler == nullptr)
        return;
    const std::string server = handler->m_strServer;
    const std::string user = handler->m_strUID;
    // With neither server nor user named there is no session to switch to, so the credentials are
    // dropped at once.
    if (server.empty() && user.empty()) {
        handler->ClearCredentials();
        return;
    }
    // One difference is enough for a new login: another server, another user, being off-line on a
    // server that is not an off-line one, or changed servers. If all agree, the present session
    // goes on and the credentials are cleared below.
    const bool otherSession = !app->m_CurrentServer.IsNamed(server) || app->GetUserName() != user ||
                              (!app->m_bOnline && app->m_CurrentServer.type != SERVER_TYPE_OFFLINE) || serversChanged;
    if (otherSession) {
        // The login takes the command line's credentials and forgets them.
        OnVostlogin();
        return;
    }
    handler->ClearCredentials();
}

void CMainFrame::RunCommandLineSearch()
{
    const CommandLineHandler* handler = GetCommandLineHandler();
    if (handler == nullptr)
        return;
    const std::string text = handler->GetInitialQuery();
    // No query text means no search; the present list stays.
    if (text.empty())
        return;
    if (gDataFromINI != nullptr)
        gDataFromINI->InitialQuery = text;
    GlobaQueryParameters query("InitialQuery", text);
    query.normalizationQueryParameters();
    // The message carries the address of a local variable, so it has to be sent, which returns
    // after handling. The request for the files is posted and runs later, when the query is
    // already in place.
    platform::SendMessage(Messages().Handle(), RWM_SET_SEARCH_QUERY_MSG(), reinterpret_cast<platform::WPARAM>(&query),
                          0);
    platform::PostMessage(Messages().Handle(), RWM_GET_GLOBA_FILES_MSG(), 0, 0);
}

bool CMainFrame::StoreFloatingRects()
{
    if (gDataFromINI == nullptr)
        return false;
    bool stored = false;
    for (CBaseFrame* frame : AllFrames()) {
        // The settings hold one rectangle of each kind, monitor 0's.
        if (frame->GetMonitorIndex() != 0)
            continue;
        // A window never created has no place worth keeping, so the stored rectangle is left
        // unchanged.
        if (frame->GetFloatingReport().m_bCreated) {
            gDataFromINI->floatingreportrect = MainFrameRectOf(frame->GetFloatingReport());
            stored = true;
        }
        if (frame->GetFloatingOrder().m_bCreated) {
            gDataFromINI->floatingorderrect = MainFrameRectOf(frame->GetFloatingOrder());
            stored = true;
        }
    }
    // The settings file is written only if a rectangle was taken over. A writer set in m_WriteIni
    // replaces the file access, and otherwise the file must be found before values are written.
    if (stored) {
        if (m_WriteIni) {
            m_WriteIni();
        } else {
            CVostViewIni ini;
            if (ini.getINIfile())
                ini.setINIValues();
        }
    }
    return stored;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    CBaseFrame::closeEvent(event);
    // The base class may refuse the close; then nothing is stored and the program keeps running.
    if (event->isAccepted()) {
        try {
            // This has its own try block so that a failure to store the rectangles cannot keep the
            // program from ending.
            StoreFloatingRects();
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CMainFrame::OnClose - %s", error.what());
        }
        // The main window gone, the program ends, even while a tool window of the image frame
        // (the zoom slider) is still shown.
        // exit, not quit: quit would ask every window to close first, and a hidden one refuses.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
}

void InstallFrameFactory()
{
    SetAppFrameFactory([](int monitorIndex) -> std::unique_ptr<AppFrame> {
        std::unique_ptr<CBaseFrame> frame;
        if (monitorIndex == 0)
            frame = std::make_unique<CMainFrame>();
        else
            frame = std::make_unique<CBaseFrame>(monitorIndex);
        // The mode is set before OnCreate so that the frame is already in it while it is being
        // built.
        frame->SetUrlMode(IsUrlMode());
        // Any result but 0 means the frame could not be created; it is destroyed here and the
        // caller gets null.
        if (frame->OnCreate() != 0)
            return nullptr;
        // Entry i of every workspace belongs to frame i: the workspaces learn the frames as they
        // are made, or a study opened in one is refused.
        if (CVostViewApp* app = GetVostViewApp()) {
            // The list is rebuilt in full for each new frame, as SetFrames takes the whole set and
            // not an addition.
            std::vector<CImageFrameOwner*> owners;
            for (CBaseFrame* one : frame->AllFrames())
                owners.push_back(one);
            app->GetWorkspaces().SetFrames(std::move(owners));
        }
        return frame;
    });
}
