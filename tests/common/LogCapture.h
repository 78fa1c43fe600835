#pragma once
// The program log written straight to a file in a test folder, every level, for tests
// that check log lines; the log is destroyed with the object.

#include "foundation/Log.h"
#include "tests/common/TestSupport.h"

#include <string>

namespace vqtest {

class LogCapture {
public:
    explicit LogCapture(const TempDir& dir)
    {
        CLog* log = CLog::GetInstance();
        log->SetLevel(LOG_TRACE);
        log->SetBufferSize(0);
        log->SetFlushDelay(0);
        log->SetFileName((dir / "Logfile.txt").string());
    }
    ~LogCapture() { CLog::DestroyInstance(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const { return ReadFile(CLog::GetInstance()->GetFileName()); }
    // True when a line's message is exactly `message`.
    bool Has(const std::string& message) const { return Text().find("  " + message + "\r\n") != std::string::npos; }
};

}  // namespace vqtest
