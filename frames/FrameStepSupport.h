#pragma once
// What the step classes share: their trace lines and the request every download step starts
// from.

#include "cache/DownloadItem.h"

#include <memory>
#include <string>

class APatient;
class AStudy;
class BatchFrame;
class CBaseFrameCommands;

namespace framesteps {

// "Enter into %s" now and "Exit from %s" when the step ends, with "Class::ProcessCommand".
class StepTrace {
public:
    explicit StepTrace(const char* className);
    ~StepTrace();
    StepTrace(const StepTrace&) = delete;
    StepTrace& operator=(const StepTrace&) = delete;

private:
    std::string method_;
};

// "Study = %s, n = %i, p = %p" for the study a step found.
void TraceStudy(const AStudy* study);

// A request of `code` for the study, with what every step's request carries: the monitor, the
// patient ID, the study's identity and origin, the series-pending-update flag, and the
// completion record that resumes `batch` with `wParam`.
std::unique_ptr<CDownloadItem> NewStepRequest(int code, BatchFrame* frame, CBaseFrameCommands* batch,
                                              const APatient* patient, const AStudy* study, platform::WPARAM wParam);

// Hands the request to the network layer for the study's server; true when it was taken.
bool PushStepRequest(BatchFrame* frame, const AStudy* study, std::unique_ptr<CDownloadItem> item, int priority,
                     bool addAtHead);

}  // namespace framesteps
