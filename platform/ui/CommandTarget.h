#pragma once
// One command target's map: the commands and update handlers of a view, a frame or the
// application, in the order they were added. The first entry for an id decides; a command
// that reports "not handled" lets the routing go on to the next target.

#include "platform/Types.h"
#include "platform/ui/CmdUI.h"

#include <functional>
#include <vector>

namespace platform::ui {

class CommandTarget {
public:
    using Command = std::function<void()>;
    // Gets the id; false when it did not handle it.
    using CommandEx = std::function<bool(UINT)>;
    using CommandRange = std::function<void(UINT)>;
    using Update = std::function<void(CmdUI&)>;

    void OnCommand(UINT id, Command handler);
    void OnCommandEx(UINT id, CommandEx handler);
    void OnCommandRange(UINT firstId, UINT lastId, CommandRange handler);
    void OnCommandRangeEx(UINT firstId, UINT lastId, CommandEx handler);
    void OnUpdateCommandUI(UINT id, Update handler);
    void OnUpdateCommandUIRange(UINT firstId, UINT lastId, Update handler);

    // Some command entry covers `id` (an empty handler counts; so does one that may answer
    // "not handled").
    bool HasCommandHandler(UINT id) const;
    // Runs the first command entry of `id`; true when it handled the command.
    bool RunCommand(UINT id) const;
    // Runs the first update entry of `id`; false when there is none.
    bool RunUpdate(CmdUI& ui) const;

private:
    struct Entry {
        UINT first;
        UINT last;
        CommandEx command;  // empty for an update entry
        Update update;
    };
    const Entry* FindCommand(UINT id) const;

    std::vector<Entry> entries_;
};

}  // namespace platform::ui
