// An open file of a fixed disk, and the DOS answer to a host failure.
#pragma once

#include "platform/drive.h"
#include "platform/dos/dos_time.h"
#include "platform/host/unique_fd.h"

#include <optional>

namespace platform {

// A host failure (errno) as DOS would answer it. `missing` is the answer for
// a name that does not exist; `writing` chooses write fault or read fault
// for EIO.
Status hostFailure(int error, DosError missing, bool writing);

// A regular file opened on the host. A time set takes effect at close, and
// a file created read-only becomes read-only at close, as DOS does both.
class HostFile final : public OpenFile {
public:
    HostFile(UniqueFd fd, bool writable, bool readOnlyOnClose);
    ~HostFile() override;

    Status read(std::span<std::uint8_t> buffer, std::size_t& moved) override;
    Status write(std::span<const std::uint8_t> buffer, std::size_t& moved) override;
    Status seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position) override;
    Status getTime(std::uint16_t& time, std::uint16_t& date) override;
    Status setTime(std::uint16_t time, std::uint16_t date) override;
    Status close() override;

private:
    UniqueFd fd_;
    bool writable_;
    bool readOnlyOnClose_;
    std::optional<PackedDateTime> pendingTime_;
};

}  // namespace platform
