/*
 * Checks the command tool bar against real Qt widgets in a shown main window. A shared fixture
 * cuts a small drawn strip into pictures, gives the bar a button list and waits until the window
 * is exposed, so that geometry and mouse events are real. The tests then follow a click from the
 * button to the bar's signal or to an action supplied by an action source, and follow drop-down
 * menus from opening to closing. A source has to be set before the button list that should use it,
 * which is why some tests call SetButtons a second time.
 */
#include "platform/ui/CommandToolBar.h"

#include "platform/ui/CommandRouter.h"
#include "platform/ui/CommandTarget.h"
#include "platform/ui/Menu.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace platform;

namespace {

// A strip of three 16-pixel cells (red, green, blue squares on white) and 5 pixels left over.
QImage MakeToolbarStrip()
{
    // The strip is 53 pixels wide, so cutting at 16 leaves a rest of 5. Each square covers x 4 to
    // 11 and y 4 to 10 of its cell, which leaves a white border on all sides for the transparency
    // checks.
    QImage strip(16 * 3 + 5, 15, QImage::Format_RGB32);
    strip.fill(Qt::white);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int cell = 0; cell < 3; ++cell)
        for (int y = 4; y < 11; ++y)
            for (int x = 4; x < 12; ++x)
                strip.setPixelColor(cell * 16 + x, y, colours[cell]);
    return strip;
}

// Each entry gives the command id, the index of its picture in the strip, the caption and whether
// the button has a drop-down. The entry with id 0 becomes a separator, so five entries make four
// buttons.
const std::vector<ToolBarButton> kToolBarButtons = {
    {36124, 0, "Report", false}, {0, -1, "", false},    {36108, 1, "Magnify", true},
    {36111, 2, "Format", true},  {36200, 7, "", false},  // an image index beyond the strip and no caption
};

// Owns the window, and through Qt's parent rule the window owns the bar, so bar is a plain pointer
// that stays valid as long as the fixture lives.
class ToolBarFrame {
public:
    ToolBarFrame()
    {
        bar = new CommandToolBar("Tools for Screen # 1", &frame);
        frame.addToolBar(bar);
        bar->SetImages(CommandToolBar::CutImageStrip(MakeToolbarStrip(), 16, Qt::white));
        bar->SetButtons(kToolBarButtons);
        frame.resize(600, 200);
        frame.show();
        // A constructor returns no value, so the fatal ASSERT form cannot be used here; a failed
        // wait is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    QMainWindow frame;
    CommandToolBar* bar;
};

TEST(CommandToolBarTest, CellsAreCutFromOneStripWithTheTransparentColour)
{
    const std::vector<QPixmap> cells = CommandToolBar::CutImageStrip(MakeToolbarStrip(), 16, Qt::white);
    ASSERT_EQ(cells.size(), 3u);  // the narrow rest is no cell
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        // The picture is turned back into an image because single pixels, and their alpha, can be
        // read only there. The corners come from the white border and must be fully transparent,
        // while (8, 8) lies inside the square and keeps its colour.
        const QImage cell = cells[static_cast<std::size_t>(i)].toImage();
        EXPECT_EQ(cell.size(), QSize(16, 15));
        EXPECT_EQ(cell.pixelColor(0, 0).alpha(), 0) << i;
        EXPECT_EQ(cell.pixelColor(15, 14).alpha(), 0) << i;
        EXPECT_EQ(cell.pixelColor(8, 8), colours[i]) << i;
    }
    // A cell width of 0 gives an empty list.
    EXPECT_TRUE(CommandToolBar::CutImageStrip(MakeToolbarStrip(), 0, Qt::white).empty());
}

TEST(CommandToolBarTest, ButtonsFollowTheListWithTheirCaptionsAsAccessibleNames)
{
    ToolBarFrame f;
    // four buttons and one separator, in list order
    const QList<QAction*> actions = f.bar->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[1]->isSeparator());
    // A button's geometry is in the coordinates of its parent, the bar, which are the ones
    // ButtonAt takes; looking up the centre must lead back to the same id.
    EXPECT_EQ(f.bar->ButtonAt(f.bar->ButtonOf(36108)->geometry().center()), 36108);
    EXPECT_LT(f.bar->ButtonOf(36124)->x(), f.bar->ButtonOf(36108)->x());
    EXPECT_LT(f.bar->ButtonOf(36108)->x(), f.bar->ButtonOf(36111)->x());

    // The entry without a caption still needs a name for assistive tools, so 36200 falls back to
    // "control" and its id.
    const std::vector<std::pair<int, QString>> names = {
        {36124, "Report"}, {36108, "Magnify"}, {36111, "Format"}, {36200, "control 36200"}};
    for (const auto& [id, name] : names) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(f.bar->ButtonOf(id));
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), name) << id;
    }
    // the picture of cell 1 (green) is on the Magnify button, under it its caption
    const QImage shown = f.bar->ButtonOf(36108)->grab().toImage();
    // The style decides where in the button the picture is drawn, so the search covers the whole
    // button and stops at the first pure green pixel.
    bool green = false;
    for (int y = 0; y < shown.height() && !green; ++y)
        for (int x = 0; x < shown.width() && !green; ++x)
            green = shown.pixelColor(x, y) == QColor(Qt::green);
    EXPECT_TRUE(green);
    EXPECT_EQ(f.bar->ButtonOf(36108)->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST(CommandToolBarTest, ClicksReachTheOwnerOrTheSharedAction)
{
    ToolBarFrame f;
    // The spy has to be connected before the click, since it records only signals sent after it
    // was made.
    QSignalSpy triggered(f.bar, &CommandToolBar::CommandTriggered);
    QTest::mouseClick(f.bar->ButtonOf(36124), Qt::LeftButton);
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered[0][0].toInt(), 36124);

    // With the frame's actions, a state set on the action shows on the button.
    QAction shared("Report from the frame");
    int sharedClicks = 0;
    QObject::connect(&shared, &QAction::triggered, [&] { ++sharedClicks; });
    // For every other id the source returns null, so only the Report button is tied to an action
    // from outside the bar.
    f.bar->SetActionSource([&](int id) { return id == 36124 ? &shared : nullptr; });
    f.bar->SetButtons(kToolBarButtons);
    // The button is looked up after SetButtons, so the pointer belongs to the list just set and
    // not to the one from the fixture.
    QToolButton* report = f.bar->ButtonOf(36124);
    QTest::mouseClick(report, Qt::LeftButton);
    EXPECT_EQ(sharedClicks, 1);
    shared.setEnabled(false);
    EXPECT_FALSE(report->isEnabled());
    EXPECT_EQ(report->text(), "Report");  // the caption; the menus keep the action's own text
    EXPECT_EQ(shared.text(), "Report from the frame");
}

TEST(CommandToolBarTest, DropDownsOpenWithoutANestedLoopAndCloseOnOneCall)
{
    ToolBarFrame f;
    auto magnify = std::make_unique<QMenu>();
    magnify->addAction("2x");
    auto format = std::make_unique<QMenu>();
    format->addAction("1x1");
    // The bar takes over the menu here; later the test reaches it only through DropDownMenuOf.
    f.bar->SetDropDownMenu(36108, std::move(magnify));
    f.bar->SetDropDownMenu(36111, std::move(format));

    // A press on the arrow opens the menu and returns (no nested event loop).
    QToolButton* button = f.bar->ButtonOf(36108);
    // Three pixels from the right edge is inside the arrow part of the button. No release is sent,
    // so the menu must open on the press itself.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() / 2));
    EXPECT_TRUE(f.bar->IsDropDownOpen(36108));
    EXPECT_TRUE(button->isDown());
    // The point one row below the button's bottom left corner, in screen coordinates, is where the
    // menu's top left corner must be.
    const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
    EXPECT_EQ(f.bar->DropDownMenuOf(36108)->pos(), below);

    f.bar->CloseDropDowns(36111);  // another button's: this one stays open
    EXPECT_TRUE(f.bar->IsDropDownOpen(36108));
    // Without an id the call closes whichever drop-down is open, and the button comes up again
    // with it.
    f.bar->CloseDropDowns();
    EXPECT_FALSE(f.bar->IsDropDownOpen(36108));
    EXPECT_FALSE(button->isDown());

    // Opening one closes the other; plain buttons have no drop-down.
    ASSERT_TRUE(f.bar->ShowDropDown(36108));
    ASSERT_TRUE(f.bar->ShowDropDown(36111));
    EXPECT_FALSE(f.bar->IsDropDownOpen(36108));
    EXPECT_TRUE(f.bar->IsDropDownOpen(36111));
    // 36124 is listed without a drop-down, so ShowDropDown reports false and opens nothing.
    EXPECT_FALSE(f.bar->ShowDropDown(36124));
    f.bar->CloseDropDowns(36111);
    EXPECT_FALSE(f.bar->IsDropDownOpen(36111));
}

TEST(CommandToolBarTest, AMenuFactoryBuildsTheDropDownAfreshEachTime)
{
    ToolBarFrame f;
    int built = 0;
    // The counter goes up inside the factory, so the text of the menu's first entry tells which
    // call built it: "layout 1" on the first opening, "layout 2" on the second.
    f.bar->SetDropDownMenuFactory(36111, [&] {
        auto menu = std::make_unique<QMenu>();
        menu->addAction(QString("layout %1").arg(++built));
        return menu;
    });
    ASSERT_TRUE(f.bar->ShowDropDown(36111));
    EXPECT_EQ(f.bar->DropDownMenuOf(36111)->actions().at(0)->text(), "layout 1");
    f.bar->CloseDropDowns();
    ASSERT_TRUE(f.bar->ShowDropDown(36111));
    // The menu is asked for again and not kept from the first opening, because the factory has
    // replaced it.
    EXPECT_EQ(f.bar->DropDownMenuOf(36111)->actions().at(0)->text(), "layout 2");
    EXPECT_TRUE(f.bar->IsDropDownOpen(36111));
    f.bar->CloseDropDowns();
    EXPECT_FALSE(f.bar->IsDropDownOpen(36111));
    EXPECT_FALSE(f.bar->ButtonOf(36111)->isDown());
}

TEST(CommandToolBarTest, WithTheFramesRouterButtonsAndDropDownsFollowItsCommands)
{
    ToolBarFrame f;
    ui::CommandTarget frame;
    // Two things are called frame here: f.frame is the window, and the local frame is the command
    // target whose handlers the router asks.
    ui::CommandRouter router(&f.frame, &frame);
    int reports = 0;
    int magnified = 0;
    frame.OnCommand(36124, [&] { ++reports; });
    // An empty handler is enough to make the command count as handled, which keeps the Magnify
    // button enabled after the update below.
    frame.OnCommand(36108, [] {});
    frame.OnCommand(36301, [&] { ++magnified; });
    frame.OnUpdateCommandUI(36301, [](ui::CmdUI& item) { item.SetCheck(1); });
    f.bar->SetActionSource([&](int id) { return router.Action(static_cast<UINT>(id)); });
    f.bar->SetButtons(kToolBarButtons);

    // The button shows its caption; the shared action keeps the text its menus give it.
    QToolButton* report = f.bar->ButtonOf(36124);
    EXPECT_EQ(report->text(), "Report");
    EXPECT_EQ(f.bar->ActionOf(36124), router.Action(36124));
    // No menu has given this action a text, so it carries the fallback made from its id, while the
    // button shows the caption from the list.
    EXPECT_EQ(router.Action(36124)->text(), "control 36124");
    QTest::mouseClick(report, Qt::LeftButton);
    EXPECT_EQ(reports, 1);

    // The idle update reaches the buttons: a command nobody handles is disabled.
    router.UpdateToolbarActions();
    EXPECT_TRUE(report->isEnabled());
    EXPECT_FALSE(f.bar->ButtonOf(36200)->isEnabled());
    EXPECT_TRUE(f.bar->ButtonOf(36108)->isEnabled());

    // A drop-down from a menu model: its update handlers run as it opens, a choice runs its command.
    ui::Menu magnification;
    magnification.AppendCommand(36301, "&2x");
    magnification.AppendCommand(36302, "&4x");
    f.bar->SetDropDownMenu(36108, magnification, router);
    ASSERT_TRUE(f.bar->ShowDropDown(36108));
    QMenu* menu = f.bar->DropDownMenuOf(36108);
    ASSERT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());  // 36302 has no handler
    // Triggering the entry stands for the user's choice; the router passes 36301 to its handler,
    // which counts it.
    menu->actions()[0]->trigger();
    EXPECT_EQ(magnified, 1);
    f.bar->CloseDropDowns();
    EXPECT_FALSE(menu->isVisible());
}

TEST(CommandToolBarTest, TheSameCommandTwiceGivesTwoButtonsOfOneAction)
{
    // The customisation dialog lets the user add one catalogue entry twice.
    ToolBarFrame f;
    // Ids repeat in this list, so ButtonOf alone cannot reach both buttons of a command. The loop
    // below walks the bar's actions instead and sorts the buttons by their default action, which
    // both buttons of one command share.
    f.bar->SetButtons({{36124, 0, "Report", false},
                       {36108, 1, "Magnify", true},
                       {36124, 0, "Report", false},
                       {36108, 1, "Magnify", true}});
    auto menu = std::make_unique<QMenu>();
    menu->addAction("2x");
    f.bar->SetDropDownMenu(36108, std::move(menu));
    // Pending layout events are handled first, so the new buttons have their final places before
    // positions are compared.
    QApplication::processEvents();
    std::vector<QToolButton*> reports;
    std::vector<QToolButton*> magnifiers;
    for (QAction* action : f.bar->actions())
        if (auto* button = qobject_cast<QToolButton*>(f.bar->widgetForAction(action)))
            (button->defaultAction() == f.bar->ActionOf(36124) ? reports : magnifiers).push_back(button);
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_EQ(magnifiers.size(), 2u);
    EXPECT_TRUE(reports[1]->isVisible());
    EXPECT_EQ(reports[1]->accessibleName(), "Report");

    QSignalSpy triggered(f.bar, &CommandToolBar::CommandTriggered);
    // A click on the second button must give one signal with the shared id, not one for each
    // button.
    QTest::mouseClick(reports[1], Qt::LeftButton);
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered[0][0].toInt(), 36124);

    // The second drop-down opens below itself.
    QToolButton* second = magnifiers[1];
    QTest::mousePress(second, Qt::LeftButton, {}, QPoint(second->width() - 3, second->height() / 2));
    EXPECT_TRUE(f.bar->IsDropDownOpen(36108));
    // The id names two buttons, so the position shows that the menu belongs to the one pressed and
    // not to the first of the pair.
    EXPECT_EQ(f.bar->DropDownMenuOf(36108)->pos(), second->mapToGlobal(QPoint(0, second->height())));
    EXPECT_TRUE(second->isDown());
    f.bar->CloseDropDowns();
    EXPECT_FALSE(second->isDown());
}

TEST(CommandToolBarTest, ARightClickGoesToTheOwnerNeverToQtsBarMenu)
{
    ToolBarFrame f;
    QSignalSpy asked(f.bar, &CommandToolBar::ContextMenuAt);
    const QPoint on = f.bar->ButtonOf(36111)->geometry().center();
    // The event carries the position twice, in the bar's own coordinates and in screen
    // coordinates, and is sent straight to the bar, so the results can be checked as soon as
    // sendEvent returns.
    QContextMenuEvent event(QContextMenuEvent::Mouse, on, f.bar->mapToGlobal(on));
    QApplication::sendEvent(f.bar, &event);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0].toInt(), 36111);
    EXPECT_TRUE(event.isAccepted());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // A main window's own context menu lists the toggle actions of its bars; with this one hidden,
    // the bar is not offered there for switching off.
    EXPECT_FALSE(f.bar->toggleViewAction()->isVisible());
}

}  // namespace
