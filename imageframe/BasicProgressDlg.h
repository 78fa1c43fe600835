#pragma once
// The base of the progress dialogs: a modeless resizable dialog with a description, a progress
// bar and "Cancel", a position and a maximum. It can appear only after half a second, so that
// short operations never show it. Callers that wait for a known number of answers step it once
// per answer. The object outlives its window: Start makes (or remakes) the window, Cancel and
// DestroyWindowIfAlive end it, and Start may run again on the same object.

#include "imageframe/ResizableDlg.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <string>
#include <vector>

class CBasicProgressDlg : public CResizableDlg {
public:
    static constexpr int IDD = 363;
    static constexpr int IDC_PROGRESS = 1400;
    static constexpr int IDC_CANCEL_BUTTON = 1401;
    static constexpr int IDC_DESCRIPTION = 1566;
    static constexpr platform::WPARAM kShowTimer = 444;
    static constexpr platform::WPARAM kTextTimer = 445;

    // The dialog of layout 363, the description growing and the bar and the button below it.
    CBasicProgressDlg();
    CBasicProgressDlg(platform::DialogTemplate layout, int textId, std::vector<int> moveIds, QWidget* parent = nullptr);
    ~CBasicProgressDlg() override;

    static platform::DialogTemplate Layout();

    void SetMax(int max) { m_nMax = max; }
    int GetMax() const { return m_nMax; }
    void SetPos(int pos) { m_nPos = pos; }
    int GetPos() const { return m_nPos; }
    bool IsCancelled() const { return m_bCancelled; }

    // Range, position 0, not cancelled. Unless `resetOnly`, makes the window over `parent` (may
    // be null) when there is none, sets the bar's range, the caption and the description,
    // centres it and shows it now or, with `delayed`, 500 ms later; a description is refreshed
    // every second.
    void Start(platform::MessageWindow* parent, int range, bool delayed, bool resetOnly = false);
    // Moves the position; the bar follows while the window exists.
    void OffsetPos(int step);
    // Advances the position by one; `done` is set once the position has reached the maximum.
    void StepAndCheckDone(bool& done);
    // Ends the window (and its timers) when it exists; the object stays.
    void DestroyWindowIfAlive();
    bool WindowExists() const { return IsOpen(); }

    std::string m_strCaption;
    std::string m_strDescription;
    // Sent (wParam 0, lParam 0) to the parent window on Cancel; 0 sends nothing.
    platform::UINT m_nCancelMessage = 0;

protected:
    // Once a second while a description is shown, before it is put into the dialog.
    virtual void UpdateText() {}
    void OnCommand(int id) override;
    void OnCancel() override;

private:
    void OnTimer(platform::WPARAM id);
    void CancelPressed();
    void CentreOverParent();

    platform::MessageWindow m_timers;
    platform::WindowHandle m_parent = platform::WindowHandle::Null;
    int m_nPos = 0;
    int m_nMax = 0;
    bool m_bCancelled = false;
};
