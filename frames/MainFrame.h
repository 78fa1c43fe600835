#pragma once
// CMainFrame: the frame of the first monitor, the application's main window. It takes the
// application's activation; its own messages (the download queue, a forwarded command line, the
// clinical context) are handled by the main frame's handlers as they are added.

#include "frames/BaseFrame.h"

class CMainFrame : public CBaseFrame {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    void OnActivateApp(bool active) override;
    int GetActivateAppCount() const { return m_nActivateApp; }

private:
    int m_nActivateApp = 0;
};

// Installs the factory through which the application object makes its frames: a frame is made,
// given the URL mode and created; one whose creation fails is not handed out.
void InstallFrameFactory();
