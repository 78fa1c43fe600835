#pragma once
// A line edit that takes only what is typed into it: no paste by key (Ctrl+V, Shift+Insert),
// by the middle mouse button (the selection), from its context menu or by dropping. A field
// that confirms a password must be typed twice by hand.

#include <QLineEdit>

#include <memory>
#include <string>

class QMenu;

namespace platform {

class NoPasteEdit : public QLineEdit {
public:
    explicit NoPasteEdit(const std::string& accessibleName, QWidget* parent = nullptr);

    // The context menu it shows: the usual one without Paste (the caller owns it).
    std::unique_ptr<QMenu> CreateContextMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace platform
