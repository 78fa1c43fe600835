#pragma once
// How the DICOMDIR requests of a frame reach the download machinery, which lives in a later
// layer: the program installs an implementation at start (on the network manager's push),
// and the requests of the export list go through it. Without one a push fails.

#include "cache/DownloadItem.h"

#include <memory>

class IDicomDirDownloads {
public:
    virtual ~IDicomDirDownloads() = default;
    // Queues the request (empty server nickname, both push flags clear); false when refused.
    virtual bool PushMediaRequest(std::unique_ptr<CDownloadItem> item) = 0;
};

// The installed implementation (not owned; may be null); install before the first frame opens.
void SetDicomDirDownloads(IDicomDirDownloads* downloads);
IDicomDirDownloads* GetDicomDirDownloads();
