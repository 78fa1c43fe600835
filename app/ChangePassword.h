#pragma once
// CChangePassword: sends a password change to a web server on a worker thread while it shows
// "Please wait. Password is changing..." with a Cancel button. The worker owns its HTTP client
// and only posts WM_CHANGE_PASSWORD_DONE; the dialog ends with IDOK when the server took the
// change. Cancel asks the client to stop and waits a bounded time; a worker that is still
// running then is left to end on its own (threads are never killed) and cleans up after itself.

#include "config/ServerInfo.h"
#include "platform/Types.h"
#include "platform/Window.h"
#include "platform/ui/Dialog.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

class CChangePassword : public platform::ui::Dialog, public platform::MessageWindow {
public:
    static constexpr int IDD = 183;
    static constexpr int IDC_WAIT_TEXT = 1040;
    static constexpr platform::UINT WM_CHANGE_PASSWORD_DONE = platform::WM_APP + 100;

    CChangePassword(std::string currentPassword, std::string newPassword, std::string userName,
                    const ServerInfo& server, QWidget* parent = nullptr);
    ~CChangePassword() override;

    // What the server answered, shown in a box when the dialog ends (empty at first).
    std::string GetResultText() const;
    // The request's options text (GET) or body (POST), for the given passwords.
    static std::string GetRequestText(const std::string& newPassword, const std::string& currentPassword);
    static std::string PostRequestText(const std::string& newPassword, const std::string& currentPassword);

    // How long Cancel waits for the worker, in steps of 10 ms.
    int m_nCancelWaitSteps = 1000;

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    struct Shared;
    static void Work(std::shared_ptr<Shared> shared);
    void OnChangePasswordDone(bool success);
    // Joins a worker that has ended, else leaves it to end on its own.
    void ReleaseWorker();

    std::shared_ptr<Shared> m_Shared;
    std::thread m_Worker;
};
