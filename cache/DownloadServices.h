#pragma once
// What the cache writer asks of the download side: a study's image counts and local status in
// the main download manager's cache, and its images still queued at its server. The network
// layer installs its answers when it creates its managers; until then each question gets the
// answer of no manager (no status, nothing counted, nothing waiting).

class CObjID;

class CDownloadServices {
public:
    CDownloadServices() = default;
    virtual ~CDownloadServices() = default;
    CDownloadServices(const CDownloadServices&) = delete;
    CDownloadServices& operator=(const CDownloadServices&) = delete;

    // The study's local status (-1 without a cache row); the monitor index names the caller's list.
    virtual bool GetLocalStudyStatus(const CObjID& study, int monitor, int& status) = 0;
    // Sets the study's local status; status 1 also stamps its caching date.
    virtual bool SetLocalStudyStatus(const CObjID& study, int status) = 0;
    virtual bool GetStudyGlobbStats(const CObjID& study, int compressionType, int& total, int& cached) = 0;
    // Image requests of the study queued in its server's download manager.
    virtual int GetStudyImagesWaiting(const CObjID& study) = 0;
};

// Installs the services (not owned: they live until exit); null takes them away. Any thread.
void SetDownloadServices(CDownloadServices* services);

// The installed services' answers, or those of no manager.
namespace DownloadServices {
bool GetLocalStudyStatus(const CObjID& study, int monitor, int& status);
bool SetLocalStudyStatus(const CObjID& study, int status);
bool GetStudyGlobbStats(const CObjID& study, int compressionType, int& total, int& cached);
int GetStudyImagesWaiting(const CObjID& study);
}  // namespace DownloadServices
