#include "platform/ui/CommandToolBar.h"

#include "platform/ui/MenuBuilder.h"
#include "platform/ui/ShownText.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include <algorithm>

namespace platform {

// A tool button whose arrow opens the bar's menu for it without a nested event loop.
class CommandToolBar::DropDownButton : public QToolButton {
public:
    DropDownButton(CommandToolBar* bar, int id) : QToolButton(bar), bar_(bar), id_(id)
    {
        // The arrow is drawn for a button in this mode that has a menu; the placeholder is never
        // opened by the button itself (mousePressEvent below takes the press on the arrow).
        setPopupMode(QToolButton::MenuButtonPopup);
        setMenu(new QMenu(this));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            QStyleOptionToolButton option;
            initStyleOption(&option);
            const QRect arrow =
                style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
            if (arrow.contains(event->position().toPoint())) {
                bar_->ShowDropDownBelow(id_, this);
                event->accept();
                return;
            }
        }
        QToolButton::mousePressEvent(event);
    }

private:
    CommandToolBar* bar_;
    int id_;
};

CommandToolBar::CommandToolBar(const std::string& title, QWidget* parent) : QToolBar(ShownText(title), parent)
{
    setObjectName(windowTitle());
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Docking and floating belong to the dockable bar that holds this one, never to Qt's own
    // toolbar handling, and no menu offers to hide it.
    setMovable(false);
    setFloatable(false);
    toggleViewAction()->setVisible(false);
    connect(this, &QToolBar::orientationChanged, this, [this](Qt::Orientation) {
        for (Entry& entry : entries_)
            if (entry.ownWidget)
                entry.button->setToolButtonStyle(toolButtonStyle());
    });
}

CommandToolBar::~CommandToolBar()
{
    // The drop-down buttons' widget actions go with the bar; menus and own actions after them.
    Clear();
}

std::vector<QPixmap> CommandToolBar::CutImageStrip(const QImage& strip, int cellWidth, const QColor& transparent)
{
    std::vector<QPixmap> cells;
    if (cellWidth <= 0 || strip.isNull())
        return cells;
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparent.rgb() & 0x00ffffff;
    for (int x = 0; x + cellWidth <= argb.width(); x += cellWidth) {
        QImage cell = argb.copy(x, 0, cellWidth, argb.height());
        for (int y = 0; y < cell.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
            for (int i = 0; i < cell.width(); ++i)
                if ((line[i] & 0x00ffffff) == key)
                    line[i] = 0;
        }
        cells.push_back(QPixmap::fromImage(cell));
    }
    return cells;
}

void CommandToolBar::SetImages(std::vector<QPixmap> images)
{
    images_ = std::move(images);
}

void CommandToolBar::SetActionSource(ActionSource source)
{
    actionSource_ = std::move(source);
}

QIcon CommandToolBar::IconOf(int image) const
{
    if (image < 0 || static_cast<std::size_t>(image) >= images_.size())
        return {};
    return QIcon(images_[static_cast<std::size_t>(image)]);
}

void CommandToolBar::Clear()
{
    CloseDropDowns();
    // Separators and the drop-down buttons' widget actions belong to the bar (a widget action
    // deletes its button with it); the shared actions belong to their source.
    for (QAction* action : actions()) {
        removeAction(action);
        if (action->parent() == this)
            delete action;
    }
    entries_.clear();
    ownActions_.clear();
}

void CommandToolBar::SetButtons(const std::vector<ToolBarButton>& buttons)
{
    Clear();
    std::map<int, QAction*> actionOf;
    for (const ToolBarButton& button : buttons) {
        if (button.id == 0) {
            addSeparator();
            continue;
        }
        Entry entry;
        entry.id = button.id;
        entry.dropDown = button.dropDown;
        const QString caption = ShownText(button.caption);
        if (auto known = actionOf.find(button.id); known != actionOf.end()) {
            entry.action = known->second;  // the same command twice: one action, two buttons
        } else {
            entry.action = actionSource_ ? actionSource_(button.id) : nullptr;
            if (entry.action == nullptr) {
                auto own = std::make_unique<QAction>();
                const int id = button.id;
                connect(own.get(), &QAction::triggered, this, [this, id] { emit CommandTriggered(id); });
                entry.action = own.get();
                ownActions_.push_back(std::move(own));
            }
            // A button shows its caption (the action's icon text); a shared action keeps its
            // menu text.
            if (entry.action->text().isEmpty())
                entry.action->setText(caption);
            entry.action->setIconText(caption);
            if (entry.action->icon().isNull()) {
                entry.action->setIcon(IconOf(button.image));
                entry.action->setIconVisibleInMenu(false);  // the picture is the toolbar's, not the menus'
            }
            actionOf[button.id] = entry.action;
        }
        // A widget of its own for a drop-down and for a second button of one action (a widget holds
        // each action once); the others are the bar's own buttons.
        const bool again =
            std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == entry.id; });
        if (button.dropDown || again) {
            QToolButton* own = button.dropDown ? new DropDownButton(this, button.id) : new QToolButton(this);
            own->setDefaultAction(entry.action);
            own->setToolButtonStyle(toolButtonStyle());
            own->setIconSize(iconSize());
            own->setAutoRaise(true);
            addWidget(own);
            entry.button = own;
            entry.ownWidget = true;
        } else {
            addAction(entry.action);
            entry.button = qobject_cast<QToolButton*>(widgetForAction(entry.action));
        }
        if (entry.button != nullptr)
            entry.button->setAccessibleName(caption.isEmpty() ? QStringLiteral("control %1").arg(button.id) : caption);
        entries_.push_back(entry);
    }
}

void CommandToolBar::SetDropDownMenu(int id, std::unique_ptr<QMenu> menu)
{
    CloseDropDowns(id);
    if (menu)
        connect(menu.get(), &QMenu::aboutToHide, this, [this] {
            if (openButton_)
                openButton_->setDown(false);
            openButton_.clear();
        });
    menus_[id] = std::move(menu);
}

bool CommandToolBar::ShowDropDown(int id)
{
    return ShowDropDownBelow(id, ButtonOf(id));
}

void CommandToolBar::SetDropDownMenu(int id, ui::Menu& model, ui::CommandRouter& router)
{
    SetDropDownMenu(id, std::unique_ptr<QMenu>(ui::BuildPopupMenu(model, router)));
}

void CommandToolBar::SetDropDownMenuFactory(int id, MenuFactory factory)
{
    factories_[id] = std::move(factory);
}

bool CommandToolBar::ShowDropDownBelow(int id, QToolButton* button)
{
    const auto entry =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.button == button; });
    if (button == nullptr || entry == entries_.end() || !entry->dropDown)
        return false;
    CloseDropDowns();
    if (const auto factory = factories_.find(id); factory != factories_.end() && factory->second)
        SetDropDownMenu(id, factory->second());
    QMenu* menu = DropDownMenuOf(id);
    if (menu == nullptr)
        return false;
    openButton_ = button;
    button->setDown(true);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    return true;
}

void CommandToolBar::CloseDropDowns(int id)
{
    for (auto& [menuId, menu] : menus_)
        if (menu && menu->isVisible() && (id < 0 || id == menuId))
            menu->hide();
}

bool CommandToolBar::IsDropDownOpen(int id) const
{
    const QMenu* menu = DropDownMenuOf(id);
    return menu != nullptr && menu->isVisible();
}

QToolButton* CommandToolBar::ButtonOf(int id) const
{
    for (const Entry& entry : entries_)
        if (entry.id == id)
            return entry.button;
    return nullptr;
}

QAction* CommandToolBar::ActionOf(int id) const
{
    for (const Entry& entry : entries_)
        if (entry.id == id)
            return entry.action;
    return nullptr;
}

QMenu* CommandToolBar::DropDownMenuOf(int id) const
{
    const auto found = menus_.find(id);
    return found == menus_.end() ? nullptr : found->second.get();
}

int CommandToolBar::ButtonAt(const QPoint& point) const
{
    for (const Entry& entry : entries_)
        if (entry.button != nullptr && entry.button->isVisible() && entry.button->geometry().contains(point))
            return entry.id;
    return 0;
}

void CommandToolBar::contextMenuEvent(QContextMenuEvent* event)
{
    // Taken here so that it never reaches the main window, whose menu would list its bars.
    event->accept();
    emit ContextMenuAt(ButtonAt(event->pos()), event->globalPos());
}

}  // namespace platform
