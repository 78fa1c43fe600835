/*
 * Manages the images a series owns: adding, finding, counting and copying them, clearing their
 * marks and checking their local files. AddImage sets the back pointer and takes ownership, and
 * Clone goes through it so that copied images point to the new series. The remaining functions
 * walk the same image list and expect no null entry in it.
 */
#include "model/ASeries.h"

#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "model/FindInList.h"

ASeries::ASeries() = default;
ASeries::~ASeries() = default;

AImage* ASeries::AddImage(std::unique_ptr<AImage> image)
{
    // Must precede the move, which leaves the pointer empty; a null image is not allowed.
    image->parentSeries = this;
    images.push_back(std::move(image));
    return images.back().get();
}

AImage* ASeries::FindImage(const std::string& sopInstanceUid, int* index) const
{
    return FindFirstIn(images, index, [&](const AImage& image) { return image.ImageSopUID == sopInstanceUid; });
}

int ASeries::CountNonImageObjects() const
{
    int count = 0;
    for (const auto& image : images)
        if (!IsImageObjectKind(image->objectKind))
            ++count;
    return count;
}

void ASeries::DeleteMarks(bool onlyFlagged)
{
    for (const auto& image : images) {
        CMarkHolder* holder = image->GetCurrentMarkHolder();
        if (holder == nullptr)
            continue;
        // Counting down keeps the index valid while erasing: with three marks it visits 2, 1, 0,
        // and each erase shifts only marks already visited.
        for (std::size_t i = holder->items.size(); i-- > 0;) {
            if (onlyFlagged && holder->items[i]->userFlag == 0)
                continue;
            holder->items.erase(holder->items.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // Reset even when no mark was erased, as an old index could point past the end or at
        // another mark.
        holder->selectedIndex = -1;
    }
}

std::unique_ptr<ASeries> ASeries::Clone(bool withImages) const
{
    auto copy = std::make_unique<ASeries>();
    copy->SeriesInstanceUID = SeriesInstanceUID;
    copy->ImageSeriesNumber = ImageSeriesNumber;
    copy->SeriesDescription = SeriesDescription;
    copy->SeriesClass = SeriesClass;
    copy->ObjectKind = ObjectKind;
    copy->MaxPixelValue = MaxPixelValue;
    copy->MinPixelValue = MinPixelValue;
    copy->WindowHigh = WindowHigh;
    copy->WindowLow = WindowLow;
    copy->SigmoidState = SigmoidState;
    copy->InvertState = InvertState;
    copy->ExtraValue = ExtraValue;
    copy->ExtraText = ExtraText;
    copy->Flag3 = Flag3;
    copy->Flag4 = Flag4;
    copy->ThumbnailArrived = ThumbnailArrived;
    copy->Archived = Archived;
    copy->WindowMode = WindowMode;
    copy->IsRemote = IsRemote;
    if (withImages)
        for (const auto& image : images)
            if (AImage* imageCopy = image->Clone())
                copy->AddImage(std::unique_ptr<AImage>(imageCopy));
    return copy;
}

bool IsSeriesFullyCached(const ASeries* series)
{
    if (series == nullptr)
        return false;
    for (const auto& image : series->images) {
        bool found = false;
        image->GetFullLocalFileName(found);
        if (!found)
            return false;
    }
    return true;
}
