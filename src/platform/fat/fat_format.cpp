/*
 * Creates zeroed diskette images and lays an empty FAT12 file system on one. Formatting checks the
 * label first, makes the image if it is missing, picks a geometry by exact byte size and resizes a
 * regular file where needed. It then builds the boot sector, FATs and root in one memory buffer,
 * writes that, zeroes the data area and syncs. Helpers throw MediumFailure, and guarded turns it
 * into the Status the caller gets.
 */
#include "platform/fat/fat_format.h"

#include "platform/dos_time.h"
#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_error.h"
#include "platform/fat/fat_image.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::fat {

namespace {

// {bytes per sector, sectors per cluster, reserved, FATs, root entries,
// total sectors, media byte, sectors per FAT, sectors per track, heads}
const FatGeometry kStandardDiskettes[] = {
    {512, 2, 1, 2, 112, 720, 0xFD, 2, 9, 2},  // 360K
    {512, 2, 1, 2, 112, 1440, 0xF9, 3, 9, 2},  // 720K
    {512, 1, 1, 2, 224, 2400, 0xF9, 7, 15, 2},  // 1.2M
    {512, 1, 1, 2, 224, 2880, 0xF0, 9, 18, 2},  // 1.44M
    {512, 2, 1, 2, 240, 5760, 0xF0, 9, 36, 2},  // 2.88M
};

// Writes `bytes` zeros at the end of the file, or makes the file that long.
void zeroFill(int fd, std::uint64_t bytes)
{
    std::vector<std::uint8_t> zeros(65536, 0);
    for (std::uint64_t done = 0; done < bytes;) {
        std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), bytes - done));
        ssize_t n = ::pwrite(fd, zeros.data(), length, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure too, or the loop would never end.
        if (n <= 0)
            failHardware(CriticalError::WriteFault);
        done += static_cast<std::uint64_t>(n);
    }
}

std::uint32_t serialFromNow()
{
    const PackedDateTime now = packedNow();
    return (std::uint32_t{now.date} << 16 | now.time) ^ static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace

// The size must match exactly: 1474560 bytes is 2880 sectors of 512 and gives the 1.44M row, while
// one byte more gives nullopt.
std::optional<FatGeometry> standardGeometry(std::uint64_t imageBytes)
{
    for (const FatGeometry& geometry : kStandardDiskettes) {
        if (geometry.imageBytes() == imageBytes)
            return geometry;
    }
    return std::nullopt;
}

Status makeBlankImage(const std::string& path, std::uint64_t bytes)
{
    return guarded([&] {
        // O_EXCL makes the check for an existing file and the creation one step, so a file that
        // appears in between is never overwritten.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            failDos(errno == EEXIST                         ? DosError::FileExists
                    : (errno == ENOENT || errno == ENOTDIR) ? DosError::PathNotFound
                                                            : DosError::AccessDenied);
        }
        // A half-filled image is removed again, and the rethrown failure still reaches guarded as
        // the Status to report.
        try {
            zeroFill(fd, bytes);
        } catch (...) {
            ::close(fd);
            ::unlink(path.c_str());
            throw;
        }
        ::close(fd);
    });
}

Status formatImage(const std::string& path, const FormatOptions& options)
{
    return guarded([&] {
        std::optional<ShortName> label;
        // The label is packed before anything on the host is touched, so a refused label leaves
        // the image as it was.
        if (!options.label.empty() && !(label = packVolumeLabel(options.label)))
            failDos(DosError::AccessDenied);
        struct stat st { };
        bool exists = ::stat(path.c_str(), &st) == 0;
        if (!exists) {
            Status made = makeBlankImage(path, options.bytes ? options.bytes : kDefaultImageBytes);
            // makeBlankImage has already turned its failure into a Status, so it is thrown again
            // to leave this body with the same answer.
            if (!made.ok())
                throw MediumFailure{made};
        }
        ImageFile image = ImageFile::open(path);
        std::uint64_t bytes = options.bytes ? options.bytes : image.size() ? image.size() : kDefaultImageBytes;
        auto geometry = standardGeometry(bytes);
        if (!geometry)
            failDos(DosError::InvalidFunction);
        if (image.size() != bytes) {
            // Only a regular file can take another diskette's size.
            if (!S_ISREG(st.st_mode) && exists)
                failDos(DosError::InvalidFunction);
            // truncate works on the path and not through ImageFile, so write permission has to be
            // tested here first.
            if (!image.writable())
                failHardware(CriticalError::WriteProtected);
            if (::truncate(path.c_str(), static_cast<off_t>(bytes)) != 0)
                failHardware(CriticalError::WriteFault);
            // ImageFile keeps the size and modification time from when it was opened. Without
            // reopening, writes past the old end would fail, and the changed time would make the
            // first write answer write-protected.
            image = ImageFile::open(path);
        }

        // Boot sector, FATs and root, then the data area in zeroed pieces.
        std::vector<std::uint8_t> system(geometry->sectorOffset(geometry->firstDataSector()), 0);
        ShortName bootLabel;
        bootLabel.fill(' ');
        if (label)
            bootLabel = *label;
        else
            std::copy_n("NO NAME    ", 11, bootLabel.begin());
        writeBootSector(*geometry, options.serial ? options.serial : serialFromNow(), bootLabel, system);
        for (std::uint32_t copy = 0; copy < geometry->fatCount; ++copy) {
            std::size_t at = geometry->sectorOffset(geometry->reservedSectors + copy * geometry->sectorsPerFat);
            // These three bytes are entries 0 and 1 of the FAT, which belong to no cluster: with
            // media byte F0h they read as FF0h and FFFh. The rest stays zero, meaning free.
            system[at] = geometry->mediaByte;
            system[at + 1] = 0xFF;
            system[at + 2] = 0xFF;
        }
        if (label)
            encodeEntry(stampedEntry(*label, attr::kVolumeLabel),
                        &system[geometry->sectorOffset(geometry->rootSector())]);
        image.write(0, system);
        // The data area goes out 64 clusters at a time, and the last piece is cut to what is left,
        // because ImageFile refuses a write beyond the end.
        std::vector<std::uint8_t> zeros(std::size_t{geometry->clusterBytes()} * 64, 0);
        for (std::uint64_t at = system.size(); at < bytes; at += zeros.size())
            image.write(at, std::span(zeros).first(
                                static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), bytes - at))));
        image.sync();
    });
}

}  // namespace platform::fat
