#include "model/ASeries.h"

#include "imaging/AImage.h"

ASeries::ASeries() = default;
ASeries::~ASeries() = default;

AImage* ASeries::AddImage(std::unique_ptr<AImage> image)
{
    image->parentSeries = this;
    images.push_back(std::move(image));
    return images.back().get();
}
