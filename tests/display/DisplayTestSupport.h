/*
 * Loads one DICOM file, copies its identifying attributes and image-plane values into a plain
 * struct, and keeps nothing of the toolkit's objects afterwards.
 */
#pragma once
// Reading the geometry of real DICOM files for the display tests, straight through the toolkit.

#include "imaging/C3dClass.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <filesystem>
#include <string>

namespace vqtest {

struct DicomGeometry {
    std::string path;
    std::string frameOfReference;
    std::string sopInstanceUid;
    std::string contentDate;
    std::string contentTime;
    long instanceNumber = 0;
    C3dImageGeometry geometry;
};

// True means only that the file loaded: an attribute that is absent or unreadable leaves its field
// in out as it was. Pass a fresh struct for each file, or values from the previous one can remain.
// On false, out is untouched.
inline bool ReadDicomGeometry(const std::filesystem::path& file, DicomGeometry& out)
{
    DcmFileFormat format;
    if (format.loadFile(file.string().c_str()).bad())
        return false;
    // The dataset belongs to format and dies with it, so everything kept is copied into out.
    DcmItem* data = format.getDataset();
    out.path = file.string();
    OFString text;
    if (data->findAndGetOFString(DCM_FrameOfReferenceUID, text).good())
        out.frameOfReference = text.c_str();
    if (data->findAndGetOFString(DCM_SOPInstanceUID, text).good())
        out.sopInstanceUid = text.c_str();
    if (data->findAndGetOFString(DCM_ContentDate, text).good())
        out.contentDate = text.c_str();
    if (data->findAndGetOFString(DCM_ContentTime, text).good())
        out.contentTime = text.c_str();
    Sint32 number = 0;
    if (data->findAndGetSint32(DCM_InstanceNumber, number).good())
        out.instanceNumber = number;
    Uint16 value = 0;
    if (data->findAndGetUint16(DCM_Rows, value).good())
        out.geometry.rows = value;
    if (data->findAndGetUint16(DCM_Columns, value).good())
        out.geometry.columns = value;
    Float64 d = 0;
    for (unsigned long i = 0; i < 3; ++i)
        if (data->findAndGetFloat64(DCM_ImagePositionPatient, d, i).good())
            out.geometry.position[i] = d;
    // The attribute holds six values, row direction first: 1\0\0\0\1\0 gives rowCosines 1,0,0 and
    // columnCosines 0,1,0.
    for (unsigned long i = 0; i < 3; ++i) {
        if (data->findAndGetFloat64(DCM_ImageOrientationPatient, d, i).good())
            out.geometry.rowCosines[i] = d;
        if (data->findAndGetFloat64(DCM_ImageOrientationPatient, d, i + 3).good())
            out.geometry.columnCosines[i] = d;
    }
    // Value 0 is the distance between rows (vertical), value 1 between columns; swapping them
    // shows only with non-square pixels.
    if (data->findAndGetFloat64(DCM_PixelSpacing, d, 0).good())
        out.geometry.rowSpacing = d;
    if (data->findAndGetFloat64(DCM_PixelSpacing, d, 1).good())
        out.geometry.columnSpacing = d;
    return true;
}

}  // namespace vqtest
