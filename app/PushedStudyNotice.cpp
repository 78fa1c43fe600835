/*
 * Counts nested suspensions and, once the count is back at zero with a notice pending, asks the
 * user and runs the stored callback on Yes.
 */
#include "app/PushedStudyNotice.h"

#include "platform/Notice.h"

#include <utility>

CPushedStudyNotice::CPushedStudyNotice(std::function<void()> reopen) : m_Reopen(std::move(reopen))
{}

void CPushedStudyNotice::Suspend()
{
    ++m_nSuspended;
}

bool CPushedStudyNotice::Resume(QWidget* owner)
{
    // Stopping at 0 lets an unmatched Resume still ask. After two Suspends the first Resume goes
    // from 2 to 1 and returns false.
    if (m_nSuspended > 0)
        --m_nSuspended;
    if (m_nSuspended > 0 || !m_bPending)
        return false;
    const int answer = AskReopenStudy(owner);
    // Cancel keeps the notice for the next time; Yes and No settle it.
    if (answer != kCancel)
        m_bPending = false;
    if (answer != kYes)
        return false;
    if (m_Reopen)
        m_Reopen();
    return true;
}

int CPushedStudyNotice::AskReopenStudy(QWidget* /*owner*/)
{
    return platform::MessageBox("A study was sent to this workstation.\nWould you like to open it now?", "VOST Quil",
                                platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
}
