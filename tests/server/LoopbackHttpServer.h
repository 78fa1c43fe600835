#pragma once
// cpp-httplib's server with the connection handling of its own: plain or TLS sockets on
// 127.0.0.1, a count of connections and their peak, and the byte-level faults that tests ask
// for (a connection dropped before or within an answer, a body sent slowly).

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace vqserver {

// Byte-level faults for the answer being written on the current connection.
struct ConnectionFaults {
    bool dropBeforeAnswer = false;
    long dropAfterBodyBytes = -1;  // -1: never
    long slowPieceBytes = 0;       // 0: not slow
    int slowPauseMs = 0;
};

class LoopbackHttpServer : public httplib::Server {
public:
    explicit LoopbackHttpServer(int workerThreads);
    ~LoopbackHttpServer() override;

    // Serve TLS with this certificate and key (PEM files).
    bool UseTls(const std::filesystem::path& certFile, const std::filesystem::path& keyFile, std::string* error);

    // Binds 127.0.0.1 on port (0: a free one) and serves on a thread of its own; returns once
    // it accepts connections.
    bool Serve(int port, int* boundPort);
    // Stops accepting, ends the live connections and waits for every thread.
    void Shutdown();

    int Connections() const { return connections_.load(); }
    int Peak() const { return peak_.load(); }

    // The faults of the answer being written by the calling thread, null outside a connection.
    static ConnectionFaults* CurrentFaults();
    // Number of the connection the calling thread serves (0 outside one).
    static int CurrentConnection();

private:
    bool process_and_close_socket(socket_t sock) override;
    bool WaitForRequest(int sock, SSL* ssl) const;

    SSL_CTX* sslContext_ = nullptr;
    std::thread listener_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> live_{0};
    std::atomic<int> peak_{0};
    std::mutex socketsMutex_;
    std::set<int> sockets_;  // live connection sockets, guarded by socketsMutex_
};

}  // namespace vqserver
