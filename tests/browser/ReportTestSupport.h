#pragma once
// What the order and report window tests share: a patient named as dcmdump reads MR_small.dcm,
// with one study, made and deleted by the test as the patient list would; dcmdump's value of an
// attribute; and the desktop's opener replaced by a recorder.

#include "model/APatient.h"
#include "model/AStudy.h"
#include "platform/Shell.h"
#include "tests/common/TestSupport.h"

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vqtest {

inline std::string DcmdumpAttribute(const std::filesystem::path& file, const std::string& keyword)
{
    QProcess dump;
    dump.start("dcmdump", {"-Un", "+P", QString::fromStdString(keyword), QString::fromStdString(file.string())});
    if (!dump.waitForFinished(30000))
        return {};
    const std::string out = dump.readAllStandardOutput().toStdString();
    const std::size_t open = out.find('[');
    const std::size_t close = out.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    return out.substr(open + 1, close - open - 1);
}

// A patient as the patient list holds one; `Forget` deletes it as a list reload does.
struct ListedPatient {
    explicit ListedPatient(const std::string& name)
    {
        patient = std::make_unique<APatient>();
        patient->PatientName = name;
        auto owned = std::make_unique<AStudy>();
        owned->AccessionNumber = "ACC42";
        study = patient->AddStudy(std::move(owned));
    }
    void Forget()
    {
        patient.reset();
        study = nullptr;
    }
    std::unique_ptr<APatient> patient;
    AStudy* study = nullptr;
};

// Records what would have been handed to the desktop; the desktop is never asked.
struct RecordedOpens {
    RecordedOpens()
    {
        platform::SetShellOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~RecordedOpens() { platform::SetShellOpener({}); }
    RecordedOpens(const RecordedOpens&) = delete;
    RecordedOpens& operator=(const RecordedOpens&) = delete;
    std::vector<std::string> opened;
};

}  // namespace vqtest
