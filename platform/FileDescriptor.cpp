#include "platform/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

void UniqueFd::Reset(int fd)
{
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

int UniqueFd::Close()
{
    if (fd_ < 0)
        return 0;
    // Linux frees the descriptor even when close fails, so it is never closed twice.
    const int result = ::close(Release());
    return result == 0 ? 0 : errno;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {  // nothing taken and no reason given: do not spin
            errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace platform
