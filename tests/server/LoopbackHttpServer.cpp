#include "tests/server/LoopbackHttpServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <chrono>

namespace vqserver {

namespace {

// Generous: under the sanitizers on a loaded machine a TLS handshake or a transcoded answer can
// take seconds; a stop shuts the sockets down and does not wait for this.
constexpr int kReadTimeoutMs = 30000;
// Also handed to httplib in whole seconds, so a value below 1000 would become 0 there.
constexpr int kKeepAliveTimeoutMs = 2000;
constexpr int kKeepAliveMaxRequests = 100;
// Long waits are cut into slices of this length so that a stop is noticed within about one slice.
constexpr int kPollSliceMs = 10;

// Lives on the stack of process_and_close_socket for as long as the connection does.
struct ConnectionContext {
    int id = 0;
    ConnectionFaults faults;
};

// Set while this thread serves a connection and null otherwise. It works because request handlers
// run on the thread that calls process_request.
thread_local ConnectionContext* tCurrent = nullptr;

// The socket of one connection, plain or TLS, with the byte-level faults applied to writes.
class LoopbackStream : public httplib::Stream {
public:
    // The stream borrows the socket, the TLS session and both references. The caller keeps them
    // alive and closes them.
    LoopbackStream(int sock, SSL* ssl, ConnectionContext& context, const std::atomic<bool>& stopping)
        : sock_(sock), ssl_(ssl), context_(context), stopping_(stopping)
    {}

    // A new request on the connection: the previous answer's fault state is gone.
    void BeginRequest()
    {
        // Faults hold for one answer only, so a handler must set them again for each request.
        // dead_ is not reset, because a cut connection stays cut.
        context_.faults = ConnectionFaults{};
        headerMatch_ = 0;
        headersDone_ = false;
        bodyWritten_ = 0;
    }
    bool Dead() const { return dead_; }

    bool is_readable() const override
    {
        // Bytes that OpenSSL has already decrypted no longer show up in poll, so without this
        // check the wait could run its full time with data at hand.
        if (ssl_ != nullptr && SSL_pending(ssl_) > 0)
            return true;
        return Poll(POLLIN, kReadTimeoutMs);
    }
    bool is_writable() const override { return !dead_ && Poll(POLLOUT, kReadTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (dead_ || !is_readable())
            return -1;
        if (ssl_ != nullptr) {
            // The cap of 1 MiB keeps the length within int. A clean TLS close returns 0, like the
            // end of a plain stream, and other failures return -1.
            const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)));
            return n > 0 ? n : (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        }
        return ::recv(sock_, ptr, size, 0);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (dead_)
            return -1;
        const ConnectionFaults& f = context_.faults;
        if (f.dropBeforeAnswer) {
            Kill();
            return -1;
        }
        // Split off the part that still belongs to the status line and headers.
        size_t headerPart = 0;
        // headerMatch_ counts how much of the blank-line sequence has matched and survives between
        // calls, so a terminator split over two writes is still found. On a mismatch a '\r'
        // restarts the match at 1: "\r\r\n\r\n" counts 1, 1, 2, 3, 4.
        while (!headersDone_ && headerPart < size) {
            const char c = ptr[headerPart++];
            const char want = "\r\n\r\n"[headerMatch_];
            headerMatch_ = c == want ? headerMatch_ + 1 : (c == '\r' ? 1 : 0);
            if (headerMatch_ == 4)
                headersDone_ = true;
        }
        if (headerPart > 0 && !SendAll(ptr, headerPart))
            return -1;
        size_t body = size - headerPart;
        const char* bodyStart = ptr + headerPart;
        bool dropAfter = false;
        // A negative limit turns this off. With a limit of 100, 60 bytes written and 64 more to
        // come, 40 are sent and the connection is then cut. A body of exactly 100 bytes passes
        // untouched.
        if (f.dropAfterBodyBytes >= 0 && bodyWritten_ + static_cast<long>(body) > f.dropAfterBodyBytes) {
            body = static_cast<size_t>(std::max(0L, f.dropAfterBodyBytes - bodyWritten_));
            dropAfter = true;
        }
        size_t sent = 0;
        while (sent < body) {
            size_t piece = body - sent;
            if (f.slowPieceBytes > 0) {
                piece = std::min(piece, static_cast<size_t>(f.slowPieceBytes));
                // No pause comes before the first piece of the body. A piece size of 1000 sends
                // 2500 bytes as 1000, pause, 1000, pause, 500.
                if (bodyWritten_ > 0 || sent > 0)
                    PauseUnlessStopping(f.slowPauseMs);
            }
            if (!SendAll(bodyStart + sent, piece))
                return -1;
            sent += piece;
            bodyWritten_ += static_cast<long>(piece);
        }
        // The connection is cut only after the allowed bytes have gone out.
        if (dropAfter) {
            Kill();
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    // Hang-up and error count as ready, so that the following read or write meets the condition
    // itself instead of waiting out the time. A stop or a failed poll returns false.
    bool Poll(short events, int timeoutMs) const
    {
        for (int waited = 0; waited <= timeoutMs && !stopping_; waited += kPollSliceMs) {
            pollfd p{sock_, events, 0};
            const int r = ::poll(&p, 1, kPollSliceMs);
            if (r < 0)
                return false;
            if (r > 0)
                return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        }
        return false;
    }

    // Repeats until everything is out, since one send may take only part of the data. A failure
    // marks the connection dead, so later writes fail at once.
    bool SendAll(const char* data, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            ssize_t n;
            if (ssl_ != nullptr) {
                n = SSL_write(ssl_, data + done, static_cast<int>(std::min<size_t>(size - done, 1 << 20)));
            } else {
                // MSG_NOSIGNAL makes a vanished client an error return instead of a SIGPIPE, which
                // would by default end the process.
                n = ::send(sock_, data + done, size - done, MSG_NOSIGNAL);
            }
            if (n <= 0) {
                Kill();
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The last slice is shortened to fit: 25 ms sleeps 10, 10 and 5.
    void PauseUnlessStopping(int ms) const
    {
        for (int waited = 0; waited < ms && !stopping_; waited += kPollSliceMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kPollSliceMs, ms - waited)));
    }

    // Shuts the socket down but does not close it. The descriptor stays reserved until
    // process_and_close_socket closes it, so its number cannot pass to another connection
    // meanwhile.
    void Kill()
    {
        dead_ = true;
        ::shutdown(sock_, SHUT_RDWR);
    }

    void Address(bool remote, std::string& ip, int& port) const
    {
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        const int r = remote ? getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len)
                             : getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
        // On failure, or for an address that is not IPv4, ip and port keep the caller's values.
        if (r != 0 || addr.sin_family != AF_INET)
            return;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
        ip = text;
        port = ntohs(addr.sin_port);
    }

    int sock_;
    SSL* ssl_;
    ConnectionContext& context_;
    const std::atomic<bool>& stopping_;
    bool dead_ = false;
    int headerMatch_ = 0;
    bool headersDone_ = false;
    // Body bytes sent for the current answer, without headers; both the drop limit and the pauses
    // rely on it.
    long bodyWritten_ = 0;
};

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(int workerThreads)
{
    const size_t threads = static_cast<size_t>(std::max(1, workerThreads));
    // The count is captured by value because httplib calls this later, when listening starts.
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    set_keep_alive_max_count(kKeepAliveMaxRequests);
    set_keep_alive_timeout(kKeepAliveTimeoutMs / 1000);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The threads must be finished first: they use the TLS context and this object's members.
    Shutdown();
    if (sslContext_ != nullptr)
        SSL_CTX_free(sslContext_);
}

bool LoopbackHttpServer::UseTls(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
                                std::string* error)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // The certificate is loaded before the key so that the two can be checked against each other.
    if (ctx == nullptr || SSL_CTX_use_certificate_file(ctx, certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        if (error != nullptr)
            *error = "the TLS certificate or key cannot be used";
        // Accepts null, so a failed SSL_CTX_new can share this path. sslContext_ is left as it
        // was.
        SSL_CTX_free(ctx);
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    sslContext_ = ctx;
    return true;
}

// Port 0 lets the system choose a free port. Binding happens before the thread starts, so a port
// in use is reported as false right here. boundPort is written only on success.
bool LoopbackHttpServer::Serve(int port, int* boundPort)
{
    stopping_ = false;
    int bound = port;
    if (port == 0) {
        bound = bind_to_any_port("127.0.0.1");
        if (bound <= 0)
            return false;
    } else if (!bind_to_port("127.0.0.1", port)) {
        return false;
    }
    listener_ = std::thread([this] { listen_after_bind(); });
    // Bounded wait until the accept loop runs.
    for (int i = 0; i < 500 && !is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // After about one second (500 waits of 2 ms) the start counts as failed, and Shutdown collects
    // the thread.
    if (!is_running()) {
        Shutdown();
        return false;
    }
    if (boundPort != nullptr)
        *boundPort = bound;
    return true;
}

void LoopbackHttpServer::Shutdown()
{
    // Set before anything else so that sliced waits in the connections begin to end. A second call
    // finds no joinable thread and does nothing more.
    stopping_ = true;
    // stop() is safe only while the accept loop runs; before that, wait for it briefly.
    if (listener_.joinable()) {
        for (int i = 0; i < 500 && !is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop();
        {
            // Wakes threads blocked in a socket call, which would otherwise hold up the join until
            // their timeout. The lock is released before the join because connections need it to
            // remove their own socket.
            std::lock_guard<std::mutex> lock(socketsMutex_);
            for (const int s : sockets_)
                ::shutdown(s, SHUT_RDWR);
        }
        listener_.join();
    }
}

// The pointer is null outside a connection and must not be kept past the request, since the
// context ends with the connection.
ConnectionFaults* LoopbackHttpServer::CurrentFaults()
{
    return tCurrent != nullptr ? &tCurrent->faults : nullptr;
}

int LoopbackHttpServer::CurrentConnection()
{
    return tCurrent != nullptr ? tCurrent->id : 0;
}

// Waits up to 2 seconds for the next request. A hang-up also returns true, and the attempt to read
// the request then fails.
bool LoopbackHttpServer::WaitForRequest(int sock, SSL* ssl) const
{
    if (ssl != nullptr && SSL_pending(ssl) > 0)
        return true;
    for (int waited = 0; waited < kKeepAliveTimeoutMs && !stopping_; waited += kPollSliceMs) {
        pollfd p{sock, POLLIN, 0};
        const int r = ::poll(&p, 1, kPollSliceMs);
        if (r < 0)
            return false;
        if (r > 0)
            return true;
    }
    return false;
}

// Holds its thread for the whole connection, idle time between requests included, so the number of
// worker threads limits how many connections are served at once.
bool LoopbackHttpServer::process_and_close_socket(socket_t sock)
{
    ConnectionContext context;
    context.id = ++connections_;
    const int now = ++live_;
    // Raises the peak without a lock. A failed exchange reloads seen, so if another thread has
    // meanwhile stored 6, a now of 5 ends the loop.
    for (int seen = peak_.load(); now > seen && !peak_.compare_exchange_weak(seen, now);) {}
    {
        std::lock_guard<std::mutex> lock(socketsMutex_);
        sockets_.insert(sock);
    }
    // The TLS calls treat "try again" as failure, so the socket has to be blocking; the timeouts
    // set next bound each blocking call.
    const int flags = fcntl(sock, F_GETFL, 0);
    if (flags >= 0)
        fcntl(sock, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{kReadTimeoutMs / 1000, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    // An answer goes out in several writes (headers, then the body): without this, a kept
    // connection holds the body back until the client's delayed acknowledgement (up to 40 ms).
    const int noDelay = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));

    SSL* ssl = nullptr;
    bool ok = true;
    if (sslContext_ != nullptr) {
        ssl = SSL_new(sslContext_);
        ok = ssl != nullptr && SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1;
        // OpenSSL's error queue belongs to the thread. Leftovers from a failed handshake could
        // distort SSL_get_error for the next connection served here.
        ERR_clear_error();
    }
    if (ok) {
        LoopbackStream stream(sock, ssl, context, stopping_);
        tCurrent = &context;
        // count runs from 100 down to 1, and at 1 process_request is told to close the connection
        // with this answer.
        for (int count = kKeepAliveMaxRequests; count > 0 && !stopping_ && WaitForRequest(sock, ssl); --count) {
            stream.BeginRequest();
            bool closed = false;
            const bool served = process_request(stream, count == 1 || stopping_, closed,
                                                [ssl](httplib::Request& req) { req.ssl = ssl; });
            if (!served || closed || stream.Dead())
                break;
        }
        // The context is about to go out of scope while the thread may go on to other connections.
        tCurrent = nullptr;
        // A connection cut by a fault gets no TLS closing message, so the client sees it break
        // off.
        if (ssl != nullptr && !stream.Dead())
            SSL_shutdown(ssl);
    }
    if (ssl != nullptr)
        SSL_free(ssl);
    {
        // Removed before the close: afterwards the system may reuse the number, and Shutdown could
        // then hit an unrelated socket.
        std::lock_guard<std::mutex> lock(socketsMutex_);
        sockets_.erase(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    --live_;
    return true;
}

}  // namespace vqserver
