// The per-study summaries of a download thread's queues, the rows built from them, and the
// removal, reordering and resending of queued and failed work.

#include "net/QueueBookkeeping.h"

#include "foundation/Log.h"
#include "foundation/ObjID.h"
#include "foundation/StringUtils.h"
#include "cache/DownloadItem.h"
#include "cache/DownloadTables.h"
#include "net/DownloadThread.h"

#include <exception>
#include <iterator>
#include <vector>

using CUtilities::CVostCriticalSection;

namespace {

// Scoped lock that accepts a null pointer, in which case it does nothing, so callers can pass a
// lock's get() untested. It cannot be copied, since two guards on one lock would each call Leave
// for a single Enter.
class BookkeepingLockGuard {
public:
    explicit BookkeepingLockGuard(CVostCriticalSection* lock) : lock_(lock)
    {
        if (lock_ != nullptr)
            lock_->Enter();
    }
    ~BookkeepingLockGuard() { Release(); }
    // Gives the lock up before the scope ends. Setting lock_ to null makes a second call, and the
    // destructor after it, do nothing, so Leave runs once per Enter.
    void Release()
    {
        if (lock_ != nullptr)
            lock_->Leave();
        lock_ = nullptr;
    }
    BookkeepingLockGuard(const BookkeepingLockGuard&) = delete;
    BookkeepingLockGuard& operator=(const BookkeepingLockGuard&) = delete;

private:
    CVostCriticalSection* lock_;
};

// The row of the series in `rows`; `exactFacility` compares the facility key exactly.
LoadStatusItem* FindRow(LoadStatusItemList& rows, const std::string& seriesUID, const std::string& facilityKey,
                        const std::string& serverNickname, bool exactFacility)
{
    // A linear search that returns the first match. The pointer refers into the caller's
    // container, so it is meant for immediate use, before further rows are added.
    for (LoadStatusItem& row : rows) {
        if (!EqualsNoCase(row.seriesUID, seriesUID) || !EqualsNoCase(row.serverNickname, serverNickname))
            continue;
        // Series UID and server nickname are compared without regard to case in both modes; just
        // the facility comparison changes. The status rows ask for an exact facility key, the
        // error rows do not.
        if (exactFacility ? row.facilityKey == facilityKey : EqualsNoCase(row.facilityKey, facilityKey))
            return &row;
    }
    return nullptr;
}

// An empty wanted value is a wildcard, which lets a caller of MatchesSeries leave out a criterion.
// The test is one-sided: an empty value in the item does not match a wanted one that is set.
bool Matches(const std::string& value, const std::string& wanted)
{
    return wanted.empty() || EqualsNoCase(value, wanted);
}

}  // namespace

// ---- study summaries ----------------------------------------------------------------------------

void StudyQueueItem::Copy(const StudyQueueItem& other)
{
    if (this == &other)
        return;
    queuedImageItems = other.queuedImageItems;
    queuedItems = other.queuedItems;
    studyUID = other.studyUID;
    seriesMap = other.seriesMap;
}

// Identity of a series within a study: the same series UID from another server or facility gets
// its own entry. The key is used as it stands, so values that differ in case give separate entries
// here, which FindRow may later merge into one row.
std::string StudyQueueItem::SeriesKey(const CDownloadItem& item)
{
    return item.ServerNickname + " " + item.facility.GetKey() + " " + item.SeriesUID;
}

// Counts one queued entry per call. The first item of a series supplies the names and
// descriptions; later ones raise the count and leave those texts alone, even if theirs differ.
void StudyQueueItem::AddItem(const CDownloadItem& item)
{
    const std::string key = SeriesKey(item);
    const auto found = seriesMap.find(key);
    if (found != seriesMap.end()) {
        ++found->second.count;
        return;
    }
    SeriesQueueItem& series = seriesMap[key];
    series.seriesUID = item.SeriesUID;
    series.serverNickname = item.ServerNickname;
    series.facilityKey = item.facility.GetKey();
    series.patientID = item.PatientID;
    series.patientName = item.PatientName;
    series.studyDescription = item.StudyDescription;
    series.seriesDescription = item.SeriesDescription;
    // The 0 flag has no width to fill, so the number is printed unpadded: 7 gives "7".
    series.seriesNumberText = StrFormat("%0d", item.SeriesNumber);
    series.count = 1;
}

// Undoes one AddItem. The entry goes away when its count reaches 0, so with two items queued the
// first call leaves a count of 1 and the second erases the series. An unknown series is ignored.
void StudyQueueItem::RemoveItem(const CDownloadItem& item)
{
    const auto found = seriesMap.find(SeriesKey(item));
    if (found == seriesMap.end())
        return;
    if (--found->second.count <= 0)
        seriesMap.erase(found);
}

// Keeps the study totals and the series counts in step with the queue. Only the totals move by the
// size of delta; the series count moves by one per call in the direction of its sign. With delta
// -5, queuedItems drops by 5 and the series count by 1.
void UpdateStudyQueueMap(StudyQueueMap& map, const CDownloadItem* item, int delta)
{
    // An item without a study UID has no study to be counted under, so it leaves the map
    // untouched, both when it is added and when it is removed.
    if (item == nullptr || delta == 0 || item->StudyUID.empty())
        return;
    // Creates the study on first use, for a negative delta too. A study whose totals fall back to
    // 0 stays in the map, which is why readers must check the counts and not just the presence of
    // an entry.
    StudyQueueItem& study = map[item->GetStudyObjID().GetKey()];
    if (item->CommandCode == REQUEST_IMAGE_REGULAR) {
        study.queuedImageItems += delta;
        // Totals are held at 0 or above: 3 queued and a delta of -5 give 0, not -2, so a later
        // addition starts from zero.
        if (study.queuedImageItems < 0)
            study.queuedImageItems = 0;
    }
    study.queuedItems += delta;
    if (study.queuedItems < 0)
        study.queuedItems = 0;
    study.studyUID = item->StudyUID;
    if (delta > 0)
        study.AddItem(*item);
    else
        study.RemoveItem(*item);
}

void ClearStudyQueueMap(StudyQueueMap& map)
{
    map.clear();
}

// ---- counts and rows ------------------------------------------------------------------------------

int CDownloadThread::GetStudyImagesWaiting(const CObjID& study)
{
    // Sums the image requests of one study from both queue summaries plus the running chain. The
    // locks are taken one after another, never together, so the result is not a snapshot of a
    // single instant. An exception yields 0, the same answer as nothing waiting.
    try {
        const std::string key = study.GetKey();
        int waiting = 0;
        for (QueueState* q : {&normal_, &high_}) {
            BookkeepingLockGuard guard(q->lock.get());
            const auto found = q->studies.find(key);
            if (found != q->studies.end())
                waiting += found->second.queuedImageItems;
        }
        BookkeepingLockGuard guard(currentLock_.get());
        // The running request adds its whole ChainLength, while GetLoadStatusItemList counts just
        // its unfinished items. For a study with 4 queued images and a running chain of 6, the
        // result is 10.
        if (current_ != nullptr && current_->CommandCode == REQUEST_IMAGE_REGULAR && current_->GetStudyObjID() == study)
            waiting += current_->ChainLength;
        return waiting;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::GetStudyImagesWaiting: %s", e.what());
        return 0;
    }
}

// Adds this thread's work to rows the caller may already have filled, merging by series, so one
// list can be passed through several threads. Returns false for a null list or after an exception;
// in the latter case rows added before it remain.
bool CDownloadThread::GetLoadStatusItemList(LoadStatusItemList* rows)
{
    if (rows == nullptr)
        return false;
    try {
        {
            // The running item is handled first, so its series gets the running kind and stands
            // ahead of the queued rows this call adds.
            BookkeepingLockGuard guard(currentLock_.get());
            if (current_ != nullptr) {
                const CDownloadItem& item = *current_;
                const int unfinished = item.CountUnfinished();
                if (LoadStatusItem* row =
                        FindRow(*rows, item.SeriesUID, item.facility.GetKey(), item.ServerNickname, true))
                    row->count += unfinished;
                else {
                    LoadStatusItem added;
                    added.count = unfinished;
                    added.kind = LOAD_STATUS_RUNNING;
                    added.patientName = item.PatientName;
                    added.patientID = item.PatientID;
                    added.studyUID = item.StudyUID;
                    added.studyDescription = item.StudyDescription;
                    added.seriesDescription = item.SeriesDescription;
                    added.seriesNumberText = StrFormat("%0d", item.SeriesNumber);
                    added.seriesUID = item.SeriesUID;
                    added.serverNickname = item.ServerNickname;
                    added.facilityKey = item.facility.GetKey();
                    rows->push_back(std::move(added));
                }
            }
        }
        for (QueueState* q : {&high_, &normal_}) {
            BookkeepingLockGuard guard(q->lock.get());
            for (const auto& [studyKey, study] : q->studies) {
                // Studies whose totals have dropped to 0 remain in the map and must not produce
                // rows.
                if (study.queuedItems <= 0)
                    continue;
                for (const auto& [seriesKey, series] : study.seriesMap) {
                    if (series.count <= 0)
                        continue;
                    // A series already listed keeps its kind and texts and just grows. With 3
                    // unfinished images running, 2 entries in the high queue and 5 in the normal
                    // one, the outcome is a single running row with a count of 10.
                    if (LoadStatusItem* row =
                            FindRow(*rows, series.seriesUID, series.facilityKey, series.serverNickname, true)) {
                        row->count += series.count;
                        continue;
                    }
                    LoadStatusItem added;
                    added.count = series.count;
                    added.kind = LOAD_STATUS_QUEUED;
                    added.patientName = series.patientName;
                    added.patientID = series.patientID;
                    added.studyUID = study.studyUID;
                    added.studyDescription = series.studyDescription;
                    added.seriesDescription = series.seriesDescription;
                    added.seriesNumberText = series.seriesNumberText;
                    added.seriesUID = series.seriesUID;
                    added.serverNickname = series.serverNickname;
                    added.facilityKey = series.facilityKey;
                    rows->push_back(std::move(added));
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::GetLoadStatusItemList: %s", e.what());
        return false;
    }
}

// Builds one row per failed series, merging chains with the same series, server and facility. Each
// chain is described by its head, and the row keeps the message text of the first chain met.
bool CDownloadThread::GetErrorQueueItemList(LoadStatusItemList* rows)
{
    if (rows == nullptr)
        return false;
    try {
        BookkeepingLockGuard guard(errorLock_.get());
        for (const auto& chain : errors_) {
            if (chain == nullptr)
                break;
            int count = 0;
            // Walks the linked items, so the row counts single requests and not chains: two failed
            // chains of 4 and 3 items for one series show 7.
            for (const CDownloadItem* item = chain.get(); item != nullptr; item = item->GetNext())
                ++count;
            const CDownloadItem& head = *chain;
            if (LoadStatusItem* row =
                    FindRow(*rows, head.SeriesUID, head.facility.GetKey(), head.ServerNickname, false)) {
                row->count += count;
                continue;
            }
            LoadStatusItem added;
            added.count = count;
            added.kind = LOAD_STATUS_ERROR;
            added.patientName = head.PatientName;
            added.patientID = head.PatientID;
            added.studyUID = head.StudyUID;
            added.studyDescription = head.StudyDescription;
            added.seriesDescription = head.SeriesDescription;
            added.seriesNumberText = StrFormat("%0d", head.SeriesNumber);
            added.seriesUID = head.SeriesUID;
            added.serverNickname = head.ServerNickname;
            added.facilityKey = head.facility.GetKey();
            added.messageText = head.MessageText;
            rows->push_back(std::move(added));
        }
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::GetErrorQueueItemList: %s", e.what());
        return false;
    }
}

// Hands the caller a fresh list, or null when building it failed. An idle thread gives an empty
// list, so null and empty mean different things. CreateErrorQueueItemList works alike.
std::unique_ptr<LoadStatusItemList> CDownloadThread::CreateLoadStatusItemList()
{
    auto rows = std::make_unique<LoadStatusItemList>();
    return GetLoadStatusItemList(rows.get()) ? std::move(rows) : nullptr;
}

std::unique_ptr<LoadStatusItemList> CDownloadThread::CreateErrorQueueItemList()
{
    auto rows = std::make_unique<LoadStatusItemList>();
    return GetErrorQueueItemList(rows.get()) ? std::move(rows) : nullptr;
}

// ---- removal, reordering, resending ----------------------------------------------------------------

void CDownloadThread::DeleteQueuedChain(std::unique_ptr<CDownloadItem> chain)
{
    if (chain == nullptr)
        return;
    // Image requests thrown away unanswered free the cache records their requesters gave them.
    chain->ReleaseGlobbItems();
    CDownloadItem::DeleteChain(std::move(chain));
}

// Compares one item, in practice the head of a chain, with the three criteria; a chain is
// therefore accepted or rejected as a whole. Empty criteria match everything, so three empty
// strings select every item.
bool CDownloadThread::MatchesSeries(const CDownloadItem& item, const std::string& seriesUID,
                                    const std::string& serverNickname, const std::string& facilityKey)
{
    return Matches(item.SeriesUID, seriesUID) && Matches(item.ServerNickname, serverNickname) &&
           Matches(item.facility.GetKey(), facilityKey);
}

bool CDownloadThread::PopAll()
{
    try {
        {
            // The stop is for the request running now, decided under the same lock that makes an
            // item the running one: with none running it would be kept and end the first
            // request pushed after this pop.
            BookkeepingLockGuard guard(currentLock_.get());
            if (threadKind_ == THREAD_TYPE_IMAGE_REGULAR && current_ != nullptr)
                StopRequest();
            current_ = nullptr;
        }
        for (QueueState* q : {&high_, &normal_}) {
            Queue removed;
            {
                BookkeepingLockGuard guard(q->lock.get());
                // Swapping takes the whole list out in one step, and the summaries and the request
                // index are emptied under the same lock, so they never describe entries that have
                // left. The chains are destroyed after the lock is released, which keeps the
                // locked stretch short.
                removed.swap(q->items);
                ClearStudyQueueMap(q->studies);
                q->requestIndex.clear();
            }
            for (auto& item : removed)
                DeleteQueuedChain(std::move(item));
        }
        ResetMonitorCounters();
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::PopAll: %s", e.what());
        return false;
    }
}

// Removes the work of one monitor from the running slot and both queues, then zeroes that
// monitor's counter. Unlike PopAll it does not call StopRequest; it just clears current_.
bool CDownloadThread::Pop(int monitor)
{
    try {
        {
            BookkeepingLockGuard guard(currentLock_.get());
            if (current_ != nullptr && current_->MonitorIndex == monitor)
                current_ = nullptr;
        }
        for (QueueState* q : {&high_, &normal_}) {
            Queue removed;
            {
                BookkeepingLockGuard guard(q->lock.get());
                for (auto it = q->items.begin(); it != q->items.end();) {
                    if (*it != nullptr && (*it)->MonitorIndex == monitor) {
                        // The summary must be corrected while the item still exists and under the
                        // queue lock, so that rows built by another thread see the list and its
                        // counts agree.
                        Uncount(*q, **it);
                        // The iterator is advanced before the node changes lists. Otherwise it
                        // would follow the node into the removed list and the loop would no longer
                        // walk the queue.
                        removed.splice(removed.end(), q->items, it++);
                    } else {
                        ++it;
                    }
                }
            }
            for (auto& item : removed)
                DeleteQueuedChain(std::move(item));
        }
        SetMonitorCounter(monitor, 0);
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::Pop: %s", e.what());
        return false;
    }
}

// Removes a series from the running slot and both queues and reports through count and monitor.
// The running item sets monitor but is not counted, and count is in queue entries, not in the
// items chained behind them. With no match, monitor keeps the caller's value.
void CDownloadThread::PopAllForSeries(const std::string& seriesUID, const std::string& serverNickname,
                                      const std::string& facilityKey, int& count, int& monitor)
{
    try {
        {
            BookkeepingLockGuard guard(currentLock_.get());
            if (current_ != nullptr && MatchesSeries(*current_, seriesUID, serverNickname, facilityKey)) {
                monitor = current_->MonitorIndex;
                current_ = nullptr;
            }
        }
        count = 0;
        for (QueueState* q : {&normal_, &high_}) {
            Queue removed;
            {
                BookkeepingLockGuard guard(q->lock.get());
                // Walks backwards with it standing one past the entry under test, so removing that
                // entry leaves it valid. For A1 B A2 with A wanted: A2 goes and it stays at the
                // end, B is kept and it moves to B, then A1 goes and the loop ends.
                for (auto it = q->items.end(); it != q->items.begin();) {
                    auto entry = std::prev(it);
                    if (*entry != nullptr && MatchesSeries(**entry, seriesUID, serverNickname, facilityKey)) {
                        ++count;
                        // Overwritten at each match, so the last one seen decides: the match
                        // nearest the front of the high queue, or of the normal queue if the high
                        // one has none.
                        monitor = (*entry)->MonitorIndex;
                        Uncount(*q, **entry);
                        removed.splice(removed.end(), q->items, entry);
                    } else {
                        it = entry;
                    }
                }
            }
            for (auto& item : removed)
                DeleteQueuedChain(std::move(item));
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::PopAllForSeries: %s", e.what());
    }
}

// Reorders the normal queue only; the high queue and the running item are not touched. The
// summaries need no update, as they do not depend on position.
void CDownloadThread::MoveSeriesToHead(const std::string& seriesUID, const std::string& serverNickname,
                                       const std::string& facilityKey)
{
    try {
        BookkeepingLockGuard guard(normal_.lock.get());
        Queue moved;
        for (auto it = normal_.items.begin(); it != normal_.items.end();) {
            // Matches are collected front to back, so both groups keep their inner order: A1 B1 A2
            // B2 with B wanted becomes B1 B2 A1 A2. Splicing relinks the nodes without copying, so
            // iterators to them stay valid.
            if (*it != nullptr && MatchesSeries(**it, seriesUID, serverNickname, facilityKey))
                moved.splice(moved.end(), normal_.items, it++);
            else
                ++it;
        }
        normal_.items.splice(normal_.items.begin(), moved);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::MoveSeriesToHead: %s", e.what());
    }
}

// Drops the failed chains of one series in two phases: they are taken out under the error lock,
// then announced and destroyed without it.
void CDownloadThread::PopAllErrorItemsForSeries(const std::string& seriesUID, const std::string& serverNickname,
                                                const std::string& facilityKey)
{
    try {
        std::vector<std::unique_ptr<CDownloadItem>> removed;
        {
            BookkeepingLockGuard guard(errorLock_.get());
            for (auto it = errors_.end(); it != errors_.begin();) {
                auto entry = std::prev(it);
                if (*entry != nullptr && MatchesSeries(**entry, seriesUID, serverNickname, facilityKey)) {
                    removed.push_back(std::move(*entry));
                    // The pointer has been moved out, so the emptied node must go too. Erasing
                    // from a list leaves the iterator after it valid, and the next round tests the
                    // entry before the gap.
                    errors_.erase(entry);
                } else {
                    it = entry;
                }
            }
        }
        // Windows are told with the lock released: a window's handler may ask for rows.
        for (auto& chain : removed) {
            if (!chain->Requesters.empty()) {
                DownloadNotifyRecord& first = chain->Requesters.front();
                // Only the first requester of the chain head is looked at, and only if it
                // registered this particular message. SendMessage returns after the window has
                // handled it, so the record is still alive during the call and the chain is
                // deleted afterwards.
                if (first.message == RWM_REMOVE_DCM_SENT_TO_ARCHIVE_MSG() &&
                    first.window != platform::WindowHandle::Null)
                    platform::SendMessage(first.window, first.message, 1, first.lParam);
            }
            DeleteQueuedChain(std::move(chain));
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::PopAllErrorItemsForSeries: %s", e.what());
    }
}

void CDownloadThread::PopAllErrorItems()
{
    try {
        std::list<std::unique_ptr<CDownloadItem>> removed;
        {
            BookkeepingLockGuard guard(errorLock_.get());
            // Takes every failed chain at once, leaving the error list empty for failures that
            // arrive while the old ones are being announced. Nothing has been filtered here, hence
            // the null test in the loop below.
            removed.swap(errors_);
        }
        for (auto& chain : removed) {
            if (chain == nullptr)
                continue;
            if (!chain->Requesters.empty()) {
                DownloadNotifyRecord& first = chain->Requesters.front();
                if (first.message == RWM_REMOVE_DCM_SENT_TO_ARCHIVE_MSG() && platform::IsWindow(first.window))
                    platform::SendMessage(first.window, first.message, 1, first.lParam);
                // A window that is gone cannot free its text: the record still owns it and frees it.
            }
            DeleteQueuedChain(std::move(chain));
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::PopAllErrorItems: %s", e.what());
    }
}

// Puts the failed chains of a series back in the queue through Push. On return count is the number
// of chains accepted and monitor belongs to the last one accepted, or is -1 if there was none.
void CDownloadThread::LoadAgainSeries(const std::string& seriesUID, const std::string& serverNickname,
                                      const std::string& facilityKey, int& count, int& monitor)
{
    try {
        BookkeepingLockGuard guard(errorLock_.get());
        count = 0;
        monitor = -1;
        for (auto it = errors_.end(); it != errors_.begin();) {
            auto entry = std::prev(it);
            if (*entry == nullptr || !MatchesSeries(**entry, seriesUID, serverNickname, facilityKey)) {
                it = entry;
                continue;
            }
            // Read before the move, because the list entry holds a null pointer afterwards.
            const int chainMonitor = (*entry)->MonitorIndex;
            // The error-list lock is held while Push takes the queue lock: always in this order.
            std::unique_ptr<CDownloadItem> owned = std::move(*entry);
            // A non-zero result ends the walk. If three chains match and the second Push returns
            // non-zero, count is 1 and the third chain, the one nearest the front, stays in the
            // error list.
            if (Push(std::move(owned), 0, false) != 0) {
                errors_.erase(entry);
                guard.Release();
                return;
            }
            ++count;
            monitor = chainMonitor;
            errors_.erase(entry);
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CDownloadThread::LoadAgainSeries: %s", e.what());
    }
}
