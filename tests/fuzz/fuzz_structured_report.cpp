// A structured report from arbitrary bytes: the dataset is parsed from memory, rendered as
// HTML and its CAD findings collected; the findings then become marks on an image.

#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "imaging/StructuredReport.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "tests/fuzz/FuzzDicom.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The toolkit allocates a value's claimed length (up to 4 GiB) before it finds the input too
// short; it asks without throwing and reports the failure.
VQ_FUZZ_ASAN_OPTIONS(structured_report)
{
    return vqfuzz::FailLargeAllocations();
}

VQ_FUZZ_LEAK_SUPPRESSIONS(structured_report)
{
    return vqfuzz::ToolkitParserLeaks();
}

VQ_FUZZ_TARGET(structured_report)
{
    std::unique_ptr<DcmFileFormat> file = vqfuzz::ReadDicom(data, size);
    if (!file)
        return 0;
    auto report = std::make_unique<CStructuredReport>();
    report->SetFileFormat(std::move(file));
    report->BuildHtml();
    // Report text is escaped: the only tags in the content are the renderer's own.
    for (std::size_t pos = report->contentHtml.find('<'); pos != std::string::npos;
         pos = report->contentHtml.find('<', pos + 1)) {
        const std::string_view rest = std::string_view(report->contentHtml).substr(pos);
        VQ_FUZZ_CHECK(rest.rfind("<h2>", 0) == 0 || rest.rfind("</h2>", 0) == 0 || rest.rfind("<h3>", 0) == 0 ||
                      rest.rfind("</h3>", 0) == 0 || rest.rfind("<b>", 0) == 0 || rest.rfind("</b>", 0) == 0 ||
                      rest.rfind("<br>", 0) == 0);
    }

    AStudy study;
    for (const char* modality : {"CT", "MG"}) {
        study.Modality = modality;
        study.structuredReports.clear();
        study.structuredReports.push_back(report->Clone());
        study.structuredReports.back()->isCADReport = 1;
        ASeries* series = study.AddSeries(std::make_unique<ASeries>());
        AImage* image = series->AddImage(std::make_unique<AImage>());
        image->width = 64;
        image->height = 64;
        for (int i = 0; i < report->GetFindingCount(); ++i) {
            image->ImageSopUID = report->GetFinding(i)->referencedSOPInstanceUID;
            image->pendingCAD = 0x3F;
            image->BuildCADMarks(nullptr);
        }
    }
    return 0;
}
