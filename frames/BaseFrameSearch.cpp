// The frame's searches: the quick search of the search toolbar, its local-only box, the searches
// handed over by the search tab, "Repeat last search", the study-list requests to the frame's
// servers and the collecting of their answers.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "browser/PatientFormView.h"
#include "browser/SearchProgressDlg.h"
#include "browser/SearchToolBar.h"
#include "browser/StudyFormView.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/UserActivityLog.h"
#include "frames/FrameCommands.h"
#include "frames/FrameSearchMessages.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "net/DownloadManager.h"
#include "net/DownloadThread.h"
#include "net/NetManager.h"
#include "platform/Notice.h"

#include <QCheckBox>
#include <QPushButton>

#include <memory>
#include <string>

namespace {

constexpr platform::UINT kFrameSearchCommandMessage = 0x0111;  // WM_COMMAND: the toolbar's buttons
constexpr int kFrameSearchActionSearchPatients = 4;

// A copy of the patient with copies of its studies (without series): the refresh of one patient
// hands it to the request, whose completion gives it back to the frame.
std::unique_ptr<APatient> FrameSearchPatientCopy(const APatient& patient)
{
    // The answer arrives later, so the request needs objects of its own that a reload of the list
    // cannot free. Null studies are dropped from the copy.
    std::unique_ptr<APatient> copy = patient.Clone(false);
    for (const auto& study : patient.studies)
        if (study != nullptr)
            copy->studies.push_back(study->Clone(false));
    return copy;
}

// Turns each CR LF pair into one space so that a query of several lines fits on one line of the
// log. "A\r\nB" gives "StringForAudit:A B"; a lone CR or LF is kept.
std::string FrameSearchAuditText(const GlobaQueryParameters& query)
{
    std::string text = query.getSearchString();
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bounds test comes first, so a CR at the very end is copied and nothing is read past
        // the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += text[i];
        }
    }
    return "StringForAudit:" + out;
}

}  // namespace

// Ties messages and commands to the search methods. The button, StartSearch, the repeat command
// and the local-only box all end in SearchSendtoServer, which sends RWM_SERVER_SEARCH_PATIENT_MSG.
// OnServerSearchPatient stores the query and GetGlobAFiles turns it into one request per visible
// server. With several servers, OnLoadPatientListMult collects the answers before the list is
// told.
void CBaseFrame::RegisterSearchHandlers()
{
    platform::MessageWindow& w = *m_Messages;
    w.OnMessage(RWM_SEARCH_MSG(), [this](platform::WPARAM, platform::LPARAM) {
        try {
            OnSearchbutton();
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSearch(WPARAM wParam, LPARAM lParam) - %s", error.what());
        }
        return platform::LRESULT{0};
    });
    // The toolbar's buttons and its check box arrive as commands.
    w.OnMessage(kFrameSearchCommandMessage, [this](platform::WPARAM wParam, platform::LPARAM) {
        // In WM_COMMAND the low 16 bits of wParam are the command id and the bits above hold the
        // notification code, so 0x00010020 runs command 0x20.
        if (m_Router != nullptr)
            m_Router->Execute(static_cast<platform::UINT>(wParam & 0xFFFF), platform::ui::CommandSource::Program);
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_SERVER_SEARCH_PATIENT_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnServerSearchPatient(wParam, lParam);
    });
    w.OnMessage(RWM_SET_SEARCH_QUERY_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        // wParam is the address of the query, and null changes nothing. An lParam of 0 sets the
        // query for the next search; another value sets the last query, which a refresh uses.
        if (const auto* query = reinterpret_cast<const GlobaQueryParameters*>(wParam))
            (lParam == 0 ? m_QueryParameters : m_LastQueryParameters) = *query;
        return platform::LRESULT{0};
    });
    // A nonzero wParam asks for a refresh with the last query, and -1 selects the default reply
    // message.
    w.OnMessage(RWM_GET_GLOBA_FILES_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return static_cast<platform::LRESULT>(
            GetGlobAFiles(reinterpret_cast<APatient*>(lParam), wParam != 0, -1, false) ? 1 : 0);
    });
    w.OnMessage(RWM_GET_GLOBA_FILES_FOR_SECONDARY_SERVERS_MSG(),
                [this](platform::WPARAM, platform::LPARAM lParam) { return OnGetGlobAForSecondaryServers(lParam); });
    w.OnMessage(RWM_LOAD_PATIENT_LIST_MULT_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        return OnLoadPatientListMult(wParam, lParam);
    });
    w.OnMessage(CSearchProgressDlg::CancelMessage(), [this](platform::WPARAM, platform::LPARAM) {
        OnCancelLoadPatientList();
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_SHOW_PATIENT_LIST_MSG(), [this](platform::WPARAM, platform::LPARAM) {
        try {
            m_nViewMode = 1;
            ArrangeViews();
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnShowPatientList(WPARAM wParam, LPARAM lParam) - %s",
                   error.what());
        }
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_VIEW_ALL_STUDIES_MSG(), [this](platform::WPARAM, platform::LPARAM) {
        OnViewAllStudies();
        return platform::LRESULT{0};
    });
    w.OnMessage(RWM_DO_FILTER_UNCACHED(), [this](platform::WPARAM state, platform::LPARAM) {
        return static_cast<platform::LRESULT>(OnDoFilterUncached(static_cast<int>(state)) ? 1 : 0);
    });
    w.OnMessage(RWM_IS_SEARCHING_NOW_MSG(), [this](platform::WPARAM, platform::LPARAM) {
        return static_cast<platform::LRESULT>(IsSearchingNow());
    });

    m_Commands.OnCommand(CSearchToolBar::ID_SEARCH, [this] { OnSearchbutton(); });
    m_Commands.OnCommand(CSearchToolBar::ID_LOCAL_ONLY, [this] { OnSearchLocalOnly(); });
    m_Commands.OnCommand(framecmd::kRepeatLastSearch, [this] { OnRepeatLastSearch(); });
    // The flag is off while a search runs and EndSearch turns it on again. A frame that has not
    // searched yet is dealt with in OnRepeatLastSearch, by a notice.
    m_Commands.OnUpdateCommandUI(framecmd::kRepeatLastSearch,
                                 [this](platform::ui::CmdUI& ui) { ui.Enable(m_bSearchEnabled); });
    RegisterPatientListHandlers();
    RegisterFavoriteSearchHandlers();
}

// The cast gives null when there is no toolbar or it is of another type, so callers test the
// result before use.
CSearchToolBar* CBaseFrame::SearchBar() const
{
    return dynamic_cast<CSearchToolBar*>(m_SearchToolBar);
}

bool CBaseFrame::IsSearchingNow() const
{
    // The search tab's own search counts once the tab lives on the frame.
    return m_bSearching;
}

// Can be true only while the search is local. In that case -1, 0 and 4 give true, while 1, 2, 3
// and 5 give false.
bool CBaseFrame::OnDoFilterUncached(int state) const
{
    return m_bSearchLocal && (state <= 0 || state == 4);
}

// Runs a search from ready query text instead of the toolbar fields. It does not test
// IsSearchingNow itself. The requests have been handed over when the titles are updated, because
// the send works synchronously.
void CBaseFrame::StartSearch(const std::string& queryText)
{
    try {
        GlobaQueryParameters query("Search", queryText);
        m_nPatients = 0;
        m_nStudies = 0;
        m_bSearchEnabled = false;
        m_bSearching = true;
        SearchSendtoServer(query);
        UpdateFrameTitles();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::StartSearch - %s", error.what());
    }
}

// A press during a running search is ignored. Otherwise the query is read from the toolbar,
// normalized and sent.
void CBaseFrame::OnSearchbutton()
{
    try {
        if (IsSearchingNow())
            return;
        // The button stays off until EndSearch enables it again, so each way a search can finish
        // has to reach that method.
        if (CSearchToolBar* bar = SearchBar(); bar != nullptr && bar->SearchButton() != nullptr)
            bar->SearchButton()->setEnabled(false);
        m_bSearchEnabled = false;
        GlobaQueryParameters query;
        GetQueryParameters(query);
        // Normalizing comes before the send because OnServerSearchPatient stores this query, and
        // the stored form is what gets logged, requested and repeated.
        query.normalizationQueryParameters();
        // Has to be set before the send: without a login OnServerSearchPatient calls EndSearch
        // inside that call, and setting the flag afterwards would leave the frame searching for
        // good.
        m_bSearching = true;
        SearchSendtoServer(query);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSearchbutton() - %s", error.what());
    }
}

// Without a toolbar the query is left as the caller made it.
void CBaseFrame::GetQueryParameters(GlobaQueryParameters& query)
{
    try {
        CSearchToolBar* bar = SearchBar();
        if (bar == nullptr)
            return;
        // The toolbar's function reads the four fields in their order of precedence.
        const QuickSearchQuery quick = CSearchToolBar::QueryFromFields(
            bar->FieldText(CSearchToolBar::IDC_PATIENT_NAME), bar->FieldText(CSearchToolBar::IDC_PATIENT_ID),
            bar->FieldText(CSearchToolBar::IDC_INT_ID), bar->FieldText(CSearchToolBar::IDC_ACCESSION));
        // These four values are all that is taken over from the fields; the rest of the caller's
        // query stays as it was.
        query.PatientNameLike = quick.query.PatientNameLike;
        query.PatientIDLike = quick.query.PatientIDLike;
        query.StudyAccessionNumberLike = quick.query.StudyAccessionNumberLike;
        query.MaximumResults = quick.query.MaximumResults;
        // For an accession search the number is also kept on the frame, beside the query, and
        // marked as active.
        if (quick.accessionSearch) {
            m_Accession.active = true;
            m_Accession.accessionNumber = quick.accession;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CString CBaseFrame::GetQueryParameters()\n - %s", error.what());
    }
}

// The common last step of the searches. The local-only box decides where to search and overwrites
// SearchLocal in the caller's query, which is why the parameter is not const.
void CBaseFrame::SearchSendtoServer(GlobaQueryParameters& query)
{
    try {
        CSearchToolBar* bar = SearchBar();
        // A missing toolbar or box counts as not ticked, so the search goes to the servers.
        const bool local = bar != nullptr && bar->LocalOnlyCheck() != nullptr && bar->LocalOnlyCheck()->isChecked();
        m_bSearchLocal = local;
        query.SearchLocal = local;
        if (bar != nullptr) {
            bar->RedrawBar();
            // From here the fields count as searched. OnSearchLocalOnly relies on this to tell
            // edited fields from ones already used.
            bar->ResetModified();
        }
        // Must be a send and not a post: the query is usually a local variable of the caller, and
        // its address is valid only until this call returns.
        platform::SendMessage(m_Messages->Handle(), RWM_SERVER_SEARCH_PATIENT_MSG(), 0,
                              reinterpret_cast<platform::LPARAM>(&query));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in void CBaseFrame::SearchSendtoServer (GlobaQueryParameters& searchQuery)\n - %s",
               error.what());
    }
}

// Returns -1 without a patient list and 0 otherwise, even after an exception. A nonzero wParam
// makes the request a refresh, which uses the last query and not the one stored here.
platform::LRESULT CBaseFrame::OnServerSearchPatient(platform::WPARAM wParam, platform::LPARAM lParam)
{
    try {
        if (m_pPatientView == nullptr || m_pPatientView->GetPatients() == nullptr)
            return -1;
        // A zero lParam keeps the stored query, so the message can also repeat it. The query is
        // copied, and the sender's object is not needed afterwards.
        if (const auto* query = reinterpret_cast<const GlobaQueryParameters*>(lParam))
            m_QueryParameters = *query;
        const CVostViewApp* app = GetVostViewApp();
        // Logged before the login is checked, so a search that sends no request is recorded as
        // well.
        UserActivityLog::LogAction(app != nullptr ? app->GetUserName() : std::string(),
                                   FrameSearchAuditText(m_QueryParameters), kFrameSearchActionSearchPatients);
        if (app != nullptr && app->IsLoggedIn() && !m_bDicomdirMode)
            GetGlobAFiles(nullptr, wParam != 0, -1, false);
        else
            EndSearch();  // no request was sent, so no answer would ever end the search
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in LRESULT CBaseFrame::OnServerSearchPatient(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    return 0;
}

// Returns how many requests were accepted. The caller subtracts this from GetVisibleServerCount,
// so both have to leave out the same servers. With four servers, one hidden and one refusing, it
// returns 2 out of 3 visible.
int CBaseFrame::PushStudyListRequests(const std::vector<ServerInfo>& servers, const CDownloadItem& templ)
{
    int taken = 0;
    for (const ServerInfo& server : servers) {
        if (server.hidden)
            continue;
        // Push takes ownership of the item, so each server needs its own clone; the template stays
        // usable for the next round.
        std::unique_ptr<CDownloadItem> copy = templ.Clone();
        copy->ServerNickname = server.nickname;
        // A refused copy has been deleted by Push.
        if (NetManager::Push(server.nickname, std::move(copy), 0, false) == 0)
            ++taken;
        else
            VQ_LOG(LOG_ERROR, "NetManager error: unable to push command DM_COMMAND_REQUEST_GLOBA (OnGetGlobAFiles)");
    }
    return taken;
}

// Builds one template request and sends a clone to each visible server, or refreshes just the
// selected patient. A reply of -1 selects the default message for the case; another value is
// itself the message to answer with. Returns false when a request was refused or an exception was
// caught.
bool CBaseFrame::GetGlobAFiles(APatient* patient, bool refresh, int reply, bool quiet)
{
    try {
        // A refresh repeats the last query; a new search takes the current one and hands it to the
        // patient view as the last search. Working on a copy keeps the query stable through the
        // method.
        const GlobaQueryParameters search = refresh ? m_LastQueryParameters : m_QueryParameters;
        if (!refresh && m_pPatientView != nullptr)
            m_pPatientView->SetLastSearch(search);
        CDownloadItem templ(REQUEST_GLOBA);
        templ.SetQueryParameters(search);
        templ.MonitorIndex = m_nMonitor;
        templ.NoEmptyResultNotice = quiet;
        const platform::WindowHandle window = m_Messages->Handle();

        // The refresh of one patient runs only while the list loads its selected patient (the
        // study view asks then); any other refresh is a new search with the last query.
        if (refresh && m_pPatientView != nullptr && m_pPatientView->List().IsLoadingSelectedPatient()) {
            if (!RefreshSelectedPatient(patient, templ, reply))
                return false;
            m_bServerSearchDone = true;
            return true;
        }

        templ.CommandCode = REQUEST_GLOBA;
        const platform::UINT replyMessage =
            reply == -1 ? RWM_LOAD_PATIENT_LIST_MSG() : static_cast<platform::UINT>(reply);
        const int visible = GetVisibleServerCount(m_Servers);
        platform::UINT completion = replyMessage;
        // A single server answers with the reply message directly. With several, each answer goes
        // to OnLoadPatientListMult instead, and the dialog holds the real reply message until they
        // are in. Three visible servers thus lead to three collecting messages and one reply.
        if (visible > 1) {
            completion = RWM_LOAD_PATIENT_LIST_MULT_MSG();
            // Created at the first search over several servers and reused afterwards.
            if (m_SearchProgressDlg == nullptr)
                m_SearchProgressDlg = std::make_unique<CSearchProgressDlg>();
            m_SearchProgressDlg->ShowProgress(m_Messages.get(), visible, static_cast<int>(replyMessage),
                                              m_nListRefreshPending > 0);
        }
        // The count of pending refreshes travels only with the collecting and the reload message;
        // a plain reply gets 0.
        const platform::WPARAM completionWParam =
            completion == RWM_LOAD_PATIENT_LIST_MULT_MSG() || completion == RWM_RELOAD_PATIENT_LIST_MSG()
                ? static_cast<platform::WPARAM>(m_nListRefreshPending)
                : 0;
        // Leaves this window as the single requester of the template, so each clone reports back
        // here.
        templ.Requesters.clear();
        templ.Requesters.emplace_back(window, completion, completionWParam, 0);

        bool allTaken = true;
        // The answer is posted, not sent, so it is handled after this method has finished and set
        // its flags.
        if (visible == 0) {
            // No server to ask: the search ends at once with an empty list.
            platform::PostMessage(window, completion, static_cast<platform::WPARAM>(-1), 0);
        } else {
            // Comes before the push, so it can touch only what earlier searches left and not the
            // new requests.
            NetManager::ClearMonitorLists(m_nMonitor, true);
            // The other servers still get theirs, and a refusal counts as that server's answer
            // so that the search comes to its end.
            const int refused = visible - PushStudyListRequests(m_Servers, templ);
            allTaken = refused == 0;
            // Each refusal is replaced by a posted message. With 3 servers and 1 refusal, two real
            // answers and one posted message bring the dialog to its 3 steps; without it the
            // dialog would keep waiting. A single server that refuses gets the reply with -1, as
            // when there is no server.
            for (int i = 0; i < refused; ++i)
                if (visible > 1)
                    platform::PostMessage(window, RWM_LOAD_PATIENT_LIST_MULT_MSG(), 0, 0);
                else
                    platform::PostMessage(window, completion, static_cast<platform::WPARAM>(-1), 0);
        }
        // Records that there is a search to repeat, even if servers refused. OnRepeatLastSearch
        // and OnSearchLocalOnly read it, and the latter also restores it.
        m_bServerSearchDone = true;
        return allTaken;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::GetGlobAFiles(APatient* pPatient, bool refresh) - %s",
               error.what());
        return false;
    }
}

// Asks only the server that holds the selected study, and leaves the rest of the list alone. With
// no patient or no selection there is nothing to refresh, which counts as success. The caller must
// have checked m_pPatientView.
bool CBaseFrame::RefreshSelectedPatient(APatient* patient, const CDownloadItem& templ, int reply)
{
    const AStudy* selected = m_pPatientView->List().GetSelectedStudy();
    if (patient == nullptr || selected == nullptr)
        return true;
    std::unique_ptr<CDownloadItem> copy = templ.Clone();
    copy->CommandCode = REQUEST_GLOBA_FOR_UPDATE;
    copy->ServerNickname = selected->id.GetServerNick();
    copy->facility = selected->id.GetFacility();
    copy->StudyUID = selected->StudyKey;
    const platform::UINT replyMessage =
        reply == -1 ? RWM_UPDATE_PATIENT_LIST_MSG() : static_cast<platform::UINT>(reply);
    // The requester list is emptied first, so the payload goes to this one entry and the answer is
    // reported once.
    copy->Requesters.clear();
    copy->Requesters.emplace_back(m_Messages->Handle(), replyMessage, 0, 0);
    // The copy of the patient comes back with the answer; a refused request frees it.
    copy->Requesters.back().SetPayload(FrameSearchPatientCopy(*patient));
    // The name is copied out first because the next call moves the item away. The order in which
    // arguments are evaluated is not fixed, so reading it from the item there could meet an
    // emptied pointer.
    const std::string server = copy->ServerNickname;
    if (NetManager::Push(server, std::move(copy), 0, false) != 0) {
        VQ_LOG(LOG_ERROR,
               "NetManager error: unable to push command DM_COMMAND_REQUEST_GLOBA_FOR_UPDATE (OnGetGlobAFiles)");
        return false;
    }
    return true;
}

// Sends an update request for one patient to the servers of the frame, using the last query.
// Returns 1 when the requests were accepted or there was nothing to ask for, and 0 on a refusal or
// an exception.
platform::LRESULT CBaseFrame::OnGetGlobAForSecondaryServers(platform::LPARAM lParam)
{
    try {
        CDownloadItem templ(REQUEST_GLOBA_FOR_UPDATE);
        templ.SetQueryParameters(m_LastQueryParameters);
        templ.MonitorIndex = m_nMonitor;
        const auto* patient = reinterpret_cast<const APatient*>(lParam);
        const AStudy* selected = m_pPatientView != nullptr ? m_pPatientView->List().GetSelectedStudy() : nullptr;
        if (patient == nullptr || selected == nullptr)
            return 1;
        const CVostViewApp* app = GetVostViewApp();
        const std::string current = app != nullptr ? app->m_CurrentServer.nickname : std::string();
        // The current server is passed over only when it is the sole entry. With A alone nothing
        // is sent; with A and B both are asked.
        for (const ServerInfo& server : m_Servers) {
            if (server.nickname == current && m_Servers.size() == 1)
                continue;
            std::unique_ptr<CDownloadItem> copy = templ.Clone();
            copy->ServerNickname = server.nickname;
            copy->CommandCode = REQUEST_GLOBA_FOR_UPDATE;
            copy->Requesters.clear();
            copy->Requesters.emplace_back(m_Messages->Handle(), RWM_UPDATE_PATIENT_LIST_MSG(), 0, 0);
            // Each request owns its payload, so the patient is copied anew for each server.
            copy->Requesters.back().SetPayload(FrameSearchPatientCopy(*patient));
            // The first refusal ends the loop. Requests accepted before it stay queued and will
            // still be answered.
            if (NetManager::Push(server.nickname, std::move(copy), 0, false) != 0) {
                VQ_LOG(LOG_ERROR, "NetManager error: unable to push command DM_COMMAND_REQUEST_GLOBA_FOR_UPDATE "
                                  "(OnGetGlobAForSecondaryServers)");
                return 0;
            }
            m_bServerSearchDone = true;
        }
        return 1;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnGetGlobAForSecondaryServers(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
        return 0;
    }
}

// Runs once for each server's answer and for each refusal that GetGlobAFiles posted. When the
// dialog reports the last step, the reply message it was given is posted with the lParam of that
// last answer, and the dialog is closed.
platform::LRESULT CBaseFrame::OnLoadPatientListMult(platform::WPARAM, platform::LPARAM lParam)
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::OnLoadPatientListMult(WPARAM wParam, LPARAM lParam)");
    try {
        if (m_SearchProgressDlg != nullptr) {
            bool done = false;
            m_SearchProgressDlg->StepAndCheckDone(done);
            if (done) {
                platform::PostMessage(m_Messages->Handle(),
                                      static_cast<platform::UINT>(m_SearchProgressDlg->GetCallerValue()), 0, lParam);
                m_SearchProgressDlg->DestroyWindowIfAlive();
            }
        }
        // The test keeps the count at zero when the answers of an ordinary search arrive.
        if (m_nListRefreshPending > 0)
            --m_nListRefreshPending;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnLoadPatientListMult(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::OnLoadPatientListMult(WPARAM wParam, LPARAM lParam)");
    return 0;
}

// Undoes what the start of a search switched off: the repeat command, the toolbar button and the
// searching flag. It touches no requests, so a caller that gives up early has to stop them itself.
void CBaseFrame::EndSearch()
{
    m_bSearchEnabled = true;
    // The menu entry and its submenu stay unavailable in DICOMDIR mode, where
    // OnServerSearchPatient sends no requests either.
    EnableSubMenuOf(m_Menu, framecmd::kSearchMore, !m_bDicomdirMode);
    if (platform::ui::MenuItem* item = m_Menu.FindCommand(framecmd::kSearchMore))
        item->grayed = m_bDicomdirMode;
    m_bSearching = false;
    if (CSearchToolBar* bar = SearchBar()) {
        if (bar->SearchButton() != nullptr)
            bar->SearchButton()->setEnabled(true);
        bar->RedrawBar();
    }
}

// Runs when the progress dialog is cancelled. The requests are stopped first and only then is the
// toolbar released for a new search.
void CBaseFrame::OnCancelLoadPatientList()
{
    VQ_LOG(LOG_TRACE, "Enter into CBaseFrame::OnCancelLoadPatientList(WPARAM wParam, LPARAM lParam)");
    try {
        for (const ServerInfo& server : m_Servers)
            NetManager::StopCommandRequest(server.nickname);
        EndSearch();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnCancelLoadPatientList(WPARAM wParam, LPARAM lParam) - %s",
               error.what());
    }
    VQ_LOG(LOG_TRACE, "Exit from CBaseFrame::OnCancelLoadPatientList(WPARAM wParam, LPARAM lParam)");
}

// Sends the stored query again, with the local-only box as it stands now and not as it stood in
// the earlier search.
void CBaseFrame::OnRepeatLastSearch()
{
    try {
        if (m_bServerSearchDone) {
            m_bSearchEnabled = false;
            m_bSearching = true;
            // A copy is needed because SearchSendtoServer writes SearchLocal into its argument and
            // OnServerSearchPatient then assigns that object to m_QueryParameters.
            GlobaQueryParameters query = m_QueryParameters;
            SearchSendtoServer(query);
        } else {
            platform::MessageBox("No prior search has been performed.", CVostViewApp::kProductName, platform::MB_OK);
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnRepeatLastSearch() - %s", error.what());
    }
}

// Ticking the box searches locally at once. Clearing it searches the servers again, but only if
// they had been searched before the tick; otherwise the list is emptied.
void CBaseFrame::OnSearchLocalOnly()
{
    try {
        CSearchToolBar* bar = SearchBar();
        const bool checked = bar != nullptr && bar->LocalOnlyCheck() != nullptr && bar->LocalOnlyCheck()->isChecked();
        if (checked) {
            // Saved because the local search itself sets m_bServerSearchDone. On a fresh frame
            // false is saved, the search sets true, and clearing the box brings false back, so the
            // method empties the list and returns without a search.
            m_bSavedServerSearchDone = m_bServerSearchDone;
        } else {
            m_bServerSearchDone = m_bSavedServerSearchDone;
            if (!m_bServerSearchDone) {
                m_bSearchLocal = false;
                NetManager::ClearMonitorLists(m_nMonitor, false);
                platform::SendMessage(m_Messages->Handle(), RWM_LOAD_PATIENT_LIST_MSG(), 1, 0);
                if (bar != nullptr)
                    bar->RedrawBar();
                return;
            }
        }
        // Set before the send, as in OnSearchbutton, so that an EndSearch reached inside it has
        // the last word.
        m_bSearchEnabled = false;
        m_bSearching = true;
        GlobaQueryParameters query;
        // Edited fields make a new query; untouched ones repeat the stored query, so switching the
        // box shows the same search over the other source.
        if (bar != nullptr && bar->IsModified())
            GetQueryParameters(query);
        else
            query = m_QueryParameters;
        SearchSendtoServer(query);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSearchLocalOnly() - %s", error.what());
    }
}

// Lifts the limit on the study list and reloads the selected patient. With no selected row just
// the flags are set.
void CBaseFrame::OnViewAllStudies()
{
    try {
        // This and the view's flag are set before the reload below, so that they are in place when
        // the list is rebuilt.
        m_bReloadStudyList = true;
        if (auto* studies = m_pStudyView)
            studies->SetShowAllStudies(true);
        // The study list is rebuilt with every study.
        if (LS_item* row = m_pPatientView != nullptr ? m_pPatientView->GetSelectedRowData() : nullptr)
            OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(row));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnViewAllStudies(WPARAM wParam, LPARAM lParam) - %s", error.what());
    }
}
