/*
 * Carries a command id to the first target that handles it and keeps actions and menu items in
 * step with what the update handlers say. Targets are asked in a fixed order: view, frame,
 * application. Execute runs the update handlers as a check before the command, while Update
 * applies their answers to the action and the menu. Actions are created on demand, and their
 * triggers come back into Execute. Handler exceptions are logged here and not passed on.
 */
#include "platform/ui/CommandRouter.h"

#include "platform/PlatformLog.h"
#include "platform/ui/Menu.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <string>

namespace platform::ui {

namespace {

constexpr const char* kCommandIdProperty = "vqCommandId";

// Tells where a command is while it runs, and puts the old state back after it (a command
// may run another).
class FlagScope {
public:
    // The destructor restores the flag on each way out, exceptions included. A menu command run
    // from inside a keyboard command sets it to false, and it is true again afterwards.
    FlagScope(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
    ~FlagScope() { flag_ = old_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool old_;
};

}  // namespace

CommandRouter::CommandRouter(QObject* owner, CommandTarget* frame, CommandTarget* application)
    : owner_(owner), frame_(frame), application_(application), context_(std::make_unique<QObject>())
{}

CommandRouter::~CommandRouter() = default;

// A fresh list on each call, without the null entries, so a loop over it is unaffected if a
// handler changes the router's view.
std::vector<CommandTarget*> CommandRouter::Targets() const
{
    std::vector<CommandTarget*> targets;
    for (CommandTarget* target : {view_, frame_, application_}) {
        if (target != nullptr)
            targets.push_back(target);
    }
    return targets;
}

bool CommandRouter::HasCommandHandler(UINT id) const
{
    for (CommandTarget* target : Targets()) {
        if (target->HasCommandHandler(id))
            return true;
    }
    return false;
}

// False means the command is disabled or no target took it. A handler that throws still counts as
// having run, so the result is true.
bool CommandRouter::Execute(UINT id, CommandSource source)
{
    FlagScope keyboard(fromKeyboard_, source == CommandSource::Keyboard);
    try {
        // Null action and menu mark this as a command check, which handlers can see through
        // IsCommandCheck.
        CmdUI check(id, nullptr, nullptr);
        for (CommandTarget* target : Targets()) {
            if (target->RunUpdate(check))
                break;
        }
        // Only an explicit "disabled" stops the command; no answer lets it through to the targets.
        if (check.Enabled().has_value() && !*check.Enabled())
            return false;
        for (CommandTarget* target : Targets()) {
            if (target->RunCommand(id))
                return true;
        }
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, "Exception in CommandRouter::Execute(" + std::to_string(id) + "): " + e.what());
        return true;
    } catch (...) {
        PlatformLog(LogLevel::Error, "Exception in CommandRouter::Execute(" + std::to_string(id) + ")");
        return true;
    }
    return false;
}

CmdUI CommandRouter::Update(UINT id, Menu* menu)
{
    QAction* action = FindAction(id);
    CmdUI ui(id, action, menu);
    try {
        for (CommandTarget* target : Targets()) {
            if (target->RunUpdate(ui))
                break;
        }
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, "Exception in CommandRouter::Update(" + std::to_string(id) + "): " + e.what());
    } catch (...) {
        PlatformLog(LogLevel::Error, "Exception in CommandRouter::Update(" + std::to_string(id) + ")");
    }
    // If no handler spoke about enabling, the item is enabled exactly when some target can run the
    // command.
    const bool enabled = ui.Enabled().value_or(HasCommandHandler(id));
    if (action != nullptr) {
        action->setEnabled(enabled);
        if (ui.Checked()) {
            // Made checkable first, because an action that isn't checkable doesn't show a check.
            action->setCheckable(true);
            action->setChecked(*ui.Checked());
        }
        if (ui.Text())
            action->setText(QString::fromStdString(*ui.Text()));
    }
    if (menu != nullptr) {
        // The handler may have removed its own item; then there is nothing to mark.
        for (int i = 0; i < menu->ItemCount(); ++i) {
            MenuItem& item = menu->Item(i);
            if (!item.IsCommand() || item.id != id)
                continue;
            item.grayed = !enabled;
            if (ui.Checked())
                item.checked = *ui.Checked();
            if (ui.Text())
                item.text = *ui.Text();
        }
    }
    return ui;
}

void CommandRouter::UpdateMenu(Menu& menu)
{
    // By position, as the menu is now: a handler may remove its item or insert items after
    // it (those are updated too); each id once.
    std::vector<UINT> done;
    for (int i = 0; i < menu.ItemCount(); ++i) {
        const MenuItem& item = menu.Item(i);
        if (!item.IsCommand() || item.id == 0 || std::find(done.begin(), done.end(), item.id) != done.end())
            continue;
        // Copied because the handler may change the menu and leave `item` referring to nothing.
        const UINT id = item.id;
        done.push_back(id);
        const int before = menu.ItemCount();
        Update(id, &menu);
        const int after = menu.ItemCount();
        // If the item at 2 removes itself, i drops to 1 and the loop's increment returns to 2, now
        // the next item. The floor of -1 makes the loop resume at 0 at the earliest.
        if (after < before)
            i = std::max(-1, i - (before - after));
    }
}

// An installed popupInit_ replaces the default update entirely.
void CommandRouter::InitMenuPopup(Menu& popup)
{
    if (!popupInit_) {
        UpdateMenu(popup);
        return;
    }
    try {
        // Called through a copy, so a handler that replaces popupInit_ doesn't destroy the
        // function while it runs.
        const auto init = popupInit_;
        init(popup);
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in CommandRouter::InitMenuPopup: ") + e.what());
    } catch (...) {
        PlatformLog(LogLevel::Error, "Exception in CommandRouter::InitMenuPopup");
    }
}

// Updates the actions attached to some widget other than a menu. QMenu is itself a QWidget, hence
// the second cast; actions found only in menus are left out.
void CommandRouter::UpdateToolbarActions()
{
    std::vector<UINT> shown;
    for (const auto& [id, action] : actions_) {
        if (action.isNull())
            continue;
        for (QObject* object : action->associatedObjects()) {
            if (qobject_cast<QWidget*>(object) != nullptr && qobject_cast<QMenu*>(object) == nullptr) {
                shown.push_back(id);
                break;
            }
        }
    }
    // Run after the walk, because an update handler may create actions and so change actions_
    // during it.
    for (UINT id : shown)
        Update(id);
}

QAction* CommandRouter::Action(UINT id)
{
    if (QAction* existing = FindAction(id))
        return existing;
    // The action belongs to owner_ if there is one, so it can outlive the router.
    auto* action = new QAction(QString("control %1").arg(id), owner_ != nullptr ? owner_ : context_.get());
    action->setProperty(kCommandIdProperty, id);
    // With context_ as receiver, the connection ends with the router, and a surviving action can't
    // call into a destroyed one.
    QObject::connect(action, &QAction::triggered, context_.get(), [this, action] { OnTriggered(action); });
    actions_[id] = action;
    return action;
}

// Also null when the action has been deleted elsewhere; Action then makes a new one for the id.
QAction* CommandRouter::FindAction(UINT id) const
{
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second.data();
}

// Gives 0 for null and for an action without the property, that is, one not made by Action.
UINT CommandRouter::CommandId(const QAction* action)
{
    return action != nullptr ? action->property(kCommandIdProperty).toUInt() : 0;
}

// While returnCommandDepth_ is above zero a trigger runs no command.
void CommandRouter::OnTriggered(QAction* action)
{
    if (returnCommandDepth_ > 0)
        return;
    // Qt flips a checkable action on a click; here the command's update handler decides.
    if (action->isCheckable())
        action->setChecked(!action->isChecked());
    Execute(CommandId(action), CommandSource::Menu);
}

}  // namespace platform::ui
