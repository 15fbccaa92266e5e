// The Drive operations on a freshly formatted 1.44 MB diskette image. Every
// test leaves an image that fsck.fat finds clean.
#include "fat_fixture.h"
#include "support/virtual_pc.h"

#include "platform/fat/fat_drive.h"
#include "platform/fat/fat_format.h"

#include <array>

using namespace fat_test;
using platform::DirEntry;
using platform::DiskSpace;
using platform::DosError;
using platform::DrivePath;
using platform::OpenFile;
using platform::OpenMode;
using platform::SeekOrigin;
using platform::Status;
namespace attr = platform::attr;

namespace {

// Gives each test its own formatted image, a drive on it and short helpers. File handles held as
// locals of a test body are gone before TearDown runs, while the drive lives until the fixture is
// destroyed.
class FatDriveTest : public testsupport::VirtualPc {
protected:
    void SetUp() override
    {
        VirtualPc::SetUp();
        // The drive member was constructed with the path before this runs, so the image is
        // formatted under an existing FatDrive; no drive operation may come before this line.
        formatDiskette(image);
    }
    void TearDown() override
    {
        // Must come before the base class's TearDown, while the test's disk is still in place. It
        // makes every test check the on-disk structure as well as its own expectations.
        expectFsckClean(image);
        VirtualPc::TearDown();
    }

    // EXPECT records a failure but goes on, so after a failed open the caller gets whatever
    // pointer open left, possibly null.
    std::unique_ptr<OpenFile> openFile(const DrivePath& path, OpenMode mode)
    {
        std::unique_ptr<OpenFile> file;
        EXPECT_TRUE(drive.open(path, mode, file).ok());
        return file;
    }

    std::uint64_t freeBytes()
    {
        DiskSpace space;
        EXPECT_TRUE(drive.diskSpace(space).ok());
        return space.freeBytes();
    }

    // Keeps the order in which the drive lists the entries; several tests compare that order, so
    // the result must not be sorted here.
    std::vector<std::string> names(const DrivePath& directory)
    {
        std::vector<DirEntry> entries;
        EXPECT_TRUE(drive.list(directory, entries).ok());
        std::vector<std::string> out;
        for (const DirEntry& e : entries)
            out.push_back(e.name);
        return out;
    }

    // Must stay declared before drive: members are initialized in declaration order, and drive
    // takes this path.
    const std::string image = disketteImage(1).string();
    platform::fat::FatDrive drive{image};
};

// The file position may lie beyond the end, and only a write there changes the size: the gap is
// filled with zeros, and a write of no bytes sets the size to the position.
TEST_F(FatDriveTest, SeekBeyondEndLeavesZerosAndEmptyWriteSetsTheEnd)
{
    std::unique_ptr<OpenFile> file;
    ASSERT_TRUE(drive.create({"GAP.BIN"}, 0, file).ok());
    Bytes head = pattern(100, 1);
    std::size_t moved = 0;
    std::uint64_t position = 0;
    ASSERT_TRUE(file->write(head, moved).ok());
    // Bytes 100 to 2999 are never written. The second write of 100 bytes ends the file at 3100,
    // and the gap must read as zeros, not as what the clusters held before.
    ASSERT_TRUE(file->seek(3000, SeekOrigin::Start, position).ok());
    ASSERT_TRUE(file->write(head, moved).ok());
    ASSERT_TRUE(file->close().ok());

    Bytes expected = head;
    expected.resize(3000, 0);
    expected.insert(expected.end(), head.begin(), head.end());
    EXPECT_EQ(readFile(drive, {"GAP.BIN"}), expected);

    // Cut at 50, then lengthen to 1100 with zeros: both through empty writes.
    file = openFile({"GAP.BIN"}, OpenMode::ReadWrite);
    ASSERT_TRUE(file->seek(50, SeekOrigin::Start, position).ok());
    ASSERT_TRUE(file->write({}, moved).ok());
    // Shows that the empty write really cut the file: 50 back from the end is position 0 only if
    // the size is now 50.
    ASSERT_TRUE(file->seek(-50, SeekOrigin::End, position).ok());
    EXPECT_EQ(position, 0u);
    // Relative to position 0 from the seek before, so the target is 1100.
    ASSERT_TRUE(file->seek(1100, SeekOrigin::Current, position).ok());
    ASSERT_TRUE(file->write({}, moved).ok());
    // A target before the start of the file is refused.
    ASSERT_TRUE(file->seek(-1, SeekOrigin::Start, position).error == DosError::InvalidFunction);
    ASSERT_TRUE(file->close().ok());
    // Shrinking first matters: bytes 50 to 99 held data before the cut and must come back as zeros
    // after the file is lengthened.
    expected.resize(50);
    expected.resize(1100, 0);
    EXPECT_EQ(readFile(drive, {"GAP.BIN"}), expected);
}

TEST_F(FatDriveTest, FullDiskWritesWhatFitsAndRemoveGivesItBack)
{
    const std::uint64_t empty = freeBytes();
    // The image has 2880 sectors. Sector 0 is the boot sector, two FATs of 9 sectors and a root
    // directory of 14 follow, so 2880 - 1 - 18 - 14 = 2847 are left for data, one sector per
    // cluster.
    EXPECT_EQ(empty, 2847u * 512);
    std::unique_ptr<OpenFile> file;
    ASSERT_TRUE(drive.create({"BIG.BIN"}, 0, file).ok());
    Bytes big = pattern(empty + 10000, 2);
    std::size_t moved = 0;
    // A full disk is not an error here, as in DOS: the write succeeds and reports how much it
    // moved. Of the 10000 bytes too many none is taken, and the next write moves 0.
    ASSERT_TRUE(file->write(big, moved).ok());
    EXPECT_EQ(moved, empty);
    ASSERT_TRUE(file->write(big, moved).ok());
    EXPECT_EQ(moved, 0u);
    ASSERT_TRUE(file->close().ok());
    EXPECT_EQ(freeBytes(), 0u);

    // No room for a directory's cluster, nor for a subdirectory to grow; a
    // root entry still fits.
    EXPECT_EQ(drive.makeDirectory({"NEWDIR"}).error, DosError::AccessDenied);
    // An empty file owns no cluster, so it needs only its directory entry. That is also why the
    // free space returns to its full value below although this file stays.
    writeFile(drive, {"EMPTY.TXT"}, {});

    // Drops the 10000 bytes that did not fit, leaving what the file should hold.
    big.resize(empty);
    EXPECT_EQ(readFile(drive, {"BIG.BIN"}), big);
    ASSERT_TRUE(drive.remove({"BIG.BIN"}).ok());
    EXPECT_EQ(freeBytes(), empty);
}

// Works through one tree in sequence; each step relies on the names the steps before it left
// behind.
TEST_F(FatDriveTest, DirectoriesAreMadeMovedAndRemoved)
{
    ASSERT_TRUE(drive.makeDirectory({"Projects"}).ok());
    ASSERT_TRUE(drive.makeDirectory({"Projects", "Old Work"}).ok());
    ASSERT_TRUE(drive.makeDirectory({"ARCHIVE"}).ok());
    writeFile(drive, {"Projects", "Old Work", "notes.txt"}, pattern(700, 3));

    // A subdirectory grows past its first cluster (16 entries of 32 bytes).
    for (int i = 0; i < 40; ++i)
        writeFile(drive, {"ARCHIVE", "file number " + std::to_string(i)}, pattern(10, i));
    // These names need a long-name entry besides the short one, so 40 files take at least 80
    // entries, five clusters or more. The directory's own "." and ".." are not counted among the
    // names.
    EXPECT_EQ(names({"ARCHIVE"}).size(), 40u);

    EXPECT_EQ(drive.removeDirectory({"Projects"}).error, DosError::AccessDenied);  // not empty
    // A directory moved below itself would hang in a loop cut off from the root, so the rename is
    // refused and the tree stays as it was.
    EXPECT_EQ(drive.rename({"Projects"}, {"Projects", "Old Work", "Inside"}).error, DosError::AccessDenied);

    // Moving a directory re-points its "..": fsck checks that at teardown.
    ASSERT_TRUE(drive.rename({"Projects", "Old Work"}, {"ARCHIVE", "Work of 2020"}).ok());
    // Reached by the new path without copying any data: the file is found through the directory
    // that moved.
    EXPECT_EQ(readFile(drive, {"ARCHIVE", "Work of 2020", "notes.txt"}), pattern(700, 3));
    ASSERT_TRUE(drive.rename({"ARCHIVE", "Work of 2020", "notes.txt"}, {"NOTES.TXT"}).ok());
    // Only the case changes: the same entry, renamed in place.
    ASSERT_TRUE(drive.rename({"NOTES.TXT"}, {"Notes.txt"}).ok());
    // notes.txt came to the root last and so is listed last. Changing only the case keeps its
    // place, and the name is not taken to collide with itself.
    EXPECT_EQ(names({}), (std::vector<std::string>{"Projects", "ARCHIVE", "Notes.txt"}));

    // Both directories can go only because the renames above emptied them: the notes file left
    // this one, and this one left Projects.
    ASSERT_TRUE(drive.removeDirectory({"ARCHIVE", "Work of 2020"}).ok());
    ASSERT_TRUE(drive.removeDirectory({"Projects"}).ok());
    EXPECT_EQ(names({}), (std::vector<std::string>{"ARCHIVE", "Notes.txt"}));
}

// Each case must fail and change nothing, so the cases share one disk and don't depend on their
// order.
TEST_F(FatDriveTest, DosErrorsOfTheOperations)
{
    ASSERT_TRUE(drive.makeDirectory({"DIR"}).ok());
    writeFile(drive, {"FILE.TXT"}, pattern(10, 1));
    writeFile(drive, {"LOCKED.TXT"}, pattern(10, 2));
    ASSERT_TRUE(drive.setAttribute({"LOCKED.TXT"}, attr::kReadOnly).ok());
    std::unique_ptr<OpenFile> file;

    // The call is kept as a function so that it runs in the loop, after the table is built, and
    // what names the case when an expectation fails.
    struct Case {
        const char* what;
        std::function<Status()> call;
        DosError expected;
    };
    // A missing last part gives FileNotFound; an earlier part that is missing or is a file gives
    // PathNotFound. "file.txt" meets FILE.TXT because names match without regard to case, and the
    // refused label has 14 characters where a FAT label holds 11.
    const Case cases[] = {
        {"open missing", [&] { return drive.open({"NONE.TXT"}, OpenMode::Read, file); }, DosError::FileNotFound},
        {"open in missing dir",
         [&] {
             return drive.open({"NODIR", "A.TXT"}, OpenMode::Read, file);
         },
         DosError::PathNotFound},
        {"open through a file",
         [&] {
             return drive.open({"FILE.TXT", "A.TXT"}, OpenMode::Read, file);
         },
         DosError::PathNotFound},
        {"open a directory", [&] { return drive.open({"DIR"}, OpenMode::Read, file); }, DosError::AccessDenied},
        {"write a read-only file", [&] { return drive.open({"LOCKED.TXT"}, OpenMode::Write, file); },
         DosError::AccessDenied},
        {"create over read-only", [&] { return drive.create({"LOCKED.TXT"}, 0, file); }, DosError::AccessDenied},
        {"create over a directory", [&] { return drive.create({"DIR"}, 0, file); }, DosError::AccessDenied},
        {"create a bad name", [&] { return drive.create({"A?B.TXT"}, 0, file); }, DosError::PathNotFound},
        {"remove read-only", [&] { return drive.remove({"LOCKED.TXT"}); }, DosError::AccessDenied},
        {"remove a directory", [&] { return drive.remove({"DIR"}); }, DosError::AccessDenied},
        {"remove missing", [&] { return drive.remove({"NONE.TXT"}); }, DosError::FileNotFound},
        {"make an existing name", [&] { return drive.makeDirectory({"file.txt"}); }, DosError::AccessDenied},
        {"remove a file as directory", [&] { return drive.removeDirectory({"FILE.TXT"}); }, DosError::PathNotFound},
        {"rename onto existing", [&] { return drive.rename({"FILE.TXT"}, {"LOCKED.TXT"}); }, DosError::AccessDenied},
        {"rename missing", [&] { return drive.rename({"NONE.TXT"}, {"X.TXT"}); }, DosError::FileNotFound},
        {"set the label bit", [&] { return drive.setAttribute({"FILE.TXT"}, attr::kVolumeLabel); },
         DosError::AccessDenied},
        {"make a file a directory", [&] { return drive.setAttribute({"FILE.TXT"}, attr::kDirectory); },
         DosError::AccessDenied},
        {"a label DOS refuses", [&] { return drive.setVolumeLabel("TOO LONG LABEL"); }, DosError::AccessDenied},
        {"delete a missing label", [&] { return drive.deleteVolumeLabel(); }, DosError::FileNotFound},
    };
    for (const Case& c : cases) {
        Status status = c.call();
        EXPECT_EQ(status.error, c.expected) << c.what;
        // These are ordinary errors returned to the caller; the critical value is for trouble with
        // the disk itself, such as write protection or a sector not found.
        EXPECT_FALSE(status.critical) << c.what;
    }
    // Reading a read-only file is allowed, by any spelling of its name.
    EXPECT_EQ(readFile(drive, {"locked.txt."}), pattern(10, 2));  // "NAME." is NAME
}

// The root directory of a FAT diskette has a fixed size: 14 sectors of 16 entries make 224. Unlike
// a subdirectory it can't grow, so it can be full while the data area is empty.
TEST_F(FatDriveTest, FullRootDirectoryIsAccessDenied)
{
    // F0 to F223 are plain short names of one entry each, and empty files take no clusters, so
    // exactly the root is used up and nothing else.
    for (int i = 0; i < 224; ++i)
        writeFile(drive, {"F" + std::to_string(i)}, {});
    std::unique_ptr<OpenFile> file;
    EXPECT_EQ(drive.create({"ONEMORE"}, 0, file).error, DosError::AccessDenied);
    EXPECT_EQ(drive.makeDirectory({"DIR"}).error, DosError::AccessDenied);
    // A long name needs several entries: with one freed, it still does not fit.
    ASSERT_TRUE(drive.remove({"F7"}).ok());
    // "a long name" needs its short entry and at least one long-name entry, but only the slot of
    // F7 is free.
    EXPECT_EQ(drive.create({"a long name"}, 0, file).error, DosError::AccessDenied);
    // Also shows that the failed create did not use up the freed slot.
    ASSERT_TRUE(drive.create({"SHORT"}, 0, file).ok());
    ASSERT_TRUE(file->close().ok());
}

TEST_F(FatDriveTest, AttributesAndDatesAsDosKeepsThem)
{
    std::unique_ptr<OpenFile> file;
    ASSERT_TRUE(drive.create({"HIDDEN.SYS"}, attr::kHidden | attr::kSystem, file).ok());
    ASSERT_TRUE(file->close().ok());
    DirEntry entry;
    ASSERT_TRUE(drive.stat({"HIDDEN.SYS"}, entry).ok());
    // The archive bit was not asked for; create adds it.
    EXPECT_EQ(entry.attribute, attr::kHidden | attr::kSystem | attr::kArchive);

    // Clearing the archive bit, then writing, sets it again; a time set on
    // the handle is stored on close.
    ASSERT_TRUE(drive.setAttribute({"HIDDEN.SYS"}, attr::kHidden).ok());
    file = openFile({"HIDDEN.SYS"}, OpenMode::Write);
    std::size_t moved = 0;
    ASSERT_TRUE(file->write(pattern(5, 1), moved).ok());
    // The limits of the format: the year is stored in 7 bits from 1980, so 1980 + 127 = 2107 is
    // the last one, and seconds are stored in steps of two, so 58 is the highest usual value and
    // reads back exactly.
    ASSERT_TRUE(file->setTime(packedTime(23, 59, 58), packedDate(2107, 12, 31)).ok());
    std::uint16_t time = 0, date = 0;
    ASSERT_TRUE(file->getTime(time, date).ok());
    EXPECT_EQ(date, packedDate(2107, 12, 31));
    ASSERT_TRUE(file->close().ok());
    // The object outlives its close, and a second close is reported instead of writing the entry
    // again.
    EXPECT_EQ(file->close().error, DosError::InvalidHandle);
    ASSERT_TRUE(drive.stat({"hidden.sys"}, entry).ok());
    // The system bit is gone because setAttribute replaces the attributes and does not add to
    // them; the archive bit is back because of the write.
    EXPECT_EQ(entry.attribute, attr::kHidden | attr::kArchive);
    EXPECT_EQ(entry.time, packedTime(23, 59, 58));
    EXPECT_EQ(entry.date, packedDate(2107, 12, 31));
    EXPECT_EQ(entry.size, 5u);

    // The mtools programs read the image on their own, so a mistake that the drive makes alike in
    // writing and reading would still show here.
    CommandResult listing = run("mattrib -i " + shellQuoted(image) + " ::/HIDDEN.SYS");
    EXPECT_NE(listing.output.find("A   H"), std::string::npos) << listing.output;
    listing = run("mdir -a -i " + shellQuoted(image) + " ::/");
    EXPECT_NE(listing.output.find("HIDDEN   SYS         5 2107-12-31  23:59"), std::string::npos) << listing.output;

    // Directories keep their directory bit whatever is asked.
    ASSERT_TRUE(drive.makeDirectory({"DIR"}).ok());
    // The request leaves out the directory bit and still succeeds. The other way round, giving
    // that bit to a file, is refused in the test of the errors.
    ASSERT_TRUE(drive.setAttribute({"DIR"}, attr::kHidden).ok());
    ASSERT_TRUE(drive.stat({"DIR"}, entry).ok());
    EXPECT_EQ(entry.attribute, attr::kDirectory | attr::kHidden);
}

// What one handle writes, another sees at once, without a close between them. Removing or renaming
// the file has to wait until both are closed, since the open handles still depend on its entry and
// clusters.
TEST_F(FatDriveTest, TwoHandlesShareOneFileAndAnOpenFileStaysPut)
{
    std::unique_ptr<OpenFile> writer;
    ASSERT_TRUE(drive.create({"SHARED.DAT"}, 0, writer).ok());
    std::size_t moved = 0;
    ASSERT_TRUE(writer->write(pattern(2000, 4), moved).ok());
    auto reader = openFile({"SHARED.DAT"}, OpenMode::Read);
    // Larger than the file, so the count of 2000 comes from the end of the file and not from the
    // size of the buffer.
    std::array<std::uint8_t, 3000> buffer{};
    ASSERT_TRUE(reader->read(buffer, moved).ok());
    EXPECT_EQ(moved, 2000u);

    EXPECT_EQ(drive.remove({"SHARED.DAT"}).error, DosError::AccessDenied);
    EXPECT_EQ(drive.rename({"SHARED.DAT"}, {"OTHER.DAT"}).error, DosError::AccessDenied);
    // The right to write belongs to the handle: this one was opened for reading, though the same
    // file is open for writing elsewhere.
    EXPECT_EQ(reader->write(pattern(1, 1), moved).error, DosError::AccessDenied);
    EXPECT_TRUE(drive.flush().ok());
    ASSERT_TRUE(reader->close().ok());
    ASSERT_TRUE(writer->close().ok());
    ASSERT_TRUE(drive.remove({"SHARED.DAT"}).ok());
}

TEST_F(FatDriveTest, VolumeLabelLivesInRootAndBootSector)
{
    // Starts with some text so that the empty result proves the call cleared it. A disk without a
    // label is no error when the label is read, only when it is to be deleted.
    std::string label = "unchanged";
    ASSERT_TRUE(drive.volumeLabel(label).ok());
    EXPECT_EQ(label, "");
    ASSERT_TRUE(drive.setVolumeLabel("Backup 2").ok());
    ASSERT_TRUE(drive.setVolumeLabel("BACKUP 3").ok());  // replaces, never adds a second
    ASSERT_TRUE(drive.volumeLabel(label).ok());
    EXPECT_EQ(label, "BACKUP 3");
    // The label is stored as an entry of the root directory but must not appear as a file.
    EXPECT_TRUE(names({}).empty());
    CommandResult shown = run("mlabel -s -i " + shellQuoted(image) + " ::");
    EXPECT_NE(shown.output.find("Volume label is BACKUP 3"), std::string::npos) << shown.output;
    expectFsckClean(image);  // fsck compares the boot sector's copy with the entry

    ASSERT_TRUE(drive.deleteVolumeLabel().ok());
    // Reading succeeds again with an empty string, as on the fresh disk.
    ASSERT_TRUE(drive.volumeLabel(label).ok());
    EXPECT_EQ(label, "");
}

// Sector numbers count from the start of the image file, so sector n lies at byte n * 512 on the
// host.
TEST_F(FatDriveTest, AbsoluteSectorsReadAndWriteTheImage)
{
    writeFile(drive, {"A.TXT"}, pattern(600, 5));
    std::vector<std::uint8_t> sectors(3 * 512);
    // Covers the boot sector and the first two sectors of the FAT, which are not blank, so the
    // comparison with the host file means something.
    ASSERT_TRUE(drive.readSectors(0, 3, sectors).ok());
    Bytes onHost = readHostBytes(image);
    EXPECT_TRUE(std::equal(sectors.begin(), sectors.end(), onHost.begin()));

    // Sector 2879 is the image's last; one past it is not there.
    std::vector<std::uint8_t> one(512, 0xAB);
    ASSERT_TRUE(drive.writeSectors(2879, 1, one).ok());
    EXPECT_EQ(readHostBytes(image).back(), 0xAB);
    // Sector 2879 exists but 2880 does not; one sector out of range fails the whole request with a
    // critical error.
    Status beyond = drive.readSectors(2879, 2, sectors);
    ASSERT_TRUE(beyond.critical);
    EXPECT_EQ(*beyond.critical, platform::CriticalError::SectorNotFound);
    // Four sectors need 2048 bytes and the buffer has 1536. That is the caller's mistake, so it
    // comes back as a plain error and not a critical one.
    EXPECT_EQ(drive.readSectors(0, 4, sectors).error, DosError::InvalidFunction);  // buffer too small
    ASSERT_TRUE(drive.writeSectors(2879, 1, std::vector<std::uint8_t>(512, 0)).ok());
    EXPECT_TRUE(drive.flush().ok());
}

// A zap empties the FATs and the root at sector level while a file is still
// open: that file must not write its old table back over the emptied disk.
TEST_F(FatDriveTest, FilesOpenDuringAZapNoLongerWrite)
{
    writeFile(drive, {"KEPT.TXT"}, pattern(3000, 1));
    std::unique_ptr<OpenFile> file;
    ASSERT_TRUE(drive.create({"OPEN.TXT"}, 0, file).ok());
    std::size_t moved = 0;
    ASSERT_TRUE(file->write(pattern(2000, 2), moved).ok());

    std::vector<std::uint8_t> table(9 * 512);
    // Sectors 1 to 9 are the first FAT, 10 to 18 its copy and 19 to 32 the root directory.
    ASSERT_TRUE(drive.readSectors(1, 9, table).ok());
    // The first three bytes hold the two reserved 12-bit entries of a FAT12 table and must
    // survive, or the disk is no longer valid. Zero in the rest marks every cluster free.
    std::fill(table.begin() + 3, table.end(), 0);
    ASSERT_TRUE(drive.writeSectors(1, 9, table).ok());
    // The same table goes to the second copy, as the two must agree for fsck.
    ASSERT_TRUE(drive.writeSectors(10, 9, table).ok());
    ASSERT_TRUE(drive.writeSectors(19, 14, std::vector<std::uint8_t>(14 * 512, 0)).ok());

    // The open file's clusters no longer belong to it, so both the write and the close are
    // refused; a close that stored its entry would bring OPEN.TXT back to the emptied root.
    EXPECT_EQ(file->write(pattern(5000, 3), moved).error, DosError::InvalidHandle);
    EXPECT_EQ(file->close().error, DosError::InvalidHandle);
    EXPECT_TRUE(names({}).empty());
    EXPECT_EQ(freeBytes(), 2847u * 512);
    // The drive itself goes on working: it takes up the emptied tables and writes a new file,
    // which fsck checks at teardown.
    writeFile(drive, {"NEW.TXT"}, pattern(100, 4));
}

// Two programs on one image: the first to write holds it until its mount
// ends; the other then finds the diskette write-protected, and one that only
// reads keeps no writer out.
TEST_F(FatDriveTest, OneWriterAtATimeAndReadersKeepNoWriterOut)
{
    writeFile(drive, {"OLD.TXT"}, pattern(700, 1));
    // A second drive object on the same image plays the other program.
    platform::fat::FatDrive other{image};
    auto reading = openFile({"OLD.TXT"}, OpenMode::Read);
    writeFile(other, {"B.TXT"}, pattern(900, 2));
    // After the other drive's write, what this one had read is out of date. Letting go of its last
    // open file comes before the create below, which must start from the image as it now is.
    reading.reset();

    std::unique_ptr<OpenFile> writer;
    ASSERT_TRUE(drive.create({"A.TXT"}, 0, writer).ok());
    std::size_t moved = 0;
    ASSERT_TRUE(writer->write(pattern(3000, 3), moved).ok());
    std::unique_ptr<OpenFile> refused;
    const Status locked = other.create({"C.TXT"}, 0, refused);
    // True only if a critical value is present and equal; a plain DOS error would fail here.
    EXPECT_EQ(locked.critical, platform::CriticalError::WriteProtected);
    std::vector<DirEntry> seen;
    // The writer's hold stops other writers but not readers.
    EXPECT_TRUE(other.list({}, seen).ok());
    ASSERT_TRUE(writer->close().ok());

    // A mount that read the image before another program wrote it never
    // writes its out-of-date table.
    std::unique_ptr<OpenFile> stale;
    ASSERT_TRUE(other.open({"B.TXT"}, OpenMode::ReadWrite, stale).ok());
    writeFile(drive, {"D.TXT"}, pattern(1200, 4));
    EXPECT_EQ(stale->write(pattern(10, 5), moved).critical, platform::CriticalError::WriteProtected);
    // Dropped so that the other drive can look at the image anew; with the old mount still in use,
    // the write of C.TXT below could not be expected to work.
    stale.reset();

    writeFile(other, {"C.TXT"}, pattern(500, 6));
    // The order shows that no write undid another's: files from both drives are there, and C.TXT
    // stands last and once, from the second try and not from the refused one.
    EXPECT_EQ(names({}), (std::vector<std::string>{"OLD.TXT", "B.TXT", "A.TXT", "D.TXT", "C.TXT"}));
}

// A file made over an existing one leaves the old one on the image until it
// is closed, so a copy that fails or is killed keeps it; only a diskette
// without room for both empties the old file, and a discard deletes it then.
TEST_F(FatDriveTest, ACreateOverAFileKeepsTheOldOneUntilItIsClosed)
{
    const std::uint64_t empty = freeBytes();
    // Rounds up to whole clusters of 512 bytes: 5000 becomes 5120 and 9000 becomes 9216.
    const auto clusterBytes = [](std::uint64_t bytes) { return (bytes + 511) / 512 * 512; };
    const Bytes old = pattern(5000, 1), fresh = pattern(9000, 2);
    writeFile(drive, {"Doc.txt"}, old);

    std::unique_ptr<OpenFile> file;
    std::size_t moved = 0;
    ASSERT_TRUE(drive.create({"Doc.txt"}, 0, file).ok());
    ASSERT_TRUE(file->write(fresh, moved).ok());
    // What a kill now leaves, as another program reads the image.
    EXPECT_EQ(mcopyOut(image, "/Doc.txt", (root() / "killed").string()), old);
    // Gives up the new content: the old file is still complete, and the clusters the new one had
    // taken are free again, so only the 5120 bytes of the old file are in use.
    ASSERT_TRUE(file->discard().ok());
    EXPECT_EQ(readFile(drive, {"Doc.txt"}), old);
    EXPECT_EQ(freeBytes(), empty - clusterBytes(old.size()));

    ASSERT_TRUE(drive.create({"Doc.txt"}, 0, file).ok());
    ASSERT_TRUE(file->write(fresh, moved).ok());
    // Only this close puts the new file in the old one's place and frees the old clusters.
    ASSERT_TRUE(file->close().ok());
    EXPECT_EQ(readFile(drive, {"Doc.txt"}), fresh);
    EXPECT_EQ(freeBytes(), empty - clusterBytes(fresh.size()));

    // No room for both: the old file's clusters take the new one.
    const Bytes filler = pattern(empty - clusterBytes(fresh.size()) - 2048, 3);
    // Leaves 2048 bytes free, four clusters, while the new content needs 18. With the 18 of the
    // old Doc.txt there are 22, so it fits only once the old file is emptied.
    writeFile(drive, {"FILLER.BIN"}, filler);
    ASSERT_TRUE(drive.create({"Doc.txt"}, 0, file).ok());
    ASSERT_TRUE(file->write(fresh, moved).ok());
    // The caller sees a complete write; nothing in the count shows that the old content had to go
    // for it.
    EXPECT_EQ(moved, fresh.size());
    // There is no old content left to return to, so the name disappears too, and only the filler's
    // clusters remain in use.
    ASSERT_TRUE(file->discard().ok());
    EXPECT_EQ(names({}), std::vector<std::string>{"FILLER.BIN"});
    EXPECT_EQ(freeBytes(), empty - clusterBytes(filler.size()));
}

}  // namespace
