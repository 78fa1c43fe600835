#pragma once
// Stand-in for the cache writer's background copy (CBackgroundCopyThread::AddFile), which is
// not part of this tree yet. Every file the HTTP session places in the cache folder tree goes
// through QueueBackgroundCopy, the one place to call the real thread once it exists. Until
// then the calls are only recorded, so that tests can see what would have been queued.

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

// Tests: sees every queued file (an empty function stops recording). May be called from any
// thread; the recorder runs on the thread that placed the file.
void SetBackgroundCopyRecorder(std::function<void(const BackgroundCopyRequest&)> recorder);
