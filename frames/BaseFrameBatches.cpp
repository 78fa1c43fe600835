// The monitor frame's command batches: starting, running on each completion, freeing and
// cancelling them, and what the steps ask of the frame.
//
// STAND-IN: the frame has no study view, patient list or report and order panes yet, so the
// steps find no live patient here (a batch started on this frame ends at its first step that
// looks for one) and the pane calls only write trace lines.

#include "app/CommandLineHandler.h"
#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "foundation/Log.h"
#include "frames/BaseFrame.h"
#include "net/NetManager.h"

std::uint64_t CBaseFrame::StartProcessCommands(std::unique_ptr<CBaseFrameCommands> batch)
{
    return m_BatchRunner.StartProcessCommands(std::move(batch));
}

platform::LRESULT CBaseFrame::OnStartProcessCommands(platform::WPARAM /*wParam*/, platform::LPARAM lParam)
{
    // The sender hands over a new batch; the frame owns it from now on.
    StartProcessCommands(platform::TakePayload<CBaseFrameCommands>(lParam));
    return 0;
}

platform::LRESULT CBaseFrame::OnProcessCommands(platform::WPARAM wParam, platform::LPARAM lParam)
{
    return m_BatchRunner.OnProcessCommands(wParam, lParam);
}

void CBaseFrame::FreeCommands(std::uint64_t id)
{
    m_BatchRunner.FreeCommands(id);
}

void CBaseFrame::CancelPendingDisplayCommands()
{
    m_BatchRunner.CancelPendingDisplayCommands();
}

void CBaseFrame::InstallBatchHandlers()
{
    m_Messages->OnMessage(CBaseFrameCommands::ProcessCommandsMessage(),
                          [this](platform::WPARAM w, platform::LPARAM l) { return OnProcessCommands(w, l); });
    m_Messages->OnMessage(RWM_START_PROCESS_COMMANDS_MSG(),
                          [this](platform::WPARAM w, platform::LPARAM l) { return OnStartProcessCommands(w, l); });
    m_Messages->OnMessage(platform::RegisterMessage("RWM_UPDATE_THUMBNAIL_IMAGE_MSG"),
                          [this](platform::WPARAM w, platform::LPARAM l) { return OnUpdateThumbnailImage(w, l); });
}

void CBaseFrame::FreeBatches()
{
    // Completions still on their way find no batch.
    m_BatchRunner.FreeAll();
}

bool CBaseFrame::IsApplicationOnline() const
{
    const CVostViewApp* app = GetVostViewApp();
    return app != nullptr ? app->m_bOnline : m_bOnline;
}

bool CBaseFrame::IsApplicationCDMode() const
{
    const CommandLineHandler* handler = GetCommandLineHandler();
    return handler != nullptr && handler->m_bCDROM;
}

std::string CBaseFrame::GetActivityUser() const
{
    const CVostViewApp* app = GetVostViewApp();
    return app != nullptr ? app->GetUserName() : std::string();
}

APatient* CBaseFrame::FindStudyViewPatient(const CObjID& /*patient*/)
{
    return nullptr;
}

void CBaseFrame::GiveStudyViewPatient(APatient* /*patient*/)
{}

bool CBaseFrame::StudyViewHasPatient() const
{
    return false;
}

void CBaseFrame::NotifyStudyOpen(const CObjID& study)
{
    VQ_LOG(LOG_TRACE, "CBaseFrame::NotifyStudyOpen - %s", study.GetKey().c_str());
}

void CBaseFrame::RefreshStudyState(APatient* /*patient*/)
{}

AStudy* CBaseFrame::FindPatientListStudy(const CObjID& /*study*/)
{
    return nullptr;
}

void CBaseFrame::SelectPatientListStudy(AStudy* /*study*/)
{}

void CBaseFrame::LoadReportPane(AStudy* /*study*/)
{}

void CBaseFrame::PostLoadPatientThumbnails()
{
    platform::PostMessage(m_Messages->Handle(), RWM_LOAD_PATIENT_THUMBNAILS_MSG(), 0, 0);
}

void CBaseFrame::LoadStudyReport(AStudy* /*study*/)
{}

void CBaseFrame::LoadStudyOrder(AStudy* /*study*/)
{}

void CBaseFrame::ShowReportPaneText(const std::string& text)
{
    VQ_LOG(LOG_TRACE, "CBaseFrame::ShowReportPaneText - %s", text.c_str());
}

void CBaseFrame::ShowOrderPaneText(const std::string& text)
{
    VQ_LOG(LOG_TRACE, "CBaseFrame::ShowOrderPaneText - %s", text.c_str());
}

unsigned CBaseFrame::PushRequest(const std::string& server, std::unique_ptr<CDownloadItem> item, int priority,
                                 bool addAtHead)
{
    return NetManager::Push(server, std::move(item), priority, addAtHead);
}
