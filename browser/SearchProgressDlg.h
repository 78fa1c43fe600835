#pragma once
// CSearchProgressDlg: the progress of a patient search sent to several servers at once:
// "Searching patients..." with one step per server, and Cancel, which asks the frame to cancel
// the outstanding list requests. The frame steps it once per answering server and keeps in it
// the reply it posts itself after the last answer.

#include "imageframe/BasicProgressDlg.h"
#include "platform/Types.h"
#include "platform/Window.h"

class CSearchProgressDlg : public CBasicProgressDlg {
public:
    static constexpr const char* kCaption = "Searching patients...";

    CSearchProgressDlg();

    // Range `servers`, position 0; unless `noWindow`, the window over `parent` at once.
    void ShowProgress(platform::MessageWindow* parent, int servers, int callerValue, bool noWindow);
    int GetCallerValue() const { return m_nCallerValue; }

    // The message Cancel sends to the frame (0, 0).
    static platform::UINT CancelMessage();

private:
    int m_nCallerValue = 0;
};
