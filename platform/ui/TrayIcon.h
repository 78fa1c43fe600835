#pragma once
// The program's icon in the desktop's notification area. Many desktops have none (GNOME
// without an extension, a bare X server, the offscreen platform): the icon then reports "not
// available" and a window asked to hide into the tray is minimised instead, so that it can
// always be found again.

#include <QIcon>

#include <functional>
#include <memory>
#include <string>

class QSystemTrayIcon;
class QWidget;

namespace platform {

class TrayIcon {
public:
    TrayIcon(const QIcon& icon, const std::string& toolTip);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // True when the desktop shows a notification area now.
    static bool IsAvailable();

    // Shows the icon; false where there is no notification area.
    bool Show();
    void Hide();
    // "shown", "hidden" or "not available".
    std::string State() const;

    void SetToolTip(const std::string& toolTip);
    void SetIcon(const QIcon& icon);
    // Called when the user clicks or double-clicks the icon.
    void SetOnActivated(std::function<void()> onActivated);

    // Hides `window` and shows the icon; without a notification area the window is minimised.
    // True when the window went into the tray.
    bool HideWindowToTray(QWidget* window);
    bool IsHiddenInTray() const { return hiddenInTray_; }
    // Shows the window again (and the icon goes away when the window had gone into the tray).
    void RestoreWindow(QWidget* window);

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::function<void()> onActivated_;
    bool hiddenInTray_ = false;
};

}  // namespace platform
