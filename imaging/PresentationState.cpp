/*
 * Finds the window and displayed-area items of a presentation state by image UID. The constructor
 * takes the dataset and walks its two sequences once, filling one index for each; the Find methods
 * then only look up. The indexes hold bare pointers into the dataset, so both must live and die
 * together. Clones share this data through a shared pointer, while SetFileFormat gives one state
 * new data and leaves the others alone.
 */
#include "imaging/PresentationState.h"

#include "foundation/Log.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <exception>

namespace {

// Indexes every item of the sequence under the UIDs of its Referenced Image Sequence; the
// last item without that sequence becomes the all-images item.
void IndexSequence(DcmItem* dataset, const DcmTagKey& sequenceTag, std::unordered_map<std::string, DcmItem*>& index,
                   DcmItem*& allImages, bool& hasItems)
{
    DcmSequenceOfItems* sequence = nullptr;
    if (dataset->findAndGetSequence(sequenceTag, sequence).bad() || sequence == nullptr)
        return;
    // Set before the items are looked at, so an empty sequence counts as well.
    hasItems = true;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr)
            continue;
        DcmSequenceOfItems* references = nullptr;
        if (item->findAndGetSequence(DCM_ReferencedImageSequence, references).bad() || references == nullptr) {
            // An item without references has no UID to be filed under. A later one replaces an
            // earlier one.
            allImages = item;
            continue;
        }
        for (unsigned long r = 0; r < references->card(); ++r) {
            DcmItem* reference = references->getItem(r);
            const char* uid = nullptr;
            // A reference without a UID is passed over. When two items name the same image, the
            // later one wins.
            if (reference != nullptr && reference->findAndGetString(DCM_ReferencedSOPInstanceUID, uid).good() &&
                uid != nullptr)
                index[uid] = item;
        }
    }
}

}  // namespace

CPresentationStateData::CPresentationStateData(std::unique_ptr<DcmFileFormat> fileFormat)
    : dataset(std::move(fileFormat))
{
    windowIndex_.reserve(10);
    displayedAreaIndex_.reserve(10);
    // Runs after dataset has been initialised, since the index is built from that member.
    BuildIndex();
}

CPresentationStateData::~CPresentationStateData() = default;

// Clears the old pointers first, so a null dataset leaves empty indexes and no all-images items.
void CPresentationStateData::BuildIndex()
{
    windowIndex_.clear();
    displayedAreaIndex_.clear();
    allImagesWindow = nullptr;
    allImagesDisplayedArea = nullptr;
    if (!dataset || dataset->getDataset() == nullptr)
        return;
    DcmItem* root = dataset->getDataset();
    IndexSequence(root, DCM_SoftcopyVOILUTSequence, windowIndex_, allImagesWindow, hasImageItems);
    IndexSequence(root, DCM_DisplayedAreaSelectionSequence, displayedAreaIndex_, allImagesDisplayedArea, hasImageItems);
}

// Null means that no item names this image. The all-images item is not tried here; the caller has
// to look at allImagesWindow itself.
DcmItem* CPresentationStateData::FindVOILUT(const std::string& sopInstanceUID) const
{
    const auto found = windowIndex_.find(sopInstanceUID);
    return found != windowIndex_.end() ? found->second : nullptr;
}

DcmItem* CPresentationStateData::FindDisplayedArea(const std::string& sopInstanceUID) const
{
    const auto found = displayedAreaIndex_.find(sopInstanceUID);
    return found != displayedAreaIndex_.end() ? found->second : nullptr;
}

void CPresentationState::SetFileFormat(std::unique_ptr<DcmFileFormat> fileFormat)
{
    data.reset();
    if (fileFormat)
        data = std::make_shared<CPresentationStateData>(std::move(fileFormat));
}

std::unique_ptr<CPresentationState> CPresentationState::Clone() const
{
    try {
        auto copy = std::make_unique<CPresentationState>();
        // Only the pointer is copied, so both states see the same items. The three flags below are
        // plain values and go their own way after the copy.
        copy->data = data;
        copy->file = file;
        copy->creator = creator;
        copy->label = label;
        copy->creationDate = creationDate;
        copy->creationTime = creationTime;
        copy->description = description;
        copy->active = active;
        copy->applicable = applicable;
        copy->applied = applied;
        return copy;
    } catch (const std::exception&) {
        ::LogWrite(LOG_INFORMATION, false, "PresentationState", __LINE__, "\nException in CPresentationState::Clone()");
        return nullptr;
    }
}
