/*
 * Keeps an ordered list of frame steps, walks it with a cursor, and holds adopted lists in a map
 * keyed by a number. A caller builds a batch from a study, adds steps, hands it to Adopt, and from
 * then on reaches it by id through Find and ends it through Free. Work that finishes later carries
 * a record from MakeCompletionRecord, whose notice holds the id and not a pointer, so the receiver
 * has to look the batch up again. The map has no lock, so its users must share one thread.
 */
#include "frames/BaseFrameCommands.h"

#include "foundation/Log.h"
#include "frames/BatchFrame.h"

#include <atomic>
#include <map>
#include <utility>

namespace {

struct BatchEntry {
    std::unique_ptr<CBaseFrameCommands> batch;
    platform::WindowHandle owner = platform::WindowHandle::Null;
};

// Ids start at 1 and only grow, so a freed batch's id never names another batch.
std::atomic<std::uint64_t> g_nextBatchId{1};

std::map<std::uint64_t, BatchEntry>& BatchRegistry()
{
    // Built on the first call, so it does not depend on the order in which static objects of other
    // files are set up.
    static std::map<std::uint64_t, BatchEntry> registry;
    return registry;
}

}  // namespace

bool CBaseFrameCommand::IsSameType(const CBaseFrameCommand* other) const
{
    if (other == nullptr)
        return false;
    // typeid needs the object itself: applied to a pointer it would give the pointer's declared
    // type. The match is exact, so a derived class does not equal its base.
    const CBaseFrameCommand& command = *other;
    return typeid(command) == typeid(*this);
}

CBaseFrameCommands::CBaseFrameCommands(const AStudy* study) : m_nId(g_nextBatchId.fetch_add(1))
{
    // A missing study or patient is replaced by an empty one, so m_pPatient and m_pStudy are set
    // in either case and the lookups below read their ids without a check.
    if (study != nullptr && study->patient != nullptr)
        m_pPatient = study->patient->Clone(false);
    else
        m_pPatient = std::make_unique<APatient>();
    if (study != nullptr)
        m_pStudy = m_pPatient->AddStudy(study->Clone(false));
    else
        m_pStudy = m_pPatient->AddStudy(std::make_unique<AStudy>());
}

CBaseFrameCommands::~CBaseFrameCommands()
{
    // Members are destroyed in reverse order of declaration, which would free the patient copy
    // before the steps. Clearing the steps here lets their destructors run while the copies still
    // exist.
    m_Commands.clear();
    m_pStudy = nullptr;
    m_pPatient.reset();
}

void CBaseFrameCommands::Add(std::unique_ptr<CBaseFrameCommand> step)
{
    if (step == nullptr)
        return;
    VQ_LOG(LOG_TRACE, "Add command '%s'", step->Name());
    m_Commands.push_back(std::move(step));
}

void CBaseFrameCommands::InsertBeforeNext(std::unique_ptr<CBaseFrameCommand> step)
{
    if (step == nullptr)
        return;
    VQ_LOG(LOG_TRACE, "Insert command '%s' before next", step->Name());
    const std::size_t at = static_cast<std::size_t>(m_nCurrent + 1);
    // With three steps and the cursor on 1, the new step takes index 2 and the old one there moves
    // to 3. Before the start the cursor is -1, so the step goes to the front. Two inserts in a row
    // run in reverse order.
    m_Commands.insert(m_Commands.begin() + static_cast<std::ptrdiff_t>(at < m_Commands.size() ? at : m_Commands.size()),
                      std::move(step));
}

bool CBaseFrameCommands::MoveNext()
{
    // The cursor starts at -1, so the first call lands on step 0. With two steps the calls give
    // true, true, false, and the cursor stays on 1.
    if (m_bCancelled || m_nCurrent + 1 >= static_cast<int>(m_Commands.size()))
        return false;
    ++m_nCurrent;
    return true;
}

CBaseFrameCommand* CBaseFrameCommands::GetCurrent() const
{
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_Commands.size()))
        return nullptr;
    return m_Commands[static_cast<std::size_t>(m_nCurrent)].get();
}

CBaseFrameCommand* CBaseFrameCommands::GetNext() const
{
    const int next = m_nCurrent + 1;
    if (next < 0 || next >= static_cast<int>(m_Commands.size()))
        return nullptr;
    return m_Commands[static_cast<std::size_t>(next)].get();
}

CBaseFrameCommand* CBaseFrameCommands::FindCommandByType(const std::type_info& type) const
{
    for (const auto& step : m_Commands) {
        const CBaseFrameCommand& command = *step;
        if (typeid(command) == type)
            return step.get();
    }
    return nullptr;
}

APatient* CBaseFrameCommands::GetFramePatient(BatchFrame* frame) const
{
    if (frame == nullptr || m_bCancelled)
        return nullptr;
    return frame->FindStudyViewPatient(m_pPatient->id);
}

AStudy* CBaseFrameCommands::GetFrameStudy(BatchFrame* frame) const
{
    APatient* patient = GetFramePatient(frame);
    return patient != nullptr ? patient->FindStudy(m_pStudy->id, nullptr) : nullptr;
}

std::unique_ptr<UpdateObjArg> CBaseFrameCommands::TakeObjArg()
{
    // Ownership moves to the caller, so a second call for the same completion returns null.
    return m_pCompletion != nullptr ? std::move(m_pCompletion->objArg) : nullptr;
}

DownloadNotifyRecord CBaseFrameCommands::MakeCompletionRecord(platform::WindowHandle window, platform::WPARAM wParam,
                                                              std::unique_ptr<UpdateObjArg> arg) const
{
    DownloadNotifyRecord record(window, ProcessCommandsMessage(), wParam);
    auto notice = std::make_unique<BatchNotice>(m_nId);
    notice->objArg = std::move(arg);
    record.SetFailureMarkedPayload(std::move(notice));
    return record;
}

std::uint64_t CBaseFrameCommands::Adopt(std::unique_ptr<CBaseFrameCommands> batch, platform::WindowHandle owner)
{
    if (batch == nullptr)
        return 0;
    // Read before the move below empties the pointer. The 0 returned for a null batch cannot clash
    // with a real id, as those start at 1.
    const std::uint64_t id = batch->GetId();
    BatchRegistry()[id] = BatchEntry{std::move(batch), owner};
    return id;
}

CBaseFrameCommands* CBaseFrameCommands::Find(std::uint64_t id)
{
    auto& registry = BatchRegistry();
    const auto it = registry.find(id);
    return it != registry.end() ? it->second.batch.get() : nullptr;
}

void CBaseFrameCommands::Free(std::uint64_t id)
{
    auto& registry = BatchRegistry();
    const auto it = registry.find(id);
    if (it == registry.end())
        return;
    // Out of the registry first: a step's clean-up must not find its own batch alive.
    std::unique_ptr<CBaseFrameCommands> batch = std::move(it->second.batch);
    registry.erase(it);
    batch.reset();
}

void CBaseFrameCommands::FreeAllOf(platform::WindowHandle owner)
{
    // The ids are collected first because Free erases from the map being walked. An id that
    // vanishes while another batch is freed is ignored by Free.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, entry] : BatchRegistry()) {
        if (entry.owner == owner)
            ids.push_back(id);
    }
    for (const std::uint64_t id : ids)
        Free(id);
}

std::size_t CBaseFrameCommands::LiveCount()
{
    return BatchRegistry().size();
}

platform::UINT CBaseFrameCommands::ProcessCommandsMessage()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_PROCESS_COMMANDS_MSG");
    return id;
}
