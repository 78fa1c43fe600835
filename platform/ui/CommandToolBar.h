#pragma once
// A toolbar of command buttons built from a list: each button has its command id, the index of
// its picture in one image strip, a caption shown under the picture and, for some, a drop-down
// menu behind an arrow at its side. The pictures are cut from one strip of fixed-width cells
// with one colour standing for transparent. A button's caption is its accessible name.
//
// Drop-down menus open without a nested event loop (QToolButton's own menu would run one), so
// that CloseDropDowns can close them from anywhere: on an activation change, a mouse click in
// the image area, or a test.
//
// The bar offers no customisation of its own: its context menu is the owner's (ContextMenuAt),
// never Qt's list of toolbars.

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QImage;
class QMenu;
class QToolButton;

namespace platform {

namespace ui {
class CommandRouter;
class Menu;
}  // namespace ui

// One button of a list; command id 0 is a separator.
struct ToolBarButton {
    int id = 0;
    int image = -1;  // index into the bar's pictures; -1 (or out of range): none
    std::string caption;
    bool dropDown = false;
};

class CommandToolBar : public QToolBar {
    Q_OBJECT

public:
    explicit CommandToolBar(const std::string& title, QWidget* parent = nullptr);
    ~CommandToolBar() override;

    // The cells of `strip`, each `cellWidth` pixels wide and as high as the strip, with every pixel
    // of the colour `transparent` made transparent; a last cell narrower than cellWidth is dropped.
    static std::vector<QPixmap> CutImageStrip(const QImage& strip, int cellWidth, const QColor& transparent);
    void SetImages(std::vector<QPixmap> images);

    // Where the buttons' actions come from: the frame's one action per command id (shared with its
    // menus, so that an update reaches both; CommandRouter::Action). A button shows its caption as
    // the action's icon text, while the menus show the action's text. Without a source the bar makes its own actions and
    // reports their clicks through CommandTriggered.
    using ActionSource = std::function<QAction*(int id)>;
    void SetActionSource(ActionSource source);

    // Rebuilds the bar from the list, left to right (top to bottom when docked at a side).
    void SetButtons(const std::vector<ToolBarButton>& buttons);
    // The menu behind a drop-down button; the bar owns it. A button of the list without a menu
    // shows its arrow and opens nothing.
    void SetDropDownMenu(int id, std::unique_ptr<QMenu> menu);
    // The menu built from a menu model with the frame's router: its items' update handlers run
    // before it shows, and it shows the model as it is then (the model and router outlive the bar).
    void SetDropDownMenu(int id, ui::Menu& model, ui::CommandRouter& router);
    // A menu built afresh each time the drop-down of `id` opens (from a menu model whose items
    // change); the bar owns each menu until the next one replaces it.
    using MenuFactory = std::function<std::unique_ptr<QMenu>()>;
    void SetDropDownMenuFactory(int id, MenuFactory factory);

    // Opens the drop-down menu of button `id` below the button; false when it has none.
    bool ShowDropDown(int id);
    // Closes every open drop-down menu, or only that of button `id` when it is not negative.
    void CloseDropDowns(int id = -1);
    // True while the drop-down menu of `id` is open.
    bool IsDropDownOpen(int id) const;

    // The first button of a command, its action (shared by all its buttons), its menu.
    QToolButton* ButtonOf(int id) const;
    QAction* ActionOf(int id) const;
    QMenu* DropDownMenuOf(int id) const;
    // The command id of the button at a point of the bar, 0 when none.
    int ButtonAt(const QPoint& point) const;

signals:
    void CommandTriggered(int id);
    // A right click on the bar: the command id of the button under it (0 for none) and the screen point.
    void ContextMenuAt(int id, const QPoint& globalPoint);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class DropDownButton;
    struct Entry {
        int id = 0;
        QAction* action = nullptr;      // not owned when it came from the action source
        QToolButton* button = nullptr;  // the bar's child
        bool dropDown = false;
        bool ownWidget = false;  // made here rather than by QToolBar
    };
    bool ShowDropDownBelow(int id, QToolButton* button);
    void Clear();
    QIcon IconOf(int image) const;

    std::vector<QPixmap> images_;
    ActionSource actionSource_;
    std::vector<Entry> entries_;  // in the bar's order; a command may have two buttons
    QPointer<QToolButton> openButton_;
    std::vector<std::unique_ptr<QAction>> ownActions_;
    std::map<int, std::unique_ptr<QMenu>> menus_;
    std::map<int, MenuFactory> factories_;
};

}  // namespace platform
