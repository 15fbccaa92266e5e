// The walk and the file copy on the virtual PC: what reaches the target,
// with which name, time and attribute, and the dialogs on the way.
#include "engine_fixture.h"
#include "platform/dos/virtual_pc.h"

#include "disk/disk.h"
#include "engine/copy.h"
#include "engine/engine.h"
#include "platform/dos/file.h"
#include "platform/optical/volume.h"
#include "state/critical.h"
#include "state/settings.h"
#include "ui/windows.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace enginetest {
namespace {

namespace key = platform::key;
namespace dos = platform::dos;
using platform::attr::kArchive;
using platform::attr::kHidden;
using platform::attr::kReadOnly;

class CopyTest : public EngineTest {
protected:
    void setOperation(std::int16_t function, std::int16_t type, const char* source, const char* dest,
                      bool opticalTarget)
    {
        app::operationSettings.function = function;
        app::operationSettings.type = type;
        app::operationSettings.source = source;
        app::operationSettings.dest = dest;
        engine::engineState.targetKind = opticalTarget ? engine::TargetKind::Optical : engine::TargetKind::Ordinary;
        engine::engineState.sourceIsOptical = source[0] == 'D';
    }

    Outcome walk(const std::string& directory)
    {
        return run([&] { engine::walkTree(directory); });
    }
    Outcome copy(const std::string& path)
    {
        return run([&] { engine::copyFile(path); });
    }
};

TEST_F(CopyTest, BackupStoresEveryFileUnderItsPathWithItsTimeAndClearsTheArchiveBit)
{
    writeDosFile("C:\\ROOT.TXT", "root", 0, packedDate(1999, 12, 31), packedTime(23, 59, 58));
    makeFile('C', "docs/a.txt", "first");
    makeFile('C', "docs/deep/b.txt", 70000);  // more than one copy piece
    makeFile('C', "docs/deep/pieces.bin", 2 * 65024);  // ends where a piece ends
    makeFile('C', "docs/.dotted/c.txt", "dot");
    makeFile('C', "empty.txt", "");
    makeFile('C', "secret/s.txt", "hidden dir");
    makeFile('C', "ro.txt", "read-only");
    ASSERT_EQ(dos::setAttributes("C:\\SECRET", kHidden), platform::DosError::None);
    ASSERT_EQ(dos::setAttributes("C:\\RO.TXT", kReadOnly | kArchive), platform::DosError::None);
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "D:", true);

    ASSERT_EQ(walk("C:"), Outcome::Returned);

    for (const char* name : {"ROOT.TXT", "docs\\a.txt", "docs\\deep\\b.txt", "docs\\deep\\pieces.bin",
                             "docs\\.dotted\\c.txt", "empty.txt", "ro.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readDosFile(std::string("D:\\") + name), readDosFile(std::string("C:\\") + name));
        EXPECT_EQ(dosAttribute(std::string("C:\\") + name) & kArchive, 0);
    }
    EXPECT_FALSE(readDosFile("D:\\secret\\s.txt"));
    EXPECT_EQ(engine::engineState.filesProcessed, 7);
    EXPECT_EQ(dosStamp("D:\\ROOT.TXT"), std::pair(packedDate(1999, 12, 31), packedTime(23, 59, 58)));
    EXPECT_EQ(dosAttribute("C:\\RO.TXT"), kReadOnly);
    EXPECT_EQ(dosAttribute("D:\\RO.TXT") & kReadOnly, kReadOnly);
    EXPECT_TRUE(screenHas("created: ..D:\\docs\\deep"));

    // Nothing has changed since: an Incremental Backup copies nothing.
    app::operationSettings.type = app::kTypeIncremental;
    engine::engineState.filesProcessed = 0;
    ASSERT_EQ(walk("C:"), Outcome::Returned);
    EXPECT_EQ(engine::engineState.filesProcessed, 0);
}

// The walk is depth-first: a directory's files in directory order, then each
// subdirectory in turn, walked whole before the next. The disc records the
// versions in the order they were copied.
TEST_F(CopyTest, TheWalkOffersAFoldersFilesThenEachSubfolderWhole)
{
    for (const char* file : {"z/y/f5.txt", "z/f4.txt", "m/f3.txt", "f2.txt", "f1.txt", "m/.hidden/f6.txt"})
        makeFile('C', file, file);
    ASSERT_EQ(dos::setAttributes("C:\\m\\.hidden", kHidden), platform::DosError::None);
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "D:", true);
    ASSERT_EQ(walk("C:"), Outcome::Returned);

    std::ifstream in(opticalVolume(), std::ios::binary);
    const std::string disc{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::size_t> where;
    for (const char* name : {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"})
        where.push_back(disc.find(name));
    EXPECT_EQ(std::count(where.begin(), where.end(), std::string::npos), 0);
    EXPECT_TRUE(std::is_sorted(where.begin(), where.end()));
    EXPECT_EQ(disc.find("f6.txt"), std::string::npos);
}

TEST_F(CopyTest, AVersionIsRetrievedUnderTheNameWithoutItsSuffix)
{
    ASSERT_EQ(dos::makeDirectory("D:\\DATA"), platform::DosError::None);
    writeDosFile("D:\\DATA\\REPORT.TXT", "version one");
    writeDosFile("D:\\DATA\\REPORT.TXT", "version two");
    makeFile('E', "DATA/REPORT.TXT", "mine");
    ASSERT_EQ(dos::setAttributes("E:\\DATA\\REPORT.TXT", kReadOnly), platform::DosError::None);
    setOperation(app::kFunctionRetrieve, app::kTypeListOfFiles, "D:", "E:", false);

    ASSERT_EQ(copy("D:\\DATA\\REPORT.TXT[1]"), Outcome::Returned);
    // The read-only file of that name is replaced.
    EXPECT_EQ(readDosFile("E:\\DATA\\REPORT.TXT"), "version one");
}

struct HostFileCase {
    const char* name;
    mode_t mode;  // as made on the source
    mode_t restored;  // as a retrieve makes it again
    long nanoseconds;
};

constexpr HostFileCase kHostFiles[] = {
    {"id_key", 0600, 0600, 123456789}, {"bin/private", 0700, 0700, 1},         {"bin/script.sh", 0755, 0755, 999999999},
    {"readonly.txt", 0444, 0444, 0},   {"bin/setuid", 04755, 0755, 500000000},  // never more than the permission bits
};

void makeHostFile(const fs::path& file, mode_t mode, long nanoseconds)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << std::string(2000, 'h');  // compacted in KRIMP form
    const timespec times[2] = {{0, UTIME_OMIT}, {1'234'567'891, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

struct stat hostStat(const fs::path& file)
{
    struct stat st { };
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st;
}

// A backup to the optical disc and a retrieve from it give back the host's
// permission bits and modification time exactly, compacted or not; a disc
// of format version 1 keeps neither, and gives back what DOS keeps (a time
// of 2 seconds).
TEST_F(CopyTest, BackupAndRetrieveKeepTheHostsPermissionBitsAndExactTime)
{
    for (const auto& [version, form] :
         {std::pair(2u, app::kFormNormal), std::pair(2u, app::kFormKrimp), std::pair(1u, app::kFormNormal)}) {
        SCOPED_TRACE(version);
        SCOPED_TRACE(form);
        fs::remove_all(hostFolder('C'));
        fs::remove_all(hostFolder('E'));
        fs::remove(opticalVolume('D'));
        ASSERT_TRUE(platform::optical::makeVolumeImage(opticalVolume('D'), 8u << 20, version).ok());
        installDrives();
        for (const HostFileCase& c : kHostFiles)
            makeHostFile(hostFolder('C') / c.name, c.mode, c.nanoseconds);
        setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "D:", true);
        app::operationSettings.form = form;
        ASSERT_EQ(walk("C:"), Outcome::Returned);
        installDrives();  // the retrieve reads what the disc holds
        setOperation(app::kFunctionRetrieve, app::kTypeAllFiles, "D:", "E:", false);
        ASSERT_EQ(walk("D:"), Outcome::Returned);

        for (const HostFileCase& c : kHostFiles) {
            SCOPED_TRACE(c.name);
            const struct stat st = hostStat(hostFolder('E') / c.name);
            if (version == 2) {
                EXPECT_EQ(st.st_mode & 07777, c.restored);
                EXPECT_EQ(st.st_mtim.tv_sec, 1'234'567'891);
                EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds);
            } else {
                EXPECT_EQ(st.st_mtim.tv_nsec, 0);
                EXPECT_EQ(st.st_mtim.tv_sec % 2, 0);
                EXPECT_EQ(st.st_mode & 07000, 0u);
            }
        }
    }
}

// A folder that holds nothing, at any depth, is recorded by a backup and
// made again by a retrieve.
TEST_F(CopyTest, EmptyFoldersAreBackedUpAndRetrieved)
{
    for (const char* folder : {"empty", "a/b/empty", "a/c"})
        fs::create_directories(hostFolder('C') / folder);
    makeFile('C', "a/file.txt", "a file");
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "D:", true);
    ASSERT_EQ(walk("C:"), Outcome::Returned);
    setOperation(app::kFunctionRetrieve, app::kTypeAllFiles, "D:", "E:", false);
    ASSERT_EQ(walk("D:"), Outcome::Returned);

    for (const char* folder : {"empty", "a/b/empty", "a/c"}) {
        EXPECT_TRUE(fs::is_directory(hostFolder('E') / folder)) << folder;
        EXPECT_TRUE(fs::is_empty(hostFolder('E') / folder)) << folder;
    }
    EXPECT_EQ(readDosFile("E:\\a\\file.txt"), "a file");
}

// Brackets are ordinary characters of a host name: only a version tag read
// from the optical disc is dropped from the target's name.
TEST_F(CopyTest, BracketsInNamesOnAFixedDiskAreKept)
{
    makeFile('C', "photos [2019]/a.jpg", "a");
    makeFile('C', "photos [2019]/b[2].jpg", "b");
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "D:", true);

    ASSERT_EQ(walk("C:"), Outcome::Returned);
    EXPECT_EQ(readDosFile("D:\\photos [2019]\\a.jpg"), "a");
    EXPECT_EQ(readDosFile("D:\\photos [2019]\\b[2].jpg"), "b");
}

TEST_F(CopyTest, ADirectoryOfTheTargetsNameBringsTheTypedNameDialog)
{
    makeFile('C', "DOCS/REPORT.TXT", "report");
    std::filesystem::create_directories(hostFolder('E') / "DOCS/REPORT.TXT");
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "E:", false);
    engine::engineState.currentAttribute = kArchive;

    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "Cannot create file.");
            EXPECT_EQ(dialogRow(1), "E:\\DOCS\\REPORT.TXT");
            EXPECT_EQ(dialogRow(2), "File is a directory:");
            EXPECT_EQ(dialogRow(3), "Enter another name for the file.");
            EXPECT_EQ(screenText(14, 21, 3), "=>");
        })
        .type("other.txt")
        .press(key::Enter);
    ASSERT_EQ(copy("C:\\DOCS\\REPORT.TXT"), Outcome::Returned);
    EXPECT_EQ(readDosFile("E:\\DOCS\\OTHER.TXT"), "report");

    // Esc, or no name at all, gives the operation up.
    for (std::uint16_t answer : {key::Esc, key::Enter}) {
        console.press(answer);
        EXPECT_EQ(copy("C:\\DOCS\\REPORT.TXT"), Outcome::Abandoned);
    }
}

TEST_F(CopyTest, DiskspaceFitsItsNineCellsInBytesOrInAUnit)
{
    makeFile('C', "A.TXT", "a");
    struct Case {
        std::uint64_t capacity;
        int shift;  // the unit the figure is counted in
        const char* unit;
    };
    const Case cases[] = {{900ull << 20, 0, ""}, {2ull << 30, 10, "K"}, {200ull << 30, 20, "M"}};
    for (const Case& c : cases) {
        std::filesystem::remove(root() / "big.vol");
        installDrives({{'D', platform::DriveKind::Optical, {(root() / "big.vol").string()}, c.capacity}});
        setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "D:", true);
        engine::engineState.currentAttribute = kArchive;
        std::uint64_t freeBytes = 0;
        disk::diskFree(4, freeBytes);
        ui::drawMainScreen();
        ASSERT_EQ(copy("C:\\A.TXT"), Outcome::Returned);
        const std::string figure = std::to_string(freeBytes >> c.shift) + c.unit;
        ASSERT_LE(figure.size(), 9u);
        EXPECT_EQ(screenText(23, 57, 9), std::string(9 - figure.size(), ' ') + figure) << c.unit;
        EXPECT_EQ(screenText(23, 66, 1), "║");  // the main box's frame stays whole
    }
}

TEST_F(CopyTest, NamesShowInCodePage437GlyphsAndKeepTheirBytes)
{
    makeFile('C', "café/日.txt", "utf-8");
    makeFile('C', "café/b.txt", "typed");
    std::filesystem::create_directories(hostFolder('E') / "café/b.txt");
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "E:", false);
    engine::engineState.currentAttribute = kArchive;

    ASSERT_EQ(copy("C:\\café\\日.txt"), Outcome::Returned);
    EXPECT_EQ(screenText(20, 15, 20), "C:\\café\\■.txt");
    EXPECT_EQ(readDosFile("E:\\café\\日.txt"), "utf-8");

    // A name typed on the PC keyboard (code page 437 ï, letters upper-cased)
    // names the file in UTF-8.
    console.check([&](const testsupport::VirtualConsole&) { EXPECT_EQ(dialogRow(1), "E:\\café\\b.txt"); })
        .type("na\x8Bve")
        .press(key::Enter);
    ASSERT_EQ(copy("C:\\café\\b.txt"), Outcome::Returned);
    EXPECT_TRUE(std::filesystem::exists(hostFolder('E') / "café/NAïVE"));
}

TEST_F(CopyTest, ADeviceNameIsRefusedAndSkipped)
{
    setOperation(app::kFunctionBackup, app::kTypeListOfFiles, "C:", "E:", false);
    struct Case {
        std::uint16_t key;
        Outcome outcome;
    };
    for (const Case& c : {Case{key::Enter, Outcome::Returned}, Case{key::Esc, Outcome::Abandoned}}) {
        console
            .check([&](const testsupport::VirtualConsole&) {
                EXPECT_EQ(dialogRow(1), "File name cannot conflict with DOS device name.");
                EXPECT_EQ(dialogRow(2), "See the Optical Disk Guide to Operations.");
                EXPECT_EQ(dialogRow(3), "Press any key to continue..");
                EXPECT_EQ(dialogRow(6), "C:\\PRN");
            })
            .press(c.key);
        EXPECT_EQ(copy("C:\\PRN"), c.outcome);
    }
    EXPECT_FALSE(std::filesystem::exists(hostFolder('E') / "PRN"));
}

TEST_F(CopyTest, CtrlBreakTakesEffectWhenTheNextFileStarts)
{
    makeFile('C', "ONE.TXT", "1");
    makeFile('C', "TWO.TXT", "2");
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "E:", false);
    // The first file meets a write-protected target; Ctrl-Break is pressed
    // while its prompt waits, and the retried copy still finishes.
    platform::injectFailure(4, platform::CriticalError::WriteProtected, 1);
    console.check([](const testsupport::VirtualConsole&) { disk::breakRequested = 1; })
        .press(key::Enter)
        .check([&](const testsupport::VirtualConsole&) { EXPECT_TRUE(screenHas("Ctrl-Break recognized.")); })
        .press(key::Enter);

    ASSERT_EQ(walk("C:"), Outcome::Abandoned);
    const bool one = readDosFile("E:\\ONE.TXT").has_value(), two = readDosFile("E:\\TWO.TXT").has_value();
    EXPECT_NE(one, two) << "exactly the first file of the walk is copied";
    EXPECT_EQ(disk::breakRequested, 0);
}

TEST_F(CopyTest, AFileLargerThanAnEmptyDisketteIsSkipped)
{
    makeFile('C', "BIG.DAT", 400 * 1024);
    makeFile('C', "SMALL.DAT", "small");
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "A:", false);
    console
        .check(
            [&](const testsupport::VirtualConsole&) { EXPECT_EQ(dialogRow(0), "This file is too large to backup:"); })
        .type("s");

    ASSERT_EQ(walk("C:"), Outcome::Returned);
    EXPECT_FALSE(readDosFile("A:\\BIG.DAT"));
    EXPECT_EQ(readDosFile("A:\\SMALL.DAT"), "small");
    // It stays selected for the next Incremental Backup.
    EXPECT_EQ(dosAttribute("C:\\BIG.DAT") & kArchive, kArchive);
}

// A drive is a diskette drive by its kind, whatever its letter: a full
// diskette at F: has the diskette's dialog, never the end of a fixed disk.
TEST_F(CopyTest, ADisketteDriveAfterBIsADisketteDrive)
{
    installDrives({disketteDrive('F', {disketteImage(2)})});
    makeFile('C', "BIG.DAT", 400 * 1024);
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "F:", false);
    console
        .check(
            [&](const testsupport::VirtualConsole&) { EXPECT_EQ(dialogRow(0), "This file is too large to backup:"); })
        .type("s");
    EXPECT_EQ(walk("C:"), Outcome::Returned);
    EXPECT_FALSE(readDosFile("F:\\BIG.DAT"));
}

TEST_F(CopyTest, FilesThatDoNotFitWaitForTheNextDiskette)
{
    // Eleven files too large for what is left on the first diskette, then a
    // small one that fits.
    for (int i = 1; i <= 11; ++i)
        writeDosFile("D:\\B" + std::to_string(100 + i), std::string(30 * 1024, 'b'));
    writeDosFile("D:\\SMALL", "s");
    writeDosFile("A:\\FILLER", std::string(340 * 1024, 'f'));
    setOperation(app::kFunctionRetrieve, app::kTypeRetrieveAll, "D:", "A:", false);

    console
        .check([&](const testsupport::VirtualConsole&) {
            EXPECT_EQ(dialogRow(0), "The target disk is too full for this file:");
            EXPECT_EQ(logLine(), "D:\\B111");
            platform::nextMedium(0);
        })
        .type("y");
    std::string path;
    ASSERT_EQ(run([&] {
                  engine::walkTree("D:");
                  engine::runFinalPass(path);
              }),
              Outcome::Returned);

    // The eleventh went onto the new diskette, and before the next file of
    // the walk the ten put aside were offered again and fitted there.
    for (int i = 1; i <= 11; ++i)
        EXPECT_TRUE(readDosFile("A:\\B" + std::to_string(100 + i))) << i;
    EXPECT_EQ(readDosFile("A:\\SMALL"), "s");
    EXPECT_FALSE(readDosFile("A:\\FILLER"));
    EXPECT_EQ(engine::engineState.filesProcessed, 12);
    EXPECT_EQ(engine::deferredQueue.count, 0);
}

// A compaction that runs out of room puts the file aside; until a copy of it
// is whole on a diskette its source keeps the archive bit.
TEST_F(CopyTest, APutAsideCompactionKeepsTheArchiveBit)
{
    std::string noise(60 * 1024, '\0');
    std::uint32_t seed = 12345;
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    makeFile('C', "NOISE.BIN", noise);
    writeDosFile("A:\\FILLER", std::string(340 * 1024, 'f'));
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "A:", false);
    app::operationSettings.form = app::kFormKrimp;

    ASSERT_EQ(walk("C:"), Outcome::Returned);
    EXPECT_EQ(engine::deferredQueue.count, 1);
    EXPECT_EQ(dosAttribute("C:\\NOISE.BIN") & kArchive, kArchive);
    app::operationSettings.form = app::kFormNormal;
}

TEST_F(CopyTest, KrimpFormCompactsFilesOverAThousandBytesAndRetrieveExpandsThem)
{
    makeFile('C', "K1000.TXT", 1000);
    makeFile('C', "K1001.TXT", 1001);
    makeFile('C', "SIGNED.BIN", std::string("\x06\xFF") + std::string(3000, 'z'));
    writeDosFile("C:\\STAMPED.TXT", std::string(5000, 'q'), 0, packedDate(2010, 3, 4), packedTime(5, 6, 8));
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "D:", true);
    app::operationSettings.form = app::kFormKrimp;
    ASSERT_EQ(walk("C:"), Outcome::Returned);

    const auto compacted = [&](const char* path) { return readDosFile(path).value_or("").substr(0, 2) == "\x06\xFF"; };
    EXPECT_EQ(readDosFile("D:\\K1000.TXT"), readDosFile("C:\\K1000.TXT"));
    EXPECT_TRUE(compacted("D:\\K1001.TXT"));
    EXPECT_TRUE(compacted("D:\\STAMPED.TXT"));
    // A file that starts with the signature is compacted too, so that the
    // retrieve's expansion gives it back.
    EXPECT_TRUE(compacted("D:\\SIGNED.BIN"));
    EXPECT_NE(readDosFile("D:\\SIGNED.BIN"), readDosFile("C:\\SIGNED.BIN"));
    EXPECT_EQ(dosStamp("D:\\STAMPED.TXT"), std::pair(packedDate(2010, 3, 4), packedTime(5, 6, 8)));
    EXPECT_EQ(dosAttribute("C:\\K1001.TXT") & kArchive, 0);

    // The signature decides a retrieve, whatever the form.
    setOperation(app::kFunctionRetrieve, app::kTypeRetrieveAll, "D:", "E:", false);
    app::operationSettings.form = app::kFormNormal;
    ASSERT_EQ(walk("D:"), Outcome::Returned);
    for (const char* name : {"K1000.TXT", "K1001.TXT", "STAMPED.TXT", "SIGNED.BIN"})
        EXPECT_EQ(readDosFile(std::string("E:\\") + name), readDosFile(std::string("C:\\") + name)) << name;
    EXPECT_EQ(dosStamp("E:\\STAMPED.TXT"), std::pair(packedDate(2010, 3, 4), packedTime(5, 6, 8)));
}

// Plain files whose first bytes are the signature, backed up in normal form
// (any size), come back as they were; a compacted file on a disc written
// before is expanded as it always was.
TEST_F(CopyTest, FilesStartingWithTheSignatureComeBackAsTheyWere)
{
    makeFile('C', "TINY.BIN", std::string("\x06\xFF"));
    makeFile('C', "SMALL.BIN", std::string("\x06\xFF") + "plain bytes");
    makeFile('C', "LARGE.BIN", std::string("\x06\xFF") + std::string(4000, 'p'));
    makeFile('C', "ORDINARY.TXT", "ordinary");
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "D:", true);
    ASSERT_EQ(walk("C:"), Outcome::Returned);
    EXPECT_EQ(readDosFile("D:\\ORDINARY.TXT"), "ordinary");  // normal form: stored as it is

    // A compacted file stored as it is, as a backup of it did before.
    makeFile('C', "KEEP.TXT", std::string(3000, 'k'));
    setOperation(app::kFunctionBackup, app::kTypeListOfFiles, "C:", "E:", false);
    app::operationSettings.form = app::kFormKrimp;
    ASSERT_EQ(copy("C:\\KEEP.TXT"), Outcome::Returned);
    writeDosFile("D:\\OLDDISC.Z", readDosFile("E:\\KEEP.TXT").value());
    app::operationSettings.form = app::kFormNormal;

    setOperation(app::kFunctionRetrieve, app::kTypeRetrieveAll, "D:", "E:", false);
    ASSERT_EQ(walk("D:"), Outcome::Returned);
    for (const char* name : {"TINY.BIN", "SMALL.BIN", "LARGE.BIN", "ORDINARY.TXT"})
        EXPECT_EQ(readDosFile(std::string("E:\\") + name), readDosFile(std::string("C:\\") + name)) << name;
    EXPECT_EQ(readDosFile("E:\\OLDDISC.Z"), std::string(3000, 'k'));
    EXPECT_TRUE(engine::engineState.notCopied.empty());
}

// A version whose data fails its checksum is a data error with retry and
// abandon; the file it would have replaced stays as it was.
TEST_F(CopyTest, ABadVersionIsADataErrorAndLeavesTheTargetAsItWas)
{
    writeDosFile("D:\\REPORT.TXT", "good version, later damaged on the disc");
    makeFile('E', "REPORT.TXT", "the user's own copy");
    const auto volume = opticalVolume();
    {
        std::fstream image(volume, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(image)), {});
        const std::size_t at = bytes.find("later damaged");
        ASSERT_NE(at, std::string::npos);
        image.seekp(static_cast<std::streamoff>(at));
        image.put('L');
    }
    installDrives();
    setOperation(app::kFunctionRetrieve, app::kTypeRetrieveAll, "D:", "E:", false);
    const auto dataError = [&](const testsupport::VirtualConsole&) {
        EXPECT_EQ(dialogRow(1), "The disk may be defective.  Use another. [D:]");
    };
    console.check(dataError).press(key::Enter).check(dataError).press(key::Esc);
    EXPECT_EQ(walk("D:"), Outcome::Abandoned);
    EXPECT_EQ(readDosFile("E:\\REPORT.TXT"), "the user's own copy");
}

// How many more files the DOS services would open now.
int freeHandles()
{
    std::vector<dos::File> devices;
    for (;;) {
        dos::File device;
        if (dos::open("C:\\NUL", platform::OpenMode::Read, device) != platform::DosError::None)
            return static_cast<int>(devices.size());
        devices.push_back(std::move(device));
    }
}

// A copy given up (Esc at a prompt) gives back every handle it had open,
// however often it happens in a session: the source's, when the target's
// drive is write-protected before the target is made, and the target's too,
// when the source fails to read once the target is being written.
TEST_F(CopyTest, CopiesGivenUpWhileTheirFilesAreOpenLeaveEveryHandleFree)
{
    makeFile('C', "REPORT.TXT", 70000);  // two pieces: the second is read while the target is open
    // A folder holds the target's name, so the user types another one.
    std::filesystem::create_directories(hostFolder('E') / "REPORT.TXT");
    setOperation(app::kFunctionBackup, app::kTypeListOfFiles, "C:", "E:", false);
    const int freeBefore = freeHandles();
    ASSERT_GT(freeBefore, 0);
    const auto prompt = [&](const std::string& row) {
        return [&, row](const testsupport::VirtualConsole&) { EXPECT_EQ(dialogRow(1), row); };
    };
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE("copy " + std::to_string(i + 1));
        platform::injectFailure(4, platform::CriticalError::WriteProtected, 1);
        console.check(prompt("Insert a new diskette. [E:]")).press(key::Esc);
        ASSERT_EQ(copy("C:\\REPORT.TXT"), Outcome::Abandoned);

        console
            .check([](const testsupport::VirtualConsole&) {
                platform::injectFailure(2, platform::CriticalError::DataError, 1);
            })
            .type("other.txt")
            .press(key::Enter)
            .check(prompt("The disk may be defective.  Use another. [C:]"));
        console.press(key::Esc);
        ASSERT_EQ(copy("C:\\REPORT.TXT"), Outcome::Abandoned);
        ASSERT_EQ(console.keysLeft(), 0u);
    }
    EXPECT_EQ(freeHandles(), freeBefore);
    EXPECT_FALSE(std::filesystem::exists(hostFolder('E') / "OTHER.TXT"));
}

// A damaged compacted file is not copied: the target keeps the file it
// had, on a diskette too, the failure is reported, and the operation goes
// on.
TEST_F(CopyTest, ADamagedCompactedFileLeavesTheTargetAndIsReported)
{
    makeFile('C', "BIG.TXT", 150 * 1024);
    setOperation(app::kFunctionBackup, app::kTypeListOfFiles, "C:", "E:", false);
    app::operationSettings.form = app::kFormKrimp;
    ASSERT_EQ(copy("C:\\BIG.TXT"), Outcome::Returned);
    std::string compactedBytes = readDosFile("E:\\BIG.TXT").value();
    compactedBytes.resize(compactedBytes.size() * 4 / 5);  // damaged at its end: most of it expands
    writeDosFile("D:\\BIG.TXT", compactedBytes);
    writeDosFile("D:\\NEXT.TXT", "next");

    for (const char letter : {'E', 'A'}) {
        SCOPED_TRACE(letter);
        const std::string target = std::string{letter} + ":\\";
        writeDosFile(target + "BIG.TXT", "the user's own copy");
        engine::engineState.notCopied.clear();

        app::operationSettings.form = app::kFormNormal;
        setOperation(app::kFunctionRetrieve, app::kTypeRetrieveAll, "D:", target.substr(0, 2).c_str(), false);
        ASSERT_EQ(walk("D:"), Outcome::Returned);
        EXPECT_EQ(readDosFile(target + "BIG.TXT"), "the user's own copy");
        EXPECT_EQ(readDosFile(target + "NEXT.TXT"), "next");
        ASSERT_EQ(engine::engineState.notCopied.size(), 1u);
        const std::string& line = engine::engineState.notCopied[0];
        EXPECT_EQ(line.rfind("D:\\BIG.TXT: ", 0), 0u) << line;
    }
}

// A close that cannot commit the target, and is no disk error to retry, is
// not a silent skip: the file is reported as not copied and keeps its
// archive bit for the next Incremental Backup; the operation goes on.
TEST_F(CopyTest, ATargetThatCannotBeCommittedIsReportedAsNotCopied)
{
    makeFile('C', "ONE.TXT", "1");
    makeFile('C', "TWO.TXT", "2");
    setOperation(app::kFunctionBackup, app::kTypeAllFiles, "C:", "E:", false);
    platform::injectCloseFailure(4, platform::DosError::AccessDenied);

    ASSERT_EQ(walk("C:"), Outcome::Returned);
    ASSERT_EQ(engine::engineState.notCopied.size(), 1u);
    const std::string lost = engine::engineState.notCopied[0].substr(3, 7);  // "C:\ONE.TXT: ..."
    const std::string copied = lost == "ONE.TXT" ? "TWO.TXT" : "ONE.TXT";
    EXPECT_EQ(engine::engineState.notCopied[0], "C:\\" + lost + ": the target could not be written");
    EXPECT_FALSE(readDosFile("E:\\" + lost));
    EXPECT_EQ(dosAttribute("C:\\" + lost) & kArchive, kArchive);
    EXPECT_TRUE(readDosFile("E:\\" + copied));
    EXPECT_EQ(dosAttribute("C:\\" + copied) & kArchive, 0);
}

}  // namespace
}  // namespace enginetest
