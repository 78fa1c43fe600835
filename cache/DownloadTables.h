#pragma once
// The two process-wide tables that the download threads, the cache writer and the frames share
// without talking to each other: the per-monitor counters (objects pending and failed for each
// monitor index) and the download state of each study. Each table has one lock, held for the
// whole of every operation; no operation holds both.

#include "foundation/VostCriticalSection.h"

#include <memory>
#include <string>

class CDownloadItem;
class CObjID;

// ---- per-monitor counters --------------------------------------------------------------------
// Indexes start at 0 (the first frame); a table grows on demand to any index that is set. A
// negative index changes nothing and is logged. Before InitMonitorCounters and after
// FreeMonitorCounters every getter gives 0 and every setter does nothing.

void InitMonitorCounters(int count);
void FreeMonitorCounters();
int GetMonitorCounter(int index);
// Pending becomes n; a pending count rising from 0 clears the failed count.
void SetMonitorCounter(int index, int n);
// Pending grows by n; a pending count rising from below 1 clears the failed count.
void AddMonitorCounter(int index, int n);
// Pending shrinks by n, not below 0.
void DecreaseMonitorCounter(int index, int n);
int GetMonitorFailedCounter(int index);
void AddMonitorFailedCounter(int index, int n);
// Every pending count becomes 0; the failed counts stay.
void ResetMonitorCounters();
// Nothing sets the pushed-files flag: false.
bool GetHasPushedFilesFlag();
// The module's own queued count: 0.
int GetModuleQueuedCount();

// ---- study download states -------------------------------------------------------------------

struct StudyDownloadedState {
    int totalImages = 0;
    int cachedImages = 0;
    int imagesWaiting = 0;
    // -1 nothing cached and no status, 0 partly cached, else the study status once all is cached.
    int state = -1;
    // A study text the cache writer keeps and compares.
    std::string cacheText;
    std::string patientKey;
};

// The state of a study with these counts and the status s from the cache.
int ComputeStudyDownloadedState(int totalImages, int cachedImages, int s);

// The lock of the study download states, for a caller that holds it across several of the
// operations below (they take it again: it is re-entrant). Whoever also needs database slot 1
// takes this lock first.
CUtilities::CVostCriticalSection& StudyDownloadedStatesLock();

void InitStudyDownloadedStates();
void FreeStudyDownloadedStates();
bool FindStudyDownloadedState(const std::string& studyKey, StudyDownloadedState& out);
bool FindStudyDownloadedStateByID(const CObjID& study, StudyDownloadedState& out);
int SetStudyDownloadedState(const std::string& studyKey, const std::string& cacheText, const std::string& patientKey,
                            int total, int cached, int waiting, int s);
bool GetOrAddStudyDownloadedState(const std::string& studyKey, StudyDownloadedState& out);
int UpdateStudyDownloadedStatus(const std::string& studyKey, int s);
// These setters add a missing record first and leave the state as it was.
void SetStudyTotalImageCount(const std::string& studyKey, int n);
// Cached images grow by n while below the total, never beyond it.
void AddStudyCachedImages(const std::string& studyKey, int n);
void SetStudyImagesWaiting(const std::string& studyKey, int n);
void AddStudyImagesWaiting(const std::string& studyKey, int n);
// Waiting images shrink by n, not below 0.
void SubtractStudyImagesWaiting(const std::string& studyKey, int n);
// An empty text changes nothing and adds no record.
void SetStudyDownloadedStateText(const std::string& studyKey, const std::string& text);
void RemoveStudyDownloadedState(const std::string& studyKey);
void RemovePatientStudyDownloadedStates(const std::string& patientKey);
void ClearStudyDownloadedStates();
// Both keys empty: every record; only the study key empty: the patient's; else the study's.
void ClearStudyDownloadedStatesFor(const std::string& patientKey, const std::string& studyKey);
// Number of study records (for the lists' and the tests' checks).
int GetStudyDownloadedStateCount();

// ---- the download object kept for the cache writer --------------------------------------------
// Frees the object kept so far and keeps `object` (none frees it alone).
void ReleaseCachedDownloadObject(std::unique_ptr<CDownloadItem> object);
