#pragma once
// CMarkup: the overlay-text engine of one image. This is the least the image needs: it is
// created when the attributes are read and copied with the image; building the texts from
// the templates comes with the overlay-text templates.

#include <memory>

class AImage;
class DcmFileFormat;

class CMarkup {
public:
    explicit CMarkup(AImage* ownerImage) : owner_(ownerImage) {}
    virtual ~CMarkup() = default;
    CMarkup(const CMarkup&) = delete;
    CMarkup& operator=(const CMarkup&) = delete;

    // Builds the overlay texts of the image from its file; no texts are built yet.
    bool MakeMarkups(DcmFileFormat* file);
    std::unique_ptr<CMarkup> Clone(AImage* newOwner) const;
    AImage* GetOwner() const { return owner_; }

private:
    AImage* owner_;  // not owned
};
