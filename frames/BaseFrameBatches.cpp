// The monitor frame's command batches: starting, running on each completion, freeing and
// cancelling them, the frame link's batch builder, and what the steps ask of the frame.
//
// STAND-IN: the report and order panes are not built yet, so the steps' report and order
// calls only write trace lines.

#include "app/CommandLineHandler.h"
#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "foundation/Log.h"
#include "frames/BaseFrame.h"
#include "frames/FrameLinkBatch.h"
#include "model/Allpatients.h"
#include "net/NetManager.h"

// Connects the frame's batch runner with the messages that drive it and with the views its steps
// act on. A batch arrives by direct call, by message or from the frame link's builder, and each
// way ends in this method, which gives the batch to the runner and returns the runner's id for it.
// Completion messages then go back to the runner. The message routes work only after
// InstallBatchHandlers has run. The lookups below answer null, false or an empty string when the
// view or application object they need is absent.
std::uint64_t CBaseFrame::StartProcessCommands(std::unique_ptr<CBaseFrameCommands> batch)
{
    return m_BatchRunner.StartProcessCommands(std::move(batch));
}

// The payload must be a CBaseFrameCommands, since the type is taken on trust from lParam. The
// batch's id is dropped and the reply is 0, so a sender that needs the id must call
// StartProcessCommands directly.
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

// The builder made here must come back through HandOverBatch, which takes the finished commands
// out of it; until then nothing runs.
std::unique_ptr<FrameCommandBatch> CBaseFrame::StartBatch(AStudy* study)
{
    return std::make_unique<CFrameLinkBatch>(study);
}

void CBaseFrame::HandOverBatch(std::unique_ptr<FrameCommandBatch> batch)
{
    // A null result from TakeBatch means there is nothing to run, and no batch is started.
    if (std::unique_ptr<CBaseFrameCommands> own = CFrameLinkBatch::TakeBatch(std::move(batch)))
        StartProcessCommands(std::move(own));
}

void CBaseFrame::InstallBatchHandlers()
{
    // m_Messages must exist before this call. The handlers capture this frame by pointer, so they
    // must not be called once the frame is destroyed.
    m_Messages->OnMessage(CBaseFrameCommands::ProcessCommandsMessage(),
                          [this](platform::WPARAM w, platform::LPARAM l) { return OnProcessCommands(w, l); });
    m_Messages->OnMessage(RWM_START_PROCESS_COMMANDS_MSG(),
                          [this](platform::WPARAM w, platform::LPARAM l) { return OnStartProcessCommands(w, l); });
    m_Messages->OnMessage(platform::RegisterMessage("RWM_UPDATE_THUMBNAIL_IMAGE_MSG"),
                          [this](platform::WPARAM w, platform::LPARAM l) { return OnUpdateThumbnailImage(w, l); });
    m_Messages->OnMessage(RWM_LOAD_PATIENT_THUMBNAILS_MSG(),
                          [this](platform::WPARAM w, platform::LPARAM l) { return OnLoadPatientThumbnails(w, l); });
}

void CBaseFrame::FreeBatches()
{
    // Completions still on their way find no batch.
    m_BatchRunner.FreeAll();
}

bool CBaseFrame::IsApplicationOnline() const
{
    const CVostViewApp* app = GetVostViewApp();
    // The application's flag wins whenever there is an application object; the frame's own flag
    // counts only without one.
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

APatient* CBaseFrame::FindStudyViewPatient(const CObjID& patient)
{
    // The cast gives null both for a missing view and for a view of another type, so one test
    // covers both.
    auto* view = dynamic_cast<CStudyFormView*>(m_pStudyView);
    return view != nullptr ? view->GetPatients().FindPatient(patient, nullptr) : nullptr;
}

void CBaseFrame::GiveStudyViewPatient(APatient* patient)
{
    if (auto* view = dynamic_cast<CStudyFormView*>(m_pStudyView))
        view->SetPatient(patient);
}

bool CBaseFrame::StudyViewHasPatient() const
{
    const auto* view = dynamic_cast<const CStudyFormView*>(m_pStudyView);
    return view != nullptr && view->GetCurrentPatient() != nullptr;
}

void CBaseFrame::NotifyStudyOpen(const CObjID& study)
{
    if (auto* view = dynamic_cast<CStudyFormView*>(m_pStudyView)) {
        // The message carries a plain pointer to a non-const id, hence the local copy. SendMessage
        // returns only after the handler has run, so the copy lives long enough, but a receiver
        // must not keep its address.
        CObjID copy(study);
        platform::SendMessage(view->Handle(), RWM_STUDY_OPEN_MSG(), 0, reinterpret_cast<platform::LPARAM>(&copy));
    }
}

void CBaseFrame::RefreshStudyState(APatient* patient)
{
    UpdatePatientStudyDownloadedState(patient, true);
}

AStudy* CBaseFrame::FindPatientListStudy(const CObjID& study)
{
    Allpatients* patients = m_pPatientView != nullptr ? m_pPatientView->GetPatients() : nullptr;
    if (patients == nullptr)
        return nullptr;
    // Patients are searched in list order and the first one holding the study decides the result.
    for (const auto& patient : patients->patients) {
        if (AStudy* found = patient->FindStudy(study, nullptr))
            return found;
    }
    return nullptr;
}

void CBaseFrame::SelectPatientListStudy(AStudy* study)
{
    // The list is selected by patient, so a study without its patient link leaves the selection as
    // it was.
    if (m_pPatientView != nullptr && study != nullptr && study->patient != nullptr)
        m_pPatientView->SelectPatient(study->patient);
}

void CBaseFrame::LoadReportPane(AStudy* study)
{
    // Sent and not posted, because the message carries a raw study pointer that could be gone by
    // the time a posted message is handled.
    platform::SendMessage(m_Messages->Handle(), RWM_LOAD_REPORT_MSG(), 0, reinterpret_cast<platform::LPARAM>(study));
}

void CBaseFrame::PostLoadPatientThumbnails()
{
    // Posted, so the caller goes on at once and OnLoadPatientThumbnails runs later; it carries no
    // pointer that could go stale in between.
    platform::PostMessage(m_Messages->Handle(), RWM_LOAD_PATIENT_THUMBNAILS_MSG(), 0, 0);
}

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
