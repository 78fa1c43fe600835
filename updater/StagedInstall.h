#pragma once
// Installs a set of files into a folder all or nothing.
//
// Every file is first written into a staging folder made with mkdtemp inside the install
// folder (".vqupdate-XXXXXX", so that the final renames never cross a file system), under
// "new/". Commit writes a journal there that lists each name and whether it replaces a file,
// then renames each file into place, keeping a replaced one in "old/" (a second link, so the
// name is replaced by one atomic rename and never missing); the viewer
// program is renamed last, so that a viewer (old or new) that can run the recovery is always
// there. When a rename fails every file is put back; when the process dies part-way the
// journal lets the next run finish the install (every file was in place) or put the old files
// back (RecoverInterrupted). Removing the journal is the moment of commit.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace updater {

class StagedInstall {
public:
    // Makes the staging folder; throws UpdateFailure when it cannot.
    explicit StagedInstall(std::string installFolder);
    // Removes the staging folder; files not committed stay where they were.
    ~StagedInstall();
    StagedInstall(const StagedInstall&) = delete;
    StagedInstall& operator=(const StagedInstall&) = delete;

    // The path to write the staged copy of `name` (a plain file name) to. A name given
    // twice is installed once, from the last copy written.
    std::string StagePath(const std::string& name);

    // Puts the staged files into place; throws UpdateFailure after putting the old ones
    // back when it cannot.
    void Commit();

    // What RecoverInterrupted found and did.
    enum class Recovery {
        Nothing,     // no install was interrupted during its renames
        Completed,   // every file had been put in place: the install is finished
        RolledBack,  // the old files are back
    };
    // Finishes or undoes what an install killed during its renames left, and removes every
    // staging folder left behind in `installFolder`. Throws UpdateFailure when it cannot.
    static Recovery RecoverInterrupted(const std::string& installFolder);

    // The program renamed last.
    static constexpr const char* kViewerProgramName = "VostQuil";

    // For tests: called before the rename of each file (index in rename order) and once more
    // after the last (index = the number of files, empty name) before the install commits; a
    // hook that throws makes that rename fail, one that ends the process stops the install
    // there.
    using RenameHook = std::function<void(std::size_t index, const std::string& name)>;
    static void SetRenameHookForTests(RenameHook hook);

private:
    std::string installFolder_;
    std::string stagingFolder_;
    std::vector<std::string> names_;
    bool committed_ = false;
};

}  // namespace updater
