// The engine's global state and the DeferredQueue of files put aside
// because they did not fit on the diskette in the drive, with the queue's
// own operations. The engine runs an operation on them; the disk dialogs
// and the optical driver's calls read and set them too.
#pragma once

#include "platform/memory.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

enum class TargetKind : std::uint8_t {
    Ordinary = 0,  // a fixed disk or a diskette
    Optical = 1,
};

// The engine's global state. Sizes are 64-bit.
struct EngineState {
    // Files found eligible in this operation, each counted once at its first
    // offer; files offered again from the queue are not counted again.
    int filesProcessed = 0;
    bool sourceIsOptical = false;
    // Kept from one operation to the next: an optical target needs no sector
    // read in prepareTarget.
    TargetKind targetKind = TargetKind::Ordinary;
    // The target medium may have changed: set at the start of each operation,
    // by every critical-error prompt and every disk-full dialog; cleared when
    // checkDrives reads the target's capacity again.
    bool diskChanged = false;
    std::uint64_t targetCapacity = 0;  // 0 = unknown
    // While set, currentAttribute holds the attribute of the file being
    // offered, taken from its directory entry.
    bool attributeKnown = false;
    std::uint16_t currentAttribute = 0;
    // A queued file is offered in the final pass: none may be put aside then.
    bool finalPass = false;
    std::array<std::uint8_t, 512> sectorBuffer{};

    // The file in hand (copy.h): its source path while it is copied (kept
    // when the copy is given up, so the end of a batch run can name it).
    std::string fileInHand;
    std::uint64_t fileSize = 0;
    std::uint64_t targetFree = 0;
    std::uint8_t createAttribute = 0;  // the target's attribute when created
    platform::MemoryBlock copyBuffer;  // made by the first copy, kept
    std::size_t copyPiece = 0;  // bytes moved per read and write
    // The directory most recently made current on the target drive.
    std::string lastTargetDirectory;
    // Files copied whole and their source bytes, over every operation since
    // resetEngine: what a batch run's summary line says it did.
    int filesCopied = 0;
    std::uint64_t bytesCopied = 0;
    // "PATH: reason" for every selected file this operation could not copy
    // (log.h); a batch run that leaves any ends with exit code 2.
    std::vector<std::string> notCopied;
    // "PATH: stored as TARGET" for every file stored under another name than
    // its own (a name the diskette cannot hold), said on the error stream.
    std::vector<std::string> renamed;
    // Failures of the run that are no file's (the archive stamps not saved),
    // said on the error stream; a batch run that has any ends with exit code 2.
    std::vector<std::string> failures;
};

extern EngineState engineState;

// Files put aside because they did not fit on the diskette in the drive.
// Slot order is queue order.
constexpr int kDeferredSlots = 10;

struct DeferredSlot {
    std::string path;  // the source path
    std::uint64_t size = 0;
};

struct DeferredQueue {
    std::array<DeferredSlot, kDeferredSlots> slots{};
    int count = 0;  // slots in use
    int next = 0;  // the next slot to offer
    bool taken = false;  // the file in hand came from the queue
};

extern DeferredQueue deferredQueue;

// The per-run reset before each main menu and each batch command: the queue
// is emptied, the final pass flag and the copied files' tally cleared.
void resetEngine();

// Puts a file aside. True when it is (or stays) queued, false when the queue
// cannot take it (ten are waiting, or the final pass runs).
bool deferFile(const std::string& path, std::uint64_t size);
// The next queued path to offer, or false when nothing is left to offer.
bool takeDeferred(std::string& path);
// Removes the file last taken from the queue; nothing when the file in hand
// did not come from it.
void dropTaken();

}  // namespace engine
