/*
 * A line edit that keeps Enter to itself: the press is swallowed, and the release queues the
 * onEnterUp_ callback.
 */
#include "platform/ui/EnterKeyEdit.h"

#include <QKeyEvent>
#include <QMetaObject>

namespace platform {
namespace {

bool IsEnterKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

EnterKeyEdit::EnterKeyEdit(const std::string& accessibleName, QWidget* parent) : QLineEdit(parent)
{
    setAccessibleName(QString::fromStdString(accessibleName));
}

void EnterKeyEdit::keyPressEvent(QKeyEvent* event)
{
    if (IsEnterKey(event)) {
        event->accept();  // not the dialog's default button
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void EnterKeyEdit::keyReleaseEvent(QKeyEvent* event)
{
    // Releases from auto-repeat are excluded, so holding the key gives one call when it is let go.
    if (IsEnterKey(event) && !event->isAutoRepeat()) {
        event->accept();
        // Queued so that the callback runs after this handler returns; it is tested again inside
        // because it may have been cleared by then.
        if (onEnterUp_)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (onEnterUp_)
                        onEnterUp_();
                },
                Qt::QueuedConnection);
        return;
    }
    QLineEdit::keyReleaseEvent(event);
}

}  // namespace platform
