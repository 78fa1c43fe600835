#include "updater/StagedInstall.h"

#include "platform/ErrorText.h"
#include "platform/FileDescriptor.h"
#include "updater/UpdateFailure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStagingPrefix = ".vqupdate-";
constexpr const char* kJournalName = "journal";
constexpr const char* kJournalHeader = "VostQuil update journal";

std::mutex& HookMutex()
{
    static std::mutex m;
    return m;
}
StagedInstall::RenameHook& Hook()
{
    static StagedInstall::RenameHook hook;
    return hook;
}

bool Exists(const fs::path& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

using platform::ErrorText;

void SyncFolder(const fs::path& folder)
{
    const platform::UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        fsync(fd.Get());
}

// Writes the journal whole, on disk, before the first rename.
void WriteJournal(const fs::path& staging, const std::vector<std::pair<char, std::string>>& entries)
{
    std::string text = std::string(kJournalHeader) + "\n";
    for (const auto& [kind, name] : entries)
        text += std::string(1, kind) + " " + name + "\n";
    const fs::path temporary = staging / "journal.new";
    platform::UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd || !platform::WriteAll(fd.Get(), text))
        throw UpdateFailure("could not write the install journal: " + ErrorText(errno));
    const bool synced = fsync(fd.Get()) == 0;
    fd.Reset();
    if (!synced || rename(temporary.c_str(), (staging / kJournalName).c_str()) != 0)
        throw UpdateFailure("could not write the install journal: " + ErrorText(errno));
    SyncFolder(staging);
}

// Entries of a journal; nothing read means the journal is not one of ours.
std::vector<std::pair<char, std::string>> ReadJournal(const fs::path& journal)
{
    std::vector<std::pair<char, std::string>> entries;
    std::ifstream in(journal, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != kJournalHeader)
        return entries;
    while (std::getline(in, line)) {
        if (line.size() > 2 && (line[0] == 'R' || line[0] == 'N') && line[1] == ' ')
            entries.emplace_back(line[0], line.substr(2));
    }
    return entries;
}

bool SafeName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// True when every file the journal names was moved into place: only the journal's removal
// was left to do.
bool AllInPlace(const fs::path& installFolder, const fs::path& staging,
                const std::vector<std::pair<char, std::string>>& entries)
{
    if (entries.empty())
        return false;
    for (const auto& [kind, name] : entries) {
        if (!SafeName(name) || Exists(staging / "new" / name) || !Exists(installFolder / name))
            return false;
    }
    return true;
}

// Ends an install whose files are all in place: the kept old files and the journal go.
void Complete(const fs::path& installFolder, const fs::path& staging)
{
    SyncFolder(installFolder);
    unlink((staging / kJournalName).c_str());
    std::error_code ec;
    fs::remove_all(staging, ec);
}

// Puts back every file the journal of `staging` names, newest first: a replaced file
// returns from "old/", a new file that was moved in is removed. Then the staging folder
// goes. When something cannot be put back, the journal stays for the next run.
void Undo(const fs::path& installFolder, const fs::path& staging)
{
    const auto entries = ReadJournal(staging / kJournalName);
    std::string failures;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const auto& [kind, name] = *it;
        if (name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        const fs::path target = installFolder / name;
        if (kind == 'R') {
            const fs::path kept = staging / "old" / name;
            if (Exists(kept) && rename(kept.c_str(), target.c_str()) != 0)
                failures += " " + name + " (" + ErrorText(errno) + ")";
        } else if (!Exists(staging / "new" / name) && Exists(target)) {
            if (unlink(target.c_str()) != 0)
                failures += " " + name + " (" + ErrorText(errno) + ")";
        }
    }
    if (!failures.empty())
        throw UpdateFailure("could not put back" + failures);
    SyncFolder(installFolder);
    unlink((staging / kJournalName).c_str());
    std::error_code ec;
    fs::remove_all(staging, ec);
}

}  // namespace

StagedInstall::StagedInstall(std::string installFolder) : installFolder_(std::move(installFolder))
{
    std::string pattern = (fs::path(installFolder_) / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw UpdateFailure("could not make a staging folder in " + installFolder_ + ": " + ErrorText(errno));
    stagingFolder_ = pattern;
    std::error_code ec;
    if (!fs::create_directory(fs::path(stagingFolder_) / "new", ec) ||
        !fs::create_directory(fs::path(stagingFolder_) / "old", ec)) {
        fs::remove_all(stagingFolder_, ec);
        throw UpdateFailure("could not make a staging folder in " + installFolder_);
    }
}

StagedInstall::~StagedInstall()
{
    if (!committed_) {
        // A journal here means Commit could not put everything back; it stays for the next run.
        if (Exists(fs::path(stagingFolder_) / kJournalName))
            return;
    }
    std::error_code ec;
    fs::remove_all(stagingFolder_, ec);
}

std::string StagedInstall::StagePath(const std::string& name)
{
    if (std::find(names_.begin(), names_.end(), name) == names_.end())
        names_.push_back(name);
    return (fs::path(stagingFolder_) / "new" / name).string();
}

void StagedInstall::Commit()
{
    const fs::path install(installFolder_);
    const fs::path staging(stagingFolder_);
    std::vector<std::pair<char, std::string>> entries;
    for (const std::string& name : names_)
        if (name != kViewerProgramName)
            entries.emplace_back(Exists(install / name) ? 'R' : 'N', name);
    // The viewer last: until its rename the old viewer is there, after it the new one.
    for (const std::string& name : names_)
        if (name == kViewerProgramName)
            entries.emplace_back(Exists(install / name) ? 'R' : 'N', name);
    WriteJournal(staging, entries);

    RenameHook hook;
    {
        std::lock_guard lock(HookMutex());
        hook = Hook();
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [kind, name] = entries[i];
        const fs::path target = install / name;
        std::string failure;
        try {
            if (hook)
                hook(i, name);
            // A replaced file is kept as a second link and then replaced by one rename, so the
            // name never goes missing; where links cannot be made it is moved aside first.
            const fs::path kept = staging / "old" / name;
            if (kind == 'R' && link(target.c_str(), kept.c_str()) != 0 && rename(target.c_str(), kept.c_str()) != 0)
                failure = ErrorText(errno);
            else if (rename((staging / "new" / name).c_str(), target.c_str()) != 0)
                failure = ErrorText(errno);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            Undo(install, staging);
            throw UpdateFailure("could not install " + name + ": " + failure);
        }
    }
    if (hook) {
        try {
            hook(entries.size(), std::string());
        } catch (const std::exception& e) {
            Undo(install, staging);
            throw UpdateFailure(std::string("could not finish the install: ") + e.what());
        }
    }
    SyncFolder(install);
    unlink((staging / kJournalName).c_str());
    committed_ = true;
}

StagedInstall::Recovery StagedInstall::RecoverInterrupted(const std::string& installFolder)
{
    Recovery done = Recovery::Nothing;
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (const fs::directory_entry& entry : fs::directory_iterator(installFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kStagingPrefix, 0) == 0 && entry.is_directory(ec) && !entry.is_symlink(ec))
            leftovers.push_back(entry.path());
    }
    for (const fs::path& staging : leftovers) {
        if (Exists(staging / kJournalName)) {
            if (AllInPlace(installFolder, staging, ReadJournal(staging / kJournalName))) {
                Complete(installFolder, staging);
                if (done == Recovery::Nothing)
                    done = Recovery::Completed;
            } else {
                Undo(installFolder, staging);
                done = Recovery::RolledBack;
            }
        } else {
            fs::remove_all(staging, ec);
        }
    }
    return done;
}

void StagedInstall::SetRenameHookForTests(RenameHook hook)
{
    std::lock_guard lock(HookMutex());
    Hook() = std::move(hook);
}

}  // namespace updater
