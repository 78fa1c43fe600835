#include "net/DicomDirNetDownloads.h"

#include "net/NetManager.h"

bool CDicomDirNetDownloads::PushMediaRequest(std::unique_ptr<CDownloadItem> item)
{
    // No server and both flags clear: the request queues at the tail with normal priority.
    return NetManager::Push("", std::move(item), 0, false) == 0;
}
