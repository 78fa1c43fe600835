#pragma once
// Writes the DICOM part of the CD/DVD export folder: copies one cached series into it as clear
// files under short file IDs ("DICOM/P<7 hex>/S<7 digits>/I<7 digits>"), adds them to the
// DICOMDIR (General Purpose CD-R profile) and copies the study's report and order beside
// them; takes a series out again. The DICOMDIR is always written to a temporary file first and
// renamed over the old one, so a failed copy never leaves a DICOMDIR that names missing files.

#include "foundation/ObjID.h"

#include <string>

struct DicomDirSeriesCopy {
    std::string exportFolder;  // the medium's root
    std::string dicomRoot;     // folder of the reports and orders (DICOMRootDirectory)
    std::string cacheRoot;     // the cache's image folder
    CObjID patient;            // the patient as the cache keeps it
    std::string studyUid;
    std::string accessionNumber;
    std::string seriesUid;
    std::string patientName;  // to use on the medium when nameChanged
    std::string patientId;    // to use on the medium
    bool nameChanged = false;
    std::string cacheKey;  // key of enciphered cache files
};

// 200, or the export's status code (-23 to -31) with the detail.
int CopySeriesToMedium(const DicomDirSeriesCopy& copy, std::string& detail);
// Takes the series' records out of the DICOMDIR and its files out of the folder: 200, or -30
// with the detail when the DICOMDIR cannot be rewritten.
int RemoveSeriesFromMedium(const std::string& exportFolder, const std::string& seriesUid, std::string& detail);
