#pragma once
// One report document of a study as the report window and the report view show it: its header
// and body (HTML texts), its file, its kind and the study it belongs to (a copy of its own).

#include "browser/StudySnapshot.h"

#include <memory>
#include <string>

struct ReportData {
    enum Kind { kReport = 0, kStructuredReport = 1, kAttachment = 2, kDocumentFile = 3 };

    std::string header;
    std::string text;
    std::string file;
    std::shared_ptr<const CStudySnapshot> study;  // null when none
    int kind = kReport;

    const AStudy* Study() const { return study != nullptr ? study->Study() : nullptr; }
};
