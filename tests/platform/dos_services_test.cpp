// The DOS services on each kind of medium: a fixed disk (C:), a FAT12
// diskette image (A:) and, where the medium allows it, the optical volume (D:).
#include "platform/dos/file.h"
#include "platform_fixture.h"

#include <algorithm>
#include <stdexcept>

using namespace platform;
namespace dos = platform::dos;

namespace {

// Runs one set of checks of the DOS file calls against three drives, with the drive letter as the
// test parameter. Before each test the fixture is set up and the first diskette image formatted,
// and at() then puts the letter before each path, so the same body exercises a different medium.
// Inside a test, open or create hands out a handle, the transfer and seek calls use it, and close
// ends it; directory, label and search calls work on paths instead. The name-keeping tests reuse
// the class for C: and D:, while the last two tests name their drive themselves.
class DosServices : public test::PlatformTest, public ::testing::WithParamInterface<char> {
protected:
    void SetUp() override
    {
        // This override replaces the base class's SetUp, so the base has to be called by name, and
        // before the diskette is formatted. The image is formatted for every parameter, although
        // the runs for C: and D: address another drive.
        test::PlatformTest::SetUp();
        formatDiskette(disketteImage(1));
        drive = std::string(1, GetParam()) + ":";
    }

    // Adds no backslash of its own: at("\\X") gives "C:\X", from the root, while at("X") gives
    // "C:X", relative to the current directory of that drive.
    std::string at(const std::string& path) const { return drive + path; }

    std::string drive;
};

// Follows one position through seek, read, a size query and a cutting write, each step relying on
// where the one before left it.
TEST_P(DosServices, FileRoundTripWithSeekSizeAndTruncation)
{
    writeDosFile(at("\\DATA.BIN"), "0123456789");
    dos::Handle handle = -1;
    ASSERT_EQ(dos::open(at("\\DATA.BIN"), OpenMode::ReadWrite, handle), DosError::None);
    std::uint64_t size = 0, position = 0;
    ASSERT_EQ(dos::fileSize(handle, size), DosError::None);
    EXPECT_EQ(size, 10u);
    // Start at 4 and read into three bytes: the read returns "456" and leaves the position at 7.
    ASSERT_EQ(dos::seek(handle, 4, SeekOrigin::Start, position), DosError::None);
    std::uint8_t buffer[3];
    std::size_t moved = 0;
    ASSERT_EQ(dos::read(handle, buffer, moved), DosError::None);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), moved), "456");
    // fileSize leaves the position where it was; a zero-byte write cuts there.
    ASSERT_EQ(dos::fileSize(handle, size), DosError::None);
    // The position is still 7 of 10, so the cut leaves the seven bytes "0123456". Had the size
    // query moved it to the end, nothing would be lost and the check below would fail.
    ASSERT_EQ(dos::write(handle, std::span<const std::uint8_t>{}, moved), DosError::None);
    ASSERT_EQ(dos::close(handle), DosError::None);
    EXPECT_EQ(readDosFile(at("\\DATA.BIN")), "0123456");
    // The number went dead with the first close, so closing it again is reported as an error.
    EXPECT_EQ(dos::close(handle), DosError::InvalidHandle);
}

// A position may lie past the end: a write there fills the gap with zeros
// and the size follows; one before the start is refused and changes nothing.
TEST_P(DosServices, APositionPastTheEndIsFilledByAWrite)
{
    writeDosFile(at("\\GAP.BIN"), "ab");
    dos::Handle handle = -1;
    ASSERT_EQ(dos::open(at("\\GAP.BIN"), OpenMode::ReadWrite, handle), DosError::None);
    std::uint64_t position = 0, size = 0;
    // The file holds 2 bytes, so 3 past its end is position 5, and the single byte written there
    // makes the size 6.
    ASSERT_EQ(dos::seek(handle, 3, SeekOrigin::End, position), DosError::None);
    EXPECT_EQ(position, 5u);
    std::size_t moved = 0;
    ASSERT_EQ(dos::write(handle, {reinterpret_cast<const std::uint8_t*>("z"), 1}, moved), DosError::None);
    ASSERT_EQ(dos::fileSize(handle, size), DosError::None);
    EXPECT_EQ(size, 6u);
    // From position 6 this would be -1. The refusal must leave the position at 6, which the next
    // seek shows: 6 - 2 = 4.
    EXPECT_EQ(dos::seek(handle, -7, SeekOrigin::Current, position), DosError::InvalidFunction);
    ASSERT_EQ(dos::seek(handle, -2, SeekOrigin::Current, position), DosError::None);
    EXPECT_EQ(position, 4u);
    ASSERT_EQ(dos::close(handle), DosError::None);
    // The length 6 is given because the text holds zero bytes; built from the literal alone, the
    // string would end after "ab".
    EXPECT_EQ(readDosFile(at("\\GAP.BIN")), std::string("ab\0\0\0z", 6));
}

// The time is set through a handle opened for reading and must survive the close unchanged, both
// for a new handle and for a directory search.
TEST_P(DosServices, FileTimeSetOnAHandleIsKeptAfterClose)
{
    writeDosFile(at("\\TIMED.TXT"), "x");
    // The packed DOS form: hours, minutes and halved seconds in 5, 6 and 5 bits, then years since
    // 1980, month and day in 7, 4 and 5 bits. The seconds field of 10 means 20, so this is
    // 13:45:20 on 31 December 1999.
    const std::uint16_t time = (13 << 11) | (45 << 5) | 10, date = ((1999 - 1980) << 9) | (12 << 5) | 31;
    dos::Handle handle = -1;
    ASSERT_EQ(dos::open(at("\\TIMED.TXT"), OpenMode::Read, handle), DosError::None);
    ASSERT_EQ(dos::setFileTime(handle, time, date), DosError::None);
    ASSERT_EQ(dos::close(handle), DosError::None);
    // Opened afresh, so that the time read back is the one stored with the file and not one held
    // by the earlier handle.
    ASSERT_EQ(dos::open(at("\\TIMED.TXT"), OpenMode::Read, handle), DosError::None);
    std::uint16_t gotTime = 0, gotDate = 0;
    ASSERT_EQ(dos::getFileTime(handle, gotTime, gotDate), DosError::None);
    dos::close(handle);
    EXPECT_EQ(gotTime, time);
    EXPECT_EQ(gotDate, date);
    dos::SearchRecord record;
    ASSERT_EQ(dos::findFirst(at("\\TIMED.TXT"), 0, record), DosError::None);
    EXPECT_EQ(record.time, time);
    EXPECT_EQ(record.date, date);
    EXPECT_EQ(record.size, 1u);
}

TEST_P(DosServices, DirectoriesAndRelativePaths)
{
    ASSERT_EQ(dos::makeDirectory(at("\\DOCS")), DosError::None);
    EXPECT_EQ(dos::makeDirectory(at("\\DOCS")), DosError::AccessDenied);
    ASSERT_EQ(dos::makeDirectory(at("\\DOCS\\OLD")), DosError::None);
    // The slash between the names counts as a backslash, and the current directory is reported
    // with backslashes below.
    ASSERT_EQ(dos::changeDirectory(at("\\DOCS/OLD")), DosError::None);
    std::string current;
    // This call counts drives from 1 for A:, whereas setCurrentDrive and currentDrive count from
    // 0: C: is 3 here and 2 there. The path comes back without drive letter or leading backslash.
    ASSERT_EQ(dos::currentDirectory(GetParam() - 'A' + 1, current), DosError::None);
    EXPECT_EQ(current, "DOCS\\OLD");

    // Relative to the drive's current directory, with or without the drive
    // letter; ".." above the root stays at the root.
    writeDosFile(at("NOTE.TXT"), "note");
    ASSERT_EQ(dos::setCurrentDrive(GetParam() - 'A'), DosError::None);
    EXPECT_EQ(dos::currentDrive(), GetParam() - 'A');
    EXPECT_EQ(readDosFile("NOTE.TXT"), "note");
    EXPECT_EQ(readDosFile("\\DOCS\\OLD\\NOTE.TXT"), "note");
    EXPECT_EQ(dos::setCurrentDrive('Q' - 'A'), DosError::InvalidDrive);
    // Starting in \DOCS\OLD, two of the four ".." reach the root and the other two have no effect.
    EXPECT_EQ(readDosFile(at("..\\..\\..\\..\\DOCS\\OLD\\NOTE.TXT")), "note");
    EXPECT_EQ(dos::changeDirectory(at("\\NOWHERE")), DosError::PathNotFound);
    // The name exists but is a file, which counts as a path not found.
    EXPECT_EQ(dos::changeDirectory(at("\\DOCS\\OLD\\NOTE.TXT")), DosError::PathNotFound);

    // The directory is both current and not empty; being current is the error reported. Once the
    // current directory is the root again, the same call reports the contents instead.
    EXPECT_EQ(dos::removeDirectory(at("\\DOCS\\OLD")), DosError::RemoveCurrentDirectory);
    ASSERT_EQ(dos::changeDirectory(at("\\")), DosError::None);
    EXPECT_EQ(dos::removeDirectory(at("\\DOCS\\OLD")), DosError::AccessDenied);  // not empty
    ASSERT_EQ(dos::remove(at("\\DOCS\\OLD\\NOTE.TXT")), DosError::None);
    EXPECT_EQ(dos::removeDirectory(at("\\DOCS\\OLD")), DosError::None);
    // An empty subdirectory still lists its two dot entries when directories are asked for.
    EXPECT_EQ(search(at("\\DOCS\\*.*"), 0x10), (std::vector<std::string>{".", ".."}));
}

TEST_P(DosServices, ErrorsAreDosCodes)
{
    writeDosFile(at("\\LOCKED.TXT"), "keep", attr::kReadOnly);
    ASSERT_EQ(dos::makeDirectory(at("\\DIR")), DosError::None);
    dos::Handle handle = -1;
    struct Case {
        const char* what;
        DosError got;
        DosError want;
    };
    // The calls run while this table is built, in the order written, and the loop after it merely
    // compares. An entry that depends on an earlier one's effect would have to stand below it.
    const Case cases[] = {
        {"open missing", dos::open(at("\\MISSING.TXT"), OpenMode::Read, handle), DosError::FileNotFound},
        {"open in missing dir", dos::open(at("\\NODIR\\X.TXT"), OpenMode::Read, handle), DosError::PathNotFound},
        {"create in missing dir", dos::create(at("\\NODIR\\X.TXT"), 0, handle), DosError::PathNotFound},
        {"open directory", dos::open(at("\\DIR"), OpenMode::Read, handle), DosError::AccessDenied},
        {"create over directory", dos::create(at("\\DIR"), 0, handle), DosError::AccessDenied},
        {"write read-only", dos::open(at("\\LOCKED.TXT"), OpenMode::Write, handle), DosError::AccessDenied},
        {"create over read-only", dos::create(at("\\LOCKED.TXT"), 0, handle), DosError::AccessDenied},
        {"delete read-only", dos::remove(at("\\LOCKED.TXT")), DosError::AccessDenied},
        {"delete missing", dos::remove(at("\\MISSING.TXT")), DosError::FileNotFound},
        {"invalid drive", dos::open("Q:\\X.TXT", OpenMode::Read, handle), DosError::PathNotFound},
        {"bad handle", dos::close(77), DosError::InvalidHandle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // The refused open, create and delete must have left the read-only file as it was, not cut to
    // nothing.
    EXPECT_EQ(readDosFile(at("\\LOCKED.TXT")), "keep");
    DiskSpace space;
    // A drive that does not exist has its own code here, while opening a path on it gives
    // PathNotFound, as in the table.
    EXPECT_EQ(dos::diskFree('Q' - 'A' + 1, space), DosError::InvalidDrive);
}

// The mask adds kinds of entries to the plain files: 0x02 hidden, 0x04 system, 0x10 directories.
// Read-only files are found with mask 0 too. The label bit 0x08 alone works differently and
// returns the label without the files.
TEST_P(DosServices, SearchesFollowTheAttributeMask)
{
    ASSERT_EQ(dos::makeDirectory(at("\\SUB")), DosError::None);
    writeDosFile(at("\\PLAIN.TXT"), "p");
    writeDosFile(at("\\HIDDEN.TXT"), "h", attr::kHidden);
    writeDosFile(at("\\SYSTEM.SYS"), "s", attr::kSystem);
    writeDosFile(at("\\READ.ME"), "r", attr::kReadOnly);
    dos::Handle label = -1;
    ASSERT_EQ(dos::create(at("\\MYDISK"), attr::kVolumeLabel, label), DosError::None);
    dos::close(label);

    // Sorting keeps the checks independent of the order in which a medium lists its entries.
    auto sorted = [&](const std::string& pattern, std::uint8_t mask) {
        auto names = search(pattern, mask);
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(sorted(at("\\*.*"), 0), (Names{"PLAIN.TXT", "READ.ME"}));
    EXPECT_EQ(sorted(at("\\*.*"), 0x02), (Names{"HIDDEN.TXT", "PLAIN.TXT", "READ.ME"}));
    // 0x17 is 0x10 + 0x04 + 0x02 + 0x01, every kind but the label, so MYDISK is not in the list.
    EXPECT_EQ(sorted(at("\\*.*"), 0x17), (Names{"HIDDEN.TXT", "PLAIN.TXT", "READ.ME", "SUB", "SYSTEM.SYS"}));
    EXPECT_EQ(sorted(at("\\*.*"), 0x08), (Names{"MYDISK"}));
    EXPECT_EQ(sorted(at("\\*.TXT"), 0x06), (Names{"HIDDEN.TXT", "PLAIN.TXT"}));
    EXPECT_EQ(sorted(at("\\SUB\\*.*"), 0x10), (Names{".", ".."}));
    // The dot entries are directories as well, so without 0x10 an empty subdirectory yields
    // nothing.
    EXPECT_EQ(sorted(at("\\SUB\\*.*"), 0), Names{});

    dos::SearchRecord record;
    ASSERT_EQ(dos::findFirst(at("\\READ.ME"), 0x17, record), DosError::None);
    // Masking with 0x1F drops the archive bit 0x20, so the check holds whether or not the medium
    // sets it on a new file.
    EXPECT_EQ(record.attribute & 0x1F, attr::kReadOnly);
    ASSERT_EQ(dos::findFirst(at("\\SUB"), 0x17, record), DosError::None);
    EXPECT_EQ(record.attribute, attr::kDirectory);
    // The pattern was a full name with one match, so the search is already at its end.
    EXPECT_EQ(dos::findNext(record), DosError::NoMoreFiles);
    EXPECT_NE(dos::findFirst(at("\\NONE\\*.*"), 0x17, record), DosError::None);
}

TEST_P(DosServices, AttributesAreReadAndSet)
{
    writeDosFile(at("\\FILE.TXT"), "f");
    std::uint16_t attribute = 0;
    ASSERT_EQ(dos::setAttributes(at("\\FILE.TXT"), attr::kReadOnly | attr::kHidden), DosError::None);
    ASSERT_EQ(dos::getAttributes(at("\\file.txt"), attribute), DosError::None);
    EXPECT_EQ(attribute, attr::kReadOnly | attr::kHidden);
    // Setting replaces the whole set of flags: with the archive flag alone given, read-only and
    // hidden are gone afterwards.
    ASSERT_EQ(dos::setAttributes(at("\\FILE.TXT"), attr::kArchive), DosError::None);
    ASSERT_EQ(dos::getAttributes(at("\\FILE.TXT"), attribute), DosError::None);
    EXPECT_EQ(attribute, attr::kArchive);
    EXPECT_EQ(dos::getAttributes(at("\\NONE.TXT"), attribute), DosError::FileNotFound);
}

TEST_P(DosServices, VolumeLabelMadeByCreateAndDeletedThroughAnExtendedFcb)
{
    dos::Handle handle = -1;
    ASSERT_EQ(dos::create(at("\\BACKUP 2"), attr::kVolumeLabel, handle), DosError::None);
    ASSERT_EQ(dos::close(handle), DosError::None);
    EXPECT_EQ(dos::create(at("\\OTHER"), attr::kVolumeLabel, handle), DosError::AccessDenied);  // one label
    // The root holds just the label, and 0x17 lacks the label bit, so the disk looks empty.
    EXPECT_TRUE(search(at("\\*.*"), 0x17).empty());

    dos::SearchRecord record;
    ASSERT_EQ(dos::findFirst(at("\\*.*"), attr::kVolumeLabel, record), DosError::None);
    EXPECT_EQ(record.name, "BACKUP 2");
    // The extended FCB as the label directive builds it: the name as the
    // search returned it, filled up with blanks.
    std::vector<std::uint8_t> fcb(44, 0);
    // 0xFF marks the extended form, which puts seven bytes before the ordinary block: the
    // attribute is at 6, the drive (1 for A:) at 7 and the name from 8 on.
    fcb[0] = 0xFF;
    fcb[6] = attr::kVolumeLabel;
    fcb[7] = static_cast<std::uint8_t>(GetParam() - 'A' + 1);
    std::fill(fcb.begin() + 8, fcb.begin() + 28, ' ');
    std::copy(record.name.begin(), record.name.end(), fcb.begin() + 8);
    ASSERT_EQ(dos::deleteWithFcb(fcb), DosError::None);
    EXPECT_EQ(dos::findFirst(at("\\*.*"), attr::kVolumeLabel, record), DosError::NoMoreFiles);
    EXPECT_EQ(dos::deleteWithFcb(fcb), DosError::FileNotFound);
    // With the old label deleted, the rule of one label per disk no longer stands in the way of a
    // new one.
    ASSERT_EQ(dos::create(at("\\NEWLABEL"), attr::kVolumeLabel, handle), DosError::None);
    dos::close(handle);
}

TEST_P(DosServices, NamesMatchRegardlessOfCaseAndRename)
{
    writeDosFile(at("\\Mixed.Txt"), "m");
    EXPECT_EQ(readDosFile(at("\\MIXED.TXT")), "m");
    EXPECT_EQ(readDosFile(at("\\mixed.txt")), "m");
    ASSERT_EQ(dos::rename(at("\\MIXED.TXT"), at("\\RENAMED.TXT")), DosError::None);
    EXPECT_EQ(readDosFile(at("\\RENAMED.TXT")), "m");
    writeDosFile(at("\\TAKEN.TXT"), "t");
    // A rename does not replace an existing file; the target has to be free.
    EXPECT_EQ(dos::rename(at("\\RENAMED.TXT"), at("\\TAKEN.TXT")), DosError::AccessDenied);
    // E: is none of the letters this suite runs with, so the two names are on different drives for
    // each parameter.
    EXPECT_EQ(dos::rename(at("\\RENAMED.TXT"), "E:\\X.TXT"), DosError::NotSameDevice);
}

TEST_P(DosServices, FreeSpaceAndDeviceInformation)
{
    DiskSpace space;
    ASSERT_EQ(dos::diskFree(GetParam() - 'A' + 1, space), DosError::None);
    EXPECT_GT(space.freeBytes(), 0u);
    writeDosFile(at("\\F.TXT"), "f");
    dos::Handle file = -1, device = -1;
    ASSERT_EQ(dos::open(at("\\F.TXT"), OpenMode::Read, file), DosError::None);
    // NUL is a device in whatever directory it is named, and this test makes no \SUB, so the path
    // before it need not exist.
    ASSERT_EQ(dos::open(at("\\SUB\\..\\NUL"), OpenMode::Read, device), DosError::None);
    std::uint16_t info = 0;
    ASSERT_EQ(dos::deviceInformation(file, info), DosError::None);
    // For a file the word is the drive number counted from 0, with bit 7 clear; a device has bit 7
    // set, as checked next.
    EXPECT_EQ(info, GetParam() - 'A');
    ASSERT_EQ(dos::deviceInformation(device, info), DosError::None);
    EXPECT_TRUE(info & 0x80);
    dos::close(file);
    dos::close(device);
}

// An owned handle goes back on every way out of its owner's scope, an
// exception's included: a file opened is closed, a file created and not
// closed is discarded and leaves nothing. Closed by its owner, a created
// file is kept; moved, a handle stays open for its new owner.
TEST_P(DosServices, AnOwnedFileIsClosedOrDiscardedWhenItGoes)
{
    writeDosFile(at("\\OLD.TXT"), "old");
    // Plain copies of the numbers, kept outside the block so they can still be tried after their
    // owners are gone.
    dos::Handle opened = -1, created = -1;
    try {
        dos::File reading, writing;
        ASSERT_EQ(dos::open(at("\\OLD.TXT"), OpenMode::Read, reading), DosError::None);
        ASSERT_EQ(dos::create(at("\\CUT.TXT"), 0, writing), DosError::None);
        std::size_t moved = 0;
        ASSERT_EQ(dos::write(writing.handle(), {reinterpret_cast<const std::uint8_t*>("cut"), 3}, moved),
                  DosError::None);
        opened = reading.handle();
        created = writing.handle();
        // Leaving by an exception destroys both owners without a close, which is what the checks
        // below depend on.
        throw std::runtime_error("given up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(dos::close(opened), DosError::InvalidHandle);
    EXPECT_EQ(dos::close(created), DosError::InvalidHandle);
    EXPECT_EQ(readDosFile(at("\\CUT.TXT")), std::nullopt);
    EXPECT_EQ(readDosFile(at("\\OLD.TXT")), "old");

    dos::File kept;
    {
        dos::File made;
        ASSERT_EQ(dos::create(at("\\MADE.TXT"), 0, made), DosError::None);
        // The emptied owner is destroyed at the end of this block. If it still held the handle,
        // the new file would be discarded there and the write below would fail.
        kept = std::move(made);
    }
    std::size_t moved = 0;
    ASSERT_EQ(dos::write(kept.handle(), {reinterpret_cast<const std::uint8_t*>("made"), 4}, moved), DosError::None);
    EXPECT_EQ(kept.close(), DosError::None);
    // After its close the owner holds no handle, so a second close is an error and not a close of
    // some other file.
    EXPECT_EQ(kept.close(), DosError::InvalidHandle);
    EXPECT_EQ(readDosFile(at("\\MADE.TXT")), "made");
}

// The function at the end names each run after its medium, so a failure shows which drive it came
// from.
INSTANTIATE_TEST_SUITE_P(Media, DosServices, ::testing::Values('C', 'A', 'D'), [](const auto& info) {
    return info.param == 'C' ? "FixedDisk" : info.param == 'A' ? "Diskette" : "Optical";
});

// The media that keep names as they are given (a diskette folds them).
using CaseKeepingMedia = DosServices;

// A backup of a host folder holding "index.html" and "Index.html" must keep
// both: making a name never lands on another spelling of it.
TEST_P(CaseKeepingMedia, MakingANameBesideAnotherCaseMakesASecondEntry)
{
    writeDosFile(at("\\index.html"), "lower");
    writeDosFile(at("\\Index.html"), "upper");
    ASSERT_EQ(dos::makeDirectory(at("\\docs")), DosError::None);
    ASSERT_EQ(dos::makeDirectory(at("\\DOCS")), DosError::None);
    // The very same spelling is still refused; a second entry needs a different one.
    EXPECT_EQ(dos::makeDirectory(at("\\docs")), DosError::AccessDenied);
    writeDosFile(at("\\docs\\same.txt"), "in docs");
    writeDosFile(at("\\DOCS\\same.txt"), "in DOCS");
    writeDosFile(at("\\note.txt"), "note");
    writeDosFile(at("\\x.txt"), "x");
    // Renaming follows the same rule: NOTE.TXT is free beside note.txt, but the way back is
    // refused because that exact name is taken.
    ASSERT_EQ(dos::rename(at("\\x.txt"), at("\\NOTE.TXT")), DosError::None);
    EXPECT_EQ(dos::rename(at("\\NOTE.TXT"), at("\\note.txt")), DosError::AccessDenied);
    install();  // as the next run of the program finds them

    std::vector<std::string> found = search(at("\\*.*"), attr::kDirectory);
    std::sort(found.begin(), found.end());
    // Sorting is by byte value, so names that begin with a capital come first. The name x.txt is
    // absent because it became NOTE.TXT.
    EXPECT_EQ(found, (std::vector<std::string>{"DOCS", "Index.html", "NOTE.TXT", "docs", "index.html", "note.txt"}));
    const std::pair<const char*, const char*> contents[] = {
        {"\\index.html", "lower"}, {"\\Index.html", "upper"},       {"\\note.txt", "note"},
        {"\\NOTE.TXT", "x"},       {"\\docs\\same.txt", "in docs"}, {"\\DOCS\\same.txt", "in DOCS"}};
    for (const auto& [name, content] : contents)
        EXPECT_EQ(readDosFile(at(name)), content) << name;
}

// Finding an existing entry still takes any case when no name matches
// exactly, as a user types C:\DOCS\README.TXT for docs/readme.txt.
TEST_P(CaseKeepingMedia, FindingANameFallsBackToAnyCase)
{
    ASSERT_EQ(dos::makeDirectory(at("\\docs")), DosError::None);
    writeDosFile(at("\\docs\\readme.txt"), "read me");
    EXPECT_EQ(readDosFile(at("\\DOCS\\README.TXT")), "read me");
    // The search returns the spelling stored on the medium, not the one typed.
    EXPECT_EQ(search(at("\\DOCS\\README.TXT"), 0), std::vector<std::string>{"readme.txt"});
    ASSERT_EQ(dos::setAttributes(at("\\DOCS\\README.TXT"), attr::kHidden), DosError::None);
    std::uint16_t attribute = 0;
    ASSERT_EQ(dos::getAttributes(at("\\docs\\readme.txt"), attribute), DosError::None);
    EXPECT_EQ(attribute & attr::kHidden, attr::kHidden);
    ASSERT_EQ(dos::changeDirectory(at("\\DOCS")), DosError::None);
    EXPECT_EQ(readDosFile(at("README.TXT")), "read me");
    // A current directory cannot be removed, so the test goes back to the root before it deletes
    // \docs.
    ASSERT_EQ(dos::changeDirectory(at("\\")), DosError::None);
    ASSERT_EQ(dos::remove(at("\\DOCS\\README.TXT")), DosError::None);
    EXPECT_EQ(readDosFile(at("\\docs\\readme.txt")), std::nullopt);
    EXPECT_EQ(dos::removeDirectory(at("\\DOCS")), DosError::None);
}

INSTANTIATE_TEST_SUITE_P(Media, CaseKeepingMedia, ::testing::Values('C', 'D'),
                         [](const auto& info) { return info.param == 'C' ? "FixedDisk" : "Optical"; });

}  // namespace

namespace {

using OpticalNames = test::PlatformTest;
using DisketteSectors = test::PlatformTest;

TEST_F(DisketteSectors, AbsoluteSectorsReadAndWriteTheImage)
{
    formatDiskette(disketteImage(1));
    std::vector<std::uint8_t> sectors(1024);
    // Drive 0 is A:, and two sectors of 512 bytes starting at sector 0 fill the 1024-byte buffer
    // exactly.
    ASSERT_TRUE(dos::readSectors(0, 0, 2, sectors).ok());
    // The boot sector keeps its numbers low byte first: 512 bytes per sector at offset 11 and 2880
    // sectors in all at offset 19, a 1.44 MB diskette. Offset 510 starts the closing signature.
    EXPECT_EQ(sectors[11] | sectors[12] << 8, 512);
    EXPECT_EQ(sectors[19] | sectors[20] << 8, 2880);
    EXPECT_EQ(sectors[510], 0x55);
    std::fill(sectors.begin(), sectors.end(), 0xA5);
    ASSERT_TRUE(dos::writeSectors(0, 2000, 2, sectors).ok());
    // The image is read next as a host file, past the DOS calls, so the written sectors must have
    // been passed on to it first.
    dos::flushBuffers();
    const std::string image = test::readHostFile(disketteImage(1));
    EXPECT_EQ(image.substr(2000 * 512, 1024), std::string(1024, '\xA5'));
    // The first byte after the two written sectors is still zero, so the write did not run over
    // its end.
    EXPECT_EQ(image[2002 * 512], '\0');
}

TEST_F(OpticalNames, AVersionTagReachesTheOpticalDriveAsItIs)
{
    // The directory DOCS is never made here; the ".." cancels it, and the file lands in the root.
    writeDosFile("D:\\DOCS\\..\\NOTE.TXT", "first");
    writeDosFile("D:\\NOTE.TXT", "second");
    EXPECT_EQ(readDosFile("D:\\NOTE.TXT"), "second");
    // Writing the name twice keeps both contents: [1] reads the first and [2] the second, while
    // the bare name gives the latest.
    EXPECT_EQ(readDosFile("D:\\NOTE.TXT[1]"), "first");
    EXPECT_EQ(readDosFile("d:/note.txt[2]"), "second");
}

}  // namespace
