// The export list's queue on the network manager: without a running manager the request is
// refused (and freed), so the export list sees the push fail instead of waiting for nothing.

#include "net/DicomDirNetDownloads.h"

#include "cache/DownloadCodes.h"

#include <gtest/gtest.h>

namespace vqtest {
namespace {

TEST(DicomDirNetDownloads, RefusedWithoutTheManager)
{
    CDicomDirNetDownloads downloads;
    EXPECT_FALSE(downloads.PushMediaRequest(std::make_unique<CDownloadItem>(DICOMDIR_GET_GLOBS)));
}

}  // namespace
}  // namespace vqtest
