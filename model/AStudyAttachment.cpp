// Extracting the PDF document of a study's attachment (an encapsulated-document object) into a
// file of its own that a PDF viewer can open.

#include "model/AStudy.h"

#include "config/DataFromINI.h"
#include "foundation/EncipheredFile.h"
#include "foundation/Log.h"
#include "imaging/DcmItemAccess.h"
#include "model/StudyObjectFile.h"
#include "platform/ErrorText.h"
#include "platform/FileDescriptor.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr const char* kPdfPrefix = "~at";
constexpr const char* kPdfSuffix = ".pdf";

// A new file with a random name in the folder, created exclusively (0600).
platform::UniqueFd CreateExclusiveFile(const std::string& folder, std::string& path)
{
    path.clear();
    if (folder.empty())
        return platform::UniqueFd();
    std::string name = folder;
    if (name.back() != '/')
        name += '/';
    name += std::string(kPdfPrefix) + "XXXXXX" + kPdfSuffix;
    platform::UniqueFd fd(::mkstemps(name.data(), static_cast<int>(std::char_traits<char>::length(kPdfSuffix))));
    if (fd)
        path = name;
    return fd;
}

}  // namespace

bool AStudy::LoadPdfAttachment(Attachment& attachment) const
{
    if (!attachment.PdfPath.empty()) {
        if (StudyObjectFileExists(attachment.PdfPath))
            return true;
        attachment.PdfPath.clear();
    }
    const std::string key = GetObjectKeyText();
    const std::unique_ptr<DcmFileFormat> file = ReadStudyObjectFile(attachment.SourcePath, key);
    if (!file || file->getDataset() == nullptr)
        return false;
    DcmDataset* data = file->getDataset();
    if (DcmItemAccess(data).GetString(DCM_MIMETypeOfEncapsulatedDocument).find("application/pdf") == std::string::npos)
        return true;
    // The whole value, the pad byte of an odd-length document included (PDF readers ignore it).
    const Uint8* bytes = nullptr;
    unsigned long length = 0;
    if (data->findAndGetUint8Array(DCM_EncapsulatedDocument, bytes, &length).bad() || bytes == nullptr)
        return true;

    // A document of an enciphered source holds clear patient data: it goes to the private folder.
    std::string path;
    platform::UniqueFd fd;
    if (key.empty()) {
        const std::string folder = gDataFromINI != nullptr ? gDataFromINI->GetTempFullPath() : std::string();
        fd = CreateExclusiveFile(folder, path);
        if (!fd) {
            VQ_LOG(LOG_ERROR, "AStudy::LoadPdfAttachment - cannot create a file in %s: %s", folder.c_str(),
                   platform::ErrorText(errno).c_str());
            return false;
        }
    } else {
        fd = CUtilities::CreatePrivateTempFile(kPdfPrefix, kPdfSuffix, path);
        if (!fd)
            return false;
    }
    const bool written = platform::WriteAll(fd.Get(), bytes, length);
    const int writeError = errno;
    const int closeError = fd.Close();
    if (!written || closeError != 0) {
        VQ_LOG(LOG_ERROR, "AStudy::LoadPdfAttachment - cannot write %s: %s", path.c_str(),
               platform::ErrorText(written ? closeError : writeError).c_str());
        ::unlink(path.c_str());
        return false;
    }
    attachment.PdfPath = path;
    return true;
}
