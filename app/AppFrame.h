#pragma once
// AppFrame: what the application object asks of a monitor frame. The frames folder implements
// it (CBaseFrame, CMainFrame) and installs the factory; the application object makes its frames
// only through that factory, so the shell does not depend on the frames.

#include "config/ServerInfo.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CImageFrame;
class QWidget;

class AppFrame {
public:
    AppFrame() = default;
    virtual ~AppFrame() = default;
    AppFrame(const AppFrame&) = delete;
    AppFrame& operator=(const AppFrame&) = delete;

    // The servers this frame searches and the names its status line shows.
    virtual std::vector<ServerInfo>& GetServerList() = 0;
    virtual std::vector<std::string>& GetSearchServerNames() = 0;
    virtual void SetOnline(bool online) = 0;
    virtual bool IsOnline() const = 0;
    virtual int GetMonitorIndex() const = 0;

    // The top-level window; null once it is gone.
    virtual QWidget* GetWindow() = 0;
    // Places and shows the window (show false: placed, hidden).
    virtual void Place(int x, int y, int width, int height, bool show) = 0;
    virtual void SetUrlMode(bool urlMode) = 0;
    // The first search with the given text (key=value lines); empty: no search.
    virtual void StartSearch(const std::string& queryText) = 0;
    // Redraws the title and the status line after a server or login change.
    virtual void UpdateFrameTitles() = 0;
    // A second start forwarded its command line.
    virtual void OnUpdateCommandLine(bool raised) = 0;
    // The exit's part of the frame: its prefetch stops, its window rectangle is kept.
    virtual void PrepareExit() = 0;

    // What the log-in's set-up asks of the frame, in the order it asks; a frame without the
    // views concerned ignores them.
    virtual void UpdateMonitorButtons() {}  // the monitor-selection view's buttons
    virtual void SortPatientList(int /*column*/, bool /*control*/, bool /*toggle*/) {}
    // Posts RWM_LOAD_PATIENT_LIST_MSG to the frame, wParam the on-line flag.
    virtual void PostLoadPatientList(bool /*online*/) {}
    virtual void SetLocalSearchMode(bool /*local*/) {}
    virtual void ClearHasSearchedServer() {}
    // Position, size and z-order stay; the window frame is computed again.
    virtual void RecalcWindowFrame() {}
    // A frame without stored column sets gets the default widths.
    virtual void ResetColumnsWidthDef() {}
    virtual void ShowLocalOnlyCheck(bool /*show*/) {}
    // Last of the set-up while on-line: the frame asks its servers for their update messages;
    // the number of requests it sent.
    virtual int StartUpdateMessages() { return 0; }

    // The frame's image frame; null while it has none.
    virtual CImageFrame* GetImageFrame() { return nullptr; }
    // The frame shows a disc (DICOMDIR mode).
    virtual bool IsDicomDirMode() const { return false; }
    // Enters (on) or leaves the DICOMDIR mode: the CD/DVD export content, or with `media` a
    // medium's content.
    virtual void SetDicomdirMode(bool /*on*/, bool /*media*/) {}
    // The patient list's two column-set texts (normal, disc) and the study list's sort column.
    virtual void GetColumnSettings(std::string& normal, std::string& disc) const
    {
        normal.clear();
        disc.clear();
    }
    virtual void ApplyColumnSettings(const std::string& /*normal*/, const std::string& /*disc*/) {}
    virtual int GetStudyListSort() const { return 2; }
    virtual void SetStudyListSort(int /*sort*/) {}
};

// monitorIndex 0 is the main frame. The factory gives null when no frame can be made.
using AppFrameFactory = std::function<std::unique_ptr<AppFrame>(int monitorIndex)>;
void SetAppFrameFactory(AppFrameFactory factory);
std::unique_ptr<AppFrame> CreateAppFrame(int monitorIndex);
