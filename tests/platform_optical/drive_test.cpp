/*
 * Drives an optical drive through the file calls of platform::Drive and checks what a versioned
 * disc must keep: writing a name again adds a numbered version, deleting withdraws the newest, and
 * older ones stay readable as "NAME[n]". Tests typically write through the fixture's drive, call
 * remount() and read again, so that the result has to come from what was recorded and not from the
 * state of the drive that wrote it. readFile gives either the content or an "<error n>" text,
 * which lets one comparison cover success and failure. Each test body runs once for each parameter
 * of the suite instantiated at the end.
 */
#include "optical_fixture.h"

namespace optical_test {
namespace {

using platform::CriticalError;
using platform::DirEntry;
using platform::DosError;
namespace attr = platform::attr;

using DriveTest = WrittenDataFixture;

// Keeps the order in which list() delivers the entries, which some tests compare as it stands.
// EXPECT is used because gtest's ASSERT macros return without a value and so don't compile here;
// after a failed list the caller still gets a vector to compare.
std::vector<std::string> names(platform::Drive& drive, const DrivePath& dir)
{
    std::vector<DirEntry> entries;
    EXPECT_TRUE(drive.list(dir, entries).ok());
    std::vector<std::string> result;
    for (const auto& e : entries)
        result.push_back(e.name);
    return result;
}

// Takes the OpticalDrive itself, as version lists are asked of that type here. Withdrawn versions
// are expected to be missing from the result: after versions 1 to 3 are written and one delete, it
// holds 1 and 2.
std::vector<std::uint32_t> versionNumbers(platform::optical::OpticalDrive& drive, const DrivePath& path)
{
    std::vector<platform::optical::Version> versions;
    EXPECT_TRUE(drive.versions(path, versions).ok());
    std::vector<std::uint32_t> numbers;
    for (const auto& v : versions)
        numbers.push_back(v.number);
    return numbers;
}

TEST_P(DriveTest, DeleteWithdrawsOnlyTheNewestVersion)
{
    for (const char* content : {"1", "2", "3"})
        ASSERT_TRUE(writeFile({"F.TXT"}, content).ok());
    ASSERT_TRUE(writeFile({"G.TXT"}, "g").ok());
    ASSERT_TRUE(drive->remove({"F.TXT"}).ok());
    // The first pass checks the drive that did the deleting, the second a fresh mount of the same
    // disc. The remount closes each pass, so the steps after the loop also start from a fresh
    // mount.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as written" : "remounted");
        EXPECT_EQ(readFile({"F.TXT"}), "2");
        // 2 is the DOS code for file not found: a withdrawn version can't be reached by its number
        // either, while the versions before it can.
        EXPECT_EQ(readFile({"F.TXT[3]"}), "<error 2>");
        EXPECT_EQ(readFile({"F.TXT[1]"}), "1");
        EXPECT_EQ(versionNumbers(optical(), {"F.TXT"}), (std::vector<std::uint32_t>{1, 2}));
        DirEntry entry;
        ASSERT_TRUE(drive->stat({"F.TXT"}, entry).ok());
        EXPECT_EQ(entry.size, 1u);
        remount();
    }

    // With the last version withdrawn the name is gone.
    ASSERT_TRUE(drive->remove({"F.TXT"}).ok());
    // The delete before this one withdrew version 2 and this one withdraws version 1. The
    // lower-case spelling shows that remove finds a name regardless of case.
    ASSERT_TRUE(drive->remove({"f.txt"}).ok());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as written" : "remounted");
        EXPECT_EQ(names(*drive, {}), std::vector<std::string>{"G.TXT"});
        EXPECT_EQ(readFile({"F.TXT"}), "<error 2>");
        EXPECT_EQ(readFile({"F.TXT[1]"}), "<error 2>");
        EXPECT_EQ(drive->remove({"F.TXT"}).error, DosError::FileNotFound);
        remount();
    }
    // Written again, the name goes on with its fourth version, so an old
    // "[n]" in a list file never reads new content.
    ASSERT_TRUE(writeFile({"F.TXT"}, "4").ok());
    EXPECT_EQ(readFile({"F.TXT[4]"}), "4");
    // Versions 1 to 3 stay withdrawn when the name comes back, so 4 stands alone in the list.
    EXPECT_EQ(versionNumbers(optical(), {"F.TXT"}), std::vector<std::uint32_t>{4});
}

TEST_P(DriveTest, VolumeLabelIsSetReplacedAndDeleted)
{
    // Starts non-empty so that the check below proves the call cleared the string rather than left
    // it alone.
    std::string label = "x";
    ASSERT_TRUE(drive->volumeLabel(label).ok());
    EXPECT_EQ(label, "");
    // Reading a label that isn't there succeeds with an empty string, but deleting one is an
    // error.
    EXPECT_EQ(drive->deleteVolumeLabel().error, DosError::FileNotFound);
    ASSERT_TRUE(drive->setVolumeLabel("FIRST").ok());
    ASSERT_TRUE(drive->setVolumeLabel("SECOND").ok());
    remount();
    ASSERT_TRUE(drive->volumeLabel(label).ok());
    EXPECT_EQ(label, "SECOND");
    EXPECT_TRUE(names(*drive, {}).empty());  // the label is no directory entry
    ASSERT_TRUE(drive->deleteVolumeLabel().ok());
    remount();
    ASSERT_TRUE(drive->volumeLabel(label).ok());
    EXPECT_EQ(label, "");
}

TEST_P(DriveTest, DirectoriesNestListAndRemoveOnlyWhenEmpty)
{
    ASSERT_TRUE(drive->makeDirectory({"A"}).ok());
    ASSERT_TRUE(drive->makeDirectory({"A", "B"}).ok());
    // The two refusals differ: a name already taken gives AccessDenied, a missing parent gives
    // PathNotFound. Creating a file below follows the same split, with a directory of that name
    // counting as taken.
    EXPECT_EQ(drive->makeDirectory({"A"}).error, DosError::AccessDenied);
    EXPECT_EQ(drive->makeDirectory({"X", "Y"}).error, DosError::PathNotFound);
    ASSERT_TRUE(writeFile({"A", "B", "F.TXT"}, "deep").ok());
    std::unique_ptr<platform::OpenFile> file;
    EXPECT_EQ(drive->create({"X", "F.TXT"}, 0, file).error, DosError::PathNotFound);
    EXPECT_EQ(drive->create({"A"}, 0, file).error, DosError::AccessDenied);
    EXPECT_EQ(drive->removeDirectory({"A", "B"}).error, DosError::AccessDenied);
    remount();
    DirEntry entry;
    ASSERT_TRUE(drive->stat({"A", "B"}, entry).ok());
    EXPECT_EQ(entry.attribute & attr::kDirectory, attr::kDirectory);
    EXPECT_EQ(readFile({"A", "B", "F.TXT"}), "deep");
    // Withdrawing the only version of the only file is enough to make B count as empty, so the
    // removal that was refused above now succeeds.
    ASSERT_TRUE(drive->remove({"A", "B", "F.TXT"}).ok());
    ASSERT_TRUE(drive->removeDirectory({"A", "B"}).ok());
    remount();
    EXPECT_TRUE(names(*drive, {"A"}).empty());
    std::vector<DirEntry> entries;
    EXPECT_EQ(drive->list({"A", "B"}, entries).error, DosError::PathNotFound);
}

TEST_P(DriveTest, AttributesAndStampsAreKeptPerVersion)
{
    // DOS packing: the date is years since 1980, month and day, the time is hours, minutes and
    // two-second units. So (44, 3, 14) with (9, 30) is 2024-03-14 09:30, and the second pair is
    // 2025-01-02 17:00.
    const std::uint16_t date1 = (44 << 9) | (3 << 5) | 14, time1 = (9 << 11) | (30 << 5);
    const std::uint16_t date2 = (45 << 9) | (1 << 5) | 2, time2 = (17 << 11);
    ASSERT_TRUE(writeFile({"F.TXT"}, "old", time1, date1, attr::kHidden).ok());
    ASSERT_TRUE(writeFile({"F.TXT"}, "new", time2, date2).ok());
    // Replaces the whole attribute of the newest version: below, version 2 shows read-only alone,
    // without the archive bit, and version 1 keeps its own.
    ASSERT_TRUE(drive->setAttribute({"F.TXT"}, attr::kReadOnly).ok());
    remount();
    std::vector<platform::optical::Version> v;
    ASSERT_TRUE(optical().versions({"F.TXT"}, v).ok());
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].attribute, attr::kHidden | attr::kArchive);  // a written file shows the archive bit
    EXPECT_EQ(v[0].date, date1);
    EXPECT_EQ(v[0].time, time1);
    EXPECT_EQ(v[1].attribute, attr::kReadOnly);
    EXPECT_EQ(v[1].date, date2);

    // A read-only file is neither written, created again nor deleted.
    std::unique_ptr<platform::OpenFile> file;
    EXPECT_EQ(drive->open({"F.TXT"}, platform::OpenMode::Write, file).error, DosError::AccessDenied);
    EXPECT_EQ(drive->create({"F.TXT"}, 0, file).error, DosError::AccessDenied);
    EXPECT_EQ(drive->remove({"F.TXT"}).error, DosError::AccessDenied);
    // The directory bit is what is refused here, not the change to a read-only file: clearing the
    // attribute just below succeeds.
    EXPECT_EQ(drive->setAttribute({"F.TXT"}, attr::kDirectory).error, DosError::AccessDenied);

    // Stamping an open file without writing it changes the newest version's date only.
    ASSERT_TRUE(drive->setAttribute({"F.TXT"}, 0).ok());
    // Read mode is enough for setTime. The new stamp must survive the remount, and the count of
    // versions must stay at two.
    ASSERT_TRUE(drive->open({"F.TXT"}, platform::OpenMode::Read, file).ok());
    ASSERT_TRUE(file->setTime(time1, date1).ok());
    ASSERT_TRUE(file->close().ok());
    remount();
    DirEntry entry;
    ASSERT_TRUE(drive->stat({"F.TXT"}, entry).ok());
    EXPECT_EQ(entry.date, date1);
    ASSERT_TRUE(optical().versions({"F.TXT"}, v).ok());
    EXPECT_EQ(v.size(), 2u);
}

TEST_P(DriveTest, NamesMatchExactlyFirstThenRegardlessOfCaseAndLongNamesPassThrough)
{
    ASSERT_TRUE(drive->makeDirectory({"docs"}).ok());
    ASSERT_TRUE(writeFile({"docs", "readme.txt"}, "lower").ok());
    ASSERT_TRUE(writeFile({"docs", "Notes.txt"}, "mixed").ok());
    ASSERT_TRUE(writeFile({"docs", "A rather long file name.backup"}, "long").ok());
    remount();
    // Both the directory and the file are stored in another case than asked for, so each part of
    // the path falls back to the match that ignores case.
    EXPECT_EQ(readFile({"DOCS", "README.TXT"}), "lower");
    EXPECT_EQ(readFile({"DOCS", "NOTES.TXT"}), "mixed");
    EXPECT_EQ(readFile({"DOCS", "a rather long file name.BACKUP"}), "long");
}

// Making a name takes exactly that name: one that differs only in case is
// another file or directory, never a version of the first.
TEST_P(DriveTest, NamesDifferingOnlyInCaseStayApart)
{
    ASSERT_TRUE(drive->makeDirectory({"docs"}).ok());
    ASSERT_TRUE(writeFile({"docs", "index.html"}, "lower").ok());
    ASSERT_TRUE(writeFile({"docs", "Index.html"}, "upper").ok());
    // Creating is stricter than reading: the parent must also be spelt exactly, so "DOCS" doesn't
    // lead into "docs". That leaves "Docs" free to be made as a second directory.
    EXPECT_EQ(writeFile({"DOCS", "new.txt"}, "x").error, DosError::PathNotFound);
    ASSERT_TRUE(drive->makeDirectory({"Docs"}).ok());
    ASSERT_TRUE(writeFile({"Docs", "index.html"}, "other folder").ok());
    EXPECT_EQ(drive->makeDirectory({"docs"}).error, DosError::AccessDenied);
    ASSERT_TRUE(writeFile({"docs", "b.txt"}, "b").ok());
    ASSERT_TRUE(writeFile({"docs", "a.txt"}, "a").ok());
    // B.TXT may stand beside b.txt because the target is compared exactly; the next rename hits
    // the existing b.txt and is refused.
    EXPECT_EQ(drive->rename({"docs", "a.txt"}, {"docs", "B.TXT"}).error, DosError::None);
    EXPECT_EQ(drive->rename({"docs", "B.TXT"}, {"docs", "b.txt"}).error, DosError::AccessDenied);
    remount();
    EXPECT_EQ(names(*drive, {}), (std::vector<std::string>{"docs", "Docs"}));
    // Not sorted: b.txt was written before a.txt, which is now B.TXT, and both follow the two
    // index files written first.
    EXPECT_EQ(names(*drive, {"docs"}), (std::vector<std::string>{"index.html", "Index.html", "b.txt", "B.TXT"}));
    EXPECT_EQ(readFile({"docs", "index.html"}), "lower");
    EXPECT_EQ(readFile({"docs", "Index.html"}), "upper");
    EXPECT_EQ(readFile({"Docs", "index.html"}), "other folder");
    EXPECT_EQ(readFile({"docs", "b.txt"}), "b");
    EXPECT_EQ(readFile({"docs", "B.TXT"}), "a");
    EXPECT_EQ(versionNumbers(optical(), {"docs", "index.html"}), std::vector<std::uint32_t>{1});
}

// A copy abandoned before its close is never recorded: the good version
// before it stays the one a plain open reads.
TEST_P(DriveTest, AFileNeverClosedLeavesNoVersion)
{
    ASSERT_TRUE(writeFile({"REPORT.TXT"}, "good").ok());
    {
        // The inner block destroys the file without close() before the remount. Its three bytes
        // were accepted by write, yet no version 2 may appear.
        std::unique_ptr<platform::OpenFile> file;
        ASSERT_TRUE(drive->create({"REPORT.TXT"}, 0, file).ok());
        std::size_t moved = 0;
        ASSERT_TRUE(file->write({reinterpret_cast<const std::uint8_t*>("cut"), 3}, moved).ok());
    }
    remount();
    EXPECT_EQ(readFile({"REPORT.TXT"}), "good");
    EXPECT_EQ(versionNumbers(optical(), {"REPORT.TXT"}), std::vector<std::uint32_t>{1});
}

// An open file keeps the disc it was opened on when its drive goes first:
// it reads on, writes on and is recorded when it is closed, or, never
// closed, goes without a version. Closed, it lets the disc go, so that the
// next mount may write.
TEST_P(DriveTest, OpenFilesKeepTheirDiscWhenTheDriveGoesFirst)
{
    ASSERT_TRUE(writeFile({"OLD.TXT"}, "old content").ok());
    std::unique_ptr<platform::OpenFile> reading, writing, dropped;
    ASSERT_TRUE(drive->open({"OLD.TXT"}, platform::OpenMode::Read, reading).ok());
    ASSERT_TRUE(drive->create({"NEW.TXT"}, 0, writing).ok());
    ASSERT_TRUE(drive->create({"CUT.TXT"}, 0, dropped).ok());
    const auto put = [](platform::OpenFile& file, const std::string& bytes) {
        std::size_t moved = 0;
        EXPECT_TRUE(file.write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, moved).ok());
        EXPECT_EQ(moved, bytes.size());
    };
    put(*writing, "new ");
    put(*dropped, "cut short");
    // Destroys the drive while three files are open: one being read, one half written and one that
    // will never be closed.
    drive.reset();

    // Longer than the 11 bytes stored, so the read comes up short and moved tells how much of the
    // buffer counts.
    std::string read(32, '\0');
    std::size_t moved = 0;
    ASSERT_TRUE(reading->read({reinterpret_cast<std::uint8_t*>(read.data()), read.size()}, moved).ok());
    EXPECT_EQ(read.substr(0, moved), "old content");
    put(*writing, "content");
    EXPECT_TRUE(writing->close().ok());
    EXPECT_TRUE(reading->close().ok());
    // Destroyed unclosed, and before the remount, since a file still holding the disc would keep
    // the next mount from writing.
    dropped.reset();

    remount();
    EXPECT_EQ(readFile({"NEW.TXT"}), "new content");
    EXPECT_EQ(readFile({"CUT.TXT"}), "<error 2>");
    EXPECT_TRUE(writeFile({"OLD.TXT"}, "newer").ok());
    EXPECT_EQ(readFile({"OLD.TXT[1]"}), "old content");
}

TEST_P(DriveTest, WritingAnOpenedFileMakesANewVersionAndKeepsTheOld)
{
    ASSERT_TRUE(writeFile({"F.BIN"}, "abcdefgh").ok());
    std::unique_ptr<platform::OpenFile> file;
    ASSERT_TRUE(drive->open({"F.BIN"}, platform::OpenMode::ReadWrite, file).ok());
    std::uint64_t pos = 0;
    // "abcdefgh" with XY written at 2 becomes "abXYefgh"; the empty write at 6 then leaves
    // "abXYef". Bytes not written over must carry over from version 1, which itself stays whole.
    ASSERT_TRUE(file->seek(2, platform::SeekOrigin::Start, pos).ok());
    std::size_t moved = 0;
    const std::uint8_t xy[] = {'X', 'Y'};
    ASSERT_TRUE(file->write(xy, moved).ok());
    ASSERT_TRUE(file->seek(6, platform::SeekOrigin::Start, pos).ok());
    ASSERT_TRUE(file->write({}, moved).ok());  // cuts the file here
    ASSERT_TRUE(file->close().ok());
    remount();
    EXPECT_EQ(readFile({"F.BIN"}), "abXYef");
    EXPECT_EQ(readFile({"F.BIN[1]"}), "abcdefgh");

    // Opened and closed without a write: no version is added.
    ASSERT_TRUE(drive->open({"F.BIN"}, platform::OpenMode::Write, file).ok());
    ASSERT_TRUE(file->close().ok());
    std::vector<platform::optical::Version> v;
    ASSERT_TRUE(optical().versions({"F.BIN"}, v).ok());
    EXPECT_EQ(v.size(), 2u);
    // A version is history: it opens for reading only.
    EXPECT_EQ(drive->open({"F.BIN[1]"}, platform::OpenMode::Write, file).error, DosError::AccessDenied);
}

TEST_P(DriveTest, RenameMovesAFileWithItsVersions)
{
    ASSERT_TRUE(drive->makeDirectory({"D"}).ok());
    ASSERT_TRUE(writeFile({"A.TXT"}, "1").ok());
    ASSERT_TRUE(writeFile({"A.TXT"}, "2").ok());
    ASSERT_TRUE(writeFile({"B.TXT"}, "b").ok());
    EXPECT_EQ(drive->rename({"a.txt"}, {"B.TXT"}).error, DosError::AccessDenied);
    // E is free, so the refusal is for renaming a directory at all, unlike the line above, where
    // the target name is taken.
    EXPECT_EQ(drive->rename({"D"}, {"E"}).error, DosError::AccessDenied);
    ASSERT_TRUE(drive->rename({"A.TXT"}, {"D", "C.TXT"}).ok());
    remount();
    EXPECT_EQ(readFile({"A.TXT"}), "<error 2>");
    EXPECT_EQ(readFile({"D", "C.TXT"}), "2");
    // The versions keep their numbers under the new name and directory.
    EXPECT_EQ(readFile({"D", "C.TXT[1]"}), "1");
}

TEST_P(DriveTest, NamesThatCannotBeStoredAreRefused)
{
    std::unique_ptr<platform::OpenFile> file;
    // The elements are spelt as std::string because a braced list in a range-for needs one common
    // type. A name that can't be stored is reported as PathNotFound, not FileNotFound.
    for (const std::string& bad :
         {std::string(), std::string("a/b"), std::string("a\\b"), std::string(256, 'n'), std::string("..")})
        EXPECT_EQ(drive->create({bad}, 0, file).error, DosError::PathNotFound) << bad;
}

// TEST_P bodies run only through an instantiation. The empty first argument leaves the test names
// without a prefix, and writtenDataPlace supplies the suffix for each parameter.
INSTANTIATE_TEST_SUITE_P(, DriveTest, kWrittenDataPlaces, writtenDataPlace);

}  // namespace
}  // namespace optical_test
