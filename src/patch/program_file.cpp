#include "patch/program_file.h"

#include "platform/console.h"
#include "platform/signals.h"
#include "state/critical.h"
#include "state/give_up.h"
#include "ui/color_table.h"
#include "ui/message_table.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace patch {

namespace {

// A marker's search text: the table's bytes up to the terminator.
std::string_view upTo(std::string_view tableBytes, char terminator)
{
    // Without a terminator find gives npos, and the whole table becomes the marker.
    return tableBytes.substr(0, tableBytes.find(terminator));
}

// The whole of a file, read from its start; false on a read error.
bool readWhole(int fd, std::string& out)
{
    out.clear();
    char chunk[65536];
    off_t at = 0;
    for (;;) {
        // pread takes its own offset, so the descriptor's file position stays where the seeks and
        // writes left it.
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
}

bool writeWhole(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // A write may take only part of the data, so the loop goes on with the rest. A result of 0
        // counts as failure, or the loop could spin forever.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

constexpr std::size_t kAbsent = std::string_view::npos;

// Where each marker first occurs in bytes, and whether it occurs there only.
struct MarkerPlace {
    std::size_t first = kAbsent;
    bool once = false;
};

MarkerPlace placeOf(std::string_view marker, std::string_view bytes)
{
    MarkerPlace place;
    const std::size_t hit = SearchBytes(marker, bytes.data(), bytes.size());
    if (hit == 0)
        return place;
    // SearchBytes counts from 1, so a hit of 1 means offset 0.
    place.first = hit - 1;
    // The second search starts one byte after the first hit, not after the whole marker, so that
    // an overlapping repeat is found too.
    const std::size_t rest = place.first + 1;
    place.once = SearchBytes(marker, bytes.data() + rest, bytes.size() - rest) == 0;
    return place;
}

std::array<std::string_view, 6> allMarkers()
{
    return {menusMarker(), indexLettersMarker(), helpMarker(), messagesMarker(), answerLettersMarker(), colourMarker()};
}

[[noreturn]] void failSeek()
{
    failPatch("Seek failed to start of file\n");
}

[[noreturn]] void failMissingMarker(std::string_view pattern)
{
    failPatch("NLS marker not found translation process canceled\nthe marker is =>" + std::string(pattern) + "\n");
}

bool openForReading(ProgramFile& program)
{
    program.fd.reset(::open(program.path.c_str(), O_RDONLY | O_CLOEXEC));
    return program.fd.valid() && ::fstat(program.fd.get(), &program.status) == 0 && S_ISREG(program.status.st_mode);
}

int lockExclusive(int fd, int flags)
{
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | flags)) != 0 && errno == EINTR) {
    }
    return result;
}

// Waits for the lock; an end request before or during the wait ends the
// run. The end signals would otherwise let the wait go on.
void waitForLock(const ProgramFile& program)
{
    const platform::EndSignalsInterrupt interruptible;
    for (;;) {
        endPatchIfRequested(program.path);
        if (::flock(program.fd.get(), LOCK_EX) == 0 || errno != EINTR)
            return;
    }
}

// Every patch run holds a lock on the program's file until its copy has
// replaced the file: two runs at the same moment (/NLS and /COLOR) would
// otherwise both copy the old file, and the second rename would undo the
// first change. The lock belongs to the file a run opened; when another run
// replaced it while this one waited, the run locks the new file instead.
void lockProgramFile(ProgramFile& program)
{
    bool told = false;
    for (;;) {
        if (lockExclusive(program.fd.get(), LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                const int error = errno;
                platform::printAfterScreen(stderr, "qelvoran: cannot lock " + program.path + ": " +
                                                       std::strerror(error) +
                                                       "; a patch run at the same moment could undo this one\n");
                return;
            }
            if (!told)
                platform::printAfterScreen(stderr,
                                           "qelvoran: waiting for another patch of " + program.path + " to end\n");
            told = true;
            waitForLock(program);
        }
        struct stat now { };
        if (::stat(program.path.c_str(), &now) == 0 && now.st_dev == program.status.st_dev &&
            now.st_ino == program.status.st_ino)
            return;
        if (!openForReading(program))
            failPatch("Program File QELVORAN.EXE not found\n");
    }
}

}  // namespace

void endPatchIfRequested(const std::string& programPath)
{
    int signal = platform::endRequest();
    if (signal == 0 && disk::breakRequested)
        signal = SIGINT;
    if (signal == 0)
        return;
    const std::string why = signal == platform::kTerminalLost
                                ? "the terminal went away"
                                : "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    platform::printAfterScreen(stderr, "qelvoran: " + why + "; " + programPath + " is unchanged.\n");
    app::exitProgram(signal == platform::kTerminalLost ? 1 : 128 + signal);
}

void failPatch(std::string_view text)
{
    platform::printAfterScreen(stdout, text);
    app::exitProgram(255);
}

std::size_t SearchBytes(std::string_view pattern, const char* buffer, std::size_t count)
{
    // Besides refusing an empty pattern, this keeps the subtraction below from wrapping around
    // when the buffer is shorter than the pattern.
    if (pattern.empty() || pattern.size() > count)
        return 0;
    // After a partial match the scan goes on at the byte after the hit, not
    // after the mismatch: a marker right behind a partial one ("NNLS-...")
    // must still be found.
    const std::size_t lastStart = count - pattern.size();
    for (std::size_t i = 0; i <= lastStart; ++i) {
        // The result is the position counted from 1, which frees 0 to mean not found: "LS" in
        // "NLS" gives 2.
        if (buffer[i] == pattern[0] && std::memcmp(buffer + i + 1, pattern.data() + 1, pattern.size() - 1) == 0)
            return i + 1;
    }
    return 0;
}

std::string_view menusMarker()
{
    return upTo(ui::menusSectionBytes(), '\0');
}
std::string_view indexLettersMarker()
{
    return upTo(ui::indexLettersBytes(), '>');
}
std::string_view helpMarker()
{
    return upTo(ui::helpSectionBytes(), '\0');
}
std::string_view messagesMarker()
{
    return upTo(ui::messagesSectionBytes(), '\0');
}
std::string_view answerLettersMarker()
{
    return upTo(ui::answerLettersBytes(), '>');
}
std::string_view colourMarker()
{
    return upTo(ui::colorTableBytes(), '\0');
}

namespace {

// A patch killed before its rename leaves its copy, as large as the
// program: the copies of this user's earlier runs go before a new one is
// made.
void removeStaleCopies(const std::filesystem::path& folder, const std::string& prefix)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        struct stat st { };
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && ::lstat(entry.path().c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(entry.path().c_str());
    }
}

}  // namespace

ProgramFile OpenProgramFile(const std::string& programPath)
{
    ProgramFile program;
    std::error_code error;
    program.path = std::filesystem::canonical(programPath, error).string();
    if (error || !openForReading(program))
        failPatch("Program File QELVORAN.EXE not found\n");
    lockProgramFile(program);
    return program;
}

ProgramCopy::ProgramCopy(const ProgramFile& program) : programPath_(program.path)
{
    std::string bytes;
    if (!readWhole(program.fd.get(), bytes))
        fail("Cannot read " + programPath_);
    for (std::string_view marker : allMarkers())
        markerPlaces_.push_back(placeOf(marker, bytes).first);

    const std::filesystem::path path(programPath_);
    const std::string copyPrefix = "." + path.filename().string() + ".patch-";
    removeStaleCopies(path.parent_path(), copyPrefix);
    std::string copyPath = (path.parent_path() / (copyPrefix + "XXXXXX")).string();
    fd_.reset(::mkostemp(copyPath.data(), O_CLOEXEC));
    if (fd_.valid()) {
        copyName_.path = copyPath;
    } else {
        const int error = errno;
        failPatch("Cannot write the patched program beside " + programPath_ + ": " + std::strerror(error) +
                  "\nThe folder must be writable by you; " + programPath_ + " is unchanged.\n");
    }
    const struct stat& status = program.status;
    // The owner first: changing it clears the set-user and set-group bits.
    if (::fchown(fd_.get(), status.st_uid, status.st_gid) != 0)
        fail("Cannot give the patched copy the owner of " + programPath_);
    if (::fchmod(fd_.get(), status.st_mode & 07777) != 0 || !writeWhole(fd_.get(), bytes.data(), bytes.size()))
        fail("Cannot write the patched copy of " + programPath_);
}

void ProgramCopy::fail(const std::string& what) const
{
    const int error = errno;
    failPatch(what + ": " + std::strerror(error) + "\n" + programPath_ + " is unchanged.\n");
}

ProgramCopy::CopyName::~CopyName()
{
    if (!path.empty())
        ::unlink(path.c_str());
}

bool ProgramCopy::seek(std::size_t offset)
{
    return ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// Reads on until the buffer is full or the file ends, so a short count means the end of the file;
// FindMarker relies on that.
std::size_t ProgramCopy::read(char* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd_.get(), buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("Cannot read the patched copy of " + programPath_);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void ProgramCopy::write(const char* data, std::size_t size)
{
    if (!writeWhole(fd_.get(), data, size))
        fail("Cannot write the patched copy of " + programPath_);
}

void ProgramCopy::replaceProgram()
{
    if (::fsync(fd_.get()) != 0)
        fail("Cannot write the patched copy of " + programPath_);
    std::string bytes;
    if (!readWhole(fd_.get(), bytes))
        fail("Cannot read the patched copy of " + programPath_);
    const std::array<std::string_view, 6> markers = allMarkers();
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const MarkerPlace place = placeOf(markers[i], bytes);
        if (!place.once || place.first != markerPlaces_[i])
            failPatch("The patched copy would not work: the marker " + std::string(markers[i]) +
                      " is no longer there once, at its place.\n" + programPath_ + " is unchanged.\n");
    }
    endPatchIfRequested(programPath_);
    if (::rename(copyName_.path.c_str(), programPath_.c_str()) != 0)
        fail("Cannot replace " + programPath_);
    copyName_.path.clear();
    // The rename itself reaches the disk with the folder.
    const platform::UniqueFd folder(
        ::open(std::filesystem::path(programPath_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
}

// Searches the file buffer by buffer and leaves it positioned one byte behind the marker. Does not
// return when the marker is missing.
void FindMarker(SearchBuffer& buffer, std::string_view pattern, ProgramCopy& file)
{
    if (!file.seek(0))
        failSeek();
    std::size_t base = 0;
    for (;;) {
        const std::size_t got = file.read(buffer.data(), buffer.size());
        if (got == 0)
            failMissingMarker(pattern);
        if (const std::size_t hit = SearchBytes(pattern, buffer.data(), got)) {
            // hit counts from 1, and the last 1 steps over the terminator: a 12-byte marker at
            // offset 1000 gives hit 1001 in the first buffer and position 1013.
            if (!file.seek(base + hit - 1 + pattern.size() + 1))
                failSeek();
            return;
        }
        if (got < buffer.size())
            failMissingMarker(pattern);
        // Steps back by the marker's length so that one split between two buffers is whole in the
        // next. With a 4096-byte buffer and a 12-byte marker, the second read would start at 4084.
        base += got - pattern.size();
        if (!file.seek(0) || !file.seek(base))
            failSeek();
    }
}

}  // namespace patch
