// One whole operation: the drive checks, the walk or the list file, the
// summary, and what is put back at the end.
#include "engine_fixture.h"

#include <algorithm>

#include "disk/disk.h"
#include "engine/engine.h"
#include "state/critical.h"
#include "state/settings.h"
#include "ui/keyboard.h"
#include "ui/shadow_screen.h"

#include <fstream>
#include <iterator>

#include "platform/optical/volume_format.h"

namespace enginetest {
namespace {

namespace key = platform::key;
namespace dos = platform::dos;

class OperationTest : public OperationTestBase { };

TEST_F(OperationTest, AnEmptySourceEndsWithTheSummaryAndTheTune)
{
    disk::breakRequested = 1;  // pressed before the operation: forgotten
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "Total files processed: 0");
            EXPECT_EQ(dialogRow(2), "Press any key to continue..");
        })
        .press(key::Enter);
    EXPECT_EQ(operation(), Outcome::Returned);
    std::vector<testsupport::VirtualConsole::Note> tune;
    for (const ui::Note& note : ui::completionTune) {
        if (note.duration == 0)
            break;
        tune.push_back({note.frequency, 0});
    }
    ASSERT_EQ(console.notes.size(), tune.size());
    for (std::size_t i = 0; i < tune.size(); ++i)
        EXPECT_EQ(console.notes[i].frequencyHz, tune[i].frequencyHz);
}

TEST_F(OperationTest, QuietModeShowsNoSummaryAndWaitsForNoKey)
{
    makeFile('C', "SUB/X.TXT", "x");
    app::operationSettings.quiet = true;
    const platform::Cells before = console.shown();
    ui::shadowScreen = before;  // the program draws over the user's screen
    EXPECT_EQ(operation(), Outcome::Returned);  // no key was scripted
    EXPECT_EQ(readDosFile("D:\\SUB\\X.TXT"), "x");
    EXPECT_TRUE(console.notes.empty());
    EXPECT_EQ(console.shown(), before);
}

// The archive stamps a backup takes are kept in the test's own folder, never
// in the user's home.
TEST_F(OperationTest, TheArchiveStampsStayInTheTestsFolder)
{
    makeFile('C', "X.TXT", "x");
    app::operationSettings.quiet = true;
    EXPECT_EQ(operation(), Outcome::Returned);
    EXPECT_FALSE(dosAttribute("C:\\X.TXT") & platform::attr::kArchive);
    const fs::path stores = root() / "data/qelvoran/fixed";
    ASSERT_TRUE(fs::is_directory(stores));
    EXPECT_FALSE(fs::is_empty(stores));
}

TEST_F(OperationTest, TheTargetsCurrentDirectoryIsPutBack)
{
    makeFile('C', "SUB/X.TXT", "x");
    ASSERT_EQ(dos::makeDirectory("D:\\KEEP"), platform::DosError::None);
    ASSERT_EQ(dos::changeDirectory("D:\\KEEP"), platform::DosError::None);
    console.press(key::Enter);
    EXPECT_EQ(operation(), Outcome::Returned);
    std::string current;
    ASSERT_EQ(dos::currentDirectory(4, current), platform::DosError::None);
    EXPECT_EQ(current, "KEEP");
}

TEST_F(OperationTest, AnOperationWithoutAnOpticalDiskIsRefusedBeforeAnyFile)
{
    makeFile('C', "X.TXT", "x");
    app::operationSettings.dest = "E:";
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "The source or target must be an optical disk.");
        })
        .press(key::Enter);
    EXPECT_EQ(operation(), Outcome::Abandoned);
    EXPECT_FALSE(readDosFile("E:\\X.TXT"));
}

TEST_F(OperationTest, AFileTooLargeForTheOpticalDiskWaitsForTheFinalPass)
{
    makeFile('C', "A.BIG", 9u << 20);  // the disc holds 8 MB
    makeFile('C', "B.TXT", "b");
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "The target disk is too full for this file:");
            EXPECT_EQ(readDosFile("D:\\B.TXT"), "b");  // the walk went on
        })
        .press(key::Esc);
    EXPECT_EQ(operation(), Outcome::Abandoned);
    EXPECT_FALSE(readDosFile("D:\\A.BIG"));
}

// The room check lets through a file a little larger than the free space;
// its copy runs out of room, is cut short and deleted. On the write-once
// disc the delete takes back only that cut version: the earlier backup of
// the file stays what a retrieve reads.
TEST_F(OperationTest, ACopyCutShortByAFullOpticalDiskLeavesTheEarlierVersionReadable)
{
    writeDosFile("D:\\A.BIG", "the earlier backup");
    platform::DiskSpace space;
    ASSERT_EQ(dos::diskFree(4, space), platform::DosError::None);
    makeFile('C', "A.BIG", space.freeBytes() + 8192);  // the room check counts 0.5 % more free space
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "The target disk is too full for this file:");
        })
        .press(key::Esc);
    EXPECT_EQ(operation(), Outcome::Abandoned);
    // Compared by their start, so that a failure does not print megabytes.
    EXPECT_EQ(readDosFile("D:\\A.BIG").value_or("<none>").substr(0, 40), "the earlier backup");
    EXPECT_FALSE(readDosFile("D:\\A.BIG[2]").has_value());
    EXPECT_TRUE(dosAttribute("C:\\A.BIG") & platform::attr::kArchive);  // still to be backed up
}

// The optical volume and the diskette images lie inside C:'s folder: a
// backup of C: never copies them, and a retrieve to C: never writes over
// the disc, even from a disc that holds a file of its name.
TEST_F(OperationTest, MediaInsideAFixedDiskAreNeverCopiedNorWrittenOver)
{
    const fs::path volume = hostFolder('C') / "discs/backup.vol";
    installDrives({{'D', platform::DriveKind::Optical, {volume.string()}, 8u << 20},
                   {'A', platform::DriveKind::Diskette, {(hostFolder('C') / "floppies/disk{n}.img").string()}, 0}});
    makeFile('C', "floppies/disk1.img", "not really a diskette");
    makeFile('C', "floppies/disk12.img", "nor this one");
    makeFile('C', "discs/notes.txt", "notes");
    app::operationSettings.quiet = true;
    ASSERT_EQ(operation(), Outcome::Returned);
    EXPECT_EQ(readDosFile("D:\\discs\\notes.txt"), "notes");
    for (const char* path : {"D:\\discs\\backup.vol", "D:\\floppies\\disk1.img", "D:\\floppies\\disk12.img"})
        EXPECT_FALSE(readDosFile(path)) << path;
    EXPECT_EQ(engine::engineState.filesProcessed, 1);

    // A disc that holds a file of the volume's name, as a backup made before
    // could: the retrieve asks for another name and the disc stays whole.
    writeDosFile("D:\\discs\\backup.vol", "would truncate the disc");
    dos::flushBuffers();
    const auto volumeSize = fs::file_size(volume);
    app::operationSettings.function = app::kFunctionRetrieve;
    app::operationSettings.type = app::kTypeRetrieveAll;
    app::operationSettings.source = "D:";
    app::operationSettings.dest = "C:";
    console.check([&](const testsupport::VirtualConsole&) { EXPECT_EQ(dialogRow(1), "C:\\discs\\backup.vol"); })
        .press(key::Esc);
    EXPECT_EQ(operation(), Outcome::Abandoned);
    EXPECT_EQ(fs::file_size(volume), volumeSize);
    EXPECT_EQ(readDosFile("D:\\discs\\notes.txt"), "notes");
}

// A disc damaged in the middle: a retrieve brings back everything but the
// version whose data record the damage hit, names it, and reports where the
// disc is damaged; a backup to it is refused with the same words instead of
// a write-protected disc.
TEST_F(OperationTest, ADiscDamagedInTheMiddleIsReportedWithWhere)
{
    writeDosFile("D:\\BEFORE.TXT", "before");
    writeDosFile("D:\\AFTER.TXT", "the data after");
    writeDosFile("D:\\LATER.TXT", "later");
    installDrives();
    std::uint64_t damaged = 0;
    {
        std::fstream image(opticalVolume(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(image)), {});
        damaged = bytes.find("the data after") - platform::optical::format::kRecordHeaderSize;
        image.seekp(static_cast<std::streamoff>(damaged + 5));  // a zero field of AFTER's data record
        image.put('\x7f');
    }
    const std::string where = "the disc is damaged at bytes " + std::to_string(damaged) + " to ";

    app::operationSettings.function = app::kFunctionRetrieve;
    app::operationSettings.type = app::kTypeRetrieveAll;
    app::operationSettings.source = "D:";
    app::operationSettings.dest = "E:";
    app::operationSettings.quiet = true;
    app::operationSettings.batch = true;
    ASSERT_EQ(operation(), Outcome::Returned);
    EXPECT_EQ(readDosFile("E:\\BEFORE.TXT"), "before");
    EXPECT_EQ(readDosFile("E:\\LATER.TXT"), "later");
    EXPECT_FALSE(readDosFile("E:\\AFTER.TXT"));
    ASSERT_EQ(engine::engineState.notCopied.size(), 2u);
    EXPECT_EQ(engine::engineState.notCopied[0].rfind("D:\\: " + where, 0), 0u) << engine::engineState.notCopied[0];
    EXPECT_EQ(engine::engineState.notCopied[1],
              "D:\\AFTER.TXT: damaged on the disc at byte " + std::to_string(damaged));

    app::operationSettings = {};
    app::operationSettings.function = app::kFunctionBackup;
    app::operationSettings.type = app::kTypeAllFiles;
    app::operationSettings.source = "C:";
    app::operationSettings.dest = "D:";
    makeFile('C', "NEW.TXT", "new");
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ((dialogRow(0) + " " + dialogRow(1)).rfind("D: " + where, 0), 0u) << dialogRow(0) << dialogRow(1);
        })
        .press(key::Enter);
    EXPECT_EQ(operation(), Outcome::Abandoned);
}

// A version whose data fails its checksum costs that one file: a batch
// retrieve names it with where the disc is damaged and takes the next; at
// the prompt the Skip answer letter does the same, any other key retries
// and Esc gives up. The file already on the target stays as it was.
TEST_F(OperationTest, ADamagedVersionIsSkippedAndTheRetrieveGoesOn)
{
    writeDosFile("D:\\FIRST.TXT", "first");
    writeDosFile("D:\\MIDDLE.TXT", "the middle one");
    writeDosFile("D:\\LAST.TXT", "last");
    installDrives();
    std::uint64_t damaged = 0;
    {
        std::fstream image(opticalVolume(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(image)), {});
        const std::size_t data = bytes.find("the middle one");
        damaged = data - platform::optical::format::kRecordHeaderSize;
        image.seekp(static_cast<std::streamoff>(data + 4));
        image.put('M');
    }
    makeFile('E', "MIDDLE.TXT", "old");
    const std::string notCopied = "D:\\MIDDLE.TXT: damaged on the disc at byte " + std::to_string(damaged);
    const auto retrieveAll = [] {
        app::operationSettings.function = app::kFunctionRetrieve;
        app::operationSettings.type = app::kTypeRetrieveAll;
        app::operationSettings.source = "D:";
        app::operationSettings.dest = "E:";
    };

    retrieveAll();
    app::operationSettings.batch = true;
    app::operationSettings.quiet = true;
    ASSERT_EQ(operation(), Outcome::Returned);
    EXPECT_EQ(readDosFile("E:\\FIRST.TXT"), "first");
    EXPECT_EQ(readDosFile("E:\\LAST.TXT"), "last");
    EXPECT_EQ(readDosFile("E:\\MIDDLE.TXT"), "old");
    EXPECT_EQ(engine::engineState.notCopied, std::vector<std::string>{notCopied});

    for (const std::uint16_t answer : {std::uint16_t{'s'}, key::Esc}) {
        app::operationSettings = {};
        retrieveAll();
        const auto offersSkip = [&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(1), "The disk may be defective.  Use another. [D:]");
            EXPECT_EQ(dialogRow(4), "Type S to skip this file");
            EXPECT_EQ(dialogRow(5), "and continue with the next file.");
        };
        console.check(offersSkip).press(key::Enter).check(offersSkip).press(answer);
        if (answer == key::Esc) {
            EXPECT_EQ(operation(), Outcome::Abandoned);
            continue;
        }
        console.check([&](const testsupport::VirtualConsole&) { EXPECT_TRUE(screenHas("Files not copied: 1")); })
            .press(key::Enter);
        ASSERT_EQ(operation(), Outcome::Returned);
        EXPECT_EQ(engine::engineState.notCopied, std::vector<std::string>{notCopied});
        EXPECT_EQ(readDosFile("E:\\MIDDLE.TXT"), "old");
        EXPECT_EQ(readDosFile("E:\\LAST.TXT"), "last");
    }
}

TEST_F(OperationTest, AListFileNamesFilesPatternsAndCompactedEntries)
{
    makeFile('C', "LETTERS/A.DOC", "a");
    makeFile('C', "LETTERS/B.TXT", "b");
    makeFile('C', "LETTERS/SUB/C.DOC", "c");
    makeFile('C', "DATA/BIG.DB", 5000);
    makeFile('C', "DATA/NEXT.DB", 5000);
    makeFile('C', "LISTS/RUN.LST",
             "C:\\LETTERS\\*.DOC\r\n"
             "DOCS\\README\r\n"
             "D:\\ON\\TARGET.TXT\r\n"
             "-C:\\DATA\\BIG.DB\r\n"
             "c:\\data\\next.db         with an annotation\r\n");
    app::operationSettings.type = app::kTypeListOfFiles;
    app::operationSettings.listFile = "C:\\LISTS\\RUN.LST";
    app::operationSettings.source.clear();
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_TRUE(screenHas("Invalid list file: Check drive and path."));
        })
        .press(key::Enter)
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_TRUE(screenHas("Source and target cannot be on the same drive. D"));
        })
        .type("c")
        .check([&](const testsupport::VirtualConsole&) { EXPECT_EQ(dialogRow(0), "Total files processed: 3"); })
        .press(key::Enter);
    ASSERT_EQ(operation(), Outcome::Returned);

    EXPECT_EQ(readDosFile("D:\\LETTERS\\A.DOC"), "a");
    EXPECT_FALSE(readDosFile("D:\\LETTERS\\B.TXT"));
    EXPECT_FALSE(readDosFile("D:\\LETTERS\\SUB\\C.DOC"));
    EXPECT_EQ(readDosFile("D:\\DATA\\BIG.DB").value_or("").substr(0, 2), "\x06\xFF");
    // The compacted form held for that one entry only. An entry typed in
    // another case is the stored file, copied under its stored spelling.
    EXPECT_EQ(readDosFile("D:\\DATA\\NEXT.DB"), readDosFile("C:\\DATA\\NEXT.DB"));
    std::vector<std::string> folders;
    dos::SearchRecord found;
    for (auto e = dos::findFirst("D:\\*", platform::attr::kDirectory, found); e == platform::DosError::None;
         e = dos::findNext(found))
        folders.push_back(found.name);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"DATA", "LETTERS"}));
    EXPECT_EQ(app::operationSettings.form, app::kFormNormal);
    EXPECT_EQ(app::operationSettings.source, "C:");
}

TEST_F(OperationTest, AMissingListFileEndsTheOperation)
{
    app::operationSettings.type = app::kTypeListOfFiles;
    app::operationSettings.listFile = "C:\\NOSUCH.LST";
    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "Invalid list file: Check drive and path.");
        })
        .press(key::Enter);
    EXPECT_EQ(operation(), Outcome::Abandoned);
}

}  // namespace
}  // namespace enginetest
