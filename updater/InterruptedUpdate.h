#pragma once
// The first thing the viewer does when it starts: an update killed during its final renames
// left a journal in the install folder, and the viewer must not run from a mix of two
// releases. The same recovery the updater runs finishes the install (every file was already
// in place) or puts the old files back. When neither works the viewer says so and does not
// start.

#include <string>

namespace updater {

struct InterruptedUpdateResult {
    enum class Outcome {
        NothingToDo,  // no update was interrupted
        Completed,    // the interrupted update is finished
        RolledBack,   // the release from before the update is back
        Failed,       // the folder may hold files of two releases
    };
    Outcome outcome = Outcome::NothingToDo;
    // For the log (and, on failure, the box): what was found and done.
    std::string text;

    bool MayStart() const { return outcome != Outcome::Failed; }
};

// Finishes or undoes an update of `installFolder` that was interrupted during its renames.
// Never throws.
InterruptedUpdateResult RecoverInterruptedUpdate(const std::string& installFolder);

// The viewer's start: RecoverInterruptedUpdate on the folder of the running program; a
// failure is shown in a box (a QApplication is made for it when there is none yet). False:
// the viewer must end. `logText` receives the result's text for the log, which is not open
// yet when this runs.
bool RecoverInterruptedUpdateAtStart(int& argc, char** argv, std::string* logText);

}  // namespace updater
