#include "platform/ui/CommandToolBar.h"

#include "platform/ui/ShownText.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionToolButton>
#include <QToolButton>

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
                bar_->ShowDropDown(id_);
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
        for (auto& [id, entry] : entries_)
            if (entry.dropDown)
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
    for (const ToolBarButton& button : buttons) {
        if (button.id == 0) {
            addSeparator();
            continue;
        }
        if (entries_.count(button.id) != 0)
            continue;  // one button per command; a second one could not be told apart
        Entry entry;
        entry.dropDown = button.dropDown;
        entry.action = actionSource_ ? actionSource_(button.id) : nullptr;
        if (entry.action == nullptr) {
            auto own = std::make_unique<QAction>();
            const int id = button.id;
            connect(own.get(), &QAction::triggered, this, [this, id] { emit CommandTriggered(id); });
            entry.action = own.get();
            ownActions_.push_back(std::move(own));
        }
        const QString caption = ShownText(button.caption);
        if (entry.action->text().isEmpty())
            entry.action->setText(caption);
        if (entry.action->icon().isNull())
            entry.action->setIcon(IconOf(button.image));
        if (button.dropDown) {
            auto* dropDown = new DropDownButton(this, button.id);
            dropDown->setDefaultAction(entry.action);
            dropDown->setToolButtonStyle(toolButtonStyle());
            dropDown->setIconSize(iconSize());
            addWidget(dropDown);
            entry.button = dropDown;
        } else {
            addAction(entry.action);
            entry.button = qobject_cast<QToolButton*>(widgetForAction(entry.action));
        }
        if (entry.button != nullptr)
            entry.button->setAccessibleName(caption.isEmpty() ? QStringLiteral("control %1").arg(button.id) : caption);
        entries_[button.id] = entry;
    }
}

void CommandToolBar::SetDropDownMenu(int id, std::unique_ptr<QMenu> menu)
{
    CloseDropDowns(id);
    if (menu)
        connect(menu.get(), &QMenu::aboutToHide, this, [this, id] {
            if (QToolButton* button = ButtonOf(id))
                button->setDown(false);
        });
    menus_[id] = std::move(menu);
}

bool CommandToolBar::ShowDropDown(int id)
{
    QToolButton* button = ButtonOf(id);
    QMenu* menu = DropDownMenuOf(id);
    if (button == nullptr || menu == nullptr || !entries_[id].dropDown)
        return false;
    CloseDropDowns();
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
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.button;
}

QAction* CommandToolBar::ActionOf(int id) const
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.action;
}

QMenu* CommandToolBar::DropDownMenuOf(int id) const
{
    const auto found = menus_.find(id);
    return found == menus_.end() ? nullptr : found->second.get();
}

int CommandToolBar::ButtonAt(const QPoint& point) const
{
    for (const auto& [id, entry] : entries_)
        if (entry.button != nullptr && entry.button->isVisible() && entry.button->geometry().contains(point))
            return id;
    return 0;
}

void CommandToolBar::contextMenuEvent(QContextMenuEvent* event)
{
    // Taken here so that it never reaches the main window, whose menu would list its bars.
    event->accept();
    emit ContextMenuAt(ButtonAt(event->pos()), event->globalPos());
}

}  // namespace platform
