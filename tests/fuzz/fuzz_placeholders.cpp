// The custom action's placeholders in a page text and values that a server or a DICOM file gave
// (any bytes): the scan, the table of names and the HTML form of the values. Fields: the text
// (its first byte's low bit asks for HTML-escaped values), the patient's name, the study's
// description, the series UID. The image has no file, as the order windows' substitute.

#include "app/CustomActionHandler.h"
#include "foundation/ObjID.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// List files of {StudyFileList} go to a private folder, emptied after each input.
const std::filesystem::path& ListFolder()
{
    static const std::filesystem::path folder = [] {
        std::string name = (std::filesystem::temp_directory_path() / "vqfuzzXXXXXX").string();
        const char* made = ::mkdtemp(name.data());
        const std::string path = made != nullptr ? made : "/tmp";
        ::setenv("TMPDIR", path.c_str(), 1);
        return std::filesystem::path(path);
    }();
    return folder;
}

}  // namespace

VQ_FUZZ_TARGET(placeholders)
{
    const std::filesystem::path& folder = ListFolder();
    vqfuzz::Fields fields(data, size);
    std::string text = fields.Next();
    const bool html = !text.empty() && (static_cast<unsigned char>(text[0]) & 1) != 0;

    MediaSourceInfo media;
    media.OnMedium = true;
    APatient patient(CObjID("srv", "site", "PID"), "", "", &media);
    patient.PatientName = fields.Next();
    AStudy* study = patient.AddStudy(std::make_unique<AStudy>());
    study->StudyDescription = fields.Next();
    auto series = std::make_unique<ASeries>();
    series->SeriesInstanceUID = fields.Next();
    auto image = std::make_unique<AImage>();
    image->parentSeries = series.get();
    const AImage* shown = image.get();
    series->images.push_back(std::move(image));
    study->AddSeries(std::move(series));

    const std::string input = text;
    CCustomActionHandler handler;
    VQ_FUZZ_CHECK(handler.PreprocessingCommandLine(shown, text, html));
    for (const auto& placeholder : CCustomActionHandler::FindPlaceholders(input))
        for (const char c : placeholder.name)
            VQ_FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    // Escaped values bring no markup of their own.
    if (html && input.find('<') == std::string::npos)
        VQ_FUZZ_CHECK(text.find('<') == std::string::npos);
    if (input.find('{') == std::string::npos && input.find('[') == std::string::npos)
        VQ_FUZZ_CHECK(text == input);

    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        std::filesystem::remove(entry.path(), error);
    return 0;
}
