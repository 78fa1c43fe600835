/*
 * Keeps the installed download implementation in one atomic pointer, so that setting and fetching
 * it need no lock.
 */
#include "cache/DicomDirDownloads.h"

#include <atomic>

namespace {

std::atomic<IDicomDirDownloads*> g_dicomDirDownloads{nullptr};

}  // namespace

void SetDicomDirDownloads(IDicomDirDownloads* downloads)
{
    g_dicomDirDownloads.store(downloads);
}

IDicomDirDownloads* GetDicomDirDownloads()
{
    return g_dicomDirDownloads.load();
}
