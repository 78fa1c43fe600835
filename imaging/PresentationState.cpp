#include "imaging/PresentationState.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"

CPresentationStateData::CPresentationStateData() = default;
CPresentationStateData::~CPresentationStateData() = default;

std::unique_ptr<CPresentationState> CPresentationState::Clone() const
{
    auto copy = std::make_unique<CPresentationState>();
    copy->data = data;
    copy->file = file;
    copy->creator = creator;
    copy->label = label;
    copy->creationDate = creationDate;
    copy->creationTime = creationTime;
    copy->description = description;
    copy->applied = applied;
    copy->imageSettings = imageSettings;
    return copy;
}
