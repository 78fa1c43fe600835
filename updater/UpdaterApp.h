#pragma once
// The updater program: its dialog, and the worker's procedure from the wait for the
// viewer to the restart.

#include <chrono>
#include <string>
#include <vector>

namespace updater {

inline constexpr const char* kStillRunningText =
    "VostQuil is still running.  Please close the application and press OK button to continue the process of "
    "updating.";
inline constexpr const char* kUpdaterCaption = "VostQuil updater";
inline constexpr const char* kManifestFailedText = "Could not read manifest file! Update failed.";
inline constexpr const char* kUpdateFailedText = "Update failed. Exception: ";
inline constexpr const char* kUpdateCaption = "VostQuil update";
// The viewer is expected to end within this many further checks this far apart.
inline constexpr int kViewerChecks = 50;
inline constexpr std::chrono::milliseconds kViewerCheckPause{100};

// The whole update on the worker thread, `arguments` being the command line without the
// program name: wait for the viewer, read the manifest, install, adjust the INI files and
// start the viewer again. True after an installation; every failure has shown its box.
bool UpdateThreadProc(const std::vector<std::string>& arguments);

class CUpdaterApp {
public:
    // Shows the dialog while UpdateThreadProc runs; the process's exit status: 0 after
    // an installation, else 1.
    static int Run(const std::vector<std::string>& arguments);
};

}  // namespace updater
