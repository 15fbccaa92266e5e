// An open file of a fixed disk, and the DOS answer to a host failure.
#pragma once

#include "platform/dos_time.h"
#include "platform/drive.h"
#include "platform/unique_fd.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A host failure (errno) as DOS would answer it. `missing` is the answer for
// a name that does not exist; `writing` chooses write fault or read fault
// for EIO.
Status hostFailure(int error, DosError missing, bool writing);

// The temporary name a created file may have beside its target:
// ".qelv-PID-N" with the suffix (".tmp", or ".new" where the host makes no
// nameless file). Such names are never in the DOS view; those of a process
// that no longer runs are removed at the next create in their folder.
std::string temporaryName(int attempt, std::string_view suffix);
// True for a name of that form.
bool isTemporaryName(std::string_view name);
// True for one of a process that no longer runs.
bool isStaleTemporaryName(std::string_view name);

// Where a created file goes when it is closed. It is written without a name
// (or under a temporary one where the host cannot make a nameless file) and
// linked to its name only when it is closed, so that a copy that fails, is
// given up or is killed leaves the file it would have replaced, or no file.
struct PendingName {
    std::shared_ptr<const UniqueFd> directory;  // the folder, an O_PATH descriptor (the drive may keep it too)
    std::string name;
    std::string temporary;  // the file's temporary name, when it has one
    std::optional<struct stat> replaced;  // the file it replaces: its mode and owner go over
};

// A regular file opened on the host. A time set takes effect at close, and
// a file created read-only becomes read-only at close, as DOS does both. A
// created file that is never closed, or is discarded, leaves nothing.
//
// The file keeps its DOS position and size itself and moves data with
// pread and pwrite: a seek, the size and the time of an unwritten file are
// answered without asking the host. `opened` is an existing file's status
// when it was opened; none for a file made new or empty.
class HostFile final : public OpenFile {
public:
    HostFile(UniqueFd fd, const std::optional<struct stat>& opened, bool writable, bool readOnlyOnClose,
             std::optional<PendingName> pending = {});
    ~HostFile() override;

    Status read(std::span<std::uint8_t> buffer, std::size_t& moved) override;
    Status write(std::span<const std::uint8_t> buffer, std::size_t& moved) override;
    Status seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position) override;
    Status getTime(std::uint16_t& time, std::uint16_t& date) override;
    Status setTime(std::uint16_t time, std::uint16_t date) override;
    std::optional<HostMeta> hostMeta() override;
    Status setHostMeta(const HostMeta& meta) override;
    Status close() override;
    Status discard() override;

private:
    Status linkIntoPlace();

    UniqueFd fd_;
    bool writable_;
    bool readOnlyOnClose_;
    std::uint64_t position_ = 0;
    std::uint64_t size_;  // as last known: at the open, then as this handle grew or cut it
    timespec modified_;  // the time at the open
    mode_t mode_;  // the permission bits at the open
    bool written_;  // since the open: the host has the time
    std::optional<PackedDateTime> pendingTime_;
    std::optional<HostMeta> pendingMeta_;
    std::optional<PendingName> pending_;
};

}  // namespace platform
