// archive-test-server: the archive test server as a program, for trying the viewer by hand.
//
//     archive-test-server --demo [--tls] [--port N] [--data FOLDER] [--more FOLDER]...
//
// serves the DICOM test files and, beside them, the real-sized ones ($VQ_TESTDATA_MORE, else
// the shared folder; --more names others instead) to the user "demo" (password "demo") on
// 127.0.0.1 until it is stopped (Ctrl-C), and prints the server entry for the viewer's main INI
// file.

#include "tests/server/ArchiveTestServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: archive-test-server --demo [--tls] [--port N] [--data FOLDER] [--more FOLDER]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    vqserver::ServerOptions options;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--demo") {
            demo = true;
        } else if (arg == "--tls") {
            options.tls = true;
        } else if (arg == "--port" && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
            if (options.port <= 0 || options.port > 65535)
                return Usage();
        } else if (arg == "--data" && i + 1 < argc) {
            options.dataFolder = argv[++i];
        } else if (arg == "--more" && i + 1 < argc) {
            options.moreDataFolders.emplace_back(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (!demo)
        return Usage();
    std::error_code ec;
    if (options.moreDataFolders.empty() && std::filesystem::is_directory(vqserver::DefaultMoreDataFolder(), ec))
        options.moreDataFolders.push_back(vqserver::DefaultMoreDataFolder());

    // Block the stop signals before any server thread starts, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    vqserver::ArchiveTestServer server(options);
    vqserver::UserAccount user = vqserver::Account("demo", "demo");
    user.userRoles = "RADIOLOGIST,ADMIN";
    server.AddUser(user);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "archive-test-server: %s\n", error.c_str());
        return 1;
    }
    if (!server.Holdings().Studies().empty())
        server.AddReport(server.Holdings().Studies().front().studyUID, "Demo report: no findings.\r\n");

    std::string servlet = server.ServletPath();
    if (!servlet.empty() && servlet.front() == '/')
        servlet.erase(0, 1);
    std::printf("Archive test server on %s (user demo, password demo): %zu patients, %zu studies, %zu objects.\n",
                server.Url().c_str(), server.Holdings().Patients().size(), server.Holdings().Studies().size(),
                server.Holdings().ObjectCount());
    std::printf("Server entry for the viewer's main INI file:\n\n");
    std::printf("[ServerList]\n");
    std::printf("Server_1_Default=TRUE\nServer_1_Type=HTTP\nServer_1_Nickname=Demo archive\nServer_1_Host=127.0.0.1\n");
    std::printf("Server_1_MultipleImageDownload=10\nServer_1_ServletPath=%s\nServer_1_UseHttps=%s\n", servlet.c_str(),
                options.tls ? "TRUE" : "FALSE");
    std::printf("Server_1_Verb=POST\nServer_1_HTTPPort=%d\n\n", server.Port());
    if (options.tls)
        std::printf("The test CA that signs its certificate: %s\n", server.CaFile().c_str());
    std::printf("Stop with Ctrl-C.\n");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}
