/*
 * A line edit that swallows the events through which QLineEdit would paste and passes the others
 * on to it. Keys and mouse buttons are filtered in the event handlers, drops are switched off in
 * the constructor, and the context menu is rebuilt on each request from the field's current state.
 */
#include "platform/ui/NoPasteEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <memory>

namespace platform {

NoPasteEdit::NoPasteEdit(const std::string& accessibleName, QWidget* parent) : QLineEdit(parent)
{
    setAccessibleName(QString::fromStdString(accessibleName));
    setAcceptDrops(false);
    setDragEnabled(false);
}

void NoPasteEdit::keyPressEvent(QKeyEvent* event)
{
    // Shift+Insert is tested by itself, so it is caught even where the platform's paste keys do
    // not include it. Accepting the event keeps it from travelling on to the parent widget.
    if (event->matches(QKeySequence::Paste) ||
        (event->key() == Qt::Key_Insert && (event->modifiers() & Qt::ShiftModifier))) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void NoPasteEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void NoPasteEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {  // the selection's paste comes with the release
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

std::unique_ptr<QMenu> NoPasteEdit::CreateContextMenu()
{
    // Built here rather than filtered from Qt's menu, whose entries carry no names to find
    // Paste by.
    auto menu = std::make_unique<QMenu>();
    const bool editable = !isReadOnly();
    const bool selected = hasSelectedText();
    // Cut and Copy need the text to be readable, so a masked password cannot reach the clipboard.
    // Delete stays available because it copies nothing.
    const bool shown = echoMode() == QLineEdit::Normal;
    // The object name identifies an entry whatever language its text is translated to.
    const auto add = [&](const char* name, const QString& text, bool enabled, auto slot) {
        QAction* action = menu->addAction(text, this, slot);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
    };
    add("edit-undo", tr("&Undo"), editable && isUndoAvailable(), &QLineEdit::undo);
    add("edit-redo", tr("&Redo"), editable && isRedoAvailable(), &QLineEdit::redo);
    menu->addSeparator();
    add("edit-cut", tr("Cu&t"), editable && selected && shown, &QLineEdit::cut);
    add("edit-copy", tr("&Copy"), selected && shown, &QLineEdit::copy);
    add("edit-delete", tr("Delete"), editable && selected, [this] { del(); });
    menu->addSeparator();
    // Disabled when there is nothing to select or everything is selected already.
    add("select-all", tr("Select All"), !text().isEmpty() && selectedText() != text(), &QLineEdit::selectAll);
    return menu;
}

void NoPasteEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // exec returns only when the menu has closed, and the temporary that owns the menu lives until
    // then.
    CreateContextMenu()->exec(event->globalPos());
}

}  // namespace platform
