/*
 * Checks how a command id finds its handler, how its action is enabled, and how menus and toolbars
 * follow. RoutingFrame sets up a view, a frame and an application as targets of one router, and
 * handlers leave their names in `ran`. The first test builds maps from a table of EntryPlan rows;
 * the later ones register handlers directly and cover ranges, exceptions, shared actions and idle
 * updates. Execute runs a command, while Update and UpdateToolbarActions carry handler state into
 * the actions, so a change shows only after one of these.
 */
#include "platform/ui/CommandRouter.h"

#include "platform/PlatformLog.h"
#include "platform/ui/IdleHook.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuBuilder.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::ui;

namespace {

constexpr UINT kRoutedId = 32800;

// A frame's three targets and what their handlers did.
struct RoutingFrame {
    QWidget window;
    CommandTarget view;
    CommandTarget frame;
    CommandTarget application;
    CommandRouter router{&window, &frame, &application};
    std::vector<std::string> ran;

    // The view is not among the constructor's targets; it joins the routing here, ahead of the
    // frame and the application.
    RoutingFrame() { router.SetActiveView(&view); }

    CommandTarget& Target(char who) { return who == 'v' ? view : who == 'f' ? frame : application; }
    std::string Name(char who) const { return who == 'v' ? "view" : who == 'f' ? "frame" : "app"; }
};

// One map entry: which target, what kind, and for a command with a result, its answer.
struct EntryPlan {
    char who;  // 'v' view, 'f' frame, 'a' application
    enum Kind { Plain, Ex, Range, Empty, UpdateDisable, UpdateEnable, UpdateSilent, UpdateRangeDisable } kind;
    bool handled = true;  // of Ex
};

// Registers one entry in the map of the chosen target. The handlers keep a reference to `f`, which
// must outlive them, but copy the name and the planned answer, since the plan may be gone when
// they run.
void AddEntry(RoutingFrame& f, const EntryPlan& plan)
{
    CommandTarget& target = f.Target(plan.who);
    const std::string name = f.Name(plan.who);
    switch (plan.kind) {
    case EntryPlan::Plain: target.OnCommand(kRoutedId, [&f, name] { f.ran.push_back(name); }); break;
    case EntryPlan::Ex:
        target.OnCommandEx(kRoutedId, [&f, name, handled = plan.handled](UINT id) {
            f.ran.push_back(name + "-ex" + (id == kRoutedId ? "" : "?"));
            return handled;
        });
        break;
    case EntryPlan::Range:
        // Covers 32790 to 32830 and records the id it is given, so the result "frame:32800" shows
        // that the handler gets the actual id and not the start of the range.
        target.OnCommandRange(kRoutedId - 10, kRoutedId + 30,
                              [&f, name](UINT id) { f.ran.push_back(name + ":" + std::to_string(id)); });
        break;
    case EntryPlan::Empty: target.OnCommand(kRoutedId, {}); break;
    case EntryPlan::UpdateDisable: target.OnUpdateCommandUI(kRoutedId, [](CmdUI& ui) { ui.Enable(false); }); break;
    case EntryPlan::UpdateEnable: target.OnUpdateCommandUI(kRoutedId, [](CmdUI& ui) { ui.Enable(true); }); break;
    // Sets the check but leaves Enable uncalled, so the default rule still has to decide: enabled
    // if some target has a command for the id.
    case EntryPlan::UpdateSilent: target.OnUpdateCommandUI(kRoutedId, [](CmdUI& ui) { ui.SetCheck(1); }); break;
    case EntryPlan::UpdateRangeDisable:
        // Covers 32799 to 32801 but disables only the middle id.
        target.OnUpdateCommandUIRange(kRoutedId - 1, kRoutedId + 1, [](CmdUI& ui) { ui.Enable(ui.Id() != kRoutedId); });
        break;
    }
}

struct RoutingCase {
    const char* name;
    // Registered in this order, which matters only within one target; between targets the routing
    // order decides.
    std::vector<EntryPlan> entries;
    std::vector<std::string> ran;  // the handlers that ran, in order
    bool handled;                  // Execute's answer
    bool enabled;                  // the item after its update
};

}  // namespace

TEST(CommandRouting, TargetsInOrderAndTheDefaultEnableRule)
{
    using E = EntryPlan;
    // `handled` and `enabled` are separate answers. Three handlers that all decline give false and
    // true, because a command exists, and a lone UpdateEnable gives the same without any command.
    // In "the first entry of a map decides", frame-ex declines, the frame's second entry is
    // skipped, and the routing goes on to the application.
    const std::vector<RoutingCase> cases = {
        {"view before frame", {{'f', E::Plain}, {'v', E::Plain}, {'a', E::Plain}}, {"view"}, true, true},
        {"frame before application", {{'a', E::Plain}, {'f', E::Plain}}, {"frame"}, true, true},
        {"application last", {{'a', E::Plain}}, {"app"}, true, true},
        {"not handled goes on", {{'v', E::Ex, false}, {'f', E::Plain}}, {"view-ex", "frame"}, true, true},
        {"not handled anywhere",
         {{'v', E::Ex, false}, {'f', E::Ex, false}, {'a', E::Ex, false}},
         {"view-ex", "frame-ex", "app-ex"},
         false,
         true},
        {"handled stops", {{'v', E::Ex, true}, {'f', E::Plain}}, {"view-ex"}, true, true},
        {"a range takes its ids", {{'f', E::Range}, {'a', E::Plain}}, {"frame:32800"}, true, true},
        {"the first entry of a map decides",
         {{'f', E::Ex, false}, {'f', E::Plain}, {'a', E::Plain}},
         {"frame-ex", "app"},
         true,
         true},
        {"no handler: disabled", {}, {}, false, false},
        {"an empty handler: enabled, nothing runs", {{'a', E::Empty}}, {}, true, true},
        {"an update handler that never enables follows the rule",
         {{'f', E::UpdateSilent}, {'a', E::Plain}},
         {"app"},
         true,
         true},
        {"... and without any command is disabled", {{'f', E::UpdateSilent}}, {}, false, false},
        {"an update handler enables without a command", {{'v', E::UpdateEnable}}, {}, false, true},
        {"a disabled command is dropped", {{'f', E::UpdateDisable}, {'v', E::Plain}}, {}, false, false},
        {"an update range decides for its ids", {{'a', E::UpdateRangeDisable}, {'f', E::Plain}}, {}, false, false},
        {"the first update handler in routing order decides",
         {{'v', E::UpdateEnable}, {'f', E::UpdateDisable}, {'a', E::Plain}},
         {"app"},
         true,
         true},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingFrame f;
        for (const EntryPlan& entry : c.entries)
            AddEntry(f, entry);
        QAction* action = f.router.Action(kRoutedId);
        // Runs before any Update in this row, so a disabled command can be dropped only if Execute
        // asks the update handlers itself.
        EXPECT_EQ(f.router.Execute(kRoutedId), c.handled);
        EXPECT_EQ(f.ran, c.ran);
        f.router.Update(kRoutedId);
        EXPECT_EQ(action->isEnabled(), c.enabled);
    }
}

TEST(CommandRouting, WithoutAnActiveViewTheFrameIsFirstAndARangeGetsEachId)
{
    RoutingFrame f;
    f.router.SetActiveView(nullptr);
    std::vector<UINT> got;
    // Would put a 0 into `got` if the removed view were still asked.
    f.view.OnCommand(kRoutedId, [&] { got.push_back(0); });
    f.frame.OnCommandRange(34362, 34876, [&](UINT id) { got.push_back(id); });
    EXPECT_EQ(f.router.Targets(), (std::vector<CommandTarget*>{&f.frame, &f.application}));
    for (UINT id : {34362u, 34600u, 34876u})
        EXPECT_TRUE(f.router.Execute(id));
    // Both ends of the range belong to it: 34876 ran above, and 34877 is the first id outside.
    EXPECT_FALSE(f.router.Execute(34877));
    EXPECT_EQ(got, (std::vector<UINT>{34362, 34600, 34876}));
}

TEST(CommandRouting, AHandlersExceptionIsLoggedAndEndsTheRouting)
{
    RoutingFrame f;
    std::vector<std::string> lines;
    SetLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    f.view.OnCommand(kRoutedId, [] { throw std::runtime_error("no image"); });
    f.frame.OnCommand(kRoutedId, [&] { f.ran.push_back("frame"); });
    // A handler that throws still counts as having handled the command, so the frame's handler is
    // not tried.
    EXPECT_TRUE(f.router.Execute(kRoutedId));
    // Comes before the ASSERT, which may leave the function early; the sink refers to the local
    // `lines` and must not outlive it.
    SetLogSink({});
    EXPECT_TRUE(f.ran.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Exception in CommandRouter::Execute(32800): no image");
}

TEST(CommandRouting, OneActionPerIdShowsTheUpdateInMenuAndToolbar)
{
    RoutingFrame f;
    bool zoomed = false;
    f.frame.OnCommand(kRoutedId, [&] { zoomed = !zoomed; });
    f.frame.OnUpdateCommandUI(kRoutedId, [&](CmdUI& ui) {
        ui.SetCheck(zoomed ? 1 : 0);
        ui.SetText(zoomed ? "Zoom &off" : "Zoom &on");
    });
    f.frame.OnUpdateCommandUI(kRoutedId + 1, [](CmdUI& ui) { ui.Enable(false); });

    Menu model;
    model.AppendCommand(kRoutedId, "Zoom");
    model.AppendCommand(kRoutedId + 1, "&Close");
    std::unique_ptr<QMenu> menu(BuildPopupMenu(model, f.router));
    // Declared after `f`, so it is destroyed before its parent window, which would otherwise
    // delete a stack object.
    QToolBar toolbar(&f.window);
    toolbar.addAction(f.router.Action(kRoutedId));
    toolbar.addAction(f.router.Action(kRoutedId + 1));
    ASSERT_EQ(menu->actions().size(), 2);
    // The same QAction object and not just an equal one, so a single update reaches both menu and
    // toolbar.
    EXPECT_EQ(menu->actions()[0], toolbar.actions()[0]);

    // A click on the toolbar button runs the command; the next idle update shows it in both.
    auto* button = qobject_cast<QToolButton*>(toolbar.widgetForAction(f.router.Action(kRoutedId)));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(zoomed);
    // The click changed only `zoomed`; this call runs the update handler that copies it into the
    // check and the text.
    f.router.UpdateToolbarActions();
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_EQ(menu->actions()[0]->text(), "Zoom &off");
    EXPECT_FALSE(toolbar.widgetForAction(f.router.Action(kRoutedId + 1))->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());

    // A second click: the handler, not Qt's own toggle, decides the check.
    button->click();
    EXPECT_FALSE(zoomed);
    // `zoomed` is already false, yet the button keeps the check of the last update. Had Qt's
    // toggle on a click been left in place, it would be unchecked here.
    EXPECT_TRUE(button->isChecked());  // until the next update
    f.router.UpdateToolbarActions();
    EXPECT_FALSE(button->isChecked());

    // Every button and item has a name for assistive tools.
    for (QAction* action : toolbar.actions()) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(toolbar.widgetForAction(action));
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->text(QAccessible::Name).isEmpty());
    }
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu.get());
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->childCount(), 2);
    for (int i = 0; i < items->childCount(); ++i)
        EXPECT_FALSE(items->child(i)->text(QAccessible::Name).isEmpty()) << i;
    // The last update set the text to "Zoom &on"; the name leaves out the mnemonic mark.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), "Zoom on");
    EXPECT_EQ(items->child(1)->text(QAccessible::Name), "Close");
}

TEST(CommandRouting, AnActionWithoutAMenuIsNamedByItsId)
{
    RoutingFrame f;
    QToolBar toolbar(&f.window);
    toolbar.addAction(f.router.Action(36108));
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(toolbar.widgetForAction(toolbar.actions()[0]));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), "control 36108");
    // The id can be read back from the action, and 0 stands for no action.
    EXPECT_EQ(CommandRouter::CommandId(toolbar.actions()[0]), 36108u);
    EXPECT_EQ(CommandRouter::CommandId(nullptr), 0u);
}

TEST(CommandRouting, TheIdleHookUpdatesTheToolbarButtonsOnly)
{
    RoutingFrame f;
    bool allowed = false;
    int menuOnlyUpdates = 0;
    f.frame.OnCommand(kRoutedId, [] {});
    f.frame.OnUpdateCommandUI(kRoutedId, [&](CmdUI& ui) { ui.Enable(allowed); });
    f.frame.OnCommand(kRoutedId + 1, [] {});
    // Counts updates of a command that no toolbar shows; the count must stay 0 through the
    // building of the menu and both loops.
    f.frame.OnUpdateCommandUI(kRoutedId + 1, [&](CmdUI&) { ++menuOnlyUpdates; });
    QToolBar toolbar(&f.window);
    toolbar.addAction(f.router.Action(kRoutedId));
    Menu model;
    model.AppendCommand(kRoutedId + 1, "Only in the menu");
    std::unique_ptr<QMenu> menu(BuildPopupMenu(model, f.router));
    // Declared after the frame and the toolbar, so the hook is gone before what its callback uses.
    IdleHook idle([&] { f.router.UpdateToolbarActions(); });
    auto runLoop = [] {
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
    };

    runLoop();
    QWidget* button = toolbar.widgetForAction(f.router.Action(kRoutedId));
    EXPECT_FALSE(button->isEnabled());
    // Changed from within the loop, so the button can follow only if idle work runs again after an
    // event.
    QTimer::singleShot(0, [&] { allowed = true; });  // what an event changes shows at the next idle time
    runLoop();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(menuOnlyUpdates, 0);
}
