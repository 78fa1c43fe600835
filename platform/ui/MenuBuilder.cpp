/*
 * Fills Qt menus from a model and refills each popup whenever it is about to show. FillMenu and
 * ConnectPopup work as a pair: the first creates the nested popups, the second hooks each to its
 * own submodel, so refilling a parent replaces its children and their connections. Tracked popups
 * take the same path, unless a chooser is set; then the preparation runs for the whole tree at
 * once and no menu is shown.
 */
#include "platform/ui/MenuBuilder.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPoint>
#include <QString>

#include <memory>
#include <mutex>
#include <utility>

namespace platform::ui {

namespace {

// Marks the popups made here, so that a refill deletes those and leaves other child menus alone.
constexpr const char* kModelPopupProperty = "vqModelPopup";

std::mutex g_chooserMutex;
PopupChooser g_chooser;

void ConnectPopup(QMenu* menu, Menu& model, CommandRouter& router);

// Shows the model's items in `menu`, replacing what it showed.
void FillMenu(QMenu* menu, Menu& model, CommandRouter& router)
{
    // QMenu::clear removes actions but doesn't delete submenus, so without this each showing would
    // leave another set behind.
    for (QMenu* old : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (old->property(kModelPopupProperty).toBool())
            delete old;
    }
    menu->clear();
    for (int i = 0; i < model.ItemCount(); ++i) {
        MenuItem& item = model.Item(i);
        if (item.separator) {
            menu->addSeparator();
        } else if (item.popup) {
            auto* popup = new QMenu(QString::fromStdString(item.text), menu);
            popup->setProperty(kModelPopupProperty, true);
            FillMenu(popup, *item.popup, router);
            ConnectPopup(popup, *item.popup, router);
            menu->addMenu(popup)->setEnabled(!item.grayed);
        } else if (item.id == 0 && item.action) {
            // The menu owns the action; the next fill replaces it.
            QAction* action = menu->addAction(QString::fromStdString(item.text));
            action->setEnabled(!item.grayed);
            // The function is copied into the connection, so it still works if the model's item is
            // changed or removed.
            QObject::connect(action, &QAction::triggered, menu, [run = item.action] { run(); });
        } else {
            QAction* action = router.Action(item.id);
            action->setText(QString::fromStdString(item.text));
            action->setEnabled(!item.grayed);
            // Actions are shared, so one already checkable must be set even for an unchecked item,
            // or it would keep an earlier check mark.
            if (item.checked || action->isCheckable()) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            menu->addAction(action);
        }
    }
}

void ConnectPopup(QMenu* menu, Menu& model, CommandRouter& router)
{
    Menu* shown = &model;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, shown, &router] {
        // Preparation comes first because it may change the model that the fill then reads.
        router.InitMenuPopup(*shown);
        FillMenu(menu, *shown, router);
    });
}

// What showing every popup of `model` would run, depth first.
void InitAllPopups(Menu& model, CommandRouter& router)
{
    // The menu's own preparation may add or remove items, so it runs before the loop looks for
    // popups.
    router.InitMenuPopup(model);
    for (int i = 0; i < model.ItemCount(); ++i) {
        if (Menu* popup = model.Item(i).popup.get())
            InitAllPopups(*popup, router);
    }
}

}  // namespace

QMenu* BuildPopupMenu(Menu& model, CommandRouter& router, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    FillMenu(menu, model, router);
    ConnectPopup(menu, model, router);
    return menu;
}

void BuildMenuBar(QMenuBar& bar, Menu& model, CommandRouter& router)
{
    // Later, not now: a command chosen in one of these popups may be what builds the bar again.
    for (QMenu* old : bar.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (old->property(kModelPopupProperty).toBool()) {
            // Unmarked at once, so another rebuild before the deferred deletion doesn't pick it up
            // again.
            old->setProperty(kModelPopupProperty, false);
            old->deleteLater();
        }
    }
    bar.clear();
    for (int i = 0; i < model.ItemCount(); ++i) {
        MenuItem& item = model.Item(i);
        if (item.separator) {
            bar.addSeparator();
        } else if (item.popup) {
            auto* popup = new QMenu(QString::fromStdString(item.text), &bar);
            popup->setProperty(kModelPopupProperty, true);
            FillMenu(popup, *item.popup, router);
            ConnectPopup(popup, *item.popup, router);
            bar.addMenu(popup)->setEnabled(!item.grayed);
        } else {
            QAction* action = router.Action(item.id);
            action->setText(QString::fromStdString(item.text));
            action->setEnabled(!item.grayed);
            bar.addAction(action);
        }
    }
}

PopupChooser SetPopupChooser(PopupChooser chooser)
{
    std::lock_guard lock(g_chooserMutex);
    // After the swap the parameter holds the previous chooser, which is returned for the caller to
    // restore.
    std::swap(g_chooser, chooser);
    return chooser;
}

UINT TrackPopupMenu(Menu& popup, const QPoint& globalPos, CommandRouter& owner)
{
    CommandRouter::ReturnCommandScope returnsCommand(owner);
    PopupChooser chooser;
    {
        std::lock_guard lock(g_chooserMutex);
        // Copied so that the chooser runs without the lock and may itself call SetPopupChooser.
        chooser = g_chooser;
    }
    std::unique_ptr<QMenu> menu(BuildPopupMenu(popup, owner));
    if (!chooser)
        return CommandRouter::CommandId(menu->exec(globalPos));
    InitAllPopups(popup, owner);
    FillMenu(menu.get(), popup, owner);
    const UINT id = chooser(popup);
    // The choice is checked against the model as prepared: an id that isn't there, or whose item
    // is grayed, gives 0.
    const MenuItem* item = id != 0 ? popup.FindCommand(id) : nullptr;
    return item != nullptr && !item->grayed ? id : 0;
}

}  // namespace platform::ui
