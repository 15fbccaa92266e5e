/*
 * Provides the driver's host on POSIX files. An output is written under a temporary name beside
 * its target, and the target is touched only when keepOutput flushes that file and renames it;
 * discardOutput, the destructor or a new createTarget removes it instead. The temporary name is
 * held twice, in the host and in a static buffer that the signal handler can read, and the two are
 * set and cleared together. Failures are written to the error stream, and the fatal ones leave by
 * throwing Stop.
 */
#include "krimp/file_host.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace krimp {

namespace {

// Owns the descriptor and closes it once, hence no copies. It writes its last error into the host,
// so the host must outlive it.
class PosixFile : public HostFile {
public:
    PosixFile(int fd, FileHost& host) : fd_(fd), host_(host) { }
    ~PosixFile() override { ::close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    // Reads on until the buffer is full or the file ends, so a count below the buffer size means
    // end of file. An error gives -1 even if some bytes had already arrived.
    std::int64_t read(std::span<std::uint8_t> buffer) override
    {
        std::size_t got = 0;
        while (got < buffer.size()) {
            const ssize_t n = ::read(fd_, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return -1;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(got);
    }

    std::int64_t write(std::span<const std::uint8_t> data) override
    {
        std::size_t put = 0;
        while (put < data.size()) {
            const ssize_t n = ::write(fd_, data.data() + put, data.size() - put);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                // A full disk or quota is no error here: the short count tells the caller, and 0
                // in lastWriteError makes handleDiskFull report a lack of space. Other errors keep
                // their number and return -1.
                if (errno == ENOSPC || errno == EDQUOT) {
                    host_.lastWriteError = 0;
                    break;
                }
                host_.lastWriteError = errno;
                return -1;
            }
            put += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(put);
    }

    std::uint64_t size() override
    {
        struct stat status { };
        return ::fstat(fd_, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    }

    std::optional<FileStamp> getTime() override
    {
        struct stat status { };
        if (::fstat(fd_, &status) != 0) {
            return std::nullopt;
        }
        return stampOfTime(status.st_mtime);
    }

    bool setTime(FileStamp stamp) override
    {
        // The first entry is the access time, which is left alone; the second is the modification
        // time.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(timeOfStamp(stamp)), 0}};
        return ::futimens(fd_, times) == 0;
    }

private:
    int fd_;
    FileHost& host_;
};

// "out" gives ".", "/out" gives "/" and "a/b/out" gives "a/b".
std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file of that type is no input or output; empty for a regular file.
std::string typeRefusal(mode_t mode)
{
    if (S_ISREG(mode)) {
        return "";
    }
    if (S_ISDIR(mode)) {
        return std::strerror(EISDIR);
    }
    // Only a mode from lstat can be a link, so this case arises for outputs; an opened input shows
    // the type of the file the link leads to.
    if (S_ISLNK(mode)) {
        return std::strerror(ELOOP);
    }
    const char* what = S_ISFIFO(mode) ? "a FIFO" : S_ISSOCK(mode) ? "a socket" : "a device";
    return std::string("not a regular file (") + what + ")";
}

// The temporary name of the output being made, for the end signals'
// handler: the name is complete whenever unfinishedOutputSet is 1.
char unfinishedOutput[PATH_MAX];
volatile std::sig_atomic_t unfinishedOutputSet = 0;

void setUnfinishedOutput(const std::string& temporary)
{
    // The flag drops before the name changes, so a signal during the copy finds it at 0 and does
    // not unlink a half-written name. A name that does not fit with its closing zero is not
    // recorded.
    unfinishedOutputSet = 0;
    if (temporary.empty() || temporary.size() >= sizeof unfinishedOutput) {
        return;
    }
    std::memcpy(unfinishedOutput, temporary.c_str(), temporary.size() + 1);
    unfinishedOutputSet = 1;
}

// The signal is blocked while its handler runs, so the raised one is delivered on return. With the
// default action restored, it ends the process with that signal as the visible cause.
void removeUnfinishedOutput(int signal)
{
    if (unfinishedOutputSet) {
        ::unlink(unfinishedOutput);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The temporary name of an output: hidden, in the output's own folder, so
// that the rename stays on one file system.
std::string temporaryNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // "out/a.txt" gives "out/.a.txt.krimp-XXXXXX". The six X must stay last, because mkostemp
    // replaces them in place.
    return folder + "." + name + ".krimp-XXXXXX";
}

// The mode a new file of this process gets.
mode_t createdMode()
{
    // The mask can be read only by setting it, so the second call puts it back. A mask of 022
    // gives mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void removeUnfinishedOutputOnEndSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        struct sigaction previous { };
        // A signal that the process was started to ignore, as nohup does with SIGHUP, stays
        // ignored.
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action { };
        action.sa_handler = removeUnfinishedOutput;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// Packs local time, with seconds halved to fit 5 bits: 13:45:31 becomes 13 << 11 | 45 << 5 | 15 =
// 28079 and comes back as 13:45:30. The year has 7 bits counted from 1980, so times outside 1980
// to 2107 are pinned to the nearest end.
FileStamp stampOfTime(std::int64_t secondsSinceEpoch)
{
    const time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    struct tm local { };
    if (::localtime_r(&seconds, &local) == nullptr || local.tm_year + 1900 < 1980) {
        return {0, 1 << 5 | 1};  // 1980-01-01 00:00:00
    }
    if (local.tm_year + 1900 > 2107) {
        return {23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31};  // 2107-12-31 23:59:58
    }
    return {static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2),
            static_cast<std::uint16_t>((local.tm_year + 1900 - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday)};
}

// Fields out of range are left to mktime, which carries them over: a date of 0 is month 0, day 0
// of 1980 and becomes 30 November 1979.
std::int64_t timeOfStamp(FileStamp stamp)
{
    struct tm local { };
    local.tm_year = (stamp.date >> 9) + 1980 - 1900;
    local.tm_mon = (stamp.date >> 5 & 0x0F) - 1;
    local.tm_mday = stamp.date & 0x1F;
    local.tm_hour = stamp.time >> 11;
    local.tm_min = stamp.time >> 5 & 0x3F;
    local.tm_sec = (stamp.time & 0x1F) * 2;
    // The stamp does not record daylight saving, so mktime works it out for that date.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(::mktime(&local));
}

FileHost::~FileHost()
{
    discardOutput();
}

void FileHost::complain(const std::string& what, const std::string& path, int error)
{
    complain(what, path, std::string(std::strerror(error)));
}

void FileHost::complain(const std::string& what, const std::string& path, const std::string& reason)
{
    errors_ << "krimp: " << what << " " << path << ": " << reason << "\n";
}

std::unique_ptr<HostFile> FileHost::openInput(const std::string& path)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        complain("cannot open", path, errno);
        return nullptr;
    }
    struct stat status { };
    // The reason becomes text before the close below can change errno.
    const std::string refusal = ::fstat(fd, &status) == 0 ? typeRefusal(status.st_mode) : std::strerror(errno);
    if (!refusal.empty()) {
        ::close(fd);
        complain("cannot open", path, refusal);
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd, *this);
}

// A link counts as there, wherever it leads: the output is never written
// through one.
bool FileHost::exists(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

// Unlike exists, this follows links, so an output that is a link to the input counts as the same
// file. If either path cannot be examined the answer is false.
bool FileHost::sameFile(const std::string& first, const std::string& second)
{
    struct stat a { };
    struct stat b { };
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// A symbolic link at the output is never followed, and a read-only file is
// never replaced, even by a user whom the host would let write it (root).
// A file that is replaced passes its mode on.
std::unique_ptr<HostFile> FileHost::createTarget(std::string& path)
{
    // The host tracks one output at a time. An earlier one not yet passed to keepOutput is deleted
    // here, which also clears up after an attempt that is being repeated.
    discardOutput();
    struct stat status { };
    mode_t mode = createdMode();
    if (::lstat(path.c_str(), &status) == 0) {
        const std::string refusal = typeRefusal(status.st_mode);
        if (!refusal.empty()) {
            complain("cannot create", path, refusal);
            return nullptr;
        }
        // The rename needs write permission on the folder only, so the file's own owner-write bit
        // has to be tested here.
        if ((status.st_mode & S_IWUSR) == 0) {
            complain("cannot create", path, EACCES);
            return nullptr;
        }
        // The file type bits are cut off: 0100640 leaves 0640.
        mode = status.st_mode & 07777;
    }
    std::string temporary = temporaryNameOf(path);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        complain("cannot create", path, errno);
        return nullptr;
    }
    // The names are recorded before the mode is set, so that discardOutput can remove the file if
    // fchmod fails.
    outputTemporary_ = temporary;
    outputPath_ = path;
    setUnfinishedOutput(outputTemporary_);
    // mkostemp creates the file with mode 0600, whatever the target should have.
    if (::fchmod(fd, mode) != 0) {
        complain("cannot create", path, errno);
        ::close(fd);
        discardOutput();
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd, *this);
}

// Removes only the unfinished output, matched by the exact path text. An existing file at that
// path stays, as does an output already kept.
void FileHost::remove(const std::string& path)
{
    if (path == outputPath_) {
        discardOutput();
    }
}

bool FileHost::keepOutput()
{
    if (outputTemporary_.empty()) {
        return false;
    }
    // The data reaches the disk before the name does: a crash after the
    // rename must not leave an empty file in place of the old one.
    const int fd = ::open(outputTemporary_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    // Saved at once, because the close may overwrite it. If the flush succeeded, the message uses
    // the errno of the rename instead.
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    // On failure the names stay set, so discardOutput or the destructor can still delete the
    // temporary file.
    if (!flushed || ::rename(outputTemporary_.c_str(), outputPath_.c_str()) != 0) {
        complain("cannot write", outputPath_, flushed ? errno : error);
        return false;
    }
    // Cleared only after the rename: a signal just before this finds no file under the temporary
    // name and leaves the new target in place.
    setUnfinishedOutput("");
    outputTemporary_.clear();
    outputPath_.clear();
    return true;
}

void FileHost::discardOutput()
{
    setUnfinishedOutput("");
    if (!outputTemporary_.empty()) {
        ::unlink(outputTemporary_.c_str());
    }
    outputTemporary_.clear();
    outputPath_.clear();
}

std::uint64_t FileHost::diskFree(const std::string& path)
{
    struct statvfs status { };
    // The folder is asked, since the output itself may not exist yet. The count is of blocks open
    // to ordinary users, so 1000 blocks of 4096 bytes give 4096000. An unknown amount counts as
    // unlimited, so the job is not held back.
    if (::statvfs(directoryOf(path).c_str(), &status) != 0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

// A host folder has no medium to change.
void FileHost::touchDrive(const std::string&)
{ }

int FileHost::handleDiskFull(const std::string& path)
{
    complain("cannot write", path, lastWriteError != 0 ? lastWriteError : ENOSPC);
    return 0;
}

// Memory comes from the C++ heap; the driver notices a failed allocation itself.
bool FileHost::reserveMemory(std::size_t)
{
    return true;
}

void FileHost::errorStream(const std::string& text)
{
    errors_ << text << std::flush;
}

void FileHost::memoryFull()
{
    errors_ << "Memory full - exit program immediately.\n";
    // Stop is not a Recovery, so it passes through KrimpFile's catch and ends the job with no
    // further attempt.
    throw Stop{kFailed};
}

void FileHost::noMemoryForKrimp()
{
    errors_ << "No memory for krimp option\n";
    throw Stop{kFailed};
}

// Prints nothing, because the driver has already written the reason to errorStream.
void FileHost::refuseArguments()
{
    throw Stop{kRefused};
}

}  // namespace krimp
