// The site and order origin of a study copy, read from the study's order file when the study list
// named neither.

#include "frames/BaseFrame.h"

#include "config/ServerInfo.h"
#include "foundation/EncipheredFile.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "net/NetManager.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The site the study copy names: its site description, else the site of its identity.
std::string FrameOrderSite(const AStudy& study)
{
    if (study.FacilityDescription != nullptr && !study.FacilityDescription->texts[0].empty())
        return study.FacilityDescription->texts[0];
    return study.id.GetFacility().GetName();
}

// The order file's text; empty when there is none.
std::string FrameOrderRead(const AStudy& study, const APatient& patient)
{
    std::string name = study.AccessionNumber;
    // Named as the download layer names the file it writes.
    ReplaceInvalidFileNameChars(name);
    if (name.empty() || patient.PatientFolder.empty())
        return std::string();
    std::string path = patient.PatientFolder + name + ".ord";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::string();
    if (patient.HasEncryptedFiles())
        path = CUtilities::GetDecryptedTempCopy(path, patient.GetDecryptionKey(), "");
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void CBaseFrame::ApplyStudyOrderFile(AStudy& study, const APatient& patient)
{
    if (!patient.HasOrders())
        return;
    std::string site = FrameOrderSite(study);
    if (site.empty() && study.OrderOrigin.empty()) {
        const std::string text = FrameOrderRead(study, patient);
        if (!text.empty()) {
            std::string facility;
            std::string origin;
            ParseFacilityAndOrigin(text, facility, origin);
            site = facility;
            study.OrderOrigin = origin;
        }
    }
    // The description of the site as the study's server lists it.
    study.FacilityDescription.reset();
    ServerInfo server;
    if (site.empty() || !NetManager::GetServerInfo(study.id.GetServerNick(), server))
        return;
    for (const FacilityDesc& entry : server.facilities)
        if (entry.texts[0] == site) {
            study.FacilityDescription = std::make_unique<FacilityDesc>(entry);
            return;
        }
}
