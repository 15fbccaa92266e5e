#include "patch/input_file.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace patch {

namespace {

// Why a file of that type is no settings file; empty for a regular file.
std::string typeRefusal(mode_t mode)
{
    if (S_ISREG(mode))
        return "";
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    const char* what = S_ISFIFO(mode) ? "a FIFO" : S_ISSOCK(mode) ? "a socket" : "a device";
    return std::string("not a regular file (") + what + ")";
}

}  // namespace

InputFile readInputFile(const std::string& name, std::size_t largest)
{
    InputFile file;
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    const platform::UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status { };
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
        file.opened = fd.valid();
        file.refusal = std::strerror(errno);
        return file;
    }
    file.opened = true;
    file.refusal = typeRefusal(status.st_mode);
    if (!file.refusal.empty())
        return file;
    // One byte more than the largest tells a file that is too large.
    file.bytes.resize(largest + 1);
    std::size_t got = 0;
    while (got < file.bytes.size()) {
        const ssize_t n = ::read(fd.get(), file.bytes.data() + got, file.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            file.refusal = std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    file.bytes.resize(got);
    if (file.refusal.empty() && got > largest)
        file.refusal = "larger than " + std::to_string(largest) + " bytes, more than such a file holds";
    if (!file.refusal.empty())
        file.bytes.clear();
    return file;
}

}  // namespace patch
