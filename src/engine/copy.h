// The file copy: one selected file from the source drive to the same path on
// the target drive, plainly or through the KRIMP driver, with its statistics
// footer and space gauge; and the file-level operations that talk to the user
// (opening a source, refusing device names, creating the target and the
// directories on its path, the room check).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/dos/file.h"
#include "platform/memory.h"

namespace engine {

// The answer of the room check and of a write that did not go through.
enum class RoomAnswer {
    GoAhead,  // the file fits (a write: everything was written)
    CopyAgain,  // another diskette is in place: copy the whole file again
    Skip,  // the file is skipped or put aside
};

// A file whose first two bytes are these is a compacted (KRIMP) file.
constexpr std::uint8_t kKrimpSignature[2] = {0x06, 0xFF};
// Files of at most this many bytes are stored plainly even in KRIMP form.
constexpr std::uint64_t kSmallestCompactedFile = 1000;

// Copies one file; `path` is the source path as the walk built it or the
// list file named it, possibly with a version suffix. A pending Ctrl-Break
// abandons the operation before the file is touched.
void copyFile(const std::string& path);

// The target drive as DOS numbers it for diskFree (1 = A).
int targetDriveNumber();

// The target path of a source path: the version suffix cut off and the
// target drive's letter in place of the source's.
std::string targetPathOf(const std::string& sourcePath);

// Whether the file in hand (engineState.fileSize) fits on the target; asks
// the disk-full dialog when it does not.
RoomAnswer checkRoom(const std::string& targetPath, bool viaCodec);

// True when the open name is a DOS device (CON, PRN, ...): closes it, says
// so, and the file is skipped; Esc abandons the operation.
bool rejectDevice(platform::dos::File& file, const std::string& path);

// A block of `size` bytes from the platform's allocation layer (which tests
// can give a budget). When there is no memory: "Memory full - exit program
// immediately.", a key, and the operation is abandoned; it never returns an
// empty block.
platform::MemoryBlock allocOrFail(std::size_t size);

// Polled before each file: when Ctrl-Break was pressed, clears the flag,
// says so, waits for a key and abandons the operation.
void checkBreak();

// The copy buffer: as large as memory allows, up to 65024 bytes.
void allocateCopyBuffer();

// Makes the target file's directory current on the target drive, unless it
// already is.
void enterTargetDirectory(const std::string& targetPath);

// The attribute a target is created with: the source's, without the archive bit.
std::uint8_t targetAttribute(std::uint16_t sourceAttribute);

// Sets createAttribute from the attribute (without the archive bit) and, in
// a Backup from a drive that is not optical, writes it to the source, which
// clears the source's archive bit.
void finishAttributes(const std::string& sourcePath, std::uint16_t attribute);

// Reads up to buffer.size() bytes; 0 at the end of the file. A source that
// cannot be read is reported and the operation abandoned.
std::size_t readChunk(platform::dos::Handle handle, std::span<std::uint8_t> buffer, const std::string& sourcePath);

// Writes the whole buffer; false when the target took less (a full disk).
bool writeChunk(platform::dos::Handle target, std::span<const std::uint8_t> buffer);

// Opens a file for reading. A file that cannot be opened is reported and the
// operation abandoned.
platform::dos::File openForRead(const std::string& path);
// Opens a source file for reading. One the host does not let the program
// read (no permission) is reported as not copied and skipped: nothing. Any
// other failure is reported and the operation abandoned.
std::optional<platform::dos::File> openSource(const std::string& path);

// Creates the target file with engineState.createAttribute, making the
// directories on its path, replacing a read-only file of that name. When a
// directory holds the name the user types another name, which replaces the
// path's last component. Nothing when the file is to be skipped.
std::optional<platform::dos::File> createTarget(std::string& targetPath);

// Makes every directory on the path, without its last component. False when
// the file is to be skipped.
bool makeDirectories(const std::string& path);

enum class MakeDirectoryResult {
    Done,  // made, or already there
    StartAgain,  // another diskette is in place: make every directory again
    GiveUp,  // the file is skipped
};
MakeDirectoryResult makeDirectory(const std::string& directory, const std::string& filePath);

}  // namespace engine
