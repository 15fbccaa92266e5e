#include "platform/optical/image_io.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace platform::optical {

namespace {

constexpr std::size_t kMaxPieces =
    6;  // a Data header, its bytes, a Version header and payload, a HostMeta header and payload

// Gathers the pieces that hold bytes into vectors; false (EINVAL) when they
// are more than it takes.
template <typename Piece>
bool gather(std::initializer_list<Piece> pieces, std::array<iovec, kMaxPieces>& vectors, std::size_t& count)
{
    count = 0;
    if (pieces.size() > vectors.size()) {
        errno = EINVAL;
        return false;
    }
    for (const auto& piece : pieces)
        if (!piece.empty())
            vectors[count++] = {const_cast<std::uint8_t*>(piece.data()), piece.size()};
    return true;
}

// Moves all the vectors' bytes from the offset with the vectored call (preadv
// or pwritev), going on after a short count; false on an error or an end of
// file before the last byte (errno EIO).
template <typename Transfer>
bool transferFully(Transfer transfer, int fd, std::uint64_t offset, iovec* next, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = transfer(fd, next, static_cast<int>(count), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        offset += static_cast<std::uint64_t>(n);
        // Skip what was moved: whole pieces, then the front of the next.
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

bool readFully(int fd, std::uint64_t offset, std::initializer_list<std::span<std::uint8_t>> pieces)
{
    std::array<iovec, kMaxPieces> vectors{};
    std::size_t count = 0;
    return gather(pieces, vectors, count) && transferFully(::preadv, fd, offset, vectors.data(), count);
}

bool writeFully(int fd, std::uint64_t offset, std::initializer_list<std::span<const std::uint8_t>> pieces)
{
    std::array<iovec, kMaxPieces> vectors{};
    std::size_t count = 0;
    return gather(pieces, vectors, count) && transferFully(::pwritev, fd, offset, vectors.data(), count);
}

}  // namespace platform::optical
