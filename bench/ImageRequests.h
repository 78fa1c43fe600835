#pragma once
// The image request the queue benchmarks fill their download threads with: one image of a
// made-up study and series, with the request text a web server is asked with.

#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"

#include <memory>
#include <string>

namespace vqbench {

inline std::unique_ptr<CDownloadItem> ImageRequest(int study, int series, int image)
{
    auto item = std::make_unique<CDownloadItem>(REQUEST_IMAGE_REGULAR);
    item->ServerNickname = "archive";
    item->PatientID = "PAT" + std::to_string(study);
    item->PatientName = "DOE^JOHN";
    item->StudyUID = "1.2.840.113619.2.55.3." + std::to_string(study);
    item->SeriesUID = item->StudyUID + "." + std::to_string(series);
    item->SeriesNumber = series;
    item->ImageSopUID = item->SeriesUID + "." + std::to_string(image);
    item->ImageFilename = item->StudyUID + "/MR." + item->ImageSopUID + ".dcm";
    item->RequestText = "Command=897\r\nPatientID=" + item->PatientID + "\r\nImageSopUID=" + item->ImageSopUID +
                        "\r\nImageFilename=" + item->ImageFilename + "\r\nImageType=dcm\r\nImageQuality=High\r\n";
    return item;
}

}  // namespace vqbench
