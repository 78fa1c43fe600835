#pragma once
// Every file the HTTP session places in the cache folder tree goes through QueueBackgroundCopy
// to the background copy thread (CBackgroundCopyThread::AddFile; a thread that is not running,
// as when no copy is configured, takes nothing). Tests may watch the calls.

#include "foundation/ObjID.h"

#include <functional>
#include <string>

struct BackgroundCopyRequest {
    CObjID patient;
    std::string fileName;
    bool copyFlag = false;
};

// Hands one placed file to the background copy.
void QueueBackgroundCopy(const CObjID& patient, const std::string& fileName, bool copyFlag);

// Tests: sees every file handed over (an empty function stops watching). May be called from any
// thread; the recorder runs on the thread that placed the file.
void SetBackgroundCopyRecorder(std::function<void(const BackgroundCopyRequest&)> recorder);
