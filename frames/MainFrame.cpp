#include "frames/MainFrame.h"

CMainFrame::CMainFrame() : CBaseFrame(0)
{}

CMainFrame::~CMainFrame() = default;

void InstallFrameFactory()
{
    SetAppFrameFactory([](int monitorIndex) -> std::unique_ptr<AppFrame> {
        if (monitorIndex == 0)
            return std::make_unique<CMainFrame>();
        return std::make_unique<CBaseFrame>(monitorIndex);
    });
}
