/*
 * Carries out the update in order on the dialog's worker thread: wait until no viewer runs, take
 * the manifest address from the arguments, download the manifest and then the files, adjust the
 * INI settings and start the viewer. The outcome travels back through the dialog and becomes the
 * exit status.
 */
#include "updater/UpdaterApp.h"

#include "platform/Notice.h"
#include "platform/Process.h"
#include "updater/CustomCommandLineInfo.h"
#include "updater/InternetManifest.h"
#include "updater/ProcessFinder.h"
#include "updater/UpdaterDialog.h"

#include <exception>
#include <thread>

namespace updater {
namespace {

constexpr std::size_t kMaxReasonLength = 255;
constexpr const char* kViewerProgram = "VostQuil";

// Waits about five seconds for a viewer to end, then asks until none runs; false when
// the user cancels.
bool WaitForViewer()
{
    bool running = ProcessFinder().FindRunning() != 0;
    // At most 50 pauses of 100 ms, so 5 s plus the time of the scans; no pause at all when the
    // first check finds nothing.
    for (int i = 0; running && i < kViewerChecks; ++i) {
        std::this_thread::sleep_for(kViewerCheckPause);
        running = ProcessFinder().FindRunning() != 0;
    }
    while (running) {
        const int answer =
            platform::MessageBox(kStillRunningText, kUpdaterCaption, platform::MB_OKCANCEL | platform::MB_ICONERROR);
        if (answer == platform::IDCANCEL)
            return false;
        // Any answer but OK or Cancel leaves `running` true, so the box comes up again.
        if (answer == platform::IDOK)
            running = ProcessFinder().FindRunning() != 0;
    }
    return true;
}

}  // namespace

bool UpdateThreadProc(const std::vector<std::string>& arguments)
{
    try {
        if (!WaitForViewer())
            return false;
        const CCustomCommandLineInfo commandLine(arguments);
        if (commandLine.GetManifestAddress().empty())
            return false;

        InternetManifest manifest(commandLine.GetManifestAddress());
        if (!manifest.DownloadManifest()) {
            platform::MessageBox(kManifestFailedText, kUpdaterCaption, platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
        manifest.DownloadFiles();
        manifest.UpdateIni();

        // The viewer runs on after we end; it is not watched.
        platform::Process viewer;
        // The path is joined without a separator, so InstallFolder() has to end in a slash.
        viewer.Start(manifest.InstallFolder() + kViewerProgram, commandLine.GetArguments(), manifest.InstallFolder());
        return true;
    } catch (const std::exception& e) {
        const std::string reason = std::string(e.what()).substr(0, kMaxReasonLength);
        platform::MessageBox(kUpdateFailedText + reason, kUpdateCaption, platform::MB_OK | platform::MB_ICONERROR);
    }
    return false;
}

int CUpdaterApp::Run(const std::vector<std::string>& arguments)
{
    // The lambda holds only a reference; dialog.Run joins the worker before returning, so
    // `arguments` outlives its use.
    UpdaterDialog dialog([&arguments] { return UpdateThreadProc(arguments); });
    return dialog.Run() ? 0 : 1;
}

}  // namespace updater
