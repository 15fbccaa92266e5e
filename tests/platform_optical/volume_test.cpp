#include "optical_fixture.h"

#include "platform/optical/crc32c.h"
#include "platform/optical/volume_format.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <optional>

namespace optical_test {
namespace {

using platform::CriticalError;
using platform::DirEntry;
using platform::DosError;
using testsupport::readHostFile;
using testsupport::writeHostFile;
namespace format = platform::optical::format;

// A first read of the file into a buffer of the size is a data error that
// leaves the buffer as it was.
void expectDataErrorNeverBytes(platform::Drive& drive, const DrivePath& path, std::size_t asked)
{
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive.open(path, platform::OpenMode::Read, file).ok());
    std::vector<std::uint8_t> buffer(asked, 0);
    std::size_t moved = 9;
    EXPECT_EQ(file->read(buffer, moved).critical, CriticalError::DataError) << asked;
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(asked, 0)) << asked;
}

using VolumeTest = WrittenDataFixture;

TEST_P(VolumeTest, EveryWriteOfANameIsAVersionAndTagsOpenOldOnes)
{
    const DrivePath report{"DATA", "REPORT.TXT"};
    ASSERT_TRUE(drive->makeDirectory({"DATA"}).ok());
    for (const char* text : {"first", "second!", "third version"})
        ASSERT_TRUE(writeFile(report, text).ok());

    for (int pass = 0; pass < 2; ++pass) {  // as written, then as mounted from the image
        EXPECT_EQ(readFile(report), "third version");
        EXPECT_EQ(readFile({"DATA", "REPORT.TXT[1]"}), "first");
        EXPECT_EQ(readFile({"DATA", "REPORT.TXT[2]"}), "second!");
        EXPECT_EQ(readFile({"DATA", "REPORT.TXT[3]"}), "third version");
        EXPECT_EQ(readFile({"DATA", "REPORT.TXT[4]"}), "<error 2>");

        std::vector<platform::optical::Version> versions;
        ASSERT_TRUE(optical().versions(report, versions).ok());
        ASSERT_EQ(versions.size(), 3u);
        for (std::uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(versions[i].number, i + 1);

        std::vector<DirEntry> entries;
        ASSERT_TRUE(drive->list({"DATA"}, entries).ok());
        ASSERT_EQ(entries.size(), 1u);  // a search lists the newest version only
        EXPECT_EQ(entries[0].size, 13u);

        DirEntry second;
        ASSERT_TRUE(drive->stat({"DATA", "REPORT.TXT[2]"}, second).ok());
        EXPECT_EQ(second.size, 7u);
        remount();
    }
}

TEST_P(VolumeTest, FirstSectorIsTheHeaderLaidOutAsABootSector)
{
    std::array<std::uint8_t, 512> sector{};
    ASSERT_TRUE(drive->readSectors(0, 1, sector).ok());
    EXPECT_EQ(std::string(sector.begin() + 3, sector.begin() + 11), "QELVDISC");
    EXPECT_EQ(sector[11] | sector[12] << 8, 512);  // bytes per sector
    EXPECT_EQ(sector[19] | sector[20] << 8, kCapacity / 512);  // total sectors
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
    // Never the signature at 3 to 5 that marks a further target kind.
    EXPECT_FALSE(sector[3] == 0xC4 && sector[4] == 0xC5 && sector[5] == 0xE3);

    // Unwritten sectors of the disc read as zero; past its capacity nothing reads.
    ASSERT_TRUE(drive->readSectors(kCapacity / 512 - 1, 1, sector).ok());
    EXPECT_EQ(sector[0], 0);
    EXPECT_EQ(drive->readSectors(kCapacity / 512, 1, sector).critical, CriticalError::SectorNotFound);
    EXPECT_EQ(drive->writeSectors(0, 1, sector).critical, CriticalError::WriteProtected);
}

TEST_P(VolumeTest, FreeSpaceIsCapacityMinusTheEndOfTheLastRecord)
{
    auto& volume = optical().volume();
    EXPECT_EQ(volume.capacity(), kCapacity);
    EXPECT_EQ(volume.freeBytes(), kCapacity - format::kHeaderSize);
    ASSERT_TRUE(writeFile({"A.TXT"}, std::string(1000, 'a')).ok());
    const std::uint64_t afterOne = volume.freeBytes();
    EXPECT_EQ(afterOne, kCapacity - format::kHeaderSize - optical().volume().versionFootprint({"A.TXT"}, 1000));
    ASSERT_TRUE(drive->remove({"A.TXT"}).ok());
    EXPECT_LT(volume.freeBytes(), afterOne);  // a delete gives nothing back

    platform::DiskSpace space;
    ASSERT_TRUE(drive->diskSpace(space).ok());
    EXPECT_EQ(space.totalClusters * space.clusterBytes(), kCapacity);
    EXPECT_EQ(space.freeBytes(), volume.freeBytes() / space.clusterBytes() * space.clusterBytes());

    remount();
    EXPECT_EQ(optical().volume().capacity(), kCapacity);
}

TEST_P(VolumeTest, AWriteBeyondTheFreeSpaceIsShortAndTheRestStaysIntact)
{
    ASSERT_TRUE(writeFile({"KEEP.TXT"}, "kept").ok());
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive->create({"BIG.BIN"}, 0, file).ok());
    const std::vector<std::uint8_t> big(kCapacity, 0x5A);
    std::size_t taken = 0;
    ASSERT_TRUE(file->write(big, taken).ok());
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, big.size());
    std::size_t moved = 0;
    ASSERT_TRUE(file->write(big, moved).ok());
    EXPECT_EQ(moved, 0u);  // full
    ASSERT_TRUE(file->close().ok());
    // What stays free is the room to withdraw the cut version.
    EXPECT_EQ(optical().volume().freeBytes(), optical().volume().withdrawFootprint({"BIG.BIN"}));

    std::unique_ptr<platform::OpenFile> more;
    EXPECT_EQ(drive->create({"MORE.TXT"}, 0, more).error, DosError::AccessDenied);
    remount();
    EXPECT_EQ(readFile({"KEEP.TXT"}), "kept");
    platform::DirEntry entry;
    ASSERT_TRUE(drive->stat({"BIG.BIN"}, entry).ok());
    EXPECT_EQ(entry.size, taken);
    ASSERT_TRUE(drive->remove({"BIG.BIN"}).ok());
    EXPECT_EQ(optical().volume().freeBytes(), 0u);
}

TEST_P(VolumeTest, ACrashAtAnyByteOfAnAppendLosesOnlyThatVersion)
{
    ASSERT_TRUE(drive->makeDirectory({"DIR"}).ok());
    ASSERT_TRUE(writeFile({"DIR", "F.TXT"}, "one").ok());
    ASSERT_TRUE(writeFile({"DIR", "F.TXT"}, "two two").ok());
    ASSERT_TRUE(drive->setVolumeLabel("BACKUP").ok());
    const std::uint64_t committed = optical().volume().end();
    ASSERT_TRUE(writeFile({"DIR", "F.TXT"}, "the third version, cut short").ok());
    drive.reset();
    const std::string whole = readHostFile(image);
    ASSERT_GT(whole.size(), committed);

    for (std::uint64_t cut = committed; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        writeHostFile(image, whole.substr(0, cut));
        remount();
        const bool complete = cut == whole.size();
        EXPECT_EQ(optical().volume().scan().end,
                  complete || cut == committed ? platform::optical::ScanEnd::Clean : platform::optical::ScanEnd::Torn);
        EXPECT_EQ(readFile({"DIR", "F.TXT[1]"}), "one");
        EXPECT_EQ(readFile({"DIR", "F.TXT[2]"}), "two two");
        EXPECT_EQ(readFile({"DIR", "F.TXT"}), complete ? "the third version, cut short" : "two two");
        std::string label;
        ASSERT_TRUE(drive->volumeLabel(label).ok());
        EXPECT_EQ(label, "BACKUP");
        EXPECT_FALSE(optical().volume().readOnly());
        EXPECT_EQ(optical().volume().end(), complete ? whole.size() : committed);
    }

    // Writing on a torn volume overwrites the torn tail; the next mount is clean.
    writeHostFile(image, whole.substr(0, whole.size() - 5));
    remount();
    ASSERT_TRUE(writeFile({"DIR", "F.TXT"}, "again").ok());
    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Clean);
    EXPECT_EQ(readFile({"DIR", "F.TXT"}), "again");
    EXPECT_EQ(readFile({"DIR", "F.TXT[2]"}), "two two");
}

// Files written here stream to the volume's tail after their first bytes.
class StreamTest : public OpticalFixture {
protected:
    void SetUp() override
    {
        memoryLimit = 4;
        streamBlock = 8;
        OpticalFixture::SetUp();
    }

    static void put(platform::OpenFile& file, const std::string& bytes)
    {
        std::size_t moved = 0;
        ASSERT_TRUE(file.write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, moved).ok());
        ASSERT_EQ(moved, bytes.size());
    }

    static std::string take(platform::OpenFile& file, std::size_t count)
    {
        std::string bytes(count, '\0');
        std::size_t moved = 0;
        EXPECT_TRUE(file.read({reinterpret_cast<std::uint8_t*>(bytes.data()), count}, moved).ok());
        return bytes.substr(0, moved);
    }

    static void seekTo(platform::OpenFile& file, std::int64_t offset)
    {
        std::uint64_t position = 0;
        ASSERT_TRUE(file.seek(offset, platform::SeekOrigin::Start, position).ok());
    }
};

// The image as it stands after each write of a streaming version, cut at
// any byte from the last committed record on, mounts with every earlier
// version whole and the stream as a torn tail, which the next append
// overwrites.
TEST_F(StreamTest, ACrashWhileAVersionStreamsLosesOnlyThatVersion)
{
    ASSERT_TRUE(writeFile({"KEEP.TXT"}, "kept").ok());
    ASSERT_TRUE(writeFile({"F.TXT"}, "one").ok());
    const std::uint64_t committed = optical().volume().end();
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive->create({"F.TXT"}, 0, file).ok());
    std::vector<std::string> snapshots;
    for (const char* piece : {"ab", "cdefgh", "ijklmnopqrstuvwxyz"}) {  // in memory, then streamed
        put(*file, piece);
        snapshots.push_back(readHostFile(image));
    }
    ASSERT_GT(snapshots.back().size(), committed + 26);

    const std::shared_ptr<platform::Drive> live = drive;
    const std::string liveImage = image;
    image = folder + "/cut.vol";
    for (const std::string& snapshot : snapshots) {
        for (std::uint64_t cut = committed; cut <= snapshot.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(snapshot.size()));
            writeHostFile(image, snapshot.substr(0, cut));
            remount();
            const auto& volume = optical().volume();
            EXPECT_EQ(volume.scan().end,
                      cut == committed ? platform::optical::ScanEnd::Clean : platform::optical::ScanEnd::Torn);
            EXPECT_FALSE(volume.readOnly());
            EXPECT_EQ(volume.end(), committed);
            EXPECT_EQ(readFile({"F.TXT"}), "one");
            EXPECT_EQ(readFile({"KEEP.TXT"}), "kept");
        }
    }
    ASSERT_TRUE(writeFile({"F.TXT"}, "two").ok());
    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Clean);
    EXPECT_EQ(readFile({"F.TXT"}), "two");
    EXPECT_EQ(readFile({"F.TXT[1]"}), "one");

    // The stream itself, closed, is the next version on the live disc.
    drive = live;
    ASSERT_TRUE(file->close().ok());
    image = liveImage;
    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Clean);
    EXPECT_EQ(readFile({"F.TXT"}), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(readFile({"F.TXT[1]"}), "one");
}

// While a version streams, the free space is what it was before; a version
// given up leaves no record and no bytes in the image.
TEST_F(StreamTest, ADiscardedStreamLeavesNothing)
{
    ASSERT_TRUE(writeFile({"F.TXT"}, "one").ok());
    const std::uint64_t freeBefore = optical().volume().freeBytes();
    const auto sizeBefore = std::filesystem::file_size(image);
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive->create({"F.TXT"}, 0, file).ok());
    put(*file, std::string(5000, 'x'));
    EXPECT_GT(std::filesystem::file_size(image), sizeBefore + 5000);
    platform::DiskSpace space;
    ASSERT_TRUE(drive->diskSpace(space).ok());
    EXPECT_EQ(space.freeBytes(), freeBefore / space.clusterBytes() * space.clusterBytes());

    ASSERT_TRUE(file->discard().ok());
    EXPECT_EQ(std::filesystem::file_size(image), sizeBefore);
    EXPECT_EQ(optical().volume().freeBytes(), freeBefore);
    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Clean);
    EXPECT_EQ(readFile({"F.TXT"}), "one");
    std::vector<platform::optical::Version> versions;
    ASSERT_TRUE(optical().versions({"F.TXT"}, versions).ok());
    EXPECT_EQ(versions.size(), 1u);
}

// A second file written, or a directory made, while a version streams takes
// the tail; the streamed bytes go on in a scratch file and every version is
// recorded whole.
TEST_F(StreamTest, OtherAppendsWhileAVersionStreamsKeepEveryVersion)
{
    std::unique_ptr<platform::OpenFile> first;
    std::unique_ptr<platform::OpenFile> second;
    ASSERT_TRUE(drive->create({"FIRST.TXT"}, 0, first).ok());
    put(*first, "0123456789");
    ASSERT_TRUE(drive->create({"SECOND.TXT"}, 0, second).ok());
    put(*second, "the second file");  // the tail is taken: no second stream
    put(*first, "abc");
    ASSERT_TRUE(second->close().ok());
    put(*first, "def");
    ASSERT_TRUE(drive->makeDirectory({"DIR"}).ok());
    put(*first, "ghi");
    ASSERT_TRUE(first->close().ok());
    ASSERT_TRUE(writeFile({"DIR", "THIRD.TXT"}, "streamed alone").ok());

    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Clean);
    EXPECT_EQ(readFile({"FIRST.TXT"}), "0123456789abcdefghi");
    EXPECT_EQ(readFile({"SECOND.TXT"}), "the second file");
    EXPECT_EQ(readFile({"DIR", "THIRD.TXT"}), "streamed alone");
}

// Streamed bytes read back as written; a write into them or a cut moves the
// version into a scratch file, and what is recorded is what was written.
TEST_F(StreamTest, StreamedBytesReadBackAndTakeWritesAndCuts)
{
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive->create({"EDIT.TXT"}, 0, file).ok());
    put(*file, "abcdefghij");
    seekTo(*file, 2);
    EXPECT_EQ(take(*file, 4), "cdef");
    put(*file, "XY");
    seekTo(*file, 10);
    put(*file, "klm");
    ASSERT_TRUE(file->close().ok());

    ASSERT_TRUE(drive->create({"CUT.TXT"}, 0, file).ok());
    put(*file, "abcdefghij");
    seekTo(*file, 3);
    put(*file, "");
    ASSERT_TRUE(file->close().ok());

    remount();
    EXPECT_EQ(readFile({"EDIT.TXT"}), "abcdefXYijklm");
    EXPECT_EQ(readFile({"CUT.TXT"}), "abc");
}

// Versions read in image order while another streams to the tail never see
// the stream's bytes; the version it becomes, and one written after the
// reads, read as written.
TEST_F(StreamTest, VersionsReadInOrderWhileAnotherStreamsAndAfterItReadRight)
{
    const std::vector<DrivePath> before{{"A.TXT"}, {"B.TXT"}, {"C.TXT"}};
    for (const DrivePath& path : before)
        ASSERT_TRUE(writeFile(path, "the bytes of " + path[0]).ok());
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive->create({"D.TXT"}, 0, file).ok());
    put(*file, "streamed while the others were read");
    EXPECT_EQ(readFile(before[0]), "the bytes of A.TXT");
    EXPECT_EQ(readFile(before[1]), "the bytes of B.TXT");
    ASSERT_TRUE(file->close().ok());
    ASSERT_TRUE(writeFile({"E.TXT"}, "written after").ok());
    EXPECT_EQ(readFile(before[2]), "the bytes of C.TXT");
    EXPECT_EQ(readFile({"D.TXT"}), "streamed while the others were read");
    EXPECT_EQ(readFile({"E.TXT"}), "written after");
}

// The image takes streamed bytes only in whole blocks aligned on its
// offsets, the last ones at the close.
TEST_F(StreamTest, StreamedBytesReachTheImageInAlignedBlocks)
{
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive->create({"F.BIN"}, 0, file).ok());
    std::string written;
    for (const char* piece : {"01234", "5", "6789abc", "defghijklmnopqrstuvwxyz", "ABCDEFGH"}) {
        put(*file, piece);
        written += piece;
        const std::uint64_t dataStart = optical().volume().end() + platform::optical::format::kRecordHeaderSize;
        const std::uint64_t size = std::filesystem::file_size(image);
        EXPECT_TRUE(size % 8 == 0 || size == dataStart) << "after " << written << ": " << size;
        EXPECT_GT(size + 8, dataStart + written.size()) << "after " << written;
    }
    ASSERT_TRUE(file->close().ok());
    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Clean);
    EXPECT_EQ(readFile({"F.BIN"}), written);
}

// A host write that fails in the middle of a stream is a write fault; the
// stream stays, and the same write tried again goes on where it stopped.
TEST_F(StreamTest, AFailedHostWriteMidStreamCanBeTriedAgain)
{
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive->create({"F.BIN"}, 0, file).ok());
    put(*file, "0123456789");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::filesystem::file_size(image) + 3;  // the host takes 3 bytes more, then fails
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    std::size_t moved = 9;
    const Status failed = file->write({reinterpret_cast<const std::uint8_t*>("abcdefgh"), 8}, moved);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(failed.critical, CriticalError::WriteFault);
    EXPECT_EQ(moved, 0u);

    put(*file, "abcdefgh");
    ASSERT_TRUE(file->close().ok());
    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Clean);
    EXPECT_EQ(readFile({"F.BIN"}), "0123456789abcdefgh");
}

TEST_P(VolumeTest, ZeroBytesAfterTheLastRecordAreATornTail)
{
    ASSERT_TRUE(writeFile({"F.TXT"}, "kept").ok());
    drive.reset();
    writeHostFile(image, readHostFile(image) + std::string(3000, '\0'));
    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Torn);
    EXPECT_FALSE(optical().volume().readOnly());
    EXPECT_EQ(readFile({"F.TXT"}), "kept");
}

TEST_P(VolumeTest, DamageBeforeTheEndMountsReadOnlyAndKeepsWhatCameBefore)
{
    ASSERT_TRUE(writeFile({"A.TXT"}, "before").ok());
    const std::uint64_t damaged = optical().volume().end();
    ASSERT_TRUE(writeFile({"B.TXT"}, "after").ok());
    ASSERT_TRUE(writeFile({"C.TXT"}, "later").ok());
    drive.reset();
    std::string bytes = readHostFile(image);
    bytes[damaged + 10] ^= 0x40;  // inside B's Data record header
    writeHostFile(image, bytes);

    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Damaged);
    EXPECT_TRUE(optical().volume().readOnly());
    EXPECT_EQ(readFile({"A.TXT"}), "before");
    EXPECT_EQ(writeFile({"D.TXT"}, "x").critical, CriticalError::WriteProtected);
    EXPECT_EQ(readHostFile(image), bytes);  // nothing after the damage was touched
}

// A flipped byte in a version's data is a data error on every read of that
// version, from its first byte, whether the read takes a part of it (held in
// memory) or the whole (read straight into the caller's buffer, which then
// keeps none of it); other versions read as before.
TEST_P(VolumeTest, DataThatFailsItsChecksumIsADataErrorNeverBytes)
{
    ASSERT_TRUE(writeFile({"A.TXT"}, "first version").ok());
    const std::uint64_t bad = optical().volume().end();
    ASSERT_TRUE(writeFile({"A.TXT"}, "second version, flipped later").ok());
    ASSERT_TRUE(writeFile({"B.TXT"}, "untouched").ok());
    drive.reset();
    std::string bytes = readHostFile(image);
    bytes[bad + format::kRecordHeaderSize + 20] ^= 0x01;
    writeHostFile(image, bytes);

    remount();
    EXPECT_FALSE(optical().volume().readOnly());  // mounting never reads data
    for (const std::size_t asked : {4, 4, 64, 64}) {
        expectDataErrorNeverBytes(*drive, {"A.TXT"}, asked);
    }
    EXPECT_EQ(readFile({"A.TXT[1]"}), "first version");
    EXPECT_EQ(readFile({"B.TXT"}), "untouched");
}

using VolumeReadTest = OpticalFixture;

// A small version is read once and then served from memory, a large one is
// read where it lies: versions read in turn each get their own bytes, and a
// flipped byte at the end of a large version fails its first read.
TEST_F(VolumeReadTest, VersionsReadInTurnGetTheirOwnBytesAndALargeBadOneNone)
{
    image = folder + "/large.vol";
    remount(16 << 20);
    std::string large(platform::optical::Volume::kHeldData + 1000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i % 251);
    ASSERT_TRUE(writeFile({"A.TXT"}, "first version").ok());
    ASSERT_TRUE(writeFile({"A.TXT"}, "the second one").ok());
    const std::uint64_t largeRecord = optical().volume().end();
    ASSERT_TRUE(writeFile({"BIG.BIN"}, large).ok());
    remount();

    const std::vector<DrivePath> paths{{"A.TXT[1]"}, {"A.TXT"}, {"BIG.BIN"}};
    std::vector<std::unique_ptr<platform::OpenFile>> files(paths.size());
    std::vector<std::string> read(paths.size());
    for (std::size_t f = 0; f < paths.size(); ++f)
        ASSERT_TRUE(drive->open(paths[f], platform::OpenMode::Read, files[f]).ok());
    for (int round = 0; round < 6; ++round) {
        for (std::size_t f = 0; f < paths.size(); ++f) {
            std::uint8_t buffer[3];
            std::size_t moved = 0;
            ASSERT_TRUE(files[f]->read(buffer, moved).ok());
            read[f].append(reinterpret_cast<char*>(buffer), moved);
        }
    }
    EXPECT_EQ(read[0], "first version");
    EXPECT_EQ(read[1], "the second one");
    EXPECT_EQ(read[2], large.substr(0, 18));
    files.clear();

    drive.reset();
    std::string bytes = readHostFile(image);
    bytes[largeRecord + format::kRecordHeaderSize + large.size() - 10] ^= 0x01;
    writeHostFile(image, bytes);
    remount();
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive->open({"BIG.BIN"}, platform::OpenMode::Read, file).ok());
    std::uint8_t buffer[4] = {};
    std::size_t moved = 9;
    EXPECT_EQ(file->read(buffer, moved).critical, CriticalError::DataError);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(readFile({"A.TXT"}), "the second one");
}

// The bytes a version of the given number is written with: each version its
// own, so that bytes served from the wrong place never match.
std::string patterned(std::size_t size, std::size_t number)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + number * 13) % 251);
    return bytes;
}

// A whole file read in pieces of the buffer's size; nothing when a read fails.
std::optional<std::string> readInPieces(platform::Drive& drive, const DrivePath& path,
                                        std::vector<std::uint8_t>& buffer)
{
    std::unique_ptr<platform::OpenFile> file;
    if (!drive.open(path, platform::OpenMode::Read, file).ok())
        return std::nullopt;
    std::string content;
    for (std::size_t moved = 1; moved != 0;) {
        if (!file->read(buffer, moved).ok())
            return std::nullopt;
        content.append(reinterpret_cast<char*>(buffer.data()), moved);
    }
    return content;
}

// Versions read one after the other in the order they lie in the image, as a
// retrieve of a whole disc reads them, come from memory read ahead of them:
// small and large ones, some across the end of what was read ahead, one
// larger than it, each get every byte of their own.
TEST_F(VolumeReadTest, VersionsReadInImageOrderGetEveryByte)
{
    image = folder + "/order.vol";
    remount(48 << 20);
    constexpr std::size_t kHeld = platform::optical::Volume::kHeldData;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < 60; ++i)
        sizes.push_back(1000 + i * 1117);
    for (const std::size_t size : {kHeld, std::size_t{3 << 20}, kHeld + 1000, std::size_t{1}, kHeld - 1,
                                   std::size_t{65024}, std::size_t{2 << 20}, std::size_t{65025}, kHeld})
        sizes.push_back(size);
    for (std::size_t i = 0; i < 60; ++i)
        sizes.push_back(70000 - i * 1009);
    for (std::size_t f = 0; f < sizes.size(); ++f)
        ASSERT_TRUE(writeFile({"F" + std::to_string(f) + ".BIN"}, patterned(sizes[f], f)).ok()) << f;
    remount();

    std::vector<std::uint8_t> buffer(65024);
    for (std::size_t f = 0; f < sizes.size(); ++f)
        EXPECT_TRUE(readInPieces(*drive, {"F" + std::to_string(f) + ".BIN"}, buffer) == patterned(sizes[f], f))
            << "file " << f << " of " << sizes[f] << " bytes";
}

// A version whose data fails its checksum is a data error even when its
// bytes were read ahead with those before it, checked here or on the thread
// that read them: nothing of it reaches the caller, and the versions around
// it read as written.
TEST_F(VolumeReadTest, ABadVersionReadAheadIsADataErrorNeverBytes)
{
    const std::vector<std::vector<std::size_t>> layouts{
        std::vector<std::size_t>(5, 1000),  // all in the first buffer, read here
        {1000, std::size_t{3} << 20, 2 << 20, 2 << 20, 1000},  // the bad one in the buffer read ahead
    };
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        image = folder + "/bad" + std::to_string(l) + ".vol";
        remount(16 << 20);
        const std::vector<std::size_t>& before = layouts[l];
        for (std::size_t f = 0; f < before.size(); ++f)
            ASSERT_TRUE(writeFile({"F" + std::to_string(f) + ".BIN"}, patterned(before[f], f)).ok());
        const std::uint64_t bad = optical().volume().end();
        ASSERT_TRUE(writeFile({"BAD.BIN"}, patterned(1000, 90)).ok());
        ASSERT_TRUE(writeFile({"AFTER.BIN"}, patterned(1000, 91)).ok());
        drive.reset();
        std::string bytes = readHostFile(image);
        bytes[bad + format::kRecordHeaderSize + 500] ^= 0x01;
        writeHostFile(image, bytes);
        remount();

        std::vector<std::uint8_t> buffer(65024);
        for (const std::size_t asked : {std::size_t{64}, std::size_t{65024}}) {
            for (std::size_t f = 0; f < before.size(); ++f)
                EXPECT_TRUE(readInPieces(*drive, {"F" + std::to_string(f) + ".BIN"}, buffer) ==
                            patterned(before[f], f));
            expectDataErrorNeverBytes(*drive, {"BAD.BIN"}, asked);
            EXPECT_EQ(readFile({"AFTER.BIN"}), patterned(1000, 91)) << l << " " << asked;
        }
    }
}

// Records are read in blocks, but the data of large files is stepped over:
// the mount reads a small part of one file's bytes for the whole disc.
TEST_P(VolumeTest, MountingReadsRecordHeadersButNoFileData)
{
    const std::string bulk(200'000, 'x');
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeFile({"BIG" + std::to_string(i)}, bulk).ok());
    remount();
    const auto& scan = optical().volume().scan();
    EXPECT_EQ(scan.records, 6u);
    EXPECT_LT(scan.bytesRead, bulk.size() / 10);
    EXPECT_EQ(readFile({"BIG2"}).size(), bulk.size());
}

// Many records of every size, so that records and data cross the ends of
// the blocks the mount reads: everything mounts as written, and damage deep
// in the disc is found at the record where it is.
TEST_P(VolumeTest, RecordsAcrossReadBlocksMountAsWrittenAndDamageIsPlaced)
{
    std::vector<std::uint64_t> starts;
    for (int i = 0; i < 300; ++i) {
        starts.push_back(optical().volume().end());
        const std::size_t size = i == 150 ? 60'000 : static_cast<std::size_t>(i * 37 % 3000);
        ASSERT_TRUE(writeFile({"F" + std::to_string(i)}, std::string(size, static_cast<char>('a' + i % 26))).ok());
    }
    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Clean);
    for (int i : {0, 1, 149, 150, 151, 299})
        EXPECT_EQ(readFile({"F" + std::to_string(i)}), std::string(i == 150 ? 60'000 : i * 37 % 3000, 'a' + i % 26));

    drive.reset();
    std::string bytes = readHostFile(image);
    bytes[starts[250] + 2] ^= 0x10;  // the header of F250's first record
    writeHostFile(image, bytes);
    remount();
    const auto& scan = optical().volume().scan();
    EXPECT_EQ(scan.end, platform::optical::ScanEnd::Damaged);
    ASSERT_FALSE(scan.damage.empty());
    EXPECT_EQ(scan.damage[0].from, starts[250]);
    for (int i : {249, 251, 299})
        EXPECT_EQ(readFile({"F" + std::to_string(i)}), std::string(i * 37 % 3000, 'a' + i % 26));
    // F250's Version record is whole, its data is not.
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive->open({"F250"}, platform::OpenMode::Read, file).ok());
    std::uint8_t buffer[16];
    std::size_t moved = 0;
    EXPECT_EQ(file->read(buffer, moved).critical, CriticalError::DataError);
}

// A disc of many small versions is read in blocks, the next one read ahead
// while this one is parsed, and records run across the blocks' ends: it
// mounts and checks as written, and damage or a cut deep into it is placed
// at the record where it lies.
TEST_F(OpticalFixture, ManySmallVersionsAcrossReadAheadBlocksMountAsWrittenAndDamageIsPlaced)
{
    using platform::optical::ScanEnd;
    using platform::optical::Volume;
    const std::string many = folder + "/many.vol";
    const int kVersions = 20'000;  // about 11 MB
    const auto sizeOf = [](int i) { return static_cast<std::size_t>(i % 1000 == 7 ? 50'000 : i * 37 % 700); };
    const auto nameOf = [](int i) { return std::to_string(i) + std::string(100, 'n'); };
    std::vector<std::uint64_t> starts;
    std::uint64_t records = 0;
    {
        std::unique_ptr<Volume> volume;
        ASSERT_TRUE(Volume::mount(many, std::uint64_t{64} << 20, volume).ok());
        for (int i = 0; i < kVersions; ++i) {
            starts.push_back(volume->end());
            const std::vector<std::uint8_t> bytes(sizeOf(i), static_cast<std::uint8_t>('a' + i % 26));
            ASSERT_TRUE(volume->appendVersion({nameOf(i)}, 0x20, 0, 0, bytes).ok());
            records += bytes.empty() ? 1 : 2;
        }
    }
    platform::optical::format::DiscFormat disc;
    {
        std::unique_ptr<Volume> volume;
        ASSERT_TRUE(Volume::mount(many, std::nullopt, volume, true).ok());
        disc = volume->discFormat();
    }
    const auto scanOf = [&disc](const std::string& path, bool verifyData) {
        const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        platform::optical::ScanOptions options;
        options.verifyData = verifyData;
        return platform::optical::scanRecords(fd.get(), std::filesystem::file_size(path), std::uint64_t{64} << 20, disc,
                                              options, [](auto...) { return true; });
    };
    for (const bool verifyData : {false, true}) {
        const auto scan = scanOf(many, verifyData);
        EXPECT_EQ(scan.end, ScanEnd::Clean) << verifyData;
        EXPECT_EQ(scan.records, records) << verifyData;
    }
    std::unique_ptr<Volume> volume;
    ASSERT_TRUE(Volume::mount(many, std::nullopt, volume, true).ok());
    EXPECT_EQ(volume->index().versionCount(), static_cast<std::uint64_t>(kVersions));
    for (const int i : {0, 7007, 12'345, kVersions - 1}) {
        const auto version = *volume->index().newest(*volume->index().find({nameOf(i)}));
        std::vector<std::uint8_t> bytes(sizeOf(i));
        std::size_t moved = 0;
        ASSERT_TRUE(volume->readData(version, 0, bytes, moved).ok());
        EXPECT_EQ(bytes, std::vector<std::uint8_t>(sizeOf(i), static_cast<std::uint8_t>('a' + i % 26))) << i;
    }
    volume.reset();

    const std::string bytes = readHostFile(many);
    for (const int i : {5'000, 10'001, 15'002, kVersions - 1}) {
        std::string damaged = bytes;
        damaged[starts[i] + 2] ^= 0x10;  // the header of the version's first record
        writeHostFile(many, damaged);
        auto scan = scanOf(many, false);
        // The scan goes on at the version's Version record: only the Data
        // record is lost.
        EXPECT_EQ(scan.end, ScanEnd::Damaged) << i;
        ASSERT_EQ(scan.damage.size(), 1u) << i;
        EXPECT_EQ(scan.damage[0].from, starts[i]) << i;
        EXPECT_EQ(scan.damage[0].to, starts[i] + platform::optical::format::kRecordHeaderSize + sizeOf(i)) << i;
        EXPECT_EQ(scan.records, records - 1) << i;
        writeHostFile(many, bytes.substr(0, starts[i] + 30));
        scan = scanOf(many, false);
        EXPECT_EQ(scan.end, ScanEnd::Torn) << i;
        EXPECT_EQ(scan.validEnd, starts[i]) << i;
    }
}

// A record of a type this reader does not know, with a valid header: a
// version 2 disc skips it by its length and reads on, as a later writer's
// records require; to version 1 such a record is damage, as it always was.
TEST_F(OpticalFixture, AnUnknownRecordTypeIsSkippedOnlyByVersion2)
{
    namespace format = platform::optical::format;
    for (const std::uint32_t version : {2u, 1u}) {
        SCOPED_TRACE(version);
        makeDisc(version);
        ASSERT_TRUE(writeFile({"BEFORE.TXT"}, "before").ok());
        const std::uint64_t at = optical().volume().end();
        const format::DiscFormat disc = optical().volume().discFormat();
        drive.reset();
        const std::string payload = "what a later version records";
        const format::RecordHeaderBytes header = format::encodeRecordHeader(
            disc,
            {static_cast<format::RecordType>(200), payload.size(),
             platform::optical::crc32c({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()})},
            at);
        writeHostFile(image, readHostFile(image) +
                                 std::string(reinterpret_cast<const char*>(header.bytes.data()), header.size) +
                                 payload);
        remount();
        const auto& scan = optical().volume().scan();
        if (version == 1) {
            EXPECT_EQ(scan.end, platform::optical::ScanEnd::Damaged);
            EXPECT_TRUE(optical().volume().readOnly());
            continue;
        }
        EXPECT_EQ(scan.end, platform::optical::ScanEnd::Clean);
        EXPECT_EQ(scan.unknown, 1u);
        ASSERT_TRUE(writeFile({"AFTER.TXT"}, "after").ok());
        remount();
        EXPECT_EQ(readFile({"BEFORE.TXT"}), "before");
        EXPECT_EQ(readFile({"AFTER.TXT"}), "after");
    }
}

// The host's metadata given to a file go with its version: a version 2 disc
// keeps them in the HostMeta record behind the Version record, whatever
// the version's size (none, held in memory, streamed) and a link's target
// too; a version 1 disc keeps none, and stays a sound version 1 disc.
TEST_P(VolumeTest, TheHostsMetadataGoWithTheVersionOnVersion2Only)
{
    const platform::HostMeta file{0640, -1'000'000'000'000, 999'999'999, {}};
    const platform::HostMeta link{0777, 1'700'000'000, 5, "../elsewhere/target"};
    const std::vector<std::pair<DrivePath, std::string>> written = {
        {{"EMPTY"}, ""}, {{"SMALL"}, "small"}, {{"LARGER"}, std::string(1000, 'x')}, {{"LINK"}, ""}};
    for (const std::uint32_t version : {2u, 1u}) {
        SCOPED_TRACE(version);
        makeDisc(version);
        for (const auto& [path, content] : written) {
            std::unique_ptr<platform::OpenFile> f;
            ASSERT_TRUE(drive->create(path, 0, f).ok());
            ASSERT_TRUE(f->setHostMeta(path[0] == "LINK" ? link : file).ok());
            std::size_t moved = 0;
            ASSERT_TRUE(f->write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, moved).ok());
            ASSERT_TRUE(f->close().ok());
        }
        ASSERT_TRUE(writeFile({"SMALL"}, "without").ok());  // a later version without them has none
        remount();
        EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Clean);
        EXPECT_EQ(optical().volume().scan().unknown, 0u);
        for (const auto& [path, content] : written) {
            SCOPED_TRACE(path[0]);
            std::unique_ptr<platform::OpenFile> f;
            ASSERT_TRUE(
                drive->open(path[0] == "SMALL" ? DrivePath{"SMALL[1]"} : path, platform::OpenMode::Read, f).ok());
            if (version == 1)
                EXPECT_FALSE(f->hostMeta());
            else
                EXPECT_EQ(f->hostMeta(), path[0] == "LINK" ? link : file);
            EXPECT_EQ(readFile(path[0] == "SMALL" ? DrivePath{"SMALL[1]"} : path), content);
        }
        std::unique_ptr<platform::OpenFile> newest;
        ASSERT_TRUE(drive->open({"SMALL"}, platform::OpenMode::Read, newest).ok());
        EXPECT_FALSE(newest->hostMeta());
    }
}

// A HostMeta record belongs to the Version record right before it: one
// naming another offset (its version lay in damage, or it was copied from
// elsewhere) is skipped, and a payload out of its bounds does not parse.
TEST_F(OpticalFixture, AHostMetaRecordOnlyTakesTheVersionItNamesAndKeepsItsBounds)
{
    ASSERT_TRUE(writeFile({"A.TXT"}, "a").ok());
    const std::uint64_t at = optical().volume().end();
    const format::DiscFormat disc = optical().volume().discFormat();
    drive.reset();
    const std::vector<std::uint8_t> payload = format::encodePayload(format::HostMetaRecord{at - 1, {0600, 0, 0, {}}});
    const format::RecordHeaderBytes header = format::encodeRecordHeader(
        disc, {format::RecordType::HostMeta, payload.size(), platform::optical::crc32c(payload)}, at);
    writeHostFile(image, readHostFile(image) +
                             std::string(reinterpret_cast<const char*>(header.bytes.data()), header.size) +
                             std::string(payload.begin(), payload.end()));
    remount();
    EXPECT_EQ(optical().volume().scan().end, platform::optical::ScanEnd::Clean);
    std::unique_ptr<platform::OpenFile> f;
    ASSERT_TRUE(drive->open({"A.TXT"}, platform::OpenMode::Read, f).ok());
    EXPECT_FALSE(f->hostMeta());

    struct Case {
        const char* what;
        platform::HostMeta meta;
        std::size_t kindAt;  // 0: the kind as encoded
        std::uint8_t kind;
    };
    const Case cases[] = {
        {"setuid", {04755, 0, 0, {}}, 0, 0},
        {"a second's worth of nanoseconds", {0644, 0, 1'000'000'000, {}}, 0, 0},
        {"a link without a target", {0777, 0, 0, {}}, 22, 1},
        {"a file with a target", {0644, 0, 0, "x"}, 22, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = format::encodePayload(format::HostMetaRecord{0, c.meta});
        if (c.kindAt != 0)
            bytes[c.kindAt] = c.kind;
        format::MetaRecord decoded;
        EXPECT_FALSE(format::decodePayload(format::RecordType::HostMeta, bytes, decoded));
    }
}

TEST_P(VolumeTest, ImagesThatAreNotVolumesAnswerHardwareErrors)
{
    drive.reset();
    std::unique_ptr<platform::Drive> other;
    // No image, and none to be made: drive not ready.
    EXPECT_EQ(platform::optical::makeOpticalDrive(folder + "/missing/disc.vol", kCapacity, other).critical,
              CriticalError::DriveNotReady);
    // A file that is not a volume: unformatted.
    writeHostFile(folder + "/junk.vol", std::string(4096, 'j'));
    EXPECT_EQ(platform::optical::makeOpticalDrive(folder + "/junk.vol", kCapacity, other).critical,
              CriticalError::GeneralFailure);
    writeHostFile(folder + "/short.vol", "QELV");
    EXPECT_EQ(platform::optical::makeOpticalDrive(folder + "/short.vol", kCapacity, other).critical,
              CriticalError::GeneralFailure);
}

TEST_P(VolumeTest, ASecondWriterOfTheSameImageOnlyReads)
{
    ASSERT_TRUE(writeFile({"A.TXT"}, "a").ok());
    std::unique_ptr<platform::Drive> second;
    ASSERT_TRUE(platform::optical::makeOpticalDrive(image, kCapacity, second).ok());
    std::unique_ptr<platform::OpenFile> file;
    EXPECT_EQ(second->create({"B.TXT"}, 0, file).critical, CriticalError::WriteProtected);
}

INSTANTIATE_TEST_SUITE_P(, VolumeTest, kWrittenDataPlaces, writtenDataPlace);

}  // namespace
}  // namespace optical_test
