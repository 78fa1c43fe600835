#pragma once
// Balloon notices: a short message with a title and an icon shown near a window or a point
// in place of a message box, which blocks nobody. One notice is on screen at a time; the next
// one replaces it. It closes by itself after 3000 ms of being visible (counted on a 30 ms
// timer, so time spent hidden does not count) and at once when the focus, the active window
// or the mouse capture of the application changes. Any thread may raise one; the notice
// itself lives on the GUI thread.

#include <QFrame>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

enum class BalloonIcon { None = 0, Information = 1, Warning = 2, Error = 3 };

class BalloonNotice : public QFrame {
public:
    static constexpr int kDisplayMs = 3000;
    static constexpr int kTimerMs = 30;
    static constexpr int kMaxTextWidth = 250;

    BalloonNotice(const std::string& title, const std::string& text, BalloonIcon icon);

    const std::string& Title() const { return title_; }
    const std::string& Text() const { return text_; }
    BalloonIcon Icon() const { return icon_; }
    // Milliseconds counted while the notice was visible.
    std::int64_t VisibleMs() const { return visibleMs_; }

    // Places the notice's tip at `point` (screen coordinates), kept on the screen.
    void PlaceAt(QPoint point);

private:
    void Tick();
    void CheckState();

    struct GuiState {
        const void* focus = nullptr;
        const void* active = nullptr;
        const void* mouseGrabber = nullptr;
        const void* keyboardGrabber = nullptr;
        bool operator==(const GuiState&) const = default;
    };
    static GuiState CurrentState();

    std::string title_;
    std::string text_;
    BalloonIcon icon_;
    std::int64_t visibleMs_ = 0;
    std::int64_t lastTick_ = 0;
    std::optional<GuiState> snapshot_;
};

// The clock the notices count with, in milliseconds (tests move it by hand); an empty function
// restores the steady clock. Set it on the GUI thread while no notice is shown.
using BalloonClock = std::function<std::int64_t()>;
void SetBalloonClock(BalloonClock clock);

// Shows a notice with its tip at `point`, or near the mouse pointer without one.
void ShowBalloonAt(const std::string& title, const std::string& text, std::optional<QPoint> point, BalloonIcon icon);

// Shows a notice at the centre of `window` (near the mouse pointer without one).
void ShowBalloonOverWindow(const std::string& title, const std::string& text, QWidget* window, BalloonIcon icon);

// A message box's replacement. With balloon tips off (the "EnableBalloonTips" setting), or
// without `window` while the application has no active window, the message box itself is
// shown (platform::MessageBox, with `flags`); otherwise a notice with the box's icon over
// `window` or the active window. From a worker thread (which gives no window) the choice is
// made on the GUI thread and the worker goes on at once.
void BalloonMessageBox(unsigned flags, const std::string& title, const std::string& text, QWidget* window,
                       bool balloonTipsEnabled);

// The notice on screen, or null (tests; call on the GUI thread).
BalloonNotice* CurrentBalloon();

}  // namespace platform
