/*
 * Builds Qt menus from Menu models and checks them against a CommandRouter that supplies the
 * actions and runs the handlers. A model is built into a menu bar or popup first; showing it then
 * prepares its items, and triggering an action reaches the handler registered on the command
 * target. Tracked popups take another path: a chooser stands in for the user and the chosen id is
 * returned instead of run.
 */
#include "platform/ui/MenuBuilder.h"

#include "platform/ui/CommandRouter.h"
#include "platform/ui/Menu.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::ui;

namespace {

constexpr UINT kMenuInvert = 32800;
constexpr UINT kMenuStack = 32805;
constexpr UINT kMenuLinkByTime = 34353;

// The tests address this tree by position: bar item 0 is the image popup, which holds the format
// popup at 0, the levels popup at 1, a separator at 2 and Close All at 3. The help popup is empty.
Menu FrameMenu()
{
    Menu format;
    format.AppendCommand(kMenuStack, "Stack");
    format.AppendCommand(kMenuStack + 1, "2/page");
    Menu levels;
    levels.AppendCommand(kMenuInvert, "Invert");
    levels.AppendCommand(kMenuLinkByTime, "Link by time");
    Menu image;
    image.AppendPopup("&Format", format);
    image.AppendPopup("Windows/levels", levels);
    image.AppendSeparator();
    image.AppendCommand(34123, "Close All");
    Menu bar;
    bar.AppendPopup("&Image", image);
    bar.AppendPopup("&Help", {});
    return bar;
}

// The router is built from the addresses of the two members above it, so it has to stay last: it
// is then constructed after them and destroyed before them.
struct MenuFrame {
    QWidget window;
    CommandTarget frame;
    CommandRouter router{&window, &frame};
};

std::vector<std::string> ActionTexts(const QMenu& menu)
{
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
}

// Gives null for an action that opens no popup; the position must exist.
QMenu* SubMenu(const QMenu& menu, int position)
{
    return menu.actions().at(position)->menu();
}

// Shows the popup as a click would (its preparation runs) and closes it again.
void ShowAndClose(QMenu& menu)
{
    // popup() emits aboutToShow and returns at once, unlike exec(), so the test can go on and
    // close the menu itself.
    menu.popup(QPoint(10, 10));
    QApplication::processEvents();
    menu.hide();
}

}  // namespace

TEST(MenuBuilder, NestedPopupsBuildIntoTheMenuBar)
{
    MenuFrame f;
    Menu model = FrameMenu();
    QMenuBar bar(&f.window);
    BuildMenuBar(bar, model, f.router);
    ASSERT_EQ(bar.actions().size(), 2);
    QMenu* image = bar.actions()[0]->menu();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->title(), "&Image");
    EXPECT_EQ(ActionTexts(*image), (std::vector<std::string>{"&Format", "Windows/levels", "-", "Close All"}));
    ASSERT_NE(SubMenu(*image, 0), nullptr);
    EXPECT_EQ(ActionTexts(*SubMenu(*image, 0)), (std::vector<std::string>{"Stack", "2/page"}));
    // The menu holds the router's own action for the id, not a second one, so a state set through
    // the router shows in the menu.
    EXPECT_EQ(SubMenu(*image, 0)->actions()[0], f.router.Action(kMenuStack));

    // Built again after the model changed: the old popups go.
    model.Item(0).popup->RemoveText("format");
    BuildMenuBar(bar, model, f.router);
    // The pointer is fetched again because the second build put a new popup in the old one's
    // place.
    image = bar.actions()[0]->menu();
    EXPECT_EQ(ActionTexts(*image), (std::vector<std::string>{"Windows/levels", "-", "Close All"}));
    // Deferred deletes wait for an event loop, and none runs here, so they are delivered by hand
    // before the children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);

    // Every item built has a name for assistive tools.
    for (QObject* shown :
         {static_cast<QObject*>(&bar), static_cast<QObject*>(image), static_cast<QObject*>(SubMenu(*image, 0))}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(shown);
        ASSERT_NE(face, nullptr);
        // Without a child the loop below would check nothing and pass.
        ASSERT_GT(face->childCount(), 0);
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* child = face->child(i);
            if (child->role() != QAccessible::Separator)
                EXPECT_FALSE(child->text(QAccessible::Name).isEmpty()) << i;
        }
    }
}

TEST(MenuBuilder, AboutToShowRunsTheUpdateHandlersAndTheFramesPreparation)
{
    MenuFrame f;
    Menu model = FrameMenu();
    int inverted = 0;
    f.frame.OnCommand(kMenuInvert, [&] { ++inverted; });
    f.frame.OnUpdateCommandUI(kMenuInvert, [&](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(inverted % 2);
        // A handler that rebuilds the popup it is shown in, as the presets do.
        if (Menu* menu = ui.GetMenu()) {
            // Taking the old range out before inserting keeps a second showing from listing the
            // presets twice.
            menu->RemoveRange(33891, 33991);
            menu->InsertRange(1, 33891, {"Lung", "Bone"});
        }
    });
    f.frame.OnCommand(kMenuLinkByTime, [] {});
    std::vector<int> prepared;
    f.router.SetPopupInitHandler([&](Menu& popup) {
        // Counted before the removal, so the first showing records 2: Invert and Link by time.
        prepared.push_back(popup.ItemCount());
        popup.RemoveCommand(kMenuLinkByTime);
        // Runs the update handlers on the popup as it now stands, with Link by time already gone;
        // the Invert handler then adds the two presets at position 1.
        f.router.UpdateMenu(popup);
    });

    QMenuBar bar(&f.window);
    BuildMenuBar(bar, model, f.router);
    QMenu* levels = SubMenu(*bar.actions()[0]->menu(), 1);
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(ActionTexts(*levels), (std::vector<std::string>{"Invert", "Link by time"}));
    EXPECT_TRUE(prepared.empty());  // built, not shown

    ShowAndClose(*levels);
    EXPECT_EQ(prepared, (std::vector<int>{2}));
    EXPECT_EQ(ActionTexts(*levels), (std::vector<std::string>{"Invert", "Lung", "Bone"}));
    EXPECT_TRUE(levels->actions()[0]->isEnabled());
    EXPECT_FALSE(levels->actions()[0]->isChecked());
    // No handler for the presets: the items show grayed.
    EXPECT_FALSE(levels->actions()[1]->isEnabled());

    // Triggering raises inverted to 1, but the check mark follows at the next showing, when the
    // update handler computes 1 % 2.
    levels->actions()[0]->trigger();
    EXPECT_EQ(inverted, 1);
    ShowAndClose(*levels);
    EXPECT_EQ(ActionTexts(*levels), (std::vector<std::string>{"Invert", "Lung", "Bone"}));  // not doubled
    EXPECT_TRUE(levels->actions()[0]->isChecked());
    // The showing wrote the check mark into the model given to BuildMenuBar, not just into the
    // action. The model is therefore declared before the bar and outlives it.
    EXPECT_TRUE(model.Item(0).popup->Item(1).popup->Item(0).checked);
}

TEST(MenuBuilder, TrackedPopupReturnsTheChoiceWithoutRunningIt)
{
    MenuFrame f;
    // Copies the image popup out of the temporary menu, which is gone at the end of this
    // statement.
    Menu popup = *FrameMenu().Item(0).popup;
    std::vector<UINT> ran;
    f.frame.OnCommandRange(kMenuStack, kMenuStack + 1, [&](UINT id) { ran.push_back(id); });
    // Grays this item although the range above gives it a command handler, so choosing it must
    // return 0.
    f.frame.OnUpdateCommandUI(kMenuStack + 1, [](CmdUI& ui) { ui.Enable(false); });
    f.frame.OnCommand(34123, [&] { ran.push_back(34123); });

    struct Case {
        UINT chosen;
        UINT returned;
    };
    // A grayed item, an id the popup lacks and no choice give 0.
    const std::vector<Case> cases = {{kMenuStack, kMenuStack}, {34123, 34123}, {kMenuStack + 1, 0},
                                     {kMenuInvert, 0},         {4711, 0},      {0, 0}};
    for (const Case& c : cases) {
        std::vector<bool> grayedSeen;
        SetPopupChooser([&](const Menu& shown) {
            // The chooser sees the popup prepared, its sub-popups too.
            grayedSeen.push_back(shown.FindCommand(kMenuStack + 1)->grayed);
            grayedSeen.push_back(shown.FindCommand(kMenuInvert)->grayed);
            return c.chosen;
        });
        EXPECT_EQ(TrackPopupMenu(popup, QPoint(20, 20), f.router), c.returned) << c.chosen;
        // 2/page is grayed by its update handler, and Invert, inside a sub-popup, because it has
        // no command handler. Exactly two entries also show that the chooser was called once per
        // tracking.
        EXPECT_EQ(grayedSeen, (std::vector<bool>{true, true})) << c.chosen;
    }
    // The chooser is held outside this test and captures variables of the loop by reference, so it
    // is emptied once the loop is done.
    SetPopupChooser({});
    EXPECT_TRUE(ran.empty());

    // Outside the tracking the same action runs its command again.
    f.router.Action(kMenuStack)->trigger();
    EXPECT_EQ(ran, (std::vector<UINT>{kMenuStack}));
}

TEST(MenuBuilder, EveryItemOfALongRunTimeRangeReachesItsHandler)
{
    MenuFrame f;
    constexpr UINT kFirst = 35083;  // help items
    constexpr int kCount = 40;
    Menu help;
    help.AppendCommand(57664, "&About...");
    std::vector<std::string> texts;
    for (int i = 0; i < kCount; ++i)
        texts.push_back("Help item " + std::to_string(i + 1));
    // Ids count up from kFirst in the order of the texts, so the 40 items get 35083 to 35122.
    help.InsertRange(1, kFirst, texts);
    std::vector<UINT> got;
    // The handler's range is wider than the items present: it takes 35083 to 35593.
    f.frame.OnCommandRange(kFirst, kFirst + 510, [&](UINT id) { got.push_back(id); });

    // The caller owns the returned menu. It is declared after the model and the frame, so it goes
    // before them.
    std::unique_ptr<QMenu> menu(BuildPopupMenu(help, f.router));
    ShowAndClose(*menu);
    ASSERT_EQ(menu->actions().size(), kCount + 1);
    std::vector<UINT> expected;
    for (int i = 0; i < kCount; ++i) {
        // Position 0 is the About item, so help item i sits at i + 1.
        QAction* action = menu->actions()[i + 1];
        EXPECT_TRUE(action->isEnabled()) << i;
        action->trigger();
        expected.push_back(kFirst + static_cast<UINT>(i));
    }
    EXPECT_EQ(got, expected);
}

TEST(MenuBuilder, AShownPopupDrawsItsItemsLegibly)
{
    MenuFrame f;
    Menu model = *FrameMenu().Item(0).popup;
    // A handler makes Close All enabled, so its text is drawn dark and not gray.
    f.frame.OnCommand(34123, [] {});
    std::unique_ptr<QMenu> menu(BuildPopupMenu(model, f.router));
    menu->popup(QPoint(0, 0));
    QApplication::processEvents();
    const QImage shot = menu->grab().toImage();
    // Closed before the checks, since a failing ASSERT leaves the test at once and would keep the
    // popup open.
    menu->hide();
    ASSERT_FALSE(shot.isNull());
    // Four rows (two popups, a separator, a command) are taller than one, and the enabled
    // item's row carries dark text pixels.
    EXPECT_GT(shot.height(), 3 * menu->fontMetrics().height());
    const QRect closeRow = menu->actionGeometry(menu->actions()[3]);
    int dark = 0;
    // QRect's bottom and right are the last row and column inside it, hence <= in both loops.
    for (int y = closeRow.top(); y <= closeRow.bottom(); ++y) {
        for (int x = closeRow.left(); x <= closeRow.right(); ++x)
            dark += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
    }
    EXPECT_GT(dark, 20);
}
