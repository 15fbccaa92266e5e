#include "platform/optical/image_io.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace platform::optical {

namespace {

constexpr std::size_t kMaxPieces = 4;  // a Data header, its bytes, a Version header and payload

}  // namespace

std::size_t readSome(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool readFully(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    return readSome(fd, offset, bytes) == bytes.size();
}

bool writeFully(int fd, std::uint64_t offset, std::initializer_list<std::span<const std::uint8_t>> pieces)
{
    std::array<iovec, kMaxPieces> vectors{};
    if (pieces.size() > vectors.size()) {
        errno = EINVAL;
        return false;
    }
    std::size_t count = 0;
    for (const auto& piece : pieces)
        if (!piece.empty())
            vectors[count++] = {const_cast<std::uint8_t*>(piece.data()), piece.size()};
    iovec* next = vectors.data();
    while (count > 0) {
        const ssize_t n = ::pwritev(fd, next, static_cast<int>(count), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        offset += static_cast<std::uint64_t>(n);
        // Skip what was written: whole pieces, then the front of the next.
        for (auto left = static_cast<std::size_t>(n); left > 0;) {
            const std::size_t taken = std::min(left, next->iov_len);
            next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + taken;
            next->iov_len -= taken;
            left -= taken;
            if (next->iov_len == 0) {
                ++next;
                --count;
            }
        }
    }
    return true;
}

}  // namespace platform::optical
