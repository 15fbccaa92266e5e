// The diskette as a medium: empty drive, unformatted, write-protected and
// short images answer the hardware errors of a diskette drive, and damaged
// file systems answer errors instead of crashing, hanging or straying
// outside the image.
#include "fat_fixture.h"

#include "platform/fat/fat_drive.h"
#include "platform/fat/fat_format.h"

#include <array>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace fat_test;
using platform::CriticalError;
using platform::DirEntry;
using platform::DiskSpace;
using platform::DosError;
using platform::OpenFile;
using platform::OpenMode;
using platform::Status;
using platform::fat::FatDrive;

namespace {

// Checks how FatDrive answers when the medium is missing, blank, read-only, cut short or damaged.
// Most tests prepare an image, change it behind the drive's back with host file calls, and compare
// the critical error in the returned Status; everyOperation supplies a table of named calls that
// several tests run in turn. The damage tests patch FAT entries and directory fields at fixed
// offsets, so they depend on the 1.44 MB layout and on the order in which the files were created.
// Their other measure is that the image never changes its size.
std::optional<CriticalError> critical(const Status& status)
{
    return status.critical;
}

// Every kind of drive operation, each made once.
std::vector<std::pair<std::string, std::function<Status(FatDrive&)>>> everyOperation()
{
    // The results are static because the lambdas capture nothing and run after this function has
    // returned. All calls, in whichever test, therefore share the same buffers.
    static std::unique_ptr<OpenFile> file;
    static std::vector<DirEntry> entries;
    static DirEntry entry;
    static DiskSpace space;
    static std::string label;
    static std::vector<std::uint8_t> sector(512);
    // The call's status is worked out before this body runs, so the handle is dropped right after
    // the open or create. The operations that follow on the same file do not meet it still open.
    static auto closed = [](Status status) {
        file.reset();
        return status;
    };
    // The order counts on a writable image: remove takes A.TXT away before rename asks for it, so
    // tests there cannot expect each call to succeed. writeSectors puts the shared buffer over
    // sector 0, the boot sector, and so stands behind the calls that need a mounted file system.
    return {
        {"list", [](FatDrive& d) { return d.list({}, entries); }},
        {"stat", [](FatDrive& d) { return d.stat({"A.TXT"}, entry); }},
        {"open", [](FatDrive& d) { return closed(d.open({"A.TXT"}, OpenMode::Read, file)); }},
        {"create", [](FatDrive& d) { return closed(d.create({"NEW.TXT"}, 0, file)); }},
        {"remove", [](FatDrive& d) { return d.remove({"A.TXT"}); }},
        {"rename", [](FatDrive& d) { return d.rename({"A.TXT"}, {"C.TXT"}); }},
        {"makeDirectory", [](FatDrive& d) { return d.makeDirectory({"D"}); }},
        {"removeDirectory", [](FatDrive& d) { return d.removeDirectory({"SUB"}); }},
        {"setAttribute", [](FatDrive& d) { return d.setAttribute({"A.TXT"}, platform::attr::kHidden); }},
        {"diskSpace", [](FatDrive& d) { return d.diskSpace(space); }},
        {"volumeLabel", [](FatDrive& d) { return d.volumeLabel(label); }},
        {"setVolumeLabel", [](FatDrive& d) { return d.setVolumeLabel("NEW"); }},
        {"deleteVolumeLabel", [](FatDrive& d) { return d.deleteVolumeLabel(); }},
        {"writeSectors", [](FatDrive& d) { return d.writeSectors(0, 1, sector); }},
        {"readSectors", [](FatDrive& d) { return d.readSectors(0, 1, sector); }},
    };
}

// Whatever is not listed as a read counts as a write, so a new reading operation in everyOperation
// has to be added here as well. "open" is a read because the table opens with OpenMode::Read.
bool isWrite(const std::string& op)
{
    static const std::set<std::string> reads = {"list", "stat", "open", "diskSpace", "volumeLabel", "readSectors"};
    return !reads.count(op);
}

// Constructing a drive on a path without a file is no error; the missing diskette is reported by
// the calls. flush is not in the table and is checked apart.
TEST(FatMedia, MissingImageIsAnEmptyDrive)
{
    TempFolder dir;
    FatDrive drive(dir / "none.img");
    for (auto& [name, call] : everyOperation())
        EXPECT_EQ(critical(call(drive)), CriticalError::DriveNotReady) << name;
    EXPECT_EQ(critical(drive.flush()), CriticalError::DriveNotReady);
}

TEST(FatMedia, ImageWithoutBootSectorIsUnformatted)
{
    TempFolder dir;
    std::string image = dir / "blank.img";
    ASSERT_TRUE(platform::fat::makeBlankImage(image).ok());
    EXPECT_EQ(readHostBytes(image), Bytes(1474560, 0));
    EXPECT_EQ(platform::fat::makeBlankImage(image).error, DosError::FileExists);

    FatDrive drive(image);
    for (auto& [name, call] : everyOperation()) {
        // The two sector calls need no file system and are left out, as they do not fail here.
        if (name != "readSectors" && name != "writeSectors") {
            EXPECT_EQ(critical(call(drive)), CriticalError::GeneralFailure) << name;
        }
    }
    // Sector access works on an unformatted diskette: that is how it is found out.
    std::vector<std::uint8_t> sector(512, 1);
    // The buffer was filled with ones, so the zeros found afterwards prove that the sector was
    // really read.
    ASSERT_TRUE(drive.readSectors(0, 1, sector).ok());
    EXPECT_EQ(sector, std::vector<std::uint8_t>(512, 0));

    // Boot sectors that are not a FAT12 diskette's: a FAT16 count of
    // clusters, no sector size, a too small table, a one-byte image.
    ASSERT_TRUE(platform::fat::formatImage(image).ok());
    // Offset 19 is the 16-bit count of sectors; when it is 0 the 32-bit count at offset 32
    // applies. The bytes there are little-endian, 0x00020000, or 131072 sectors, far too many for
    // FAT12 with one sector per cluster.
    const std::pair<std::size_t, Bytes> foreign[] = {
        {19, {0x00, 0x00}}, {32, {0x00, 0x00, 0x02, 0x00}},  // 128K sectors: 131 000 clusters
    };
    patchHostFile(image, foreign[0].first, foreign[0].second);
    patchHostFile(image, foreign[1].first, foreign[1].second);
    DiskSpace space;
    // The drive has been in use since before the patches, so it has to look at the boot sector
    // anew and not rely on an earlier mount.
    EXPECT_EQ(critical(drive.diskSpace(space)), CriticalError::GeneralFailure);
    // Offset 11 is the sector size and offset 22 the sectors per FAT. One sector of 512 bytes
    // holds 341 entries of 12 bits, while this diskette has 2847 clusters. Formatting anew in each
    // round keeps the defects apart.
    for (const auto& [offset, bytes] : std::vector<std::pair<std::size_t, Bytes>>{{11, {0, 0}}, {22, {1, 0}}}) {
        ASSERT_TRUE(platform::fat::formatImage(image).ok());
        patchHostFile(image, offset, bytes);
        EXPECT_EQ(critical(drive.diskSpace(space)), CriticalError::GeneralFailure) << offset;
    }
    // The image is now shorter than its own boot sector, and this still has to count as
    // unformatted and not as a sector that was not found.
    writeHostFile(image, Bytes{0xEB});
    EXPECT_EQ(critical(drive.diskSpace(space)), CriticalError::GeneralFailure);
}

TEST(FatMedia, ImageWithoutWritePermissionIsWriteProtected)
{
    TempFolder dir;
    std::string image = dir / "ro.img";
    ASSERT_TRUE(platform::fat::formatImage(image).ok());
    FatDrive drive(image);
    // The files, folder and label that the table's calls name are made first. The reads can then
    // succeed, and the writes have no reason to fail other than the protection.
    ASSERT_TRUE(drive.makeDirectory({"SUB"}).ok());
    ASSERT_TRUE(drive.setVolumeLabel("OLD").ok());
    writeFile(drive, {"A.TXT"}, pattern(1000, 1));
    writeFile(drive, {"B.TXT"}, pattern(1000, 1));
    std::unique_ptr<OpenFile> handle;
    // Opened while the image is still writable, so the protection has to be noticed at the write
    // itself and not just at the open.
    ASSERT_TRUE(drive.open({"B.TXT"}, OpenMode::ReadWrite, handle).ok());
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);  // as root, open() would still write it
    const Bytes before = readHostBytes(image);

    for (auto& [name, call] : everyOperation()) {
        Status status = call(drive);
        if (isWrite(name))
            EXPECT_EQ(critical(status), CriticalError::WriteProtected) << name;
        else
            EXPECT_TRUE(status.ok()) << name;
    }
    std::size_t moved = 0;
    Bytes more = pattern(5000, 2);
    EXPECT_EQ(critical(handle->write(more, moved)), CriticalError::WriteProtected);
    // A refused write reports nothing moved, and the handle stays usable for the retry below.
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(readHostBytes(image), before);
    EXPECT_EQ(readFile(drive, {"B.TXT"}), pattern(1000, 1));

    // The user moves the tab and the same call is made again.
    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
    ASSERT_TRUE(handle->write(more, moved).ok());
    EXPECT_EQ(moved, more.size());
    ASSERT_TRUE(handle->close().ok());
    // The retry must start at offset 0: had the refused write moved the position, the file would
    // not equal these 5000 bytes.
    EXPECT_EQ(readFile(drive, {"B.TXT"}), more);
    expectFsckClean(image);
}

TEST(FatMedia, ShortImageIsSectorNotFound)
{
    TempFolder dir;
    std::string image = dir / "short.img";
    ASSERT_TRUE(platform::fat::formatImage(image).ok());
    FatDrive drive(image);
    writeFile(drive, {"FIRST.BIN"}, pattern(600000, 1));
    writeFile(drive, {"SECOND.BIN"}, pattern(600000, 2));
    ASSERT_EQ(::truncate(image.c_str(), 737280), 0);

    EXPECT_EQ(readFile(drive, {"FIRST.BIN"}), pattern(600000, 1));
    std::unique_ptr<OpenFile> file;
    // Opening works because the boot sector, the FATs and the root lie in the part that is left.
    ASSERT_TRUE(drive.open({"SECOND.BIN"}, OpenMode::ReadWrite, file).ok());
    std::vector<std::uint8_t> buffer(600000);
    std::size_t moved = 0;
    EXPECT_EQ(critical(file->read(buffer, moved)), CriticalError::SectorNotFound);
    // A host file would simply grow when written past its end, so the write has to be refused by
    // the drive; the size check below confirms it.
    EXPECT_EQ(critical(file->write(buffer, moved)), CriticalError::SectorNotFound);
    EXPECT_EQ(std::filesystem::file_size(image), 737280u);  // never lengthened
}

// Offsets of a fresh 1.44 MB image: FATs at sectors 1 and 10, root at 19.
constexpr std::uint64_t kFat1 = 512, kFat2 = 512 * 10, kRoot = 512 * 19;
// The cluster of SUB (5) in the data area that starts at sector 33.
constexpr std::uint64_t kSubEntries = 512 * 33 + 512 * (5 - 2);

// Writes one 12-bit FAT entry into both tables, so that the copies agree and the damage cannot be
// passed over by reading the second one. Two entries share three bytes, which puts entry n at byte
// n + n / 2.
void setFatEntry(const std::string& image, std::uint32_t cluster, std::uint32_t value)
{
    Bytes bytes = readHostBytes(image);
    for (std::uint64_t table : {kFat1, kFat2}) {
        std::size_t at = table + cluster + cluster / 2;
        // An odd entry has its low 4 bits in the upper half of the first byte. Cluster 3 with
        // 0xF00 lands at offset 4 of the table: the upper half of that byte becomes 0 and the next
        // byte 0xF0, while the lower half still belongs to cluster 2.
        if (cluster & 1) {
            bytes[at] = static_cast<std::uint8_t>((bytes[at] & 0x0F) | ((value << 4) & 0xF0));
            bytes[at + 1] = static_cast<std::uint8_t>(value >> 4);
        } else {
            bytes[at] = static_cast<std::uint8_t>(value);
            // For an even cluster the upper half of the second byte belongs to the following entry
            // and must be kept.
            bytes[at + 1] = static_cast<std::uint8_t>((bytes[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
    writeHostFile(image, bytes);
}

// Overwrites bytes in a 32-byte entry of the root directory. Entry 1 at offset 26, the first
// cluster of SUB, is byte 9728 + 32 + 26 = 9786 of the image. Numbers are given low byte first.
void setRootField(const std::string& image, int entry, int offset, Bytes value)
{
    patchHostFile(image, kRoot + 32 * entry + offset, value);
}

// Applies one kind of damage at a time to a copy of a sound image. The calls that must run into it
// have to answer DataError; other calls may answer as they like, as long as they return and the
// image keeps its size.
TEST(FatMedia, DamagedFileSystemsAnswerDataErrors)
{
    // A.TXT takes clusters 2 to 4 (root entry 0), SUB cluster 5 (entry 1),
    // SUB\IN.TXT cluster 6.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
        enum { Chain, Size, Directory, Cycle } hit;  // A.TXT's chain, A.TXT's entry, SUB, SUB\IN.TXT
    };
    const Case cases[] = {
        {"chain loops", [](auto& i) { setFatEntry(i, 4, 2); }, Case::Chain},
        {"chain points at itself", [](auto& i) { setFatEntry(i, 3, 3); }, Case::Chain},
        {"chain leaves the disk", [](auto& i) { setFatEntry(i, 3, 0xF00); }, Case::Chain},
        {"chain reaches a free cluster", [](auto& i) { setFatEntry(i, 3, 0); }, Case::Chain},
        {"chain reaches a bad cluster", [](auto& i) { setFatEntry(i, 3, 0xFF7); }, Case::Chain},
        {"entry's cluster beyond the disk",
         [](auto& i) {
             // 0x0FF0 is cluster 4080, while the last one on this diskette is 2848.
             setRootField(i, 0, 26, {0xF0, 0x0F});
         },
         Case::Chain},
        {"entry's cluster 1",
         [](auto& i) {
             // Cluster numbers start at 2, so 1 never names a place in the data area.
             setRootField(i, 0, 26, {0x01, 0x00});
         },
         Case::Chain},
        {"size beyond the chain",
         [](auto& i) {
             // 0x000186A0 is 100000 bytes, but the three clusters of A.TXT hold no more than 1536.
             setRootField(i, 0, 28, {0xA0, 0x86, 0x01, 0x00});
         },
         Case::Size},
        {"size without a cluster",
         [](auto& i) {
             // Cluster 0 is right for an empty file alone, and the entry still says 1500 bytes.
             setRootField(i, 0, 26, {0x00, 0x00});
         },
         Case::Size},
        {"directory without a cluster",
         [](auto& i) {
             setRootField(i, 1, 26, {0x00, 0x00});
         },
         Case::Directory},
        {"directory chain loops", [](auto& i) { setFatEntry(i, 5, 5); }, Case::Directory},
        {"directory beyond the disk",
         [](auto& i) {
             setRootField(i, 1, 26, {0xFF, 0x0F});
         },
         Case::Directory},
        {"directory inside itself",
         [](auto& i) {
             // Entries 0 and 1 of SUB are "." and "..", which makes IN.TXT the third, at 2 * 32.
             // Offset 11 is the attribute byte and 0x10 the directory bit.
             patchHostFile(i, kSubEntries + 2 * 32 + 11, {0x10});  // IN.TXT becomes a directory
             patchHostFile(i, kSubEntries + 2 * 32 + 26, {0x05, 0x00});  // at SUB's own cluster
         },
         Case::Cycle},
    };
    TempFolder dir;
    std::string image = dir / "bad.img";
    ASSERT_TRUE(platform::fat::formatImage(image).ok());
    {
        FatDrive drive(image);
        // The cluster numbers used in the table follow from this order: 1500 bytes take clusters 2
        // to 4, SUB the next one and IN.TXT the one after.
        writeFile(drive, {"A.TXT"}, pattern(1500, 1));
        ASSERT_TRUE(drive.makeDirectory({"SUB"}).ok());
        writeFile(drive, {"SUB", "IN.TXT"}, pattern(10, 2));
    }
    const Bytes sound = readHostBytes(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from the sound bytes keeps the damage, and whatever the calls of the previous
        // case wrote, out of this one.
        writeHostFile(image, sound);
        c.damage(image);
        const auto size = readHostBytes(image).size();

        FatDrive drive(image);
        std::unique_ptr<OpenFile> file;
        std::vector<DirEntry> entries;
        // These checks come before the general round below, which itself removes A.TXT and writes
        // over sector 0.
        switch (c.hit) {
        case Case::Chain:
            // A broken chain is left alone; a wrong size alone does not stop a removal.
            EXPECT_EQ(critical(drive.remove({"A.TXT"})), CriticalError::DataError);
            [[fallthrough]];
        case Case::Size:
            EXPECT_EQ(critical(drive.open({"A.TXT"}, OpenMode::Read, file)), CriticalError::DataError);
            break;
        case Case::Directory:
            EXPECT_EQ(critical(drive.list({"SUB"}, entries)), CriticalError::DataError);
            EXPECT_EQ(critical(drive.create({"SUB", "X.TXT"}, 0, file)), CriticalError::DataError);
            break;
        case Case::Cycle: EXPECT_EQ(critical(drive.list({"SUB", "IN.TXT"}, entries)), CriticalError::DataError); break;
        }
        // Whatever else is asked answers something, and the image keeps its size.
        for (auto& [name, call] : everyOperation())
            (void)call(drive);
        std::unique_ptr<OpenFile> added;
        if (drive.create({"ADDED.BIN"}, 0, added).ok()) {
            std::size_t moved = 0;
            (void)added->write(pattern(100000, 3), moved);
            (void)added->close();
        }
        // Compared with the size taken right after the damage, so a write through a broken chain
        // that strays past the end would be seen.
        EXPECT_EQ(readHostBytes(image).size(), size);
    }
}

TEST(FatMedia, LongNamesFromTheImageAreCheckedBeforeUse)
{
    TempFolder dir;
    std::string image = dir / "lfn.img";
    ASSERT_TRUE(platform::fat::formatImage(image).ok());
    FatDrive drive(image);
    writeFile(drive, {"ab cd"}, {});  // root slots 0 (long name) and 1 (alias)
    writeFile(drive, {"ef gh"}, {});  // slots 2 and 3

    // Long names are stored as 16-bit characters from offset 1 of the slot, so these two bytes
    // replace just the 'a' of "ab cd".
    setRootField(image, 0, 1, {'/', 0});  // a path separator in a long name
    setRootField(image, 2, 13, {0x00});  // a slot whose checksum is wrong
    std::vector<DirEntry> entries;
    ASSERT_TRUE(drive.list({}, entries).ok());
    // Bad long names cost no file: both entries are still listed.
    ASSERT_EQ(entries.size(), 2u);
    // The separator is replaced and the rest of the name kept, so that it cannot be taken for a
    // path of two parts.
    EXPECT_EQ(entries[0].name, "_b cd");
    EXPECT_EQ(entries[1].name, "EFGH~1");  // the slot is ignored: the alias stands
}

}  // namespace

namespace {

// Lists and reads everything reachable; a tree deeper than any diskette
// could hold means a walk that would never end.
void walk(FatDrive& drive, const platform::DrivePath& directory, int depth)
{
    // ASSERT_LT returns from this call, which also stops the descent, so a cycle ends the test
    // with a failure instead of exhausting the stack.
    ASSERT_LT(depth, 200) << "endless directory tree";
    std::vector<DirEntry> entries;
    // On a damaged image an error is a valid answer; only crashes, endless walks and a changed
    // size count as failures.
    if (!drive.list(directory, entries).ok())
        return;
    for (const DirEntry& entry : entries) {
        // The listed name goes back into stat, open and list, so odd names read from the image are
        // tried as input too.
        platform::DrivePath path = directory;
        path.push_back(entry.name);
        DirEntry again;
        (void)drive.stat(path, again);
        if (entry.attribute & platform::attr::kDirectory) {
            walk(drive, path, depth + 1);
            continue;
        }
        std::unique_ptr<OpenFile> file;
        if (!drive.open(path, OpenMode::Read, file).ok())
            continue;
        std::vector<std::uint8_t> buffer(4096);
        std::size_t moved = 0;
        // Stops at the first error as well as at the end of the file, so a broken chain cannot
        // keep it running as long as reads fail or move nothing.
        while (file->read(buffer, moved).ok() && moved > 0) {
        }
    }
}

// Puts random bytes into the structures of a sound image 300 times and uses the result in full.
// The generator starts from a fixed number, so a round named in a failure gets the same damage in
// the next run.
TEST(FatMedia, RandomDamageNeverCrashesHangsOrLeavesTheImage)
{
    TempFolder dir;
    std::string image = dir / "random.img";
    ASSERT_TRUE(platform::fat::formatImage(image).ok());
    {
        FatDrive drive(image);
        ASSERT_TRUE(drive.makeDirectory({"Some Folder"}).ok());
        ASSERT_TRUE(drive.makeDirectory({"Some Folder", "DEEPER"}).ok());
        writeFile(drive, {"first file with a long name.txt"}, pattern(3000, 1));
        writeFile(drive, {"SHORT.BIN"}, pattern(700, 2));
        writeFile(drive, {"Some Folder", "inside.dat"}, pattern(9000, 3));
        writeFile(drive, {"Some Folder", "DEEPER", "LAST.TXT"}, pattern(100, 4));
        ASSERT_TRUE(drive.setVolumeLabel("RANDOM").ok());
    }
    const Bytes sound = readHostBytes(image);
    // The files and folders above need 29 clusters, so 40 clusters behind the 33 system sectors
    // reach all of them, subdirectories included.
    const std::size_t damaged = 512 * (33 + 40);  // boot, FATs, root and the first clusters
    std::uint32_t x = 12345;
    // The low bits of such a generator repeat after a short period, so the lowest 8 are dropped.
    auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Bytes bytes = sound;
        // Since C++17 the right side of an assignment is evaluated first, so the first number
        // drawn is the new byte and the second its place. A place may be hit twice, so up to 8
        // bytes change.
        for (int k = 0; k < 8; ++k)
            bytes[next() % damaged] = static_cast<std::uint8_t>(next());
        writeHostFile(image, bytes);

        FatDrive drive(image);
        walk(drive, {}, 0);
        for (auto& [name, call] : everyOperation())
            (void)call(drive);
        std::unique_ptr<OpenFile> added;
        if (drive.create({"Some Folder", "added later.bin"}, 0, added).ok()) {
            std::size_t moved = 0;
            (void)added->write(pattern(20000, 5), moved);
            (void)added->close();
        }
        // The second walk covers what the operations and the added file made of the damaged
        // structures.
        walk(drive, {}, 0);
        ASSERT_EQ(std::filesystem::file_size(image), sound.size());
    }
}

}  // namespace
