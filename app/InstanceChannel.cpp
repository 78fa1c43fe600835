/*
 * Hands a second start's command line to the viewer already running. ForwardToRunning is the
 * connecting side and uses plain blocking socket calls, while Listen, OnConnection and OnReadable
 * are the Qt side driven by the event loop; both get their path from SocketPath. A message may
 * arrive in pieces, so received_ gathers the bytes of each connection until the announced length
 * is there, and then the probe's state decides the answer and whether the receiver sees the text.
 * Texts are overwritten with zeros once they are done with.
 */
#include "app/InstanceChannel.h"

#include "foundation/Log.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Bounds the second start's wait for its one answer byte; the running viewer answers from its
// event loop, so a busy one may take a while.
constexpr int kAnswerWaitMs = 10000;

// True when the peer of the connected socket runs under our own user id.
bool PeerIsOwnUser(int fd)
{
    // The kernel supplies these ids, so the peer cannot choose them. A failed query counts as a
    // foreign peer.
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

// An owner-only folder of our own (made when missing); false when the path is something else.
bool OwnPrivateFolder(const std::string& folder)
{
    // EEXIST says only that something has this name; the lstat below finds out what it is.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // With lstat a symbolic link is judged as a link and fails S_ISDIR, even when it points to a
    // folder of ours.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // 077 masks the rights of group and others: 0755 leaves 055 and is tightened by chmod, 0700
    // leaves 0 and passes at once.
    return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE could end
        // the process. A short send just moves on to the rest.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void Wipe(std::string& text)
{
    // The volatile access keeps the compiler from dropping the zeros as writes nobody reads.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

}  // namespace

CInstanceChannel::CInstanceChannel() = default;

CInstanceChannel::~CInstanceChannel()
{
    // Accepted sockets are children of the server and die with it, and their destroyed handler
    // looks into received_. Left to member destruction, received_ would go before server_, so the
    // server has to be ended here.
    if (server_ != nullptr) {
        server_->close();
        server_.reset();
    }
}

std::string CInstanceChannel::SocketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    // A relative or unusable runtime folder leads to the temporary one; for user id 1000 without
    // TMPDIR that is /tmp/VostQuil-1000.
    if (runtime != nullptr && *runtime == '/' && OwnPrivateFolder(runtime)) {
        folder = std::string(runtime) + "/VostQuil";
    } else {
        const char* temp = std::getenv("TMPDIR");
        folder =
            std::string(temp != nullptr && *temp == '/' ? temp : "/tmp") + "/VostQuil-" + std::to_string(::getuid());
    }
    if (!OwnPrivateFolder(folder)) {
        VQ_LOG(LOG_ERROR, "CInstanceChannel::SocketPath - no private folder for the instance socket: %s",
               folder.c_str());
        return {};
    }
    return folder + "/instance";
}

std::optional<CInstanceChannel::State> CInstanceChannel::ForwardToRunning(const std::string& path,
                                                                          const std::string& commandLine)
{
    sockaddr_un address{};
    // The path must be shorter than sun_path, so that the zeroed structure still ends it with a
    // zero byte.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno == ECONNREFUSED) {
            // A socket without a listener: its viewer is gone.
            ::unlink(path.c_str());
        }
        return std::nullopt;
    }
    if (!PeerIsOwnUser(fd)) {
        VQ_LOG(LOG_ERROR, "CInstanceChannel::ForwardToRunning - the instance socket belongs to another user");
        return std::nullopt;
    }
    // The length announced is that of the cut text, since the receiver refuses anything above
    // kMaxTextSize. It travels in native byte order, as both ends are on one machine.
    const std::size_t size = std::min(commandLine.size(), kMaxTextSize);
    const std::uint32_t length = static_cast<std::uint32_t>(size);
    char header[4];
    std::memcpy(header, &length, sizeof(header));
    // From here on a failure yields NoWindow instead of none, because somebody does listen on the
    // socket.
    if (!WriteAll(fd, header, sizeof(header)) || !WriteAll(fd, commandLine.data(), size))
        return State::NoWindow;
    pollfd waiting{fd, POLLIN, 0};
    char answer = 0;
    // A timeout, an interrupted wait and a connection closed without an answer all end up as
    // NoWindow.
    if (::poll(&waiting, 1, kAnswerWaitMs) != 1 || ::recv(fd, &answer, 1, 0) != 1)
        return State::NoWindow;
    switch (answer) {
    case static_cast<char>(State::WindowGone):
    case static_cast<char>(State::Hidden):
    case static_cast<char>(State::Raised): return static_cast<State>(answer);
    default: return State::NoWindow;
    }
}

bool CInstanceChannel::Listen(const std::string& path, Probe probe, Receiver receiver)
{
    probe_ = std::move(probe);
    receiver_ = std::move(receiver);
    path_ = path;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Listening fails on an existing socket file even if a viewer still serves it, and the retry
    // deletes that file. ForwardToRunning must therefore have found nobody before this is called.
    if (!server_->listen(QString::fromStdString(path))) {
        // A socket file left behind by a viewer that did not end in order.
        QLocalServer::removeServer(QString::fromStdString(path));
        if (!server_->listen(QString::fromStdString(path))) {
            VQ_LOG(LOG_ERROR, "CInstanceChannel::Listen - %s", server_->errorString().toStdString().c_str());
            server_.reset();
            return false;
        }
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &CInstanceChannel::OnConnection);
    return true;
}

void CInstanceChannel::OnConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The pointer serves only as a map key here, since the socket is already being destroyed.
        // This clears up after a peer that left before its message was complete.
        connect(socket, &QObject::destroyed, this, [this, socket] {
            if (auto it = received_.find(socket); it != received_.end()) {
                Wipe(it->second);
                received_.erase(it);
            }
        });
        if (!PeerIsOwnUser(static_cast<int>(socket->socketDescriptor()))) {
            VQ_LOG(LOG_ERROR, "CInstanceChannel::OnConnection - a start of another user is refused");
            socket->abort();
            continue;
        }
        // The empty entry marks a connection whose message is still awaited; OnReadable ignores
        // sockets without one.
        received_[socket];
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        // Bytes that came in before readyRead was connected would raise no signal for us, so they
        // are fetched now.
        if (socket->bytesAvailable() > 0)
            OnReadable(socket);
    }
}

void CInstanceChannel::OnReadable(QLocalSocket* socket)
{
    auto it = received_.find(socket);
    if (it == received_.end())
        return;
    std::string& bytes = it->second;
    const QByteArray chunk = socket->readAll();
    bytes.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    if (bytes.size() < 4)
        return;
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data(), sizeof(length));
    if (length > kMaxTextSize) {
        VQ_LOG(LOG_ERROR, "CInstanceChannel::OnReadable - a forwarded command line of %u bytes is refused", length);
        Wipe(bytes);
        received_.erase(it);
        socket->abort();
        return;
    }
    // With a length of 10 the message is complete at 14 bytes; at 9 the entry stays and the next
    // readyRead goes on. Bytes beyond the length are dropped.
    if (bytes.size() < 4 + static_cast<std::size_t>(length))
        return;
    std::string text = bytes.substr(4, length);
    // The entry goes before the callbacks run, so further bytes on this connection cannot trigger
    // a second delivery. `bytes` refers into it and is invalid afterwards; `text` is a copy.
    Wipe(bytes);
    received_.erase(it);
    const State state = probe_ ? probe_() : State::NoWindow;
    // A hidden viewer takes the text before the second start learns the answer and ends; a
    // raised one answers first and takes it afterwards.
    if (state == State::Hidden && receiver_)
        receiver_(text, state);
    const char answer = static_cast<char>(state);
    socket->write(&answer, 1);
    // Pushes the answer out now, because for Raised the receiver runs next and would otherwise
    // hold it back until it returns.
    socket->flush();
    socket->disconnectFromServer();
    if (state == State::Raised && receiver_)
        receiver_(text, state);
    Wipe(text);
}
