#include "platform/ui/AcceleratorTable.h"

#include "platform/ui/CommandRouter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <utility>

namespace platform::ui {

namespace {

// The key as the table writes it: the keypad flag does not make another key.
QKeyCombination TableKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return QKeyCombination(modifiers, static_cast<Qt::Key>(event.key()));
}

}  // namespace

AcceleratorTable::AcceleratorTable(QWidget* frame, CommandRouter& router, std::vector<Accelerator> table)
    : QObject(frame), frame_(frame), router_(router), table_(std::move(table))
{
    // Keys go to the focused widget, not to the frame, so the frame's table sees them on
    // their way there and keeps only those for its own window.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

AcceleratorTable::~AcceleratorTable()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

UINT AcceleratorTable::CommandFor(QKeyCombination key) const
{
    for (const Accelerator& entry : table_) {
        if (entry.key == key)
            return entry.id;
    }
    return 0;
}

bool AcceleratorTable::TakesTyping(const QWidget* widget)
{
    if (widget == nullptr)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QTextEdit*>(widget) != nullptr ||
        qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(widget) != nullptr)
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo != nullptr && combo->isEditable();
}

bool AcceleratorTable::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || frame_ == nullptr || widget->window() != frame_->window())
        return false;
    // The focused widget gets the key first (a key it ignores travels on to its parents, so
    // the frame's views see it too); while it types, the key is its own.
    const QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != frame_->window())
        focus = widget;
    for (const QWidget* w = focus; w != nullptr; w = w->parentWidget()) {
        if (TakesTyping(w))
            return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const UINT id = CommandFor(TableKey(*key));
    if (id == 0)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claims the key before any shortcut of Qt's can; the press that follows runs it.
        event->accept();
        return false;
    }
    router_.Execute(id, CommandSource::Keyboard);
    return true;
}

}  // namespace platform::ui
