// A study object from arbitrary bytes, as the study reads it from its cached file: loaded as
// key object, presentation state, structured report and attachment of one study, applied to
// the study's images, and its PDF (if any) extracted. The extracted file holds exactly the
// Encapsulated Document value.

#include "config/DataFromINI.h"
#include "imaging/AImage.h"
#include "imaging/PresentationState.h"
#include "imaging/StructuredReport.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/KeyObject.h"
#include "tests/fuzz/FuzzDicom.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Applies the shared list of known leaks in the toolkit's parser, since the bytes are parsed here
// from the file and again from memory.
VQ_FUZZ_LEAK_SUPPRESSIONS(study_objects)
{
    return vqfuzz::ToolkitParserLeaks();
}

VQ_FUZZ_TARGET(study_objects)
{
    // These statics are built at the first input and kept for the whole run, so later inputs reuse
    // the folder and the settings. The settings must outlive each call because gDataFromINI keeps
    // their address.
    static const vqfuzz::TempDir dir;  // the run's own folder, removed at exit
    static CDataFromINI settings;
    // The initializer runs a single time, before any study code needs the settings. Logging is off
    // because malformed input would otherwise fill the output.
    static const bool once = [] {
        std::filesystem::create_directories(dir / "temp");
        settings.TempPath = dir / "temp";
        gDataFromINI = &settings;
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        return true;
    }();
    (void)once;
    const std::string path = dir / "object.dcm";
    // Each input overwrites the same file. The study code reads it from disk, while the comparison
    // further down parses the same bytes from memory.
    vqfuzz::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));

    APatient patient(CObjID("srv", CFacility("North", ""), "P"), dir / "", dir / "");
    auto newStudy = std::make_unique<AStudy>();
    AStudy* study = patient.AddStudy(std::move(newStudy));
    auto newSeries = std::make_unique<ASeries>();
    newSeries->SeriesInstanceUID = "1.2.3";
    ASeries* series = study->AddSeries(std::move(newSeries));
    std::vector<AImage*> images;
    // One image for each kind, all on the same file, so every loader gets the bytes whatever
    // object they really hold. The loop relies on the kinds being consecutive numbers.
    for (int kind = kObjectImage; kind <= kObjectEncapsulatedDocument; ++kind) {
        auto image = std::make_unique<AImage>();
        image->ImageSopUID = "1.2.3." + std::to_string(kind);
        image->objectKind = kind;
        image->fileName = "object.dcm";
        image->fullLocalPath = path;
        // The series owns the images; this list only borrows them.
        images.push_back(series->AddImage(std::move(image)));
    }

    patient.ApplyAllKeyObjects();
    patient.ApplyAllPresentationStates();
    patient.ApplyAllStructuredReports();
    patient.ApplyAttachments(study, images);
    // With one image of each kind, a list holds one object, or none if the bytes were no such
    // object. The attachment is there even for unreadable bytes, which the front() below depends
    // on.
    VQ_FUZZ_CHECK(study->keyObjects.size() <= 1 && study->presentationStates.size() <= 1 &&
                  study->structuredReports.size() <= 1 && study->attachments.size() == 1);
    std::vector<std::string> uids;
    ReadKeyObjectReferences(path, uids, "");

    AStudy::Attachment& attachment = *study->attachments.front();
    if (study->LoadPdfAttachment(attachment) && !attachment.PdfPath.empty()) {
        std::unique_ptr<DcmFileFormat> file = vqfuzz::ReadDicom(data, size, 0xFFFFFFFF);
        // This will point into the dataset, so the parsed file must stay alive until the
        // comparison is done.
        const Uint8* bytes = nullptr;
        unsigned long length = 0;
        VQ_FUZZ_CHECK(file &&
                      file->getDataset()->findAndGetUint8Array(DCM_EncapsulatedDocument, bytes, &length).good());
        VQ_FUZZ_CHECK(vqfuzz::ReadFile(attachment.PdfPath) ==
                      std::string(reinterpret_cast<const char*>(bytes), length));
        // Copied first, because clearing the list destroys the attachment that holds the path. The
        // extracted file must disappear with it.
        const std::string pdf = attachment.PdfPath;
        study->attachments.clear();
        VQ_FUZZ_CHECK(!std::filesystem::exists(pdf));
    }
    return 0;
}
