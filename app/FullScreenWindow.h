#pragma once
// CFullScreenWindow: the borderless window over a whole monitor in which a frame shows its image
// area full-screen. A close request to it (the keyboard's or the window manager's) goes to the
// frame that owns it, which decides what closing means.

#include <QPointer>
#include <QWidget>

#include <string>

class CFullScreenWindow : public QWidget {
    Q_OBJECT
public:
    // `owner` is the frame's window; `className` the frames' window name.
    CFullScreenWindow(QWidget* owner, const std::string& className);
    ~CFullScreenWindow() override;

    // Covers the monitor's whole rectangle.
    void CoverMonitor(const QRect& monitorRect);
    QWidget* GetOwnerFrame() const { return m_pOwner; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWidget> m_pOwner;
};
