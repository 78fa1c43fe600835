/*
 * Sets up a progress window with one step per server and its own cancel message.
 */
#include "browser/SearchProgressDlg.h"

platform::UINT CSearchProgressDlg::CancelMessage()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_CANCEL_LOAD_PATIENT_LIST_MSG");
    return id;
}

CSearchProgressDlg::CSearchProgressDlg()
{
    m_nCancelMessage = CancelMessage();
}

void CSearchProgressDlg::ShowProgress(platform::MessageWindow* parent, int servers, int callerValue, bool noWindow)
{
    // Both values are set before Start, which may open the window at once.
    m_nCallerValue = callerValue;
    m_strCaption = kCaption;
    Start(parent, servers, false, noWindow);
}
