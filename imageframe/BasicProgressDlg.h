#pragma once
// The base of the progress dialogs: a resizable dialog with a progress position and a maximum.
// Callers that wait for a known number of answers step it once per answer.

#include "imageframe/ResizableDlg.h"

class CBasicProgressDlg : public CResizableDlg {
public:
    using CResizableDlg::CResizableDlg;

    void SetMax(int max) { m_nMax = max; }
    int GetMax() const { return m_nMax; }
    void SetPos(int pos) { m_nPos = pos; }
    int GetPos() const { return m_nPos; }

    // Advances the position by one; `done` is set once the position has reached the maximum.
    void StepAndCheckDone(bool& done);

private:
    int m_nPos = 0;
    int m_nMax = 0;
};
