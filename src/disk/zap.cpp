// Zapping a diskette: its file allocation tables and root directory are
// emptied in place; the boot sector, the data area and the bad-cluster marks
// stay as they were.
#include "disk/format.h"

#include "disk/disk.h"
#include "disk/texts.h"
#include "state/critical.h"

#include "platform/dos/dos.h"
#include "platform/little_endian.h"
#include "platform/machine/machine.h"
#include "state/settings.h"
#include "ui/message_table.h"
#include "ui/shadow_screen.h"
#include "ui/windows.h"

#include <vector>

namespace disk {

namespace {

constexpr std::uint32_t kMaxZappableBytes = 5'000'000;
// DOS tells FAT12 from FAT16 by the cluster count alone.
constexpr std::uint32_t kMaxFat12Clusters = 4084;
constexpr std::uint16_t kBadCluster = 0xFF7;

// Sector transfers repeat on their own and end the program when a sector
// stays unreadable; a hardware error still pending from an earlier call is
// answered before going on.
void readSectorsRetried(int drive, std::uint32_t count, std::uint64_t first, std::span<std::uint8_t> buffer)
{
    retried([&] {
        readSectors(drive, count, first, buffer);
        return 0;
    });
}

void writeSectorsRetried(int drive, std::uint32_t count, std::uint64_t first, std::span<const std::uint8_t> buffer)
{
    retried([&] {
        writeSectors(drive, count, first, buffer);
        return 0;
    });
}

// Everything the platform holds for the drive reaches the medium, and the
// drive is read afresh afterwards.
void flushAndReset(int drive)
{
    platform::dos::flushBuffers();
    platform::resetDrive(drive);
}

}  // namespace

BootParameters readBootParameters(std::span<const std::uint8_t, kSectorSize> sector)
{
    BootParameters boot;
    for (std::size_t i = 0; i < boot.oemName.size(); ++i)
        boot.oemName[i] = sector[i];
    boot.bytesPerSector = platform::readLe16(sector, 11);
    boot.sectorsPerCluster = sector[13];
    boot.reservedSectors = platform::readLe16(sector, 14);
    boot.fatCount = sector[16];
    boot.rootEntries = platform::readLe16(sector, 17);
    boot.totalSectors = platform::readLe16(sector, 19);
    boot.mediaByte = sector[21];
    boot.sectorsPerFat = platform::readLe16(sector, 22);
    return boot;
}

bool IsZappable(const BootParameters& boot)
{
    if (boot.reservedSectors == 0)
        return false;
    if (std::uint32_t{boot.bytesPerSector} * boot.totalSectors > kMaxZappableBytes)
        return false;
    // Beyond the two classic conditions: a boot sector whose geometry does
    // not describe a FAT12 diskette of 512-byte sectors would make the zap
    // write outside the tables it means to clear.
    if (boot.bytesPerSector != kSectorSize || boot.sectorsPerCluster == 0 || boot.fatCount == 0 ||
        boot.sectorsPerFat == 0 || boot.firstDataSector() >= boot.totalSectors)
        return false;
    const std::uint32_t clusters = (boot.totalSectors - boot.firstDataSector()) / boot.sectorsPerCluster;
    return clusters <= kMaxFat12Clusters;
}

void ClearFat12(std::span<std::uint8_t> fat)
{
    // Entry i lies at byte i * 3 / 2: an even entry in the low 12 bits of its
    // two bytes, an odd one in the high 12 bits.
    for (std::size_t entry = 2;; ++entry) {
        const std::size_t offset = entry * 3 / 2;
        if (offset + 1 >= fat.size())
            break;
        std::uint8_t& low = fat[offset];
        std::uint8_t& high = fat[offset + 1];
        if (entry % 2 == 0) {
            if ((low | (high & 0x0F) << 8) != kBadCluster) {
                low = 0;
                high &= 0xF0;
            }
        } else {
            if ((low >> 4 | high << 4) != kBadCluster) {
                low &= 0x0F;
                high = 0;
            }
        }
    }
}

void ClearRootDirectory(const BootParameters& boot, int drive)
{
    const std::vector<std::uint8_t> empty(boot.bytesPerSector, 0);
    for (std::uint32_t sector = boot.rootSector(); sector < boot.firstDataSector(); ++sector)
        writeSectorsRetried(drive, 1, sector, empty);
}

void ZapDiskette(int drive)
{
    flushAndReset(drive);

    std::array<std::uint8_t, kSectorSize> bootSector{};
    readSectorsRetried(drive, 1, 0, bootSector);
    const BootParameters boot = readBootParameters(bootSector);
    if (!IsZappable(boot)) {
        // Treated as an unformatted diskette: the formatter is offered.
        criticalErrorRecord.code = static_cast<std::uint16_t>(platform::CriticalError::GeneralFailure);
        criticalErrorRecord.drive = static_cast<std::uint16_t>(drive);
        criticalErrorRecord.pending = 1;
        checkCriticalError();
        return;
    }

    ui::drawMainScreen();
    ui::putLine(ui::message(msg::kZapping), app::screenState.normalAttr, ui::barLabels[1].cell + 396);
    ui::refreshScreen();

    // The whole FAT in one buffer: a 1.44 MB diskette's FAT of 9 sectors
    // would not fit a fixed buffer of 8 sectors.
    std::vector<std::uint8_t> fat(std::size_t{boot.bytesPerSector} * boot.sectorsPerFat);
    readSectorsRetried(drive, boot.sectorsPerFat, boot.firstFatSector(), fat);
    ClearFat12(fat);
    for (std::uint32_t copy = 0; copy < boot.fatCount; ++copy)
        writeSectorsRetried(drive, boot.sectorsPerFat, boot.firstFatSector() + copy * boot.sectorsPerFat, fat);
    ClearRootDirectory(boot, drive);

    flushAndReset(drive);
    touchDrive(drive + 1);
    ui::drawMainScreen();
}

}  // namespace disk
