#pragma once
// CMsgBoxThread: the companion of a download thread that asks the user whether to go on
// waiting for a slow server. Armed when a request to the server starts, disarmed when it
// ends; when a period of [OTHER] UserTimeout seconds passes while armed, it asks for the
// timeout dialog on the GUI thread (never waiting for it) and takes the answer as a thread
// message: "Cancel query" aborts the owner's running request, "Wait" starts another period.
//
// Threads: every member is used on the message-box thread only, except that the owner
// posts the arm and disarm messages. The owner creates, starts and joins it.

#include "net/TimeoutMsgDlg.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CDownloadThread;

inline constexpr platform::UINT WM_MSGBOX_SHOW_TEXT = platform::WM_USER + 1;  // lParam: std::string (owned)
inline constexpr platform::UINT WM_MSGBOX_CLOSE = platform::WM_USER + 2;
// The GUI thread's answer: wParam the dialog's result, lParam the question's serial.
inline constexpr platform::UINT WM_MSGBOX_DIALOG_ENDED = platform::WM_USER + 3;

class CMsgBoxThread {
public:
    static constexpr platform::WPARAM kTimerId = 1;

    explicit CMsgBoxThread(CDownloadThread* owner);
    ~CMsgBoxThread();
    CMsgBoxThread(const CMsgBoxThread&) = delete;
    CMsgBoxThread& operator=(const CMsgBoxThread&) = delete;

    // Starts the thread and waits until its queue takes messages.
    bool Start();
    // Arm with the server name to show / disarm (any thread).
    bool PostShowText(const std::string& serverName);
    bool PostClose();
    // Posts WM_QUIT and waits for the thread without a time limit.
    void Quit();

    // The period in milliseconds: UserTimeout seconds, at least 1.
    static std::uint32_t PeriodMs();

    // For tests.
    bool IsIdle() const { return idle_; }
    int QuestionsAsked() const { return asked_; }

private:
    void OnShowText(platform::LPARAM lParam);
    void OnClose();
    void OnTimer(platform::WPARAM timerId);
    void OnDialogEnded(int result, std::uint64_t serial);
    void ExitInstance();
    void SetPeriodTimer();
    void KillPeriodTimer();

    CDownloadThread* const owner_;
    platform::Event started_{true, false};
    std::string serverName_;
    std::atomic<bool> idle_{true};
    std::atomic<int> asked_{0};
    std::shared_ptr<TimeoutDialogRequest> dialog_;  // the question on screen, null when none
    std::uint64_t serial_ = 0;
    std::uint64_t arms_ = 0;         // arm messages taken so far
    std::uint64_t questionArm_ = 0;  // arms_ when the question on screen was asked
    bool timerSet_ = false;
    // Last, so that it stops before the members its handlers use go.
    platform::WorkerThread worker_;
};
