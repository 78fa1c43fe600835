#pragma once
// The world of an update: a fake home folder with an old install and a spool folder, a
// release published on the HTTPS test server, and the stand-in viewer.

#include "platform/Process.h"
#include "tests/common/TestSupport.h"
#include "tests/updater/TestHttpsServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqtest {

// Every file and folder under a root: relative path -> kind and mode, then the bytes.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot Snapshot(const std::filesystem::path& root);

// The digest as the sha256sum tool computes it.
std::string Sha256Sum(const std::string& bytes);

// The stand-in viewer's bytes (a real compiled program), with `marker` appended.
std::string StubViewerBytes(const std::string& marker);

// What the stand-in viewer wrote when it ran: its executable, working folder, arguments.
struct StubRecord {
    std::string executable;
    std::string folder;
    std::vector<std::string> arguments;
};
// Waits up to `timeout` for the record; nothing when none came.
std::optional<StubRecord> WaitForStubRecord(const std::filesystem::path& file, std::chrono::milliseconds timeout);

// Waits until no process runs the executable at `path`; false on time-out.
bool WaitUntilNotRunning(const std::filesystem::path& path, std::chrono::milliseconds timeout);

class UpdaterFixture : public ::testing::Test {
protected:
    UpdaterFixture();
    ~UpdaterFixture() override;

    std::filesystem::path Home() const { return temp_ / "home"; }
    std::filesystem::path Install() const { return Home() / "VostQuil"; }
    std::filesystem::path SpoolIni() const { return Home() / "spoolquil" / "config" / "vostquil.ini"; }
    std::filesystem::path RecordFile() const { return temp_ / "stub-record"; }
    std::string ManifestUrl() const { return server_->Url("/release/update.ini"); }

    // The manifest text as published (LF line ends) around the given listed entries.
    static std::string ManifestText(const std::string& destination, const std::vector<std::string>& entries,
                                    const std::string& extra = "");
    // Publishes `files` under /release/ and `manifest` as /release/update.ini.
    void Publish(const std::string& manifest, const std::map<std::string, std::string>& files);
    // The standard new release: the viewer, its INI, a new library and a replaced text.
    void PublishRelease(bool withDigests = false);

    // Starts the stand-in viewer of the old install, living `lifetime`.
    std::unique_ptr<platform::Process> StartOldViewer(std::chrono::milliseconds lifetime);

    TempDir temp_;
    std::unique_ptr<TestHttpsServer> server_;
    std::map<std::string, std::string> released_;  // name -> bytes of the published release
    std::string publishedManifest_;
    ScopedEnv home_;
    ScopedEnv trust_;
    ScopedEnv noTrustDir_;
    ScopedEnv record_;
    ScopedEnv noLifetime_;
};

}  // namespace vqtest
