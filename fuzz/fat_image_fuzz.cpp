// Mounts arbitrary bytes as a diskette image, lists every directory and
// reads every file, reads the label and the free space, then makes,
// writes and deletes a file and a folder, as a retrieve to the diskette
// would. The drive must answer every damaged structure with a status (a
// data error, a full disk, ...); the sanitizers catch any read or write
// outside a buffer, libFuzzer's timeout a hang in a looping chain.
#include "fuzz_support.h"

#include "platform/fat/fat_drive.h"

#include <cstdint>
#include <string>

namespace {

void writeAndRemove(platform::Drive& drive, const platform::DrivePath& folder)
{
    platform::DrivePath file = folder;
    file.push_back("Fuzz file.txt");
    std::unique_ptr<platform::OpenFile> open;
    if (drive.create(file, 0, open).ok()) {
        const std::string bytes(3000, 'x');
        std::size_t moved = 0;
        open->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), moved);
        open->close();
        drive.remove(file);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::ScratchFolder folder;
    const std::string path = folder.put("disk.img", data, size);
    platform::fat::FatDrive drive(path);
    std::uint64_t budget = 1 << 20;
    platform::DrivePath firstFolder;
    fuzzsupport::walk(drive, {}, 16, budget, [&](const platform::DrivePath& at, const platform::DirEntry& entry) {
        if (entry.attribute & platform::attr::kDirectory && firstFolder.empty())
            firstFolder = at;
    });
    std::string label;
    drive.volumeLabel(label);
    platform::DiskSpace space;
    drive.diskSpace(space);
    writeAndRemove(drive, {});
    if (!firstFolder.empty())
        writeAndRemove(drive, firstFolder);
    if (drive.makeDirectory({"NEWDIR"}).ok())
        drive.removeDirectory({"NEWDIR"});
    drive.flush();
    return 0;
}
