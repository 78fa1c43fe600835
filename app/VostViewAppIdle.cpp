// CVostViewApp: the idle exit and the toolbars' menus closed at idle time, the question before
// queued transfers are stopped, the cached studies removed at exit, and the desktop entry
// offered at start-up.

#include "app/VostViewApp.h"

#include "cache/CacheExitCleanup.h"
#include "config/DataFromINI.h"
#include "foundation/LastActivity.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "foundation/UtilitiesFiles.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/MFCQuilToolbar.h"
#include "net/NetManager.h"
#include "platform/Notice.h"

#include <filesystem>
#include <system_error>

// Does the application's work at quiet moments, and a few jobs around the start and end of a
// session. The hook made here calls OnIdle, which either ends the program through OnAppExit after
// a long idle period or refreshes the toolbars and closes their menus. ConfirmStopDownloads is the
// question OnAppExit asks when it is not told to skip it. The cache clean-up runs once per
// application object, and MakeShortcut goes through the settings before it touches the desktop. A
// second call of StartIdleHook keeps the existing hook.
void CVostViewApp::StartIdleHook()
{
    if (m_IdleHook == nullptr)
        m_IdleHook = std::make_unique<platform::ui::IdleHook>([this] { OnIdle(0); });
}

bool CVostViewApp::OnIdle(int /*count*/)
{
    // Missing settings, zero or a negative value turn the idle exit off; the toolbar work below
    // still runs.
    const int idleSeconds = gDataFromINI != nullptr ? gDataFromINI->IdleLogoutSeconds.load() : 0;
    if (idleSeconds > 0 && !m_bExitDone) {
        const auto now = m_IdleClock ? m_IdleClock() : std::chrono::steady_clock::now();
        AppFrame* main = GetMainFrame();
        QWidget* window = main != nullptr ? main->GetWindow() : nullptr;
        // A minimised window is still visible: its period runs on.
        if (!CVostViewAppActivity::HasLastActivityTime() || window == nullptr || !window->isVisible()) {
            // Without a recorded activity or a visible window the period starts afresh from now,
            // so the time before the main window appears is not counted. With 600 seconds set and
            // the last activity at second 100, second 700 is still within the period and the first
            // idle call after it ends the program.
            CVostViewAppActivity::SetLastActivityTime(now);
        } else if (now > CVostViewAppActivity::GetLastActivityTime() + std::chrono::seconds(idleSeconds)) {
            CVostViewAppActivity::SetLastActivityTime(now);
            OnAppExit(true);
            VQ_LOG(LOG_TRACE, "Long idle time period: Exit from application.");
            return false;
        }
    }
    for (std::size_t i = 0; i < m_Frames.size(); ++i) {
        CImageFrame* imageFrame = m_Frames[i]->GetImageFrame();
        if (imageFrame == nullptr || imageFrame->GetMyToolbar() == nullptr)
            continue;
        // The toolbar's buttons follow their commands' update handlers, as the menus do when they open.
        imageFrame->UpdateToolbar();
        const int viewMode = imageFrame->GetOwner() != nullptr ? imageFrame->GetOwner()->GetViewMode() : 0;
        // In the main frame, open menus are left alone while a light box mode is on and the tree
        // structure is active; in the other frames they are closed.
        if (i == 0 && CUtilities::IsLightBoxMode(viewMode) && imageFrame->IsActiveTreeStruct())
            continue;
        imageFrame->GetMyToolbar()->CloseButtonMenus();
    }
    return false;
}

// `exiting` only chooses the wording. An answer other than Yes gives false, and the caller then
// has to leave the downloads and the session as they are.
bool CVostViewApp::ConfirmStopDownloads(bool exiting)
{
    if (!m_bOnline)
        return true;
    LoadStatusItemList rows;
    NetManager::GetLoadStatusItemList(rows, false);
    NetManager::GetLoadStatusItemList(rows, true);
    if (rows.empty())
        return true;
    const std::string text =
        exiting ? StrFormat("This action will stop %s. Are you sure you want to exit?\nIf you exit the application "
                            "your current download will be canceled.",
                            kProductName)
                : std::string("This action will break the connection with the current server.\nAre you sure you want "
                              "to proceed?\nAfter logout your current download will be canceled.");
    return platform::MessageBox(text, "Warning", platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

bool CVostViewApp::IsHiddenInTray() const
{
    // Without a notification area the main window is never hidden into one.
    return false;
}

void CVostViewApp::ClearCachedStudiesOnExit()
{
    if (m_bCachedStudiesCleared)
        return;
    // Set before the work, so a clean-up that throws is not tried again.
    m_bCachedStudiesCleared = true;
    try {
        ::ClearCachedStudiesOnExit(gDataFromINI, m_strUserName);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::ClearCachedStudiesOnExit - %s", error.what());
    }
}

void CVostViewApp::MakeShortcut()
{
    static const char* const kCaption = "Create Shortcut Error";
    // Logs the text and shows it, but does not leave MakeShortcut: the callers return themselves.
    const auto fail = [](const std::string& text) {
        VQ_LOG(LOG_ERROR, "CVostViewApp::MakeShortcut - %s", text.c_str());
        platform::MessageBox(text, kCaption, platform::MB_OK | platform::MB_ICONERROR);
    };
    try {
        const CommandLineHandler* handler = GetCommandLineHandler();
        if ((handler != nullptr && handler->m_bCDROM) || GetIntegrityLevel() == 1 || gDataFromINI == nullptr)
            return;
        CDataFromINI& data = *gDataFromINI;
        // What the settings decide comes first: with the offer off a missing desktop folder
        // is no error to show at every start.
        const int mode = data.MakeShortcut.load();
        if (mode == 0) {
            VQ_LOG(LOG_TRACE, "CVostViewApp::MakeShortcut - m_iMakeShortcut = 0, return.");
            return;
        }
        // Mode 0 has returned above; 1 asks the user first, and 2 makes the entry without a
        // question.
        if (mode != 1 && mode != 2) {
            VQ_LOG(LOG_ERROR, "CVostViewApp::MakeShortcut - Invalid value of m_iMakeShortcut, return.");
            return;
        }
        if (mode == 1 && !data.ShortcutAsk.load()) {
            VQ_LOG(LOG_TRACE, "CVostViewApp::MakeShortcut - m_bAskShortCut = 0, return.");
            return;
        }
        const std::string desktop = CUtilities::GetDesktopFolder();
        if (desktop.empty()) {
            fail("Couldn't retrieve the desktop path.");
            return;
        }
        VQ_LOG(LOG_TRACE, "CVostViewApp::MakeShortcut - desktop folder: %s", desktop.c_str());
        if (CUtilities::FileAccessCheck(desktop, 0) != 0) {
            fail(StrFormat("Folder \"%s\" doesn't exist.", desktop.c_str()));
            return;
        }
        // No separator is put in between, so the desktop folder has to end with a slash here.
        const std::string link = desktop + "Vost Quil.desktop";
        std::error_code error;
        // symlink_status looks at the entry itself, so a link whose target is gone also counts as
        // existing and is not replaced.
        if (std::filesystem::exists(std::filesystem::symlink_status(link, error))) {
            VQ_LOG(LOG_INFORMATION, "CVostViewApp::MakeShortcut - Shortcut already exists.");
            return;
        }
        if (mode == 1) {
            const int answer = platform::MessageBox("Would you like a shortcut to Vost Quil on your desktop?",
                                                    "Create Shortcut", platform::MB_YESNO | platform::MB_ICONQUESTION);
            // Asked once: the profile keeps the answer from the next log-out on.
            data.ShortcutAsk = false;
            data.ProfileChanged = true;
            if (answer != platform::IDYES) {
                VQ_LOG(LOG_TRACE, "CVostViewApp::MakeShortcut - Creating shortcut cancelled.");
                return;
            }
        }
        // The link names the binary that is running, whatever path or name it was started with.
        // `error` may still hold "not found" from the look at the desktop entry; read_symlink
        // clears it on success, so the test below sees only its own result.
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) {
            fail(StrFormat("Failed to get path of the executable file:\n%s", error.message().c_str()));
            return;
        }
        VQ_LOG(LOG_TRACE, "CVostViewApp::MakeShortcut - CreateShortcut(%s, %s)", program.c_str(), link.c_str());
        if (const int result = CUtilities::CreateShortcut(program.string(), link, ""); result != 0)
            fail(StrFormat("Failed create a link \"%s\":\nError code: %d", link.c_str(), result));
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewApp::MakeShortcut - %s", error.what());
        platform::MessageBox("Error occured while creating desktop shortcut.", kCaption,
                             platform::MB_OK | platform::MB_ICONERROR);
    }
}
