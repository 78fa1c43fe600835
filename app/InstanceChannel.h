#pragma once
// CInstanceChannel: one running viewer per user. The first start listens on a local socket
// ($XDG_RUNTIME_DIR/VostQuil/instance, else an owner-only folder in the temporary folder named
// by the user id); a later start connects, hands over its command line and learns what the
// running viewer made of it, then ends. Peers of another user id are refused on both sides. A
// socket that no viewer listens on any more (a killed viewer's) is removed and taken over.
//
// The message: a 4-byte length, then that many bytes of command-line text (at most
// kMaxTextSize; a longer announced length is refused). The answer: one byte, the state.

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;
class QLocalSocket;

class CInstanceChannel : public QObject {
    Q_OBJECT
public:
    // What the running viewer answers.
    enum class State : char {
        NoWindow = '0',    // still starting: the text is dropped, the second start ends silently
        WindowGone = '1',  // its window no longer exists: the second start tells the user
        Hidden = '2',      // hidden: it takes the text without showing itself
        Raised = '3',      // minimised or visible (or its login dialog): raised, then it takes the text
    };
    // The command line is cut to the size of the old shared block less its header.
    static constexpr std::size_t kMaxTextSize = 1048568;

    CInstanceChannel();
    ~CInstanceChannel() override;
    CInstanceChannel(const CInstanceChannel&) = delete;
    CInstanceChannel& operator=(const CInstanceChannel&) = delete;

    // The socket's path, its folder made owner-only; empty when no safe folder can be had.
    static std::string SocketPath();
    // The second start's side: none when no viewer listens there (a stale socket is removed),
    // else the running viewer's answer.
    static std::optional<State> ForwardToRunning(const std::string& path, const std::string& commandLine);

    // The running viewer's side. `probe` tells the state (GUI thread); `receiver` gets the text
    // for Hidden before the answer goes out, for Raised after it; the other states drop it.
    using Probe = std::function<State()>;
    using Receiver = std::function<void(const std::string& text, State state)>;
    bool Listen(const std::string& path, Probe probe, Receiver receiver);

private:
    void OnConnection();
    void OnReadable(QLocalSocket* socket);

    std::unique_ptr<QLocalServer> server_;
    Probe probe_;
    Receiver receiver_;
    std::string path_;
    std::map<QLocalSocket*, std::string> received_;  // bytes read so far per connection
};
