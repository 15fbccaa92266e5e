// The machine description, the media key, failure injection and the
// allocation budget of the virtual PC.
#include "platform/memory.h"
#include "platform_fixture.h"
#include "support/other_user.h"

#include <unistd.h>

using namespace platform;
namespace dos = platform::dos;

namespace {

using Machine = test::PlatformTest;

TEST_F(Machine, DescriptionLinesBecomeDrives)
{
    // The last argument is the folder that relative media paths start from. Seven lines give five
    // drives: the blank line and the comment line are skipped, and the drives keep the order of
    // their lines instead of being sorted by letter.
    const MachineConfig config = parseMachineConfig(
        "# the drives\n"
        "C: fixed    ~/work\n"
        "\n"
        "e: fixed    \"restore here\"   # a comment\n"
        "D: optical  discs/backup.vol capacity=650M\n"
        "A: diskette /floppies/disk{n}.img size=720K\n"
        "B: diskette one.img two.img\n",
        "machine.conf", "/etc/qelv");
    ASSERT_EQ(config.drives.size(), 5u);
    const std::string home = (root() / "home").string();
    EXPECT_EQ(config.drives[0].media, std::vector<std::string>{home + "/work"});
    EXPECT_EQ(config.drives[1].letter, 'E');
    // Quotes keep the space inside one path, and the comment after them is dropped.
    EXPECT_EQ(config.drives[1].media, std::vector<std::string>{"/etc/qelv/restore here"});
    EXPECT_EQ(config.drives[2].kind, DriveKind::Optical);
    EXPECT_EQ(config.drives[2].media, std::vector<std::string>{"/etc/qelv/discs/backup.vol"});
    // K and M are powers of two: 650M is 650 * 1048576 = 681574400 bytes.
    EXPECT_EQ(config.drives[2].mediumSize, 650ull << 20);
    EXPECT_EQ(config.drives[3].mediumSize, 720u * 1024);
    // A diskette line without size= gets the default size.
    EXPECT_EQ(config.drives[4].mediumSize, kDefaultDisketteSize);
    EXPECT_EQ(config.drives[4].media.size(), 2u);
}

TEST_F(Machine, AnUnreadableLineNamesTheFileAndLine)
{
    // Each line is paired with a fragment its message must contain. A size without a suffix is in
    // bytes: 1474048 is one 512-byte sector short of 1440K (1474560), so it is refused. The two
    // "too large" capacities would exceed 64 bits once multiplied by their suffix.
    const std::pair<const char*, const char*> cases[] = {
        {"C fixed /x", "drive letter"},
        {"C: floppy /x", "unknown drive kind"},
        {"C: fixed", "needs a kind"},
        {"C: fixed /x capacity=1M", "does not apply"},
        {"A: diskette /a.img size=12Q", "size"},
        {"A: diskette /a.img size=1000", "standard"},
        {"A: diskette /a.img size=200M", "standard"},
        {"A: diskette /a.img size=1474048", "standard"},
        {"D: optical /d.vol capacity=0", "not be 0"},
        {"D: optical /d.vol capacity=100", "header"},
        {"D: optical /d.vol capacity=999999999999999G", "too large"},
        {"D: optical /d.vol capacity=99999999999999M", "too large"},
        {"C: fixed /x{n}", "{n}"},
        {"C: fixed /x /y", "one folder"},
        {"C: fixed \"/x", "quote"},
    };
    for (const auto& [line, reason] : cases) {
        try {
            parseMachineConfig(std::string("C: fixed /ok\n") + "\n" + line + "\n", "/cfg/machine.conf", "/cfg");
            ADD_FAILURE() << line;
        } catch (const MachineConfigError& error) {
            const std::string message = error.what();
            // rfind from position 0 can only match at the start, so this is a "starts with" test.
            EXPECT_EQ(message.rfind("/cfg/machine.conf:3: ", 0), 0u) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
    }
    // Letters are compared without case, so c: is a second C: and is refused.
    EXPECT_THROW(parseMachineConfig("C: fixed /a\nc: fixed /b\n", "m", "/"), MachineConfigError);
}

TEST_F(Machine, TheFileUnderTheConfigFolderOrTheDefault)
{
    // No machine.conf has been written yet, so this gives the three default drives, with the
    // current folder as the fixed disk.
    const MachineConfig fallback = loadMachineConfig();
    ASSERT_EQ(fallback.drives.size(), 3u);
    EXPECT_EQ(fallback.drives[1].media[0], (root() / "data/qelvoran/D.vol").string());
    EXPECT_EQ(fallback.drives[2].media[0], (root() / "data/qelvoran/A{n}.img").string());
    EXPECT_EQ(fallback.drives[0].media[0], fs::current_path().string());

    test::writeHostFile(root() / "config/qelvoran/machine.conf", "F: fixed sub\n");
    const MachineConfig loaded = loadMachineConfig();
    ASSERT_EQ(loaded.drives.size(), 1u);
    // A relative path starts from the folder holding machine.conf, not from the current one.
    EXPECT_EQ(loaded.drives[0].media[0], (root() / "config/qelvoran/sub").string());
    // The first fixed disk is current when there is no C:.
    platform::installMachine(loaded);
    EXPECT_EQ(dos::currentDrive(), 'F' - 'A');
}

TEST_F(Machine, AMissingFixedFolderIsMadeAndNamedByItsLine)
{
    test::writeHostFile(root() / "file", "not a folder");
    const MachineConfig config =
        parseMachineConfig("C: fixed " + (root() / "c").string() + "\nE: fixed new/restore\nD: optical d.vol\n",
                           "/cfg/m.conf", root().string());
    fs::create_directories(root() / "c");
    const std::vector<std::string> made = makeMissingFixedFolders(config);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], "/cfg/m.conf:2: the folder of drive E: (" + (root() / "new/restore").string() +
                           ") did not exist; it has been made, empty.");
    EXPECT_TRUE(fs::is_directory(root() / "new/restore"));
    EXPECT_FALSE(fs::exists(root() / "d.vol"));  // optical volumes are made when first used
    // A second pass finds the folders in place and has nothing to report.
    EXPECT_TRUE(makeMissingFixedFolders(config).empty());

    // A path that is a file, or under one, stops the program with the line.
    for (const char* path : {"file", "file/sub"}) {
        const MachineConfig wrong =
            parseMachineConfig(std::string("\nF: fixed ") + path, "/cfg/m.conf", root().string());
        try {
            makeMissingFixedFolders(wrong);
            ADD_FAILURE() << path;
        } catch (const MachineConfigError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("/cfg/m.conf:2: the folder of drive F:", 0), 0u) << error.what();
        }
    }
}

TEST_F(Machine, NumberedDiskettesGrowAndTheMediaKeyChangesThem)
{
    // Medium 1 is made blank when first addressed: an unformatted diskette.
    DiskSpace space;
    // diskFree counts drives from 1 while the handler receives 0 for A:. The query fails, yet it
    // leaves a full-size image behind.
    EXPECT_EQ(dos::diskFree(1, space), DosError::AccessDenied);
    ASSERT_EQ(test::criticalCalls.size(), 1u);
    EXPECT_EQ(test::criticalCalls[0], (test::CriticalCall{0, 12}));
    EXPECT_EQ(fs::file_size(disketteImage(1)), kDefaultDisketteSize);

    formatDiskette(disketteImage(1));
    ASSERT_EQ(dos::makeDirectory("A:\\SUB"), DosError::None);
    // The drive-relative name A:FILE.TXT below now lands in \SUB, which the absolute path read
    // back later confirms.
    ASSERT_EQ(dos::changeDirectory("A:\\SUB"), DosError::None);
    writeDosFile("A:FILE.TXT", "one");

    // Medium 1 is the last in the list and is formatted, so the key adds medium 2.
    EXPECT_EQ(nextMedium(0), "A: disk2.img");
    std::string current;
    ASSERT_EQ(dos::currentDirectory(1, current), DosError::None);
    // Changing the medium returns the drive to its root, since \SUB belongs to the other diskette.
    EXPECT_EQ(current, "");
    EXPECT_EQ(currentMediumPath(0), disketteImage(2).string());
    EXPECT_TRUE(fs::exists(disketteImage(2)));
    // From a blank medium the key goes back to the first; past a used last
    // one it grows the list.
    EXPECT_EQ(nextMedium(0), "A: disk1.img");
    EXPECT_EQ(readDosFile("A:\\SUB\\FILE.TXT"), "one");
    formatDiskette(disketteImage(2));
    // Formatting medium 2 makes it a used one, so the key no longer turns back there: it goes from
    // 1 to 2, and then grows the list to 3.
    EXPECT_EQ(nextMedium(0), "A: disk2.img");
    EXPECT_EQ(nextMedium(0), "A: disk3.img");
    EXPECT_FALSE(fs::exists(disketteImage(3)));  // made when first addressed
    EXPECT_EQ(nextMedium(2), "");  // a fixed disk has one medium
}

TEST_F(Machine, AListOfMediaCycles)
{
    MachineConfig config;
    config.drives.push_back({'C', DriveKind::Fixed, {c.string()}, 0});
    config.drives.push_back({'B',
                             DriveKind::Diskette,
                             {(root() / "one.img").string(), (root() / "two.img").string()},
                             kDefaultDisketteSize});
    platform::installMachine(config);
    DiskSpace space;
    // Media listed by plain names aren't made on demand, unlike numbered ones, so the drive acts
    // as if empty.
    EXPECT_EQ(dos::diskFree(2, space), DosError::AccessDenied);  // no image there: door open
    EXPECT_EQ(test::criticalCalls.back(), (test::CriticalCall{1, 2}));
    EXPECT_FALSE(fs::exists(root() / "one.img"));
    EXPECT_EQ(nextMedium(1), "B: two.img");
    // The key wraps from the last name to the first, whether or not the images exist, and the list
    // doesn't grow.
    EXPECT_EQ(nextMedium(1), "B: one.img");
}

TEST_F(Machine, InjectedFailuresReachTheHandlerThenTheDriveRecovers)
{
    writeDosFile("C:\\F.TXT", "x");
    // The next two calls on C: fail and the third works. The injected code reaches the handler as
    // it is, so even an open for reading reports a write fault.
    injectFailure(2, CriticalError::WriteFault, 2);
    dos::Handle handle = -1;
    EXPECT_EQ(dos::open("C:\\F.TXT", OpenMode::Read, handle), DosError::AccessDenied);
    std::uint16_t attribute = 0;
    EXPECT_EQ(dos::getAttributes("C:\\F.TXT", attribute), DosError::AccessDenied);
    EXPECT_EQ(test::criticalCalls, (std::vector<test::CriticalCall>{{2, 10}, {2, 10}}));
    ASSERT_EQ(dos::open("C:\\F.TXT", OpenMode::Read, handle), DosError::None);

    // Calls on an open handle count too; other drives are not touched.
    injectFailure(2, CriticalError::DataError, 1);
    std::uint8_t buffer[4];
    std::size_t moved = 0;
    EXPECT_EQ(dos::read(handle, buffer, moved), DosError::AccessDenied);
    EXPECT_EQ(test::criticalCalls.back(), (test::CriticalCall{2, 4}));
    EXPECT_EQ(dos::read(handle, buffer, moved), DosError::None);
    // The file holds one byte. Getting it here shows that the failed read didn't move the file
    // position.
    EXPECT_EQ(moved, 1u);
    dos::close(handle);

    // Sector transfers fail too, without the handler.
    injectFailure(0, CriticalError::SectorNotFound, 1);
    // Emptied so that the check below covers only the sector read, whose failure comes back in the
    // Status.
    test::criticalCalls.clear();
    std::vector<std::uint8_t> sector(512);
    const Status status = dos::readSectors(0, 0, 1, sector);
    EXPECT_EQ(status.critical, CriticalError::SectorNotFound);
    EXPECT_TRUE(test::criticalCalls.empty());
}

TEST_F(Machine, WriteProtectedDisketteImage)
{
    formatDiskette(disketteImage(1));
    writeDosFile("A:\\KEEP.TXT", "k");
    // Permissions are checked when a file is opened, so an image still open from the write above
    // could go on being written after the mode changes.
    resetDrive(0);
    fs::permissions(disketteImage(1), fs::perms::all, fs::perm_options::remove);
    fs::permissions(disketteImage(1), fs::perms::owner_read, fs::perm_options::add);
    // A lambda, so that the same check can also run as another user. The empty test must come
    // before back(), which is undefined on an empty vector.
    const auto refused = [] {
        dos::Handle handle = -1;
        return dos::create("A:\\NEW.TXT", 0, handle) == DosError::AccessDenied && !test::criticalCalls.empty() &&
               test::criticalCalls.back() == test::CriticalCall{0, 0};
    };
    // Mode bits bind an ordinary user but not root.
    if (::geteuid() != 0) {
        EXPECT_TRUE(refused());
        return;
    }
    // Root writes any image: the image is another user's, who may only read
    // it, and that user tries to write it.
    const std::optional<testsupport::OtherUser> user = testsupport::otherUser();
    if (!user)
        GTEST_SKIP() << "running as root, and there is no user 'nobody' to try the write as";
    // The other user needs search permission on the folders leading to the image; execute without
    // read is enough.
    fs::permissions(root(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(disketteImage(1).parent_path(), fs::perms::others_exec, fs::perm_options::add);
    // The image's mode is owner read only, so its new owner can open it for reading but not for
    // writing.
    ASSERT_EQ(::chown(disketteImage(1).c_str(), user->uid, user->gid), 0);
    EXPECT_TRUE(testsupport::holdsAsUser(*user, refused));
}

TEST_F(Machine, AllocationBudget)
{
    setAllocationBudget(1000);
    MemoryBlock a = allocateBlock(600);
    ASSERT_TRUE(a);
    // With 600 of 1000 bytes in use, 401 is one too many and 400 fits exactly.
    EXPECT_FALSE(allocateBlock(401));
    MemoryBlock b = allocateBlock(400);
    EXPECT_TRUE(b);
    EXPECT_EQ(allocatedBytes(), 1000u);
    a.reset();
    // Resetting the first block gave its 600 bytes back, so 400 + 600 meets the budget again. This
    // temporary block is released at the end of the statement.
    EXPECT_TRUE(allocateBlock(600));
    // With 400 bytes in use, adding the largest size_t would wrap round to 399 and seem to fit the
    // budget, so the request must be refused without trusting that sum.
    EXPECT_EQ(allocateMemory(static_cast<std::size_t>(-1)), nullptr);
    // Lifting the budget lets a request far above 1000 bytes succeed, and keeps the limit from
    // reaching later tests.
    setAllocationBudget(std::nullopt);
    EXPECT_TRUE(allocateBlock(1 << 20));
}

}  // namespace
