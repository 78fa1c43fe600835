/*
 * Empties or thins the cache at exit through a CCacheManager of its own, which gets root, clock
 * and user before the configured age picks the branch.
 */
#include "cache/CacheExitCleanup.h"

#include "config/DataFromINI.h"
#include "foundation/Log.h"

#include <memory>
#include <utility>
#include <vector>

bool ClearCachedStudiesOnExit(const CDataFromINI* settings, const std::string& userName, CCacheManager::Clock clock)
{
    if (settings == nullptr || !settings->DeleteOnExit.load())
        return false;
    CCacheManager manager;
    manager.SetImageFilesPath(settings->GetImageDirectoryFullPath());
    manager.SetClock(std::move(clock));
    if (!userName.empty())
        manager.AddUser(userName);

    int days = settings->DeleteImagesOlderThan.load();
    // The age is held to 0..30000: -5 becomes 0 and empties the whole cache, while 45000 becomes
    // 30000 days.
    if (days < 1)
        days = 0;
    if (days >= 30000)
        days = 30000;
    if (days == 0)
        return manager.DeleteAllCachedStudies();

    std::vector<std::unique_ptr<CGlobbItem>> studies;
    manager.GetOldStudiesCached(days, studies);
    for (const auto& study : studies)
        manager.DeleteOfflineStudyFiles(study->GetPatientObjID(), study->GetStudyObjID(), nullptr);
    manager.CleanUpDatabase();
    return true;
}
