#pragma once
// What a download thread needs of the session that reads and writes removable media. Until the
// program plugs the real session (cache/DicomDirMediaSession.h) in with
// SetDicomDirSessionFactory, every thread gets the stand-in below, which ends every media
// command with -20. The interface sits with the cache, beside the request it reads
// (cache/DownloadItem.h); the download threads of the network layer call it.

#include "config/DataFromINI.h"

#include <functional>
#include <memory>
#include <string>

class CDownloadItem;
class CDownloadThread;

class CVostDicomDirSession {
public:
    virtual ~CVostDicomDirSession() = default;
    // Runs one media command of the item on the calling download thread; the status code.
    virtual int ProcessDicomDirCommand(CDownloadItem& item, CDownloadThread& thread) = 0;
    virtual void UpdateExportSettings(const CDataFromINI::CExportToCDData& settings, bool atLogin) = 0;
    // The error text of the last failure, cleared by the reading.
    virtual std::string TakeErrorText() = 0;
    // The key of an enciphered medium; empty when there is none.
    virtual std::string GetMediaKey() const = 0;
    // True when the medium read last could only be read through a deciphered copy.
    virtual bool IsMediaEnciphered() const = 0;
};

// What a thread gets when no session is plugged in (a program without media): every command
// ends with -20.
class CDicomDirSessionStandIn final : public CVostDicomDirSession {
public:
    static constexpr int kResult = -20;
    int ProcessDicomDirCommand(CDownloadItem& item, CDownloadThread& thread) override;
    void UpdateExportSettings(const CDataFromINI::CExportToCDData& settings, bool atLogin) override;
    std::string TakeErrorText() override;
    std::string GetMediaKey() const override { return {}; }
    bool IsMediaEnciphered() const override { return false; }
};

// The settings every download thread gives its media session.
struct DicomDirSessionSettings {
    std::string spoolRoot;
    std::string databaseFile;
    std::string imageDirectory;
    std::string userName;
};

using DicomDirSessionFactory = std::function<std::unique_ptr<CVostDicomDirSession>(const DicomDirSessionSettings&)>;
// Empty: the stand-in. Set before the threads start.
void SetDicomDirSessionFactory(DicomDirSessionFactory factory);
std::unique_ptr<CVostDicomDirSession> CreateDicomDirSessionObject(const DicomDirSessionSettings& settings);
