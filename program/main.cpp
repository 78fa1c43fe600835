// The viewer program: the composition root. It wires the frames into the application object
// and runs the start-up, the message loop and the end in their order.

#include "app/VostViewApp.h"
#include "cache/DicomDirMediaSession.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "frames/MainFrame.h"
#include "net/DicomDirNetDownloads.h"
#include "platform/ui/Font.h"
#include "platform/ui/Monitors.h"
#include "updater/InterruptedUpdate.h"

#include <QApplication>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The password leaves the process's argument memory (what /proc/<pid>/cmdline shows): every
// argument after /PWD up to the next switch is overwritten. The parsed copy stays in memory.
void WipePasswordArguments(int argc, char** argv)
{
    bool inPassword = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '/') {
            inPassword = EqualsNoCase(argv[i], "/PWD");
            continue;
        }
        if (inPassword)
            std::memset(argv[i], '*', std::strlen(argv[i]));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    platform::ui::DisableQtHighDpiScaling();
    QApplication application(argc, argv);  // takes the toolkit's own options out of argv
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // A half-done update is completed or rolled back before anything else runs; when neither
    // works the viewer says so and does not start from a mix of two releases.
    std::string recovered;
    if (!updater::RecoverInterruptedUpdateAtStart(argc, argv, &recovered))
        return CVostViewApp::kExitError;
    WipePasswordArguments(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    // The windows' own text is the dialogs' font, so the lists' stored column widths fit their texts.
    QApplication::setFont(platform::ui::MakeFont({}));

    int status = CVostViewApp::kExitError;
    {
        InstallFrameFactory();
        SetDicomDirSessionFactory(CreateDicomDirMediaSession);  // before the download threads start
        static CDicomDirNetDownloads dicomDirDownloads;
        SetDicomDirDownloads(&dicomDirDownloads);  // the export lists' requests
        CVostViewApp app(std::move(arguments));
        if (app.InitInstance()) {
            // The log opens during the start-up: what the recovery did is written once it is.
            if (!recovered.empty())
                VQ_LOG(LOG_INFORMATION, "%s", recovered.c_str());
            status = app.Run();
        } else {
            status = app.ExitCode();
        }
    }
    SetAppFrameFactory({});
    SetDicomDirSessionFactory({});
    SetDicomDirDownloads(nullptr);
    CLog::DestroyInstance();
    return status;
}
