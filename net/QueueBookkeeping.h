#pragma once
// What a download thread keeps beside its queues so that the network queue window and the
// frames can see what is waiting without walking the queues: one summary per study and, in
// it, one per series, and the rows (running, queued, failed series) built from them.

#include "cache/SeriesQueueKey.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class CDownloadItem;

// One series with queued items.
struct SeriesQueueItem {
    std::string seriesUID;
    std::string serverNickname;
    std::string facilityKey;
    std::string patientID;
    std::string patientName;
    std::string studyDescription;
    std::string seriesDescription;
    std::string seriesNumberText;
    int count = 0;
};

// One study with queued items, the value of a queue's study map (keyed by the study's
// identity key).
class StudyQueueItem {
public:
    StudyQueueItem() = default;
    StudyQueueItem(const StudyQueueItem& other) { Copy(other); }
    StudyQueueItem& operator=(const StudyQueueItem& other)
    {
        Copy(other);
        return *this;
    }
    virtual ~StudyQueueItem() = default;
    virtual void Copy(const StudyQueueItem& other);

    // The series entry of the item counts one more (made when missing) or one less (removed
    // at 0).
    void AddItem(const CDownloadItem& item);
    void RemoveItem(const CDownloadItem& item);

    // Server nickname + " " + facility key + " " + series UID.
    static std::string SeriesKey(const CDownloadItem& item);

    int queuedImageItems = 0;
    int queuedItems = 0;
    std::string studyUID;
    std::map<std::string, SeriesQueueItem> seriesMap;
};

using StudyQueueMap = std::map<std::string, StudyQueueItem>;

// Counts the item in the map with `delta` (+1 queued, -1 taken or removed).
void UpdateStudyQueueMap(StudyQueueMap& map, const CDownloadItem* item, int delta);
void ClearStudyQueueMap(StudyQueueMap& map);

// Row kinds.
inline constexpr int LOAD_STATUS_ERROR = 0;
inline constexpr int LOAD_STATUS_RUNNING = 1;
inline constexpr int LOAD_STATUS_QUEUED = 2;

// One row of the network queue: a series running, queued or failed on one server.
struct LoadStatusItem {
    std::string patientName;
    std::string patientID;
    std::string studyUID;
    std::string studyDescription;
    std::string seriesDescription;
    std::string seriesNumberText;
    std::string seriesUID;
    std::string serverNickname;
    std::string facilityKey;
    std::string messageText;
    int count = 0;
    // Filled by the window.
    int doneCount = 0;
    int total = 0;
    int kind = LOAD_STATUS_ERROR;

    bool operator==(const LoadStatusItem& other) const = default;
};

using LoadStatusItemList = std::vector<LoadStatusItem>;
