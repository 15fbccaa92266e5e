// An owned DOS handle. The DOS services number their files (dos.h); a
// program that holds such a number by hand loses it to the first exception
// between its open and its close, and an operation abandoned in the middle
// of a copy is such an exception. A File gives its handle back on every
// path out of its owner's scope.
#pragma once

#include "platform/dos/dos.h"

#include <cstdint>
#include <string>

namespace platform::dos {

// Goes the way DOS would end it had the program let it go: a file opened is
// closed; a file created and not yet closed is discarded, so that a copy
// given up never becomes the file it would have replaced (nor a new
// version). close and discard end it earlier, with DOS's answer.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool isOpen() const { return handle_ >= 0; }
    // The DOS handle, for the calls that take one; it stays this File's.
    Handle handle() const { return handle_; }

    // Closes the file (dos::close: a created one is kept). The handle is
    // gone whatever the answer, as in DOS; InvalidHandle when none is open.
    DosError close();
    // Closes the file without keeping what was written (dos::discard).
    DosError discard();

private:
    friend DosError open(const std::string& path, OpenMode mode, File& file);
    friend DosError create(const std::string& path, std::uint8_t attribute, File& file);
    File(Handle handle, bool created) : handle_(handle), created_(created) { }
    void letGo();

    Handle handle_ = -1;
    bool created_ = false;
};

// dos::open and dos::create into an owned handle. On success the file takes
// the new handle, letting go of any it held; on failure it is left as it
// was.
DosError open(const std::string& path, OpenMode mode, File& file);
DosError create(const std::string& path, std::uint8_t attribute, File& file);

}  // namespace platform::dos
