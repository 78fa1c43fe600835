/*
 * Runs one password change against a web server on a worker thread while a small dialog waits. The
 * constructor copies what the request needs into a Shared block, OnInitDialog starts Work, and
 * Work sends the request, stores the result text and posts WM_CHANGE_PASSWORD_DONE to the dialog.
 * Cancel and the worker meet only through Shared, whose mutex covers the client pointer, the abort
 * flag and the result text. Dialog and worker each hold a shared_ptr to that block, so either may
 * end first.
 */
#include "app/ChangePassword.h"

#include "app/VostViewApp.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "net/VostInternetSession.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

using platform::DialogControlKind;

platform::DialogTemplate ChangePasswordTemplate()
{
    platform::DialogTemplate t;
    t.id = CChangePassword::IDD;
    t.width = 186;
    t.height = 62;
    t.caption = "Change Password";
    t.fontFace = "MS Sans Serif";
    t.Add(CChangePassword::IDC_WAIT_TEXT, DialogControlKind::Label, 7, 14, 172, 10,
          "Please wait. Password is changing...", platform::ControlStyle::AlignCenter);
    t.Add(platform::IDCANCEL, DialogControlKind::Button, 68, 38, 50, 14, "Cancel");
    return t;
}

// Each byte outside the unreserved set as %XX, so that "&", "%", "#" or "+" in a password
// cannot end or change the query: the server's one decoding gives the password back.
std::string ChangePasswordPercentEncode(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Without the cast, a byte from 0x80 up could be a negative char and index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += c;
        } else {
            // The high four bits pick the first digit and the low four the second: "&" is 0x26 and
            // becomes "%26".
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace

// What the dialog and its worker share; the worker keeps it alive after the dialog is gone.
struct CChangePassword::Shared {
    // The fields down to the dialog handle are written before the thread starts and only read
    // afterwards, so they need no lock.
    std::string currentPassword;
    std::string newPassword;
    std::string userName;
    std::string portText;
    std::string host;
    std::string servletPath;
    std::string verb;
    bool useHttps = false;
    std::string spoolRoot;
    std::string imageDirectory;
    platform::WindowHandle dialog = platform::WindowHandle::Null;

    std::mutex mutex;  // guards client, abort and resultText
    // The worker owns the client; this pointer only lets Cancel set its m_bCancel.
    CVostInternetSession* client = nullptr;
    // Remembers a Cancel that comes before the client is published.
    bool abort = false;
    std::string resultText;
    // Set after resultText is stored; it decides between join and detach in ReleaseWorker.
    std::atomic<bool> finished{false};
};

CChangePassword::CChangePassword(std::string currentPassword, std::string newPassword, std::string userName,
                                 const ServerInfo& server, QWidget* parent)
    : platform::ui::Dialog(ChangePasswordTemplate(), parent), platform::MessageWindow(this),
      m_Shared(std::make_shared<Shared>())
{
    Shared& shared = *m_Shared;
    shared.currentPassword = std::move(currentPassword);
    shared.newPassword = std::move(newPassword);
    shared.userName = std::move(userName);
    shared.portText = std::to_string(server.port);
    shared.host = server.host;
    shared.servletPath = server.servicePath;
    shared.verb = server.GetHttpVerb();
    shared.useHttps = server.useHttps;
    // Copied here so that Work does not read the global settings; without settings both paths stay
    // empty.
    if (gDataFromINI != nullptr) {
        shared.spoolRoot = gDataFromINI->GetSpoolRootPath();
        shared.imageDirectory = gDataFromINI->GetImageDirectoryFullPath();
    }
    OnMessage(WM_CHANGE_PASSWORD_DONE, [this](platform::WPARAM wParam, platform::LPARAM) {
        OnChangePasswordDone(wParam == 1);
        return platform::LRESULT{0};
    });
}

CChangePassword::~CChangePassword()
{
    // The handle goes first, so a late completion message finds no dialog. The thread must then be
    // joined or detached, because destroying a joinable std::thread terminates the program.
    DestroyHandle();
    ReleaseWorker();
}

std::string CChangePassword::GetResultText() const
{
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    return m_Shared->resultText;
}

std::string CChangePassword::GetRequestText(const std::string& newPassword, const std::string& currentPassword)
{
    // The options are key=value lines packed into one query value, so their own "=" and line ends
    // appear as %3D and %0D%0A. Only the passwords still need encoding.
    return "?Command=1681&Options=ASjdKAffh%3D" + ChangePasswordPercentEncode(newPassword) + "%0D%0AK3kaoM2gq%3D" +
           ChangePasswordPercentEncode(currentPassword) + "%0D%0A";
}

std::string CChangePassword::PostRequestText(const std::string& newPassword, const std::string& currentPassword)
{
    // Size counts the bytes of the body alone, line ends included: the passwords "ab" and "cd"
    // give two lines of 14 bytes, so Size=28.
    const std::string body = "ASjdKAffh=" + newPassword + "\r\nK3kaoM2gq=" + currentPassword + "\r\n";
    return "Command=1681\r\nSize=" + std::to_string(body.size()) + "\r\n" + body;
}

bool CChangePassword::OnInitDialog()
{
    platform::ui::Dialog::OnInitDialog();
    m_Shared->dialog = Handle();
    // Work is static and gets its own shared_ptr, so a detached worker does not use the dialog
    // object.
    m_Worker = std::thread(&CChangePassword::Work, m_Shared);
    return true;
}

void CChangePassword::Work(std::shared_ptr<Shared> shared)
{
    // Stays false unless the server answers 200. If an exception cuts the request short, the
    // result text stays empty and OnChangePasswordDone shows no box.
    bool success = false;
    std::string result;
    try {
        auto client = std::make_unique<CVostInternetSession>();
        client->m_strSpoolRoot = shared->spoolRoot;
        client->m_strImageDirectory = shared->imageDirectory;
        client->m_sServerPath = shared->servletPath;
        {
            // Publishing the client and reading abort under one lock leaves no gap: either
            // OnCancel finds the pointer and sets m_bCancel itself, or its abort flag is seen
            // here.
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->client = client.get();
            if (shared->abort)
                client->m_bCancel = true;
        }
        UserRoles roles;
        UserAccountInfo account;
        const int port = std::stoi(shared->portText);
        // Neither request text reaches the log: both carry the passwords.
        const int code =
            shared->verb == "GET"
                ? client->LogonVostServerByGet(CVostViewApp::kProductName, shared->host, port,
                                               GetRequestText(shared->newPassword, shared->currentPassword),
                                               shared->userName, shared->currentPassword, shared->useHttps, roles,
                                               account)
                : client->LogonVostServerByPost(CVostViewApp::kProductName, shared->host, port,
                                                PostRequestText(shared->newPassword, shared->currentPassword),
                                                shared->userName, shared->currentPassword, shared->useHttps, roles,
                                                account);
        const std::string message = client->m_strMessage;
        switch (code) {
        case 200:
            success = true;
            result = message;
            break;
        case 401:
            result = StrFormat("VOST Quil Change Password Failed, invalid user or password\r\n%s", message.c_str());
            break;
        case 403: result = StrFormat("VOST Quil Change Password Failed\r\n%s", message.c_str()); break;
        // For this code the explanation is taken from the account data, not from the client's
        // message.
        case -10: result = StrFormat("Change Password Failed.\n\n%s", account.extra1.c_str()); break;
        default: result = StrFormat("VOST Quil Change Password Failed\nCould not find server, error code: %d", code);
        }
        // The hand-over: once the pointer is gone, Cancel no longer reaches the client.
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->client = nullptr;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "CChangePassword::ChangePassword - Exception: %s", error.what());
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->client = nullptr;
        success = false;
    }
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->resultText = result;
    }
    // Must come before the post, so that OnChangePasswordDone finds it true and ReleaseWorker
    // joins instead of detaching.
    shared->finished = true;
    // A dialog that is gone drops the message.
    platform::PostMessage(shared->dialog, WM_CHANGE_PASSWORD_DONE, success ? 1 : 0);
}

void CChangePassword::ReleaseWorker()
{
    if (!m_Worker.joinable())
        return;
    // A finished worker has at most its message left to post, so this join is short.
    if (m_Shared->finished) {
        m_Worker.join();
        return;
    }
    VQ_LOG(LOG_WARNING, "CChangePassword - the password change still runs; it is left to end on its own.");
    m_Worker.detach();
}

void CChangePassword::OnChangePasswordDone(bool success)
{
    EndDialog(success ? platform::IDOK : platform::IDCANCEL);
    ReleaseWorker();
    const std::string text = GetResultText();
    if (!text.empty())
        platform::MessageBox(text, CVostViewApp::kProductName,
                             success ? platform::MB_OK : platform::MB_OK | platform::MB_ICONERROR);
}

void CChangePassword::OnCancel()
{
    // Keeps a second press from starting another wait.
    if (QWidget* cancel = Item(platform::IDCANCEL))
        cancel->setEnabled(false);
    if (m_Worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_Shared->mutex);
            m_Shared->abort = true;
            if (m_Shared->client != nullptr)
                m_Shared->client->m_bCancel = true;
        }
        // Holds up the dialog's own thread, with the default for at most 1000 steps of 10 ms,
        // about 10 seconds, and stops early once the worker has finished.
        for (int step = 0; step < m_nCancelWaitSteps && !m_Shared->finished; ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ReleaseWorker();
    }
    EndDialog(platform::IDCANCEL);
}
