#pragma once
// What the patient view reads of and tells its monitor frame, beyond what the list control
// needs (FrameLink). The frame class lives above the browser and implements this; registered
// messages (the uncached-study question, the status record) go to its window handle.

#include "browser/FrameLink.h"
#include "config/ServerInfo.h"
#include "platform/Window.h"

#include <vector>

namespace platform::ui {
class CommandRouter;
}

class PatientViewFrame : public FrameLink {
public:
    // The frame's index from 0 (the profile keys of its column sets) and its monitor index.
    virtual int GetFrameIndex() const = 0;
    virtual int GetMonitorIndex() const = 0;
    // The frame's own copies of the servers.
    virtual const std::vector<ServerInfo>& GetServerList() const = 0;
    // The application's main window, which answers RWM_GET_STUDY_SERVER_MSG.
    virtual platform::WindowHandle GetMainWindowHandle() const = 0;
    // The status bar's count text ("Patients: %d   Studies: %d").
    virtual void SetPatientsStudiesText(int patients, int studies) = 0;
    // The patient view or the study view is shown.
    virtual bool AreListViewsVisible() const = 0;
    // The program runs in URL mode or views a CD on its own.
    virtual bool IsUrlOrCDAutoViewMode() const = 0;
    // The frame's command routing (the context menu's commands go to the frame).
    virtual platform::ui::CommandRouter* GetCommandRouter() = 0;
};
