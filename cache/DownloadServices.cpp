/*
 * Forwards four study queries to whichever CDownloadServices object is installed, through one
 * atomic pointer. Each call loads the pointer once, then tests and uses that same copy, so a
 * concurrent SetDownloadServices cannot turn it null between the test and the call.
 */
#include "cache/DownloadServices.h"

#include <atomic>

namespace {
std::atomic<CDownloadServices*> gServices{nullptr};
}

void SetDownloadServices(CDownloadServices* services)
{
    gServices.store(services);
}

namespace DownloadServices {

bool GetLocalStudyStatus(const CObjID& study, int monitor, int& status)
{
    status = -1;
    CDownloadServices* services = gServices.load();
    return services != nullptr && services->GetLocalStudyStatus(study, monitor, status);
}

bool SetLocalStudyStatus(const CObjID& study, int status)
{
    CDownloadServices* services = gServices.load();
    return services != nullptr && services->SetLocalStudyStatus(study, status);
}

bool GetStudyGlobbStats(const CObjID& study, int compressionType, int& total, int& cached)
{
    // Without installed services, total and cached keep the caller's values; the false result is
    // the only sign that nothing was counted.
    CDownloadServices* services = gServices.load();
    return services != nullptr && services->GetStudyGlobbStats(study, compressionType, total, cached);
}

int GetStudyImagesWaiting(const CObjID& study)
{
    CDownloadServices* services = gServices.load();
    return services != nullptr ? services->GetStudyImagesWaiting(study) : 0;
}

}  // namespace DownloadServices
