#pragma once
// CCacheSweep: the clean-up after start-up of what an interrupted deletion (or a user's hand)
// left in the cache. Deletions remove rows before files, so a crash leaves files that no row
// names; the sweep removes those under the image files root, and sets a study marked cached
// whose patient folder is missing back to not cached.
//
// What a row names: a patient folder (its server, site and patient ID, and the patient's
// "Off-line" folder) and, inside it, the image files of the patient's series-list rows with
// their lossless and lossy copies. Files in a folder that no row names are orphans; in a named
// folder only image files are judged (thumbnails, reports and orders stay). Files at the root and
// in the server and site folders stay. Links are never followed and never removed; nothing
// written since the sweep began is touched (a download in flight writes its file before its
// rows), nor a folder made since (a download makes its patient folder right before its file).
// Every file's removal goes through cachefiles::RemoveInsideRoot; an emptied folder goes through
// cachefiles::RemoveEmptyFolderInsideRoot, so one filled meanwhile stays. A root that must never
// be emptied (cachefiles::WhyRootMustStay) is not swept.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class CCacheSweep {
public:
    struct Result {
        int filesRemoved = 0;
        int foldersRemoved = 0;
        int studiesUncached = 0;
        bool ran = false;  // false: no root, a root that must stay, the rows could not be read, or stopped
    };

    CCacheSweep() = default;
    // Stops and joins a sweep still running.
    ~CCacheSweep();
    CCacheSweep(const CCacheSweep&) = delete;
    CCacheSweep& operator=(const CCacheSweep&) = delete;

    // Runs the sweep once on this thread; files changed at or after `since` are left alone.
    // `stop`, when given, ends it between two entries.
    static Result Run(const std::string& imageRoot, std::chrono::system_clock::time_point since,
                      const std::atomic<bool>* stop = nullptr);

    // Starts Run on a thread of its own, with `since` the moment of the call.
    void Start(const std::string& imageRoot);
    // Ends the sweep at its next entry and waits for it.
    void Stop();
    // True once a started sweep has ended.
    bool Finished() const { return finished_.load(); }
    Result LastResult() const;

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    Result result_;  // written by the thread before finished_ is set
};
