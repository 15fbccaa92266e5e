// Mounts arbitrary bytes as an optical volume image (read-only, as a disc
// from outside is), then lists every directory, reads every file and every
// version of it by its "NAME[n]" tag, and reads raw sectors. With the first
// byte odd the checksums of the header and of every record are set right
// before the mount, so that inputs get past them to the record payloads and
// the index. The sanitizers catch any read outside a buffer, libFuzzer's
// timeout a hang.
#include "fuzz_support.h"

#include "platform/little_endian.h"
#include "platform/optical/crc32c.h"
#include "platform/optical/optical_drive.h"

#include <cstdint>
#include <vector>

namespace {

namespace optical = platform::optical;
namespace format = platform::optical::format;

// The image with the header's checksum and each record's header made to
// fit the bytes it covers: its checksums, and in the second format version
// its own offset and the disc's identity.
std::vector<std::uint8_t> sealed(std::vector<std::uint8_t> image)
{
    if (image.size() < format::kHeaderSize)
        return image;
    const std::uint32_t headerCrc = optical::crc32c(std::span(image).first(format::kHeaderCrcOffset));
    platform::putLe32(image.data() + format::kHeaderCrcOffset, headerCrc);
    std::uint64_t capacity = 0;
    format::DiscFormat disc;
    if (!format::decodeHeader(std::span(image).first(format::kHeaderSize), capacity, disc))
        return image;
    const std::size_t headerSize = disc.recordHeaderSize();
    for (std::uint64_t at = format::kHeaderSize; at + headerSize <= image.size();) {
        format::RecordHeader header;
        header.type = static_cast<format::RecordType>(image[at + 4]);
        header.length = platform::getLe64(image.data() + at + 8);
        const std::uint64_t payloadAt = at + headerSize;
        if (header.length > image.size() - payloadAt)
            break;
        header.payloadCrc = optical::crc32c(std::span(image).subspan(payloadAt, header.length));
        const format::RecordHeaderBytes encoded = format::encodeRecordHeader(disc, header, at);
        const std::span<const std::uint8_t> bytes = encoded;
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        at = payloadAt + header.length;
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::ScratchFolder folder;
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> image(data + 1, data + size);
    if (data[0] & 1)
        image = sealed(std::move(image));
    const std::string path = folder.put("disc.vol", image.data(), image.size());
    std::unique_ptr<optical::Volume> volume;
    if (!optical::Volume::mount(path, std::nullopt, volume, true).ok())
        return 0;
    optical::OpticalDrive drive(std::move(volume), path);
    std::uint64_t budget = 1 << 20;
    fuzzsupport::walk(drive, {}, 16, budget, [&](const platform::DrivePath& file, const platform::DirEntry& entry) {
        std::vector<optical::Version> versions;
        if (entry.attribute & platform::attr::kDirectory || !drive.versions(file, versions).ok())
            return;
        for (const optical::Version& version : versions) {
            platform::DrivePath tagged = file;
            tagged.back() += "[" + std::to_string(version.number) + "]";
            std::unique_ptr<platform::OpenFile> open;
            if (drive.open(tagged, platform::OpenMode::Read, open).ok()) {
                fuzzsupport::readToEnd(*open, budget);
                open->close();
            }
        }
    });
    std::string label;
    drive.volumeLabel(label);
    platform::DiskSpace space;
    drive.diskSpace(space);
    std::vector<std::uint8_t> sectors(4 * 512);
    drive.readSectors(0, 4, sectors);
    return 0;
}
