#pragma once
// Series thumbnails: a DICOM image rendered with its shorter side 128 pixels and written as a
// quality-90 JPEG file into the cache; read back later and fitted into the study view's
// 85 x 85 cell.

#include <cstdint>
#include <string>

class CObjID;
class QImage;

class CThumbnailFactoryQuil {
public:
    // Writes the RGB pixels (rows of width x 3 bytes, top row first) as a JPEG file. The file
    // appears complete or not at all: it is written under a temporary name in the same folder
    // and renamed over the target.
    static bool SaveJpeg(const std::string& path, const std::uint8_t* rgb, int width, int height);
};

namespace CUtilities {

// True when the thumbnail file exists afterwards (also when it existed before the call).
bool ConvertImageToThumbnail(const CObjID& patientId, const std::string& dicomPath, const std::string& thumbnailPath);

// The picture stretched, keeping its proportions, into an 85 x 85 image and centred on the
// shorter side; the rest stays black.
bool CreateThumbnailBitmap(const QImage& source, QImage& target);

// The image of the DICOM file rendered at its window with the shorter side scaled to 128
// pixels (24 bits, red first); false when it cannot be loaded.
bool RenderThumbnailPixels(const CObjID& patientId, const std::string& folder, const std::string& dicomPath,
                           QImage& rendered);

}  // namespace CUtilities
