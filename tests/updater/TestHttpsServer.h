#pragma once
// A tiny HTTPS server on 127.0.0.1 for the tests that cross the network, with test
// certificates made by the openssl tool once per test process: a test authority, a server
// certificate for 127.0.0.1 and localhost issued by it, one issued for another name and
// one that signs itself. Tests trust the authority through SSL_CERT_FILE.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace vqtest {

struct TestCertificates {
    std::filesystem::path authority;                      // PEM of the test authority
    std::filesystem::path serverCert, serverKey;          // 127.0.0.1 and localhost, issued by the authority
    std::filesystem::path wrongNameCert, wrongNameKey;    // issued by the authority for another host
    std::filesystem::path selfSignedCert, selfSignedKey;  // 127.0.0.1, signed by itself
};

// Made on first use into a private temporary folder removed at exit; fails the test
// (and returns empty paths) when openssl cannot make them.
const TestCertificates& Certificates();

class TestHttpsServer {
public:
    enum class Kind { Https, WrongName, SelfSigned, Plain };

    explicit TestHttpsServer(Kind kind = Kind::Https);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    int Port() const { return port_; }
    // "https://127.0.0.1:<port>" + path ("http://" for a plain server).
    std::string Url(const std::string& path) const;

    // GET `path` answers 200 with `body` (and a Set-Cookie header when `setCookie` is given).
    void Serve(const std::string& path, const std::string& body, const std::string& setCookie = "");
    // GET `path` announces the whole body's length but sends only `sent` bytes, then closes.
    void ServeTruncated(const std::string& path, const std::string& body, std::size_t sent);
    // GET `path` answers `status` with a Location header.
    void Redirect(const std::string& path, const std::string& location, int status = 302);
    // GET `path` answers 200 with `body` after a pause.
    void ServeLate(const std::string& path, const std::string& body, std::chrono::milliseconds pause);
    void Remove(const std::string& path);

    struct Seen {
        std::string path;
        std::string agent;
        std::string cookie;
    };
    // Every request received so far, in order.
    std::vector<Seen> Requests() const;

private:
    struct Route {
        int status = 200;
        std::string body;
        std::size_t sent = 0;  // bytes actually sent when truncated
        bool truncated = false;
        std::string location;
        std::string setCookie;
        std::chrono::milliseconds pause{0};
    };

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string scheme_;
    int port_ = -1;
    mutable std::mutex mutex_;         // guards routes_ and requests_, and stopping_
    std::condition_variable stopped_;  // wakes the answers that wait out a pause
    bool stopping_ = false;
    std::map<std::string, Route> routes_;
    std::vector<Seen> requests_;
};

}  // namespace vqtest
