/*
 * Turns a plain description and a per-pixel function into a single-frame DICOM file. The caller
 * fills a GreyImage, whose fields become header elements, and hands it with the function to
 * WriteGreyImage, which gives back the path. A file already at that path is kept as it is, so a
 * changed description or function takes effect only under a new name or once the old file is gone.
 */
#pragma once
// The synthetic grey images the display benchmarks draw: one frame of 16-bit stored values,
// written here with the toolkit.

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vqbench {

struct GreyImage {
    int columns = 512;
    int rows = 512;
    int bitsStored = 12;    // high bit one below
    bool isSigned = false;  // pixel representation 1
    std::string sopClass = UID_CTImageStorage;
    // Has no default and is inserted even when empty, so the caller sets a UID for each image.
    std::string sopInstance;
    std::string modality = "OT";
    std::string windowCenter;  // each left out when empty
    std::string windowWidth;
    std::string pixelSpacing;
};

// Writes `file` unless it exists; the value at (x, y) is `value(x, y)`, stored as 16 bits
// (two's complement when signed).
inline std::filesystem::path WriteGreyImage(const std::filesystem::path& file, const GreyImage& image,
                                            const std::function<int(int, int)>& value)
{
    if (std::filesystem::exists(file))
        return file;
    // Row by row, without padding: (x, y) sits at y * columns + x. Both factors are widened before
    // multiplying, so large sizes don't overflow int.
    std::vector<Uint16> pixels(static_cast<std::size_t>(image.columns) * static_cast<std::size_t>(image.rows));
    // The cast keeps the low 16 bits, so -1 is stored as 0xFFFF. Nothing clamps to bitsStored:
    // with 12 unsigned bits the function has to stay within 0 to 4095.
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.columns; ++x)
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.columns) +
                   static_cast<std::size_t>(x)] = static_cast<Uint16>(value(x, y));
    DcmFileFormat format;
    DcmDataset& data = *format.getDataset();
    data.putAndInsertString(DCM_SOPClassUID, image.sopClass.c_str());
    data.putAndInsertString(DCM_SOPInstanceUID, image.sopInstance.c_str());
    data.putAndInsertString(DCM_Modality, image.modality.c_str());
    data.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(image.rows));
    data.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(image.columns));
    data.putAndInsertUint16(DCM_BitsAllocated, 16);
    data.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(image.bitsStored));
    data.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(image.bitsStored - 1));
    data.putAndInsertUint16(DCM_PixelRepresentation, image.isSigned ? 1 : 0);
    data.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    data.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    if (!image.pixelSpacing.empty())
        data.putAndInsertString(DCM_PixelSpacing, image.pixelSpacing.c_str());
    if (!image.windowCenter.empty())
        data.putAndInsertString(DCM_WindowCenter, image.windowCenter.c_str());
    if (!image.windowWidth.empty())
        data.putAndInsertString(DCM_WindowWidth, image.windowWidth.c_str());
    // The length counts 16-bit values, not bytes: 262144 for 512 x 512.
    data.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    format.saveFile(file.c_str(), EXS_LittleEndianExplicit);
    return file;
}

}  // namespace vqbench
