#pragma once
// The media session of a DICOMDIR download thread: reads the DICOMDIR of a medium or of the
// CD/DVD export folder into the monitor's GLOBA/GLOBB working tables, lays out the export
// folder (the viewer copy, its start files and the log-in file), copies cached series into
// it under a DICOMDIR of the General Purpose CD-R profile and takes them out again.
//
// Threads: the commands run on the download thread, one at a time; UpdateExportSettings,
// GetMediaKey and IsMediaEnciphered come from the GUI thread. Every command works on a
// snapshot of the settings taken under the session's mutex at its start, and the media flag
// and key are read and written under the same mutex. The media key is never logged.

#include "cache/DicomDirSession.h"
#include "config/DataFromINI.h"
#include "platform/Types.h"

#include <cstdint>
#include <mutex>
#include <string>

// Posted to the requester after a read: wParam the upper, lParam the lower 32 bits of the
// size of the folder that was read.
platform::UINT RWM_DICOMDIR_INFOSIZE_MSG();

class CDicomDirMediaSession final : public CVostDicomDirSession {
public:
    explicit CDicomDirMediaSession(DicomDirSessionSettings settings);

    int ProcessDicomDirCommand(CDownloadItem& item, CDownloadThread& thread) override;
    void UpdateExportSettings(const CDataFromINI::CExportToCDData& settings, bool atLogin) override;
    std::string TakeErrorText() override;
    std::string GetMediaKey() const override;
    bool IsMediaEnciphered() const override;

    // Adds the bytes of every file below the folder to `total`. Links to folders are not
    // followed; a link to a file counts as the file. False (total unchanged) when the folder
    // cannot be listed.
    static bool GetFolderSize(const std::string& folder, std::uint64_t& total);
    // Copies the source tree into the target, which is emptied first. Links to folders are not
    // followed, a link to a file is copied as the file, a file that cannot be copied is skipped
    // and logged. False when the target cannot be made or the source cannot be listed.
    static bool CopyFolder(const std::string& source, const std::string& target);

    // The export settings of one command, with the layout values of the program's settings.
    struct Snapshot {
        CDataFromINI::CExportToCDData data;
        std::string dicomRoot;      // DICOMRootDirectory
        std::string viewerCommand;  // VostQuilCommand
        std::string viewerPath;     // the viewer folder to put on the disc
    };

private:
    Snapshot TakeSnapshot() const;
    void SetError(const std::string& text);
    void SetMedia(bool enciphered, const std::string& key);

    int PerformCommandGetGlobs(CDownloadItem& item, const Snapshot& settings, bool import);
    int PerformCommandCopySeries(CDownloadItem& item, const Snapshot& settings);
    int PerformCommandRemoveSeries(CDownloadItem& item, const Snapshot& settings);
    int PerformCommandRemoveAll(const Snapshot& settings);

    // 200 when the export folder is ready, else the status code (the detail is set).
    int CreateCDImageDir(const Snapshot& settings);
    bool WriteVostQuilToImageDir(const Snapshot& settings);
    bool SavePassword(const Snapshot& settings);
    bool WriteAutorunFile(const Snapshot& settings, bool autorun);
    void RemoveVostQuilFromImageDir(const Snapshot& settings);

    // Empties the folder through the guarded delete; logs and does nothing for a folder that
    // may not be emptied.
    void EmptyFolder(const std::string& folder) const;

    const DicomDirSessionSettings threadSettings_;
    mutable std::mutex mutex_;  // guards everything below
    CDataFromINI::CExportToCDData settings_;
    std::string errorText_;
    bool mediaEnciphered_ = false;
    std::string mediaKey_;
};

// The factory the program plugs in with SetDicomDirSessionFactory.
std::unique_ptr<CVostDicomDirSession> CreateDicomDirMediaSession(const DicomDirSessionSettings& settings);
