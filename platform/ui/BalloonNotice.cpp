/*
 * Builds a small tooltip-like window and decides when it goes away. A request is moved to the GUI
 * thread if needed, closes the notice held in a shared QPointer, then creates, places and shows
 * the next one. From there the notice runs on its own timer: ticks add up visible time and compare
 * the application's focus, activation and grabs with a snapshot, and either can close it. Closing
 * also deletes the window, so nothing else owns it. The message-box entry point chooses between
 * such a notice and a real box.
 */
#include "platform/ui/BalloonNotice.h"

#include "platform/Notice.h"
#include "platform/PlatformLog.h"
#include "platform/Window.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>

namespace platform {
namespace {

// GUI thread only.
BalloonClock& InjectedBalloonClock()
{
    static BalloonClock clock;
    return clock;
}

// Milliseconds from the injected clock, else from the steady clock, which changes to the system
// time don't move.
std::int64_t BalloonNow()
{
    if (InjectedBalloonClock())
        return InjectedBalloonClock()();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A QPointer, so it turns null by itself once the closed notice has been deleted.
QPointer<BalloonNotice>& BalloonCurrent()
{
    static QPointer<BalloonNotice> current;
    return current;
}

// The null test comes first because the second half dereferences the application. Without an
// application the answer is false, and ShowBalloonAt then posts the call.
bool BalloonOnGuiThread()
{
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

QIcon BalloonIconOf(BalloonIcon icon, const QStyle* style)
{
    switch (icon) {
    case BalloonIcon::Information: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case BalloonIcon::Warning: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case BalloonIcon::Error: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case BalloonIcon::None: break;
    }
    return {};
}

// Exceptions end here in the log, so raising a notice doesn't fail its caller.
void BalloonShowOnGuiThread(const std::string& title, const std::string& text, std::optional<QPoint> point,
                            BalloonIcon icon)
{
    try {
        // Returns before the current notice is closed: an empty request leaves the one on screen
        // alone.
        if (title.empty() && text.empty()) {
            PlatformLog(LogLevel::Warning, "A balloon notice without title and text was not shown");
            return;
        }
        if (BalloonCurrent())
            BalloonCurrent()->close();
        // No parent and no delete here: WA_DeleteOnClose, set in the constructor, frees the
        // notice.
        auto* notice = new BalloonNotice(title, text, icon);
        BalloonCurrent() = notice;
        notice->PlaceAt(point.value_or(QCursor::pos()));
        notice->show();
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in ShowBalloonAt: ") + e.what());
    }
}

}  // namespace

// The window flags and attributes keep the notice from taking focus or activation away from the
// window the user is working in.
BalloonNotice::BalloonNotice(const std::string& title, const std::string& text, BalloonIcon icon)
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), title_(title), text_(text),
      icon_(icon)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAutoFillBackground(true);
    setAccessibleName(QString::fromStdString(title));
    setAccessibleDescription(QString::fromStdString(text));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    if (icon != BalloonIcon::None) {
        auto* picture = new QLabel(this);
        picture->setObjectName("icon");
        picture->setPixmap(BalloonIconOf(icon, style()).pixmap(16, 16));
        head->addWidget(picture, 0, Qt::AlignTop);
    }
    auto* heading = new QLabel(QString::fromStdString(title), this);
    heading->setObjectName("title");
    // Plain text makes markup in a caller's string appear as typed; QLabel would otherwise detect
    // and render rich text.
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setForegroundRole(QPalette::ToolTipText);
    head->addWidget(heading, 1);
    layout->addLayout(head);
    if (!text.empty()) {
        auto* body = new QLabel(QString::fromStdString(text), this);
        body->setObjectName("text");
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setForegroundRole(QPalette::ToolTipText);
        // A short text keeps its own width; a long one wraps at the notice's width.
        const int wanted = body->fontMetrics().horizontalAdvance(body->text()) + 1;
        // With the limit of 250, a text measuring 180 pixels gets a width of 181, while one of 600
        // gets 250 and wraps.
        body->setFixedWidth(std::min(wanted, kMaxTextWidth));
        layout->addWidget(body);
    }
    // The window always takes the layout's preferred size, which PlaceAt relies on for its
    // arithmetic.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Counting starts here; left at 0, the first visible tick would add the clock's whole reading
    // and close the notice.
    lastTick_ = BalloonNow();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { Tick(); });
    timer->start(kTimerMs);
    // Reacts to a focus change at once; the other watched states are noticed on the next tick.
    // Passing `this` as context ends the connection with the notice.
    connect(qApp, &QApplication::focusChanged, this, [this] { CheckState(); });
}

// Centres the notice below the point, flips it above when the bottom doesn't fit, then clamps it
// to the available area. With a bottom edge at 1079, a notice 60 high for y = 1070 would start at
// 1074 and end at 1133, so its bottom moves to 1066. A point on no screen skips the fitting.
void BalloonNotice::PlaceAt(QPoint point)
{
    // The notice has not been shown yet, so its size must be settled before width() and height()
    // are read.
    adjustSize();
    QRect area(point.x() - width() / 2, point.y() + 4, width(), height());
    if (const QScreen* screen = QGuiApplication::screenAt(point)) {
        const QRect available = screen->availableGeometry();
        if (area.bottom() > available.bottom())
            area.moveBottom(point.y() - 4);  // above the point when there is no room below
        // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
        // forbids. A notice wider than the screen thus starts at the left edge.
        area.moveLeft(
            std::clamp(area.left(), available.left(), std::max(available.left(), available.right() - width())));
        area.moveTop(std::clamp(area.top(), available.top(), std::max(available.top(), available.bottom() - height())));
    }
    move(area.topLeft());
}

// The widgets are kept as plain addresses for comparison and are not dereferenced, so a snapshot
// may outlast them.
BalloonNotice::GuiState BalloonNotice::CurrentState()
{
    return {QApplication::focusWidget(), QApplication::activeWindow(), QWidget::mouseGrabber(),
            QWidget::keyboardGrabber()};
}

void BalloonNotice::Tick()
{
    const std::int64_t now = BalloonNow();
    if (isVisible()) {
        // A clock that steps back adds nothing instead of shortening the count.
        visibleMs_ += std::max<std::int64_t>(0, now - lastTick_);
        // The reference state is taken on the first visible tick, not in the constructor, so
        // changes made while the notice is being shown don't close it.
        if (!snapshot_)
            snapshot_ = CurrentState();
    }
    // Moved on even while hidden; otherwise the hidden stretch would be added at the next visible
    // tick.
    lastTick_ = now;
    if (visibleMs_ >= kDisplayMs) {
        close();
        return;
    }
    CheckState();
}

// Does nothing until Tick has taken the snapshot, so an early focusChanged signal is harmless.
void BalloonNotice::CheckState()
{
    if (snapshot_ && isVisible() && !(CurrentState() == *snapshot_))
        close();
}

// Changing clocks under a live notice would subtract a time of one clock from a time of the other,
// since lastTick_ keeps the old reading.
void SetBalloonClock(BalloonClock clock)
{
    InjectedBalloonClock() = std::move(clock);
}

void ShowBalloonAt(const std::string& title, const std::string& text, std::optional<QPoint> point, BalloonIcon icon)
{
    if (BalloonOnGuiThread()) {
        BalloonShowOnGuiThread(title, text, point, icon);
        return;
    }
    // The strings are captured by value because the caller's references may be gone when the call
    // runs.
    PostCallToGuiThread([title, text, point, icon] { BalloonShowOnGuiThread(title, text, point, icon); });
}

// The window's geometry is read on the calling thread, before ShowBalloonAt can switch, so pass a
// window only from the GUI thread.
void ShowBalloonOverWindow(const std::string& title, const std::string& text, QWidget* window, BalloonIcon icon)
{
    std::optional<QPoint> point;
    if (window != nullptr)
        point = window->mapToGlobal(window->rect().center());
    ShowBalloonAt(title, text, point, icon);
}

void BalloonMessageBox(unsigned flags, const std::string& title, const std::string& text, QWidget* window,
                       bool balloonTipsEnabled)
{
    // The repeated call passes no window: widgets may be used only on the GUI thread, where the
    // active window is looked up instead.
    if (!BalloonOnGuiThread()) {
        // The raising thread never waits for the notice (nor for the box that may replace it).
        PostCallToGuiThread([=] { BalloonMessageBox(flags, title, text, nullptr, balloonTipsEnabled); });
        return;
    }
    if (window == nullptr)
        window = QApplication::activeWindow();
    if (!balloonTipsEnabled || window == nullptr) {
        MessageBox(text, title, flags);
        return;
    }
    BalloonIcon icon = BalloonIcon::None;
    // Each test compares the whole mask because icon constants can share bits. With the Win32
    // values, warning (0x30) contains error (0x10), so a non-zero test would confuse them.
    if ((flags & MB_ICONINFORMATION) == MB_ICONINFORMATION)
        icon = BalloonIcon::Information;
    else if ((flags & MB_ICONWARNING) == MB_ICONWARNING)
        icon = BalloonIcon::Warning;
    else if ((flags & MB_ICONERROR) == MB_ICONERROR)
        icon = BalloonIcon::Error;
    ShowBalloonOverWindow(title, text, window, icon);
}

BalloonNotice* CurrentBalloon()
{
    return BalloonCurrent().data();
}

}  // namespace platform
