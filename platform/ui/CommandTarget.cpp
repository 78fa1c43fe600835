/*
 * Keeps one ordered list of id ranges, each entry holding either a command or an update handler.
 * The registration calls append to it; RunCommand and RunUpdate scan from the front and stop at
 * the first entry of their kind that covers the id. A range 100..199 added before a handler for
 * 150 therefore also takes 150.
 */
#include "platform/ui/CommandTarget.h"

#include <utility>

namespace platform::ui {

void CommandTarget::OnCommand(UINT id, Command handler)
{
    // The wrapper is never empty, even around an empty handler, so FindCommand finds the entry and
    // the command counts as handled with nothing run.
    entries_.push_back({id,
                        id,
                        [run = std::move(handler)](UINT) {
                            if (run)
                                run();
                            return true;
                        },
                        {}});
}

void CommandTarget::OnCommandEx(UINT id, CommandEx handler)
{
    OnCommandRangeEx(id, id, std::move(handler));
}

void CommandTarget::OnCommandRange(UINT firstId, UINT lastId, CommandRange handler)
{
    entries_.push_back({firstId,
                        lastId,
                        [run = std::move(handler)](UINT id) {
                            if (run)
                                run(id);
                            return true;
                        },
                        {}});
}

void CommandTarget::OnCommandRangeEx(UINT firstId, UINT lastId, CommandEx handler)
{
    entries_.push_back({firstId, lastId, [run = std::move(handler)](UINT id) { return run ? run(id) : true; }, {}});
}

void CommandTarget::OnUpdateCommandUI(UINT id, Update handler)
{
    OnUpdateCommandUIRange(id, id, std::move(handler));
}

void CommandTarget::OnUpdateCommandUIRange(UINT firstId, UINT lastId, Update handler)
{
    // An empty handler stays an entry: the item is then decided by the default rule.
    entries_.push_back({firstId, lastId, {}, handler ? std::move(handler) : Update([](CmdUI&) {})});
}

const CommandTarget::Entry* CommandTarget::FindCommand(UINT id) const
{
    for (const Entry& entry : entries_) {
        // Update entries have an empty command and are skipped; both ends of the range belong to
        // it.
        if (entry.command && id >= entry.first && id <= entry.last)
            return &entry;
    }
    return nullptr;
}

bool CommandTarget::HasCommandHandler(UINT id) const
{
    return FindCommand(id) != nullptr;
}

bool CommandTarget::RunCommand(UINT id) const
{
    const Entry* entry = FindCommand(id);
    if (entry == nullptr)
        return false;
    // A copy: the handler may add entries to this map.
    const CommandEx run = entry->command;
    // A false from the handler goes straight to the caller; later entries for the same id are not
    // tried.
    return run(id);
}

bool CommandTarget::RunUpdate(CmdUI& ui) const
{
    for (const Entry& entry : entries_) {
        if (entry.update && ui.Id() >= entry.first && ui.Id() <= entry.last) {
            // Copied as in RunCommand, since a handler that adds entries can reallocate the
            // vector. Returning right after the call keeps the loop off its stale iterators.
            const Update run = entry.update;
            run(ui);
            return true;
        }
    }
    return false;
}

}  // namespace platform::ui
