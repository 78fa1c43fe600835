#pragma once
// What the server connection's benchmarks share: a private folder with a certificate made by
// the openssl tool, one plain and one TLS cpp-httplib server on 127.0.0.1 with the same routes,
// and a way to run the curl program for the comparison.

#include "platform/Process.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vqbench {

inline bool RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    using namespace std::chrono_literals;
    platform::Process process;
    return process.Start(program, arguments) && process.Wait(300s) && process.ExitCode() == 0;
}

class LoopbackServers {
public:
    // `routes` adds the same handlers to both servers before they listen.
    explicit LoopbackServers(const std::function<void(httplib::Server&)>& routes)
    {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "vqbench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        cert = folder / "cert.pem";
        const fs::path key = folder / "key.pem";
        RunProgram("openssl",
                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out", cert.string(),
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        setenv("SSL_CERT_FILE", cert.c_str(), 1);
        plain_ = std::make_unique<httplib::Server>();
        tls_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        for (httplib::Server* server : {plain_.get(), static_cast<httplib::Server*>(tls_.get())}) {
            // Small TLS records would otherwise wait for the client's delayed acknowledgement.
            server->set_tcp_nodelay(true);
            routes(*server);
        }
        plainPort = plain_->bind_to_any_port("127.0.0.1");
        tlsPort = tls_->bind_to_any_port("127.0.0.1");
        plainThread_ = std::thread([this] { plain_->listen_after_bind(); });
        tlsThread_ = std::thread([this] { tls_->listen_after_bind(); });
        while (!plain_->is_running() || !tls_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServers()
    {
        plain_->stop();
        tls_->stop();
        plainThread_.join();
        tlsThread_.join();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    LoopbackServers(const LoopbackServers&) = delete;
    LoopbackServers& operator=(const LoopbackServers&) = delete;

    int plainPort = 0;
    int tlsPort = 0;
    std::filesystem::path folder;
    std::filesystem::path cert;

private:
    std::unique_ptr<httplib::Server> plain_;
    std::unique_ptr<httplib::SSLServer> tls_;
    std::thread plainThread_;
    std::thread tlsThread_;
};

}  // namespace vqbench
