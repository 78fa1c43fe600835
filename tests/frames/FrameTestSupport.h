#pragma once
// Frames made the way the application makes them (constructed, created, placed), under a bare
// application object and settings of the test's own. The client area is sized exactly, so that
// the layout's pixel rules can be read from the widgets.

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "frames/BaseFrame.h"
#include "frames/MainFrame.h"
#include "platform/Window.h"

#include <QApplication>
#include <QMenuBar>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vqbaseframe {

inline void PumpFrames()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        platform::ProcessPostedMessages();
    }
}

// Sizes `frame` so that its client area (the central widget) is width x height.
inline void SetClientSize(CBaseFrame& frame, int width, int height)
{
    for (int i = 0; i < 3; ++i) {
        const QSize client = frame.centralWidget()->size();
        const QSize outer = frame.size();
        frame.resize(outer.width() + width - client.width(), outer.height() + height - client.height());
        PumpFrames();
        if (frame.centralWidget()->size() == QSize(width, height))
            break;
    }
}

class FrameEnvironment {
public:
    FrameEnvironment()
    {
        previous_ = gDataFromINI;
        gDataFromINI = &settings;
        settings.resize = true;
        settings.minsize = {100, 100};
    }
    ~FrameEnvironment()
    {
        frames.clear();
        PumpFrames();
        gDataFromINI = previous_;
    }
    FrameEnvironment(const FrameEnvironment&) = delete;
    FrameEnvironment& operator=(const FrameEnvironment&) = delete;

    // A frame for `monitor`, created and placed with the given client size; null when its
    // creation failed.
    template <class Frame = CBaseFrame>
    Frame* Make(int monitor, int width = 1000, int height = 700, bool urlMode = false)
    {
        std::unique_ptr<Frame> frame;
        if constexpr (std::is_same_v<Frame, CMainFrame>)
            frame = std::make_unique<Frame>();
        else
            frame = std::make_unique<Frame>(monitor);
        frame->SetUrlMode(urlMode);
        if (frame->OnCreate() != 0)
            return nullptr;
        frame->Place(0, 0, width + 50, height + 100, true);
        SetClientSize(*frame, width, height);
        Frame* made = frame.get();
        frames.push_back(std::move(frame));
        return made;
    }

    CDataFromINI settings;
    CVostViewApp app{{}};
    std::vector<std::unique_ptr<CBaseFrame>> frames;

private:
    CDataFromINI* previous_ = nullptr;
};

}  // namespace vqbaseframe
