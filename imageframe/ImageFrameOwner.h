#pragma once
// CImageFrameOwner: what an image frame reads directly of the monitor frame that owns it. Every
// notification goes to the owner's handle as a registered message or a WM_COMMAND; these are
// the few values the frame asks for while it works. The monitor frame implements it.

#include "platform/Window.h"
#include "platform/ui/Menu.h"

#include <QWidget>

#include <string>
#include <vector>

class AStudy;
class CImageFrame;

class CImageFrameOwner {
public:
    virtual ~CImageFrameOwner() = default;

    // The monitor frame's window: registered messages and WM_COMMAND go to its handle, and the
    // image frame's window is a child of its widget (null: a window of its own).
    virtual platform::WindowHandle GetOwnerHandle() const = 0;
    virtual QWidget* GetOwnerWidget() const = 0;
    // The frame's monitor (0 for the main monitor).
    virtual int GetMonitorIndex() const = 0;
    // The frame shows a CD/DVD (DICOMDIR mode), and whether that medium is read-only.
    virtual bool IsDicomDirMode() const = 0;
    virtual bool IsDicomDirReadOnly() const = 0;
    // The monitor's view mode (the light-box modes show the zoom slider).
    virtual int GetViewMode() const = 0;
    // The command ids of the main menu's custom actions, in menu order.
    virtual std::vector<int> GetCustomActionIds() const = 0;
    // Fills the window/level presets into the popup menu.
    virtual void BuildWindowLevelSubMenu(platform::ui::Menu& menu) = 0;
    // Removes the "True Size (Original)" item from the popup menu when it does not apply.
    virtual void RemoveTrueSizeOriginalItem(platform::ui::Menu& menu) = 0;
    // The download state of the study with the identity key; -1 when it is not known.
    virtual int FindStudyDownloadedStateByID(const std::string& studyKey) = 0;

    // ---- what the workspaces use ---------------------------------------------------------------
    // The frame's image frame (none while it has not made one).
    virtual CImageFrame* GetImageFrame() { return nullptr; }
    // The model of the frame's menu bar, whose item at position 7 is "&Workspaces"; the frame
    // builds its Qt menu bar anew after MenuChanged.
    virtual platform::ui::Menu* GetFrameMenu() { return nullptr; }
    virtual void MenuChanged() {}
    // The automatic closing closed studies on this frame.
    virtual void SetStudiesClosedMark(bool on) { static_cast<void>(on); }
};
