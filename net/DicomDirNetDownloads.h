#pragma once
// The download queue the export list pushes its DICOMDIR requests to: the network manager's
// push, which routes them to the DICOMDIR download thread.

#include "cache/DicomDirDownloads.h"

class CDicomDirNetDownloads final : public IDicomDirDownloads {
public:
    bool PushMediaRequest(std::unique_ptr<CDownloadItem> item) override;
};
