// The fixed disk over a host folder: the jail, the archive bit kept by the
// platform, the synthesised boot sector, sizes and dates of the host.
#include "platform_fixture.h"

#include "platform/host/host_drive.h"
#include "platform/machine/machine.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/magic.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <span>

using namespace platform;
namespace dos = platform::dos;

namespace {

struct HostSnapshot {
    std::vector<std::pair<std::string, std::string>> files;  // path, content
    bool operator==(const HostSnapshot&) const = default;
};

HostSnapshot snapshot(const fs::path& folder)
{
    HostSnapshot result;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const bool file = entry.is_regular_file(), link = entry.is_symlink();
        result.files.emplace_back(entry.path().string() + (link ? "@" : ""),
                                  file && !link ? test::readHostFile(entry.path()) : "");
    }
    std::sort(result.files.begin(), result.files.end());
    return result;
}

std::int64_t modifiedNs(const fs::path& path)
{
    struct stat st { };
    ::stat(path.c_str(), &st);
    return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

using FixedDisk = test::PlatformTest;

TEST_F(FixedDisk, NoPathLeavesTheDrivesFolder)
{
    const fs::path outside = root() / "outside";
    test::writeHostFile(outside / "secret.txt", "secret");
    test::writeHostFile(c / "inside.txt", "inside");
    fs::create_directories(c / "dir");
    fs::create_symlink(outside / "secret.txt", c / "out.txt");  // a link to a file outside
    fs::create_symlink(outside, c / "outdir");  // a link to a directory outside
    fs::create_symlink("../../outside/secret.txt", c / "dir" / "rel.txt");
    fs::create_symlink(c / "dir", c / "indir");  // a link to a directory inside
    fs::create_symlink(outside / "new.txt", c / "dangling.txt");  // would create outside
    const HostSnapshot before = snapshot(outside);

    // Reads that would leave the folder find nothing there. The host's own
    // path is named before the list, which holds only a pointer into it.
    const fs::path hostPath = root() / "outside/secret.txt";
    for (const char* path :
         {"C:\\..\\outside\\secret.txt", "C:..\\..\\..\\outside\\secret.txt", "C:/../../outside/secret.txt",
          "C:\\out.txt", "C:\\outdir\\secret.txt", "C:\\dir\\rel.txt", hostPath.c_str(), "C:\\dangling.txt"}) {
        dos::Handle handle = -1;
        EXPECT_NE(dos::open(path, OpenMode::Read, handle), DosError::None) << path;
        std::uint16_t attribute = 0;
        EXPECT_NE(dos::getAttributes(path, attribute), DosError::None) << path;
    }
    // Writes never go through a link, wherever it points.
    for (const char* path :
         {"C:\\out.txt", "C:\\dangling.txt", "C:\\outdir\\new.txt", "C:\\indir\\new.txt", "C:\\dir\\rel.txt"}) {
        dos::Handle handle = -1;
        EXPECT_NE(dos::create(path, 0, handle), DosError::None) << path;
        EXPECT_NE(dos::open(path, OpenMode::Write, handle), DosError::None) << path;
        EXPECT_NE(dos::setAttributes(path, attr::kReadOnly), DosError::None) << path;
    }
    EXPECT_NE(dos::remove("C:\\outdir\\secret.txt"), DosError::None);
    EXPECT_NE(dos::remove("C:\\out.txt"), DosError::None);  // the link is not in the DOS view
    EXPECT_NE(dos::removeDirectory("C:\\outdir"), DosError::None);
    EXPECT_NE(dos::rename("C:\\outdir\\secret.txt", "C:\\stolen.txt"), DosError::None);
    EXPECT_NE(dos::makeDirectory("C:\\outdir\\made"), DosError::None);
    EXPECT_NE(dos::changeDirectory("C:\\outdir"), DosError::None);
    EXPECT_NE(dos::changeDirectory("C:\\indir"), DosError::None);
    EXPECT_NE(dos::rename("C:\\inside.txt", "C:\\outdir\\moved.txt"), DosError::None);
    // ".." at the root stays at the root: this creates C:\escaped.txt.
    writeDosFile("C:\\..\\..\\escaped.txt", "here");
    EXPECT_TRUE(fs::exists(c / "escaped.txt"));

    // A walk sees neither links to directories nor links leading out.
    std::vector<std::string> names = search("C:\\*.*", 0x17);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "escaped.txt", "inside.txt"}));

    // Names from a list or an image reach the drive as they are.
    std::shared_ptr<Drive> drive;
    ASSERT_TRUE(mountedDrive(2, drive).ok());
    DirEntry entry;
    for (const DrivePath& path : {DrivePath{"..", "outside", "secret.txt"}, DrivePath{"dir/../../outside/secret.txt"},
                                  DrivePath{".", "..", "secret.txt"}, DrivePath{""}}) {
        std::unique_ptr<OpenFile> file;
        EXPECT_FALSE(drive->open(path, OpenMode::Read, file).ok());
        EXPECT_FALSE(drive->create(path, 0, file).ok());
        EXPECT_FALSE(drive->stat(path, entry).ok());
    }
    EXPECT_EQ(snapshot(outside), before);
    EXPECT_EQ(test::readHostFile(outside / "secret.txt"), "secret");
    EXPECT_EQ(fs::status(outside / "secret.txt").permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(FixedDisk, ALinkToAFileInsideIsReadButNeverWritten)
{
    test::writeHostFile(c / "real.txt", "real");
    fs::create_symlink("real.txt", c / "alias.txt");
    EXPECT_EQ(readDosFile("C:\\ALIAS.TXT"), "real");
    dos::Handle handle = -1;
    EXPECT_EQ(dos::create("C:\\alias.txt", 0, handle), DosError::AccessDenied);
    EXPECT_EQ(test::readHostFile(c / "real.txt"), "real");
}

// Nothing of one lookup is kept for the next: a folder another program
// renames away, replaces or swaps for a link between two lookups is found
// as it is now, and a link never leads a lookup out of the drive.
TEST_F(FixedDisk, AFolderChangedByAnotherProgramBetweenLookupsIsFoundAsItIsNow)
{
    const fs::path outside = root() / "outside";
    fs::create_directories(outside);
    test::writeHostFile(c / "dir/sub/a.txt", "first");
    EXPECT_EQ(readDosFile("C:\\dir\\sub\\a.txt"), "first");

    // Replaced by another folder of the same name.
    fs::rename(c / "dir", c / "old");
    test::writeHostFile(c / "dir/sub/a.txt", "second");
    EXPECT_EQ(readDosFile("C:\\dir\\sub\\a.txt"), "second");

    // Moved out of the drive, and a link to it left in its place, at the
    // first level and deeper down.
    fs::rename(c / "dir", outside / "dir");
    fs::create_symlink(outside / "dir", c / "dir");
    fs::rename(c / "old/sub", outside / "sub");
    fs::create_symlink(outside / "sub", c / "old/sub");
    const HostSnapshot before = snapshot(outside);
    for (const char* path : {"C:\\dir\\sub\\a.txt", "C:\\old\\sub\\a.txt", "C:\\DIR\\SUB\\A.TXT"}) {
        EXPECT_EQ(readDosFile(path), std::nullopt) << path;
        std::uint16_t attribute = 0;
        EXPECT_NE(dos::getAttributes(path, attribute), DosError::None) << path;
        EXPECT_NE(dos::setAttributes(path, 0), DosError::None) << path;
        dos::Handle handle = -1;
        EXPECT_NE(dos::create(path, 0, handle), DosError::None) << path;
    }
    EXPECT_NE(dos::makeDirectory("C:\\old\\sub\\made"), DosError::None);
    EXPECT_NE(dos::remove("C:\\dir\\sub\\a.txt"), DosError::None);
    EXPECT_EQ(search("C:\\old\\sub\\*.*", 0x17), std::vector<std::string>{});
    EXPECT_EQ(snapshot(outside), before);

    // Back in place, the folder is found again; a link beside it that
    // stays inside the drive is not entered either.
    fs::remove(c / "old/sub");
    fs::rename(outside / "sub", c / "old/sub");
    fs::create_symlink("sub", c / "old/alias");
    EXPECT_EQ(readDosFile("C:\\OLD\\SUB\\A.TXT"), "first");
    EXPECT_EQ(readDosFile("C:\\old\\alias\\a.txt"), std::nullopt);
}

// Empties the drive's folder, which stays the drive's root.
void clearFolder(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
}

// Files made one after another in a folder share its lookup: another
// program that moves the folder (or one above it) out of the drive, or puts
// another in its place, between two creates is seen as a fresh lookup would
// see it, and no file is ever made outside the drive.
TEST_F(FixedDisk, AFolderInUseThatAnotherProgramMovesIsFoundAsItIsNow)
{
    const fs::path outside = root() / "outside";
    struct Change {
        const char* what;
        std::function<void()> make;
        bool made;  // the next file is made, in the folder now at the path
    };
    const Change changes[] = {
        {"the folder moved out", [&] { fs::rename(c / "dir/sub", outside / "sub"); }, false},
        {"the folder above moved out", [&] { fs::rename(c / "dir", outside / "dir"); }, false},
        {"the folder moved out, a link to it left",
         [&] {
             fs::rename(c / "dir/sub", outside / "sub");
             fs::create_directory_symlink(outside / "sub", c / "dir/sub");
         },
         false},
        {"the folder renamed, another made in its place",
         [&] {
             fs::rename(c / "dir/sub", c / "dir/old");
             fs::create_directory(c / "dir/sub");
         },
         true},
        {"the folder above renamed, another made in its place",
         [&] {
             fs::rename(c / "dir", c / "old");
             fs::create_directories(c / "dir/sub");
         },
         true},
        {"the folder emptied and another renamed over it",
         [&] {
             clearFolder(c / "dir/sub");
             fs::create_directory(c / "new");
             fs::rename(c / "new", c / "dir/sub");
         },
         true},
    };
    for (const Change& change : changes) {
        clearFolder(c);
        fs::remove_all(outside);
        fs::create_directories(outside);
        fs::create_directories(c / "dir/sub");
        for (const char* name : {"1.txt", "2.txt", "3.txt"})
            writeDosFile(std::string("C:\\dir\\sub\\") + name, name);
        change.make();
        const HostSnapshot before = snapshot(outside);
        dos::Handle handle = -1;
        const DosError made = dos::create("C:\\dir\\sub\\next.txt", 0, handle);
        if (made == DosError::None) {
            EXPECT_EQ(dos::close(handle), DosError::None) << change.what;
        }
        EXPECT_EQ(made == DosError::None, change.made) << change.what;
        EXPECT_EQ(fs::is_regular_file(c / "dir/sub/next.txt"), change.made) << change.what;
        EXPECT_EQ(snapshot(outside), before) << change.what;
    }
}

// A folder in use that another program removes and makes again is looked
// up again: a removed folder sends no event while it is still open, and a
// tmpfs (where many systems keep /tmp) still makes nameless files in it, so
// the file would be made where it can never be named. /dev/shm, a tmpfs on
// most systems, stands in for such a /tmp.
TEST_F(FixedDisk, AFolderInUseRemovedWhileOpenIsLookedUpAgain)
{
    std::vector<fs::path> folders = {c};
    std::optional<testsupport::TempFolder> shm;
    struct statfs system { };
    if (::statfs("/dev/shm", &system) == 0 && system.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK) == 0) {
        setEnvironment("TMPDIR", "/dev/shm");
        shm.emplace();
        folders.push_back(shm->path());
    } else {
        std::printf("[   NOTE   ] /dev/shm is not a writable tmpfs: the removed folder is tried on %s only\n",
                    c.c_str());
    }
    for (const fs::path& folder : folders) {
        installMachine({{'C', DriveKind::Fixed, {folder.string()}, 0}});
        for (const char* round : {"first", "again"}) {
            fs::remove_all(folder / "dir");
            fs::create_directories(folder / "dir/sub");
            for (const char* name : {"1.txt", "2.txt", "3.txt"})
                writeDosFile(std::string("C:\\dir\\sub\\") + name, round);
        }
        EXPECT_EQ(test::readHostFile(folder / "dir/sub/3.txt"), "again") << folder;
    }
}

// A folder in use knows the names it holds without asking the host at each
// create; a name it held or another program brings into it between two
// creates is there for the next create all the same: a read-only file or a
// folder of that name is not replaced, a file is, keeping its mode.
TEST_F(FixedDisk, ANameAnotherProgramBringsIntoAFolderInUseIsThereForTheNextCreate)
{
    const auto readOnly = [](const fs::path& file, const std::string& content) {
        test::writeHostFile(file, content);
        fs::permissions(file, fs::perms(0444));
    };
    readOnly(c / "dir/held.txt", "held");
    writeDosFile("C:\\dir\\1.txt", "1");
    writeDosFile("C:\\dir\\2.txt", "2");
    writeDosFile("C:\\dir\\3.txt", "3");

    readOnly(c / "dir/made.txt", "made");
    readOnly(root() / "elsewhere.txt", "moved");
    fs::rename(root() / "elsewhere.txt", c / "dir/moved.txt");
    fs::create_hard_link(c / "dir/made.txt", c / "dir/linked.txt");
    fs::create_directory(c / "dir/folder.txt");
    test::writeHostFile(c / "dir/plain.txt", "plain");
    fs::permissions(c / "dir/plain.txt", fs::perms(0640));
    for (const char* name : {"held.txt", "made.txt", "moved.txt", "linked.txt", "folder.txt"}) {
        dos::Handle handle = -1;
        EXPECT_EQ(dos::create(std::string("C:\\dir\\") + name, 0, handle), DosError::AccessDenied) << name;
    }
    EXPECT_EQ(test::readHostFile(c / "dir/held.txt"), "held");
    EXPECT_EQ(test::readHostFile(c / "dir/moved.txt"), "moved");
    EXPECT_TRUE(fs::is_directory(c / "dir/folder.txt"));

    writeDosFile("C:\\dir\\plain.txt", "replaced");
    writeDosFile("C:\\dir\\1.txt", "again");
    EXPECT_EQ(test::readHostFile(c / "dir/plain.txt"), "replaced");
    EXPECT_EQ(fs::status(c / "dir/plain.txt").permissions(), fs::perms(0640));
    EXPECT_EQ(test::readHostFile(c / "dir/1.txt"), "again");
}

// Puts the seccomp filter on this process (and its children) for good.
bool installFilter(std::span<sock_filter> filter)
{
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// From here on the system call fails with the error where its argument
// holds the flag (or, with whenSet false, where it does not).
bool refuseByFlag(long call, unsigned argument, std::uint32_t flag, bool whenSet, int error)
{
    const std::uint8_t toRefusal = whenSet ? 0 : 1, toAllowing = whenSet ? 1 : 0;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * argument)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, flag, toRefusal, toAllowing),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return installFilter(filter);
}

// From here on openat2 fails with ENOSYS in this process, as on a kernel
// before Linux 5.6.
bool forbidOpenat2()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return installFilter(filter) && ::syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) == -1 && errno == ENOSYS;
}

// Without openat2 every lookup walks one name at a time, and the jail holds
// the same. The filter is for the whole process, so it runs in a child.
using FixedDiskDeathTest = test::PlatformTest;

TEST_F(FixedDiskDeathTest, WithoutOpenat2EveryLookupWalksAndTheJailHolds)
{
    const fs::path outside = root() / "outside";
    test::writeHostFile(outside / "secret.txt", "secret");
    test::writeHostFile(c / "dir/sub/a.txt", "a");
    fs::create_symlink(outside, c / "outdir");
    fs::create_symlink("dir", c / "indir");
    EXPECT_EXIT(
        {
            int failures = 0;
            auto check = [&](bool passed, const char* what) {
                if (!passed) {
                    std::fprintf(stderr, "failed: %s\n", what);
                    ++failures;
                }
            };
            check(forbidOpenat2(), "openat2 forbidden");
            install();
            check(readDosFile("C:\\dir\\sub\\a.txt") == "a", "a file read");
            check(readDosFile("C:\\DIR\\SUB\\A.TXT") == "a", "a file read in another case");
            check(!readDosFile("C:\\outdir\\secret.txt"), "a link out not entered");
            check(!readDosFile("C:\\indir\\sub\\a.txt"), "a link inside not entered");
            dos::Handle handle = -1;
            check(dos::create("C:\\outdir\\new.txt", 0, handle) != DosError::None, "no file made through a link");
            check(dos::create("C:\\dir\\sub\\b.txt", 0, handle) == DosError::None, "a file made");
            check(dos::close(handle) == DosError::None, "a file closed");
            check(search("C:\\dir\\sub\\*.*", 0x17) == std::vector<std::string>{".", "..", "a.txt", "b.txt"},
                  "the folder listed");
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_TRUE(fs::exists(c / "dir/sub/b.txt"));
}

// A kernel that links a nameless file only through its /proc path (before
// Linux 6.10, without privileges) refuses AT_EMPTY_PATH with ENOENT; the
// filter plays that kernel.
bool refuseLinkByDescriptor()
{
    return refuseByFlag(SYS_linkat, 4, AT_EMPTY_PATH, true, ENOENT) &&
           ::linkat(0, "", AT_FDCWD, "never", AT_EMPTY_PATH) == -1 && errno == ENOENT;
}

// Where the kernel will not link by descriptor, created files still get
// their names, new ones and ones that replace a file alike.
TEST_F(FixedDiskDeathTest, WithoutLinksByDescriptorCreatedFilesStillGetTheirNames)
{
    test::writeHostFile(c / "old.txt", "old");
    EXPECT_EXIT(
        {
            const bool refused = refuseLinkByDescriptor();
            install();
            writeDosFile("C:\\new.txt", "new");
            writeDosFile("C:\\old.txt", "replaced");
            writeDosFile("C:\\next.txt", "next");
            std::exit(refused && readDosFile("C:\\new.txt") == "new" && readDosFile("C:\\old.txt") == "replaced" &&
                              readDosFile("C:\\next.txt") == "next"
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::readHostFile(c / "new.txt"), "new");
    EXPECT_EQ(test::readHostFile(c / "old.txt"), "replaced");
}

// From here on the kernel watches no folder above another (a watch without
// IN_CREATE), as where the watches run out part of the way up.
bool refuseWatchesAbove()
{
    return refuseByFlag(SYS_inotify_add_watch, 2, IN_CREATE, false, ENOSPC);
}

// Where the kernel cannot watch the way up to a folder, every create looks
// the folder up afresh, and one moved out of the drive takes no file.
TEST_F(FixedDiskDeathTest, WithoutWatchesEveryCreateLooksItsFolderUp)
{
    const fs::path outside = root() / "outside";
    fs::create_directories(outside);
    fs::create_directories(c / "dir/sub");
    EXPECT_EXIT(
        {
            const bool refused = refuseWatchesAbove();
            install();
            writeDosFile("C:\\dir\\sub\\1.txt", "1");
            writeDosFile("C:\\dir\\sub\\2.txt", "2");
            writeDosFile("C:\\dir\\sub\\3.txt", "3");
            fs::rename(c / "dir", outside / "dir");
            dos::Handle handle = -1;
            std::exit(refused && dos::create("C:\\dir\\sub\\4.txt", 0, handle) != DosError::None ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(snapshot(outside).files.size(), 5u);  // dir, sub and its three files
}

TEST_F(FixedDisk, HostEditsSetTheArchiveBitAndClearingItTouchesNothing)
{
    test::writeHostFile(c / "docs" / "report.txt", "first");
    const fs::path file = c / "docs" / "report.txt";
    std::uint16_t attribute = 0;
    ASSERT_EQ(dos::getAttributes("C:\\DOCS\\REPORT.TXT", attribute), DosError::None);
    EXPECT_TRUE(attribute & attr::kArchive);

    const std::int64_t mtime = modifiedNs(file);
    ASSERT_EQ(dos::setAttributes("C:\\DOCS\\REPORT.TXT", 0), DosError::None);
    ASSERT_EQ(dos::getAttributes("C:\\DOCS\\REPORT.TXT", attribute), DosError::None);
    EXPECT_EQ(attribute, 0);
    EXPECT_EQ(modifiedNs(file), mtime);
    EXPECT_EQ(test::readHostFile(file), "first");

    // The bit stays clear for the next run of the program, and nothing of
    // the bookkeeping is in the user's folder.
    dos::flushBuffers();
    install();
    ASSERT_EQ(dos::getAttributes("C:\\DOCS\\REPORT.TXT", attribute), DosError::None);
    EXPECT_EQ(attribute, 0);
    EXPECT_EQ(snapshot(c).files.size(), 2u);  // docs and report.txt

    // Any host program's write shows the bit again: a plain write...
    test::writeHostFile(file, "first, then more");
    ASSERT_EQ(dos::getAttributes("C:\\DOCS\\REPORT.TXT", attribute), DosError::None);
    EXPECT_TRUE(attribute & attr::kArchive);
    // ...and one that keeps the size (seen by its modification time), or
    // replaces the file under the same name (seen by its inode).
    ASSERT_EQ(dos::setAttributes("C:\\DOCS\\REPORT.TXT", 0), DosError::None);
    test::writeHostFile(file, "FIRST, THEN MORE");
    const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), later, 0);
    ASSERT_EQ(dos::getAttributes("C:\\DOCS\\REPORT.TXT", attribute), DosError::None);
    EXPECT_TRUE(attribute & attr::kArchive);
    ASSERT_EQ(dos::setAttributes("C:\\DOCS\\REPORT.TXT", 0), DosError::None);
    struct stat before { };
    ::stat(file.c_str(), &before);
    test::writeHostFile(c / "docs" / "report.new", "first, then MORE");
    const timespec same[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ::utimensat(AT_FDCWD, (c / "docs" / "report.new").c_str(), same, 0);
    fs::rename(c / "docs" / "report.new", file);
    ASSERT_EQ(dos::getAttributes("C:\\DOCS\\REPORT.TXT", attribute), DosError::None);
    EXPECT_TRUE(attribute & attr::kArchive);
    // A change of the permission bits alone, which a backup keeps too.
    ASSERT_EQ(dos::setAttributes("C:\\DOCS\\REPORT.TXT", 0), DosError::None);
    ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
    ASSERT_EQ(dos::getAttributes("C:\\DOCS\\REPORT.TXT", attribute), DosError::None);
    EXPECT_TRUE(attribute & attr::kArchive);
    // The program's own change of the read-only attribute is not one.
    ASSERT_EQ(dos::setAttributes("C:\\DOCS\\REPORT.TXT", attr::kReadOnly), DosError::None);
    ASSERT_EQ(dos::getAttributes("C:\\DOCS\\REPORT.TXT", attribute), DosError::None);
    EXPECT_EQ(attribute, attr::kReadOnly);
}

// A backup clears the archive bit once its copy is whole: a change the host
// made to the file after the copy opened it is not taken as backed up.
TEST_F(FixedDisk, AChangeMadeWhileTheFileWasReadKeepsItsArchiveBit)
{
    const fs::path file = c / "docs" / "report.txt";
    const auto writeInPlace = [&] { test::writeHostFile(file, "first, then more"); };
    const auto replaceByRename = [&] {  // the same size: seen by its inode
        test::writeHostFile(c / "docs" / "report.new", "FIRST");
        fs::rename(c / "docs" / "report.new", file);
    };
    const auto readWhile = [&](const std::function<void()>& change) {
        dos::Handle handle = -1;
        ASSERT_EQ(dos::open("C:\\DOCS\\REPORT.TXT", OpenMode::Read, handle), DosError::None);
        std::array<std::uint8_t, 64> buffer{};
        std::size_t moved = 0;
        ASSERT_EQ(dos::read(handle, buffer, moved), DosError::None);
        change();
        ASSERT_EQ(dos::close(handle), DosError::None);
    };
    std::uint16_t attribute = 0;
    for (const auto& change : {std::function<void()>(writeInPlace), std::function<void()>(replaceByRename)}) {
        test::writeHostFile(file, "first");
        readWhile(change);
        ASSERT_EQ(dos::setAttributes("C:\\DOCS\\REPORT.TXT", 0), DosError::None);
        ASSERT_EQ(dos::getAttributes("C:\\DOCS\\REPORT.TXT", attribute), DosError::None);
        EXPECT_TRUE(attribute & attr::kArchive);
    }
    // Read again with no change, the file is backed up as it is.
    readWhile([] {});
    ASSERT_EQ(dos::setAttributes("C:\\DOCS\\REPORT.TXT", 0), DosError::None);
    ASSERT_EQ(dos::getAttributes("C:\\DOCS\\REPORT.TXT", attribute), DosError::None);
    EXPECT_EQ(attribute, 0);
}

TEST_F(FixedDisk, HiddenAndSystemAreKeptByThePlatformAndFollowARename)
{
    test::writeHostFile(c / "boot.sys", "b");
    ASSERT_EQ(dos::setAttributes("C:\\BOOT.SYS", attr::kHidden | attr::kSystem | attr::kArchive), DosError::None);
    ASSERT_EQ(dos::rename("C:\\BOOT.SYS", "C:\\BOOT2.SYS"), DosError::None);
    dos::flushBuffers();
    install();
    std::uint16_t attribute = 0;
    ASSERT_EQ(dos::getAttributes("C:\\BOOT2.SYS", attribute), DosError::None);
    EXPECT_EQ(attribute, attr::kHidden | attr::kSystem | attr::kArchive);
    EXPECT_TRUE(search("C:\\*.*", 0).empty());

    // A host program deletes it; a file renamed to its name is not hidden.
    fs::remove(c / "BOOT2.SYS");
    writeDosFile("C:\\PLAIN.SYS", "p");
    ASSERT_EQ(dos::rename("C:\\PLAIN.SYS", "C:\\BOOT2.SYS"), DosError::None);
    ASSERT_EQ(dos::getAttributes("C:\\BOOT2.SYS", attribute), DosError::None);
    EXPECT_EQ(attribute, attr::kArchive);
}

TEST_F(FixedDisk, ReadOnlyIsTheOwnerWritePermission)
{
    test::writeHostFile(c / "ro.txt", "r");
    fs::permissions(c / "ro.txt", fs::perms::owner_write, fs::perm_options::remove);
    std::uint16_t attribute = 0;
    ASSERT_EQ(dos::getAttributes("C:\\RO.TXT", attribute), DosError::None);
    EXPECT_TRUE(attribute & attr::kReadOnly);
    ASSERT_EQ(dos::setAttributes("C:\\RO.TXT", attr::kArchive), DosError::None);
    EXPECT_NE(fs::status(c / "ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    // A file created read-only is writable through its handle until closed.
    writeDosFile("C:\\NEW.TXT", "data", attr::kReadOnly);
    EXPECT_EQ(fs::status(c / "NEW.TXT").permissions() & fs::perms::owner_write, fs::perms::none);
}

// An open file reads what the host holds now: a file another program makes
// longer or shorter while it is open is read to its new end. A pipe put in
// place of a file is refused at once, never waited on.
TEST_F(FixedDisk, AnOpenFileReadsToTheEndTheHostHasNow)
{
    test::writeHostFile(c / "grows.txt", "first");
    test::writeHostFile(c / "shrinks.txt", "a long first version");
    dos::Handle grows = -1, shrinks = -1;
    ASSERT_EQ(dos::open("C:\\GROWS.TXT", OpenMode::Read, grows), DosError::None);
    ASSERT_EQ(dos::open("C:\\SHRINKS.TXT", OpenMode::Read, shrinks), DosError::None);
    std::ofstream(c / "grows.txt", std::ios::app) << ", then more";
    test::writeHostFile(c / "shrinks.txt", "short");
    const auto readAll = [](dos::Handle handle) {
        std::string all;
        std::uint8_t buffer[4];
        std::size_t moved = 0;
        while (dos::read(handle, buffer, moved) == DosError::None && moved > 0)
            all.append(reinterpret_cast<char*>(buffer), moved);
        dos::close(handle);
        return all;
    };
    EXPECT_EQ(readAll(grows), "first, then more");
    EXPECT_EQ(readAll(shrinks), "short");

    ASSERT_EQ(::mkfifo((c / "pipe.txt").c_str(), 0600), 0);
    dos::Handle pipe = -1;
    EXPECT_EQ(dos::open("C:\\PIPE.TXT", OpenMode::Read, pipe), DosError::AccessDenied);
    EXPECT_EQ(dos::open("C:\\PIPE.TXT", OpenMode::Write, pipe), DosError::AccessDenied);
}

TEST_F(FixedDisk, SizesAreSixtyFourBitAndDatesClampedToTheDosRange)
{
    {
        std::ofstream big(c / "big.bin");
    }
    fs::resize_file(c / "big.bin", 5'000'000'000ull);  // sparse
    test::writeHostFile(c / "old.txt", "o");
    test::writeHostFile(c / "future.txt", "f");
    const timespec old[2] = {{0, UTIME_OMIT}, {86400 * 365, 0}};  // 1971
    const timespec future[2] = {{0, UTIME_OMIT}, {std::time_t{5'000'000'000}, 0}};  // 2128
    ::utimensat(AT_FDCWD, (c / "old.txt").c_str(), old, 0);
    ::utimensat(AT_FDCWD, (c / "future.txt").c_str(), future, 0);

    dos::SearchRecord record;
    ASSERT_EQ(dos::findFirst("C:\\BIG.BIN", 0, record), DosError::None);
    EXPECT_EQ(record.size, 5'000'000'000ull);
    ASSERT_EQ(dos::findFirst("C:\\OLD.TXT", 0, record), DosError::None);
    EXPECT_EQ(record.date, (0 << 9) | (1 << 5) | 1);
    EXPECT_EQ(record.time, 0);
    ASSERT_EQ(dos::findFirst("C:\\FUTURE.TXT", 0, record), DosError::None);
    EXPECT_EQ(record.date, (127 << 9) | (12 << 5) | 31);

    dos::Handle handle = -1;
    std::uint64_t size = 0;
    ASSERT_EQ(dos::open("C:\\BIG.BIN", OpenMode::Read, handle), DosError::None);
    ASSERT_EQ(dos::fileSize(handle, size), DosError::None);
    EXPECT_EQ(size, 5'000'000'000ull);
    dos::close(handle);
}

TEST_F(FixedDisk, BootSectorIsSynthesisedAndSectorWritesRefused)
{
    std::vector<std::uint8_t> sector(512);
    ASSERT_TRUE(dos::readSectors(2, 0, 1, sector).ok());
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
    EXPECT_EQ(sector[11] | sector[12] << 8, 512);
    const std::uint32_t total16 = sector[19] | sector[20] << 8;
    const std::uint32_t total32 = sector[32] | sector[33] << 8 | sector[34] << 16 | std::uint32_t{sector[35]} << 24;
    DiskSpace space;
    ASSERT_EQ(dos::diskFree(3, space), DosError::None);
    const std::uint64_t sectors = space.totalClusters * space.sectorsPerCluster;
    if (sectors > 0xFFFF) {
        EXPECT_EQ(total16, 0u);
        EXPECT_EQ(total32, std::min<std::uint64_t>(sectors, 0xFFFFFFFF));
    } else {
        EXPECT_EQ(total16, sectors);
    }
    const Status refused = dos::writeSectors(2, 0, 1, sector);
    EXPECT_TRUE(refused.critical.has_value());
    EXPECT_TRUE(test::criticalCalls.empty());  // sector transfers never reach the handler
}

// A disc or diskette image of the machine inside a fixed disk's folder is
// neither shown, nor opened in any case of its name, nor made; other files
// beside it are the user's.
TEST_F(FixedDisk, TheMachinesMediaAreNotInTheDosView)
{
    const fs::path media = root() / "media";
    std::unique_ptr<Drive> drive;
    ASSERT_TRUE(makeHostDrive(media.string(), (root() / "data/media.attr").string(), (root() / "data").string(),
                              {(media / "d.vol").string(), (media / "disk{n}.img").string()}, drive)
                    .ok());
    for (const char* name : {"d.vol", "disk3.img", "notes.txt", "disk.img"})
        test::writeHostFile(media / name, name);
    std::vector<DirEntry> entries;
    ASSERT_TRUE(drive->list({}, entries).ok());
    std::vector<std::string> names;
    for (const DirEntry& entry : entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"disk.img", "notes.txt"}));
    std::unique_ptr<OpenFile> file;
    for (const char* name : {"d.vol", "D.VOL", "disk3.img", "DISK3.IMG"}) {
        DirEntry entry;
        EXPECT_FALSE(drive->open({name}, OpenMode::Read, file).ok()) << name;
        EXPECT_FALSE(drive->open({name}, OpenMode::ReadWrite, file).ok()) << name;
        EXPECT_FALSE(drive->stat({name}, entry).ok()) << name;
    }
    for (const char* name : {"d.vol", "disk3.img", "disk4.img"})
        EXPECT_FALSE(drive->create({name}, 0, file).ok()) << name;
    EXPECT_TRUE(drive->open({"NOTES.TXT"}, OpenMode::Read, file).ok());
    EXPECT_EQ(test::readHostFile(media / "d.vol"), "d.vol");
    EXPECT_EQ(test::readHostFile(media / "disk3.img"), "disk3.img");
    EXPECT_FALSE(fs::exists(media / "disk4.img"));
}

// A medium under another name inside the drive (a hard link, or a
// symbolic link that leads to one) is the medium too: never shown, opened
// or written. A hard link between two other files stays a file.
TEST_F(FixedDisk, AMediumUnderAnotherNameIsNotInTheDosView)
{
    const fs::path media = root() / "media", c = root() / "c";
    fs::create_directories(c / "docs");
    for (const char* name : {"d.vol", "disk2.img"})
        test::writeHostFile(media / name, name);
    test::writeHostFile(c / "docs/notes.txt", "notes");
    fs::create_hard_link(media / "d.vol", c / "docs/link.vol");
    fs::create_hard_link(media / "disk2.img", c / "docs/second diskette");
    fs::create_hard_link(c / "docs/notes.txt", c / "docs/notes again.txt");
    fs::create_symlink("link.vol", c / "docs/alias");
    std::unique_ptr<Drive> drive;
    ASSERT_TRUE(makeHostDrive(c.string(), (root() / "data/c.attr").string(), (root() / "data").string(),
                              {(media / "d.vol").string(), (media / "disk{n}.img").string()}, drive)
                    .ok());
    std::vector<DirEntry> entries;
    ASSERT_TRUE(drive->list({"docs"}, entries).ok());
    std::vector<std::string> names;
    for (const DirEntry& entry : entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"notes again.txt", "notes.txt"}));
    std::unique_ptr<OpenFile> file;
    for (const char* name : {"link.vol", "second diskette", "alias"}) {
        DirEntry entry;
        EXPECT_FALSE(drive->open({"docs", name}, OpenMode::Read, file).ok()) << name;
        EXPECT_FALSE(drive->stat({"docs", name}, entry).ok()) << name;
        EXPECT_FALSE(drive->create({"docs", name}, 0, file).ok()) << name;
    }
    EXPECT_EQ(test::readHostFile(media / "d.vol"), "d.vol");
    EXPECT_EQ(test::readHostFile(media / "disk2.img"), "disk2.img");
}

TEST_F(FixedDisk, DeviceNamesOpenADeviceOnlyWhenNoSuchFileExists)
{
    dos::Handle handle = -1;
    std::uint16_t info = 0;
    ASSERT_EQ(dos::open("C:\\CON", OpenMode::Read, handle), DosError::None);
    ASSERT_EQ(dos::deviceInformation(handle, info), DosError::None);
    EXPECT_TRUE(info & 0x80);
    dos::close(handle);
    // A host file named like a device is a file, and a restored one is written.
    test::writeHostFile(c / "aux.c", "int main;");
    EXPECT_EQ(readDosFile("C:\\AUX.C"), "int main;");
    writeDosFile("C:\\PRN.TXT", "printed");
    EXPECT_EQ(test::readHostFile(c / "PRN.TXT"), "printed");
}

}  // namespace

namespace {

TEST_F(FixedDisk, ACaseVariantMadeByTheHostIsFoundAfterTheDrivesOwnCreates)
{
    writeDosFile("C:\\DIR\\..\\FIRST.TXT", "1");
    dos::Handle handle = -1;
    EXPECT_EQ(dos::open("C:\\README.TXT", OpenMode::Read, handle), DosError::FileNotFound);
    test::writeHostFile(c / "readme.txt", "host");
    // A later change of the directory, as the host's clock gives it.
    const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
    ::utimensat(AT_FDCWD, c.c_str(), later, 0);
    EXPECT_EQ(readDosFile("C:\\README.TXT"), "host");
    // Creating takes the exact name only: the host's file stays as it is.
    writeDosFile("C:\\ReadMe.Txt", "dos");
    EXPECT_EQ(test::readHostFile(c / "readme.txt"), "host");
    EXPECT_EQ(test::readHostFile(c / "ReadMe.Txt"), "dos");
}

}  // namespace

namespace {

TEST_F(FixedDisk, ThePlatformsOwnFolderIsNotInTheDosView)
{
    // C: is the home folder, and the platform keeps its store inside it.
    setenv("XDG_DATA_HOME", (c / ".local/share").c_str(), 1);
    install();
    test::writeHostFile(c / "keep.txt", "k");
    ASSERT_EQ(dos::setAttributes("C:\\KEEP.TXT", 0), DosError::None);
    dos::flushBuffers();
    ASSERT_TRUE(fs::exists(c / ".local/share/qelvoran/fixed"));
    EXPECT_EQ(search("C:\\.local\\share\\*.*", 0x17), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(search("C:\\.local\\*.*", 0x17), (std::vector<std::string>{".", "..", "share"}));
    std::uint16_t attribute = 0;
    for (const char* path : {"C:\\.local\\share\\qelvoran", "C:\\.local\\share\\qelvoran\\fixed",
                             "C:\\.LOCAL\\SHARE\\QELVORAN\\FIXED", "C:\\.Local\\Share\\Qelvoran"})
        EXPECT_NE(dos::getAttributes(path, attribute), DosError::None) << path;
    EXPECT_EQ(search("C:\\.local\\share\\qelvoran\\fixed\\*.*", 0x17), std::vector<std::string>{});
    dos::Handle handle = -1;
    EXPECT_NE(dos::create("C:\\.local\\share\\qelvoran\\fixed\\new.txt", 0, handle), DosError::None);

    // Made again by the host (a new folder where the old one was): still
    // unseen. A folder that differs from it only in case is the user's.
    fs::rename(c / ".local/share/qelvoran", c / ".local/share/old");
    test::writeHostFile(c / ".local/share/qelvoran/fixed/x.attr", "x");
    test::writeHostFile(c / ".local/share/Qelvoran/mine.txt", "mine");
    EXPECT_EQ(search("C:\\.local\\share\\*.*", 0x17), (std::vector<std::string>{".", "..", "Qelvoran", "old"}));
    EXPECT_NE(dos::getAttributes("C:\\.local\\share\\qelvoran\\fixed\\x.attr", attribute), DosError::None);
    EXPECT_EQ(readDosFile("C:\\.local\\share\\Qelvoran\\mine.txt"), "mine");
}

}  // namespace

namespace {

// A created file takes its name only when it is closed: one discarded, or
// never closed (a killed copy), leaves the file it would have replaced; the
// new file keeps the old one's mode, and a hard link to a file outside the
// drive is replaced, never written through.
TEST_F(FixedDisk, ACreatedFileReplacesTheOldOneOnlyWhenClosed)
{
    const fs::path outside = root() / "outside.txt";
    test::writeHostFile(outside, "outside");
    fs::create_hard_link(outside, c / "linked.txt");
    test::writeHostFile(c / "old.txt", "the user's file");
    ::chmod((c / "old.txt").c_str(), 0640);

    const auto createAndWrite = [](const std::string& path) {
        dos::Handle handle = -1;
        EXPECT_EQ(dos::create(path, 0, handle), DosError::None);
        std::size_t moved = 0;
        const std::string bytes = "cut copy";
        EXPECT_EQ(dos::write(handle, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, moved),
                  DosError::None);
        return handle;
    };
    EXPECT_EQ(dos::discard(createAndWrite("C:\\old.txt")), DosError::None);
    EXPECT_EQ(dos::discard(createAndWrite("C:\\new.txt")), DosError::None);
    createAndWrite("C:\\old.txt");
    install();  // the program ends with the file still open
    EXPECT_EQ(test::readHostFile(c / "old.txt"), "the user's file");
    EXPECT_FALSE(fs::exists(c / "new.txt"));
    EXPECT_EQ(snapshot(c).files.size(), 2u);  // no temporary file is left

    writeDosFile("C:\\old.txt", "replaced");
    writeDosFile("C:\\linked.txt", "replaced");
    EXPECT_EQ(test::readHostFile(c / "old.txt"), "replaced");
    EXPECT_EQ(fs::status(c / "old.txt").permissions(), fs::perms(0640));
    EXPECT_EQ(test::readHostFile(c / "linked.txt"), "replaced");
    EXPECT_EQ(test::readHostFile(outside), "outside");
}

// A copy killed between naming its file and the rename leaves it under its
// temporary name: no such name is in the DOS view (a Backup never takes
// one), and those of a process that no longer runs go at the next create
// in their folder.
TEST_F(FixedDisk, TemporaryNamesAreNotInTheDosViewAndStaleOnesGo)
{
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale = ".qelv-" + std::to_string(gone) + "-0.tmp";
    const std::string staleNew = ".qelv-" + std::to_string(gone) + "-3.new";
    const std::string live = ".qelv-" + std::to_string(::getpid()) + "-0.tmp";
    for (const std::string& name : {stale, staleNew, live, std::string(".qelv-x-0.tmp"), std::string("doc.txt")})
        test::writeHostFile(c / "docs" / name, "left");

    std::vector<std::string> shown = search("C:\\DOCS\\*.*", 0x17);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{".", "..", ".qelv-x-0.tmp", "doc.txt"}));
    writeDosFile("C:\\docs\\new.txt", "new");
    EXPECT_FALSE(fs::exists(c / "docs" / stale));
    EXPECT_FALSE(fs::exists(c / "docs" / staleNew));
    EXPECT_TRUE(fs::exists(c / "docs" / live));
    EXPECT_TRUE(fs::exists(c / "docs" / ".qelv-x-0.tmp"));
}

}  // namespace
