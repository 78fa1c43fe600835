#pragma once
// A file descriptor that closes itself, and the one loop that writes a whole buffer to one.

#include <cstddef>
#include <string_view>

namespace platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    explicit operator bool() const { return IsValid(); }

    // Gives the descriptor up without closing it.
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the one held (a failure is not reported) and holds `fd`.
    void Reset(int fd = -1);
    // Closes now: 0, or the errno of a failed close (where a file system reports late write
    // failures). The descriptor is gone either way.
    int Close();

private:
    int fd_ = -1;
};

// Writes every byte, going on after short writes and interrupted calls. False with errno set
// when a write fails.
bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, std::string_view bytes)
{
    return WriteAll(fd, bytes.data(), bytes.size());
}

}  // namespace platform
