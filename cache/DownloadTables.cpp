/*
 * Keeps per-monitor pending and failed counts, a map of study download records and one held
 * download item in file-level state behind three separate locks. Changes to a counter or to a
 * record's fields run as small lambdas through ChangeCounters and ChangeState, which take the
 * lock, check that the table exists and log standard exceptions instead of letting them out.
 * Outside the time between a table's Init and Free calls, changes to it are dropped. New counts do
 * not refresh a study's state: only SetStudyDownloadedState and UpdateStudyDownloadedStatus
 * recompute it.
 */
#include "cache/DownloadTables.h"

#include "foundation/Log.h"
#include "foundation/ObjID.h"
#include "foundation/VostCriticalSection.h"
#include "cache/DownloadItem.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

using CUtilities::CVostCriticalSection;

// Two parallel tables under one monitor index; they are resized side by side, so ChangeCounters
// tests only the length of pending.
struct MonitorCounters {
    std::vector<int> pending;
    std::vector<int> failed;
};

// The counters lock guards gCounters and gHasPushedFiles.
CVostCriticalSection& CountersLock()
{
    // Created on first use, so the lock is ready even for a caller that runs during static
    // initialisation.
    static CVostCriticalSection lock;
    return lock;
}
// No value means not initialised, which differs from tables of length 0: those still grow on
// demand.
std::optional<MonitorCounters> gCounters;
bool gHasPushedFiles = false;

// The states lock guards gStates.
CVostCriticalSection& StatesLock()
{
    static CVostCriticalSection lock;
    return lock;
}
std::optional<std::unordered_map<std::string, StudyDownloadedState>> gStates;

// The cached-object lock guards gCachedObject.
std::mutex gCachedObjectLock;
std::unique_ptr<CDownloadItem> gCachedObject;

// Runs `change` on the counters of `index` (grown to hold it); nothing without tables or
// for a negative index. Never throws.
template <class Change>
void ChangeCounters(const char* function, int index, Change change)
{
    try {
        std::lock_guard lock(CountersLock());
        if (!gCounters)
            return;
        if (index < 0) {
            VQ_LOG(LOG_WARNING, "%s: monitor index %d ignored", function, index);
            return;
        }
        const auto i = static_cast<std::size_t>(index);
        if (gCounters->pending.size() <= i) {
            // With two entries and index 4 the table grows to five; indexes 2 and 3 start at 0
            // like the new one.
            gCounters->pending.resize(i + 1, 0);
            gCounters->failed.resize(i + 1, 0);
        }
        change(gCounters->pending[i], gCounters->failed[i]);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in %s: %s", function, e.what());
    }
}

int ReadCounter(const char* function, int index, bool failed)
{
    std::lock_guard lock(CountersLock());
    if (!gCounters)
        return 0;
    if (index < 0) {
        VQ_LOG(LOG_WARNING, "%s: monitor index %d ignored", function, index);
        return 0;
    }
    const std::vector<int>& table = failed ? gCounters->failed : gCounters->pending;
    const auto i = static_cast<std::size_t>(index);
    // Reading does not grow the table: an index past the end reads as 0.
    return i < table.size() ? table[i] : 0;
}

// The record of the key, added with the defaults when missing. The states lock is held.
StudyDownloadedState& RecordOf(const std::string& studyKey)
{
    // operator[] inserts a missing key, so even a change that only reads leaves a record behind,
    // with zero counts and state -1.
    return (*gStates)[studyKey];
}

// Runs `change` on the study's record (added when missing); nothing before the map exists.
template <class Change>
void ChangeState(const char* function, const std::string& studyKey, Change change)
{
    try {
        std::lock_guard lock(StatesLock());
        if (gStates)
            change(RecordOf(studyKey));
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in %s: %s", function, e.what());
    }
}

}  // namespace

// ---- per-monitor counters --------------------------------------------------------------------

void InitMonitorCounters(int count)
{
    try {
        std::lock_guard lock(CountersLock());
        if (!gCounters)
            gCounters.emplace();
        // A negative count is taken as 0. On a repeated call the counters below n keep their
        // values and those from n upwards are dropped.
        const auto n = static_cast<std::size_t>(count > 0 ? count : 0);
        gCounters->pending.resize(n, 0);
        gCounters->failed.resize(n, 0);
    } catch (const std::exception& e) {
        gCounters.reset();
        VQ_LOG(LOG_ERROR, "Exception in InitMonitorCounters: %s", e.what());
    }
}

void FreeMonitorCounters()
{
    std::lock_guard lock(CountersLock());
    gCounters.reset();
}

int GetMonitorCounter(int index)
{
    return ReadCounter("GetMonitorCounter", index, false);
}

void SetMonitorCounter(int index, int n)
{
    ChangeCounters("SetMonitorCounter", index, [n](int& pending, int& failed) {
        // Tested before pending is overwritten, since the old value decides. With 0 pending and 3
        // failed, setting 5 starts a new batch with 0 failed; setting 7 after that keeps the
        // failures counted meanwhile.
        if (pending == 0 && n > 0)
            failed = 0;
        pending = n;
    });
}

void AddMonitorCounter(int index, int n)
{
    ChangeCounters("AddMonitorCounter", index, [n](int& pending, int& failed) {
        // Below 1 rather than equal to 0, because a negative n can take pending under zero here.
        // From -2, adding 3 clears the failures and leaves 1 pending.
        if (pending < 1 && n > 0)
            failed = 0;
        pending += n;
    });
}

void DecreaseMonitorCounter(int index, int n)
{
    ChangeCounters("DecreaseMonitorCounter", index, [n](int& pending, int&) {
        // Taking 5 from 3 gives 0, so surplus completions do not eat into the next batch.
        pending -= n;
        if (pending < 1)
            pending = 0;
    });
}

int GetMonitorFailedCounter(int index)
{
    return ReadCounter("GetMonitorFailedCounter", index, true);
}

void AddMonitorFailedCounter(int index, int n)
{
    ChangeCounters("AddMonitorFailedCounter", index, [n](int&, int& failed) { failed += n; });
}

void ResetMonitorCounters()
{
    // The tables keep their length, and the next rise from 0 clears the failed counts that stay
    // here.
    std::lock_guard lock(CountersLock());
    if (gCounters) {
        for (int& pending : gCounters->pending)
            pending = 0;
    }
}

bool GetHasPushedFilesFlag()
{
    std::lock_guard lock(CountersLock());
    return gHasPushedFiles;
}

int GetModuleQueuedCount()
{
    return 0;
}

// ---- study download states -------------------------------------------------------------------

int ComputeStudyDownloadedState(int totalImages, int cachedImages, int s)
{
    // With no images, only status 1 counts as a state: (0, 0, 1) gives 1, (0, 0, 2) gives -1.
    // Otherwise the counts decide: (10, 4, 2) gives 0 and (10, 10, 2) gives 2.
    if (totalImages == 0 && s != 1)
        return -1;
    return cachedImages == totalImages ? s : 0;
}

CUtilities::CVostCriticalSection& StudyDownloadedStatesLock()
{
    return StatesLock();
}

void InitStudyDownloadedStates()
{
    // An existing map keeps its records, so a repeated call loses nothing.
    std::lock_guard lock(StatesLock());
    if (!gStates)
        gStates.emplace();
}

void FreeStudyDownloadedStates()
{
    std::lock_guard lock(StatesLock());
    gStates.reset();
}

bool FindStudyDownloadedState(const std::string& studyKey, StudyDownloadedState& out)
{
    std::lock_guard lock(StatesLock());
    if (!gStates)
        return false;
    const auto it = gStates->find(studyKey);
    if (it == gStates->end())
        return false;
    // A copy made under the lock, so the caller can read it after the lock is gone; when false is
    // returned, out is untouched.
    out = it->second;
    return true;
}

bool FindStudyDownloadedStateByID(const CObjID& study, StudyDownloadedState& out)
{
    return FindStudyDownloadedState(study.GetKey(), out);
}

int SetStudyDownloadedState(const std::string& studyKey, const std::string& cacheText, const std::string& patientKey,
                            int total, int cached, int waiting, int s)
{
    // Worked out from the arguments alone, so the result is returned even when there is no map to
    // store it in.
    const int state = ComputeStudyDownloadedState(total, cached, s);
    ChangeState("SetStudyDownloadedState", studyKey, [&](StudyDownloadedState& record) {
        // Replaces the whole record: earlier counts, text and patient key are not merged.
        record = StudyDownloadedState{total, cached, waiting, state, cacheText, patientKey};
    });
    return state;
}

bool GetOrAddStudyDownloadedState(const std::string& studyKey, StudyDownloadedState& out)
{
    // Stays false only when the map does not exist or an exception stopped the change; a study
    // that was missing still gives true, with the defaults in out.
    bool found = false;
    ChangeState("GetOrAddStudyDownloadedState", studyKey, [&](StudyDownloadedState& record) {
        out = record;
        found = true;
    });
    return found;
}

int UpdateStudyDownloadedStatus(const std::string& studyKey, int s)
{
    // Also the result when no map exists, so -1 does not prove that a record was updated. A study
    // seen here for the first time has 0 of 0 images, so s = 1 gives 1 and another s gives -1.
    int state = -1;
    ChangeState("UpdateStudyDownloadedStatus", studyKey, [&](StudyDownloadedState& record) {
        record.state = ComputeStudyDownloadedState(record.totalImages, record.cachedImages, s);
        state = record.state;
    });
    return state;
}

void SetStudyTotalImageCount(const std::string& studyKey, int n)
{
    ChangeState("SetStudyTotalImageCount", studyKey, [n](StudyDownloadedState& record) { record.totalImages = n; });
}

void AddStudyCachedImages(const std::string& studyKey, int n)
{
    // Set the total first: a new record has total 0, so images added before
    // SetStudyTotalImageCount are not counted. With 8 of 10 cached, adding 5 gives 10.
    ChangeState("AddStudyCachedImages", studyKey, [n](StudyDownloadedState& record) {
        // A count beyond the total would keep the study partly cached for ever.
        if (record.cachedImages < record.totalImages)
            record.cachedImages = std::min(record.cachedImages + n, record.totalImages);
    });
}

void SetStudyImagesWaiting(const std::string& studyKey, int n)
{
    ChangeState("SetStudyImagesWaiting", studyKey, [n](StudyDownloadedState& record) { record.imagesWaiting = n; });
}

void AddStudyImagesWaiting(const std::string& studyKey, int n)
{
    ChangeState("AddStudyImagesWaiting", studyKey, [n](StudyDownloadedState& record) { record.imagesWaiting += n; });
}

void SubtractStudyImagesWaiting(const std::string& studyKey, int n)
{
    ChangeState("SubtractStudyImagesWaiting", studyKey, [n](StudyDownloadedState& record) {
        // Taking 5 from 2 gives 0. A missing study gains a record with 0 waiting.
        record.imagesWaiting -= n;
        if (record.imagesWaiting < 0)
            record.imagesWaiting = 0;
    });
}

void SetStudyDownloadedStateText(const std::string& studyKey, const std::string& text)
{
    if (text.empty())
        return;
    ChangeState("SetStudyDownloadedStateText", studyKey,
                [&text](StudyDownloadedState& record) { record.cacheText = text; });
}

void RemoveStudyDownloadedState(const std::string& studyKey)
{
    std::lock_guard lock(StatesLock());
    if (gStates)
        gStates->erase(studyKey);
}

void RemovePatientStudyDownloadedStates(const std::string& patientKey)
{
    std::lock_guard lock(StatesLock());
    if (!gStates)
        return;
    // erase returns the next valid iterator, so the loop advances by itself only past records it
    // keeps. Records added by the single-field setters have an empty patient key and do not match
    // a patient's key until SetStudyDownloadedState stores one.
    for (auto it = gStates->begin(); it != gStates->end();)
        it = it->second.patientKey == patientKey ? gStates->erase(it) : std::next(it);
}

void ClearStudyDownloadedStates()
{
    std::lock_guard lock(StatesLock());
    if (gStates)
        gStates->clear();
}

void ClearStudyDownloadedStatesFor(const std::string& patientKey, const std::string& studyKey)
{
    // When both keys are given the study key decides and the patient key is not compared.
    if (patientKey.empty() && studyKey.empty())
        ClearStudyDownloadedStates();
    else if (studyKey.empty())
        RemovePatientStudyDownloadedStates(patientKey);
    else
        RemoveStudyDownloadedState(studyKey);
}

int GetStudyDownloadedStateCount()
{
    std::lock_guard lock(StatesLock());
    return gStates ? static_cast<int>(gStates->size()) : 0;
}

// ---- the download object kept for the cache writer --------------------------------------------

void ReleaseCachedDownloadObject(std::unique_ptr<CDownloadItem> object)
{
    std::unique_ptr<CDownloadItem> previous;
    {
        std::lock_guard lock(gCachedObjectLock);
        // The old item moves to a local declared outside the locked block, so its destructor runs
        // after the lock is released and other callers do not wait for it.
        previous = std::move(gCachedObject);
        gCachedObject = std::move(object);
    }
    // Freed outside the lock: an item's destructor frees its chain and its payloads.
}
