/*
 * Checks the owning descriptor wrapper, the write loop and the error text against real pipes and
 * files, asking the system itself whether a descriptor is open.
 */
#include "platform/ErrorText.h"
#include "platform/FileDescriptor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

// F_GETFD changes nothing and fails on a closed number. The answer is about the number alone, so
// nothing may open another descriptor between the close and the check.
bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

}  // namespace

TEST(UniqueFd, ClosesOnEveryWayOutAndMovesOwnership)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const int raw = pipeFds[0];
    {
        UniqueFd reader(pipeFds[0]);
        UniqueFd writer(pipeFds[1]);
        UniqueFd moved(std::move(reader));
        EXPECT_FALSE(reader);
        EXPECT_EQ(moved.Get(), raw);
        EXPECT_EQ(writer.Close(), 0);
        EXPECT_FALSE(IsOpen(pipeFds[1]));
        EXPECT_EQ(writer.Close(), 0);  // nothing left to close
        // The writer is already empty, so it just takes over the read end, and the end of the
        // block closes that.
        writer = std::move(moved);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    UniqueFd released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int kept = released.Release();
    EXPECT_TRUE(IsOpen(kept));
    // Release gave up ownership without closing, so a temporary owner takes the number to close
    // it.
    UniqueFd(kept).Reset();
    EXPECT_FALSE(IsOpen(kept));
}

TEST(WriteAll, DeliversEveryByteThroughShortWritesAndReportsAFailure)
{
    // Four times a pipe's buffer: the writes come back short until the reader drains it.
    std::string sent(4 * 65536 + 123, '\0');
    // The pattern repeats every 251 bytes, which divides neither the pipe's buffer nor the
    // reader's 4096, so a lost or repeated block shows up in the comparison.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 131 % 251);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd reader(pipeFds[0]);
    UniqueFd writer(pipeFds[1]);
    std::string received;
    std::thread drain([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(reader.Get(), buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(WriteAll(writer.Get(), sent));
    // The reader sees the end only when the write end is closed; without this the join would never
    // return.
    writer.Reset();
    drain.join();
    EXPECT_EQ(received, sent);

    // Nobody reads any more: the write fails with the reason in errno.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd(pipeFds[0]).Reset();
    UniqueFd orphan(pipeFds[1]);
    // By default SIGPIPE would end the whole test process. Ignored, it lets the write return
    // EPIPE, and the former handler is put back afterwards.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    EXPECT_FALSE(WriteAll(orphan.Get(), "lost"));
    EXPECT_EQ(errno, EPIPE);
    std::signal(SIGPIPE, previous);
    EXPECT_FALSE(WriteAll(-1, "x"));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(WriteAll(-1, ""));  // nothing to write, nothing done
}

TEST(ErrorText, IsTheSystemTextOfTheNumber)
{
    EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(ErrorText(EACCES), "Permission denied");
    // A number the system does not know still gives a text with the number in it, not an empty
    // one.
    EXPECT_EQ(ErrorText(123456), "Unknown error 123456");
}
