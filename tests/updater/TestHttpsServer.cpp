/*
 * Makes certificates valid for two days with the openssl tool and runs a local server whose
 * answers the test sets for each path. The constructor loads a certificate, registers one GET
 * handler, binds a port and starts the listening thread. Tests may change routes while the server
 * runs: the handler copies its route under mutex_ and builds the answer from the copy. The
 * destructor first ends waiting answers, then stops the server and joins the thread.
 */
#include "tests/updater/TestHttpsServer.h"

#include "platform/Process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace vqtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Succeeds only if the tool starts, ends within 60 s and exits with 0; the && order asks for the
// exit code only after the process has ended.
bool RunOpenssl(const std::vector<std::string>& arguments)
{
    platform::Process openssl;
    return openssl.Start("openssl", arguments) && openssl.Wait(60s) && openssl.ExitCode() == 0;
}

// A key and a certificate request, then the certificate: signed by the authority, or by
// itself when `authority` is empty.
bool MakeCertificate(const fs::path& dir, const std::string& name, const std::string& altNames,
                     const TestCertificates* authority, fs::path& cert, fs::path& key)
{
    // The output paths are set before anything is created, so they are filled in even when a later
    // step fails.
    cert = dir / (name + ".pem");
    key = dir / (name + ".key");
    const fs::path request = dir / (name + ".csr");
    const fs::path extensions = dir / (name + ".ext");
    {
        std::FILE* f = std::fopen(extensions.c_str(), "w");
        if (f == nullptr)
            return false;
        // The names go into a file of their own because signing a request with x509 does not by
        // itself take over extensions; -extfile supplies them.
        std::fprintf(f, "subjectAltName=%s\nbasicConstraints=CA:FALSE\n", altNames.c_str());
        std::fclose(f);
    }
    // -nodes leaves the key unencrypted, so the server can load it without a passphrase.
    if (!RunOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     key.string(), "-out", request.string(), "-subj", "/CN=" + name}))
        return false;
    std::vector<std::string> sign = {"x509",        "-req",  "-in", request.string(), "-out",
                                     cert.string(), "-days", "2",   "-extfile",       extensions.string()};
    if (authority != nullptr) {
        // TestCertificates has no field for the authority's key; it is found by name,
        // authority.pem giving authority.key. The two must stay side by side under the same stem.
        const fs::path authorityKey = fs::path(authority->authority).replace_extension(".key");
        sign.insert(sign.end(),
                    {"-CA", authority->authority.string(), "-CAkey", authorityKey.string(), "-CAcreateserial"});
    } else {
        sign.insert(sign.end(), {"-signkey", key.string()});
    }
    return RunOpenssl(sign);
}

// Owns the temporary folder and everything in it. `made` turns true only when all certificates
// exist, so a partial set is not handed out.
struct CertificateFolder {
    fs::path dir;
    TestCertificates certificates;
    bool made = false;

    CertificateFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "vq-certs-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, hence the modifiable string, and creates the
        // folder for the current user only, which keeps the keys private.
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        dir = pattern;
        certificates.authority = dir / "authority.pem";
        // The authority comes first because it signs the server and wrong-name certificates; the
        // && chain stops at the first step that fails.
        made = RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", (dir / "authority.key").string(), "-out", certificates.authority.string(),
                           "-days", "2", "-subj", "/CN=VostQuil Test Authority", "-addext",
                           "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
               MakeCertificate(dir, "server", "IP:127.0.0.1,DNS:localhost", &certificates, certificates.serverCert,
                               certificates.serverKey) &&
               MakeCertificate(dir, "wrongname", "DNS:other.invalid", &certificates, certificates.wrongNameCert,
                               certificates.wrongNameKey) &&
               MakeCertificate(dir, "selfsigned", "IP:127.0.0.1,DNS:localhost", nullptr, certificates.selfSignedCert,
                               certificates.selfSignedKey);
    }
    ~CertificateFolder()
    {
        std::error_code ec;
        // `dir` is empty when the folder could not be created. The error_code overload keeps a
        // failed removal from throwing out of the destructor.
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};

}  // namespace

const TestCertificates& Certificates()
{
    // Built once, on the first call, and shared by later callers. After a failure nothing is tried
    // again, but each further call records a test failure.
    static CertificateFolder folder;
    static const TestCertificates none;
    if (!folder.made) {
        ADD_FAILURE() << "the openssl tool could not make the test certificates";
        return none;
    }
    return folder.certificates;
}

TestHttpsServer::TestHttpsServer(Kind kind)
{
    // Asked for before the kind is looked at, so a plain server also has the certificates made.
    const TestCertificates& certs = Certificates();
    switch (kind) {
    case Kind::Https:
        server_ = std::make_unique<httplib::SSLServer>(certs.serverCert.c_str(), certs.serverKey.c_str());
        break;
    case Kind::WrongName:
        server_ = std::make_unique<httplib::SSLServer>(certs.wrongNameCert.c_str(), certs.wrongNameKey.c_str());
        break;
    case Kind::SelfSigned:
        server_ = std::make_unique<httplib::SSLServer>(certs.selfSignedCert.c_str(), certs.selfSignedKey.c_str());
        break;
    case Kind::Plain: server_ = std::make_unique<httplib::Server>(); break;
    }
    scheme_ = kind == Kind::Plain ? "http" : "https";
    // Certificate files that could not be loaded, including the empty paths after a failed openssl
    // run, end here.
    if (!server_->is_valid())
        throw std::runtime_error("test server could not load its certificate");
    // A kept connection is served until it has been idle this long, and the server's tear-down
    // waits for that (the library's 5 s default made every test with a kept connection 5 s
    // longer); the tests' requests on a kept connection follow each other at once.
    server_->set_keep_alive_timeout(1);

    // The pattern matches every path, so the lookup happens in routes_ at request time and routes
    // can come and go without registering handlers.
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Route route;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the lookup, so requests answered with 404 appear in Requests() too.
            requests_.push_back(
                {request.path, request.get_header_value("User-Agent"), request.get_header_value("Cookie")});
            auto it = routes_.find(request.path);
            if (it == routes_.end()) {
                response.status = 404;
                response.set_content("not found", "text/plain");
                return;
            }
            // Copied so that the lock can be released: a slow answer then holds up neither other
            // requests nor a test that changes routes.
            route = it->second;
        }
        if (route.pause.count() > 0) {
            // A server going away ends the pause, so that its tear-down does not wait it out.
            std::unique_lock lock(mutex_);
            // The wait releases the mutex. The predicate ignores spurious wake-ups and returns at
            // once if stopping_ was already set.
            stopped_.wait_for(lock, route.pause, [this] { return stopping_; });
        }
        response.status = route.status;
        if (!route.location.empty())
            response.set_header("Location", route.location);
        if (!route.setCookie.empty())
            response.set_header("Set-Cookie", route.setCookie);
        if (route.truncated) {
            // Copies for the provider, which runs after this handler has returned and `route` is
            // gone.
            const std::string body = route.body;
            const std::size_t sent = route.sent;
            // With a 10-byte body and `sent` 4, the header announces 10 bytes, the first call at
            // offset 0 writes 4, and the next at offset 4 returns false, so the client sees the
            // connection end 6 bytes short. `sent` must not exceed the body's size.
            response.set_content_provider(body.size(), "application/octet-stream",
                                          [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset >= sent)
                                                  return false;  // breaks the connection off
                                              sink.write(body.data() + offset, sent - offset);
                                              return true;
                                          });
            return;
        }
        response.set_content(route.body, "application/octet-stream");
    });
    // Binding before the thread starts makes the port known to Url() and lets a failure surface as
    // an exception from the constructor.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("test server could not bind to 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits at most 500 times 10 ms, 5 s in all, for the listening thread to report that it runs.
    for (int i = 0; i < 500 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(10ms);
}

TestHttpsServer::~TestHttpsServer()
{
    {
        // Set under the mutex, so that an answer cannot check the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string TestHttpsServer::Url(const std::string& path) const
{
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpsServer::Serve(const std::string& path, const std::string& body, const std::string& setCookie)
{
    std::lock_guard lock(mutex_);
    Route route;
    route.body = body;
    route.setCookie = setCookie;
    // Replaces the whole route, so an earlier redirect, pause or truncation for this path is gone.
    // An answer already under way keeps its copy.
    routes_[path] = route;
}

void TestHttpsServer::ServeTruncated(const std::string& path, const std::string& body, std::size_t sent)
{
    std::lock_guard lock(mutex_);
    Route route;
    route.body = body;
    route.truncated = true;
    route.sent = sent;
    routes_[path] = route;
}

void TestHttpsServer::Redirect(const std::string& path, const std::string& location, int status)
{
    std::lock_guard lock(mutex_);
    Route route;
    route.status = status;
    route.location = location;
    routes_[path] = route;
}

void TestHttpsServer::ServeLate(const std::string& path, const std::string& body, std::chrono::milliseconds pause)
{
    std::lock_guard lock(mutex_);
    Route route;
    route.body = body;
    route.pause = pause;
    routes_[path] = route;
}

void TestHttpsServer::Remove(const std::string& path)
{
    std::lock_guard lock(mutex_);
    routes_.erase(path);
}

std::vector<TestHttpsServer::Seen> TestHttpsServer::Requests() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, which the caller can walk through while the server goes on recording.
    return requests_;
}

}  // namespace vqtest
