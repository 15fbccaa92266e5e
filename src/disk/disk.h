// The program's layer over the DOS services for everything that touches a
// disk: small operations (free space, attributes, file times, directory
// searches, current directory, sector transfers), the retry protocol that
// turns a hardware error into a question to the user, and the dialog for a
// file that does not fit on the target.
//
// The retry protocol: a DOS call that meets a hardware error comes back
// failed with DOS error 5 after the critical-error handler has recorded the
// error. The caller asks checkCriticalError before acting on the failure; it
// shows the prompt for the recorded error and answers 1 when the user wants
// the same call made again (`retried` below does exactly that). Giving up
// abandons the operation, so checkCriticalError never returns then.
#pragma once

#include "platform/dos/dos.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace disk {

// 0: nothing pending. 1: a hardware error was shown and answered; make the
// failed call again.
int checkCriticalError();

// While one lives, a data error on the drive (0 = A) may leave the file in
// hand out: a version of a disc whose data fails its checksum, or cannot be
// read, is lost, and retrying seldom brings it back. In batch mode the file
// is left out at once; interactively the prompt for the error also offers
// to skip it. Either way checkCriticalError then calls app::skipFile with
// where the disc is damaged. One at a time.
class SkipDamagedFile {
public:
    explicit SkipDamagedFile(int drive);
    ~SkipDamagedFile();
    SkipDamagedFile(const SkipDamagedFile&) = delete;
    SkipDamagedFile& operator=(const SkipDamagedFile&) = delete;
};

// Makes a DOS call and repeats it for as long as checkCriticalError asks.
template <class Call>
auto retried(Call call) -> decltype(call())
{
    for (;;) {
        auto result = call();
        if (checkCriticalError() == 0)
            return result;
    }
}

// Free bytes of a drive (1 = A, 0 = current), retried. Answers 0, or 1 for a
// drive the machine lacks (then `bytes` is left as it was).
int diskFree(int drive, std::uint64_t& bytes);

// True when the drive of that letter holds diskettes (decided by the drive's
// kind, never by its letter).
bool isDisketteDrive(char letter);

// Asks for the free space and drops the answer, so that the platform takes
// note of a changed diskette.
void touchDrive(int drive);

// The attribute of a file or directory, or nothing when it cannot be read.
// The answer is also kept in the engine's currentAttribute (0 on failure).
std::optional<std::uint16_t> getAttributes(const std::string& path);

// Sets the attribute byte. Never asks: a hardware error here is forgotten
// and the attribute stays as it was.
platform::DosError setAttributes(const std::string& path, std::uint8_t attribute);

platform::DosError getFileTime(platform::dos::Handle handle, std::uint16_t& time, std::uint16_t& date);
platform::DosError setFileTime(platform::dos::Handle handle, std::uint16_t time, std::uint16_t date);

// Directory searches fill the current transfer area. Each level of a walk
// keeps a record of its own and makes it current again after calling into
// code that searches too. findFirst and findNext answer 0 when an entry was
// found, 1 when none; callers retry them.
void setTransferArea(platform::dos::SearchRecord& area);
platform::dos::SearchRecord& transferArea();
int findFirst(const std::string& pattern, std::uint8_t mask);
int findNext();

// The size of the entry the path names (files, directories, hidden and
// system entries), 0 when there is none. Retried; the current transfer area
// is left alone.
std::uint64_t existingFileSize(const std::string& path);

// The current drive, 0 = A.
int currentDrive();

// The current directory of a drive (1 = A, 0 = current), without drive and
// leading backslash. Retried.
platform::DosError currentDirectory(std::string& path, int drive);

// 1 when the directory is now current; otherwise "The path name does not
// exist." is shown and the key that closed the message is answered.
int changeDirectory(const std::string& path);

// The count moved, or -1 when DOS refused. Callers retry them.
std::int64_t dosRead(platform::dos::Handle handle, std::span<std::uint8_t> buffer);
std::int64_t dosWrite(platform::dos::Handle handle, std::span<const std::uint8_t> buffer);

// Absolute sector transfers (drive 0 = A): up to three passes of five
// attempts, the drive reset between passes. A disk that still fails ends the
// program with exit code 255 and a message on standard output.
void readSectors(int drive, std::uint32_t count, std::uint64_t first, std::span<std::uint8_t> buffer);
void writeSectors(int drive, std::uint32_t count, std::uint64_t first, std::span<const std::uint8_t> buffer);

// The dialog for a file that does not fit on the target, given the file's
// target path (its source path is engineState.fileInHand). 1: another
// diskette is in place, copy the file again. 0: the
// file was skipped or put aside. Abandons the operation when the user stops.
int handleDiskFull(const std::string& path);
// The target (an optical disc) has no room for the file at the path: puts
// the file aside (0), or, when it cannot be put aside, asks for another disc
// (1 when the user put one in); Esc abandons the operation.
int ConfirmOpticalTargetFull(const std::string& path);

// 1 when the directory ("A:" for a root) or any directory below it holds a
// file, else 0.
int treeHasFiles(const std::string& directory);

}  // namespace disk
