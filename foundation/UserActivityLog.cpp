#include "foundation/UserActivityLog.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/ErrorText.h"
#include "platform/Notice.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Set before any worker thread starts, cleared only at exit.
std::atomic<UserActivityLog*> g_liveInstance{nullptr};

struct ActionRow {
    int code;
    const char* text;
};

const ActionRow kActions[] = {
    {0, "Unknown"},
    {1, "Successfully logon to"},
    {2, "Failed logon to"},
    {3, "Logoff"},
    {4, "SearchPatients"},
    {5, "QueryStudy"},
    {20, "CopyImageToClipboard"},
    {21, "SaveImageToFile"},
    {8, "PrintImagesToPaperPrinter"},
    {6, "ViewStudy"},
    {7, "ViewSeries"},
    {17, "AddPresentationStates"},
    {19, "SendPresentationStatesToServer"},
    {18, "SendImagesViaDICOM"},
    {9, "EditStudy"},
    {10, "ChangeApplicationAndUserSettings"},
    {11, "Export series to CD"},
    {12, "Import series from CD or other media"},
    {13, "EditServerList"},
    {15, "PrintOrder"},
    {16, "PrintReport"},
    {22, "DeleteAllLocalImages"},
    {26, "WorkOfline"},
    {25, "Back To"},
    {23, "DeleteLocalImagesFor"},
    {27, "User preferences successfully loaded from"},
    {28, "User preferences successfully stored to"},
    {29, "User preferences successfully loaded from backup file"},
    {30, "Removed all downloading items in network queue"},
    {31, "Removed all downloading items for series"},
    {32, "Removed all uploading items in network queue"},
    {33, "Removed all uploading items for series"},
    {34, "Start batch loading for study"},
    {35, "Local cache is verified"},
    {36, "Local cache is scanned for new images"},
    {37, "Deleted images older than"},
    {38, "Successful connect to server"},
    {39, "Disconnect from server"},
    {40, "Open media to import studies"},
    {41, "Import series to archive"},
    {42, "Import series to offline viewing"},
    {43, "Apply Hanging Protocol"},
    {44, "Create Hanging Protocol"},
    {45, "Edit annotations"},
    {46, "Save annotations"},
    {47, "Mark study as Done"},
    {48, "Urgent Finding Viewed"},
    {49, "Update Urgent Finding"},
    {51, "Update Discordance"},
    {50, "Discordance Viewed"},
    {52, "Hold/Unhold Study"},
    {53, "Change Server Study Status"},
    {54, "Stitch Radiographs"},
    {55, "Add Image for Stitching"},
    {56, "Save Paper Scan"},
    {57, "Send Feedback"},
    {58, "Edit 3rd Party Worklists"},
};

std::string FormatActivityTime(std::time_t when, const char* format)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof(text), format, &local);
    return std::string(text, n);
}

bool SameLocalDate(std::time_t a, std::time_t b)
{
    std::tm la{};
    std::tm lb{};
    localtime_r(&a, &la);
    localtime_r(&b, &lb);
    return la.tm_year == lb.tm_year && la.tm_mon == lb.tm_mon && la.tm_mday == lb.tm_mday;
}

// A move that also works across file systems and never replaces a file already at the
// target (an earlier day's backup stays as it is). False with the reason in `ec`.
bool MoveFile(const fs::path& from, const fs::path& to, std::error_code& ec)
{
    ec.clear();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    ec.assign(errno, std::generic_category());
    if (ec == std::errc::invalid_argument || ec == std::errc::function_not_supported) {
        // A file system without the no-replace form.
        if (fs::exists(to, ec) || ec) {
            if (!ec)
                ec = std::make_error_code(std::errc::file_exists);
            return false;
        }
        fs::rename(from, to, ec);
        return !ec;
    }
    if (ec != std::errc::cross_device_link)
        return false;
    if (!fs::copy_file(from, to, fs::copy_options::none, ec))
        return false;
    return fs::remove(from, ec);
}

// A field on its record's line: a CR or LF from a server or a user would start a line of its
// own, which a reader of the trail takes for a record.
std::string OneLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

// "<prefix>-20??-??-??.log"
bool IsDailyFileName(const std::string& name, const std::string& prefix)
{
    const std::string head = prefix + "-20";
    const std::string tail = ".log";
    if (name.size() != head.size() + 8 + tail.size() || !StartsWith(name, head) || !EndsWith(name, tail))
        return false;
    const std::size_t at = head.size();
    return name[at + 2] == '-' && name[at + 5] == '-';
}

}  // namespace

UserActivityLog::UserActivityLog(Clock clock) : clock_(std::move(clock))
{
    stamp_ = Now();
}

UserActivityLog::~UserActivityLog()
{
    Close();
}

std::time_t UserActivityLog::Now() const
{
    return clock_ ? clock_() : std::time(nullptr);
}

std::string UserActivityLog::FileNameFor(std::time_t when) const
{
    return logFolder_ + "/" + prefix_ + "-" + FormatActivityTime(when, "%Y-%m-%d") + ".log";
}

std::string UserActivityLog::GetLogFileName() const
{
    return FileNameFor(Now());
}

std::string UserActivityLog::TimeText() const
{
    return FormatActivityTime(Now(), "%m/%d/%y %H:%M:%S");
}

bool UserActivityLog::OpenTodaysFile()
{
    const std::string path = GetLogFileName();
    // The trail names patients and users: readable by its owner only.
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd)
        return false;
    fd_ = std::move(fd);
    openPath_ = path;
    return true;
}

void UserActivityLog::CloseFile()
{
    fd_.Reset();
    openPath_.clear();
}

bool UserActivityLog::IsOpen() const
{
    std::lock_guard hold(lock_);
    return fd_.IsValid();
}

UserActivityLog* UserActivityLog::GetLiveInstance()
{
    return g_liveInstance.load();
}

bool UserActivityLog::Create(const std::string& prefix, const std::string& logFolder, const std::string& backupFolder)
{
    bool opened = false;
    int cause = 0;
    {
        std::lock_guard hold(lock_);
        prefix_ = prefix;
        logFolder_ = logFolder;
        backupFolder_ = backupFolder;
        CloseFile();
        opened = OpenTodaysFile();
        cause = errno;
        if (opened)
            stamp_ = Now();
    }
    if (opened) {
        g_liveInstance.store(this);
        VQ_LOG(LOG_INFORMATION, "UserActivityLog::Create - Log started.");
        return true;
    }
    const std::string message = "Couldn't open log file: " + platform::ErrorText(cause);
    VQ_LOG(LOG_ERROR, "UserActivityLog::Create - %s", message.c_str());
    platform::MessageBox(message, "Log Activity Error", platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

void UserActivityLog::BackupPrevDaysLogs()
{
    try {
        MoveEarlierDaysFiles();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in UserActivityLog::BackupPrevDaysLogs: %s", e.what());
    }
}

void UserActivityLog::MoveEarlierDaysFiles()
{
    std::lock_guard hold(lock_);
    std::error_code ec;
    fs::create_directories(backupFolder_, ec);
    const std::string today = GetLogFileName();
    std::vector<fs::path> earlier;
    for (fs::directory_iterator it(logFolder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && IsDailyFileName(name, prefix_) && logFolder_ + "/" + name != today)
            earlier.push_back(it->path());
    }
    for (const fs::path& source : earlier) {
        const fs::path target = fs::path(backupFolder_) / source.filename();
        if (fs::exists(target, ec))
            continue;
        std::error_code moveError;
        if (!MoveFile(source, target, moveError))
            VQ_LOG(LOG_ERROR, "UserActivityLog::BackupPrevDaysLogs - Can't backup (move) log file %s to %s",
                   source.c_str(), target.c_str());
    }
}

void UserActivityLog::BackupLog()
{
    std::lock_guard hold(lock_);
    const std::time_t now = Now();
    if (now > stamp_ && !SameLocalDate(now, stamp_) && fd_) {
        const std::string path = openPath_;
        const std::string target = backupFolder_ + "/" + fs::path(path).filename().string();
        CloseFile();
        std::error_code ec;
        fs::create_directories(backupFolder_, ec);
        if (!MoveFile(path, target, ec))
            VQ_LOG(LOG_ERROR, "UserActivityLog::BackupLog - Can't backup (move) log file %s to %s", path.c_str(),
                   target.c_str());
        if (!OpenTodaysFile())
            VQ_LOG(LOG_ERROR, "UserActivityLog::BackupLog - Can't open log file %s", GetLogFileName().c_str());
        VQ_LOG(LOG_INFORMATION, "UserActivityLog::BackupLog - Log file backup to %s", target.c_str());
    }
    stamp_ = now;
}

void UserActivityLog::WriteRecord(const std::string& text)
{
    try {
        BackupLog();
        WriteBytes(text);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in UserActivityLog::WriteRecord: %s", e.what());
    }
}

void UserActivityLog::WriteBytes(const std::string& text)
{
    std::lock_guard hold(lock_);
    // An earlier reopen failed (say at midnight): try again, so the rest of the day's
    // trail is not lost.
    if (!fd_ && !OpenTodaysFile()) {
        VQ_LOG(LOG_ERROR, "UserActivityLog::WriteRecord - Can't write log record. Cause: %d", errno);
        return;
    }
    if (!platform::WriteAll(fd_.Get(), text)) {
        VQ_LOG(LOG_ERROR, "UserActivityLog::WriteRecord - Can't write log record. Cause: %d", errno);
        return;
    }
    if (::fsync(fd_.Get()) != 0)
        VQ_LOG(LOG_ERROR, "UserActivityLog::WriteRecord - Can't write log record. Cause: %d", errno);
}

void UserActivityLog::Close()
{
    {
        std::lock_guard hold(lock_);
        CloseFile();
    }
    UserActivityLog* self = this;
    g_liveInstance.compare_exchange_strong(self, nullptr);
}

std::string UserActivityLog::ActionText(int code)
{
    for (const ActionRow& row : kActions) {
        if (row.code == code)
            return row.text;
    }
    return kActions[0].text;
}

std::string UserActivityLog::MakeIndent(const std::string& user)
{
    return std::string(user.size() + 18, ' ');
}

void UserActivityLog::LogAction(const std::string& user, const std::string& detail, int code)
{
    UserActivityLog* log = GetLiveInstance();
    if (log == nullptr)
        return;
    std::string record = log->TimeText() + " " + OneLine(user) + " " + ActionText(code) + "\n";
    if (!detail.empty())
        record += MakeIndent(user) + " " + OneLine(detail) + "\n";
    log->WriteRecord(record);
}

void UserActivityLog::LogActionWithObject(const std::string& user, const std::string& object, int code,
                                          const std::string& secondText)
{
    UserActivityLog* log = GetLiveInstance();
    if (log == nullptr)
        return;
    log->WriteRecord(log->TimeText() + " " + OneLine(user) + " " + ActionText(code) + " " + OneLine(object) + "\n" +
                     MakeIndent(user) + " " + OneLine(secondText) + "\n");
}

namespace {

std::string PatientRecord(const std::string& time, const std::string& user, int code, const std::string& patientName,
                          const CObjID& patient, const CObjID& study, const std::string& studyDescription)
{
    const std::string indent = UserActivityLog::MakeIndent(user);
    return time + " " + OneLine(user) + " " + UserActivityLog::ActionText(code) + "\n" + indent +
           " PatientName:" + OneLine(patientName) + " PatientId:" + OneLine(patient.GetUID()) + "\n" + indent +
           " StudyUID:" + OneLine(study.GetUID()) + " StudyDescription:" + OneLine(studyDescription) + "\n";
}

}  // namespace

void UserActivityLog::LogPatientAction(const std::string& user, int code, const std::string& patientName,
                                       const CObjID& patient, const CObjID& study, const std::string& studyDescription)
{
    UserActivityLog* log = GetLiveInstance();
    if (log == nullptr)
        return;
    log->WriteRecord(PatientRecord(log->TimeText(), user, code, patientName, patient, study, studyDescription));
}

void UserActivityLog::LogPatientActionEx(const std::string& user, int code, const std::string& patientName,
                                         const CObjID& patient, const CObjID& study,
                                         const std::string& studyDescription, const std::string& note)
{
    UserActivityLog* log = GetLiveInstance();
    if (log == nullptr)
        return;
    // The note keeps its lines, each indented under the record; a CR ends a line as LF does.
    std::string indentedNote = note;
    ReplaceAll(indentedNote, "\r\n", "\n");
    std::replace(indentedNote.begin(), indentedNote.end(), '\r', '\n');
    ReplaceAll(indentedNote, "\n", "\n  ");
    log->WriteRecord(PatientRecord(log->TimeText(), user, code, patientName, patient, study, studyDescription) + " " +
                     MakeIndent(user) + indentedNote + "\n");
}
