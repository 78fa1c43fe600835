/*
 * Catches the release of Enter in the edit and posts it to the owner's window, so the owner
 * handles it later from its message queue and not inside this key event.
 */
#include "app/CustomEdit.h"

#include "platform/Window.h"

#include <QKeyEvent>

CCustomEdit::CCustomEdit(const std::string& accessibleName, platform::MessageWindow* owner, QWidget* parent)
    : platform::EnterKeyEdit(accessibleName, parent), owner_(owner)
{}

platform::LPARAM CCustomEdit::KeyUpParam(unsigned scanCode, int repeatCount)
{
    // For example, scan code 0x1C gives flags 0xC01C, and with a repeat count of 1 the result is
    // 0xC01C0001.
    const unsigned flags = (scanCode & 0xFFu) | 0xC000u;  // a key that was down and is now up
    return static_cast<platform::LPARAM>((static_cast<std::uint64_t>(flags) << 16) +
                                         static_cast<unsigned>(repeatCount & 0xFFFF));
}

void CCustomEdit::keyReleaseEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A held key produces auto-repeat releases, which are passed on to the base class.
    if (enter && !event->isAutoRepeat() && owner_ != nullptr) {
        event->accept();
        platform::PostMessage(owner_->Handle(), kWmKeyUp, kVkReturn,
                              KeyUpParam(event->nativeScanCode(), std::max(1, event->count())));
        return;
    }
    platform::EnterKeyEdit::keyReleaseEvent(event);
}
