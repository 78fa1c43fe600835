/*
 * Settles an interrupted update of the program's own folder at start and decides whether the
 * program may go on. RecoverInterruptedUpdateAtStart finds the folder, has
 * RecoverInterruptedUpdate turn the staged install's outcome or exception into a result with a
 * text, hands that text to the caller, and shows a message box when starting is refused.
 */
#include "updater/InterruptedUpdate.h"

#include "platform/Notice.h"
#include "updater/StagedInstall.h"
#include "updater/UpdateFailure.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <system_error>

namespace updater {

namespace {

constexpr const char* kFailureBox =
    "The last update of VostQuil was interrupted and could not be completed or undone:\n%1\n\nVostQuil "
    "cannot start from this folder. Please install VostQuil again.";

std::string ProgramFolder()
{
    // On Linux this link leads to the running executable, whatever the working folder or argv[0].
    // If it cannot be read, the empty result lets the program start without a recovery attempt.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

}  // namespace

InterruptedUpdateResult RecoverInterruptedUpdate(const std::string& installFolder)
{
    InterruptedUpdateResult result;
    try {
        switch (StagedInstall::RecoverInterrupted(installFolder)) {
        case StagedInstall::Recovery::Nothing: break;
        case StagedInstall::Recovery::Completed:
            result.outcome = InterruptedUpdateResult::Outcome::Completed;
            result.text = "An interrupted update of " + installFolder + " was completed.";
            break;
        case StagedInstall::Recovery::RolledBack:
            result.outcome = InterruptedUpdateResult::Outcome::RolledBack;
            result.text = "An interrupted update of " + installFolder + " was undone; the earlier release is back.";
            break;
        }
    } catch (const std::exception& e) {
        result.outcome = InterruptedUpdateResult::Outcome::Failed;
        result.text = "An interrupted update of " + installFolder + " could not be completed or undone: " + e.what();
    }
    return result;
}

bool RecoverInterruptedUpdateAtStart(int& argc, char** argv, std::string* logText)
{
    const std::string folder = ProgramFolder();
    if (folder.empty())
        return true;
    const InterruptedUpdateResult result = RecoverInterruptedUpdate(folder);
    if (logText != nullptr)
        *logText = result.text;
    if (result.MayStart())
        return true;
    // The message box needs an application object. One made here is destroyed on return; an
    // existing one is left alone.
    std::unique_ptr<QApplication> application;
    if (QApplication::instance() == nullptr)
        application = std::make_unique<QApplication>(argc, argv);
    platform::MessageBox(QString(kFailureBox).arg(QString::fromStdString(result.text)).toStdString(), "VostQuil",
                         platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

}  // namespace updater
