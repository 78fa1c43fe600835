#pragma once
// Mail servers for the feedback tests, all on 127.0.0.1: a minimal SMTP peer that follows a
// script written in the test, and the real SMTP server of the python3-aiosmtpd package storing
// what it receives in a maildir (optionally offering STARTTLS with a given certificate).

#include "tests/common/TestSupport.h"

#include <QProcess>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vqtest {

// A port nobody listens on just now (bound and released).
inline int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool CanConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Accepts one connection and runs the script on it in a thread of its own; everything the
// client sent is kept. The script's reads end when the client closes.
class ScriptedSmtpPeer {
public:
    class Session {
    public:
        Session(int fd, std::string& received, std::mutex& mutex) : fd_(fd), received_(received), mutex_(mutex) {}
        void Send(const std::string& text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
        // One line with its CR LF; empty when the client closed.
        std::string ReadLine()
        {
            std::string line;
            char c = 0;
            while (::recv(fd_, &c, 1, 0) == 1) {
                line += c;
                if (c == '\n')
                    break;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            received_ += line;
            return line;
        }
        // The data up to and including the CR LF . CR LF line.
        std::string ReadData()
        {
            std::string data;
            while (data.size() < 5 || data.compare(data.size() - 5, 5, "\r\n.\r\n") != 0) {
                const std::string line = ReadLine();
                if (line.empty())
                    break;
                data += line;
            }
            return data;
        }
        // Stops sending but keeps reading (the client's receives then see the close).
        void CloseSending() { ::shutdown(fd_, SHUT_WR); }
        void Drain()
        {
            while (!ReadLine().empty()) {}
        }

    private:
        int fd_;
        std::string& received_;
        std::mutex& mutex_;
    };

    explicit ScriptedSmtpPeer(std::function<void(Session&)> script)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            Session session(fd, received_, mutex_);
            script(session);
            ::close(fd);
        });
    }
    ~ScriptedSmtpPeer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    ScriptedSmtpPeer(const ScriptedSmtpPeer&) = delete;
    ScriptedSmtpPeer& operator=(const ScriptedSmtpPeer&) = delete;

    int Port() const { return port_; }
    // Waits for the script to end; what the client sent.
    std::string Received()
    {
        if (thread_.joinable())
            thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;  // guards received_
    std::string received_;
};

// The python3-aiosmtpd server with its maildir handler (debug output kept: it names every
// command it received).
class AiosmtpdServer {
public:
    AiosmtpdServer(const std::filesystem::path& folder, const std::string& certFile = {},
                   const std::string& keyFile = {}, bool requireTls = true)
        : maildir_(folder / "maildir"), port_(FreeLoopbackPort())
    {
        QStringList arguments{"-m", "aiosmtpd", "-n", "-d", "-l", QString("127.0.0.1:%1").arg(port_)};
        if (!certFile.empty()) {
            arguments << "--tlscert" << QString::fromStdString(certFile) << "--tlskey"
                      << QString::fromStdString(keyFile);
            if (!requireTls)
                arguments << "--no-requiretls";
        }
        arguments << "-c"
                  << "aiosmtpd.handlers.Mailbox" << QString::fromStdString(maildir_.string());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("/usr/bin/python3", arguments);
        EXPECT_TRUE(process_.waitForStarted(10000));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!CanConnect(port_) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(CanConnect(port_)) << "aiosmtpd did not start";
    }
    ~AiosmtpdServer()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    AiosmtpdServer(const AiosmtpdServer&) = delete;
    AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;

    int Port() const { return port_; }
    // The stored messages (waits up to two seconds for the first).
    std::vector<std::filesystem::path> Messages() const
    {
        std::vector<std::filesystem::path> files;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        do {
            files.clear();
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(maildir_ / "new", error))
                files.push_back(entry.path());
            if (!files.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < until);
        return files;
    }
    std::string Output()
    {
        process_.waitForReadyRead(200);
        output_ += process_.readAll().toStdString();
        return output_;
    }

private:
    std::filesystem::path maildir_;
    int port_;
    QProcess process_;
    std::string output_;
};

// Splits a stored message with Python's e-mail parser: the headers named, whether it is
// multipart, and each part's decoded payload in part<N> files of `folder`; the parser's output.
inline std::string ParseStoredMessage(const std::filesystem::path& message, const std::filesystem::path& folder)
{
    const char* script = R"(import email, sys, os
from email import policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)
print('multipart=%s' % m.is_multipart())
for h in ('Subject', 'From', 'To'):
    print('%s=%s' % (h, m[h]))
for i, p in enumerate(m.iter_parts() if m.is_multipart() else []):
    open(os.path.join(sys.argv[2], 'part%d' % i), 'wb').write(p.get_payload(decode=True))
    print('part%d=%s;%s' % (i, p.get_content_type(), p.get_filename()))
)";
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", script, QString::fromStdString(message.string()), QString::fromStdString(folder.string())});
    EXPECT_TRUE(python.waitForFinished(20000));
    return python.readAllStandardOutput().toStdString() + python.readAllStandardError().toStdString();
}

}  // namespace vqtest
