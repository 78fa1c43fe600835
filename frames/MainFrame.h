#pragma once
// CMainFrame: the frame of the first monitor, the application's main window.
//
// STAND-IN: a CBaseFrame; the main frame's own handlers come with the monitor frames.

#include "frames/BaseFrame.h"

class CMainFrame : public CBaseFrame {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;
};

// Installs the factory through which the application object makes its frames.
void InstallFrameFactory();
