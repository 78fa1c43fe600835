#pragma once
// The audit trail of what the user did: one file per day in the user-activity folder,
// "<prefix>-YYYY-MM-DD.log", each record a time-stamped line naming the user and the action,
// with indented detail lines. Files of earlier days move to the backup folder. The record
// writers go through the one live instance and do nothing while there is none. Texts from
// outside (names, descriptions, server objects) never break a record's lines: a CR or LF
// in a field becomes a blank.

#include "foundation/ObjID.h"
#include "platform/FileDescriptor.h"

#include <ctime>
#include <functional>
#include <mutex>
#include <string>

class UserActivityLog {
public:
    // Seconds since the epoch; tests inject their own.
    using Clock = std::function<std::time_t()>;

    explicit UserActivityLog(Clock clock = {});
    ~UserActivityLog();
    UserActivityLog(const UserActivityLog&) = delete;
    UserActivityLog& operator=(const UserActivityLog&) = delete;

    // Opens (or continues) today's file and becomes the live instance. On failure logs,
    // shows "Couldn't open log file: <reason>" captioned "Log Activity Error" and returns false.
    bool Create(const std::string& prefix, const std::string& logFolder, const std::string& backupFolder);
    // Moves the files of earlier days into the backup folder, unless one of that name is
    // already there.
    void BackupPrevDaysLogs();
    // The day roll-over check: after a date change the old file moves to the backup folder
    // and records continue in today's file.
    void BackupLog();
    // Roll-over check, then the record is written and flushed to disk.
    void WriteRecord(const std::string& text);
    void Close();

    // Today's file: "<log folder>/<prefix>-YYYY-MM-DD.log" in local time.
    std::string GetLogFileName() const;
    bool IsOpen() const;

    static UserActivityLog* GetLiveInstance();
    static std::string ActionText(int code);
    static std::string MakeIndent(const std::string& user);

    // The four kinds of record.
    static void LogAction(const std::string& user, const std::string& detail, int code);
    static void LogActionWithObject(const std::string& user, const std::string& object, int code,
                                    const std::string& secondText);
    static void LogPatientAction(const std::string& user, int code, const std::string& patientName,
                                 const CObjID& patient, const CObjID& study, const std::string& studyDescription);
    static void LogPatientActionEx(const std::string& user, int code, const std::string& patientName,
                                   const CObjID& patient, const CObjID& study, const std::string& studyDescription,
                                   const std::string& note);

private:
    std::time_t Now() const;
    std::string FileNameFor(std::time_t when) const;
    std::string TimeText() const;
    // Opens today's file for appending; false with errno set on failure. Lock held.
    bool OpenTodaysFile();
    void CloseFile();
    void MoveEarlierDaysFiles();
    void WriteBytes(const std::string& text);

    std::string prefix_;
    std::string logFolder_;
    std::string backupFolder_;
    platform::UniqueFd fd_;
    std::string openPath_;  // the file fd_ was opened on
    std::time_t stamp_;
    Clock clock_;
    // Guards the members above. Nothing re-enters it; the program log's lock comes after it
    // (failures are logged while it is held).
    mutable std::mutex lock_;
};
