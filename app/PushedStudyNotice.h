#pragma once
// CPushedStudyNotice: the notice that a study was pushed to this viewer. While something else
// needs the screen (a modal dialog, a download) the notice is suspended; suspensions nest, and
// the last Resume asks whether the pushed study is to be opened now.

#include <functional>
#include <string>

class QWidget;

class CPushedStudyNotice {
public:
    // Answers of the question (the message box ids).
    static constexpr int kYes = 6;
    static constexpr int kNo = 7;
    static constexpr int kCancel = 2;

    // `reopen` opens the pushed study (the frames give it).
    explicit CPushedStudyNotice(std::function<void()> reopen = {});

    void Suspend();
    // The last Resume of a pending notice asks, and opens the study on Yes. True when it opened.
    bool Resume(QWidget* owner = nullptr);
    bool IsSuspended() const { return m_nSuspended > 0; }

    // A study was pushed: asked at once unless suspended, else at the last Resume.
    void SetPending(bool pending) { m_bPending = pending; }
    bool IsPending() const { return m_bPending; }

    // The question, Yes/No/Cancel; the answer.
    int AskReopenStudy(QWidget* owner);

private:
    std::function<void()> m_Reopen;
    int m_nSuspended = 0;
    bool m_bPending = false;
};
