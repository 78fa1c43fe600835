#pragma once
// CTimeoutMsgDlg: "The server %s didn't respond yet.\nWould you like to wait more?" with the
// buttons "Wait" (IDOK) and "Cancel query" (IDCANCEL). It lives on the GUI thread; the
// message-box thread of a download thread asks for it with ShowTimeoutDialog and gets the
// answer as a thread message, and ends it early with RWM_MSGBOX_ENDDIALOG (wParam: the result).

#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QLabel;
class QPushButton;

platform::UINT RWM_MSGBOX_ENDDIALOG();

class CTimeoutMsgDlg : public QDialog, public platform::MessageWindow {
public:
    static constexpr int kTextId = 1539;
    static constexpr const char* kTemplateText = "The server %s didn't respond yet.\nWould you like to wait more?";

    explicit CTimeoutMsgDlg(QWidget* parent = nullptr);
    ~CTimeoutMsgDlg() override;

    // Set before the dialog is shown.
    std::string m_strServerName;

    // Fills the text with the server name and brings the dialog to the foreground.
    void OnInitDialog();

    QLabel* Text() const { return text_; }
    QPushButton* WaitButton() const { return wait_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    QLabel* text_ = nullptr;
    QPushButton* wait_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// One question of a message-box thread, shared with the GUI thread. Ending it before the
// dialog exists means the dialog is never shown.
struct TimeoutDialogRequest {
    std::string serverName;
    platform::ThreadHandle replyTo = platform::ThreadHandle::Null;
    platform::UINT replyMessage = 0;
    std::uint64_t serial = 0;  // wParam of the reply is the result, lParam this serial

    std::mutex mutex;  // guards the fields below
    platform::WindowHandle dialog = platform::WindowHandle::Null;
    bool ended = false;
    int endResult = 0;
};

// Queues the request for the GUI thread without waiting: the dialog is shown there
// (not blocking the GUI thread's loop) and its result is posted to `replyTo`. Without a
// running QApplication nothing can be asked: the reply is "Wait" at once.
void ShowTimeoutDialog(std::shared_ptr<TimeoutDialogRequest> request);
// Ends the request's dialog with `result`, or keeps it from being shown.
void EndTimeoutDialog(const std::shared_ptr<TimeoutDialogRequest>& request, int result);

// For tests: called on the GUI thread with each dialog as soon as it is shown.
void SetTimeoutDialogObserver(std::function<void(CTimeoutMsgDlg&)> observer);
