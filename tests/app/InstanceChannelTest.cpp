/*
 * Checks how a second start hands its command line to a running first one over a Unix socket, with
 * both ends living in this one process. ForwardWhileServing runs the sending side on a thread
 * while the calling thread pumps Qt events, because the listener set up by Listen answers from
 * that event loop. The tests take the path from SocketPath under a temporary XDG_RUNTIME_DIR, then
 * compare the state returned to the sender with what the listener's callback stored in a Received.
 */
#include "app/InstanceChannel.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using State = CInstanceChannel::State;

// Runs the second start's side on a thread of its own while the GUI thread serves the first.
std::atomic<bool> gSecondEnded{false};

// Returns the state the forwarding thread got, or nullopt when it got no answer. The listener must
// belong to the calling thread, whose events are processed here.
std::optional<State> ForwardWhileServing(const std::string& path, const std::string& text)
{
    std::optional<State> answer;
    std::atomic<bool>& done = gSecondEnded;
    // The flag is shared by all calls and is still true after an earlier one, which would end the
    // loop below at once.
    done = false;
    std::thread second([&] {
        // The plain optional needs no lock: it is written before done is set and read only after
        // join.
        answer = CInstanceChannel::ForwardToRunning(path, text);
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // The limit of 15 seconds ends only the pumping; join still waits until the thread returns by
    // itself.
    while (!done && timer.elapsed() < 15000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    second.join();
    // What the first side does after its answer.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return answer;
}

// What the callback saw. An empty state means that it did not run, which an empty text alone could
// not tell.
struct Received {
    std::string text;
    std::optional<State> state;
    bool secondStillWaiting = false;
};

}  // namespace

TEST(InstanceChannel, TheRunningViewerAnswersItsStateAndTakesTheText)
{
    vqtest::TempDir dir;
    const vqtest::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    const std::string path = CInstanceChannel::SocketPath();
    EXPECT_EQ(path, (dir / "run" / "VostQuil" / "instance").string());
    // Only SocketPath has run so far, so the directory and its owner-only mode come from that
    // call.
    EXPECT_EQ(std::filesystem::status(dir / "run" / "VostQuil").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // Nobody listens yet: no running viewer.
    EXPECT_FALSE(CInstanceChannel::ForwardToRunning(path, "/CL WEB").has_value());

    // Each pass destroys its listener at the end, so the next one can listen on the same path.
    for (const State state : {State::NoWindow, State::WindowGone, State::Hidden, State::Raised}) {
        CInstanceChannel first;
        Received received;
        ASSERT_TRUE(first.Listen(
            path, [state] { return state; },
            [&](const std::string& text, State s) {
                received.text = text;
                received.state = s;
                received.secondStillWaiting = !gSecondEnded;
            }));
        const std::optional<State> answer = ForwardWhileServing(path, "/CL WEB /PID 7");
        ASSERT_TRUE(answer.has_value()) << static_cast<char>(state);
        EXPECT_EQ(*answer, state);
        // For NoWindow and WindowGone the sender still gets its answer, but the callback is not
        // called and received keeps its defaults.
        const bool takesText = state == State::Hidden || state == State::Raised;
        EXPECT_EQ(received.text, takesText ? "/CL WEB /PID 7" : "") << static_cast<char>(state);
        EXPECT_EQ(received.state.has_value(), takesText) << static_cast<char>(state);
        // A hidden viewer has taken the text before the second start ends.
        if (state == State::Hidden)
            EXPECT_TRUE(received.secondStillWaiting);
    }
}

TEST(InstanceChannel, ALongTextIsCutAndALongerAnnouncedLengthRefused)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    const vqtest::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    const std::string path = CInstanceChannel::SocketPath();
    CInstanceChannel first;
    Received received;
    ASSERT_TRUE(first.Listen(
        path, [] { return State::Hidden; },
        [&](const std::string& text, State s) {
            received.text = text;
            received.state = s;
        }));
    // The prefix has 13 characters, so the text is 13 bytes over the limit and loses its last 13
    // sevens.
    const std::string longText = "/CL WEB /PID " + std::string(CInstanceChannel::kMaxTextSize, '7');
    EXPECT_EQ(ForwardWhileServing(path, longText), State::Hidden);
    EXPECT_EQ(received.text, longText.substr(0, CInstanceChannel::kMaxTextSize));

    // A peer that announces more than the limit gets no answer and reaches nothing.
    received = {};
    std::atomic<bool> done{false};
    // ForwardToRunning would cut the text, as above, so a bare socket has to announce the
    // excessive length.
    std::thread raw([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            // The length goes ahead of the text as 32 bits in host byte order; with a limit of
            // 1048568 this announces 1048569.
            const std::uint32_t length = CInstanceChannel::kMaxTextSize + 1;
            ::send(fd, &length, sizeof(length), MSG_NOSIGNAL);
            char answer = 0;
            // Zero is a closed connection and -1 an error; either way no answer byte came.
            EXPECT_LE(::recv(fd, &answer, 1, 0), 0);
        }
        ::close(fd);
        done = true;
    });
    while (!done)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    raw.join();
    QApplication::processEvents();
    EXPECT_FALSE(received.state.has_value());
    EXPECT_NE(log.Text().find("a forwarded command line of 1048569 bytes is refused"), std::string::npos);
}

TEST(InstanceChannel, ASocketWithoutAListenerIsRemovedAndTakenOver)
{
    vqtest::TempDir dir;
    const vqtest::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    const std::string path = CInstanceChannel::SocketPath();
    {
        // A viewer that ended without closing its socket leaves the file behind.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        // bind creates the socket file and close does not unlink it. Without a listen call, later
        // connects are refused.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(CInstanceChannel::ForwardToRunning(path, "/CL WEB").has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
    CInstanceChannel next;
    // Raised takes the text, yet the callback is empty here, so the listener has to answer without
    // one.
    EXPECT_TRUE(next.Listen(path, [] { return State::Raised; }, {}));
    EXPECT_EQ(ForwardWhileServing(path, "/CL WEB"), State::Raised);
}
