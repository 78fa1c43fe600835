#include "frames/MainFrame.h"

#include "app/VostViewApp.h"

#include <QGuiApplication>

CMainFrame::CMainFrame() : CBaseFrame(0)
{
    // The application's activation comes from the toolkit, not from a message to this window.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { OnActivateApp(state == Qt::ApplicationActive); });
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::OnActivateApp(bool /*active*/)
{
    ++m_nActivateApp;
}

void InstallFrameFactory()
{
    SetAppFrameFactory([](int monitorIndex) -> std::unique_ptr<AppFrame> {
        std::unique_ptr<CBaseFrame> frame;
        if (monitorIndex == 0)
            frame = std::make_unique<CMainFrame>();
        else
            frame = std::make_unique<CBaseFrame>(monitorIndex);
        frame->SetUrlMode(IsUrlMode());
        if (frame->OnCreate() != 0)
            return nullptr;
        return frame;
    });
}
