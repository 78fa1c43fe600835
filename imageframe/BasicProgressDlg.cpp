#include "imageframe/BasicProgressDlg.h"

void CBasicProgressDlg::StepAndCheckDone(bool& done)
{
    ++m_nPos;
    done = m_nPos >= m_nMax;
}
