#pragma once
// The wait cursor over the whole program while an object of this class lives (GUI thread).
// Waits nest: the cursor shows from the first one begun until the last one ends.

namespace platform::ui {

class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    // How many waits are running.
    static int Depth();
};

}  // namespace platform::ui
