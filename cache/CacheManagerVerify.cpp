// The cache manager's check of one cached study against the disk: objects the cache believes
// cached whose file is gone from the patient folder are marked not cached, and the study's
// local status is recomputed. A file counts as present under its own name or as its lossless
// or lossy copy, matched by exact name.

#include "cache/CacheManager.h"

#include "cache/CacheSql.h"
#include "cache/CachedFileNames.h"
#include "foundation/Log.h"
#include "foundation/SQLiteProvider.h"
#include "foundation/StringUtils.h"
#include "foundation/UtilitiesFiles.h"

#include <memory>
#include <vector>

bool CCacheManager::VerifyCacheForStudy(const CObjID& patient, const CObjID& study)
{
    const char* where = "CCacheManager::VerifyCacheForStudy";
    std::vector<std::unique_ptr<CGlobbItem>> records;
    {
        SQLiteSlotCommand command(kCacheDatabaseSlot);
        if (!command) {
            SetLastError(std::string(where) + " - Unable to get SQLiteCommand instance");
            return false;
        }
        try {
            command->SetCommandText("SELECT ServerNick, Facility, SeriesUID, ImageSopUID, ImageFilename FROM "
                                    "CACHE_GLOBB WHERE ServerNick = ? AND Facility = ? AND StudyUID = ? AND "
                                    "IsItemCached >= 0");
            command->Prepare();
            cachesql::BindIdentity(*command, 1, study);
            while (command->Step() == SQLiteCommand::kRow) {
                auto record = std::make_unique<CGlobbItem>(patient.GetUID(), study.GetUID(), command->GetString(2),
                                                           command->GetString(3), command->GetString(4));
                record->m_strServerNick = command->GetString(0);
                record->m_Facility = CFacility(command->GetString(1));
                records.push_back(std::move(record));
            }
            command->Finalize();
        } catch (const SQLiteException& e) {
            command->Finalize();
            SetLastError(StrFormat("%s - Code: %d, Msg: %s", where, e.GetErrorCode(), e.GetErrorMsg().c_str()));
            return false;
        }
    }

    std::vector<const CGlobbItem*> missing;
    for (const auto& record : records) {
        // No file is ever written for a patient whose ID names no folder.
        std::string folder;
        if (!CUtilities::GetCacheFolderChecked(m_strImageFilesPath, record->GetPatientObjID(), folder) ||
            !cachefiles::HasFileOrCopy(folder, cachefiles::CachedFileName(record->m_strObjectFileName)))
            missing.push_back(record.get());
    }
    for (const CGlobbItem* record : missing)
        UpdateGlobbItemCacheStatus(nullptr, record->m_strServerNick, record->m_Facility.GetKey(),
                                   record->m_strObjectFileName, -1);
    if (!missing.empty()) {
        int status = 0;
        if (UpdateStudyCacheStatus(study, status))
            SetLocalStudyStatus(study, status, true);
    }
    return true;
}
