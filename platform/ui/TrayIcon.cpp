/*
 * Wraps a QSystemTrayIcon and moves a window between the screen and the notification area.
 * HideWindowToTray and RestoreWindow are linked by hiddenInTray_: the first sets it when the
 * window really went into the tray, and the second takes the icon away just in that case.
 */
#include "platform/ui/TrayIcon.h"

#include "platform/PlatformLog.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace platform {

TrayIcon::TrayIcon(const QIcon& icon, const std::string& toolTip) : icon_(std::make_unique<QSystemTrayIcon>(icon))
{
    icon_->setToolTip(QString::fromStdString(toolTip));
    QObject::connect(
        icon_.get(), &QSystemTrayIcon::activated, icon_.get(), [this](QSystemTrayIcon::ActivationReason reason) {
            // Other reasons, such as a context-menu request or a middle click, are ignored, and an
            // empty callback is skipped.
            if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && onActivated_)
                onActivated_();
        });
}

// Defined here because unique_ptr needs the complete QSystemTrayIcon to delete it.
TrayIcon::~TrayIcon() = default;

bool TrayIcon::IsAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::Show()
{
    if (!IsAvailable())
        return false;
    icon_->show();
    return true;
}

void TrayIcon::Hide()
{
    icon_->hide();
}

std::string TrayIcon::State() const
{
    if (!IsAvailable())
        return "not available";
    return icon_->isVisible() ? "shown" : "hidden";
}

void TrayIcon::SetToolTip(const std::string& toolTip)
{
    icon_->setToolTip(QString::fromStdString(toolTip));
}

void TrayIcon::SetIcon(const QIcon& icon)
{
    icon_->setIcon(icon);
}

void TrayIcon::SetOnActivated(std::function<void()> onActivated)
{
    onActivated_ = std::move(onActivated);
}

bool TrayIcon::HideWindowToTray(QWidget* window)
{
    if (window == nullptr)
        return false;
    // The icon comes first: a window hidden without one would leave the user nothing to click.
    if (!Show()) {
        PlatformLog(LogLevel::Information, "The notification area is not available: the window is minimised");
        window->showMinimized();
        return false;
    }
    window->hide();
    hiddenInTray_ = true;
    return true;
}

void TrayIcon::RestoreWindow(QWidget* window)
{
    if (window == nullptr)
        return;
    window->showNormal();
    window->raise();
    window->activateWindow();
    // An icon that was shown by Show alone stays.
    if (hiddenInTray_)
        Hide();
    hiddenInTray_ = false;
}

}  // namespace platform
