#pragma once
// The commands of one frame: menu items, toolbar buttons and keys send a command id, which
// goes to the frame's targets in routing order (the active view, the frame, the
// application) until one handles it. Before an item shows, its update handler (the first
// target that has one) enables, checks or renames it; an item whose handler never says
// Enable, or that has no update handler, is enabled exactly when some target has a command
// handler for its id.
//
// Each id has one QAction per frame, shared by the frame's menus and toolbars, so an update
// reaches every place that shows the command. GUI thread only.

#include "platform/Types.h"
#include "platform/ui/CmdUI.h"
#include "platform/ui/CommandTarget.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;

namespace platform::ui {

class Menu;

// Where a command came from.
enum class CommandSource { Program, Menu, Keyboard };

class CommandRouter {
public:
    // `owner` holds the actions (the frame window); the targets are not owned and must
    // outlive the router or be replaced first.
    CommandRouter(QObject* owner, CommandTarget* frame, CommandTarget* application = nullptr);
    ~CommandRouter();
    CommandRouter(const CommandRouter&) = delete;
    CommandRouter& operator=(const CommandRouter&) = delete;

    void SetActiveView(CommandTarget* view) { view_ = view; }
    void SetApplicationTarget(CommandTarget* application) { application_ = application; }
    // The targets in routing order, without the ones that are not set.
    std::vector<CommandTarget*> Targets() const;

    // Runs the command: first the check that its update handler has not disabled it (a
    // disabled command is dropped), then the targets in order until one handles it. True
    // when one did. An exception of a handler is logged and counts as handled.
    bool Execute(UINT id, CommandSource source = CommandSource::Program);
    // True while a command that came from a key runs.
    bool FromKeyboard() const { return fromKeyboard_; }

    // Runs the update of one item and applies the outcome to the id's action (when it has
    // one) and to the item of `menu` (when given). Gives the CmdUI with what was said.
    CmdUI Update(UINT id, Menu* menu = nullptr);
    // The update of every command item of `menu` (not of its popups), as before it shows.
    void UpdateMenu(Menu& menu);
    // What runs before a popup of this frame shows: the handler set here (the frame's own
    // popup preparation, which calls UpdateMenu itself), else UpdateMenu.
    void SetPopupInitHandler(std::function<void(Menu&)> handler) { popupInit_ = std::move(handler); }
    void InitMenuPopup(Menu& popup);
    // The update of every action that a toolbar (any widget but a menu) shows; the idle
    // hook runs it.
    void UpdateToolbarActions();

    // The id's action, made on first use (its text "control <id>" until a menu names it).
    // Triggering it runs the command.
    QAction* Action(UINT id);
    QAction* FindAction(UINT id) const;
    // The command id of an action of a router; 0 for any other action.
    static UINT CommandId(const QAction* action);

    // While a popup is tracked to return its command, the actions' triggers run nothing.
    class ReturnCommandScope {
    public:
        explicit ReturnCommandScope(CommandRouter& router) : router_(router) { ++router_.returnCommandDepth_; }
        ~ReturnCommandScope() { --router_.returnCommandDepth_; }
        ReturnCommandScope(const ReturnCommandScope&) = delete;
        ReturnCommandScope& operator=(const ReturnCommandScope&) = delete;

    private:
        CommandRouter& router_;
    };

private:
    bool HasCommandHandler(UINT id) const;
    void OnTriggered(QAction* action);

    QObject* owner_;
    CommandTarget* view_ = nullptr;
    CommandTarget* frame_;
    CommandTarget* application_;
    // The connections of the actions end with it; it holds the actions when there is no owner.
    std::unique_ptr<QObject> context_;
    std::map<UINT, QPointer<QAction>> actions_;  // owned by the owner (or the context)
    std::function<void(Menu&)> popupInit_;
    bool fromKeyboard_ = false;
    int returnCommandDepth_ = 0;
};

}  // namespace platform::ui
