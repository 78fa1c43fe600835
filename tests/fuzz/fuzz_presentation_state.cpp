// A presentation state from arbitrary bytes: the dataset is parsed from memory, indexed,
// applied to an image of a series and its graphic annotations turned into marks.

#include "display/AWindow.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "imaging/PresentationState.h"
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
VQ_FUZZ_ASAN_OPTIONS(presentation_state)
{
    return vqfuzz::FailLargeAllocations();
}

VQ_FUZZ_LEAK_SUPPRESSIONS(presentation_state)
{
    return vqfuzz::ToolkitParserLeaks();
}

VQ_FUZZ_TARGET(presentation_state)
{
    std::unique_ptr<DcmFileFormat> file = vqfuzz::ReadDicom(data, size);
    if (!file)
        return 0;
    auto state = std::make_unique<CPresentationState>();
    state->SetFileFormat(std::move(file));
    state->applicable = 1;

    AStudy study;
    study.Modality = "CT";
    ASeries* series = study.AddSeries(std::make_unique<ASeries>());
    AImage* image = series->AddImage(std::make_unique<AImage>());
    image->ImageSopUID = "1.3.6.1.4.1.5962.1.1.4.1.1.20040826185059.5457";
    image->width = 64;
    image->height = 64;
    image->presentationStates.push_back(std::move(state));
    image->pendingPresentation = 0x3F;
    AWindow window;
    image->ApplyPresentationStateToSeries(nullptr, &window, true);
    image->PSRenderGASToScreen(nullptr);
    image->ResetPresentation();
    return 0;
}
