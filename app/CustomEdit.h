#pragma once
// CCustomEdit: the quick-search fields' edit. The release of Enter is posted to the owner's
// message window as WM_KEYUP (wParam VK_RETURN, lParam the key flags shifted 16 bits up plus the
// repeat count), so the toolbar runs its search; every other key is the edit's own.

#include "platform/Types.h"
#include "platform/ui/EnterKeyEdit.h"

namespace platform {
class MessageWindow;
}

class CCustomEdit : public platform::EnterKeyEdit {
public:
    static constexpr platform::UINT kWmKeyUp = 0x0101;
    static constexpr platform::WPARAM kVkReturn = 0x0D;

    CCustomEdit(const std::string& accessibleName, platform::MessageWindow* owner, QWidget* parent = nullptr);

    // The lParam of a key-up: flags (scan code, previous-state and transition bits) shifted
    // 16 bits up, plus the repeat count.
    static platform::LPARAM KeyUpParam(unsigned scanCode, int repeatCount);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    platform::MessageWindow* owner_;  // not owned
};
